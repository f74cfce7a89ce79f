// Outside tools and dropped files in the main component: the connector job
// finished by the main timer, the master export through the real k4, the
// mastering and analysis tools, and drops (a real ffmpeg decode, MIDI and
// Faust files). The tools are stand-ins written by the tests into the
// fixture's tools/ folder; runs under Xvfb.
#include "WindowTestSupport.h"
#include "agent/tools/ConnectorBay.h"
#include "agent/tools/ToolCommands.h"
#include "agent/tools/DecodeQueue.h"
#include "rack/FxRackPanel.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/stat.h>

using namespace vexadaw;
using vexadaw::test::FakeDesktopOpener;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{

/** One stand-in for every Python tool: what it does depends on its own
    name and, for importers, on the text of the file it is given. Every call
    is recorded in calls.txt under the root. An importer given "held", one
    reporting "progress", and the auto-master while "hold" exists under the
    root keep running until the test creates "release" there. */
const char* const standInTool = R"PY(
import json, os, sys, time
name = os.path.basename(sys.argv[0])
root = os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[0])))
with open(os.path.join(root, "calls.txt"), "a") as f:
    f.write(json.dumps([name] + sys.argv[1:]) + "\n")

def write_song(path, tracks, bpm=100):
    with open(path, "w") as f:
        json.dump({"bpm": bpm, "lengthBars": 2, "tracks": tracks}, f)

def hang():
    # Never answers, with a child of its own: ids in <tool>.pids.
    import subprocess
    child = subprocess.Popen(["sleep", "3600"])
    with open(os.path.join(root, name + ".pids"), "w") as f:
        f.write("%d %d\n" % (os.getpid(), child.pid))
    time.sleep(3600)

def hold():
    # Runs until the test lets it go by creating "release" under the root
    # (at most two minutes, so that a failed test leaves no tool behind).
    end = time.time() + 120
    while not os.path.exists(os.path.join(root, "release")) and time.time() < end:
        time.sleep(0.02)

if name in ("auto_master.py", "master_report.py", "chordvote.py", "energy_curve.py") and \
        os.path.exists(os.path.join(root, "hang")):
    hang()
if name == "auto_master.py":
    with open(os.path.join(root, "am_copy.txt"), "w") as f:
        f.write(sys.argv[1] + "\n" + oct(os.stat(os.path.dirname(sys.argv[1])).st_mode & 0o777))
    if os.path.exists(os.path.join(root, "hold")):
        hold()
    print("render pass 1\nmeasuring {loudness}")
    print(json.dumps({"master": [{"id": "master_limiter"}], "pass": True, "iterations": 2,
                      "before": {"lufs": -18.0}, "after": {"lufs": -14.0}, "target": "club",
                      "moves": ["limiter +4 dB"], "report": {"pass": True}}))
    sys.exit(0)
if name == "master_report.py":
    import shutil
    shutil.copyfile(os.path.join(root, "songs", sys.argv[1] + ".json"), os.path.join(root, "checked.json"))
    print(json.dumps({"pass": False, "fix_first": "low end", "metrics": {"lufs": -9.1}, "target": "club",
                      "score": 0.5}))
    sys.exit(0)
if name == "chordvote.py":
    print("CHORDS_JSON " + json.dumps({"chords": [{"chord": "Am", "bar": 2}]}))
    sys.exit(0)
if name == "energy_curve.py":
    print("ENERGY_JSON " + json.dumps({"curve": [0.2, 0.9]}))
    sys.exit(0)

args = sys.argv[1:]
if args and args[0] == "export":
    open(args[-1], "w").write("exported")
    sys.exit(0)
if args and args[0] == "import":
    args = args[1:]
src, out = args[0], args[1]
scenario = open(src).read().strip()
if scenario == "hang":
    hang()
if scenario == "traceback":
    print("loading\nTraceback (most recent call last):\n  File \"x\"\nValueError: broken project")
    sys.exit(1)
if scenario == "held":
    hold()
if scenario == "skips":
    print("skipped: plug-ins on 'Lead': Serum (plug-in chains are not loaded from a project)")
    print("skipped: wave item on 'Vox' (only MIDI items come in)")
if scenario == "flood":
    sys.stdout.write("x" * 5000000 + "\n")
if scenario == "progress":
    ipc = os.environ.get("VEXADAW_IPC", os.path.join(root, "agent", "ipc"))
    with open(os.path.join(ipc, "import_progress.json"), "w") as f:
        json.dump({"ts": time.time(), "stage": "transcribing", "pct": 0.5, "detail": "bass"}, f)
    hold()
if not out.endswith(".json"):
    out = os.path.join(root, "songs", out + ".json")
write_song(out, [
    {"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}]},
    {"name": "nothing", "notes": []},
    {"name": "drums", "audioClips": [{"file": "songs/media/a.wav", "startBeat": 0, "lengthBeats": 16}]},
])
print("separating\n100%|##########| done")
)PY";

struct ToolsFixture : ::testing::Test, FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "s1" };
    ScopedEnv ipcVariable{ "VEXADAW_IPC", nullptr };
    juce::File songFile;
    std::unique_ptr<MainComponent> mc;

    void SetUp() override
    {
        songFile = song ("s1");
        songFile.replaceWithText (R"({"bpm": 120, "lengthBars": 4, "tracks": [
            {"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8}]},
            {"name": "bass", "notes": [{"start": 0, "len": 1, "pitch": 36, "vel": 0.8}]}]})");
        root.getChildFile ("agent/ipc").createDirectory();
        root.getChildFile ("tools").createDirectory();
        for (auto* tool : { "als_import.py", "stems_import.py", "reaper_bridge.py", "midi_bridge.py", "auto_master.py",
                            "master_report.py" })
            root.getChildFile ("tools").getChildFile (tool).replaceWithText (standInTool, false, false, "\n");
        mc = std::make_unique<MainComponent>();
        mc->setSize (1400, 900);
    }

    void TearDown() override { mc.reset(); }

    juce::File dropped (const juce::String& name, const juce::String& scenario)
    {
        auto f = root.getChildFile ("incoming").getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (scenario);
        return f;
    }

    /** Ticks the main timer (and the message loop) until the condition holds. */
    bool tickUntil (const std::function<bool()>& condition, int limitMs = 30000)
    {
        return waitFor (
            [&]
            {
                mc->tick();
                return condition();
            },
            limitMs);
    }

    bool chatHas (const juce::String& text) const
    {
        for (const auto& line : mc->getChatLog())
            if (line.contains (text))
                return true;
        return false;
    }

    juce::StringArray calls() const
    {
        return juce::StringArray::fromLines (root.getChildFile ("calls.txt").loadFileAsString().trim());
    }
};

TEST_F (ToolsFixture, AnImportRunsAsTheOneConnectorJobAndOpensItsSong)
{
    ASSERT_EQ (mc->getSession().songName(), "s1");
    mc->dropFile (dropped ("My Set.als", "held"), -1, 0.0);
    ASSERT_TRUE (mc->isConnectorJobRunning());
    EXPECT_TRUE (chatHas ("[connector] als_import: My Set.als ..."));

    // A second job while one runs is refused and changes nothing else.
    mc->runImportTool (dropped ("other.rpp", "held"), "reaper_bridge.py");
    EXPECT_EQ (mc->getStatus(), "a connector job is already running - wait for it");

    root.getChildFile ("release").create();
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    EXPECT_TRUE (chatHas ("[connector] als_import: My Set.als -> myset"));
    EXPECT_EQ (mc->getSession().songName(), "myset");
    EXPECT_EQ (mc->getStatus(), "imported myset");
    EXPECT_EQ (calls().size(), 1) << "the refused job never started";

    // The same file again lands beside the first import, never over it.
    mc->dropFile (dropped ("My Set.als", "fast"), -1, 0.0);
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    EXPECT_EQ (mc->getSession().songName(), "myset_2");
}

