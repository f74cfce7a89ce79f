// The live page's launcher without a window: a real session, a live edit
// built from a song with two scenes, the real grid and pads, lights that are
// a list, and a window that only records what it was asked. A launch from
// any control must reach the engine's slots and the pads' lights; a launcher
// edit must be one undo step, saved and brought to the edit.

#include "arrange/LiveGrid.h"
#include "arrange/PadGrid.h"
#include "builder/BuilderTestSupport.h"
#include "live/LiveEdit.h"
#include "session/SongSession.h"
#include "song/SongWriter.h"
#include "window/controllers/LiveController.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The rest of the window, as far as the launcher reaches it. */
struct LauncherWindow final : LiveController::Window
{
    explicit LauncherWindow (SongSession& s)
        : session (s)
    {
    }
    bool saveSong() override
    {
        ++saves;
        return true;
    }
    void engineUpdate() override { ++engineUpdates; }
    void rebuildLanes() override {}
    void layoutChanged() override {}
    void startTransport() override { ++transportStarts; }
    void stopTransport() override { ++transportStops; }
    double transportBeat() const override { return 0.0; }
    const Song& shownSong() const override { return session.song(); }
    void assignSource (int track, const juce::String& kind, const juce::String& name) override
    {
        assigned = juce::String (track) + " " + kind + " " + name;
    }
    void showLivePage() override { liveShown = true; }
    void setStatus (const juce::String& text) override { status = text; }
    void logToChat (const juce::String& line) override { chat.add (line); }

    SongSession& session;
    int saves = 0, engineUpdates = 0, transportStarts = 0, transportStops = 0;
    bool liveShown = false;
    juce::String status, assigned;
    juce::StringArray chat;
};

/** The pads' lights as notes and velocities. */
struct ListLights final : LiveController::PadLights
{
    void send (const juce::MidiMessage& m) override
    {
        EXPECT_EQ (m.getChannel(), 1);
        sent.push_back ({ m.getNoteNumber(), m.getVelocity() });
    }
    std::vector<std::pair<int, int>> sent;
};

SongSlot clip (const juce::String& name, int pitch)
{
    SongSlot slot;
    slot.filled = true;
    slot.name = name;
    slot.lengthBeats = 4.0;
    slot.notes = { SongNote{ 0.0, 1.0, pitch, 0.8, 1.0 } };
    return slot;
}

class Live : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    buildertest::TempRoot root;
    std::unique_ptr<engine::Engine> engine = buildertest::makeEngine();
    LiveEdit live{ *engine };
    SongSession session{ root.root };
    LauncherWindow window{ session };
    ListLights lights, unused;
    LiveController launcher{ window, session, unused };
    LiveGrid grid;
    PadGrid pads;

    void SetUp() override
    {
        Song song;
        song.bpm = 120.0;
        song.scenes = { "Verse", "Drop" };
        auto keys = buildertest::faustTrack ("keys", "bass_warm");
        keys.slots = { clip ("verse", 60), clip ("drop", 64) };
        auto bass = buildertest::faustTrack ("bass", "bass_warm");
        bass.slots = { SongSlot{}, clip ("drop", 36) };
        song.tracks = { keys, bass };
        ASSERT_TRUE (session.loadSong (root.file ("songs/live.json", songToText (song))));
        live.rebuildEdit (session.song());
        ASSERT_NE (live.getEdit(), nullptr);
        launcher.attach (live, grid, pads);
        launcher.setPadLights (lights);
    }

    bool slotRunning (int track, int scene) const
    {
        const auto handle = grid.launchHandleFor (track, scene);
        return handle != nullptr && handle->getState() != engine::LaunchHandle::State::stopped;
    }

    juce::String saved() const { return root.root.getChildFile ("songs/live.json").loadFileAsString(); }
};
} // namespace

