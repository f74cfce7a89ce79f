/*
 * Drives the launch grid and the pad row through their own methods, with mouse positions and
 * callbacks standing in for a window. GridFixture binds a grid to an in-memory song, keeps the
 * song's text at each onSongWillChange and counts onSongChanged, so a test can compare the state
 * before and after an edit. EngineGrid adds an edit built from that song and a player fed block by
 * block: tests of engine launches create the updater first, launch, then run blocks until the bar
 * line has passed. The pad row is tested alone through callbacks. The closing tests write pictures
 * and count the waveform reads that painting causes.
 */
#include "arrange/AudioPeakCache.h"
#include "arrange/LiveGrid.h"
#include "arrange/PadGrid.h"
#include "builder/BuilderTestSupport.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlayer.h"
#include "engine/playback/PlanUpdater.h"
#include "song/SongWriter.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// The chance of 0.5 is a marker: seeding a slot must carry it over, while a capture writes 1.0, so
// the tests can tell a copied chance from a reset one.
SongNote note (double start, double len, int pitch)
{
    SongNote n;
    n.start = start;
    n.len = len;
    n.pitch = pitch;
    n.chance = 0.5;
    return n;
}

// The filled flag is set even with no notes and no audio, because a slot counts as filled by this
// flag and not by its content.
SongSlot filledSlot (double lengthBeats, std::vector<SongNote> notes = {}, juce::String audio = {})
{
    SongSlot s;
    s.filled = true;
    s.lengthBeats = lengthBeats;
    s.notes = std::move (notes);
    s.audioFile = audio;
    return s;
}

// The bass notes sit around the 16-beat limit of seeding: the one at 15.5 starts inside and rings
// on to 17.5, the one at 16 starts just outside. Keys has no notes, so whatever a capture lays
// there stands alone.
Song twoTrackSong()
{
    Song song;
    SongTrack bass;
    bass.name = "Bass";
    bass.notes = { note (0, 1, 40), note (8, 1, 43), note (15.5, 2, 45), note (16, 1, 47) };
    SongTrack keys;
    keys.name = "Keys";
    song.tracks = { bass, keys };
    return song;
}

/** A grid on a song, its song changes counted, the song as it was when each
    change was announced kept (what the owner's undo snapshot stores). */
struct GridFixture : ::testing::Test
{
    GridFixture()
    {
        // The grid works on the fixture's own song through this pointer, so tests edit the song
        // directly and the grid sees it with no further call.
        grid.song = &song;
        grid.setSize (900, 400);
        // Stores text rather than a Song, so one comparison covers everything the writer puts out.
        grid.onSongWillChange = [this] { before.push_back (songToJson (song)); };
        grid.onSongChanged = [this] { ++changes; };
        // Read at each call, so a test moves the playhead by assigning the member.
        grid.playheadBeat = [this] { return playhead; };
    }

    juce::String songToJson (const Song& s) const { return songToText (s); }

    Song song = twoTrackSong();
    LiveGrid grid;
    // In beats, four to the bar in these tests.
    double playhead = 0.0;
    int changes = 0;
    std::vector<juce::String> before;
};
} // namespace