TEST_F (ToolsFixture, WhatAnImportSkippedIsInTheNewSongsChat)
{
    mc->dropFile (dropped ("band.rpp", "skips"), -1, 0.0);
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    ASSERT_EQ (mc->getSession().songName(), "band");
    juce::StringArray shown;
    for (const auto& m : mc->getChatPanel().getMessages())
        shown.add (m.text);
    const auto text = shown.joinIntoString ("\n");
    EXPECT_TRUE (text.contains ("skipped: plug-ins on 'Lead': Serum (plug-in chains are not loaded from a project)"))
        << text;
    EXPECT_TRUE (text.contains ("skipped: wave item on 'Vox' (only MIDI items come in)")) << text;
    EXPECT_TRUE (text.contains ("reaper_bridge: band.rpp -> band")) << text;
}

TEST_F (ToolsFixture, AFailedImportSaysWhyAndAMissingToolIsNamed)
{
    mc->dropFile (dropped ("broken.als", "traceback"), -1, 0.0);
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    EXPECT_TRUE (chatHas ("ERROR: als_import: broken.als produced no song - Traceback (most recent call last): | "
                          "ValueError: broken project"));
    EXPECT_EQ (mc->getSession().songName(), "s1");
    EXPECT_TRUE (mc->getStatus().startsWith ("import failed: als_import: broken.als produced no song"))
        << "not \"connector done\": " << mc->getStatus();

    mc->dropFile (dropped ("beat.flp", "fast"), -1, 0.0);
    EXPECT_FALSE (mc->isConnectorJobRunning());
    EXPECT_TRUE (chatHas ("tool not found: tools/flp_import.py"));
}

TEST_F (ToolsFixture, AToolThatPrintsMegabytesFinishesWhileTheTimerTicks)
{
    mc->dropFile (dropped ("loud.als", "flood"), -1, 0.0);
    int ticks = 0;
    ASSERT_TRUE (tickUntil (
        [&]
        {
            ++ticks;
            return ! mc->isConnectorJobRunning();
        },
        60000));
    EXPECT_GT (ticks, 1);
    EXPECT_EQ (mc->getSession().songName(), "loud");
}

TEST_F (ToolsFixture, TheProgressFileOfTheRunningJobFeedsItsBadge)
{
    mc->dropFile (dropped ("p.als", "progress"), -1, 0.0);
    ASSERT_TRUE (tickUntil (
        [&]
        {
            mc->pollImportProgress();
            const auto* p = mc->getConnectorProgress();
            return p != nullptr && p->stage == "TRANSCRIBING";
        }));
    EXPECT_FLOAT_EQ (mc->getConnectorProgress()->progress, 0.5f);
    EXPECT_EQ (mc->getConnectorProgress()->detail, "bass");
    EXPECT_TRUE (mc->isConnectorJobRunning());
    root.getChildFile ("release").create();
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    EXPECT_EQ (mc->getConnectorProgress(), nullptr);
}

TEST_F (ToolsFixture, StemsAskForTheirInstrumentsAndJoinTheCurrentSong)
{
    const auto mp3 = dropped ("Band Song.mp3", "fast");
    mc->startStemsImport (mp3, {}, 0);
    EXPECT_FALSE (mc->isConnectorJobRunning()) << "a dismissed menu starts nothing";

    mc->startStemsImport (mp3, {}, 2);
    ASSERT_TRUE (mc->isConnectorJobRunning());
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    const auto call = juce::JSON::parse (calls()[0]);
    EXPECT_EQ (call[2].toString(), "bandsong") << "the stems importer gets a bare name";
    EXPECT_EQ (call[3].toString(), "--instruments");
    EXPECT_EQ (call[4].toString(), "ear");

    // Joined, not opened: the empty track stays out, "keys" is taken.
    const auto& song = mc->getSession().song();
    EXPECT_EQ (mc->getSession().songName(), "s1");
    ASSERT_EQ (song.tracks.size(), 4u);
    EXPECT_EQ (song.tracks[2].name, "keys_2");
    EXPECT_EQ (song.tracks[3].name, "drums");
    EXPECT_DOUBLE_EQ (song.tracks[3].audioClips[0].sourceBpm, 100.0);
    EXPECT_DOUBLE_EQ (song.lengthBars, 4.0);
    EXPECT_TRUE (chatHas ("[connector] 2 lanes joined 'bandsong' (warped from 100.0 bpm)"));
    mc->getSongs().undo();
    EXPECT_EQ (mc->getSession().song().tracks.size(), 2u) << "one undo step";
}

TEST_F (ToolsFixture, ExportsReportDoneOnlyWhenTheToolSucceeded)
{
    FakeDesktopOpener opener;
    ASSERT_TRUE (mc->runExportTool ("reaper_bridge.py", ".rpp", "export"));
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    EXPECT_TRUE (chatHas ("[connector] s1 -> s1.rpp done"));
    // The desktop's file browser shows the folder that holds it.
    ASSERT_TRUE (waitFor ([&] { return opener.opened().size() == 1; }));
    EXPECT_EQ (opener.opened()[0], root.getChildFile ("songs").getFullPathName());
    const auto call = juce::JSON::parse (calls()[0]);
    EXPECT_EQ (call[1].toString(), "export");
    EXPECT_EQ (call[2].toString(), songFile.getFullPathName());

    // An exporter that dies is an error, not "done", and nothing is revealed.
    root.getChildFile ("tools/midi_bridge.py").replaceWithText ("import sys\nprint('disk full')\nsys.exit(3)\n");
    ASSERT_TRUE (mc->exportMidi());
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    EXPECT_TRUE (chatHas ("ERROR: s1 -> s1.mid failed (exit code 3) - disk full"));
    EXPECT_FALSE (chatHas ("s1.mid done"));
    waitFor ([] { return false; }, 200);
    EXPECT_EQ (opener.opened().size(), 1);
}

TEST_F (ToolsFixture, TheMasterExportBakesLiveMutesIntoAFreshCopyAndRendersWithK4)
{
    auto k4 = root.getChildFile ("app/build/k4_artefacts/Release/k4");
    k4.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File (VEXADAW_K4_PROGRAM).createSymbolicLink (k4, true));
    // A song of the user's that carries the export copy's name.
    const auto users = song ("s1_export");
    users.replaceWithText ("{\"bpm\": 90, \"tracks\": []}");

    mc->getLiveEdit()->setMuteSet ({ 1 });
    mc->exportMaster();
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::masterExport));
    EXPECT_TRUE (chatHas ("[ui] export honors your ears: live mutes baked in"));
    EXPECT_TRUE (chatHas ("[ui] exporting songs/s1.wav (a plain render: tools/export_master.py is missing) ..."));
    const auto copy = song ("s1_export_2");
    ASSERT_TRUE (copy.existsAsFile());
    Song baked;
    ASSERT_TRUE (parseSong (copy, baked));
    EXPECT_FALSE (baked.tracks[0].muted);
    EXPECT_TRUE (baked.tracks[1].muted);

    mc->exportMaster(); // a second press while it runs does nothing
    ASSERT_TRUE (tickUntil ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterExport); }, 120000));
    EXPECT_TRUE (chatHas ("[ui] export done -> songs/s1.wav")) << mc->getChatLog().joinIntoString ("\n");
    EXPECT_GT (root.getChildFile ("songs/s1.wav").getSize(), 1000);
    EXPECT_FALSE (copy.exists()) << "the copy goes when the export ends";
    EXPECT_EQ (users.loadFileAsString(), "{\"bpm\": 90, \"tracks\": []}") << "the user's song is untouched";
    EXPECT_FALSE (mc->getSession().song().tracks[1].muted) << "the song itself keeps its mutes";

    // Nothing muted live: the song file itself is rendered, no copy is written.
    mc->getLiveEdit()->setMuteSet ({});
    mc->exportMaster();
    EXPECT_FALSE (song ("s1_export_2").exists());
    ASSERT_TRUE (tickUntil ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterExport); }, 120000));
    EXPECT_TRUE (users.existsAsFile());
}

