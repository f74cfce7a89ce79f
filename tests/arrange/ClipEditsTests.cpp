// Clip commits, clip block drags, track names and moves, the index sets that
// follow the tracks, loop-region notes, loop to the selection and
// automation point edits, as song edits.
#include "arrange/ClipEdits.h"
#include "arrange/SetShift.h"
#include "song/SongReader.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// These tests run song edits on small parsed songs and compare the result with worked values. Clip
// edits are addressed by track, clip index and a kind number with one value, and the value's
// meaning depends on the kind. Checks on the indices come before the undo hook, so a call that
// finds no target leaves no undo step. Edits that insert, remove or move things shift later
// indices, which is why index sets have helpers of their own and why tests read new items from the
// end of a list. Automation drags also carry a flag from call to call, so that many small moves
// make one undo step.
Song songOf (const char* json)
{
    Song song;
    EXPECT_TRUE (parseSongText (json, song));
    return song;
}

/** Drums holds one clip from 4 to 8 (source tempo 120, offset 1 s, fade-out 1)
    in a 4-bar song of 16 beats; Bass holds one from 0 to the song end. */
const char* clipSong = R"({"bpm": 90, "lengthBars": 4, "tracks": [
  {"name": "Drums", "source": {"kind": "audio"}, "audioClips": [
    {"file": "d.wav", "startBeat": 4, "lengthBeats": 4, "offsetSec": 1, "sourceBpm": 120, "fadeOutBeats": 1}]},
  {"name": "Bass", "source": {"kind": "audio"}, "audioClips": [{"file": "b.wav", "startBeat": 0}]}]})";
} // namespace