//==============================================================================
TEST_F (GridFixture, CellSizeFollowsTheWidthWithinItsLimitsAndHitsUseTheSameGeometry)
{
    struct Case
    {
        int width, scenes, expectedCell;
    };
    // The third case shows the formula between the limits: (1000 - 20 - 157) / 4 = 205. At 600 px
    // the same sum gives 105 and is raised to 118; at 4000 px it gives 955 and is cut to 208.
    for (auto c : { Case{ 600, 4, 118 }, Case{ 4000, 4, 208 }, Case{ 1000, 4, (1000 - 20 - 157) / 4 } })
    {
        song.scenes.clear();
        for (int i = 0; i < c.scenes; ++i)
            song.scenes.add ("S" + juce::String (i));
        // Resizing comes after the scenes are set, since the cell width depends on both the width
        // and the scene count.
        grid.setSize (c.width, 400);
        EXPECT_EQ (grid.cellWidth, c.expectedCell) << c.width;
    }

    // A song with no slots and no names still shows 4 scenes.
    song.scenes.clear();
    EXPECT_EQ (grid.sceneCount(), 4);
    // The longest slot list raises the count above the minimum of 4, even though the added slots
    // are empty and the scenes have no names.
    song.tracks[1].slots.resize (7);
    EXPECT_EQ (grid.sceneCount(), 7);

    grid.setSize (600, 400);
    EXPECT_EQ (grid.headerSceneAt (140), 0) << "the gap before the first column selects scene 0";
    // Columns start at x = 143 and repeat every 123 px (a 118 px cell and a 5 px gap), so x = 266
    // is the first pixel of column 1.
    EXPECT_EQ (grid.headerSceneAt (143 + 118 + 5), 1);
    ASSERT_EQ (grid.rowHeight, 84) << "two tracks take the tallest rows";
    // Rows start at y = 39 and repeat every 89 px (84 and a gap of 5). The point (399, 133) is
    // therefore 10 px into column 2 and 5 px into row 1; the hit comes back as track first, scene
    // second.
    const auto hit = grid.cellAt ({ 143 + 2 * 123 + 10, 39 + 89 + 5 });
    ASSERT_TRUE (hit.has_value());
    EXPECT_EQ (hit->first, 1);
    EXPECT_EQ (hit->second, 2);
    // Column 0 ends at 261 and column 1 starts at 266, so x = 263 lies between them while y = 45
    // is inside row 0.
    EXPECT_FALSE (grid.cellAt ({ 143 + 118 + 2, 45 }).has_value()) << "the gap between cells hits nothing";
}

TEST_F (GridFixture, ScrollStaysInsideTheContentAndShiftTurnsTheWheelSideways)
{
    // Thirty rows and twelve columns overflow the 600 x 300 grid both ways, so neither scroll is
    // held at 0 for want of content.
    song.tracks.resize (30);
    song.tracks[0].slots.resize (12);
    grid.setSize (600, 300);
    EXPECT_EQ (grid.rowHeight, 42) << "many tracks keep the smallest row";

    juce::MouseWheelDetails down{};
    down.deltaY = -1.0f;
    // Builds the least a wheel handler needs: the modifiers and the grid as the component. The
    // position stays at the origin.
    auto event = [this] (juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &grid, &grid, juce::Time(), {}, juce::Time(), 1, false);
    };
    grid.mouseWheelMove (event (juce::ModifierKeys::shiftModifier), down);
    EXPECT_EQ (grid.scrollX, 120);
    EXPECT_EQ (grid.scrollY, 0);
    for (int i = 0; i < 100; ++i)
        grid.mouseWheelMove (event ({}), down);
    // The row pitch is 42 + 5 = 47. Thirty rows plus 47 px, less the visible 300, leave 1157 as
    // the furthest scroll.
    EXPECT_EQ (grid.scrollY, 30 * 47 + 47 - 300) << "never beyond the last row";
    juce::MouseWheelDetails up{};
    // Far larger than the distance scrolled, so the result can be 0 only if the upper end is
    // clamped.
    up.deltaY = 50.0f;
    grid.mouseWheelMove (event ({}), up);
    EXPECT_EQ (grid.scrollY, 0);
}

TEST_F (GridFixture, DropsReachTheCellUnderThemOnlyWithTwoLines)
{
    std::vector<std::tuple<int, int, juce::String, juce::String>> drops;
    // Receives track, scene, then the two lines of the dropped text as kind and name.
    grid.onDropToSlot = [&] (int t, int s, const juce::String& kind, const juce::String& name)
    { drops.emplace_back (t, s, kind, name); };

    // Taken from cellBounds so that the test follows the geometry instead of repeating it.
    const auto cell = grid.cellBounds (1, 2).getCentre();
    grid.dropAt ("CRATE", cell);
    grid.dropAt ("CRATE\nloop_a", { 20, 300 });
    EXPECT_TRUE (drops.empty()) << "one line, or outside every cell";
    grid.dropAt ("CRATE\nloop_a", cell);
    ASSERT_EQ (drops.size(), 1u);
    EXPECT_EQ (drops[0], std::make_tuple (1, 2, juce::String ("CRATE"), juce::String ("loop_a")));
}