TEST_F (ToolsFixture, AnExportThatFailsOrIsCutShortKeepsThePreviousFileAndSaysWhy)
{
    const auto output = root.getChildFile ("songs/s1.wav");
    ASSERT_TRUE (output.replaceWithText ("the previous export"));
    // k4 as the window finds it, started through a wrapper that sets the scene.
    const auto k4 = root.getChildFile ("app/build/k4_artefacts/Release/k4");
    k4.getParentDirectory().createDirectory();
    const auto wrap = [&] (const juce::String& before, const juce::String& args)
    {
        k4.replaceWithText ("#!/bin/sh\n" + before + "\nexec '" + juce::String (VEXADAW_K4_PROGRAM) + "' " + args +
                                "\n",
                            false, false, "\n");
        ::chmod (k4.getFullPathName().toRawUTF8(), 0755);
    };
    const auto temporaries = [&]
    {
        juce::StringArray names;
        for (const auto& f : output.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*"))
            if (f.getFileName().contains ("_temp"))
                names.add (f.getFileName());
        return names;
    };

    // A disk that fills up (a file-size limit stands in for it): the export
    // fails with the reason and the previous file stays.
    wrap ("trap '' XFSZ; ulimit -f 16", "\"$@\"");
    mc->exportMaster();
    ASSERT_TRUE (tickUntil ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterExport); }, 120000));
    EXPECT_TRUE (chatHas ("export failed (exit code 1)")) << mc->getChatLog().joinIntoString ("\n");
    EXPECT_TRUE (chatHas ("(File too large), the previous file is kept")) << mc->getChatLog().joinIntoString ("\n");
    EXPECT_EQ (output.loadFileAsString(), "the previous export");
    EXPECT_EQ (temporaries(), juce::StringArray());

    // The window closed while k4 renders (a long song, so that it is caught
    // writing): the previous file stays and no temporary file is left.
    root.getChildFile ("long.json").replaceWithText (R"({"bpm": 120, "lengthBars": 2000, "tracks": [{"name": "T",
            "source": {"kind": "faust", "id": "supersaw"}, "notes": [{"start": 0, "len": 8000, "pitch": 48}]}]})");
    wrap ("", "render '" + root.getChildFile ("long.json").getFullPathName() + "' \"$3\"");
    mc->exportMaster();
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::masterExport));
    ASSERT_TRUE (waitFor ([&] { return ! temporaries().isEmpty(); }, 60000)) << "the render never started";
    mc.reset();
    EXPECT_EQ (output.loadFileAsString(), "the previous export");
    EXPECT_EQ (temporaries(), juce::StringArray());
}

TEST_F (ToolsFixture, TheAutoMasterChangesOnlyItsOwnSongFromAPrivateCopy)
{
    mc->getSession().song().masterGainDb = -3.0;
    mc->startAutoMaster();
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::autoMaster));
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::autoMaster); }, 30000));

    const auto& mastered = mc->getSession().song();
    ASSERT_EQ (mastered.master.size(), 1u) << mc->getChatLog().joinIntoString ("\n");
    EXPECT_EQ (mastered.master[0].id, "master_limiter");
    EXPECT_DOUBLE_EQ (mastered.masterGainDb, 0.0) << "no gain in the answer means 0 dB";
    EXPECT_EQ (mc->getStatus(), "auto-master: PASS in 2 passes  |  -18.0 -> -14.0 LUFS  |  club");
    EXPECT_TRUE (chatHas ("[master] limiter +4 dB"));
    EXPECT_TRUE (chatHas ("[ui] auto-master PASS - chain applied; undo restores"));
    Song saved;
    ASSERT_TRUE (parseSong (songFile, saved));
    EXPECT_EQ (saved.master.size(), 1u);

    const auto staged = juce::StringArray::fromLines (root.getChildFile ("am_copy.txt").loadFileAsString());
    const juce::File copy (staged[0]);
    EXPECT_EQ (copy.getFileName(), "vexadaw_am_s1.json");
    EXPECT_NE (copy.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_EQ (staged[1], "0o700") << "a folder of its own nobody else can enter";
    EXPECT_FALSE (copy.getParentDirectory().exists()) << "cleared away afterwards";

    mc->getSongs().undo();
    EXPECT_TRUE (mc->getSession().song().master.empty());

    // A result arriving after another song was opened is not applied to it.
    root.getChildFile ("hold").create();
    writeSong ("s2");
    mc->startAutoMaster();
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::autoMaster));
    mc->getSongs().load (song ("s2"));
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::autoMaster));
    root.getChildFile ("release").create();
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::autoMaster); }, 30000));
    EXPECT_TRUE (mc->getSession().song().master.empty());
    Song s2;
    ASSERT_TRUE (parseSong (song ("s2"), s2));
    EXPECT_TRUE (s2.master.empty());
    EXPECT_TRUE (chatHas ("auto-master finished for s1, which is no longer open - nothing applied"));
}

// The rack's report describes the master it measured: taking an auto-master
// back with undo, or opening another song, leaves no stale PASS behind.
TEST_F (ToolsFixture, TheMasterReportGoesWithTheMasterItDescribes)
{
    mc->startAutoMaster();
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::autoMaster); }, 30000));
    ASSERT_TRUE (mc->getRack().masterReport.isObject());
    mc->getSongs().undo();
    EXPECT_TRUE (mc->getSession().song().master.empty());
    EXPECT_FALSE (mc->getRack().masterReport.isObject()) << "the undone auto-master's report stays";
    mc->getSongs().redo();
    EXPECT_FALSE (mc->getRack().masterReport.isObject());

    mc->startMasterCheck();
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterCheck); }, 30000));
    ASSERT_EQ (mc->getRack().masterReport["fix_first"].toString(), "low end");
    ASSERT_TRUE (mc->getSongs().load (writeSong ("s2")));
    EXPECT_FALSE (mc->getRack().masterReport.isObject()) << "the first song's verdict on another song";
}

TEST_F (ToolsFixture, TheMasterCheckReportsWhatToFixFirst)
{
    mc->startMasterCheck();
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::masterCheck));
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterCheck); }, 30000));
    EXPECT_EQ (mc->getStatus(), "master check: FIX low end  |  -9.1 LUFS  |  club");
    EXPECT_TRUE (chatHas ("[ui] master check FIX score 0.50 (club)"));
    EXPECT_EQ (mc->getRack().masterReport["fix_first"].toString(), "low end");
}

TEST_F (ToolsFixture, TheMasterCheckMeasuresTheLatestEditOfABigSong)
{
    // A song big enough for the save to go to the background writer and
    // take a while there.
    auto& session = mc->getSession();
    session.setBackgroundSaveThreshold (0);
    auto& notes = session.song().tracks[0].notes;
    for (int i = 0; i < 150000; ++i)
        notes.push_back ({ i * 0.25, 0.25, 60 + i % 12, 0.8 });
    session.song().masterGainDb = -7.5;
    mc->getSongs().markEdited();
    mc->startMasterCheck();
    // The tool has started: the song file it renders already holds the edit.
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::masterCheck));
    EXPECT_FALSE (session.isSaving()) << "the check started while the song was still being written";
    Song onDisk;
    ASSERT_TRUE (parseSong (songFile, onDisk));
    EXPECT_DOUBLE_EQ (onDisk.masterGainDb, -7.5);
    ASSERT_TRUE (tickUntil ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterCheck); }, 120000));
    Song checked;
    ASSERT_TRUE (parseSong (root.getChildFile ("checked.json"), checked));
    EXPECT_DOUBLE_EQ (checked.masterGainDb, -7.5) << "the check read the song as it was before the edit";
}

