// The tune lab: the tool's command line, runs of the repository's own
// tools/retune.py and of stand-ins that fail, hang or write nothing, results
// whose track went away, the live insert and the panel's report footer.

#include "LookTestEnvironment.h"
#include "faces/FaceImage.h"
#include "rack/TuneLab.h"
#include "rack/TunePanel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vexadaw;

namespace
{
// A small project in a temporary folder: track 0 has no audio clip, and track 1, "vox", has one
// whose file is named relative to the root. The lab finds the folder through VEXADAW_ROOT, so
// tools and results stay inside it.
class Tune : public ::testing::Test
{
protected:
    juce::TemporaryFile folder{ "tunelab" };
    juce::File root, songFile;
    Song song;
    TuneLab lab;

    void SetUp() override
    {
        root = folder.getFile();
        root.getChildFile ("songs").createDirectory();
        root.getChildFile ("tools").createDirectory();
        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
        // The name has spaces, brackets, capitals and an upper-case extension on purpose, to put
        // the naming of the outputs to the test. The pitch is a little above A4, so there is
        // something to correct.
        writeSine (root.getChildFile ("songs/Lead Vox (take 2).WAV"), 445.0);
        songFile = root.getChildFile ("songs/tune.json");
        // A stub that only has to exist as a file; the tracks and clips come from the Song in
        // memory.
        songFile.replaceWithText ("{\"bpm\": 120}");

        SongTrack keys, vox;
        keys.name = "keys";
        vox.name = "vox";
        SongAudioClip clip;
        clip.file = "songs/Lead Vox (take 2).WAV";
        vox.audioClips = { clip };
        song.tracks = { keys, vox };
    }

    void TearDown() override
    {
        // Stops a tool that is still running before its folder is deleted underneath it.
        lab.cancel();
        ::unsetenv ("VEXADAW_ROOT");
        root.deleteRecursively();
    }

    // Writes one second of mono 16-bit sound at 44.1 kHz, peaking at 0.4. The writer owns the
    // stream and completes the file when it goes out of scope, so the file is ready once this
    // returns.
    static void writeSine (const juce::File& file, double hz)
    {
        juce::AudioBuffer<float> buffer (1, 44100);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.4f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // Puts a script where the lab looks for its tool. It has to be called before the start that
    // should use it.
    void useTool (const juce::String& python) { root.getChildFile ("tools/retune.py").replaceWithText (python); }

    // Polls every 20 ms until the lab hands over a result. An empty return means the time ran out
    // with the tool possibly still running, so callers check it before reading the result.
    std::optional<TuneLab::Result> finish (double seconds = 60.0)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (auto r = lab.poll())
                return r;
            juce::Thread::sleep (20);
        }
        return std::nullopt;
    }

    // Starts a run on the vox track and returns the lab's message, which is empty when the tool
    // was started. The style also ends up in the output names, hence "_hard" in the paths the
    // tests expect.
    juce::String startHard (TuneLab::Options o = {})
    {
        o.style = "hard";
        o.strength = 1.0f;
        bool error = false;
        return lab.start (song, 1, songFile, o, error);
    }
};
} // namespace

TEST_F (Tune, TheToolsCommandLine)
{
    // The name is lower-cased, and the extension and everything but letters and digits are gone.
    EXPECT_EQ (TuneLab::stemFor (juce::File ("/x/Lead Vox (take 2).WAV")), "leadvoxtake2");

    TuneLab::Options o;
    o.style = "hard";
    o.strength = 1.0f;
    o.useRegion = true;
    o.loopStart = 4.0;
    o.loopEnd = 12.0;
    o.guideTrack = "keys";
    o.wetEars = true;
    const auto args = TuneLab::commandLine ("python3", root, juce::File ("/s/a.wav"), juce::File ("/o.wav"), songFile,
                                            "vox", juce::File ("/r.json"), o);
    // Joining with a bar shows the order and where each argument ends. Strength is written with
    // two decimals and the region with three.
    EXPECT_EQ (args.joinIntoString ("|"), "python3|" + root.getChildFile ("tools/retune.py").getFullPathName() +
                                              "|/s/a.wav|/o.wav|--song|" + songFile.getFullPathName() +
                                              "|--track|vox|--style|hard|--strength|1.00|--report|/r.json|--f0|fcpe|"
                                              "--guide-track|keys|--region|4.000|12.000");
    // An unset loop and one that ends before it starts. useRegion is still on, so it is the bounds
    // that keep the option out, and the panel's text is empty for the same pairs.
    for (auto loop : { std::pair{ -1.0, -1.0 }, std::pair{ 8.0, 4.0 } })
    {
        o.loopStart = loop.first;
        o.loopEnd = loop.second;
        EXPECT_FALSE (TuneLab::commandLine ("python3", root, {}, {}, songFile, "vox", {}, o).contains ("--region"));
        EXPECT_EQ (TunePanel::regionTextFor (loop.first, loop.second), "");
    }
    EXPECT_EQ (TunePanel::regionTextFor (4.0, 12.0), "b4-12");
}

