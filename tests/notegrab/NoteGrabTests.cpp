/*
 * Tests the steps from command line to WAV file against a scripted synthesiser, so block counts,
 * release times and sample levels are known exactly. Arguments are parsed and checked, the note is
 * rendered in blocks of 1024 frames, quiet frames are trimmed from its end and the rest is written
 * out. Some tests call one step directly, others go through runNoteGrab and look at the exit code,
 * the message and the files in a temporary folder. The fake records its calls, which shows whether
 * a refused run rendered anything.
 */
#include "FakeNoteSynth.h"
#include "NoteGrab.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

using namespace notegrab;
using notegrab::testing::FakeNoteSynth;
using notegrab::testing::TempFolder;

namespace
{
// Builds the eight arguments, without a program name: font, bank, preset, key, velocity, hold,
// maximum and output. Bank 0 and preset 0 match the one preset the fake offers by default.
std::vector<std::string> commandLine (const std::string& font, const std::string& hold, const std::string& max,
                                      const std::string& out)
{
    return { font, "0", "0", "60", "100", hold, max, out };
}

// Returns -1 when the size cannot be read, so a missing file fails a comparison instead of
// throwing.
int64_t fileSize (const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size (path, error);
    return error ? -1 : (int64_t)size;
}
} // namespace

TEST (NoteGrabArguments, ExitCodesAndMessagesFollowTheCase)
{
    TempFolder folder;
    const std::string out = folder.file ("note.wav");

    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        bool loadable;
        int exitCode;
        std::string message;
        bool written;
    };

    // A 0.05 s maximum with a 0.01 s hold: the held first block is kept, the
    // silent released blocks after it are trimmed away.
    const std::vector<Case> cases{
        { "no arguments", {}, true, 2, "args\n", false },
        { "seven arguments", { "f.sf2", "0", "0", "60", "100", "0.01", "0.05" }, true, 2, "args\n", false },
        { "font cannot be loaded", commandLine ("/no/such.sf2", "0.01", "0.05", out), false, 1,
          "cannot load /no/such.sf2\n", false },
        { "no such preset",
          { "f.sf2", "128", "7", "60", "100", "0.01", "0.05", out },
          true,
          1,
          "no preset bank=128 preset=7\n",
          false },
        { "output folder missing", commandLine ("f.sf2", "0.01", "0.05", folder.file ("none/note.wav")), true, 1,
          "cannot write " + folder.file ("none/note.wav") + "\n", false },
        { "success", commandLine ("f.sf2", "0.01", "0.05", out), true, 0, out + " key=60 0.02s\n", true },
        { "a ninth argument is ignored",
          { "f.sf2", "0", "0", "60", "100", "0.01", "0.05", out, "extra" },
          true,
          0,
          out + " key=60 0.02s\n",
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one output path, so a file from an earlier case must not pass for the
        // result of this one.
        std::filesystem::remove (out);
        // A new fake for each case, since its counters are never reset.
        FakeNoteSynth synth;
        synth.loadable = c.loadable;

        const Outcome outcome = runNoteGrab (c.args, synth);

        EXPECT_EQ (outcome.exitCode, c.exitCode);
        EXPECT_EQ (outcome.message, c.message);
        // The success cases keep 1024 of 2205 frames, which is 0.023 s and is reported as 0.02s.
        EXPECT_EQ (std::filesystem::exists (out), c.written);
        // Only the output can fail after rendering.
        if (c.exitCode != 0 && c.message.rfind ("cannot write", 0) != 0)
        {
            EXPECT_EQ (synth.framesRendered, 0);
        }
        // Nothing is left behind beside the output, whatever happened.
        EXPECT_EQ (folder.entries(), c.written ? std::set<std::string>{ "note.wav" } : std::set<std::string>{});
    }
}