TEST_F (ToolsFixture, OpeningASongAsksForChordsAndEnergy)
{
    for (auto* tool : { "chordvote.py", "energy_curve.py" })
        root.getChildFile ("tools").getChildFile (tool).replaceWithText (standInTool, false, false, "\n");
    // Python can start slowly on a busy machine: more time than the window's own.
    mc->toolHooks.songToolLimitMs = 90000;
    mc->getSongs().load (songFile);
    ASSERT_TRUE (waitFor ([&] { return ! mc->getRuler().chords.empty() && ! mc->getRuler().energy.empty(); }, 90000));
    EXPECT_EQ (mc->getRuler().chords[0].text, "Am");
    EXPECT_DOUBLE_EQ (mc->getRuler().chords[0].beat, 4.0);
    EXPECT_EQ (mc->getRuler().energy, (std::vector<float>{ 0.2f, 0.9f }));

    // The ruler is refilled from the song by every rebuild; the vote stays.
    mc->rebuildLanes();
    mc->tick();
    ASSERT_EQ (mc->getRuler().chords.size(), 1u);
    EXPECT_EQ (mc->getRuler().chords[0].text, "Am");
}

/** The stand-in of the four analyses an opening asks for: each call
    appends [tool, arguments, niceness, start, end, whether a given render
    existed] to analyses.txt under the root and lasts a quarter second, so
    that two running at once overlap. The renderer writes its output file. */
const char* const analysisStandIn = R"PY(
import json, os, sys, time
name = os.path.basename(sys.argv[0])
root = os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[0])))
start = time.time()
given = sys.argv[sys.argv.index("--wav") + 1] if "--wav" in sys.argv else None
given_exists = given is not None and os.path.isfile(given)
time.sleep(0.25)
if name == "render_cache.py":
    with open(sys.argv[3], "wb") as f:
        f.write(b"RIFF")
elif name == "hear.py":
    print(json.dumps({"grid": [[1, 2], [3, 4]], "onsets": [0, 5], "dur_s": 2.0, "bpm": 120}))
elif name == "chordvote.py":
    print("CHORDS_JSON " + json.dumps({"chords": [{"chord": "Am", "bar": 1}]}))
elif name == "energy_curve.py":
    print("ENERGY_JSON " + json.dumps({"curve": [0.5, 0.7]}))
with open(os.path.join(root, "analyses.txt"), "a") as f:
    f.write(json.dumps([name, sys.argv[1:], os.nice(0), start, time.time(), given_exists]) + "\n")
)PY";

// Opening a song starts its background analyses one at a time, at low
// priority, with one render of the song shared by the hearing strip and the
// energy curve, and none of them while their panels are hidden.
TEST_F (ToolsFixture, OpeningASongRendersItOnceInTheBackgroundAndOnlyForItsShownPanels)
{
    for (auto* tool : { "render_cache.py", "hear.py", "chordvote.py", "energy_curve.py" })
        root.getChildFile ("tools").getChildFile (tool).replaceWithText (analysisStandIn, false, false, "\n");
    const auto log = root.getChildFile ("analyses.txt");
    mc->toolHooks.songToolLimitMs = 90000;
    // What the window asked for as it opened s1 ends first: the log stands
    // still for a second and a half.
    for (juce::int64 last = -1, tries = 0; tries < 60; ++tries)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
        const auto now = log.getSize();
        if (now == last && mc->getHearStrip().getRunningToolPid() == 0)
            break;
        last = now;
    }
    log.deleteFile();
    const auto other = song ("s2");
    other.replaceWithText (R"({"bpm": 100, "lengthBars": 2, "tracks": [
        {"name": "keys", "notes": [{"start": 0, "len": 2, "pitch": 57, "vel": 0.8}]}]})");

    // The mixer covers the ruler and the hearing strip: nothing starts.
    mc->runCommand ("view.mix");
    ASSERT_FALSE (mc->getRuler().isVisible());
    ASSERT_TRUE (mc->getSongs().load (other));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_FALSE (log.existsAsFile()) << log.loadFileAsString();
    EXPECT_EQ (mc->getHearStrip().getRunningToolPid(), 0);

    // Back to the arrangement: the chords, the hearing and the energy.
    mc->runCommand ("view.arrange");
    ASSERT_TRUE (mc->getRuler().isVisible());
    ASSERT_TRUE (waitFor (
        [&]
        {
            return ! mc->getRuler().chords.empty() && ! mc->getRuler().energy.empty() &&
                   ! mc->getHearStrip().getResult().grid.empty();
        },
        90000))
        << log.loadFileAsString();
    EXPECT_EQ (mc->getRuler().energy, (std::vector<float>{ 0.5f, 0.7f }));

    juce::var calls;
    std::map<juce::String, int> count;
    int renders = 0;
    double lastEnd = 0.0;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString().trim()))
    {
        const auto call = juce::JSON::parse (line);
        const auto tool = call[0].toString();
        ++count[tool];
        const bool givenRender = call[5];
        renders += tool == "render_cache.py" || (tool == "energy_curve.py" && ! givenRender) ? 1 : 0;
        EXPECT_GE ((int)call[2], 10) << tool << " runs at low priority";
        EXPECT_GE ((double)call[3], lastEnd) << tool << " started while another analysis ran";
        lastEnd = (double)call[4];
    }
    EXPECT_EQ (count,
               (std::map<juce::String, int>{
                   { "chordvote.py", 1 }, { "render_cache.py", 1 }, { "hear.py", 1 }, { "energy_curve.py", 1 } }))
        << log.loadFileAsString();
    EXPECT_EQ (renders, 1) << "the energy curve reads the hearing strip's render";
}

