// The built program on a real SoundFont (timgm6mb-soundfont's TimGM6mb.sf2).

#include "FluidNoteSynth.h"
#include "TempFolder.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

using notegrab::testing::TempFolder;

namespace
{
// The exit code stays -1 when the program could not be started through pipe and fork, or did not
// exit normally, for example when a signal ended it.
struct ProgramRun
{
    int exitCode = -1;
    std::string errors; // standard error
};

// Runs the built program in a child process and collects what it writes to standard error. If the
// exec fails, the child leaves with 127, which no test here expects.
ProgramRun runProgram (const std::vector<std::string>& args)
{
    ProgramRun run;
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return run;

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2 (pipeEnds[1], STDERR_FILENO);
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
        // execv wants an array of non-const pointers that starts with the program name and ends
        // with a null pointer. The strings are borrowed from args, which stays alive until the
        // exec.
        std::vector<char*> argv{ const_cast<char*> (NOTEGRAB_PROGRAM) };
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        ::execv (NOTEGRAB_PROGRAM, argv.data());
        ::_exit (127);
    }
    ::close (pipeEnds[1]);
    char buffer[4096];
    ssize_t got;
    // Reads until end of file, which comes only once every write end is closed; that is why the
    // parent closes its own copy first. Reading comes before waitpid because a child blocked on a
    // full pipe would never exit.
    while ((got = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0)
        run.errors.append (buffer, (size_t)got);
    ::close (pipeEnds[0]);

    int status = 0;
    if (child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    return run;
}

/** A 44100 Hz 16-bit stereo file as notegrab writes it. */
struct Wav
{
    std::vector<uint8_t> bytes;
    std::vector<float> left, right; // full scale +-1

    // A missing or short file leaves the channels empty, so callers check frames() before they
    // index into the samples.
    explicit Wav (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        if (bytes.size() < 44)
            return;
        // One frame is four bytes, left then right, after the 44-byte header. An incomplete last
        // frame is ignored.
        for (size_t i = 44; i + 3 < bytes.size(); i += 4)
        {
            // The cast to int16_t restores the sign: bytes 00 80 combine to 32768, become -32768
            // and end up as -1.0.
            left.push_back ((float)(int16_t)(bytes[i] | bytes[i + 1] << 8) / 32768.0f);
            right.push_back ((float)(int16_t)(bytes[i + 2] | bytes[i + 3] << 8) / 32768.0f);
        }
    }

    // Reads a little-endian 32-bit header value. There is no bounds check, so the file must hold
    // at least at + 4 bytes.
    uint32_t field (size_t at) const
    {
        return (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
               (uint32_t)bytes[at + 3] << 24;
    }

    int64_t frames() const { return (int64_t)left.size(); }
};

// Covers the frames from up to but not including to, which must lie inside x. An empty range gives
// 0 instead of a division by zero.
double rms (const std::vector<float>& x, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i)
        sum += (double)x[(size_t)i] * x[(size_t)i];
    return to > from ? std::sqrt (sum / (double)(to - from)) : 0.0;
}

/** Frequency in Hz of the largest bin of a Hann-windowed FFT of 2^order
    samples from start, refined by a parabola through the peak bin. */
double fftPeakHz (const std::vector<float>& x, int64_t start, int order)
{
    // x must hold 2^order samples from start on. Order 15 takes 32768 samples, which makes a bin
    // about 1.35 Hz wide.
    juce::dsp::FFT fft (order);
    const int size = fft.getSize();
    // JUCE's frequency-only transform needs room for twice the FFT size, though the input fills
    // just the first half.
    std::vector<float> data (2 * (size_t)size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (size - 1));
        data[(size_t)i] = (float)(x[(size_t)(start + i)] * hann);
    }
    fft.performFrequencyOnlyForwardTransform (data.data());

    // Bin 0, the constant offset, is never the peak, and the search stops early enough that the
    // peak has a neighbour on both sides.
    int peak = 1;
    for (int bin = 2; bin < size / 2 - 1; ++bin)
        if (data[(size_t)bin] > data[(size_t)peak])
            peak = bin;
    const double a = data[(size_t)peak - 1], b = data[(size_t)peak], c = data[(size_t)peak + 1];
    // Gives the parabola's top relative to the peak bin. With a = 1, b = 4, c = 3 it is 0.5 * -2 /
    // -4 = 0.25, a quarter bin towards the larger neighbour.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * 44100.0 / size;
}

// The line the program is expected to print on success; 44100 frames read as 1.00s.
std::string reportFor (const std::string& out, int key, int64_t frames)
{
    char seconds[32];
    std::snprintf (seconds, sizeof (seconds), "%.2fs", (double)frames / 44100.0);
    return out + " key=" + std::to_string (key) + " " + seconds + "\n";
}
} // namespace

