// The arithmetic and rules behind the hand commands: the transport display
// and typed positions, the loop button's region, the view, tap tempo, new
// songs, return buses, the rack's slots, track renames and the save chip.
#include "WindowTestSupport.h"
#include "song/SongReader.h"
#include "song/TrackRename.h"
#include "window/SongCommands.h"
#include "window/TapTempo.h"
#include "window/TimelineMaths.h"
#include "window/TransportLCD.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Parses a JSON literal into a song for the tests below. A parse failure is recorded with EXPECT,
// because gtest's ASSERT macros cannot return from a function with a result; the test then runs on
// with whatever the parser left in the song.
Song songOf (const char* json)
{
    Song song;
    EXPECT_TRUE (parseSongText (json, song));
    return song;
}

// No meterMap here, and the expected values below count 4 quarter notes to a bar, so 40 bars make
// 160 beats.
const char* fourFour = R"({"bpm": 120, "lengthBars": 40, "tracks": [{"name": "keys", "notes": []}]})";
const char* sixEight =
    R"({"bpm": 120, "lengthBars": 16, "meterMap": [{"bar": 0, "num": 6, "den": 8}], "tracks": [{"name": "a"}]})";
} // namespace

TEST (TransportDisplay, TextTable)
{
    const auto song = songOf (fourFour);
    const auto compound = songOf (sixEight);
    struct Case
    {
        // A pointer, so that one table can mix rows for both meters.
        const Song* song;
        double seconds, beat;
        const char* text;
    };
    // Beats are quarter notes counted from 0, while the display counts bar, beat and sixteenth
    // from 1. Beat 9.0 is two bars of 4 plus 1, shown as 3.2.1, and 9.25 moves the last field on
    // by one. Seconds and beat are independent inputs, so a row may pair values that no real tempo
    // would. Negative input shows the start of the song.
    const Case cases[] = {
        { &song, 0.0, 0.0, "1.1.1  |  0:00.0" },
        { &song, 125.4, 9.0, "3.2.1  |  2:05.4" },
        { &song, 125.4, 9.25, "3.2.2  |  2:05.4" },
        // Rounded to tenths before splitting: never "0:60.0".
        { &song, 59.96, 0.0, "1.1.1  |  1:00.0" },
        { &song, 59.94, 0.0, "1.1.1  |  0:59.9" },
        { &song, 5.3, 0.0, "1.1.1  |  0:05.3" },
        // A beat a hair below a whole value (tempo maths) is that beat.
        { &song, 0.0, 4.0 - 1e-9, "2.1.1  |  0:00.0" },
        // 6/8: a bar holds 3 quarter notes, beats are eighths.
        { &compound, 0.0, 3.5, "2.2.1  |  0:00.0" },
        { &song, -2.0, -1.0, "1.1.1  |  0:00.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (transportDisplayText (*c.song, c.seconds, c.beat), c.text) << c.seconds << " s, beat " << c.beat;
}

TEST (TransportDisplay, TypedPositions)
{
    const auto song = songOf (fourFour);
    const auto compound = songOf (sixEight);
    struct Case
    {
        const Song* song;
        const char* text;
        bool valid, seconds;
        double value;
    };
    // A plain number is a bar and an optional beat, both from 1, and gives quarter notes: "5.3" is
    // 4 * 4 + 2 = 18. In 6/8, "2.2" is one bar of 3 plus one eighth, 3.5. A colon makes it minutes
    // and seconds instead, so "1:30" is 90 with the seconds flag set. "0.0" lies before bar 1 and
    // lands on 0.
    const Case cases[] = {
        { &song, "5", true, false, 16.0 },      { &song, "5.3", true, false, 18.0 },
        { &song, "1:30", true, true, 90.0 },    { &song, "0.0", true, false, 0.0 },
        { &song, " 2 ", true, false, 4.0 },     { &song, "999", true, false, 160.0 }, // clamped to the song
        { &compound, "2.2", true, false, 3.5 }, { &song, "abc", false, false, 0.0 },
        { &song, "1;rm", false, false, 0.0 },   { &song, "", false, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto p = parseTypedPosition (c.text, *c.song);
        EXPECT_EQ (p.valid, c.valid) << c.text;
        // A rejected text promises nothing about the other two fields, so the zeros in those rows
        // are fillers and are not compared.
        if (! c.valid)
            continue;
        EXPECT_EQ (p.isSeconds, c.seconds) << c.text;
        EXPECT_NEAR (p.value, c.value, 1e-9) << c.text;
    }
}

TEST (LoopButton, EightBarsFromThePlayheadBar)
{
    const auto song = songOf (fourFour);
    // Beat 37 lies in the bar that starts at 36, which is bar 10 counted from 1. Eight bars of 4
    // beats add 32, so the end is 68, and lastBar is the last bar inside the region, not the one
    // after it.
    auto r = loopRegionAtPlayhead (song, song, 37.0);
    EXPECT_DOUBLE_EQ (r.start, 36.0);
    EXPECT_DOUBLE_EQ (r.end, 68.0);
    EXPECT_EQ (r.firstBar, 10);
    EXPECT_EQ (r.lastBar, 17);

    // The song ends earlier: the region stops there.
    auto shortSong = songOf (R"({"bpm": 120, "lengthBars": 12, "tracks": [{"name": "a"}]})");
    // Twelve bars end at beat 48, so only bars 10 to 12 are left of the eight.
    r = loopRegionAtPlayhead (shortSong, shortSong, 37.0);
    EXPECT_DOUBLE_EQ (r.end, 48.0);
    EXPECT_EQ (r.lastBar, 12);
}

TEST (TimelineView, ClampSpanAndLaneScale)
{
    // A zoom at or below the fit value shows the whole song.
    auto v = clampTimelineView ({ 10.0, 5.0 }, 160.0, 800.0);
    // The fit value is 800 px / 160 beats = 5 px per beat. It is stored as zoom 0, not as 5, and
    // the scroll goes back to 0 with it.
    EXPECT_EQ (v.zoom, 0.0);
    EXPECT_EQ (v.scroll, 0.0);
    // At 20 px per beat the 800 px show 40 beats, so the largest scroll is 160 - 40 = 120.
    v = clampTimelineView ({ 150.0, 20.0 }, 160.0, 800.0);
    EXPECT_EQ (v.zoom, 20.0);
    EXPECT_DOUBLE_EQ (v.scroll, 120.0) << "scroll stops where the song's end meets the right edge";
    v = clampTimelineView ({ -3.0, 20.0 }, 160.0, 800.0);
    EXPECT_EQ (v.scroll, 0.0);

    EXPECT_FALSE (viewForSpan (4.0, 0.005, 1000, 800.0, 160.0).has_value());
    auto span = viewForSpan (4.0, 8.0, 1010, 800.0, 160.0);
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE (span.has_value());
    EXPECT_DOUBLE_EQ (span->zoom, 80.0) << "at most 80 px per beat";
    EXPECT_DOUBLE_EQ (span->scroll, 4.0);

    float scale = 1.0f;
    // Each step multiplies by 1.12, and 1.12 cubed is 1.404928. Nine more steps would pass 3.8, so
    // the check after them sees the upper limit of 3.2.
    for (int i = 0; i < 3; ++i)
        scale = stepLaneScale (scale, 1);
    EXPECT_NEAR (scale, 1.404928f, 1e-5f);
    for (int i = 0; i < 9; ++i)
        scale = stepLaneScale (scale, 1);
    EXPECT_EQ (scale, 3.2f);
    EXPECT_NEAR (stepLaneScale (stepLaneScale (1.0f, 1), -1), 1.0f, 1e-6f) << "one '-' undoes one '+'";
    // Direction 0 is a reset to 1, whatever the scale was.
    EXPECT_EQ (stepLaneScale (2.0f, 0), 1.0f);

    const double snaps[] = { 0.0, 4.0, 1.0, 0.5, 0.25, 0.125 };
    // Ids start at 1 while the array starts at 0. Ids outside 1 to 6 take the value at the nearer
    // end, as the two checks after the loop show.
    for (int id = 1; id <= 6; ++id)
        EXPECT_EQ (snapStepForId (id), snaps[id - 1]);
    EXPECT_EQ (snapStepForId (0), 0.0);
    EXPECT_EQ (snapStepForId (99), 0.125);
}

TEST (Views, MixAndLiveAreTwins)
{
    struct Case
    {
        CentreToggles before;
        bool mixClicked, nowOn;
        bool mix, liveOn, arrange;
    };
    // The three flags of the state before the click are Mix, Live and arrangement; nowOn is the
    // clicked button's new state. Switching one button on switches the other off, and the
    // arrangement returns only when both are off, as in the last row.
    const Case cases[] = {
        { { false, false, true }, true, true, true, false, false },
        { { true, false, false }, false, true, false, true, false }, // Live while Mix is on
        { { false, true, false }, true, true, true, false, false },  // Mix while Live is on
        { { true, false, false }, true, false, false, false, true },
    };
    for (const auto& c : cases)
    {
        auto after = clickCentreToggle (c.before, c.mixClicked, c.nowOn);
        EXPECT_EQ (after.mixOn, c.mix);
        EXPECT_EQ (after.liveOn, c.liveOn);
        EXPECT_EQ (after.arrangeShown, c.arrange);
    }
    // Several flags may be set at once, and the earlier argument wins. The indices do not follow
    // that priority, and 1 is the result when no flag is set.
    EXPECT_EQ (currentViewIndex (true, true, true, true), 0);
    EXPECT_EQ (currentViewIndex (false, true, true, true), 2);
    EXPECT_EQ (currentViewIndex (false, false, true, true), 4);
    EXPECT_EQ (currentViewIndex (false, false, false, true), 3);
    EXPECT_EQ (currentViewIndex (false, false, false, false), 1);
}

TEST (LevelMeters, LaneToEditTrack)
{
    // 3 song tracks, 2 extra take lanes, then buses; the take has 5 tracks.
    struct Case
    {
        int lane;
        bool takePlaying;
        int track;
    };
    // Lanes 0 to 2 are the song's, 3 and 4 the take's, and buses start at 5. A take lane has no
    // track to meter unless the take plays, hence -1 for lane 3.
    const Case cases[] = {
        { 0, false, 0 },   { 2, false, 2 }, { 3, false, -1 },
        { 4, true, 4 },    { 5, false, 3 }, // the first bus follows the song's 3 tracks
        { 5, true, 5 },                     // ... or the take's 5 while it plays
        { -1, false, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (meterTrackForLane (c.lane, 3, 2, c.takePlaying, 5, 3), c.track) << c.lane << " " << c.takePlaying;
}

TEST (TapTempo, PressTable)
{
    TapTempo tap;
    // Press times are in milliseconds. The first two presses give only a count; the third gives a
    // tempo, here 60000 / 500 = 120.
    EXPECT_EQ (TapTempo::statusText (tap.press (1000)), "tap: keep going (1/3)");
    EXPECT_EQ (TapTempo::statusText (tap.press (1500)), "tap: keep going (2/3)");
    auto third = tap.press (2000);
    ASSERT_TRUE (third.bpm.has_value());
    EXPECT_EQ (TapTempo::statusText (third), "tap -> 120.0 bpm");
    EXPECT_EQ (TapTempo::statusText (tap.press (4500)), "tap: keep going (1/3)") << "a 2.5 s gap restarts";

    // Eight quick presses: the first (far off) one falls out of the mean.
    TapTempo eight;
    eight.press (0);
    // These presses come 400 ms apart from 1900 on, which is 150 bpm. If the press at 0 still
    // counted, the mean gap at 4700 would be 4700 / 8 = 587.5 ms, or about 102 bpm.
    for (int i = 1; i < 8; ++i)
        eight.press (1500 + i * 400.0);
    auto last = eight.press (1500 + 8 * 400.0);
    EXPECT_EQ (last.presses, 7);
    EXPECT_NEAR (*last.bpm, 150.0, 1e-9);

    TapTempo limits;
    limits.press (0), limits.press (100);
    // Gaps of 100 ms would be 600 bpm; the result stops at 220.
    EXPECT_EQ (*limits.press (200).bpm, 220.0);
}

TEST (NewSong, TakesTheFirstFreeNameAndNeverOverwrites)
{
    test::FixtureRoot fx;
    auto songs = fx.root.getChildFile ("songs");
    fx.writeSong ("untitled_1");
    fx.writeSong ("untitled_2");
    juce::String error;
    auto file = createUntitledSong (songs, error);
    EXPECT_EQ (file.getFileName(), "untitled_3.json") << error;
    Song song;
    ASSERT_TRUE (parseSong (file, song));
    EXPECT_EQ (song.tracks.size(), 4u);
    EXPECT_EQ (song.tracks[2].source.id, "bass_warm");
    EXPECT_EQ (song.tracks[2].gainDb, -9.0);
    EXPECT_EQ (song.master.at (0).id, "fx_brickwall");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // Every name taken: an error, nothing written, nothing left behind.
    for (int i = 1; i <= 998; ++i)
        songs.getChildFile ("untitled_" + juce::String (i) + ".json").replaceWithText ("keep " + juce::String (i));
    // Counts files of every kind, so a leftover temporary file would show up as well as a new
    // song.
    const int before = songs.getNumberOfChildFiles (juce::File::findFiles, "*");
    error.clear();
    EXPECT_EQ (createUntitledSong (songs, error), juce::File());
    EXPECT_TRUE (error.contains ("untitled_998")) << error;
    EXPECT_EQ (songs.getNumberOfChildFiles (juce::File::findFiles, "*"), before);
    // The loop above replaced the song made earlier with this text, so finding it again shows that
    // the failed call overwrote nothing.
    EXPECT_EQ (songs.getChildFile ("untitled_3.json").loadFileAsString(), "keep 3");
}

TEST (AddTrack, MenuItemsMakeTheirTracks)
{
    struct Case
    {
        const char *section, *id, *name, *kind, *sourceId;
        double gainDb;
    };
    // The audio row needs no id, unlike the faust one checked after the loop. For a plugin the
    // track name is lower-cased while the source id keeps its spelling, and the starting gain
    // depends on the section.
    const Case cases[] = {
        { "audio", "", "audio", "audio", "", 0.0 },
        { "faust", "bass_warm", "bass_warm", "faust", "bass_warm", -6.0 },
        { "sample", "808", "808", "sample", "808", -8.0 },
        { "vst3", "Dexed", "dexed", "vst3", "Dexed", -9.0 },
    };
    for (const auto& c : cases)
    {
        auto track = trackForMenuItem (c.section, c.id);
        ASSERT_TRUE (track.has_value()) << c.section;
        EXPECT_EQ (track->name, c.name);
        EXPECT_EQ (track->source.kind, c.kind);
        EXPECT_EQ (track->source.id, c.sourceId);
        EXPECT_EQ (track->gainDb, c.gainDb);
    }
    EXPECT_FALSE (trackForMenuItem ("faust", " ").has_value());
    EXPECT_FALSE (trackForMenuItem ("other", "x").has_value());
}

TEST (ReturnBuses, IdsAndPresets)
{
    Song song;
    // Each id is chosen against the buses already pushed, so the song must grow inside the loop:
    // the third "verb" meets verb and verb2 and becomes verb3. The "empty" kind takes its ids from
    // "bus".
    for (auto kind : { "verb", "verb", "verb", "empty", "empty", "delay" })
        song.buses.push_back (makeReturnBus (kind, freeBusId (song, kind)));
    const char* ids[] = { "verb", "verb2", "verb3", "bus", "bus2", "delay" };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (song.buses[i].id, ids[i]);
    EXPECT_TRUE (song.buses[3].fx.empty());
    ASSERT_EQ (song.buses[5].fx.size(), 1u);
    EXPECT_EQ (song.buses[5].fx[0].id, "fx_dubdelay");
    EXPECT_EQ (song.buses[5].fx[0].params.at ("time"), 375.0f);
}

TEST (EffectRack, TargetsAndSelection)
{
    // Channels from 0 up are tracks, -1 is the master, and buses count downwards from -2, so the
    // bus index is -2 - channel: -3 gives bus 1.
    EXPECT_EQ (rackTargetForChannel (3), (RackTarget{ RackTarget::track, 3 }));
    EXPECT_EQ (rackTargetForChannel (-1), (RackTarget{ RackTarget::master, 0 }));
    EXPECT_EQ (rackTargetForChannel (-2), (RackTarget{ RackTarget::bus, 0 }));
    EXPECT_EQ (rackTargetForChannel (-3), (RackTarget{ RackTarget::bus, 1 }));

    // Selected slot after a removal: the selected effect keeps its selection.
    struct Case
    {
        int selected, removed, after;
    };
    // Removing a slot before the selected one moves the selection down by one, removing a later
    // one leaves it, and removing the selected slot itself gives -1. With nothing selected, -1
    // must stay -1 and not drop to -2.
    for (auto c : { Case{ 2, 0, 1 }, Case{ 0, 0, -1 }, Case{ 1, 3, 1 }, Case{ -1, 0, -1 }, Case{ 3, 3, -1 } })
        EXPECT_EQ (selectedSlotAfterRemoval (c.selected, c.removed), c.after) << c.selected << " " << c.removed;
}

TEST (TrackRename, CutsTheNameAndTakesItsControlsAlong)
{
    auto song = songOf (R"({"bpm": 120, "tracks": [{"name": "lead"}, {"name": "bass"}],
        "midiMap": [{"cc": 21, "track": "lead", "param": "volume"}, {"cc": 22, "track": "bass", "param": "pan"}]})");
    std::map<juce::String, int> heights{ { "lead", 90 }, { "bass", 40 } };

    // Spaces at the ends are trimmed before the cut to 24 characters, so they do not use up any of
    // the length.
    EXPECT_TRUE (renameTrack (song, 0, "  a name of thirty characters!!  "));
    EXPECT_EQ (song.tracks[0].name, "a name of thirty charact");
    EXPECT_EQ (song.tracks[0].name.length(), 24);
    EXPECT_EQ (song.midiMap[0].track, "a name of thirty charact") << "the learned control follows the track";
    EXPECT_EQ (song.midiMap[1].track, "bass");
    // The heights are keyed by track name outside the song, so renaming the track does not touch
    // them. The key must move to the name the song ended up with, not the longer one that was
    // typed.
    renameTrackKey (heights, "lead", song.tracks[0].name);
    EXPECT_EQ (heights.count ("lead"), 0u);
    EXPECT_EQ (heights.at ("a name of thirty charact"), 90);

    // A blank name, the track's present name and an index past the last track all return false and
    // leave the song as it was.
    EXPECT_FALSE (renameTrack (song, 1, "   "));
    EXPECT_FALSE (renameTrack (song, 1, "bass"));
    EXPECT_FALSE (renameTrack (song, 7, "x"));
    EXPECT_EQ (song.tracks[1].name, "bass");
}

TEST (SaveChip, TextTable)
{
    struct Case
    {
        bool dirty;
        int ticks;
        // Unsigned 32-bit, so that now - saved stays right across a wrap: 3000 - 0xffffff00 is
        // 3256 ms, shown as 3s.
        juce::uint32 now, saved;
        const char* text;
    };
    // Unsaved rows use only the ticks, with 1s as the least shown even for a negative count. Saved
    // rows use only the two times: whole seconds, rounded down, up to 99s, then whole minutes from
    // 100000 ms on.
    const Case cases[] = {
        { true, 31, 0, 0, "2s" },
        { true, 1, 0, 0, "1s" },
        { true, -5, 0, 0, "1s" },
        { false, 0, 100000, 0, "1m" },
        { false, 0, 99999, 0, "99s" },
        { false, 0, 5000, 5000, "0s" },
        { false, 0, 3000, 0xffffff00u, "3s" }, // the millisecond counter wrapped
    };
    for (const auto& c : cases)
        EXPECT_EQ (SaveChip::chipText (c.dirty, c.ticks, c.now, c.saved), c.text) << c.ticks << " " << c.now;
}