/** A one-second stereo sine encoded to MP3 by the real ffmpeg. */
juce::File encodeMp3 (const juce::File& folder, const juce::String& name)
{
    const auto mp3 = folder.getChildFile (name);
    mp3.getParentDirectory().createDirectory();
    juce::ChildProcess p;
    if (! p.start (juce::StringArray{ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=1", "-ac", "2", mp3.getFullPathName() }))
        return {};
    p.waitForProcessToFinish (60000);
    return mp3.getSize() > 0 ? mp3 : juce::File();
}

TEST_F (ToolsFixture, ADroppedMp3IsDecodedInTheBackgroundAndLandsOnItsBar)
{
    if (! juce::File ("/usr/bin/ffmpeg").existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto mp3 = encodeMp3 (root.getChildFile ("incoming"), "Hook Line.MP3");
    ASSERT_TRUE (mp3.existsAsFile());

    // The worker looks at the file first; the built-in formats do not read it.
    mc->dropFile (mp3, 0, 5.7);
    EXPECT_EQ (mc->getStatus(), "reading Hook Line.MP3 in the background - keep playing");
    mc->dropFile (mp3, 0, 5.7);
    EXPECT_EQ (mc->getStatus(), "already reading Hook Line.MP3 ...");
    ASSERT_TRUE (waitFor ([&] { return mc->getNumAudioCopies() == 0; }));
    EXPECT_EQ (mc->getStatus(), "decoding Hook Line.MP3 in the background - keep playing");
    mc->decodeInBackground (mp3, 0, 4.0);
    EXPECT_EQ (mc->getStatus(), "already decoding Hook Line.MP3 ...");
    EXPECT_EQ (mc->getNumDecodes(), 1);

    ASSERT_TRUE (waitFor ([&] { return mc->getNumDecodes() == 0; }, 60000));
    const auto& placed = mc->getSession().song();
    ASSERT_EQ (placed.tracks.size(), 3u);
    const auto& track = placed.tracks[1]; // right after the lane it was dropped on
    EXPECT_EQ (track.name, "Hook Line");
    EXPECT_EQ (track.source.kind, "audio");
    ASSERT_EQ (track.audioClips.size(), 1u);
    EXPECT_DOUBLE_EQ (track.audioClips[0].startBeat, 4.0);
    EXPECT_NEAR (track.audioClips[0].lengthBeats, 2.0, 0.1);
    EXPECT_TRUE (track.audioClips[0].file.startsWith ("songs/media/hookline_"));
    EXPECT_TRUE (mc->getStatus().startsWith ("THE THRESHOLD: Hook Line.MP3 -> Hook Line at bar 2"));

    // Dropped again: the converted file is placed without a decode, on the audio lane.
    mc->dropFile (mp3, 1, 0.0);
    ASSERT_TRUE (waitFor ([&] { return mc->getNumAudioCopies() == 0; }));
    EXPECT_EQ (mc->getNumDecodes(), 0);
    EXPECT_EQ (mc->getSession().song().tracks[1].audioClips.size(), 2u);
}

TEST_F (ToolsFixture, DecodesThatFailTimeOutOrOutliveTheWindowLeaveNothingBehind)
{
    auto standIn = [&] (const juce::String& body)
    {
        auto exe = root.getChildFile ("bin/ffmpeg");
        exe.getParentDirectory().createDirectory();
        exe.replaceWithText ("#!/bin/sh\nfor a; do OUT=\"$a\"; done\n" + body + "\n", false, false, "\n");
        exe.setExecutePermission (true);
        mc->toolHooks.ffmpegCandidates = { exe.getFullPathName() };
    };
    const auto clip = dropped ("clip.m4a", "not audio");

    // Each drop is looked at on the worker before a decode starts.
    const auto drop = [&]
    {
        mc->dropFile (clip, -1, 0.0);
        return waitFor ([&] { return mc->getNumAudioCopies() == 0; });
    };
    mc->toolHooks.ffmpegCandidates = {};
    ASSERT_TRUE (drop());
    EXPECT_TRUE (chatHas ("can't read clip.m4a (install ffmpeg for mp3/m4a)"));

    standIn ("echo junk > \"$OUT\"; exit 1");
    ASSERT_TRUE (drop());
    ASSERT_TRUE (waitFor ([&] { return mc->getNumDecodes() == 0; }));
    EXPECT_TRUE (chatHas ("can't decode clip.m4a"));

    standIn ("echo partial > \"$OUT\"; echo $$ > '" + root.getChildFile ("pid").getFullPathName() + "'; exec sleep 60");
    ASSERT_TRUE (drop());
    ASSERT_EQ (mc->getNumDecodes(), 1);
    mc->pollDroppedAudio (juce::Time::getMillisecondCounter() + tools::DecodeQueue::timeLimitMs + 1000);
    EXPECT_TRUE (chatHas ("can't decode clip.m4a (timed out)"));
    EXPECT_EQ (mc->getNumDecodes(), 0);

    const auto part = tools::DecodeQueue::partFileFor (mc->mediaFileFor (clip));
    root.getChildFile ("pid").deleteFile();
    ASSERT_TRUE (drop());
    ASSERT_TRUE (waitFor ([&] { return part.existsAsFile() && root.getChildFile ("pid").getSize() > 0; }));
    const int pid = root.getChildFile ("pid").loadFileAsString().getIntValue();
    ASSERT_EQ (::kill (pid, 0), 0);
    mc.reset();
    EXPECT_NE (::kill (pid, 0), 0) << "the decode died with the window";
    EXPECT_FALSE (part.exists());
}

juce::File writeMidi (const juce::File& file)
{
    vexadaw::test::writeTwoNoteMidi (file);
    return file;
}

TEST_F (ToolsFixture, MidiAndFaustDropsChangeTheLaneTheyLandOn)
{
    const auto mid = writeMidi (root.getChildFile ("incoming/riff.mid"));
    mc->dropFile (mid, 1, 5.7);
    EXPECT_EQ (mc->getStatus(), "reading riff.mid in the background - keep playing");
    ASSERT_TRUE (waitFor ([&] { return mc->getNumMidiReads() == 0; }));
    const auto& bass = mc->getSession().song().tracks[1];
    ASSERT_EQ (bass.notes.size(), 3u);
    EXPECT_DOUBLE_EQ (bass.notes[1].start, 4.0);
    EXPECT_DOUBLE_EQ (bass.notes[2].start, 5.0);
    EXPECT_EQ (mc->getBlockSelection().notes.at (1), (std::set<juce::uint64>{ 1, 2 }));
    EXPECT_EQ (mc->getStatus(), "THE THRESHOLD: 2 notes -> bass (selected - grab the block to place them)");

    // Dropped off the lanes: a new lane of its own.
    mc->dropFile (mid, -1, 0.0);
    ASSERT_TRUE (waitFor ([&] { return mc->getNumMidiReads() == 0; }));
    EXPECT_EQ (mc->getSession().song().tracks.back().name, "riff");
    EXPECT_EQ (mc->getSession().song().tracks.back().source.id, "pluck2");

    // A voice named like a built-in one is stored under a free name, and the
    // lane plays the dropped source.
    const auto dsp = dropped ("jazz_piano.dsp", "import(\"stdfaust.lib\");\nprocess = 0;");
    mc->dropFile (dsp, 0, 0.0);
    const auto& keys = mc->getSession().song().tracks[0];
    EXPECT_EQ (keys.source.kind, "faust");
    EXPECT_EQ (keys.source.id, "jazz_piano_2");
    EXPECT_TRUE (root.getChildFile ("instruments/jazz_piano_2.dsp").hasIdenticalContentTo (dsp));
    EXPECT_TRUE (mc->getStatus().contains ("saved as jazz_piano_2.dsp"));

    mc->dropFile (dropped ("loop.json", "{\"notes\": []}"), -1, 0.0);
    EXPECT_EQ (mc->getStatus(), "drop loop jsons ON a lane (songs open anywhere)");
    writeSong ("other");
    mc->dropFile (song ("other"), -1, 0.0);
    EXPECT_EQ (mc->getSession().songName(), "other");
}

TEST_F (ToolsFixture, FilesDroppedTogetherAreRoutedAndTheRefusedOneIsNamed)
{
    mc->resized();
    // While the files are dragged, the veil says for each what the drop does
    // with it: the MIDI file's notes go to lanes, the text file is refused.
    const juce::StringArray files{ "/x/a.MP3", "/x/riff.mid", "/x/notes.txt" };
    mc->fileDragEnter (files, 5, 5);
    const auto& veil = mc->getDropVeil();
    ASSERT_EQ (veil.getEntries().size(), 3u);
    EXPECT_TRUE (veil.getEntries()[0].accepted);
    EXPECT_TRUE (veil.getHasAudio());
    EXPECT_EQ (veil.getEntries()[1].hint, "MIDI notes -> lanes (byte-idempotent bridge)");
    EXPECT_FALSE (veil.getEntries()[2].accepted);
    EXPECT_EQ (veil.getEntries()[2].hint,
               "can't take .txt - I speak wav/mp3/flac/mid/musicxml/als/flp/rpp/dawproject/json/dsp");

    const auto zone = mc->getLayout().chatDropZone;
    if (! zone.isEmpty())
    {
        // Over the chat every file attaches, as the veil says.
        mc->fileDragMove ({ "/x/notes.txt", "/x/b.wav" }, zone.getCentreX(), zone.getCentreY());
        EXPECT_TRUE (veil.isOverChat());
        juce::StringArray attached;
        mc->toolHooks.attachFiles = [&] (const juce::StringArray& f) { attached = f; };
        mc->filesDropped ({ "/x/notes.txt", "/x/b.wav" }, zone.getCentreX(), zone.getCentreY());
        EXPECT_EQ (attached.size(), 2);
    }
    else
        mc->fileDragExit ({});

    const auto wav = root.getChildFile ("incoming/take.wav");
    {
        wav.getParentDirectory().createDirectory();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (wav.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> silence (2, 44100);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    const auto txt = dropped ("notes.txt", "hello");
    mc->handleFileDrop ({ txt.getFullPathName(), wav.getFullPathName() }, 700, 5000);
    EXPECT_EQ (mc->getStatus(), "can't take .txt - I speak wav/mp3/flac/mid/musicxml/als/flp/rpp/dawproject/json/dsp");
    ASSERT_TRUE (waitFor ([&] { return mc->getNumAudioCopies() == 0; }));
    EXPECT_EQ (mc->getSession().song().tracks.back().name, "take");
}

TEST_F (ToolsFixture, TheBayOpensOverTheWindowAndClosesByItsRules)
{
    mc->openConnectorBay();
    auto& bay = mc->getConnectorBay();
    EXPECT_TRUE (bay.isVisible());
    EXPECT_EQ (bay.getSongName(), "s1");
    // The whole window with the bay over it.
    auto image = mc->createComponentSnapshot (mc->getLocalBounds(), true, 1.0f);
    const auto gallery = juce::File (VEXADAW_GALLERY);
    gallery.createDirectory();
    {
        juce::FileOutputStream out (gallery.getChildFile ("connector_bay.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    ASSERT_EQ (bay.getHits().size(), 13u);

    auto release = [&] (juce::Point<float> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        bay.mouseUp (juce::MouseEvent (source, p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bay, &bay,
                                       juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false));
    };
    const auto card = bay.getCard();
    release ({ card.getCentreX(), card.getBottom() - 2.0f }); // the card's empty edge
    EXPECT_TRUE (bay.isVisible());
    release ({ 3.0f, 3.0f });
    EXPECT_FALSE (bay.isVisible());

    mc->openConnectorBay();
    EXPECT_TRUE (bay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (bay.isVisible());

    // A tile acts after closing the bay: the REAPER export runs.
    mc->openConnectorBay();
    for (const auto& hit : bay.getHits())
        if (hit.id == "out_rpp")
            release (hit.area.getCentre());
    EXPECT_FALSE (bay.isVisible());
    EXPECT_TRUE (mc->isConnectorJobRunning());
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
}

// The shipped tools that can only say why they cannot convert here: their
// tiles are greyed with that reason and take no click.
TEST_F (ToolsFixture, TheBayGreysTheConnectorsThisBuildCannotRunWithTheirReason)
{
    const juce::File source (VEXADAW_SOURCE_ROOT);
    for (auto* tool : { "als_import.py", "flp_import.py", "rekordbox_import.py", "stems_import.py", "als_export.py" })
        ASSERT_TRUE (source.getChildFile ("tools").getChildFile (tool).copyFileTo (
            root.getChildFile ("tools").getChildFile (tool)));
    EXPECT_EQ (tools::toolUnavailableReason (root.getChildFile ("tools/flp_import.py")),
               "FL Studio projects (.flp) can't be imported in this build: the format has no published reference to "
               "read it by");
    EXPECT_EQ (tools::toolUnavailableReason (root.getChildFile ("tools/reaper_bridge.py")), "")
        << "a stand-in that converts";

    mc->openConnectorBay();
    auto& bay = mc->getConnectorBay();
    auto image = mc->createComponentSnapshot (mc->getLocalBounds(), true, 1.0f); // paints: the hits
    juce::StringArray clickable;
    for (const auto& hit : bay.getHits())
        clickable.add (hit.id);
    for (auto* off : { "in_als", "in_flp", "in_rekordbox", "in_audio", "out_als" })
        EXPECT_FALSE (clickable.contains (off)) << off;
    for (auto* on : { "in_dawproject", "in_rpp", "in_midi", "out_master", "out_dawproject", "out_rpp", "out_midi" })
        EXPECT_TRUE (clickable.contains (on)) << on;
    mc->closeConnectorBay();
}

/** Picks a file in the open-file dialog the window has open, as a user
    does: its full path typed into the name box and Return, then Return
    again on the name. False when no such dialog is open. */
bool pickInOpenDialog (const juce::File& file)
{
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    if (dialog == nullptr)
        return false;
    std::function<juce::FileBrowserComponent*(juce::Component&)> browserIn = [&] (juce::Component& c)
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
            return browser;
        for (auto* child : c.getChildren())
            if (auto* browser = browserIn (*child))
                return browser;
        return (juce::FileBrowserComponent*)nullptr;
    };
    auto* browser = browserIn (*dialog);
    if (browser == nullptr)
        return false;
    for (auto* child : browser->getChildren())
        if (auto* nameBox = dynamic_cast<juce::TextEditor*> (child); nameBox != nullptr && ! nameBox->isReadOnly())
        {
            nameBox->setText (file.getFullPathName());
            nameBox->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            nameBox->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            return true;
        }
    return false;
}

TEST_F (ToolsFixture, ATileOfAFormatThisBuildLacksShowsTheToolsOwnLine)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "zenity or kdialog would open the file dialog outside the window";

    // The repository's own tools, not stand-ins.
    struct Case
    {
        const char* tile;
        const char* script;
        const char* picked; ///< the file chosen in the dialog; none for an export
        const char* line;
        const char* command; ///< the Connectors menu's item for the same conversion
        juce::var argument;
    };
    const Case cases[] = {
        { "in_als", "als_import.py", "Live Set.als", "Ableton Live sets (.als) can't be imported in this build",
          "import.choose", "Import Ableton Live set" },
        { "in_flp", "flp_import.py", "beat.flp", "FL Studio projects (.flp) can't be imported in this build",
          "import.choose", "Import FL Studio project" },
        { "in_rekordbox",
          "rekordbox_import.py",
          "collection.xml",
          "Rekordbox collections can't be imported in this build",
          "import.rekordbox",
          {} },
        { "out_als", "als_export.py", nullptr, "Ableton Live sets (.als) can't be exported in this build",
          "export.tool", juce::var (juce::StringArray{ "als_export.py", ".als", "" }) },
    };
    auto& bay = mc->getConnectorBay();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tile);
        const auto real = juce::File (VEXADAW_SOURCE_ROOT).getChildFile ("tools").getChildFile (c.script);
        ASSERT_TRUE (real.copyFileTo (root.getChildFile ("tools").getChildFile (c.script)));
        const auto toastsBefore = mc->getErrorStack().getEntries().size();

        // The bay's tile is greyed with the tool's own line and takes no
        // click.
        EXPECT_TRUE (
            tools::toolUnavailableReason (root.getChildFile ("tools").getChildFile (c.script)).startsWith (c.line));
        mc->openConnectorBay();
        bay.createComponentSnapshot (bay.getLocalBounds()); // a paint lays out the tiles
        for (const auto& h : bay.getHits())
            EXPECT_NE (h.id, c.tile) << "a greyed tile took a click";
        mc->closeConnectorBay();

        // The Connectors menu's item for it runs the tool, which says the
        // same line.
        ASSERT_TRUE (mc->runCommand (c.command, c.argument));
        if (c.picked != nullptr)
        {
            const auto picked = dropped (c.picked, "anything");
            ASSERT_TRUE (waitFor ([&] { return pickInOpenDialog (picked); }));
        }
        ASSERT_TRUE (tickUntil ([&] { return mc->getErrorStack().getEntries().size() > toastsBefore; }));
        EXPECT_FALSE (mc->isConnectorJobRunning());

        const auto& toast = mc->getErrorStack().getEntries().back();
        EXPECT_TRUE (toast.title.startsWith (c.line)) << toast.title;
        EXPECT_FALSE (toast.title.contains ("tool not found"));
        EXPECT_TRUE (chatHas (c.line));
        EXPECT_EQ (mc->getSession().songName(), "s1") << "nothing was opened";
    }
    EXPECT_FALSE (root.getChildFile ("songs/s1.als").exists());
}

TEST_F (ToolsFixture, ASongExportedFromTheBayComesBackByADrop)
{
    // The repository's own converters, not stand-ins.
    const auto tools = juce::File (VEXADAW_SOURCE_ROOT).getChildFile ("tools");
    for (auto* tool : { "project_files.py", "dawproject_export.py", "dawproject_import.py", "reaper_bridge.py" })
        ASSERT_TRUE (tools.getChildFile (tool).copyFileTo (root.getChildFile ("tools").getChildFile (tool)));
    FakeDesktopOpener opener;
    Song original;
    ASSERT_TRUE (parseSong (songFile, original));
    auto& bay = mc->getConnectorBay();
    auto release = [&] (juce::Point<float> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        bay.mouseUp (juce::MouseEvent (source, p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bay, &bay,
                                       juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false));
    };

    struct Case
    {
        const char* tile;
        const char* exported;
        const char* imported; ///< the free name the import gets
        double velocityStep;  ///< what the format keeps of a velocity
    };
    for (const auto& c :
         { Case{ "out_dawproject", "s1.dawproject", "s1_2", 1.0e-9 }, Case{ "out_rpp", "s1.rpp", "s1_3", 0.5 / 127 } })
    {
        SCOPED_TRACE (c.tile);
        mc->getSongs().load (songFile);
        mc->openConnectorBay();
        bay.createComponentSnapshot (bay.getLocalBounds()); // a paint lays out the tiles
        for (const auto& hit : bay.getHits())
            if (hit.id == c.tile)
                release (hit.area.getCentre());
        ASSERT_TRUE (mc->isConnectorJobRunning());
        ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
        const auto exported = root.getChildFile ("songs").getChildFile (c.exported);
        ASSERT_TRUE (chatHas ("[connector] s1 -> " + juce::String (c.exported) + " done"))
            << mc->getChatLog().joinIntoString ("\n");
        ASSERT_TRUE (
            waitFor ([&] { return opener.opened().contains (exported.getParentDirectory().getFullPathName()); }))
            << "the export's folder is shown";

        mc->dropFile (exported, -1, 0.0);
        ASSERT_TRUE (mc->isConnectorJobRunning());
        ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
        ASSERT_EQ (mc->getSession().songName(), c.imported) << mc->getChatLog().joinIntoString ("\n");
        const auto& back = mc->getSession().song();
        EXPECT_DOUBLE_EQ (back.bpm, original.bpm);
        EXPECT_DOUBLE_EQ (back.lengthBars, original.lengthBars);
        ASSERT_EQ (back.tracks.size(), original.tracks.size());
        for (size_t t = 0; t < original.tracks.size(); ++t)
        {
            const auto& a = original.tracks[t];
            const auto& b = back.tracks[t];
            EXPECT_EQ (b.name, a.name);
            EXPECT_EQ (b.source.id, a.source.id);
            EXPECT_NEAR (b.gainDb, a.gainDb, 1.0e-9);
            ASSERT_EQ (b.notes.size(), a.notes.size());
            for (size_t n = 0; n < a.notes.size(); ++n)
            {
                EXPECT_DOUBLE_EQ (b.notes[n].start, a.notes[n].start);
                EXPECT_DOUBLE_EQ (b.notes[n].len, a.notes[n].len);
                EXPECT_EQ (b.notes[n].pitch, a.notes[n].pitch);
                EXPECT_NEAR (b.notes[n].vel, a.notes[n].vel, c.velocityStep);
            }
        }
    }
}

/** The process ids a hanging stand-in wrote: its own and its child's. */
std::vector<int> hungProcesses (const juce::File& root, const juce::String& tool)
{
    const auto file = root.getChildFile (tool + ".pids");
    std::vector<int> pids;
    if (! waitFor ([&] { return file.loadFileAsString().endsWithChar ('\n'); }, 30000))
        return pids;
    for (const auto& token : juce::StringArray::fromTokens (file.loadFileAsString(), " \n", ""))
        if (token.getIntValue() > 0)
            pids.push_back (token.getIntValue());
    file.deleteFile();
    return pids;
}

bool allGone (const std::vector<int>& pids)
{
    return waitFor (
        [&]
        {
            for (int pid : pids)
                if (::kill (pid, 0) == 0)
                    return false;
            return true;
        },
        10000);
}

/** Paints the rack (which lays out its hits) and presses the named one. */
bool pressRackHit (FxRackPanel& rack, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (rack.getWidth(), 1), juce::jmax (rack.getHeight(), 1), true);
    juce::Graphics g (image);
    rack.paint (g);
    for (const auto& hit : rack.hits)
        if (hit.name == name)
        {
            const auto p = hit.area.getCentre();
            rack.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f,
                                              0.0f, 0.0f, 0.0f, &rack, &rack, juce::Time::getCurrentTime(), p,
                                              juce::Time::getCurrentTime(), 1, false));
            return true;
        }
    return false;
}

TEST_F (ToolsFixture, AHungMasterToolIsCancelledFromItsCardAndTheNextStartIsFree)
{
    root.getChildFile ("hang").create();
    mc->openRack (2, 0);
    auto& rack = mc->getRack();
    ASSERT_TRUE (pressRackHit (rack, "check"));
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::masterCheck));
    const auto check = hungProcesses (root, "master_report.py");
    ASSERT_EQ (check.size(), 2u);
    EXPECT_FALSE (pressRackHit (rack, "auto")) << "nothing else starts from the card meanwhile";

    ASSERT_TRUE (pressRackHit (rack, "cancel"));
    EXPECT_FALSE (mc->getToolJobs().isRunning (ToolJobKind::masterCheck));
    EXPECT_FALSE (rack.checkRunning);
    EXPECT_TRUE (allGone (check)) << "the tool and its child are stopped";
    EXPECT_EQ (mc->getStatus(), "master check cancelled");

    // The auto-master, hung and cancelled: its private folder goes, the song stays.
    ASSERT_TRUE (pressRackHit (rack, "auto"));
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::autoMaster));
    const auto master = hungProcesses (root, "auto_master.py");
    ASSERT_EQ (master.size(), 2u);
    const juce::File copy (juce::StringArray::fromLines (root.getChildFile ("calls.txt").loadFileAsString())
                               .joinIntoString ("\n")
                               .fromLastOccurrenceOf ("[\"auto_master.py\", \"", false, false)
                               .upToFirstOccurrenceOf ("\"", false, false));
    EXPECT_TRUE (copy.existsAsFile());
    ASSERT_TRUE (pressRackHit (rack, "cancel"));
    EXPECT_FALSE (mc->getToolJobs().isRunning (ToolJobKind::autoMaster));
    EXPECT_TRUE (allGone (master));
    EXPECT_FALSE (copy.getParentDirectory().exists());
    EXPECT_TRUE (mc->getSession().song().master.empty());
    EXPECT_TRUE (chatHas ("[ui] auto-master cancelled - the song is unchanged"));

    // The next start runs to its end.
    root.getChildFile ("hang").deleteFile();
    ASSERT_TRUE (pressRackHit (rack, "auto"));
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::autoMaster); }, 30000));
    ASSERT_EQ (mc->getSession().song().master.size(), 1u);
}

