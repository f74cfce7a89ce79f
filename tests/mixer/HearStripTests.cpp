// The hearing strip's worker and the tools it starts (stand-ins that answer,
// hang, crash or print no JSON), its parser, captions and plan. Also run in
// the ThreadSanitizer build.
#include "mixer/HearStrip.h"

#include "HearToolRoot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The GUI runtime for the worker's posted repaints (no display needed). */
class GuiEnvironment : public ::testing::Environment
{
public:
    // JUCE is started here and not in the constructor, because the object is made during static
    // initialisation, before main runs.
    void SetUp() override { runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { runtime.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
};
// The variable exists only so that the registration runs before the tests start. GoogleTest owns
// the environment and deletes it, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

using vexadaw::test::processExists;
using vexadaw::test::ToolRoot;
using vexadaw::test::twoSeconds;
using vexadaw::test::waitUntil;
} // namespace

//==============================================================================
TEST (HearResult, ParsesTheToolsJsonFromItsFirstBrace)
{
    struct Case
    {
        const char* output;
        size_t rows, columns, onsets;
        double dur, bpm;
    };
    const Case cases[] = {
        { "warming up\n{\"grid\":[[1,2,3],[4,5,6]],\"onsets\":[0,9,1],\"dur_s\":12.5,\"bpm\":120}", 2, 3, 3, 12.5,
          120.0 },
        { "{\"grid\":[[1.7,2]],\"dur_s\":\"long\"}", 1, 2, 0, 0.0, 0.0 }, // numbers become ints; a text is no number
        { "{\"onsets\":[1]}", 0, 0, 1, 0.0, 0.0 },                        // missing keys stay empty
        { "no json at all", 0, 0, 0, 0.0, 0.0 },
        { "{\"grid\": [[1, 2], ", 0, 0, 0, 0.0, 0.0 }, // cut off
        { "[1, 2, 3]", 0, 0, 0, 0.0, 0.0 },
        { "", 0, 0, 0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto r = HearResult::parse (c.output);
        EXPECT_EQ (r.grid.size(), c.rows);
        // An empty grid has no row 0 to measure, so it counts as 0 columns.
        EXPECT_EQ (r.grid.empty() ? 0u : r.grid[0].size(), c.columns);
        EXPECT_EQ (r.onsets.size(), c.onsets);
        EXPECT_EQ (r.durSeconds, c.dur);
        EXPECT_EQ (r.bpm, c.bpm);
    }
    // The fraction is cut off, not rounded: 1.7 becomes 1, where rounding would give 2.
    EXPECT_EQ (HearResult::parse ("{\"grid\":[[1.7,2]]}").grid[0][0], 1);
}

// Seconds and bars are both cut down to whole numbers. A bar is four beats, so bars = dur * bpm /
// 240: 9.9 s at 120 is 4.95 and shows 4, and 605 s at 95 is 239.48 and shows 239. A tempo of 0
// leaves the bars out, and half a second is too short for a time.
TEST (HearResult, Captions)
{
    const struct
    {
        double dur, bpm;
        const char* caption;
    } cases[] = {
        { 0.0, 120.0, "EARS" },
        { 0.5, 120.0, "EARS" },
        { 2.0, 0.0, "0:02" },
        { 2.9, 0.0, "0:02" },
        { 61.0, 0.0, "1:01" },
        { 8.0, 120.0, "0:08 | 4 BARS" },
        { 9.9, 120.0, "0:09 | 4 BARS" },
        { 605.0, 95.0, "10:05 | 239 BARS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hearCaption (c.dur, c.bpm), c.caption) << c.dur << " s at " << c.bpm;
}

// The files are added step by step and the order matters, since each new one overrides the plan
// before it: first only song files, then a render of each song, then a master render that wins
// over the plain one.
TEST (HearPlan, RenderedFilesFirstThenTheSongUnlessScratchOrSnapshot)
{
    ToolRoot t;
    const auto songs = t.root.getChildFile ("songs");
    songs.getChildFile ("tune.json").replaceWithText ("{}");
    songs.getChildFile ("_scratch.json").replaceWithText ("{}");

    EXPECT_EQ (planSongHearing ("tune", t.root, false).kind, HearPlan::renderSong);
    EXPECT_EQ (planSongHearing ("tune", t.root, true).kind, HearPlan::nothing);
    EXPECT_EQ (planSongHearing ("_scratch", t.root, false).kind, HearPlan::nothing);
    // A name without a song file and an empty name both plan nothing, so there is no attempt to
    // render them.
    EXPECT_EQ (planSongHearing ("missing", t.root, false).kind, HearPlan::nothing);
    EXPECT_EQ (planSongHearing ({}, t.root, false).kind, HearPlan::nothing);

    // A rendered file is analysed even in a snapshot run or for a scratch song.
    songs.getChildFile ("_scratch.wav").replaceWithText ("x");
    EXPECT_EQ (planSongHearing ("_scratch", t.root, true).kind, HearPlan::analyseFile);
    songs.getChildFile ("tune.wav").replaceWithText ("x");
    EXPECT_EQ (planSongHearing ("tune", t.root, true).file, songs.getChildFile ("tune.wav"));
    songs.getChildFile ("tune_master.wav").replaceWithText ("x");
    EXPECT_EQ (planSongHearing ("tune", t.root, false).file, songs.getChildFile ("tune_master.wav"));
}

//==============================================================================
TEST (HearStrip, AnalysesAFileAndPassesTheTempo)
{
    ToolRoot t;
    HearStrip strip;
    strip.listen (t.audio ("mix.wav", twoSeconds), 98.5, "SONG", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    const auto r = strip.getResult();
    EXPECT_EQ (r.grid, (std::vector<std::vector<int>>{ { 0, 3, 9 }, { 1, 2, 4 } }));
    EXPECT_EQ (r.onsets, (std::vector<int>{ 0, 7, 2 }));
    EXPECT_EQ (r.durSeconds, 2.0);
    EXPECT_TRUE (t.calls()[0].endsWith ("mix.wav --json --bpm 98.5")) << t.calls()[0];

    // A missing file is ignored: no new request, the result stays.
    const auto count = strip.getRequestCount();
    strip.listen (t.root.getChildFile ("nope.wav"), 0.0, "X", t.root.getFullPathName());
    EXPECT_EQ (strip.getRequestCount(), count);
    EXPECT_EQ (strip.getChipText(), "SONG");
}

TEST (HearStrip, ASecondRequestKillsTheFirstAndOnlyItsResultShows)
{
    ToolRoot t;
    HearStrip strip;
    // The first tool sleeps for 600 s, far beyond the 20 s that waitUntil allows, so the test
    // cannot pass by letting it finish.
    strip.listen (t.audio ("first.wav", "HANG"), 0.0, "first", t.root.getFullPathName());
    // Both conditions are needed: the strip knows the process as soon as it starts, but the script
    // logs its id a little later. Without the second one firstPid could be 0, and processExists is
    // false for 0 whatever happened.
    ASSERT_TRUE (waitUntil ([&] { return strip.getRunningToolPid() != 0 && t.pidOfCall (0) != 0; }));
    const int firstPid = t.pidOfCall (0);

    strip.listen (t.audio ("second.wav", twoSeconds), 0.0, "second", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    // Signal 0 still reaches a child that has ended but was not waited for, so false means that
    // the process was killed and also reaped.
    EXPECT_FALSE (processExists (firstPid));
    EXPECT_EQ (strip.getChipText(), "second");
    EXPECT_EQ (strip.getResult().durSeconds, 2.0);
    EXPECT_EQ (t.calls().size(), 2);
}

TEST (HearStrip, ToolsThatCrashOrPrintNoJsonLeaveAnEmptyResult)
{
    ToolRoot t;
    HearStrip strip;
    for (const auto* content : { "CRASH", "just words, no braces" })
    {
        const int before = t.calls().size();
        strip.listen (t.audio ("odd.wav", content), 0.0, "odd", t.root.getFullPathName());
        // A process id of 0 alone would also hold before the tool has started, so the wait first
        // asks for a new line in the call log.
        ASSERT_TRUE (waitUntil ([&] { return t.calls().size() > before && strip.getRunningToolPid() == 0; }));
        // The tool has ended, but its output may still be on the way to the result. This pause
        // gives a wrong result time to show up.
        juce::Thread::sleep (100);
        EXPECT_TRUE (strip.getResult().grid.empty()) << content;
    }
    // The worker is still there for the next request.
    strip.listen (t.audio ("fine.wav", twoSeconds), 0.0, "fine", t.root.getFullPathName());
    EXPECT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
}

TEST (HearStrip, ARootWithoutTheToolsStartsNoInterpreterAndStaysEmpty)
{
    // The root's interpreter is a stand-in that notes each start and then
    // runs the real one, so a start only to fail on a missing script shows.
    ToolRoot t;
    const auto python = t.root.getChildFile (".venv/bin/python");
    python.getParentDirectory().createDirectory();
    // The line ending is given because JUCE writes CRLF by default, and the system would then look
    // for an interpreter named "/bin/sh" plus a carriage return. Through exec the real Python
    // keeps the shell's process id, so killing that id still reaches the tool.
    python.replaceWithText ("#!/bin/sh\necho \"$@\" >> \"" + t.root.getChildFile ("starts.txt").getFullPathName() +
                                "\"\nexec python3 \"$@\"\n",
                            false, false, "\n");
    python.setExecutePermission (true);
    // A file that does not exist reads as an empty string, so deleting starts.txt resets the
    // record.
    const auto starts = [&] { return t.root.getChildFile ("starts.txt").loadFileAsString(); };

    HearStrip strip;
    const auto song = t.root.getChildFile ("songs/tune.json");
    song.replaceWithText (twoSeconds);
    // This is the baseline: with both scripts in place a song gives a result after two calls, so
    // an empty result further down is due to the script that was removed.
    strip.requestSong (song, 120.0, "tune", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    ASSERT_EQ (t.calls().size(), 2) << "the stand-in interpreter runs both tools";

    struct Case
    {
        const char* missing;
        bool renderFirst;
    };
    // Each case uses the request whose first tool is the missing one. With hear.py gone a song
    // request could still start an interpreter for the renderer, so that case listens to a
    // finished file instead.
    for (const auto& c : { Case{ "tools/render_cache.py", true }, Case{ "tools/hear.py", false } })
    {
        const auto tool = t.root.getChildFile (c.missing);
        // The script's text is kept so that it can be written back at the end of the round; the
        // next case and the final request need it.
        const auto kept = tool.loadFileAsString();
        ASSERT_TRUE (tool.deleteFile());
        t.root.getChildFile ("starts.txt").deleteFile();
        // The result of the earlier request would otherwise stay, and the check for an empty grid
        // would say nothing about this one.
        strip.clearResult ("tune");
        if (c.renderFirst)
            strip.requestSong (song, 120.0, "tune", t.root.getFullPathName());
        else
            strip.listen (t.audio ("mix.wav", twoSeconds), 0.0, "mix", t.root.getFullPathName());
        // Nothing is to happen, so this waits a while: an interpreter
        // started anyway notes its start well within it.
        juce::Thread::sleep (500);
        EXPECT_TRUE (strip.getResult().grid.empty()) << c.missing;
        EXPECT_EQ (starts(), "") << c.missing << ": an interpreter started for a missing script";
        tool.replaceWithText (kept);
    }

    // With the tools back the strip hears again.
    strip.requestSong (song, 120.0, "tune", t.root.getFullPathName());
    EXPECT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
}

TEST (HearStrip, RendersASongFirstThenAnalysesTheRender)
{
    ToolRoot t;
    HearStrip strip;
    const auto song = t.root.getChildFile ("songs/tune.json");
    song.replaceWithText (twoSeconds); // the stand-in renderer copies it into the render
    strip.requestSong (song, 120.0, "tune", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    const auto calls = t.calls();
    // This has to be an assert, since the lines below index both entries.
    ASSERT_EQ (calls.size(), 2);
    // In the log the process id stands between the script's own "render" and its arguments, so
    // this matches the subcommand "render" that the strip passes, followed by the song and the
    // target file.
    EXPECT_TRUE (calls[0].contains ("render " + song.getFullPathName() + " " + strip.getTempWav().getFullPathName()));
    EXPECT_TRUE (calls[1].contains (strip.getTempWav().getFullPathName() + " --json --bpm 120"));
}

TEST (HearStrip, ClearingDropsTheResultAndAPendingRender)
{
    ToolRoot t;
    HearStrip strip;
    strip.listen (t.audio ("mix.wav", twoSeconds), 0.0, "SONG", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    const auto song = t.root.getChildFile ("songs/slow.json");
    song.replaceWithText ("HANG");
    strip.requestSong (song, 0.0, "slow", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return strip.getRunningToolPid() != 0; }));
    // The id is taken before clearing, while the render still hangs; afterwards the strip no
    // longer has to report it.
    const int renderPid = strip.getRunningToolPid();
    strip.clearResult ("next");
    // The result and the caption must change within the call itself, while the end of the process
    // is waited for, because that may take a moment longer.
    EXPECT_TRUE (strip.getResult().grid.empty());
    EXPECT_EQ (strip.getChipText(), "next");
    EXPECT_TRUE (waitUntil ([&] { return ! processExists (renderPid); }));
    // The killed render's partial file went with it.
    EXPECT_TRUE (waitUntil (
        [&]
        {
            return strip.getTempWav()
                .getParentDirectory()
                .findChildFiles (juce::File::findFiles, false,
                                 "." + strip.getTempWav().getFileNameWithoutExtension() + "_temp*")
                .isEmpty();
        }));
}

TEST (HearStrip, DestructionWithAHangingToolLeavesNoChildAndNoTempFile)
{
    ToolRoot t;
    const auto song = t.root.getChildFile ("songs/slow.json");
    song.replaceWithText ("HANG");
    // These live outside the inner scope because they are needed after the strip is gone.
    int pid = 0;
    juce::File temp;
    double destroyMs = 0.0;
    {
        HearStrip strip;
        temp = strip.getTempWav();
        strip.requestSong (song, 0.0, "slow", t.root.getFullPathName());
        // Waiting for the script's own log line makes sure the interpreter is really running the
        // hanging tool, and not still starting, when the strip is destroyed.
        ASSERT_TRUE (waitUntil ([&] { return strip.getRunningToolPid() != 0 && t.pidOfCall (0) != 0; }));
        pid = t.pidOfCall (0);
        ASSERT_TRUE (processExists (pid));
        // This is the last statement of the scope, so the difference taken after the brace
        // measures the strip's destructor.
        destroyMs = juce::Time::getMillisecondCounterHiRes();
    }
    destroyMs = juce::Time::getMillisecondCounterHiRes() - destroyMs;
    EXPECT_LT (destroyMs, 4000.0); // the worker's stop limit
    // There is no waiting here: by the time the destructor returns, the child must be gone and its
    // files removed.
    EXPECT_FALSE (processExists (pid));
    EXPECT_FALSE (temp.existsAsFile());
    EXPECT_TRUE (temp.getParentDirectory()
                     .findChildFiles (juce::File::findFiles, false, "." + temp.getFileNameWithoutExtension() + "*")
                     .isEmpty());
}

TEST (HearTool, TheShippedAnalyserHearsATwentyFourBitPulse)
{
    // Two seconds of a 440 Hz tone pulsing twice a second, 24-bit stereo:
    // the project's own tools/hear.py must find the band, the onsets and 120 BPM.
    juce::TemporaryFile wav (".wav");
    {
        // The scope ends before the strip listens, because the writer completes the WAV header and
        // closes the file when it is destroyed.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (wav.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created, so the unique_ptr must let go or
        // the stream would be deleted twice. If creation fails, the assert returns first and the
        // unique_ptr still frees it.
        stream.release();
        juce::AudioBuffer<float> buffer (2, 88200);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // 11025 samples are a quarter of a second, so loud and quiet parts alternate and the
            // tone returns every 0.5 s, which is 120 BPM.
            const float gate = (i / 11025) % 2 == 0 ? 0.5f : 0.02f;
            const float v = gate * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float)i / 44100.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }
    HearStrip strip;
    const auto sourceRoot = juce::File (VEXADAW_SOURCE_DIR);
    strip.listen (wav.getFile(), 0.0, "pulse", sourceRoot.getFullPathName());
    // The real analyser gets 60 s instead of the usual 20.
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }, 60000));
    const auto r = strip.getResult();
    ASSERT_EQ (r.grid.size(), 8u);
    EXPECT_NEAR (r.durSeconds, 2.0, 0.01);
    EXPECT_NEAR (r.bpm, 120.0, 4.0);
    // The 500 Hz band (row 3) is the loudest; the 8 kHz band far below it.
    int loudest = 0;
    // Only column 0 is compared, which lies in the first loud part. On a tie the lower row is
    // kept.
    for (int row = 0; row < 8; ++row)
        if (r.grid[(size_t)row][0] > r.grid[(size_t)loudest][0])
            loudest = row;
    EXPECT_EQ (loudest, 3);
    EXPECT_LT (r.grid[7][0], r.grid[3][0] - 3);
    // Onsets where the tone comes back: columns 4, 8 and 12 of 16.
    ASSERT_EQ (r.onsets.size(), 16u);
    // 16 columns over 2 s are 0.125 s each, so the returns at 0.5, 1.0 and 1.5 s fall into columns
    // 4, 8 and 12. The start at column 0 is not checked.
    for (int c : { 4, 8, 12 })
        EXPECT_GE (r.onsets[(size_t)c], 5) << c;
}