TEST_F (Tune, TheRepositorysCorrectorTunesTheClipAndASecondRunKeepsTheFirstSource)
{
    const auto tool = juce::File (VEXADAW_SOURCE_ROOT).getChildFile ("tools/retune.py");
    // The tool is copied into the temporary project, so the run uses the real script with this
    // project's paths.
    ASSERT_TRUE (tool.copyFileTo (root.getChildFile ("tools/retune.py")));

    ASSERT_EQ (startHard(), "");
    EXPECT_TRUE (lab.isRunning());
    auto r = finish();
    ASSERT_TRUE (r.has_value());
    ASSERT_TRUE (r->ok) << r->output;
    // Outputs lie beside the songs, named from the clip's stem and the style.
    EXPECT_EQ (r->wav, root.getChildFile ("songs/_tuned_leadvoxtake2_hard.wav"));
    EXPECT_EQ (r->reportFile, root.getChildFile ("songs/_tuned_leadvoxtake2_hard.report.json"));
    EXPECT_GT ((int)r->report["stats"]["events"], 0);
    // 445 Hz sits about 20 cents above A4; HARD at full strength moves it down.
    EXPECT_NEAR ((double)r->report["stats"]["median_abs_cents_off"], 19.6, 1.5);

    juce::String why;
    // Applying the result points the clip at the tuned file and notes the original and the report
    // in its tuning data.
    ASSERT_TRUE (TuneLab::applyResult (song, *r, why));
    const auto& clip = song.tracks[1].audioClips[0];
    EXPECT_EQ (clip.file, "songs/_tuned_leadvoxtake2_hard.wav");
    EXPECT_EQ (clip.tuning["source"].toString(), "songs/Lead Vox (take 2).WAV");
    EXPECT_EQ (clip.tuning["report"].toString(), "songs/_tuned_leadvoxtake2_hard.report.json");
    // The source comes from the tuning data and not from clip.file, which now names the tuned
    // file; otherwise each run would correct an already corrected take.
    EXPECT_EQ (TuneLab::sourceOf (clip), "songs/Lead Vox (take 2).WAV") << "a second run starts from the take";
}