TEST_F (ToolsFixture, AMasterToolThatNeverAnswersIsStoppedAtItsDeadline)
{
    root.getChildFile ("hang").create();
    mc->startMasterCheck();
    const auto check = hungProcesses (root, "master_report.py");
    ASSERT_EQ (check.size(), 2u);
    // The limit is read at every poll: once the tool is surely up, it is past.
    mc->getToolJobs().limits.masterCheckMs = 500;
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterCheck); }, 20000));
    EXPECT_TRUE (allGone (check));
    EXPECT_TRUE (chatHas ("master check gave no answer in"));
    EXPECT_FALSE (mc->getRack().checkRunning);

    mc->startAutoMaster();
    ASSERT_TRUE (mc->getToolJobs().isRunning (ToolJobKind::autoMaster))
        << "the hung check no longer holds the auto-master back";
    const auto master = hungProcesses (root, "auto_master.py");
    ASSERT_EQ (master.size(), 2u);
    mc->getToolJobs().limits.autoMasterMs = 500;
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::autoMaster); }, 20000));
    EXPECT_TRUE (allGone (master));
    EXPECT_TRUE (chatHas ("auto-master gave no answer in"));
    EXPECT_TRUE (mc->getSession().song().master.empty());
}

// The chord vote and the energy curve that never answer are stopped with
// their children once their time is up (the window's is about 12 s); the
// energy curve, which waits for the vote, then runs and is stopped the same.
TEST_F (ToolsFixture, HungChordAndEnergyToolsAreStoppedAtTheirLimit)
{
    for (auto* tool : { "chordvote.py", "energy_curve.py" })
        root.getChildFile ("tools").getChildFile (tool).replaceWithText (standInTool, false, false, "\n");
    root.getChildFile ("hang").create();
    mc->getSongs().load (songFile);
    const auto chords = hungProcesses (root, "chordvote.py");
    ASSERT_EQ (chords.size(), 2u);
    EXPECT_FALSE (root.getChildFile ("energy_curve.py.pids").existsAsFile()) << "one analysis at a time";
    // The vote is stopped; the hearing strip's turn comes next (its request),
    // then the energy curve's, with time enough for its Python to start.
    const auto requests = mc->getHearStrip().getRequestCount();
    mc->toolHooks.songToolLimitMs = 500; // read at every poll
    ASSERT_TRUE (waitFor ([&] { return mc->getHearStrip().getRequestCount() != requests; }, 20000));
    mc->toolHooks.songToolLimitMs = 90000;
    EXPECT_TRUE (allGone (chords));
    const auto energy = hungProcesses (root, "energy_curve.py");
    ASSERT_EQ (energy.size(), 2u);
    mc->toolHooks.songToolLimitMs = 500;
    EXPECT_TRUE (waitFor ([&] { return allGone (energy); }, 20000));
    EXPECT_TRUE (mc->getRuler().chords.empty());
    root.getChildFile ("hang").deleteFile();
}