TEST_F (GridFixture, SeedingNamesTheSlotAfterTheTrackAndTakesTheFirstSixteenBeats)
{
    grid.seedLoop (0, 0);
    // Slot 27 lies past the end of the list, so the list grows to 28 and the slots between stay
    // unfilled. The letter wraps after Z: 27 % 26 = 1 gives B.
    grid.seedLoop (0, 27);
    const auto& slots = song.tracks[0].slots;
    ASSERT_EQ (slots.size(), 28u);
    EXPECT_EQ (slots[0].name, "Bass A");
    EXPECT_EQ (slots[27].name, "Bass B");
    EXPECT_EQ (slots[0].lengthBeats, 16.0);
    // Starts 0, 8 and 15.5 are taken and 16 is not, as the limit is exclusive. The note at 15.5
    // keeps its length of 2 although it ends past the 16-beat loop.
    ASSERT_EQ (slots[0].notes.size(), 3u) << "notes that start before beat 16, whole";
    EXPECT_EQ (slots[0].notes[2].len, 2.0);
    EXPECT_EQ (slots[0].notes[2].chance, 0.5);
    EXPECT_FALSE (slots[5].filled);
    EXPECT_EQ (song.scenes.size(), 28);
    EXPECT_EQ (song.scenes[27], "Scene 28");

    // Emptying the notes leaves the slot filled; a seed that looked at the notes instead of the
    // flag would put them back.
    song.tracks[0].slots[0].notes.clear();
    grid.seedLoop (0, 0);
    EXPECT_TRUE (song.tracks[0].slots[0].notes.empty()) << "a filled slot is left alone";
    // Two seeds took effect; the refused third one must not announce a change, or the owner would
    // store an undo step for nothing.
    EXPECT_EQ (changes, 2);
}

TEST_F (GridFixture, EveryGridEditAnnouncesItselfWhileTheSongIsStillAsItWas)
{
    // The owner takes its undo snapshot in onSongWillChange: what it stores
    // must be the song before the edit, for every kind of edit.
    song.tracks[0].slots = { filledSlot (4, { note (0, 1, 40) }) };
    song.scenes = { "One" };
    // The edits run in this order on one song and build on each other: "clear slot" empties the
    // slot that "seed" filled, and "clear column" needs slot 0 of the first track still filled.
    const std::pair<const char*, std::function<void()>> edits[] = {
        { "seed", [&] { grid.seedLoop (1, 1); } },
        { "follow", [&] { grid.setSlotFollow (0, 0, "next"); } },
        { "chance", [&] { grid.setSlotChance (0, 0, 50); } },
        { "rename",
          [&]
          {
              grid.beginSceneRename (0);
              grid.renameEditor->setText ("Drop");
              grid.finishSceneRename (true);
          } },
        { "clear slot", [&] { grid.clearSlot (1, 1); } },
        { "clear column", [&] { grid.clearColumn (0); } },
    };
    for (const auto& [what, edit] : edits)
    {
        const auto was = songToJson (song);
        before.clear();
        edit();
        // Exactly one announcement per edit, so that one undo step takes back the whole edit;
        // opening and finishing a rename together count as one.
        ASSERT_EQ (before.size(), 1u) << what;
        EXPECT_EQ (before[0], was) << what;
        // Guards the check above: an edit that did nothing would match its snapshot too.
        EXPECT_NE (songToJson (song), was) << what;
    }
    EXPECT_EQ (song.scenes[0], "Drop");
    EXPECT_FALSE (song.tracks[0].slots[0].filled);
}