// Writing through a FIFO's or a device's name would replace the node, and an
// output that names the font would destroy the input: both are refused
// before anything is rendered. A long output name still gets a temporary
// name beside it.
TEST (NoteGrabArguments, OutputsThatAreNoRegularFileOrTheFontAreRefused)
{
    TempFolder folder;
    const std::string font = folder.file ("font.sf2");
    std::ofstream (font) << "RIFF font";
    const std::string fifo = folder.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const std::string linkToFont = folder.file ("link.wav");
    std::filesystem::create_symlink (font, linkToFont);
    // 251 letters and the extension make 255 characters, the usual limit for a file name on Linux.
    // A temporary name made by adding to it would be too long.
    const std::string longName = folder.file (std::string (251, 'n') + ".wav");

    struct Case
    {
        std::string output;
        // The link is refused although its own name differs from the font's, so comparing path
        // strings would not be enough. The folder itself is the case of a directory as output.
        int exitCode;
    } cases[] = { { fifo, 1 }, { font, 1 }, { linkToFont, 1 }, { folder.path.string(), 1 }, { longName, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        FakeNoteSynth synth;
        const Outcome outcome = runNoteGrab (commandLine (font, "0.01", "0.05", c.output), synth);
        EXPECT_EQ (outcome.exitCode, c.exitCode) << outcome.message;
        if (c.exitCode != 0)
        {
            EXPECT_EQ (outcome.message, "cannot write " + c.output + "\n");
            EXPECT_EQ (synth.framesRendered, 0);
        }
    }
    // The 9 bytes of "RIFF font" are still there, so neither the direct name nor the link
    // overwrote the font.
    EXPECT_EQ (fileSize (font), 9);
    EXPECT_TRUE (std::filesystem::is_fifo (fifo));
    // More than the 44-byte header, so samples were written too.
    EXPECT_GT (fileSize (longName), 44);
    // The exact listing also shows that no temporary file stayed behind.
    EXPECT_EQ (folder.entries(),
               (std::set<std::string>{ "font.sf2", "pipe.wav", "link.wav", std::string (251, 'n') + ".wav" }));
}

TEST (NoteGrabArguments, ReachTheSynthesiserAsTheCommandLineReadsThem)
{
    TempFolder folder;
    FakeNoteSynth synth;
    // Offers bank 1 preset 5 alone, so the run succeeds only if "1x" and " 5" are read as 1 and 5.
    synth.presets = { { 1, 5 } };

    const Outcome outcome =
        runNoteGrab ({ "my font.sf2", "1x", " 5", "61.9", "abc", "0", "0.01", folder.file ("n.wav") }, synth);

    EXPECT_EQ (outcome.exitCode, 0) << outcome.message;
    EXPECT_EQ (synth.loadedPath, "my font.sf2");
    EXPECT_EQ (synth.bank, 1);
    EXPECT_EQ (synth.preset, 5);
    EXPECT_EQ (synth.key, 61);
    // "abc" has no leading digits and reads as 0, which is passed on as the velocity and not
    // rejected.
    EXPECT_EQ (synth.velocity, 0);
    EXPECT_EQ (synth.noteOnCalls, 1);
}

TEST (NoteGrabArguments, NumbersParseLikeTheCommandLineAndLengthsAreClamped)
{
    // Leading spaces and a sign are accepted, and reading stops at the first character that is not
    // a decimal digit, so "0x10" gives 0 and "1e3" gives 1. Values too large for an int stop at
    // its limits.
    const std::vector<std::pair<std::string, int>> integers{
        { "60", 60 },
        { " -3", -3 },
        { "+7", 7 },
        { "12abc", 12 },
        { "abc", 0 },
        { "", 0 },
        { "0x10", 0 },
        { "99999999999", INT_MAX },
        { "007", 7 },
        { "1e3", 1 },
        { "-99999999999", INT_MIN },
    };
    for (const auto& [text, value] : integers)
        EXPECT_EQ (parseInteger (text), value) << '"' << text << '"';

    // Lengths: integer part of 44100 * seconds, clamped to [0, 600 s].
    const std::vector<std::pair<std::string, int64_t>> lengths{
        { "0.5", 22050 },    { "4", 176400 },      { "2.5e-1", 11025 }, { "0.0000226", 0 },
        { "abc", 0 },        { "-2", 0 },          { "nan", 0 },        { "-inf", 0 },
        { "600", 26460000 }, { "1e12", 26460000 }, { "inf", 26460000 }, { "1.5s", 66150 },
    };
    for (const auto& [text, frames] : lengths)
        EXPECT_EQ (secondsToFrames (parseSeconds (text)), frames) << '"' << text << '"';
}

TEST (NoteGrabRender, ReleasesAfterTheBlockThatReachesTheHold)
{
    struct Case
    {
        int64_t holdFrames;
        int64_t maxFrames;
        int64_t releaseFrame; // -1: never released
    };
    // The hold is checked after whole blocks, so 22050 frames are reached with block 22, at 22 *
    // 1024 = 22528. A hold of 1025 needs a second block, and even a hold of 0 plays one block
    // first.
    const std::vector<Case> cases{
        { 22050, 176400, 22528 }, // 0.5 s: the 22nd block
        { 0, 176400, 1024 },
        { 1, 176400, 1024 },
        { 1024, 176400, 1024 },
        { 1025, 176400, 2048 },
        { 220500, 88200, -1 }, // a hold beyond the maximum
        { 2205, 2205, 2205 },  // hold at the maximum: released at the last, short block
        { 0, 0, -1 },          // nothing rendered
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("hold " + std::to_string (c.holdFrames) + " max " + std::to_string (c.maxFrames));
        FakeNoteSynth synth;
        synth.releasedDefault = 1000; // a tail that never dies: only the maximum stops it

        const RenderedNote note = renderNote (synth, 60, 100, c.holdFrames, c.maxFrames);

        EXPECT_EQ (note.releaseFrame, c.releaseFrame);
        // The fake notes how many frames it had rendered when noteOff came, so the reported
        // release is checked against the real call. Its starting value of -1 matches the cases
        // without a release.
        EXPECT_EQ (synth.framesAtNoteOff, c.releaseFrame);
        EXPECT_EQ (synth.noteOffCalls, c.releaseFrame < 0 ? 0 : 1);
        EXPECT_EQ (note.frames, c.maxFrames);
        // Two samples per frame, left and right interleaved.
        EXPECT_EQ ((int64_t)note.samples.size(), 2 * c.maxFrames);
    }
}

TEST (NoteGrabRender, StopsAfterThreeConsecutiveQuietReleasedBlocks)
{
    // Hold 0.5 s, maximum 4 s: released after block 22. levels are the
    // sample levels of the blocks rendered after the release.
    struct Case
    {
        const char* what;
        int16_t held;
        std::vector<int16_t> levels;
        int16_t then;
        // 0 stands for a note that never gets quiet enough and runs to the maximum of 176400
        // frames.
        int64_t blocks; // rendered blocks of 1024 frames
    };
    // The release comes after block 22, and three quiet blocks in a row then end the note: 22 + 3
    // = 25, or 22 + 2 + 3 = 27 after two loud ones. In the reset case the count starts again after
    // the 500, giving 22 + 3 + 3 = 28. With a silent hold, block 22 itself is the first of the
    // three, so two more make 24; the quiet blocks before it do not count.
    const std::vector<Case> cases{
        { "silent at once", 1000, {}, 0, 25 },
        { "two loud tail blocks", 1000, { 500, 500 }, 0, 27 },
        { "a loud block resets the count", 1000, { 0, 0, 500, 0, 0 }, 0, 28 },
        { "the release block counts when quiet", 0, {}, 0, 24 },
        { "level 3 is quiet", 1000, {}, 3, 25 },
        { "level 4 is not", 1000, {}, 4, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeNoteSynth synth;
        synth.heldLevel = c.held;
        synth.releasedLevels = c.levels;
        synth.releasedDefault = c.then;

        const RenderedNote note = renderNote (synth, 60, 100, 22050, 176400);

        EXPECT_EQ (note.releaseFrame, 22528);
        EXPECT_EQ (note.frames, c.blocks > 0 ? c.blocks * 1024 : 176400);
        // Blocks the synthesiser rendered and frames in the note must agree, so the quiet blocks
        // are still part of the result here; trimming is a separate step.
        EXPECT_EQ (synth.framesRendered, note.frames);
    }
}

TEST (NoteGrabRender, RendersWholeBlocksAndAShortLastOneUpToTheMaximum)
{
    FakeNoteSynth synth;
    const RenderedNote note = renderNote (synth, 60, 100, 220500, 88200); // hold 5 s, maximum 2 s

    ASSERT_EQ (synth.blockSizes.size(), 87u);
    // 86 whole blocks make 88064 frames, which leaves 136 for the last one.
    EXPECT_EQ (synth.blockSizes.back(), 88200 - 86 * 1024);
    for (size_t i = 0; i + 1 < synth.blockSizes.size(); ++i)
        ASSERT_EQ (synth.blockSizes[i], 1024);
    EXPECT_EQ (note.frames, 88200);
    // The last frame, number 88199, still has the held level on both channels, so the buffer is
    // filled to its end.
    EXPECT_EQ (note.samples[2 * 88199], 1000);
    EXPECT_EQ (note.samples[2 * 88199 + 1], -1000);
}

TEST (NoteGrabTrim, CutsTrailingFramesWithinSevenUnlessTooLittleWouldRemain)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int16_t, int16_t>> frames;
        int64_t expected;
    };
    const auto run = [] (int count, std::pair<int16_t, int16_t> frame)
    { return std::vector<std::pair<int16_t, int16_t>> ((size_t)count, frame); };
    // Takes the first list by value, so it can append to its own copy and return it.
    const auto join = [] (std::vector<std::pair<int16_t, int16_t>> a, const std::vector<std::pair<int16_t, int16_t>>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    // A frame is cut when both channels lie within 7 of zero. If less than a fiftieth of the
    // length would remain, the whole note is kept: 99 of 5000 is under 100 and gives 5000, while
    // exactly 100 is enough. At least one frame stays, so 100 silent frames would leave 1, under
    // 2, and are kept whole. For 99 the limit rounds down to 1, and 1 is returned. The -32768 case
    // matters because its magnitude does not fit in an int16_t.
    const std::vector<Case> cases{
        { "tail of +-7 trimmed", join (run (1000, { 900, -900 }), join (run (250, { 7, -7 }), run (250, { -7, 7 }))),
          1000 },
        { "8 on the left is kept", join (run (1000, { 900, -900 }), run (500, { 8, 0 })), 1500 },
        { "-8 on the right is kept", join (run (1000, { 900, -900 }), run (1, { 0, -8 })), 1001 },
        { "full-scale negative last frame is kept", join (run (10, { 0, 0 }), run (1, { -32768, -32768 })), 11 },
        { "silent 100 frames written whole", run (100, { 0, 0 }), 100 },
        { "silent 99 frames trim to one", run (99, { 0, 0 }), 1 },
        { "99 loud of 5000 is under a fiftieth", join (run (99, { 100, 100 }), run (4901, { 0, 0 })), 5000 },
        { "100 loud of 5000 is a fiftieth", join (run (100, { 100, 100 }), run (4900, { 0, 0 })), 100 },
        { "one silent frame", run (1, { 0, 0 }), 1 },
        { "nothing rendered", {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<int16_t> interleaved;
        for (const auto& [left, right] : c.frames)
        {
            interleaved.push_back (left);
            interleaved.push_back (right);
        }
        // The length is passed in frames, half the number of samples.
        EXPECT_EQ (trimmedLength (interleaved, (int64_t)c.frames.size()), c.expected);
    }
}

TEST (NoteGrabRun, WritesTheTrimmedNoteAndReportsItsLength)
{
    TempFolder folder;
    const std::string out = folder.file ("note.wav");

    // Hold 0.5 s: 22 loud blocks, one decaying block, then silence.
    FakeNoteSynth synth;
    // One released block at 300 and then silence, the fake's default.
    synth.releasedLevels = { 300 };
    const Outcome outcome = runNoteGrab (commandLine ("f.sf2", "0.5", "4", out), synth);

    // 22 held blocks, the decaying one and the three quiet ones that end the note.
    EXPECT_EQ (synth.framesRendered, 26 * 1024);
    EXPECT_EQ (outcome.exitCode, 0);
    EXPECT_EQ (outcome.message, out + " key=60 0.53s\n"); // 23 * 1024 frames
    // Trimming removes the three quiet blocks, which leaves 23552 frames of 4 bytes after the
    // 44-byte header.
    EXPECT_EQ (fileSize (out), 44 + 4 * 23 * 1024);
}

TEST (NoteGrabRun, ZeroOrNegativeMaximumWritesAnEmptyDataChunk)
{
    // A negative number and text that is no number both come out as a maximum of 0 frames, so the
    // three inputs must behave alike.
    for (const std::string max : { "0", "-3", "junk" })
    {
        SCOPED_TRACE (max);
        TempFolder folder;
        const std::string out = folder.file ("note.wav");
        FakeNoteSynth synth;

        const Outcome outcome = runNoteGrab (commandLine ("f.sf2", "0.5", max, out), synth);

        EXPECT_EQ (outcome.exitCode, 0);
        EXPECT_EQ (outcome.message, out + " key=60 0.00s\n");
        // Just the header is written: an empty note is a success, not an error.
        EXPECT_EQ (fileSize (out), 44);
        EXPECT_EQ (synth.framesRendered, 0);
        // The release follows a rendered block, so without blocks there is no noteOff.
        EXPECT_EQ (synth.noteOffCalls, 0);
    }
}
