// The lanes inside the main component: a song load builds them, the drum
// toggle edits the song, the view length follows a take, leaving the piano
// roll commits it first. Runs under Xvfb and a JACK dummy server.
#include "LookTestEnvironment.h"
#include "WindowTestSupport.h"

#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
/** A fixture root whose first song has a kick, an open hat and a hat
    track with notes (two 36s and two 42s), four bars long. */
struct DrumSong : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "drums" };
    juce::File file = writeDrums();

    juce::File writeDrums() const
    {
        auto f = song ("drums");
        f.replaceWithText (
            R"({"bpm": 120, "lengthBars": 4, "sections": [{"name": "A", "startBar": 0}, {"name": "B", "startBar": 2}],
            "buses": [{"id": "verb", "gainDb": -3}],
            "tracks": [
              {"name": "Kick", "notes": []},
              {"name": "Open Hat", "notes": []},
              {"name": "Mixed", "notes": [{"start": 0, "pitch": 42}, {"start": 1, "pitch": 36},
                                          {"start": 2, "pitch": 42}, {"start": 3, "pitch": 36}]}]})");
        return f;
    }
};

const std::vector<SongNote>& notesOf (MainComponent& mc, int track)
{
    return mc.getSession().song().tracks[(size_t)track].notes;
}
} // namespace

TEST (ArrangeWindow, LoadingASongBuildsItsLanesAndRuler)
{
    DrumSong fixture;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& lanes = mc.getLanePanel();
    ASSERT_EQ (lanes.getNumLanes(), 4) << "three tracks and a bus";
    EXPECT_EQ (lanes.getLane (3)->track->name, "bus:verb");
    EXPECT_EQ (mc.getRuler().sections.size(), 2u);
    EXPECT_DOUBLE_EQ (mc.getRuler().totalBeats, 16.0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (lanes.getLane (i)->isVisible()) << i;
        EXPECT_GT (lanes.getLane (i)->getHeight(), 20) << i;
    }
    mc.timerCallback(); // lanes tick without an edit playing
    EXPECT_EQ (lanes.getLane (0)->playheadBeat, -1.0);
}

TEST (ArrangeWindow, DrumToggleTable)
{
    DrumSong fixture;
    MainComponent mc;
    struct Step
    {
        int track;
        double beat;
        int notesAfter;
        int pitchAtBeat; ///< the note at `beat` afterwards, -1 none
    };
    const Step steps[] = {
        { 0, 2.0, 1, 36 }, // an empty Kick track gets 36
        { 0, 2.0, 0, -1 }, // twice at a beat removes it again
        { 1, 1.0, 1, 46 }, // "open" is tested before "hat"
        { 1, 0.8, 0, -1 }, // 0.2 before a note's start removes it
        { 1, 1.0, 1, 46 }, //
        { 1, 1.2, 2, 46 }, // 0.2 after it adds a new hit
        { 2, 0.5, 5, 36 }, // two 36s, two 42s: the lowest of the most frequent
    };
    for (const auto& s : steps)
    {
        mc.toggleDrumHit (s.track, s.beat);
        const auto& notes = notesOf (mc, s.track);
        ASSERT_EQ ((int)notes.size(), s.notesAfter) << s.track << " @ " << s.beat;
        const auto at = std::find_if (notes.begin(), notes.end(),
                                      [&] (const SongNote& n) { return std::abs (n.start - s.beat) < 1e-9; });
        EXPECT_EQ (at == notes.end() ? -1 : at->pitch, s.pitchAtBeat) << s.track << " @ " << s.beat;
        if (at != notes.end())
        {
            EXPECT_DOUBLE_EQ (at->len, 0.24);
            EXPECT_DOUBLE_EQ (at->vel, 0.9);
        }
        EXPECT_TRUE (std::is_sorted (notes.begin(), notes.end(),
                                     [] (const SongNote& a, const SongNote& b) { return a.start < b.start; }));
    }
    EXPECT_EQ (mc.getSession().unsavedCountdown, MainComponent::autosaveTicks);
    EXPECT_TRUE (mc.hand.editStale);
    EXPECT_TRUE (mc.getSession().canUndo());

    // Out of range: nothing happens, no undo step.
    const auto undoDepth = mc.getSession().undoStack().size();
    mc.toggleDrumHit (3, 0.0);
    mc.toggleDrumHit (-1, 0.0);
    EXPECT_EQ (mc.getSession().undoStack().size(), undoDepth);

    // The edit reaches the saved file when the countdown runs out.
    for (int i = 0; i < MainComponent::autosaveTicks + 1; ++i)
        mc.timerCallback();
    EXPECT_TRUE (fixture.file.loadFileAsString().contains ("\"pitch\": 46") ||
                 fixture.file.loadFileAsString().contains ("\"pitch\":46"));
}