TEST_F (GridFixture, RenamesStoreEighteenCharactersAndNothingForBlankOrUnchangedText)
{
    struct Case
    {
        const char* typed;
        const char* stored;
        int changes;
    };
    // The text is trimmed before it is cut: the 18 characters of "a name of thirty c" are counted
    // from the first letter, not from the leading spaces.
    for (auto c : { Case{ "  a name of thirty characters.  ", "a name of thirty c", 1 }, Case{ "   ", "Keep", 0 },
                    Case{ "Keep", "Keep", 0 } })
    {
        song.scenes = { "Keep" };
        changes = 0;
        grid.beginSceneRename (0);
        grid.renameEditor->setText (c.typed);
        grid.finishSceneRename (true);
        EXPECT_EQ (song.scenes[0], c.stored) << c.typed;
        EXPECT_EQ (changes, c.changes) << c.typed;
        EXPECT_EQ (grid.renameEditor, nullptr);
    }
    // Opening the editor on scene 2 of an empty list fills in default names up to that scene so
    // there is an entry to rename. Neither this nor the cancel counts as a change: the counter is
    // still 0 from the last case.
    song.scenes.clear();
    grid.beginSceneRename (2);
    EXPECT_EQ (song.scenes.joinIntoString (","), "Scene 1,Scene 2,Scene 3");
    grid.finishSceneRename (false);
    EXPECT_EQ (changes, 0);
}

TEST_F (GridFixture, CaptureLaysLaunchesIntoTheArrangementOnTheBarLines)
{
    // The audio loop is 16 beats and the note loop 8, so the two tracks show different repeat
    // counts over their spans.
    song.tracks[0].slots = { filledSlot (16, {}, "loops/drums.wav") };
    song.tracks[1].slots = { filledSlot (8, { note (0, 1, 60), note (6, 4, 62) }) };
    song.lengthBars = 4;

    playhead = 14.5; // captures start at the next bar line, beat 16
    grid.toggleCapture();
    EXPECT_EQ (grid.captureStartBeat, 16.0);
    // Launches snap like the capture itself: 14.5 becomes 16, and below 22 becomes 24, 38.5
    // becomes 40 and 47 becomes 48.
    grid.recordLaunch (0, 0, true);
    playhead = 22.0;
    grid.recordLaunch (1, 0, true);
    grid.recordLaunch (1, 0, true); // a second start while open is ignored
    playhead = 38.5;
    grid.recordLaunch (1, 0, false);
    playhead = 47.0;
    grid.recordLaunch (0, 0, false);
    playhead = 60.0;
    before.clear();
    // The second toggle ends the capture and writes it into the song; beat 60 is already a bar
    // line and stays as it is.
    grid.toggleCapture();

    const auto& clips = song.tracks[0].audioClips;
    // The launch spans beats 16 to 48, which is 32 beats or two repeats of the 16-beat loop, each
    // its own clip.
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[0].startBeat, 16.0);
    EXPECT_EQ (clips[1].startBeat, 32.0);
    EXPECT_EQ (clips[1].lengthBeats, 16.0);
    EXPECT_EQ (clips[0].file, "loops/drums.wav");

    // Notes from 24 (the bar after 22) until 40: two repeats of the 8-beat loop.
    std::vector<double> starts;
    for (const auto& n : song.tracks[1].notes)
        starts.push_back (n.start);
    // Each repeat adds the loop's notes at 0 and 6: 24 and 30, then 32 and 38. A third repeat
    // would start at 40, where the stop falls.
    EXPECT_EQ (starts, (std::vector<double>{ 24, 30, 32, 38 }));
    EXPECT_EQ (song.tracks[1].notes.back().len, 4.0) << "the last repeat's note may run past the stop";
    // The source note has a chance of 0.5; once in the arrangement it sounds every time.
    EXPECT_EQ (song.tracks[1].notes[0].chance, 1.0);
    // The song grows from 4 bars to the end of the capture: 60 / 4 = 15.
    EXPECT_EQ (song.lengthBars, 15.0);
    EXPECT_TRUE (grid.launchHistory.empty());
    ASSERT_EQ (before.size(), 1u);
    EXPECT_EQ (before[0].contains ("\"startBeat\""), false) << "the snapshot precedes the captured clips";
}

