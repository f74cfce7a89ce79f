/*
 * Checks how 16-bit stereo WAV files reach the disk: their exact bytes, their size limit and what
 * is left after a failed write. Some tests call writeWavFile or makeWavHeader directly; the two
 * failure tests go through runNoteGrab with a fake synth and so also see the exit code and
 * message. Tests that create files use a TempFolder of their own, whose entries would reveal a
 * leftover temporary.
 */
#include "FakeNoteSynth.h"
#include "NoteGrab.h"
#include "TempFolder.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace notegrab;
using notegrab::testing::FakeNoteSynth;
using notegrab::testing::TempFolder;

namespace
{
std::vector<uint8_t> readBytes (const std::string& path)
{
    // A file that cannot be opened reads as an empty vector, so a missing output shows up as a
    // mismatch in the caller's comparison.
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeText (const std::string& path, const std::string& text)
{
    std::ofstream (path, std::ios::binary) << text;
}
} // namespace

TEST (NoteGrabWav, HeaderAndSamplesAreLittleEndianStereoPcm)
{
    TempFolder folder;
    const std::string out = folder.file ("three.wav");
    const std::vector<int16_t> samples{ 1, -2, 32767, -32768, 0x1234, 0, 99, 99 }; // the fourth frame is not written

    ASSERT_TRUE (writeWavFile (out, samples.data(), 3));

    const std::vector<uint8_t> expected{
        'R',  'I',  'F',  'F',  48,   0,    0,    0,   // 36 + 12
        'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ', //
        16,   0,    0,    0,    1,    0,    2,    0,   // fmt size, PCM, two channels
        0x44, 0xac, 0,    0,    0x10, 0xb1, 2,    0,   // 44100, 176400
        4,    0,    16,   0,    'd',  'a',  't',  'a', //
        12,   0,    0,    0,                           // data size
        1,    0,    0xfe, 0xff, 0xff, 0x7f, 0x00, 0x80, 0x34, 0x12, 0, 0,
    };
    EXPECT_EQ (readBytes (out), expected);
    EXPECT_EQ (folder.entries(), std::set<std::string>{ "three.wav" });
}

TEST (NoteGrabWav, SizeFieldsHoldTheLargestFrameCount)
{
    const std::vector<uint8_t> header = makeWavHeader (maxWavFrames);
    ASSERT_EQ (header.size(), 44u);
    const auto field = [&] (size_t at)
    {
        // Widened before the shift: as an int, a top byte of 128 or more shifted by 24 would
        // overflow.
        return (uint64_t)header[at] | (uint64_t)header[at + 1] << 8 | (uint64_t)header[at + 2] << 16 |
               (uint64_t)header[at + 3] << 24;
    };
    EXPECT_EQ (field (4), 36 + 4 * (uint64_t)maxWavFrames);
    EXPECT_EQ (field (40), 4 * (uint64_t)maxWavFrames);
    EXPECT_LE (36 + 4 * (uint64_t)maxWavFrames, 0xffffffffull);

    // The array holds a single frame, far fewer than the count claims, and the path lies below a
    // device, so no file can appear.
    const int16_t none[2] = {};
    EXPECT_FALSE (writeWavFile ("/dev/null/never", none, maxWavFrames + 1));
}

TEST (NoteGrabWav, ReplacesALongerFileWhole)
{
    TempFolder folder;
    const std::string out = folder.file ("note.wav");
    writeText (out, std::string (1000, 'x'));

    const int16_t frame[2] = { 5, -5 };
    ASSERT_TRUE (writeWavFile (out, frame, 1));
    // 44 header bytes plus one frame of 4; overwriting in place without truncation would leave
    // 1000.
    EXPECT_EQ (readBytes (out).size(), 48u);
}

TEST (NoteGrabWav, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    TempFolder folder;
    const std::string out = folder.file ("note.wav");
    writeText (out, "previous take");

    // The write runs in a child whose file size limit is 1000 bytes, so the
    // writes past it fail the way a full disk makes them fail.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Passing the limit raises SIGXFSZ, which kills the process by default; once ignored, the
        // write returns an error instead.
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit{ 1000, 1000 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        FakeNoteSynth synth;
        // The header takes 44 of the 1000 bytes, so anything longer than 239 frames of 4 bytes
        // passes the limit.
        const Outcome outcome = runNoteGrab ({ "f.sf2", "0", "0", "60", "100", "1", "1", out }, synth);
        // A failed assertion in the child would not reach the parent's test result, so the verdict
        // travels as the exit status.
        const bool asExpected = outcome.exitCode == 1 && outcome.message == "cannot write " + out + "\n";
        ::_exit (asExpected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the child did not report \"cannot write\" with exit code 1";

    const std::vector<uint8_t> kept = readBytes (out);
    EXPECT_EQ (std::string (kept.begin(), kept.end()), "previous take");
    EXPECT_EQ (folder.entries(), std::set<std::string>{ "note.wav" });
}

TEST (NoteGrabWav, AFolderInTheWayIsNotReplaced)
{
    TempFolder folder;
    const std::string out = folder.file ("taken");
    std::filesystem::create_directory (out);
    // With a file inside, a plain remove of the folder fails, where an empty folder would simply
    // vanish.
    writeText (folder.file ("taken/inside"), "keep");

    FakeNoteSynth synth;
    const Outcome outcome = runNoteGrab ({ "f.sf2", "0", "0", "60", "100", "0.1", "0.2", out }, synth);

    EXPECT_EQ (outcome.exitCode, 1);
    EXPECT_EQ (outcome.message, "cannot write " + out + "\n");
    EXPECT_TRUE (std::filesystem::is_directory (out));
    EXPECT_EQ (folder.entries(), std::set<std::string>{ "taken" });
}
