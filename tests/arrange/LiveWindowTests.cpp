// The live page inside the main component: grid edits and undo, pad lights,
// loops and crate drops into slots, and jam mode with the stand-in band and
// ear tools (tools/jam_live.py, tools/audio_follow.py) driven by scenario
// files. Runs under Xvfb and a JACK dummy server, so the jam player plays on
// a real device callback.
#include "RepaintProbe.h"
#include "WindowTestSupport.h"
#include "support/FileTimeStamp.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::RepaintProbe;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** A two-track song opened first, and the jam tools in the root. */
struct LiveRoot : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "live" };
    ScopedEnv sandbox{ "VEXADAW_SANDBOX", "1" };

    LiveRoot()
    {
        for (auto name : { "jam_live.py", "audio_follow.py" })
        {
            auto target = root.getChildFile ("tools").getChildFile (name);
            target.getParentDirectory().createDirectory();
            juce::File (VEXADAW_TOOLS_DIR).getChildFile (name).copyFileTo (target);
        }
        song ("live").replaceWithText (
            R"({"bpm": 120, "lengthBars": 8, "tracks": [)"
            R"({"name": "Bass", "notes": [{"start": 0, "len": 1, "pitch": 40}, {"start": 20, "len": 1, "pitch": 43}]},)"
            R"({"name": "Keys", "notes": [{"start": 2, "len": 1, "pitch": 60}]}]})");
    }

    ~LiveRoot() { unsetenv ("VEXADAW_JAM_SCENARIO"); }

    void scenario (const juce::String& json) const
    {
        auto file = base.getChildFile ("scenario.json");
        file.replaceWithText (json);
        setenv ("VEXADAW_JAM_SCENARIO", file.getFullPathName().toRawUTF8(), 1);
    }

    juce::File songs() const { return root.getChildFile ("songs"); }
};

bool alive (int pid)
{
    return pid > 0 && ::kill (pid, 0) == 0;
}

bool chatHas (MainComponent& mc, const juce::String& text)
{
    for (const auto& line : mc.getChatLog())
        if (line.contains (text))
            return true;
    for (const auto& m : mc.getChatPanel().getMessages())
        if (m.text.contains (text))
            return true;
    return false;
}

/** Runs the main timer's ticks (as the window's 30 Hz timer does) and the
    message loop until the condition holds; false after timeoutMs. */
bool tickUntil (MainComponent& mc, const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        mc.tick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    return true;
}

/** Waits until a jam is over (band gone, player idle, JAM reads "JAM"). */
bool jamOver (MainComponent& mc, int timeoutMs = 30000)
{
    const bool over = tickUntil (
        mc, [&] { return ! mc.getLiveState().running && ! mc.getChildren().jamBand.isRunning(); }, timeoutMs);
    if (! over)
        ADD_FAILURE() << "status: " << mc.getStatus() << "\nchat:\n"
                      << mc.getChatLog().joinIntoString ("\n") << "\nstrip: " << mc.getLiveState().strip.statsText()
                      << "\nband: " << mc.getChildren().jamBandDrain.takeOutput() << "\nlive: "
                      << juce::File (juce::SystemStats::getEnvironmentVariable ("VEXADAW_ROOT", {}))
                             .getChildFile ("songs/.jamlive_ipc/live.jsonl")
                             .loadFileAsString();
    return over;
}
} // namespace

//==============================================================================
TEST (LiveWindow, UndoAfterAGridEditBringsBackTheSongFromBeforeIt)
{
    LiveRoot fx;
    MainComponent mc;
    auto& grid = mc.getLiveGrid();
    ASSERT_EQ (grid.song, &mc.getSession().song());

    grid.seedLoop (0, 0);
    ASSERT_TRUE (grid.isFilled (0, 0));
    grid.setSlotFollow (0, 0, "next");
    mc.getSongs().undo();
    EXPECT_TRUE (grid.isFilled (0, 0));
    EXPECT_EQ (mc.getSession().song().tracks[0].slots[0].follow, "") << "the follow edit alone is undone";
    mc.getSongs().undo();
    EXPECT_FALSE (grid.isFilled (0, 0)) << "the song from before the seed";

    Song saved;
    ASSERT_TRUE (parseSong (fx.song ("live"), saved));
    EXPECT_TRUE (saved.tracks[0].slots.empty() || ! saved.tracks[0].slots[0].filled);
}