TEST_F (GridFixture, ACaptureEndedAtOnceTakesFourBeatsAndAnEmptyOneChangesNothing)
{
    song.tracks[1].slots = { filledSlot (2, { note (0, 0.5, 60) }) };
    playhead = 4.0;
    grid.toggleCapture();
    grid.recordLaunch (1, 0, true);
    grid.toggleCapture(); // ends at the same bar line
    std::vector<double> starts;
    for (const auto& n : song.tracks[1].notes)
        starts.push_back (n.start);
    // Start and stop both fall on beat 4, so the span would be empty; it is widened to beats 4 to
    // 8, which hold two repeats of the 2-beat loop.
    EXPECT_EQ (starts, (std::vector<double>{ 4, 6 }));

    changes = 0;
    // No launch between the two toggles, so there is nothing to write and no change to announce.
    grid.toggleCapture();
    grid.toggleCapture();
    EXPECT_EQ (changes, 0);
}

TEST_F (GridFixture, TheChanceItemsNeedAFollowActionAndCtrlClicksPointTheProducer)
{
    song.tracks[0].slots = { filledSlot (4, { note (0, 1, 40) }) };
    // Collects the enabled state of the items whose text ends in a percent sign, submenus
    // included. The menu is rebuilt at each call because the states are fixed when it is built.
    auto chanceEnabled = [this]
    {
        std::vector<bool> enabled;
        const auto menu = grid.buildSlotMenu (0, 0);
        juce::PopupMenu::MenuItemIterator it (menu, true);
        while (it.next())
            if (it.getItem().text.endsWith ("%"))
                enabled.push_back (it.getItem().isEnabled);
        return enabled;
    };
    // Comparing whole vectors also checks that there are four such items, so an empty menu cannot
    // pass.
    EXPECT_EQ (chanceEnabled(), std::vector<bool> (4, false));
    grid.setSlotFollow (0, 0, "any");
    EXPECT_EQ (chanceEnabled(), std::vector<bool> (4, true));

    const auto filled = grid.cellBounds (0, 0).getCentre(), empty = grid.cellBounds (1, 0).getCentre();
    grid.clickAt (filled, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (std::make_pair (grid.pointedTrack, grid.pointedScene), std::make_pair (0, 0));
    grid.clickAt (empty, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (grid.pointedTrack, 0) << "an empty cell cannot be pointed at";
    grid.clickAt (filled, juce::ModifierKeys::ctrlModifier);
    // A second ctrl click on the pointed cell takes the pointer off again, and -1 means none.
    EXPECT_EQ (grid.pointedTrack, -1);
}

//==============================================================================
// The grid over a real edit: launches go through the engine's handles.

namespace
{
struct EngineGrid : GridFixture
{
    EngineGrid()
    {
        // Assigned in place, so the grid's pointer to the song stays valid.
        song = Song();
        auto a = buildertest::faustTrack ("Lead", "lead_saw");
        auto b = buildertest::faustTrack ("Pad", "pad_evolve");
        a.slots = { filledSlot (4, { note (0, 1, 60) }), filledSlot (4, { note (0, 1, 62) }) };
        b.slots = { filledSlot (4, { note (0, 1, 48) }) };
        song.tracks = { a, b };
        song.scenes = { "A", "B" };
        edit = buildEdit (*engine, song, 0);
        // Looks the edit up at each call, so a test may replace it and the grid follows.
        grid.getEdit = [this] { return edit.get(); };
        grid.onWillLaunch = [this] { ++launches; };
    }

    // A cell without a handle reads as stopped, so tests can ask about any cell.
    engine::LaunchHandle::State state (int t, int s)
    {
        auto h = grid.launchHandleFor (t, s);
        return h != nullptr ? h->getState() : engine::LaunchHandle::State::stopped;
    }

    // Runs the engine by hand in blocks of 512 samples. The position carries over between calls,
    // so a launch queued after one call takes effect in the next.
    void play (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            juce::AudioBuffer<float> block (2, 512);
            player.process (block, 0, 512, position, true);
            position += 512;
        }
    }

    // The block size must match the blocks that play() feeds.
    static engine::PlanOptions options()
    {
        engine::PlanOptions o;
        o.blockSize = 512;
        return o;
    }

    // Declaration order matters: members are destroyed in reverse, so the updater goes before the
    // player and edit it was given, and the engine goes last.
    std::unique_ptr<engine::Engine> engine = buildertest::makeEngine();
    std::unique_ptr<engine::Edit> edit;
    engine::EditPlayer player;
    // Left empty by the constructor; only tests that run blocks create it, which lets the gallery
    // test replace the edit freely.
    std::unique_ptr<engine::PlanUpdater> updater;
    juce::int64 position = 0;
    int launches = 0;
};
} // namespace

TEST_F (EngineGrid, ASceneLaunchSilencesATrackWithoutASlotInItAndClicksToggleSlots)
{
    updater = std::make_unique<engine::PlanUpdater> (*edit, player, options());
    using State = engine::LaunchHandle::State;

    grid.launchScene (0);
    play (2);
    EXPECT_EQ (state (0, 0), State::playing);
    EXPECT_EQ (state (1, 0), State::playing);
    EXPECT_EQ (grid.currentScene, 0);

    grid.launchScene (1);
    // A bar at 120 bpm lasts 2 s, or 88200 samples at 44100 Hz. 88200 / 512 gives 172, plus 2
    // makes 174 blocks or 89088 samples, so a bar line is passed wherever the run begins.
    play (2 * 44100 / 512 + 2); // past the next bar line at 120 bpm
    EXPECT_EQ (state (0, 1), State::playing);
    EXPECT_EQ (state (0, 0), State::stopped);
    EXPECT_EQ (state (1, 0), State::stopped) << "the pad has no slot in scene B: the scene launch stops it";

    grid.toggleSlot (0, 1);
    // The stop only waits for the bar line at this point; the state is checked after the blocks
    // have run.
    EXPECT_TRUE (grid.launchHandleFor (0, 1)->isQueued());
    play (2 * 44100 / 512 + 2);
    EXPECT_EQ (state (0, 1), State::stopped);
    grid.toggleSlot (0, 1);
    play (2 * 44100 / 512 + 2);
    EXPECT_EQ (state (0, 1), State::playing) << "a second click launches it again";
    EXPECT_EQ (launches, 4);
}

TEST_F (EngineGrid, PadLightsSayPlayingFilledOrEmptyForAtMostSixtyFourScenes)
{
    updater = std::make_unique<engine::PlanUpdater> (*edit, player, options());
    // Seventy slots make seventy scenes, more than the 64 pads can show; the added slots are
    // unfilled.
    song.tracks[1].slots.resize (70);
    grid.launchScene (0);
    play (2);
    const auto lights = grid.padLightVelocities();
    ASSERT_EQ (lights.size(), 64u) << "notes 36 .. 99 only";
    // Scene 0 plays and gives 19, scene 1 has a filled slot on the first track that is not playing
    // and gives 13, scene 2 has none and gives 0.
    EXPECT_EQ (lights[0], 19);
    EXPECT_EQ (lights[1], 13);
    EXPECT_EQ (lights[2], 0);
}

TEST_F (EngineGrid, CapturingRecordsTheLaunchesAndStopsOfTheGrid)
{
    updater = std::make_unique<engine::PlanUpdater> (*edit, player, options());
    grid.toggleCapture();
    grid.launchScene (0);
    play (2);
    grid.launchScene (0); // already playing: no second start
    // One start for each of the two tracks with a slot in scene 0; launching again adds nothing
    // while those starts are open.
    ASSERT_EQ (grid.launchHistory.size(), 2u);
    // Relaunched, the slots wait for the bar to start again while they still
    // sound: "stop" must stop them all the same.
    grid.stopAll();
    ASSERT_EQ (grid.launchHistory.size(), 4u);
    EXPECT_TRUE (grid.launchHistory[0].started);
    EXPECT_TRUE (grid.launchHistory[1].started);
    EXPECT_FALSE (grid.launchHistory[2].started);
    EXPECT_FALSE (grid.launchHistory[3].started);
    // Runs past the bar line where the relaunch was due, so a stop that left it queued would show
    // up as playing.
    play (2 * 44100 / 512 + 2);
    EXPECT_EQ (state (0, 0), engine::LaunchHandle::State::stopped);
    EXPECT_EQ (state (1, 0), engine::LaunchHandle::State::stopped);
}

//==============================================================================
TEST (PadGrid, PagesOfEightFollowTheSceneCountTheButtonAndThePlayingScene)
{
    int scenes = 12, current = -1;
    std::vector<int> launched;
    PadGrid pads;
    pads.sceneCountFn = [&] { return scenes; };
    pads.currentSceneFn = [&] { return current; };
    pads.onLaunch = [&] (int s) { launched.push_back (s); };
    // At 800 px a full page of eight has pads of 100 px, so x = 10 is pad 0 and x = 790 is pad 7.
    pads.setSize (800, 60);

    EXPECT_EQ (pads.pageCount(), 2);
    pads.clickAt ({ 10, 40 });
    pads.clickAt ({ 790, 40 });
    EXPECT_EQ (launched, (std::vector<int>{ 0, 7 }));

    // Nearly the same x as the click on pad 7, but near the top edge: the page button covers only
    // the upper corner of that pad.
    pads.clickAt ({ 780, 8 }); // the page button, never a pad
    EXPECT_EQ (pads.currentPage(), 1);
    EXPECT_EQ (pads.padBounds (9).getWidth(), 200) << "page 2 shows 4 pads, a quarter each";
    // Pads are numbered by scene across pages: 610 / 200 = 3, and page 2 starts at scene 8, so the
    // hit is 11.
    EXPECT_EQ (pads.padAt ({ 610, 40 }), 11);
    pads.clickAt ({ 780, 8 });
    EXPECT_EQ (pads.currentPage(), 0) << "the button wraps";
    EXPECT_EQ (launched.size(), 2u);

    current = 10; // launched elsewhere: the next tick turns to its page
    // Called directly so the test needs no running message loop.
    pads.timerCallback();
    EXPECT_EQ (pads.currentPage(), 1);

    scenes = 5; // the song shrank: the page falls back to the last that exists
    // Holds without a tick, as the page is brought into range when it is asked for.
    EXPECT_EQ (pads.currentPage(), 0);
    pads.clickAt ({ 780, 8 });
    // Five pads share 800 px at 160 each, so x = 780 lies in pad 4.
    EXPECT_EQ (launched.back(), 4) << "with one page the corner is a pad";
}

//==============================================================================
// Pictures to look at: app/build/tests/gallery/live/.

namespace
{
juce::File galleryFile (const juce::String& name)
{
    auto dir = juce::File (VEXADAW_GALLERY_DIR).getChildFile ("live");
    dir.createDirectory();
    return dir.getChildFile (name);
}

// Paints the component with its children into an image, so no window has to be open.
void writePng (juce::Component& c, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    auto file = galleryFile (name);
    // A JUCE file stream opens an existing file at its end, so an old picture has to go first or
    // the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST_F (EngineGrid, GalleryShowsPlayingQueuedAndPointedCells)
{
    song.tracks[0].slots[0].follow = "next";
    song.tracks[0].slots[0].followChance = 0.5;
    song.tracks[0].slots[0].sourceBpm = 120;
    song.tracks[1].slots.push_back (filledSlot (4, { note (0, 1, 50), note (1, 1, 53), note (2, 2, 57) }));
    song.tracks[1].slots[1].follow = "any";
    // The edit from the constructor knows nothing of the slot just added; without a rebuild there
    // would be no handle for it.
    edit = buildEdit (*engine, song, 0);
    ASSERT_NE (grid.launchHandleFor (1, 1), nullptr);
    // No audio runs here, so the preview fields supply the playing cell and its progress for the
    // picture.
    grid.previewPlayingTrack = 0;
    grid.previewPlayingScene = 0;
    grid.previewProgress = 0.62;
    grid.launchHandleFor (1, 1)->play(); // queued: no block has run
    grid.pointedTrack = 0;
    grid.pointedScene = 1;
    grid.hoverTrack = 1;
    grid.hoverScene = 2;
    grid.setSize (900, 220);
    EXPECT_TRUE (grid.launchHandleFor (1, 1)->isQueued());
    writePng (grid, "grid.png");

    grid.capturing = true;
    writePng (grid, "grid_capturing.png");

    PadGrid pads;
    int current = 1;
    pads.sceneCountFn = [this] { return grid.sceneCount(); };
    pads.sceneNameFn = [this] (int s) { return grid.sceneName (s); };
    pads.currentSceneFn = [&] { return current; };
    pads.setSize (4 * 123, 70);
    // Four scenes at 123 px each, the same pitch as the grid's narrowest columns.
    pads.hoverPad = 2;
    writePng (pads, "pads.png");
    song.tracks[0].slots.resize (12);
    pads.setSize (8 * 123, 70);
    current = 9;
    // Twelve scenes now make two pages; the tick turns to the second, which holds scene 9.
    pads.timerCallback();
    writePng (pads, "pads_page2.png");
    SUCCEED();
}

TEST_F (GridFixture, SlotAudioOutsideTheProjectIsNeverReadForItsWaveform)
{
    buildertest::TempRoot project;
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("vexadaw-outside-" + juce::String ((int)::getpid()));
    const auto wave = [] (int i) { return 0.8f * (float)std::sin (i * 0.05); };
    // Both files hold the same samples, so only where they lie can explain a different read count.
    const auto secret = buildertest::writeWav (outside.getChildFile ("secret.wav"), 4410, wave);
    buildertest::writeWav (project.root.getChildFile ("audio/inside.wav"), 4410, wave);
    // Must succeed for the link case to mean anything: a missing file would give no reads either.
    ASSERT_TRUE (secret.createSymbolicLink (project.root.getChildFile ("audio/escape.wav"), true));

    // How often painting the grid with one slot on this audio opens a file.
    auto& cache = *AudioPeakCache::getInstance();
    const auto readsToPaint = [&] (const juce::String& path)
    {
        song.tracks[0].slots = { filledSlot (4, {}, path) };
        // Reads left over from an earlier path must finish before the count is taken, or they
        // would be charged to this one.
        EXPECT_TRUE (cache.waitUntilIdle (10000));
        const auto before = cache.readCount();
        // Two paints, each followed by a wait: the first starts the read, and the second must find
        // the result in the cache, which is why an inside file counts 1 and not 2.
        for (int i = 0; i < 2; ++i)
        {
            grid.createComponentSnapshot (grid.getLocalBounds());
            EXPECT_TRUE (cache.waitUntilIdle (10000));
        }
        return cache.readCount() - before;
    };

    // The check can fail: a slot inside the project is read for its waveform.
    EXPECT_EQ (readsToPaint ("audio/inside.wav"), 1);
    for (const auto& path :
         { secret.getFullPathName(), "../" + outside.getFileName() + "/secret.wav", juce::String ("audio/escape.wav") })
        EXPECT_EQ (readsToPaint (path), 0) << path;
    outside.deleteRecursively();
}