// Applies single-value clip edits, each to a fresh song, and compares the entire clip, so a kind
// that disturbs a field it should leave alone fails too.
TEST (ClipEdits, KindTable)
{
    struct Case
    {
        const char* what;
        int kind;
        double value;
        // The full state expected afterwards. The clip begins as start 4, length 4, offset 1, no
        // fade-in, fade-out 1 and gain 0.
        double start, length, offset, fadeIn, fadeOut, gain;
        const char* curve;
        const char* summary;
    };
    // Trimming the start moves the file offset along at the source tempo, 0.5 second per beat at
    // 120 BPM, not at the song's 90. To 5: one beat, 1 + 0.5 = 1.5. To 7.9: held at 8 - 0.25 =
    // 7.75, so 3.75 beats and 1 + 1.875 = 2.875. To -2: start 0, and 1 - 2 = -1 is held at 0.
    // Fades are limited to the clip's length, gain to -60 to 12, and curve numbers to the first
    // and last curve.
    const Case cases[] = {
        { "move before 0", 0, -3.0, 0.0, 4.0, 1.0, 0.0, 1.0, 0.0, "", "clip_move on Drums" },
        { "move past the end", 0, 40.0, 15.75, 4.0, 1.0, 0.0, 1.0, 0.0, "", "clip_move on Drums" },
        { "trim start to 5", 1, 5.0, 5.0, 3.0, 1.5, 0.0, 1.0, 0.0, "", "clip_trim on Drums" },
        { "trim start to 7.9 keeps a quarter beat", 1, 7.9, 7.75, 0.25, 2.875, 0.0, 1.0, 0.0, "",
          "clip_trim on Drums" },
        { "trim start below 0 never lowers the offset below 0", 1, -2.0, 0.0, 8.0, 0.0, 0.0, 1.0, 0.0, "",
          "clip_trim on Drums" },
        { "trim end to 0.1 shortens the fade", 2, 0.1, 4.0, 0.25, 1.0, 0.0, 0.25, 0.0, "", "clip_trim on Drums" },
        { "fade in of 10 on 4 beats", 3, 10.0, 4.0, 4.0, 1.0, 4.0, 1.0, 0.0, "", "clip_fade on Drums" },
        { "fade out below 0", 4, -1.0, 4.0, 4.0, 1.0, 0.0, 0.0, 0.0, "", "clip_fade on Drums" },
        { "gain 20", 5, 20.0, 4.0, 4.0, 1.0, 0.0, 1.0, 12.0, "", "clip_gain on Drums" },
        { "gain -100", 5, -100.0, 4.0, 4.0, 1.0, 0.0, 1.0, -60.0, "", "clip_gain on Drums" },
        { "curve 7", 9, 7.0, 4.0, 4.0, 1.0, 0.0, 1.0, 0.0, "s", "clip_fade on Drums" },
        { "curve -1", 9, -1.0, 4.0, 4.0, 1.0, 0.0, 1.0, 0.0, "linear", "clip_fade on Drums" },
        { "unknown kind", 12, 1.0, 4.0, 4.0, 1.0, 0.0, 1.0, 0.0, "", "edit on Drums" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto song = songOf (clipSong);
        int snapshots = 0;
        const auto edit = applyClipEdit (song, 0, 0, c.kind, c.value, [&] { ++snapshots; });
        // The unknown kind also takes its snapshot, although it leaves the clip as it was.
        EXPECT_EQ (snapshots, 1);
        const auto& clip = song.tracks[0].audioClips[0];
        EXPECT_DOUBLE_EQ (clip.startBeat, c.start);
        EXPECT_DOUBLE_EQ (clip.lengthBeats, c.length);
        EXPECT_DOUBLE_EQ (clip.offsetSec, c.offset);
        EXPECT_DOUBLE_EQ (clip.fadeInBeats, c.fadeIn);
        EXPECT_DOUBLE_EQ (clip.fadeOutBeats, c.fadeOut);
        EXPECT_DOUBLE_EQ (clip.gainDb, c.gain);
        EXPECT_EQ (clip.fadeCurve, c.curve);
        EXPECT_EQ (edit.summary, c.summary);
        EXPECT_EQ (edit.touched, juce::StringArray ("Drums"));
    }

    // Out-of-range indices: nothing, not even a snapshot.
    auto song = songOf (clipSong);
    int snapshots = 0;
    // One past the end and -1, for the track and then for the clip: the song has two tracks with
    // one clip each.
    for (const auto& [t, c] : std::vector<std::pair<int, int>>{ { -1, 0 }, { 2, 0 }, { 0, 1 }, { 0, -1 } })
        EXPECT_FALSE (applyClipEdit (song, t, c, 0, 1.0, [&] { ++snapshots; }).snapshot);
    EXPECT_EQ (snapshots, 0);
}

// A split shortens the clip in place and appends the rest as a new clip. Each part has to keep at
// least 0.1 beat.
TEST (ClipEdits, SplitsLeaveTwoRealParts)
{
    // At 2.05 on a clip starting at 2: the split moves to 2.1; the right part
    // goes to the end of the list, its file offset advanced at the source tempo.
    auto song = songOf (R"({"bpm": 120, "lengthBars": 4, "tracks": [{"name": "a", "source": {"kind": "audio"},
        "audioClips": [{"file": "x.wav", "startBeat": 2, "lengthBeats": 2, "fadeInBeats": 0.5, "fadeOutBeats": 1}],
        "notes": []}, {"name": "b"}]})");
    // A second clip, moved to beat 8, shows where the right part goes: the list then reads left
    // part, this clip, right part.
    song.tracks[0].audioClips.push_back (song.tracks[0].audioClips[0]);
    song.tracks[0].audioClips[1].startBeat = 8.0;
    const auto edit = applyClipEdit (song, 0, 0, clipSplit, 2.05, [] {});
    EXPECT_EQ (edit.tool, "hand.clip_split");
    const auto& clips = song.tracks[0].audioClips;
    ASSERT_EQ (clips.size(), 3u);
    EXPECT_NEAR (clips[0].lengthBeats, 0.1, 1e-12);
    // The fade-out of 1 beat is cut down to the 0.1 beat that the left part has left.
    EXPECT_NEAR (clips[0].fadeOutBeats, 0.1, 1e-12);
    EXPECT_EQ (clips[1].startBeat, 8.0);
    EXPECT_NEAR (clips[2].startBeat, 2.1, 1e-12);
    EXPECT_NEAR (clips[2].lengthBeats, 1.9, 1e-12);
    // 0.1 beat at 120 BPM is 0.05 second of the file.
    EXPECT_NEAR (clips[2].offsetSec, 0.05, 1e-12);
    // The fade-in belongs to the start of the original clip, so it stays with the left part only.
    EXPECT_EQ (clips[2].fadeInBeats, 0.0);

    // A clip under 0.2 beat would leave a part of 0.1 beat or less, or a
    // negative one (the old rule split such a clip at start + 0.1 anyway):
    // refused, with the reason and no undo step.
    song.tracks[0].audioClips[0].lengthBeats = 0.15;
    int snapshots = 0;
    const auto refused = applyClipEdit (song, 0, 0, clipSplit, 2.05, [&] { ++snapshots; });
    EXPECT_FALSE (refused.changed);
    EXPECT_EQ (snapshots, 0);
    EXPECT_EQ (refused.status, "a clip shorter than 0.2 beat cannot be split");
    EXPECT_EQ (song.tracks[0].audioClips.size(), 3u);
    // Exactly 0.2 beat splits into two tenths.
    song.tracks[0].audioClips[0].lengthBeats = 0.2;
    // Beat 9 is far behind this clip, which covers 2 to 2.2. The split point is held 0.1 beat
    // before the end, and this is also 0.1 after the start.
    EXPECT_TRUE (applyClipEdit (song, 0, 0, clipSplit, 9.0, [] {}).changed);
    EXPECT_NEAR (song.tracks[0].audioClips.back().lengthBeats, 0.1, 1e-12);
}

