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
    mc.tick(); // lanes tick without an edit playing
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
    EXPECT_EQ (mc.getSession().unsavedCountdown, SongController::autosaveTicks);
    EXPECT_TRUE (mc.hand.editStale);
    EXPECT_TRUE (mc.getSession().canUndo());

    // Out of range: nothing happens, no undo step.
    const auto undoDepth = mc.getSession().undoStack().size();
    mc.toggleDrumHit (3, 0.0);
    mc.toggleDrumHit (-1, 0.0);
    EXPECT_EQ (mc.getSession().undoStack().size(), undoDepth);

    // The edit reaches the saved file when the countdown runs out.
    for (int i = 0; i < SongController::autosaveTicks + 1; ++i)
        mc.tick();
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
    mc.lanesState.takeDiff = diffSongs (mc.getSession().song(), mc.lanesState.takeSong);
    mc.lanesState.takeDiff.tracks[0].added.push_back (SongNote{});
    const auto& page = mc.getScorePage();
    mc.scoreGhosts();
    EXPECT_TRUE (page.isPreviewing());
    EXPECT_EQ (page.previewedTake(), &mc.lanesState.takeSong);
    EXPECT_EQ (page.previewAddedKeys().size(), 1u);
    mc.take.takePending = false;
    mc.scoreGhosts();
    EXPECT_FALSE (page.isPreviewing());
    EXPECT_EQ (page.previewedTake(), nullptr);
    EXPECT_TRUE (page.previewAddedKeys().empty());
    EXPECT_DOUBLE_EQ (mc.viewLengthBeats(), 16.0);
}

TEST (ArrangeWindow, LeavingTheRollSavesAndRebuildsFirst)
{
    DrumSong fixture;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.showRoll (true);
    EXPECT_FALSE (mc.getRuler().isVisible());

    // An edit made in the roll, not yet saved.
    mc.getSession().song().tracks[0].notes.push_back (SongNote{});
    mc.getSongs().markEdited();
    auto* editBefore = mc.getLiveEdit()->getEdit();
    auto* laneBefore = mc.getLanePanel().getLane (0);
    mc.getPianoRoll().auditionNote (60, 0.8); // a key held in the roll

    mc.setEditorMode (0);
    EXPECT_EQ (mc.getPianoRoll().auditionPitch, -1) << "the roll's key stopped sounding";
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

namespace
{
float hueDistance (float a, float b)
{
    const float d = std::abs (a - b);
    return std::min (d, 1.0f - d);
}

/** Pixels of a column of the picture (x, rows top..bottom) that pass the test. */
int countInColumn (const juce::Image& image, int x, int top, int bottom, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}
} // namespace

TEST (ArrangeWindow, DemoSongScreenshot)
{
    FixtureRoot fixture;
    const juce::File demo (VEXADAW_DEMO_SONG);
    ASSERT_TRUE (demo.copyFileTo (fixture.song ("demo_track")));
    ScopedEnv songVariable{ "VEXADAW_SONG", "demo_track" };
    MainComponent mc;
    mc.setSize (1600, 1000);
    auto& panel = mc.getLanePanel();
    ASSERT_GE (panel.getNumLanes(), 8);

    // The names the lanes show are the song's tracks, in the song's order.
    const auto& tracks = mc.getSession().song().tracks;
    for (int i = 0; i < panel.getNumLanes(); ++i)
    {
        auto* lane = panel.getLane (i);
        ASSERT_NE (lane->track, nullptr) << i;
        EXPECT_TRUE (lane->isVisible() && lane->nameLabel.isVisible()) << i;
        EXPECT_EQ (lane->nameLabel.getText(), lane->track->name) << i;
        if (i < (int)tracks.size())
            EXPECT_EQ (lane->track->name, tracks[(size_t)i].name) << i;
    }

    // Played from the Play control until the playhead is well into the song.
    auto* edit = mc.getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr, "no audio output");
    mc.getTransport().togglePlay();
    ASSERT_TRUE (vexadaw::test::waitFor (
        [&]
        {
            mc.tick();
            return panel.getLane (0)->playheadBeat > 6.0;
        }));
    auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
    auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const double playhead = panel.getLane (0)->playheadBeat;
    mc.getTransport().stop();
    LookTest::writeGallery (image, "window_demo_lanes");
    LookTest::writeGallery (shot, "demo_lanes");
    ASSERT_GT (shot.getWidth(), 600);

    const auto light = [] (juce::Colour c) { return c.getBrightness() >= 0.5f && c.getSaturation() <= 0.3f; };
    for (int i = 0; i < panel.getNumLanes(); ++i)
    {
        auto* lane = panel.getLane (i);
        const auto name = lane->track->name;
        const auto colour = lane->laneColour();
        const auto body = panel.getLocalArea (lane, lane->bodyBounds());
        const auto origin = panel.getLocalPoint (lane, juce::Point<int>());
        ASSERT_TRUE (shot.getBounds().contains (body)) << name;

        // The colour strip at the header's left edge is the track's colour.
        const auto strip = shot.getPixelAt (origin.x + 3, origin.y + lane->getHeight() / 2);
        EXPECT_LT (hueDistance (strip.getHue(), colour.getHue()), 0.03f)
            << name << ": strip " << strip.toDisplayString (false) << ", track " << colour.toDisplayString (false);

        // The playhead: a light line down the whole body at its beat.
        const int px = origin.x + (int)std::floor (lane->beatToX (playhead));
        int onLine = 0;
        for (int x = px - 1; x <= px + 1; ++x)
            onLine = std::max (onLine, countInColumn (shot, x, body.getY(), body.getBottom(), light));
        EXPECT_GE (onLine, body.getHeight() * 8 / 10) << name << ": the playhead at x " << px;
        EXPECT_LT (countInColumn (shot, px + 40, body.getY(), body.getBottom(), light), body.getHeight() / 10)
            << name << ": no line away from the playhead";

        // The notes are drawn in the track's colour: among the coloured
        // pixels of the body (away from the playhead's glow), the track's
        // hue is the one that shows.
        if (lane->track->notes.empty())
            continue;
        int own = 0, other = 0;
        for (int y = body.getY(); y < body.getBottom(); ++y)
            for (int x = body.getX(); x < body.getRight(); ++x)
            {
                if (x >= px - 80 && x <= px + 6)
                    continue;
                const auto c = shot.getPixelAt (x, y);
                if (c.getSaturation() < 0.3f || c.getBrightness() < 0.45f)
                    continue;
                (hueDistance (c.getHue(), colour.getHue()) < 0.04f ? own : other)++;
            }
        EXPECT_GT (own, 10) << name;
        EXPECT_GT (own * 2, other) << name << ": " << own << " pixels in the track's colour, " << other << " in others";
    }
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
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr, "no audio output");

    edit->getTransport().setPosition (0.0);
    edit->getTransport().play();
    auto& lanes = mc.getLanePanel();
    float loudest = -100.0f;
    double playhead = -1.0;
    EXPECT_TRUE (vexadaw::test::waitFor (
        [&]
        {
            mc.tick();
            playhead = lanes.getLane (0)->playheadBeat;
            for (const auto& lane : lanes.getLanes())
                loudest = juce::jmax (loudest, lane->meterLevel);
            return loudest > -60.0f && playhead > 0.5;
        }));
    edit->getTransport().stop();
    EXPECT_GT (playhead, 0.5) << "the lanes follow the transport";
    EXPECT_DOUBLE_EQ (mc.getRuler().playheadBeat, playhead);
    EXPECT_GT (loudest, -60.0f) << "the lane meters show the tracks playing";

    mc.tick();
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