TEST (LiveWindow, PadLightsGoOutAsOneNotePerSceneOnChannelOne)
{
    LiveRoot fx;
    MainComponent mc;
    auto& grid = mc.getLiveGrid();
    std::vector<juce::MidiMessage> sent;
    struct Lights final : LiveController::PadLights
    {
        explicit Lights (std::vector<juce::MidiMessage>& s)
            : sent (s)
        {
        }
        void send (const juce::MidiMessage& m) override { sent.push_back (m); }
        std::vector<juce::MidiMessage>& sent;
    } lights{ sent };
    mc.getLauncher().setPadLights (lights);
    grid.seedLoop (0, 0);
    grid.seedLoop (1, 2);
    grid.launchScene (0);
    ASSERT_FALSE (sent.empty()) << "a scene launch refreshes the lights";
    ASSERT_TRUE (
        waitFor ([&] { return grid.launchHandleFor (0, 0) != nullptr && grid.launchHandleFor (0, 0)->isPlaying(); }));
    sent.clear();
    mc.getLauncher().sendPadLeds();
    ASSERT_EQ (sent.size(), 4u);
    std::vector<int> velocities;
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_TRUE (sent[i].isNoteOnOrOff());
        EXPECT_EQ (sent[i].getChannel(), 1);
        EXPECT_EQ (sent[i].getNoteNumber(), 36 + (int)i);
        velocities.push_back (sent[i].getVelocity());
    }
    EXPECT_EQ (velocities, (std::vector<int>{ 19, 0, 13, 0 }));
}

TEST (LiveWindow, LoopsBecomeScenesReusingTheirLoopTracksAndCrateDropsFillOneSlot)
{
    LiveRoot fx;
    auto loop = fx.root.getChildFile ("songs/crate/groove_one.json");
    loop.getParentDirectory().createDirectory();
    loop.replaceWithText (R"({"bpm": 120, "lengthBars": 2, "meterMap": [{"bar": 1, "num": 3, "den": 4}], "tracks": [)"
                          R"({"name": "Drums", "notes": [{"start": 0, "len": 0.5, "pitch": 36}]},)"
                          R"({"name": "Hat", "notes": [{"start": 1, "len": 0.5, "pitch": 42}]}]})");
    MainComponent mc;
    auto& song = mc.getSession().song();

    mc.getLauncher().loopToLauncherScene (loop);
    mc.getLauncher().loopToLauncherScene (loop);
    ASSERT_EQ (song.tracks.size(), 4u) << "the second scene reuses Drums_loop and Hat_loop";
    EXPECT_EQ (song.tracks[2].name, "Drums_loop");
    EXPECT_TRUE (song.tracks[2].notes.empty());
    ASSERT_EQ (song.tracks[2].slots.size(), 2u);
    EXPECT_TRUE (song.tracks[2].slots[1].filled);
    EXPECT_EQ (song.tracks[2].slots[1].lengthBeats, 7.0) << "one 4/4 bar and one 3/4 bar";
    EXPECT_EQ (song.scenes.joinIntoString (","), "groove_one,groove_one");
    EXPECT_TRUE (chatHas (mc, "[ui] loop -> launcher scene 'groove_one' - jam it in Live"));

    const auto before = song.tracks.size();
    auto bad = fx.root.getChildFile ("songs/crate/bad.json");
    bad.replaceWithText ("{ not json");
    mc.getLauncher().loopToLauncherScene (bad);
    EXPECT_TRUE (chatHas (mc, "[ui] bad loop file"));
    EXPECT_EQ (song.tracks.size(), before);

    mc.getLauncher().dropOnGridSlot (1, 5, "CRATE", "groove_one");
    ASSERT_EQ (song.tracks[1].slots.size(), 6u);
    EXPECT_EQ (song.tracks[1].slots[5].notes.size(), 2u) << "every track's notes";
    EXPECT_EQ (song.scenes.size(), 6);
    EXPECT_EQ (song.scenes[5], "Scene 6");
    EXPECT_TRUE (chatHas (mc, "[ui] crate loop -> slot [Keys x Scene 6]"));

    // A crate id is a file name in the crate, not a path.
    fx.root.getChildFile ("songs/outside.json").replaceWithText (loop.loadFileAsString());
    mc.getLauncher().dropOnGridSlot (1, 7, "CRATE", "../outside");
    EXPECT_EQ (song.tracks[1].slots.size(), 6u);
}

//==============================================================================
// Jam mode