TEST (ClipEdits, CloneRemoveAndBlockDrags)
{
    auto song = songOf (clipSong);
    // For a clone the value is the beat where the copy starts; the original stays at 0 and keeps
    // index 0.
    applyClipEdit (song, 1, 0, clipClone, 6.0, [] {});
    ASSERT_EQ (song.tracks[1].audioClips.size(), 2u);
    EXPECT_EQ (song.tracks[1].audioClips[1].startBeat, 6.0);
    // Removing index 0 takes the original away and the clone moves down into its place.
    applyClipEdit (song, 1, 0, clipRemove, 0.0, [] {});
    ASSERT_EQ (song.tracks[1].audioClips.size(), 1u);
    EXPECT_EQ (song.tracks[1].audioClips[0].startBeat, 6.0);

    // Clips lit on two tracks: a drag of one moves them all.
    const ClipSelection both{ { 0, { 0 } }, { 1, { 0 } } };
    // The selection spans two tracks, so it decides what moves, and the track and clip set passed
    // after it do not limit the drag. Each clip shifts by 2: 4 to 6 on Drums, 6 to 8 on Bass.
    auto edit = moveClipBlock (song, both, 0, { 0 }, 2.0, false, [] {});
    EXPECT_EQ (edit.summary, "clip block x2 across 2 tracks");
    EXPECT_EQ (edit.tool, "hand.clip_move");
    EXPECT_EQ (song.tracks[0].audioClips[0].startBeat, 6.0);
    EXPECT_EQ (song.tracks[1].audioClips[0].startBeat, 8.0);
    // One track: the given clips, cloned.
    edit = moveClipBlock (song, { { 0, { 0 } } }, 0, { 0 }, -10.0, true, [] {});
    EXPECT_EQ (edit.summary, "clip block x1 on Drums");
    EXPECT_EQ (edit.tool, "hand.clip_clone");
    // The clone of the clip at 6 would start at -4 and is held at 0. It is appended, so the
    // original is still index 0.
    EXPECT_EQ (song.tracks[0].audioClips[1].startBeat, 0.0);
    // Clip 9 does not exist. Unlike moveBlock with stale indices, this takes no snapshot.
    EXPECT_FALSE (moveClipBlock (song, {}, 0, { 9 }, 1.0, false, [] {}).snapshot);
}

