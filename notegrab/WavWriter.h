#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace notegrab
{
/** Most frames a 16-bit stereo WAV file can hold with 32-bit size fields. */
constexpr int64_t maxWavFrames = (0xffffffffLL - 36) / 4;

/** The 44-byte header of a 44100 Hz, 16-bit, stereo PCM WAV file whose data
    chunk holds frames frames (0..maxWavFrames). */
std::vector<uint8_t> makeWavHeader (int64_t frames);

/** False when output exists (links followed) and is not a regular file
    (a rename would replace a device or FIFO node), or is the same file as
    input (same device and inode); true when it does not exist yet. */
bool isWritableOutput (const std::string& output, const std::string& input);

/** Writes the header and the first frames frames of interleaved (left then
    right, little-endian) to path. The file is written beside path under a
    temporary name and renamed into place only when every write and the close
    succeeded, so path either keeps its old content or gets the whole file.
    The temporary file is ".notegrab-<pid>-<n>.tmp" in the same folder, and
    the folder is synced after the rename. Returns false on any failure
    (including frames beyond maxWavFrames). */
bool writeWavFile (const std::string& path, const int16_t* interleaved, int64_t frames);
} // namespace notegrab