TEST_F (Tune, OnlyAToolThatExitsCleanlyWithBothFilesCounts)
{
    // An earlier run left its outputs behind.
    const auto wav = root.getChildFile ("songs/_tuned_leadvoxtake2_hard.wav");
    const auto report = root.getChildFile ("songs/_tuned_leadvoxtake2_hard.report.json");
    // Each script breaks one condition: the exit code, the presence of new files, the exit code
    // again with both files written, and a report that parses but is an array. In the scripts
    // argv[2] is the output file, as in the command line above.
    struct Case
    {
        const char* name;
        const char* tool;
    } cases[] = {
        { "fails", "import sys\nprint('retune: model missing')\nsys.exit(3)\n" },
        { "writes nothing", "print('done, honest')\n" },
        { "writes both, then fails",
          "import sys\nopen(sys.argv[2], 'w').write('x')\nopen(sys.argv[sys.argv.index('--report') + 1], 'w')"
          ".write('{}')\nsys.exit(1)\n" },
        { "writes a report that is no object",
          "import sys\nopen(sys.argv[2], 'w').write('x')\nopen(sys.argv[sys.argv.index('--report') + 1], 'w')"
          ".write('[1]')\n" },
    };
    for (auto& c : cases)
    {
        // The old outputs are put back for every case. Without them, a tool that writes nothing
        // would fail for lack of files and the test wouldn't show that leftovers are refused.
        wav.replaceWithText ("old");
        report.replaceWithText ("{\"stats\": {}}");
        useTool (c.tool);
        ASSERT_EQ (startHard(), "") << c.name;
        // Waits for the end of this run, because the lab takes no new start while one is going.
        auto r = finish();
        ASSERT_TRUE (r.has_value()) << c.name;
        EXPECT_FALSE (r->ok) << c.name;
    }
    useTool ("import sys\nprint('x' * 500 + 'TAIL')\nsys.exit(2)\n");
    startHard();
    auto r = finish();
    ASSERT_TRUE (r.has_value());
    // The marker comes after 500 other characters, so this checks that the end of the output is
    // kept, where a tool's last words stand.
    EXPECT_TRUE (r->output.trimEnd().endsWith ("TAIL"));

    bool error = false;
    song.tracks[1].audioClips[0].file = "songs/gone.wav";
    EXPECT_EQ (lab.start (song, 1, songFile, {}, error), "tune lab: clip source missing: songs/gone.wav");
    // A missing file is flagged as an error, while a track without a clip below only gets a
    // message. The flag is still true when that second call is made, so reading false shows that
    // start() sets it itself.
    EXPECT_TRUE (error);
    EXPECT_EQ (lab.start (song, 0, songFile, {}, error), "tune lab: this track has no audio clip");
    EXPECT_FALSE (error);
}

TEST_F (Tune, AHangingToolKeepsTheLabBusyUntilItIsStopped)
{
    useTool ("import time\ntime.sleep(60)\n");
    ASSERT_EQ (startHard(), "");
    // Gives the script time to get going; 300 ms is far from its 60 seconds, so no result can be
    // due yet.
    juce::Thread::sleep (300);
    EXPECT_FALSE (lab.poll().has_value());
    EXPECT_TRUE (lab.isRunning());
    bool error = false;
    // The refusal is silent: the text is empty, just as it is for a run that started, so the
    // return value alone doesn't tell the two apart.
    EXPECT_EQ (lab.start (song, 1, songFile, {}, error), "") << "one run at a time";
    lab.cancel();
    // The lab is free again at once, without waiting for the script's sleep to end.
    EXPECT_FALSE (lab.isRunning());
}

TEST_F (Tune, AResultIsDroppedWhenItsTrackWentAway)
{
    // Filled in by hand and marked ok, so the track is what makes applyResult refuse it.
    TuneLab::Result r;
    r.ok = true;
    r.track = 1;
    r.trackName = "vox";
    r.style = "hard";
    r.wav = root.getChildFile ("songs/_tuned_x_hard.wav");
    r.reportFile = root.getChildFile ("songs/_tuned_x_hard.report.json");

    // With the track deleted, index 1 is past the end. With the tracks swapped, index 1 exists but
    // holds "keys". A result therefore has to match by position and by name.
    Song deleted = song;
    deleted.tracks.erase (deleted.tracks.begin() + 1);
    Song moved = song;
    std::swap (moved.tracks[0], moved.tracks[1]);
    for (auto* changed : { &deleted, &moved })
    {
        const auto before = changed->tracks;
        juce::String why;
        EXPECT_FALSE (TuneLab::applyResult (*changed, r, why));
        EXPECT_TRUE (why.contains ("'vox' was deleted or moved")) << why;
        // Compares clip files with those from before the call, to show that a refused result
        // changes no track. A track without exactly one clip counts as an empty name.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (changed->tracks[i].audioClips.size() == 1 ? changed->tracks[i].audioClips[0].file
                                                                 : juce::String(),
                       before[i].audioClips.size() == 1 ? before[i].audioClips[0].file : juce::String());
    }
}