TEST_F (ToolsFixture, AHungImportIsCancelledBesideItsBadgeOrAtItsDeadline)
{
    mc->dropFile (dropped ("Stuck.als", "hang"), -1, 0.0);
    ASSERT_TRUE (mc->isConnectorJobRunning());
    const auto first = hungProcesses (root, "als_import.py");
    ASSERT_EQ (first.size(), 2u);
    mc->tick();
    auto* cancel = dynamic_cast<juce::Button*> (mc->findChildWithID ("cancelConnectorJob"));
    ASSERT_NE (cancel, nullptr);
    ASSERT_TRUE (cancel->isVisible());
    EXPECT_FALSE (cancel->getBounds().isEmpty());
    cancel->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return ! mc->isConnectorJobRunning(); }, 5000));
    EXPECT_TRUE (allGone (first));
    EXPECT_TRUE (chatHas ("[connector] als_import: Stuck.als cancelled"));
    mc->tick();
    EXPECT_FALSE (cancel->isVisible());
    EXPECT_FALSE (song ("stuck").exists());

    // Past its deadline a hung job is stopped by the timer; the next one runs.
    mc->dropFile (dropped ("Stuck.als", "hang"), -1, 0.0);
    const auto second = hungProcesses (root, "als_import.py");
    ASSERT_EQ (second.size(), 2u);
    const auto limit = mc->toolHooks.connectorLimitMs;
    mc->toolHooks.connectorLimitMs = 500;
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }, 20000));
    EXPECT_TRUE (allGone (second));
    EXPECT_TRUE (chatHas ("als_import: Stuck.als gave no answer in"));
    mc->toolHooks.connectorLimitMs = limit;
    mc->dropFile (dropped ("Fine.als", "fast"), -1, 0.0);
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }));
    EXPECT_EQ (mc->getSession().songName(), "fine");
}