// A copy's name is the original's without its trailing number, followed by the first free number
// from 2 on.
TEST (TrackEdits, CopyNames)
{
    auto song = songOf (R"({"tracks": [{"name": "Bass"}, {"name": "808"}, {"name": " Lead 7 "},
                                       {"name": "Pad 2"}, {"name": "Pad"}, {"name": "Pad 3"}]})");
    struct Case
    {
        int track;
        const char* name;
    };
    // "808" is all number and is kept whole. " Lead 7 " is trimmed and loses its 7, and counting
    // restarts at 2. "Pad 2" and "Pad" share the base "Pad", where 2 and 3 are taken. Both get
    // "Pad 4", because asking for a name does not reserve it.
    const Case cases[] = { { 0, "Bass 2" }, { 1, "808 2" }, { 2, "Lead 2" }, { 3, "Pad 4" }, { 4, "Pad 4" } };
    for (const auto& c : cases)
        EXPECT_EQ (duplicateTrackName (song, c.track), c.name);
    song.tracks.push_back (song.tracks[0]);
    song.tracks.back().name = "Bass 2";
    EXPECT_EQ (duplicateTrackName (song, 6), "Bass 3");
}

TEST (TrackEdits, MovesAndTheSetsThatFollowThem)
{
    struct Case
    {
        int from, to, landed;
        const char* order;
    };
    // The target is a gap between tracks, counted before the track is taken out: 0 to 2 puts a in
    // front of c, where it lands at 1. The gaps on either side of a track leave it in place and
    // give -1, as does a source that does not exist. Targets outside the list are held at its
    // ends, so 99 lands at 2.
    const Case cases[] = {
        { 0, 2, 1, "bac" },  { 2, 0, 0, "cab" },  { 1, 1, -1, "abc" }, { 1, 2, -1, "abc" },
        { 2, -5, 0, "cab" }, { 0, 99, 2, "bca" }, { 3, 0, -1, "abc" },
    };
    for (const auto& c : cases)
    {
        auto song = songOf (R"({"tracks": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})");
        EXPECT_EQ (moveTrackInSong (song, c.from, c.to), c.landed) << c.from << " -> " << c.to;
        juce::String order;
        for (const auto& t : song.tracks)
            order << t.name;
        EXPECT_EQ (order, c.order);
    }

    // Track 2 moved to the top: a muted track 0 is then muted at 1; a bus
    // index beyond the tracks stays.
    std::set<int> muted{ 0, 2, 5 };
    // The moved index 2 becomes 0, and 0 makes room by becoming 1.
    remapIndicesAfterMove (2, 0, muted);
    EXPECT_EQ (muted, (std::set<int>{ 0, 1, 5 }));

    std::set<int> set{ 0, 1, 3, 4 };
    // The removed index 1 drops out of the set, and those above it go down: 3 to 2, 4 to 3.
    shiftSetAfterRemove (1, set);
    EXPECT_EQ (set, (std::set<int>{ 0, 2, 3 }));
    // Only indices above the argument go up: 2 stays and 3 becomes 4.
    shiftSetAfterInsert (2, set);
    EXPECT_EQ (set, (std::set<int>{ 0, 2, 4 }));
}

TEST (TrackEdits, LoopRegionNotesAndLoopToSelection)
{
    auto song = songOf (R"({"lengthBars": 2, "tracks": [{"name": "a", "notes": [
        {"start": 4, "len": 1, "pitch": 60, "chance": 0.5}, {"start": 6, "len": 1, "pitch": 62},
        {"start": 8, "len": 1, "pitch": 64}]}]})");
    auto copy = song;
    // The region includes its start and excludes its end: the notes at 4 and 6 are copied, the one
    // at 8 is not. The copies lie one region length later, at 8 and 10, and are appended after the
    // three originals.
    EXPECT_EQ (duplicateRegionNotes (copy, 0, 4.0, 8.0), 2);
    ASSERT_EQ (copy.tracks[0].notes.size(), 5u);
    EXPECT_EQ (copy.tracks[0].notes[3].start, 8.0);
    EXPECT_EQ (copy.tracks[0].notes[3].chance, 0.5) << "a copy keeps its play chance";
    EXPECT_EQ (copy.tracks[0].notes[4].start, 10.0);
    // The song had 2 bars, or 8 beats; the copies need the third bar.
    EXPECT_EQ (copy.lengthBars, 3.0);
    EXPECT_EQ (clearRegionNotes (song, 0, 4.0, 8.0), 2);
    ASSERT_EQ (song.tracks[0].notes.size(), 1u);
    EXPECT_EQ (song.tracks[0].notes[0].start, 8.0);

    auto looped = songOf (R"({"lengthBars": 8, "tracks": [{"name": "a", "notes": [
        {"start": 5, "len": 1, "pitch": 60}, {"start": 8.5, "len": 1, "pitch": 62}]}]})");
    double start = 0.0, end = 0.0;
    ASSERT_TRUE (loopAroundNotes (looped, { { 0, { 0, 1 } } }, start, end));
    // The notes cover 5 to 9.5, and the loop widens to whole bars: down to 4, up to 12.
    EXPECT_EQ (start, 4.0);
    EXPECT_EQ (end, 12.0);
    EXPECT_FALSE (loopAroundNotes (looped, { { 0, { 7 } } }, start, end));
}

