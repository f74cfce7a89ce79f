#pragma once

#include "NoteSynth.h"

#include <cstdint>
#include <string>
#include <vector>

namespace notegrab
{
/** Output sample rate in Hz; every frame count below is at this rate. */
constexpr int sampleRate = 44100;

/** Frames rendered per synthesiser call. */
constexpr int blockFrames = 1024;

/** Hold and maximum lengths are clamped to [0, lengthLimitSeconds]. Ten
    minutes keeps the whole render in memory (about 106 MB) and far inside
    the 32-bit size fields of a WAV file. */
constexpr double lengthLimitSeconds = 600.0;

/** A released block whose RMS (samples / 32768) is below this is quiet. */
constexpr double quietBlockRms = 0.0001;

/** Rendering stops after this many consecutive quiet released blocks. */
constexpr int quietBlocksToStop = 3;

/** Trailing frames whose left and right samples are both within this
    magnitude are trimmed from the end. */
constexpr int tailSampleLimit = 7;

/** The eight positional arguments of the command line. */
struct NoteRequest
{
    std::string soundFontPath;
    int bank = 0;
    int preset = 0;
    int key = 0;
    int velocity = 0; // MIDI velocity, passed to the synthesiser as given
    int64_t holdFrames = 0;
    int64_t maxFrames = 0;
    std::string outputPath;
};

/** Base-10 integer the way the command line reads it: leading blanks and a
    sign are accepted, reading stops at the first non-digit, no digits give 0,
    values beyond the int range are clamped to it. */
int parseInteger (const std::string& text);

/** Floating-point number of seconds: unparsable text and NaN give 0. */
double parseSeconds (const std::string& text);

/** Whole frames in seconds at 44100 Hz (integer part), after clamping the
    seconds to [0, lengthLimitSeconds]. */
int64_t secondsToFrames (double seconds);

/** Fills request from args (the arguments after the program name: font,
    bank, preset, key, velocity, hold seconds, maximum seconds, output path).
    Returns false, leaving request untouched, when there are fewer than eight;
    arguments after the eighth are ignored. */
bool parseArguments (const std::vector<std::string>& args, NoteRequest& request);

/** The frames of one rendered note. */
struct RenderedNote
{
    std::vector<int16_t> samples; // interleaved left, right; 2 * frames values
    int64_t frames = 0;
    int64_t releaseFrame = -1; // frames rendered when noteOff was called; -1 when never
};

/** Plays key on synth (noteOn first), rendering blocks of blockFrames until
    maxFrames. After the first block that brings the rendered length to at
    least holdFrames the note is released; from that block on, rendering stops
    after quietBlocksToStop consecutive quiet blocks. A hold at or beyond the
    maximum never releases before the last block. */
RenderedNote renderNote (NoteSynth& synth, int key, int velocity, int64_t holdFrames, int64_t maxFrames);

/** RMS of the first frames stereo frames of interleaved, with samples scaled
    by 1/32768; 0 for no frames. */
double blockRms (const int16_t* interleaved, int frames);

/** Length to write: the rendered length without its trailing near-silent
    frames (never below one frame), or the whole length when the trimmed one
    is shorter than frames / 50. 0 when frames is 0. */
int64_t trimmedLength (const std::vector<int16_t>& interleaved, int64_t frames);

/** What the program prints on standard error and the exit code it returns. */
struct Outcome
{
    int exitCode = 0;
    std::string message;
};

/** The whole program: parse args, load and select on synth, render, trim
    and write the WAV file. Exit codes: 2 for fewer than eight arguments, 1
    when the SoundFont, the preset or the output file fails (the output path
    is then left as it was), 0 with a one-line report on success. */
Outcome runNoteGrab (const std::vector<std::string>& args, NoteSynth& synth);
} // namespace notegrab