TEST (LiveWindow, AJamOnAStoppedTransportStartsAtOnceAndDoneThenExitKeepsOneTake)
{
    LiveRoot fx;
    fx.scenario (R"({"phrases": 3, "phrase_dur": 0.3, "file_dur": 0.4, "punch": {"phrase": 2, "at_frac": 0.5},)"
                 R"( "decide": true, "vibe": "peak", "linger": 0.4})");
    MainComponent mc;
    auto& s = mc.getLiveState();
    mc.toggleJam();
    EXPECT_TRUE (s.running);
    EXPECT_EQ (s.jamButton.getButtonText(), "STOP");
    const int pid = mc.getChildren().jamBand.getPid();
    ASSERT_TRUE (jamOver (mc));

    EXPECT_EQ (s.strip.slots.size(), 3u);
    EXPECT_EQ (s.strip.punches.size(), 1u);
    EXPECT_EQ (s.jamVibe.getText(), "peak") << "the band's vibe change shows in the box";
    EXPECT_EQ (s.keptTake, "jam_house_1");
    EXPECT_TRUE (fx.songs().getChildFile ("jam_house_1.json").existsAsFile());
    EXPECT_FALSE (fx.songs().getChildFile ("_jamlive.json").exists());
    EXPECT_FALSE (fx.songs().getChildFile ("jam_house_2.json").exists()) << "the later exit keeps nothing more";
    EXPECT_TRUE (chatHas (mc, "take kept: jam_house_1"));
    EXPECT_EQ (s.jamButton.getButtonText(), "JAM");
    EXPECT_TRUE (waitFor ([&] { return ! alive (pid); }));

    // The next kept take of the genre counts on.
    mc.toggleJam();
    ASSERT_TRUE (jamOver (mc));
    EXPECT_TRUE (fx.songs().getChildFile ("jam_house_2.json").existsAsFile());
}

TEST (LiveWindow, ABandThatDiesIsSalvagedOrReported)
{
    LiveRoot fx;
    MainComponent mc;
    auto& s = mc.getLiveState();
    s.jamGenre.setText ("Lo-Fi Hop", juce::dontSendNotification);

    // A result left by an earlier jam is not this jam's take.
    const auto stale = fx.songs().getChildFile ("_jamlive.json");
    ASSERT_TRUE (stale.replaceWithText (R"({"bpm": 90, "tracks": []})"));
    ASSERT_TRUE (vexadaw::test::setFileModifiedMs (stale, vexadaw::test::wholeSecondAgo()));
    fx.scenario (R"({"phrases": 1, "phrase_dur": 0.2, "done": false, "result": false, "exit_code": 1})");
    mc.toggleJam();
    ASSERT_TRUE (jamOver (mc));
    EXPECT_FALSE (chatHas (mc, "take salvaged"));
    EXPECT_FALSE (fx.songs().getChildFile ("jam_lofihop_1.json").exists());
    EXPECT_TRUE (stale.existsAsFile());

    // The band writes its result and dies without "done": the take is
    // salvaged. The result is stamped late in the second the jam began in (a
    // file time kept in whole seconds would make it look older than the jam).
    ASSERT_TRUE (waitFor ([] { return juce::Time::currentTimeMillis() % 1000 < 20; }, 3000));
    const auto resultTime = juce::Time::currentTimeMillis() / 1000 * 1000 + 900;
    fx.scenario (R"({"phrases": 2, "phrase_dur": 0.2, "done": false, "exit_code": 1, "result_time_ms": )" +
                 juce::String (resultTime) + "}");
    mc.toggleJam();
    ASSERT_TRUE (jamOver (mc));
    EXPECT_TRUE (chatHas (mc, "the band exited early - take salvaged"));
    EXPECT_TRUE (fx.songs().getChildFile ("jam_lofihop_1.json").existsAsFile());
    EXPECT_FALSE (stale.exists()) << "this jam's result replaced the old one and was kept";

    fx.scenario (R"({"die_before_live": true})");
    mc.toggleJam();
    ASSERT_TRUE (jamOver (mc));
    EXPECT_TRUE (chatHas (mc, "ERROR: jam scheduler exited early - band: no sound device for the sound check"));
    EXPECT_FALSE (fx.songs().getChildFile ("jam_lofihop_2.json").exists());
}