TEST_F (ToolsFixture, TheShippedToolsAnswerTheWindowOnTheDemoSong)
{
    // The project's own tools in this root, not stand-ins; k4 renders.
    ScopedEnv k4{ "VEXADAW_K4", VEXADAW_K4_PROGRAM };
    const juce::File source (VEXADAW_SOURCE_ROOT);
    for (const auto& tool : source.getChildFile ("tools").findChildFiles (juce::File::findFiles, false, "*.py"))
        ASSERT_TRUE (tool.copyFileTo (root.getChildFile ("tools").getChildFile (tool.getFileName())));
    FakeDesktopOpener opener; // the exports' folders open nowhere
    const auto demo = song ("demo");
    ASSERT_TRUE (source.getChildFile ("songs/demo_track.json").copyFileTo (demo));
    mc->toolHooks.songToolLimitMs = 120000; // a busy machine's Python
    ASSERT_TRUE (mc->getSongs().load (demo));

    // The ruler's chord and energy rows: the demo's Am F C G, one energy a bar.
    ASSERT_TRUE (waitFor ([&] { return ! mc->getRuler().chords.empty() && ! mc->getRuler().energy.empty(); }, 120000));
    EXPECT_EQ (mc->getRuler().chords[0].text, "Am");
    EXPECT_EQ (mc->getRuler().energy.size(), 16u);

    // CHECK and AUTO of the master card.
    mc->startMasterCheck();
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::masterCheck); }, 120000));
    const auto report = mc->getRack().masterReport;
    ASSERT_TRUE (report.isObject()) << mc->getChatLog().joinIntoString ("\n");
    EXPECT_NEAR ((double)report["metrics"]["lufs"], -16.5, 1.5);
    EXPECT_EQ (report["checks"].size(), 5);
    EXPECT_TRUE (mc->getStatus().startsWith ("master check: FIX lufs")) << mc->getStatus();
    mc->startAutoMaster();
    ASSERT_TRUE (waitFor ([&] { return ! mc->getToolJobs().isRunning (ToolJobKind::autoMaster); }, 300000));
    EXPECT_TRUE (mc->getStatus().startsWith ("auto-master: PASS")) << mc->getStatus();
    ASSERT_FALSE (mc->getSession().song().master.empty());
    EXPECT_EQ (mc->getSession().song().master.back().id, "fx_truepeak");

    // MIDI and MusicXML out of the window, and back in.
    ASSERT_TRUE (mc->exportMidi());
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }, 120000));
    EXPECT_TRUE (root.getChildFile ("songs/demo.mid").loadFileAsString().startsWith ("MThd"));
    mc->exportScore ("xml");
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }, 120000));
    const auto score = root.getChildFile ("songs/demo.musicxml");
    EXPECT_TRUE (score.loadFileAsString().contains ("<score-partwise version=\"3.1\">"));
    mc->dropFile (score, -1, 0.0);
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }, 120000));
    EXPECT_EQ (mc->getSession().songName(), "demo_2") << mc->getChatLog().joinIntoString ("\n");
    EXPECT_EQ (mc->getSession().song().tracks.size(), 8u);
    mc->importChosenMidi (root.getChildFile ("songs/demo.mid"));
    ASSERT_TRUE (tickUntil ([&] { return ! mc->isConnectorJobRunning(); }, 120000));
    EXPECT_EQ (mc->getSession().songName(), "demo_3");
    EXPECT_EQ (mc->getSession().song().tracks.size(), 8u);
}

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
