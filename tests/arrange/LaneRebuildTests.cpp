// The lane rebuild: which lanes exist for each take state, what they are
// handed, what their callbacks reach, and retiring lanes safely.
#include "ArrangeTestSupport.h"

#include "arrange/LanePanel.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Track i is called "t" plus i and has one note at beat i, so a lane's track name alone tells
// which index it was given. Songs of different length share the names of their common tracks.
Song songWith (int tracks, int bars = 4)
{
    Song s;
    s.lengthBars = bars;
    for (int i = 0; i < tracks; ++i)
    {
        SongTrack t;
        t.name = "t" + juce::String (i);
        t.notes.push_back (vexadaw::test::note (i, 60 + i));
        s.tracks.push_back (t);
    }
    return s;
}

/** A panel wired to songs and flags of its own, recording what its lanes ask for. */
struct PanelFixture : LanePanel::Host
{
    juce::StringArray calls;
    // The answer of `scrollLanes`. False tells a lane that the wheel was not used, so it can pass
    // it on to its timeline.
    bool lanesScroll = true; ///< the window's lanes do not all fit

    bool scrollLanes (double delta) override
    {
        calls.add ("scroll lanes " + juce::String (delta));
        return lanesScroll;
    }
    void zoomLanes (bool up) override { calls.add (up ? "lanes taller" : "lanes shorter"); }

    LanePanel panel{ *this };
    // The take has two more tracks and twice the bars, so tracks 3 and 4 can become ghost lanes
    // and the longer timeline can be told from the shorter.
    Song current = songWith (3), take = songWith (5, 8);
    SongDiff diff;
    bool pending = false, streaming = false, audition = false;
    juce::String status;

    PanelFixture()
    {
        // One entry per take track, so a ghost lane finds its diff under its own index.
        diff.tracks.resize (5);
        diff.tracks[3].added.push_back (vexadaw::test::note (0.0, 64));
        auto& a = panel.actions;
        a.currentSong = [this] { return &current; };
        a.takeSong = [this] { return &take; };
        a.takeDiff = [this] { return &diff; };
        a.takePending = [this] { return pending; };
        a.takeStreaming = [this] { return streaming; };
        a.auditionTake = [this] { return audition; };
        // Keeps the latest message only; a test that expects silence has to clear it first.
        a.guard = [this] (const juce::String& text) { status = text; };
        a.renameTrack = [this] (int i, const juce::String& n) { calls.add ("rename " + juce::String (i) + " " + n); };
        a.toggleDrumHit = [this] (int i, double b) { calls.add ("drum " + juce::String (i) + " " + juce::String (b)); };
        a.setMute = [this] (int i, bool on) { calls.add ("mute " + juce::String (i) + (on ? " on" : " off")); };
        a.setSolo = [this] (int i, bool on) { calls.add ("solo " + juce::String (i) + (on ? " on" : " off")); };
        a.selectTrack = [this] (int i, bool) { calls.add ("select " + juce::String (i)); };
        a.deleteTrack = [this] (int i) { calls.add ("delete " + juce::String (i)); };
        a.deleteBus = [this] (int j) { calls.add ("delete bus " + juce::String (j)); };
        a.setVolume = [this] (int i, double) { calls.add ("volume " + juce::String (i)); };
        a.openRack = [this] (int kind, int i) { calls.add ("rack " + juce::String (kind) + " " + juce::String (i)); };
        a.moveTrack = [this] (int from, int to, bool)
        { calls.add ("move " + juce::String (from) + " " + juce::String (to)); };
        // Returns an empty menu: the tests only ask whether a lane was given a sound menu at all.
        a.buildSoundMenu = [] (int) { return juce::PopupMenu(); };
        a.buildBlockMenu = [] { return juce::PopupMenu(); };
        panel.setSize (800, 600);
    }

    void rebuild (LaneRebuildState state = {}) { panel.rebuild (state); }
    // Dereferences without a check, so a test asserts the number of lanes first or knows that the
    // row exists.
    TrackLane& lane (int row) { return *panel.getLane (row); }
};
} // namespace