TEST (LiveWindow, EndingThenJamDiscardsAndLeavesNoProcess)
{
    LiveRoot fx;
    fx.scenario (R"({"phrases": 200, "phrase_dur": 0.4, "pause": 0.3, "result": true})");
    MainComponent mc;
    auto& s = mc.getLiveState();
    mc.toggleJam();
    ASSERT_TRUE (tickUntil (mc, [&] { return ! s.strip.slots.empty(); }));

    // The ear joins the running jam; its recorder lives in its process group.
    s.micButton.setToggleState (true, juce::dontSendNotification);
    s.micButton.onClick();
    const auto recorderPid = fx.root.getChildFile ("songs/.jamlive_ipc/ear_recorder.pid");
    ASSERT_TRUE (
        waitFor ([&] { return recorderPid.existsAsFile() && recorderPid.loadFileAsString().getIntValue() > 0; }));
    const int recorder = recorderPid.loadFileAsString().getIntValue();
    const int band = mc.getChildren().jamBand.getPid();

    mc.toggleJam();
    EXPECT_EQ (s.jamButton.getButtonText(), "ENDING");
    EXPECT_TRUE (s.ending);
    mc.toggleJam();
    EXPECT_EQ (s.jamButton.getButtonText(), "JAM");
    EXPECT_EQ (mc.getStatus(), "jam discarded");
    EXPECT_FALSE (s.running);
    EXPECT_TRUE (waitFor ([&] { return ! alive (band) && ! alive (recorder); }));
    mc.tick();
    EXPECT_EQ (s.keptTake, "") << "a discarded jam keeps nothing";
    EXPECT_FALSE (fx.songs().getChildFile ("jam_house_1.json").exists());
}

TEST (LiveWindow, WhilePlayingJamArmsForTheNextBarAndALoopJumpStartsIt)
{
    LiveRoot fx;
    fx.scenario (R"({"phrases": 1, "phrase_dur": 0.2})");
    MainComponent mc;
    auto& s = mc.getLiveState();
    mc.getTransport().togglePlay();
    ASSERT_TRUE (waitFor ([&] { return mc.getTransport().transportBeat() > 0.1; }));

    mc.toggleJam();
    EXPECT_EQ (s.jamButton.getButtonText(), "ARMED");
    EXPECT_GT (s.armedBeat, mc.getTransport().transportBeat());
    EXPECT_EQ (std::fmod (s.armedBeat, 4.0), 0.0) << "a bar line";
    mc.toggleJam();
    EXPECT_EQ (s.armedBeat, -1.0);
    EXPECT_EQ (mc.getStatus(), "jam disarmed");
    EXPECT_FALSE (mc.getChildren().jamBand.isRunning());

    mc.getTransport().seekToBeat (9.0);
    mc.toggleJam();
    ASSERT_EQ (s.armedBeat, 12.0);
    mc.getTransport().seekToBeat (0.0); // the loop jumped back: more than 4.5 beats before the armed beat
    ASSERT_TRUE (tickUntil (mc, [&] { return s.running; }));
    EXPECT_EQ (s.armedBeat, -1.0);
    ASSERT_TRUE (jamOver (mc));
}

TEST (LiveWindow, OnlyResultsInTheSongsOrJamFolderAreMoved)
{
    LiveRoot fx;
    MainComponent mc;
    auto outside = fx.base.getChildFile ("elsewhere/notes.json");
    outside.create();
    outside.replaceWithText ("{\"bpm\": 100}");
    mc.keepJamTake (outside);
    EXPECT_TRUE (outside.existsAsFile()) << "a user's file outside songs/ stays where it is";
    EXPECT_FALSE (fx.songs().getChildFile ("jam_house_1.json").exists());
    EXPECT_EQ (mc.getLiveState().keptTake, "");

    auto inside = fx.songs().getChildFile (".jamlive_ipc/result.json");
    inside.create();
    inside.replaceWithText ("{\"bpm\": 100}");
    mc.getLiveState().genre = "Deep House!";
    mc.keepJamTake (inside);
    EXPECT_TRUE (fx.songs().getChildFile ("jam_deephouse_1.json").existsAsFile());
    EXPECT_EQ (mc.getLiveState().keptTake, "jam_deephouse_1");
}