// The argument after the value selects the action: 0 moves a point, 1 ends the drag, 2 adds and 3
// deletes.
TEST (AutomationPoints, AddMoveDeleteAndOneUndoPerDrag)
{
    auto song = songOf (R"({"lengthBars": 2, "tracks": [{"name": "a", "automation": [
        {"target": "gainDb", "points": [{"beat": 0, "v": 0}, {"beat": 4, "v": -6}, {"beat": 6, "v": 0}]},
        {"target": "pan", "points": [{"beat": 2, "v": 0.5}]}]}]})");
    int snapshots = 0;
    const BeforeChange snapshot = [&] { ++snapshots; };
    // Owned by the caller and passed to each call: the first move of a drag takes the snapshot and
    // sets it, later moves see it and take none, and the end clears it.
    bool dragUndo = false;

    // Added after the point of the same beat; the lane index is clamped.
    EXPECT_EQ (editAutomationPoint (song, 0, 9, -1, 2.0, -1.0, 2, dragUndo, snapshot), AutomationChange::changed);
    ASSERT_EQ (song.tracks[0].automation[1].points.size(), 2u);
    EXPECT_EQ (song.tracks[0].automation[1].points[1].v, -1.0);

    // Twenty moves and one end: one undo step; the point stays between its
    // neighbours and inside the song.
    snapshots = 0;
    // The requested beats run from 4 to 23, but the next point is at 6, so the moved one stops
    // there.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (editAutomationPoint (song, 0, 0, 1, 4.0 + i, -3.0, 0, dragUndo, snapshot), AutomationChange::moved);
    EXPECT_EQ (snapshots, 1);
    EXPECT_EQ (song.tracks[0].automation[0].points[1].beat, 6.0);
    EXPECT_EQ (editAutomationPoint (song, 0, 0, 1, 0.0, 0.0, 1, dragUndo, snapshot), AutomationChange::ended);
    EXPECT_FALSE (dragUndo);
    // No end is sent between this move and the one at 859, so both count as one drag and add a
    // single snapshot.
    editAutomationPoint (song, 0, 0, 0, -4.0, 0.0, 0, dragUndo, snapshot);
    EXPECT_EQ (song.tracks[0].automation[0].points[0].beat, 0.0);
    editAutomationPoint (song, 0, 0, 2, 100.0, 0.0, 0, dragUndo, snapshot);
    EXPECT_EQ (song.tracks[0].automation[0].points[2].beat, 8.0) << "the song's end";
    EXPECT_EQ (snapshots, 2) << "the second drag took its own snapshot";

    // Deleting the only points of a lane removes the lane.
    dragUndo = false;
    editAutomationPoint (song, 0, 1, 0, 0, 0, 3, dragUndo, snapshot);
    // The same index again: after the first delete, the point added earlier has become point 0.
    editAutomationPoint (song, 0, 1, 0, 0, 0, 3, dragUndo, snapshot);
    EXPECT_EQ (song.tracks[0].automation.size(), 1u);
    // Invalid indices change nothing.
    snapshots = 0;
    // Lane 1 has just been removed. Deleting does not fall back to the last lane the way adding
    // does, or it would hit gainDb.
    EXPECT_EQ (editAutomationPoint (song, 0, 1, 0, 0, 0, 3, dragUndo, snapshot), AutomationChange::none);
    EXPECT_EQ (editAutomationPoint (song, 4, 0, 0, 0, 0, 0, dragUndo, snapshot), AutomationChange::none);
    EXPECT_EQ (snapshots, 0);
}