TEST (LaneRebuild, TakeStatesTable)
{
    struct Case
    {
        const char* what;
        bool pending, streaming, audition;
        // Ghost lanes follow the song lanes and stand for the take's tracks beyond the current
        // song: 5 - 3 = 2. An auditioned take supplies the song lanes itself, which gives 5 and no
        // ghosts.
        int songLanes, ghostLanes;
        const char* ghostRename;
    };
    const Case cases[] = {
        { "no take", false, false, false, 3, 0, nullptr },
        { "pending", true, false, false, 3, 2, "this layer arrives with the take - KEEP to make it real" },
        { "streaming", false, true, false, 3, 2,
          "the agent is still composing this layer - it lands with the proposal" },
        { "auditioned", true, false, true, 5, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelFixture f;
        f.pending = c.pending;
        f.streaming = c.streaming;
        f.audition = c.audition;
        f.rebuild();
        // Fatal, because the loop and the ghost checks below dereference lanes by row.
        ASSERT_EQ (f.panel.getNumLanes(), c.songLanes + c.ghostLanes);
        for (int row = 0; row < f.panel.getNumLanes(); ++row)
        {
            const bool ghost = row >= c.songLanes;
            EXPECT_EQ (f.panel.getKind (row), ghost ? LanePanel::Kind::ghost : LanePanel::Kind::song);
            EXPECT_EQ (f.lane (row).laneIndex, row) << "ghost lanes keep the take's indices";
            EXPECT_EQ (f.lane (row).track->name, "t" + juce::String (row));
        }
        // Lanes span the longer timeline while a take is around.
        const double expected = (c.pending || c.streaming || c.audition) ? f.take.totalBeats() : f.current.totalBeats();
        EXPECT_DOUBLE_EQ (f.lane (0).totalBeats, expected);

        if (c.ghostLanes > 0)
        {
            // A ghost lane still has its rename callback, but it answers with a message naming the
            // take's state instead of renaming.
            f.lane (3).onRename ("new name");
            EXPECT_EQ (f.status, c.ghostRename);
            EXPECT_TRUE (f.calls.isEmpty());
            // Compares addresses: the lane points into the take's diff rather than at a copy.
            EXPECT_EQ (f.lane (3).diff, &f.diff.tracks[3]);
            f.lane (4).onMute (true);
            EXPECT_TRUE (f.calls.isEmpty()) << "ghost layers are not in the engine";
        }
    }
}

TEST (LaneRebuild, AnAuditionedTakeIsReadOnly)
{
    PanelFixture f;
    // Auditioning is set together with pending, as there is a take to listen to only while one is
    // around.
    f.pending = f.audition = true;
    f.rebuild();
    const juce::String guardText = LaneGuards::auditionedTake;
    auto& lane = f.lane (1);

    // Guarded: only the status line answers.
    lane.onRename ("x");
    lane.onDrumStep (2.0);
    lane.onDeleteTrack();
    lane.onVolume (-3.0);
    lane.onMoveTrack (1);
    EXPECT_TRUE (f.calls.isEmpty()) << f.calls.joinIntoString (", ");
    EXPECT_EQ (f.status, guardText);
    // Left unset rather than guarded, so there is no menu to open on a read-only lane.
    EXPECT_FALSE (lane.soundMenu);
    EXPECT_FALSE (lane.selectionMenu);

    // Still reaching the main component: selection, mute, solo, the rack.
    f.status.clear();
    lane.onSelect (false);
    lane.onMute (true);
    lane.onSolo (true);
    lane.onOpenFx();
    // The rack call carries kind 0 and then the track index.
    EXPECT_EQ (f.calls, juce::StringArray ({ "select 1", "mute 1 on", "solo 1 on", "rack 0 1" }));
    EXPECT_TRUE (f.status.isEmpty());
}

TEST (LaneRebuild, SongLanesReachTheirOwnTrack)
{
    PanelFixture f;
    f.rebuild();
    f.lane (2).onRename ("Lead");
    f.lane (2).onDrumStep (1.5);
    // The target is a position between lanes, counted before the track is taken out. Moving lane 0
    // down by one means inserting ahead of lane 2, hence "move 0 2", while moving lane 2 up by one
    // is simply "move 2 1".
    f.lane (0).onMoveTrack (1);
    f.lane (2).onMoveTrack (-1);
    EXPECT_EQ (f.calls, juce::StringArray ({ "rename 2 Lead", "drum 2 1.5", "move 0 2", "move 2 1" }));
    EXPECT_TRUE (f.lane (0).soundMenu);
}

TEST (LaneRebuild, BusLanesComeLastAndMuteUnderTheirEngineIndex)
{
    PanelFixture f;
    SongBus verb, delay;
    verb.id = "verb";
    verb.gainDb = -4.0;
    delay.id = "delay";
    f.current.buses = { verb, delay };
    LaneRebuildState state;
    // Buses follow the tracks in the mute numbering: with three tracks, "verb" is 3 and "delay" is
    // 4, so this mutes the second bus.
    state.muted = { 4 };
    f.rebuild (state);
    ASSERT_EQ (f.panel.getNumLanes(), 5);
    EXPECT_EQ (f.panel.getKind (3), LanePanel::Kind::bus);
    EXPECT_EQ (f.lane (3).track->name, "bus:verb");
    EXPECT_EQ (f.lane (4).track->name, "bus:delay");
    EXPECT_EQ (f.lane (3).track->source.kind, "bus");
    EXPECT_DOUBLE_EQ (f.lane (3).volumeSlider.getValue(), -4.0);
    // A bus has no track index, so the lane carries -1 and must not be used to look up a song
    // track.
    EXPECT_EQ (f.lane (3).laneIndex, -1);
    EXPECT_FALSE (f.lane (3).muteButton.getToggleState());
    EXPECT_TRUE (f.lane (4).muteButton.getToggleState());

    // Puts the lit button out silently, so that `toggleMute` starts from unmuted and asks for on.
    f.lane (4).muteButton.setToggleState (false, juce::dontSendNotification);
    f.lane (4).toggleMute();
    f.lane (3).onDeleteTrack();
    // The two calls count differently: mute uses 4, tracks plus bus, while delete uses 0, the
    // position among the buses.
    EXPECT_EQ (f.calls, juce::StringArray ({ "mute 4 on", "delete bus 0" }));
}

TEST (LaneRebuild, SnapSectionsAndSelectionAreHandedToSongLanes)
{
    struct Case
    {
        int item;
        double snap;
    };
    // Lanes never get a step finer than a sixteenth here: items 1 and 6 stand for 0.0 and 0.125,
    // as checked below, and both arrive as 0.25. The coarser steps are handed over unchanged.
    for (const auto& c : { Case{ 1, 0.25 }, Case{ 2, 4.0 }, Case{ 3, 1.0 }, Case{ 4, 0.5 }, Case{ 6, 0.25 } })
    {
        PanelFixture f;
        LaneRebuildState state;
        state.snapItemId = c.item;
        f.rebuild (state);
        EXPECT_DOUBLE_EQ (f.lane (0).snapBeats, c.snap) << c.item;
    }
    EXPECT_DOUBLE_EQ (snapStepForItem (1), 0.0);
    EXPECT_DOUBLE_EQ (snapStepForItem (6), 0.125);

    PanelFixture f;
    // Section positions are in bars and the lane wants beats. With three beats to a bar, "verse"
    // at bar 2 becomes 2 x 3 = 6.0.
    f.current.sections = { { "intro", 0.0 }, { "verse", 2.0 } };
    f.current.meterMap = { { 0.0, 3, 4 } };
    LaneRebuildState state;
    // The primary track is not in the selected set, yet both lanes 0 and 2 must be lit.
    state.selectedTracks = { 2 };
    state.primaryTrack = 0;
    f.rebuild (state);
    EXPECT_EQ (f.lane (0).sectionBeats, std::vector<double> ({ 6.0 })) << "bar 2 in 3/4; bar 0 adds nothing";
    EXPECT_TRUE (f.lane (0).headerLit);
    EXPECT_FALSE (f.lane (1).headerLit);
    EXPECT_TRUE (f.lane (2).headerLit);
}

TEST (LaneRebuild, ARenameThatRebuildsFromItsOwnLabelRetiresTheLaneSafely)
{
    PanelFixture f;
    f.rebuild();
    int renames = 0;
    // Rebuilds from inside the rename, while the label of the lane being replaced is still
    // delivering its change. Deleting that lane on the spot would destroy the label under its own
    // running call.
    f.panel.actions.renameTrack = [&] (int i, const juce::String& name)
    {
        ++renames;
        f.current.tracks[(size_t)i].name = name;
        f.rebuild(); // what a real rename ends with
    };
    // Replaces the lanes once more after the action was swapped, so that those under test are made
    // with the new callback in place.
    f.rebuild();
    // Becomes null by itself when the lane is deleted, which lets the test look for the deletion
    // without touching freed memory.
    juce::Component::SafePointer<TrackLane> old (&f.lane (1));
    // The synchronous notification runs the whole rename and rebuild before this line returns.
    old->nameLabel.setText ("Lead", juce::sendNotificationSync);
    EXPECT_EQ (renames, 1);

    // The old lane outlives the call, silenced; a posted message deletes it.
    ASSERT_NE (old.getComponent(), nullptr);
    EXPECT_EQ (old->getParentComponent(), nullptr);
    EXPECT_FALSE (old->onRename);
    // Editing the retired lane's label must reach nobody, so the count stays at 1.
    old->nameLabel.setText ("Again", juce::sendNotificationSync);
    EXPECT_EQ (renames, 1);
    // Not an exact number, since earlier rebuilds may have left lanes waiting as well.
    EXPECT_GT (f.panel.getNumRetired(), 0);
    // Lets the message loop run for 50 ms so that the posted deletion is delivered; until then the
    // retired lanes stay alive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (old.getComponent(), nullptr);
    EXPECT_EQ (f.panel.getNumRetired(), 0);
    EXPECT_EQ (f.lane (1).track->name, "Lead");
}

TEST (LaneRebuild, LanesFollowTheSongBetweenRebuilds)
{
    PanelFixture f;
    f.rebuild();
    auto& lane = f.lane (2);
    // The lane was bound to an element of this vector that no longer exists, so it must look its
    // track up again before using it.
    f.current.tracks.pop_back(); // the track goes without a rebuild
    lane.refreshBindings();
    EXPECT_EQ (lane.track, nullptr);
    int zone = 0;
    // With no track, the hit tests must answer -1 rather than read clips or notes.
    EXPECT_EQ (lane.clipAt ({ 300, 20 }, zone), -1);
    EXPECT_EQ (lane.noteAt ({ 300, 20 }), -1);
    lane.setSize (600, 60);
    // Takes the snapshot to run the paint code with a null track.
    auto image = lane.createComponentSnapshot (lane.getLocalBounds());
    EXPECT_TRUE (image.isValid()) << "an empty lane still paints";
}

TEST (LaneRebuild, TheWheelReachesTheWindowByWhereItTurnsAndTheKeysHeld)
{
    using M = juce::ModifierKeys;
    struct Case
    {
        const char* what;
        int x;
        int mods;
        bool lanesScroll;
        const char* call; ///< what reaches the window, empty for nothing
        bool timeline;    ///< the lane's own timeline wheel runs
    };
    // The host is asked to scroll on a plain wheel over header or body, and its answer decides
    // whether the timeline also moves. Shift or ctrl alone over the body goes straight to the
    // timeline. Ctrl over the header, or ctrl with shift over the body, changes the lane height
    // instead, and a downward turn makes lanes shorter.
    const Case cases[] = {
        { "plain over the body", 400, 0, true, "scroll lanes -1", false },
        { "plain over the body, lanes fit", 400, 0, false, "scroll lanes -1", true },
        { "shift over the body", 400, M::shiftModifier, true, "", true },
        { "ctrl over the body", 400, M::ctrlModifier, true, "", true },
        { "plain over the header", 40, 0, true, "scroll lanes -1", false },
        { "ctrl over the header", 40, M::ctrlModifier, true, "lanes shorter", false },
        { "ctrl shift over the body", 400, M::ctrlModifier | M::shiftModifier, true, "lanes shorter", false },
    };
    for (const auto& c : cases)
    {
        PanelFixture f;
        f.lanesScroll = c.lanesScroll;
        f.rebuild();
        auto& lane = f.lane (0);
        lane.setSize (800, 60);
        bool timeline = false;
        // Set after the rebuild, which hands the lane its own callbacks, so this one replaces the
        // panel's and merely records that it ran.
        lane.onWheel = [&] (double, double, bool) { timeline = true; };
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = -1.0f;
        const auto when = juce::Time::getCurrentTime();
        lane.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float)c.x, 20.0f },
                                               M (c.mods), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &lane, &lane, when,
                                               { (float)c.x, 20.0f }, when, 1, false),
                             wheel);
        // Compares the whole list, so an empty expectation also proves that the host was not asked
        // at all.
        EXPECT_EQ (f.calls.joinIntoString ("|"), c.call) << c.what;
        EXPECT_EQ (timeline, c.timeline) << c.what;
    }
}