TEST (NoteGrabProgram, PianoMiddleCHasItsPitchAReleaseAndATrimmedTail)
{
    TempFolder folder;
    const std::string out = folder.file ("piano c4.wav");

    // Bank 0 preset 2, the electric grand: this font's acoustic grand has an
    // octave partial about as strong as its fundamental.
    std::vector<std::string> args{ NOTEGRAB_SOUNDFONT, "0", "2", "60", "100", "1", "8", out };
    const ProgramRun run = runProgram (args);
    ASSERT_EQ (run.exitCode, 0) << run.errors;

    const Wav wav (out);
    ASSERT_GT (wav.frames(), 0);
    EXPECT_EQ (run.errors, reportFor (out, 60, wav.frames()));
    // The RIFF size at offset 4 leaves out the first 8 bytes of the file, so it is 36 header bytes
    // plus the data. Offset 40 holds the data size alone.
    EXPECT_EQ (wav.field (4), 36 + 4 * (uint32_t)wav.frames());
    EXPECT_EQ (wav.field (40), 4 * (uint32_t)wav.frames());
    EXPECT_EQ (wav.bytes.size(), 44 + 4 * (size_t)wav.frames());

    // Held for one second: released after block 44 (frame 45056).
    const int64_t releaseFrame = 45056;
    // Also guarantees the samples that the FFT below reads, 2048 + 32768 = 34816 frames.
    ASSERT_GT (wav.frames(), releaseFrame + 4096);
    EXPECT_LT (wav.frames(), 8 * 44100) << "the release tail never died away";

    // One percent is about 2.6 Hz, well inside the distance of a semitone, which is about 6
    // percent.
    EXPECT_NEAR (fftPeakHz (wav.left, 2048, 15), 261.63, 261.63 * 0.01);
    EXPECT_NEAR (fftPeakHz (wav.right, 2048, 15), 261.63, 261.63 * 0.01);

    // Compares the last 4096 frames before the release with the last 1024 of the file.
    const double held = rms (wav.left, releaseFrame - 4096, releaseFrame);
    const double tail = rms (wav.left, wav.frames() - 1024, wav.frames());
    EXPECT_GT (held, 0.005);
    EXPECT_LT (tail, held * 0.05) << "the note does not fade after its release";

    // The last written frame is the last one louder than the trim limit.
    const auto sample = [] (float v) { return (int)std::lround (v * 32768.0f); };
    EXPECT_TRUE (std::abs (sample (wav.left.back())) > 7 || std::abs (sample (wav.right.back())) > 7);

    // The same note renders to the same bytes.
    args.back() = folder.file ("again.wav");
    ASSERT_EQ (runProgram (args).exitCode, 0);
    EXPECT_EQ (Wav (args.back()).bytes, wav.bytes);
}