TEST (ArrangeWindow, ViewLengthCoversAPendingTake)
{
    DrumSong fixture;
    MainComponent mc;
    EXPECT_DOUBLE_EQ (mc.viewLengthBeats(), 16.0);
    mc.lanesState.takeSong = mc.getSession().song();
    mc.lanesState.takeSong.lengthBars = 8;
    mc.take.takePending = true;
    EXPECT_DOUBLE_EQ (mc.viewLengthBeats(), 32.0) << "even while the song is shown";
    mc.rebuildLanes();
    EXPECT_DOUBLE_EQ (mc.getRuler().totalBeats, 32.0);
    EXPECT_DOUBLE_EQ (mc.getLanePanel().getLane (0)->totalBeats, 32.0);

    // The score page gets the take's comparison, and loses it with the take.
    int calls = 0;
    const Song* handed = &mc.getSession().song();
    std::map<int, std::set<juce::String>> keys;
    mc.lanesState.takeDiff = diffSongs (mc.getSession().song(), mc.lanesState.takeSong);
    mc.lanesState.takeDiff.tracks[0].added.push_back (SongNote{});
    mc.lanesState.setScorePreview =
        [&] (const Song* s, const std::map<int, std::set<juce::String>>& k, const std::map<int, std::vector<SongNote>>&)
    {
        ++calls;
        handed = s;
        keys = k;
    };
    mc.scoreGhosts();
    EXPECT_EQ (handed, &mc.lanesState.takeSong);
    EXPECT_EQ (keys.size(), 1u);
    mc.take.takePending = false;
    mc.scoreGhosts();
    EXPECT_EQ (handed, nullptr);
    EXPECT_TRUE (keys.empty());
    EXPECT_EQ (calls, 2);
    EXPECT_DOUBLE_EQ (mc.viewLengthBeats(), 16.0);
}

TEST (ArrangeWindow, LeavingTheRollSavesAndRebuildsFirst)
{
    DrumSong fixture;
    MainComponent mc;
    mc.setSize (1400, 900);
    bool auditionStopped = false;
    mc.hooks.stopRollAudition = [&] { auditionStopped = true; };
    mc.showRoll (true);
    EXPECT_FALSE (mc.getRuler().isVisible());

    // An edit made in the roll, not yet saved.
    mc.getSession().song().tracks[0].notes.push_back (SongNote{});
    mc.markEdited();
    auto* editBefore = mc.getLiveEdit()->getEdit();
    auto* laneBefore = mc.getLanePanel().getLane (0);

    mc.setEditorMode (0);
    EXPECT_TRUE (auditionStopped);
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1) << "saved";
    EXPECT_NE (mc.getLiveEdit()->getEdit(), editBefore) << "the edit was rebuilt";
    EXPECT_EQ (mc.getLiveEdit()->getLastBuiltSong().tracks[0].notes.size(), 1u);
    EXPECT_NE (mc.getLanePanel().getLane (0), laneBefore) << "the lanes were rebuilt";
    EXPECT_TRUE (mc.getRuler().isVisible());
    EXPECT_TRUE (fixture.file.loadFileAsString().contains ("Kick"));
}