// "-> Song" is the guarded merge: the request goes to the agent and the take
// is used once; behind a verdict the agent has not taken yet the request is
// refused and the take is kept for another press.
TEST (LiveWindow, ToSongMergesTheKeptTakeOnceAndKeepsItWhenRefused)
{
    LiveRoot fx;
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& s = mc.getLiveState();
    auto request = fx.root.getChildFile ("agent/ipc/request.json");
    auto keep = [&]
    {
        auto result = fx.songs().getChildFile (".jamlive_ipc/result.json");
        result.create();
        result.replaceWithText ("{\"bpm\": 100}");
        mc.keepJamTake (result);
    };
    auto press = [&]
    {
        s.toSong.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    };

    s.genre = "house";
    keep();
    ASSERT_EQ (s.keptTake, "jam_house_1");
    press();
    EXPECT_TRUE (request.loadFileAsString().contains ("\"keep_jam\"")) << request.loadFileAsString();
    EXPECT_TRUE (request.loadFileAsString().contains ("jam_house_1"));
    EXPECT_EQ (s.keptTake, "");
    EXPECT_TRUE (mc.getAgentLink().isBusy()) << "the merge is agent work: composing until its done";

    // A verdict waits in request.json: the merge is refused, the take kept.
    request.replaceWithText ("{\"id\": 99}");
    mc.getAgentLink().requests.writeRequest ("accept", {});
    keep();
    const auto kept = s.keptTake;
    ASSERT_TRUE (kept.startsWith ("jam_house_")) << kept;
    press();
    EXPECT_EQ (s.keptTake, kept) << "a refused merge loses the take";
    EXPECT_EQ (request.loadFileAsString(), "{\"id\": 99}");
}

// A launched clip stopped by the grid's "stop" or by Space, with the pointer
// away from the grid: the grid's next tick repaints it, and the paint that
// follows shows the clip's cell at rest (no fill, no stop square, no progress
// bar). The grid's clock is driven by hand here (12 ticks a second in the
// program), so each stop is one tick away from its picture at rest.
TEST (LiveWindow, AStoppedClipLooksIdleAtTheGridsNextTick)
{
    LiveRoot fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.addToDesktop (0);
    mc.setVisible (true);
    ASSERT_TRUE (mc.runCommand ("view.live"));
    auto& grid = mc.getLiveGrid();
    ASSERT_TRUE (waitFor ([&] { return grid.isShowing() && grid.getWidth() > 0; }));
    grid.stopTimer();
    grid.seedLoop (0, 0);
    ASSERT_TRUE (grid.isFilled (0, 0));
    const auto click = [&] (juce::Point<int> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        grid.mouseUp (juce::MouseEvent (source, p.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &grid, &grid, now,
                                        p.toFloat(), now, 1, false));
    };
    const std::pair<const char*, std::function<void()>> stops[] = {
        { "the grid's stop",
          [&] {
              click ({ 40, LiveGrid::headerBand / 2 });
          } },
        { "Space", [&] { mc.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); } },
    };
    RepaintProbe probe (grid);
    probe.attach();
    const auto settle = [&] { waitFor ([] { return false; }, 150); };
    for (const auto& [name, stop] : stops)
    {
        SCOPED_TRACE (name);
        click (grid.cellBounds (0, 0).getCentre());
        auto handle = grid.launchHandleFor (0, 0);
        ASSERT_NE (handle, nullptr);
        ASSERT_TRUE (waitFor ([&] { return handle->isPlaying(); }));
        grid.timerCallback(); // the first clip started: the grid
        if (grid.tickCount % 6 == 5)
            grid.timerCallback(); // every sixth tick repaints the grid
        probe.reset();
        grid.timerCallback();
        EXPECT_FALSE (probe.getRequests().empty()) << "a tick while it plays repaints";
        for (const auto& r : probe.getRequests())
            EXPECT_TRUE (grid.cellBounds (0, 0).expanded (4).contains (r.area))
                << "a tick while it plays repaints the playing cell alone, not " << r.area.toString();
        settle();

        stop();
        ASSERT_TRUE (waitFor ([&] { return ! grid.anySlotActive(); }, 5000)) << "the clip still plays";
        EXPECT_FALSE (mc.getLiveEdit()->getEdit()->getTransport().isPlaying());
        settle(); // what the stop itself repainted is on the screen
        probe.reset();
        grid.timerCallback();
        EXPECT_FALSE (probe.getRequests().empty()) << "the first tick at rest repaints the grid";
        EXPECT_TRUE (waitFor ([&] { return probe.paintCount (&grid) > 0; }, 5000))
            << "the window painted the grid at rest";
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The framework's timers (the grid's, the window's tick) run only in an
    // initialised GUI runtime, as in the program.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