TEST_F (Live, APadsSceneLaunchReachesTheEngineThroughTheTransportAndLightsThePads)
{
    launcher.padPressed (37); // the second pad: "Drop"
    EXPECT_TRUE (slotRunning (0, 1));
    EXPECT_TRUE (slotRunning (1, 1));
    EXPECT_FALSE (slotRunning (0, 0));
    EXPECT_EQ (window.transportStarts, 1) << "a launch starts the window's transport";
    EXPECT_EQ (window.status, "midi pad -> scene Drop");
    EXPECT_EQ (launcher.lastLaunchedScene(), 1);
    // One light per scene the grid shows (at least four): the last round.
    ASSERT_EQ (launcher.sceneCount(), 4);
    ASSERT_GE (lights.sent.size(), 4u);
    const std::vector<std::pair<int, int>> last (lights.sent.end() - 4, lights.sent.end());
    EXPECT_EQ (last[0], std::make_pair (36, 13)) << "Verse: filled, not launched";
    EXPECT_EQ (last[1].first, 37);
    EXPECT_NE (last[1].second, 0) << "Drop: launched";
    EXPECT_EQ (last[2], std::make_pair (38, 0)) << "an empty scene is dark";
    EXPECT_EQ (last[3], std::make_pair (39, 0));

    // The previous scene from the keys or a controller's button: the verse.
    launcher.stepScene (false);
    EXPECT_TRUE (slotRunning (0, 0));
    EXPECT_FALSE (slotRunning (0, 1));
    EXPECT_FALSE (slotRunning (1, 1));

    // Pad 51 stops every slot and the transport; a pad past the scenes does nothing.
    launcher.padPressed (51);
    EXPECT_FALSE (slotRunning (0, 0));
    EXPECT_EQ (window.transportStops, 1);
    launcher.padPressed (36 + 9);
    EXPECT_FALSE (slotRunning (0, 0));
    EXPECT_FALSE (slotRunning (0, 1));
    EXPECT_EQ (unused.sent.size(), 0u);
}

TEST_F (Live, ACrateDropOnASlotIsOneUndoStepSavedAndBroughtToTheEdit)
{
    Song loop;
    auto drums = buildertest::faustTrack ("drums", "bass_warm");
    drums.notes = { SongNote{ 0.0, 0.5, 36, 0.9, 1.0 }, SongNote{ 1.0, 0.5, 38, 0.9, 1.0 } };
    loop.tracks = { drums };
    root.file ("songs/crate/groove.json", songToText (loop));

    launcher.dropOnGridSlot (1, 3, "CRATE", "groove");
    const auto& song = session.song();
    ASSERT_GE (song.tracks[1].slots.size(), 4u);
    EXPECT_TRUE (song.tracks[1].slots[3].filled);
    EXPECT_EQ (song.tracks[1].slots[3].notes.size(), 2u);
    EXPECT_EQ (song.scenes.size(), 4) << "the scene names grow to reach the slot";
    EXPECT_EQ (window.saves, 1);
    EXPECT_EQ (window.engineUpdates, 1);
    EXPECT_TRUE (window.chat.contains ("[ui] crate loop -> slot [bass x Scene 4]"));

    session.undo();
    EXPECT_EQ (session.song().scenes.size(), 2) << "one step back removes the whole drop";
    EXPECT_FALSE (session.canUndo());

    // A path for a name, a track outside the song, a missing loop: nothing.
    root.file ("songs/outside.json", songToText (loop));
    for (const auto& [track, name] : std::vector<std::pair<int, juce::String>>{
             { 0, "../outside" }, { 7, "groove" }, { -1, "groove" }, { 0, "missing" } })
        launcher.dropOnGridSlot (track, 0, "CRATE", name);
    EXPECT_FALSE (session.canUndo());
    EXPECT_EQ (window.saves, 1);

    // Any other kind becomes the track's sound source.
    launcher.dropOnGridSlot (0, 1, "KITS", "kit_808");
    EXPECT_EQ (window.assigned, "0 KITS kit_808");
}

TEST_F (Live, ALoopBecomesANewSceneAsOneUndoStep)
{
    Song loop;
    auto lead = buildertest::faustTrack ("lead", "bass_warm");
    lead.notes = { SongNote{ 0.0, 0.5, 72, 0.9, 1.0 } };
    loop.tracks = { lead };
    const auto file = root.file ("songs/bright_loop.json", songToText (loop));

    launcher.loopToLauncherScene (root.file ("songs/broken.json", "{ not a song"));
    EXPECT_TRUE (window.chat.contains ("[ui] bad loop file"));
    EXPECT_FALSE (session.canUndo());

    launcher.loopToLauncherScene (file);
    const auto& song = session.song();
    ASSERT_EQ (song.scenes.size(), 3);
    EXPECT_EQ (song.scenes[2], "bright_loop");
    ASSERT_EQ (song.tracks.size(), 3u);
    EXPECT_EQ (song.tracks[2].name, "lead_loop");
    EXPECT_TRUE (song.tracks[2].notes.empty());
    ASSERT_GE (song.tracks[2].slots.size(), 3u);
    EXPECT_EQ (song.tracks[2].slots[2].notes.size(), 1u);
    EXPECT_TRUE (window.liveShown);
    session.undo();
    EXPECT_EQ (session.song().tracks.size(), 2u);
    EXPECT_FALSE (session.canUndo());
}