TEST (ArrangeWindow, LaneHeightsPersistByTrackName)
{
    DrumSong fixture;
    {
        MainComponent mc;
        mc.setSize (1400, 900);
        auto* kick = mc.getLanePanel().getLane (0);
        mc.setLaneHeight (kick, 500);
        EXPECT_EQ (mc.view.laneHeights["Kick"], 320);
        EXPECT_EQ (kick->getHeight(), 320 - 4);
        mc.saveLaneHeights();
    }
    MainComponent again;
    EXPECT_EQ (again.view.laneHeights["Kick"], 320);
    again.setLaneHeight (again.getLanePanel().getLane (0), 0);
    EXPECT_EQ (again.view.laneHeights.count ("Kick"), 0u);
}

TEST (ArrangeWindow, DemoSongScreenshot)
{
    FixtureRoot fixture;
    const juce::File demo (VEXADAW_DEMO_SONG);
    ASSERT_TRUE (demo.copyFileTo (fixture.song ("demo_track")));
    ScopedEnv songVariable{ "VEXADAW_SONG", "demo_track" };
    MainComponent mc;
    mc.setSize (1600, 1000);
    ASSERT_GE (mc.getLanePanel().getNumLanes(), 8);
    mc.timerCallback();
    auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
    LookTest::writeGallery (image, "window_demo_lanes");
    auto lanes = mc.getLanePanel().createComponentSnapshot (mc.getLanePanel().getLocalBounds(), true, 1.0f);
    LookTest::writeGallery (lanes, "demo_lanes");
    EXPECT_GT (lanes.getWidth(), 600);
}

TEST (ArrangeWindow, PlayheadAndMetersMoveOnAPlayingEdit)
{
    FixtureRoot fixture;
    const juce::File demo (VEXADAW_DEMO_SONG);
    ASSERT_TRUE (demo.copyFileTo (fixture.song ("demo_track")));
    ScopedEnv songVariable{ "VEXADAW_SONG", "demo_track" };
    MainComponent mc;
    mc.setSize (1600, 1000);
    auto* edit = mc.getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    if (mc.getDeviceManager().getCurrentAudioDevice() == nullptr)
        GTEST_SKIP() << "no audio output here";

    edit->getTransport().setPosition (0.0);
    edit->getTransport().play();
    auto& lanes = mc.getLanePanel();
    float loudest = -100.0f;
    double playhead = -1.0;
    // Bounded: the JACK dummy server runs in real time.
    for (int i = 0; i < 400 && (loudest < -60.0f || playhead <= 0.5); ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        mc.timerCallback();
        playhead = lanes.getLane (0)->playheadBeat;
        for (const auto& lane : lanes.getLanes())
            loudest = juce::jmax (loudest, lane->meterLevel);
    }
    edit->getTransport().stop();
    EXPECT_GT (playhead, 0.5) << "the lanes follow the transport";
    EXPECT_DOUBLE_EQ (mc.getRuler().playheadBeat, playhead);
    EXPECT_GT (loudest, -60.0f) << "the lane meters show the tracks playing";

    mc.timerCallback();
    EXPECT_EQ (lanes.getLane (0)->playheadBeat, -1.0) << "stopped: no playhead";
}

TEST (ArrangeWindow, LayoutAfterTheSongWasReplacedReadsTheNewTracks)
{
    DrumSong fixture;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.view.laneHeights["Renamed"] = 100;

    // An undo replaces the song's tracks wholesale; no rebuild has run yet.
    auto replaced = mc.getSession().song();
    replaced.tracks[0].name = "Renamed";
    replaced.tracks.resize (40); // more than fit: the track list moves
    mc.getSession().song() = replaced;
    mc.resized();
    EXPECT_EQ (mc.getLanePanel().getLane (0)->getHeight(), 96);
    EXPECT_EQ (mc.getLanePanel().getLane (0)->track, &mc.getSession().song().tracks[0]);
}