TEST (NoteGrabProgram, VelocityScalesTheLevelAndIsClampedToTheMidiRange)
{
    TempFolder folder;
    const auto render = [&] (const std::string& velocity)
    {
        const std::string out = folder.file ("v" + velocity + ".wav");
        const ProgramRun run = runProgram ({ NOTEGRAB_SOUNDFONT, "0", "0", "67", velocity, "0.3", "3", out });
        // An EXPECT, because an ASSERT cannot be used in a lambda that returns a value.
        EXPECT_EQ (run.exitCode, 0) << run.errors;
        return Wav (out);
    };

    const Wav soft = render ("30");
    const Wav loud = render ("127");
    const Wav beyond = render ("300");
    ASSERT_GT (soft.frames(), 8192);
    ASSERT_GT (loud.frames(), 8192);
    // A hold of 0.3 s is 13230 frames, so the first 8192 lie before the release in both files.
    EXPECT_LT (rms (soft.left, 0, 8192), 0.7 * rms (loud.left, 0, 8192));
    EXPECT_EQ (beyond.bytes, loud.bytes);
}

TEST (NoteGrabProgram, DrumKitsInBank128Play)
{
    TempFolder folder;
    const std::string out = folder.file ("snare.wav");
    const ProgramRun run = runProgram ({ NOTEGRAB_SOUNDFONT, "128", "0", "38", "110", "0.1", "3", out });
    ASSERT_EQ (run.exitCode, 0) << run.errors;

    const Wav wav (out);
    ASSERT_GT (wav.frames(), 1024);
    EXPECT_GT (rms (wav.left, 0, 1024), 0.01);
    // Shorter than the 3 s maximum, so the file ends with the sound and not at the limit.
    EXPECT_LT (wav.frames(), 3 * 44100);
}

TEST (NoteGrabProgram, MissingFontPresetOrArgumentsFailWithTheirMessages)
{
    TempFolder folder;
    const std::string out = folder.file ("never.wav");
    const std::string notAFont = folder.file ("text.sf2");
    // This file exists but holds no font, and it must give the same message as a missing one.
    std::ofstream (notAFont) << "not a SoundFont";

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string errors;
    };
    // Failures of the font or preset exit with 1, a wrong number of arguments with 2.
    const std::vector<Case> cases{
        { { "/no/such/font.sf2", "0", "0", "60", "100", "1", "4", out }, 1, "cannot load /no/such/font.sf2\n" },
        { { notAFont, "0", "0", "60", "100", "1", "4", out }, 1, "cannot load " + notAFont + "\n" },
        { { NOTEGRAB_SOUNDFONT, "5", "99", "60", "100", "1", "4", out }, 1, "no preset bank=5 preset=99\n" },
        { { NOTEGRAB_SOUNDFONT, "0", "-1", "60", "100", "1", "4", out }, 1, "no preset bank=0 preset=-1\n" },
        { { NOTEGRAB_SOUNDFONT, "0", "0", "60", "100", "1", "4" }, 2, "args\n" },
    };
    for (const auto& c : cases)
    {
        const ProgramRun run = runProgram (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.errors;
        EXPECT_EQ (run.errors, c.errors);
    }
    // Only the text file made above may be there: a failed run leaves neither an output nor a
    // temporary file.
    EXPECT_EQ (folder.entries(), std::set<std::string>{ "text.sf2" });
}

TEST (NoteGrabFloatConversion, ScalesRoundsAndClampsWithoutDither)
{
    // Values are scaled by 32768 and rounded to the nearest integer, so 1.6 steps give 2 and -1.4
    // give -1. 1.0 would be 32768, which does not fit, and becomes 32767. NaN becomes 0.
    const std::vector<std::pair<float, int16_t>> cases{
        { 0.0f, 0 },     { 0.5f, 16384 },     { -0.5f, -16384 },     { 1.0f, 32767 },     { -1.0f, -32768 },
        { 3.0f, 32767 }, { -3.0f, -32768 },   { 1.0e-5f, 0 },        { 1.6f / 32768, 2 }, { -1.4f / 32768, -1 },
        { NAN, 0 },      { INFINITY, 32767 }, { -INFINITY, -32768 },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (notegrab::floatToSample (value), expected) << value;
}