TEST (TuneLive, TheRetuneInsertIsOneSlotOrNone)
{
    SongTrack t;
    t.fx = { SongFx{ "fx_delay", "faustfx", {}, false, {} } };
    // Switched on twice with different styles: the second call has to update the slot the first
    // one added, so the chain holds two effects and the time of styles[1], 40 ms, wins.
    TuneLab::setLiveRetune (t, true, 1.0f, TuneLab::styles[2].liveMs);
    TuneLab::setLiveRetune (t, true, 1.0f, TuneLab::styles[1].liveMs);
    ASSERT_EQ (t.fx.size(), 2u);
    EXPECT_EQ (t.fx[1].id, "fx_retune");
    EXPECT_EQ (t.fx[1].params["amount"], 1.0f);
    EXPECT_EQ (t.fx[1].params["retuneMs"], 40.0f);
    // Switching off removes the slot, and the delay in front of it stays.
    TuneLab::setLiveRetune (t, false, 1.0f, 4.0f);
    ASSERT_EQ (t.fx.size(), 1u);
    EXPECT_EQ (t.fx[0].id, "fx_delay");
}

TEST (TunePanelReport, FooterAndScrollOfALongReport)
{
    // Builds a report in which row i moves by 5 * i cents, with the sign changing from row to row.
    // No two moves are equally large, so the sorted order is fixed.
    auto reportOf = [] (int rows)
    {
        juce::Array<juce::var> notes;
        for (int i = 0; i < rows; ++i)
        {
            auto n = std::make_unique<juce::DynamicObject>();
            n->setProperty ("beat0", i * 0.5);
            n->setProperty ("cents_moved", (i % 2 == 0 ? 1 : -1) * (double)(i * 5));
            n->setProperty ("sung", "A4");
            n->setProperty ("target_name", "A4");
            n->setProperty ("reason", i == 3 ? "guide" : i == 4 ? "held note" : "nearest");
            // The var takes over the released object and keeps it alive by reference counting.
            notes.add (juce::var (n.release()));
        }
        auto report = std::make_unique<juce::DynamicObject>();
        report->setProperty ("notes", notes);
        return juce::var (report.release());
    };
    TunePanel panel;
    panel.trackName = "vox";
    panel.hasAudioClip = true;
    panel.report = reportOf (30);
    panel.setSize (700, 284); // room for ten rows
    faces::paintToImage (panel);
    // One of the ten rows is given up for the footer, which leaves 30 - 9 = 21 below.
    EXPECT_EQ (panel.getRowHits().size(), 9u);
    EXPECT_TRUE (panel.getFooterText().startsWith ("21 BELOW (WHEEL SCROLLS")) << panel.getFooterText();
    // The last row built, i = 29, has the largest move, -145 cents at beat 14.5. It comes first
    // despite its sign, so the sort goes by absolute size.
    EXPECT_EQ (panel.getRowHits()[0].beat0, 14.5) << "biggest move first";

    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 150.0f }, {}, 0.0f, 0.0f,
                              0.0f, 0.0f, 0.0f, &panel, &panel, juce::Time::getCurrentTime(), { 100.0f, 150.0f },
                              juce::Time::getCurrentTime(), 1, false);
    juce::MouseWheelDetails down{ 0.0f, -1.0f, false, false, false };
    // Each full notch moves three rows: after two, 6 are above, 9 are shown and 15 are below.
    panel.mouseWheelMove (e, down);
    panel.mouseWheelMove (e, down);
    // The footer text follows the scroll position when the panel is painted, so it is read after
    // this.
    const auto image = faces::paintToImage (panel);
    EXPECT_TRUE (panel.getFooterText().startsWith ("6 ABOVE / 15 BELOW")) << panel.getFooterText();
    LookTest::writeGallery (image, "rack_tune_report");

    panel.report = reportOf (40);
    panel.setSize (700, 260);
    // Far past the end; the paint below brings it back to 33, the last position, from which rows
    // 33 to 39 remain.
    panel.reportScroll = 1000;
    faces::paintToImage (panel);
    EXPECT_EQ (panel.reportScroll, 33);

    double heard = -1.0;
    panel.onAudition = [&] (double beat) { heard = beat; };
    // Taken from the latest paint, so the point fits the new size and scroll position. Row 33 of
    // the sorted list is the note with i = 6, at beat 3.
    const auto row = panel.getRowHits()[0].area.getCentre();
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), row, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &panel, &panel, juce::Time::getCurrentTime(), row, juce::Time::getCurrentTime(),
                                  1, false);
    panel.mouseDown (click);
    // The callback gets the beat of the visible row that was pressed. The starting value of -1
    // belongs to no note, so a press that reached nothing would show.
    EXPECT_EQ (heard, panel.getRowHits()[0].beat0);
}
