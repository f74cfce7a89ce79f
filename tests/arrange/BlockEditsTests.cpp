// THE BLOCK as a song edit: moving and cloning it across lanes, duplicate
// right, transpose, delete, the selection texts and the marquee, and the
// block clipboard (copy, its JSON text, paste and text from outside).
#include "arrange/BlockEdits.h"
#include "song/SongReader.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Each test parses a small song from JSON text, applies block edits to it in memory, and checks
// the changed song together with the texts, flags and selection that come back. A selection maps a
// track index to a set of positions in that track's note or clip list, so an edit that reorders
// those lists must also rewrite or clear the selection. Edits get a hook that runs before the song
// changes, and tests count its calls to see how many undo steps were taken. In the clipboard tests
// copyBlock yields both a BlockClipboard and its text, adoptClipboardText takes that text in, and
// pasteBlock places the result.
Song songOf (const char* json)
{
    Song song;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a Song. After a parse failure the test is marked as failed but
    // runs on with whatever was read.
    EXPECT_TRUE (parseSongText (json, song));
    return song;
}

/** Three tracks over 4 bars (16 beats): keys with notes at 0, 2 and 4, bass
    with one note at 8, an audio track with one clip from 2 to 10. */
const char* threeTracks = R"({"bpm": 120, "lengthBars": 4, "tracks": [
  {"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 60, "vel": 0.8},
                             {"start": 2, "len": 1, "pitch": 64, "vel": 0.8},
                             {"start": 4, "len": 1, "pitch": 125, "vel": 0.8}]},
  {"name": "bass", "notes": [{"start": 8, "len": 2, "pitch": 40, "vel": 0.9}]},
  {"name": "drums", "source": {"kind": "audio"},
   "audioClips": [{"file": "a.wav", "startBeat": 2, "lengthBeats": 8, "offsetSec": 0, "sourceBpm": 120,
                   "fadeInBeats": 1, "fadeOutBeats": 1}]}]})";

// Stands in for the undo system. The hook captures this object by pointer, so a Counter has to
// outlive the edit call that receives its hook.
struct Counter
{
    int snapshots = 0;
    BeforeChange hook()
    {
        return [this] { ++snapshots; };
    }
};
} // namespace

// Runs moveBlock over notes, clips and both together, and checks the user-facing status, the
// log-like summary, the tool name and the touched tracks for each row.
TEST (BlockEdits, MoveAndCloneTable)
{
    struct Case
    {
        const char* what;
        NoteSelection notes;
        ClipSelection clips;
        double beats;
        int lanes;
        bool clone;
        const char* status;
        const char* summary;
        // Compared in order: the tracks the items came from first, then those they went to. In the
        // second row bass and drums give up items and keys receives them, hence bass, drums, keys.
        std::vector<const char*> touched;
    };
    // A lane step may be larger than the room there is: in the second row bass is track 1, so
    // going up 2 stops at track 0, while the texts still quote the requested 2. The last row shows
    // that a clone by nothing is a real edit, since it adds a note; a plain move by nothing is
    // not.
    const Case cases[] = {
        { "two notes two beats one lane down",
          { { 0, { 0, 1 } } },
          {},
          2.0,
          1,
          false,
          "selection: 2 notes moved 2.00 beats down 1 lane",
          "2 notes moved (dBeats 2.00, dLane 1)",
          { "keys", "bass" } },
        { "notes and a clip, two lanes up",
          { { 1, { 0 } } },
          { { 2, { 0 } } },
          -1.0,
          -2,
          false,
          "selection: 1 note + 1 clip moved -1.00 beats up 2 lanes",
          "1 note + 1 clip moved (dBeats -1.00, dLane -2)",
          { "bass", "drums", "keys" } },
        { "clips alone",
          {},
          { { 2, { 0 } } },
          1.5,
          0,
          true,
          "selection: 1 clip cloned 1.50 beats",
          "1 clip cloned (dBeats 1.50, dLane 0)",
          { "drums" } },
        { "clone in place",
          { { 0, { 2 } } },
          {},
          0.0,
          0,
          true,
          "selection: 1 note cloned",
          "1 note cloned (dBeats 0.00, dLane 0)",
          { "keys" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Parsed anew for each row, because moveBlock changes the song and a later row counts on
        // the original indices.
        auto song = songOf (threeTracks);
        BlockSelection block{ c.notes, c.clips };
        // Kept because moveBlock rewrites the block it is given.
        const BlockSelection before = block;
        Counter undo;
        const auto edit = moveBlock (song, block, c.beats, c.lanes, c.clone, undo.hook());
        EXPECT_TRUE (edit.changed);
        // One undo step for the whole block, also when it carries notes and clips on several
        // tracks.
        EXPECT_EQ (undo.snapshots, 1);
        EXPECT_EQ (edit.status, c.status);
        EXPECT_EQ (edit.summary, c.summary);
        EXPECT_EQ (edit.tool, c.clone ? "hand.block_clone" : "hand.block_move");
        EXPECT_EQ (edit.touched, juce::StringArray (c.touched.data(), (int)c.touched.size()));
        // The selection now points at the carried copies.
        EXPECT_EQ (block.noteCount(), before.noteCount());
        EXPECT_EQ (block.clipCount(), before.clipCount());
    }

    // Where the first case's notes went: onto bass, two beats later, and the
    // selection follows them there.
    auto song = songOf (threeTracks);
    // The keys notes at beats 0 and 2; the one at 4 stays behind.
    BlockSelection block{ { { 0, { 0, 1 } } }, {} };
    moveBlock (song, block, 2.0, 1, false, [] {});
    ASSERT_EQ (song.tracks[0].notes.size(), 1u);
    ASSERT_EQ (song.tracks[1].notes.size(), 3u);
    // Carried notes are appended, not sorted in: bass keeps its own note at beat 8 as index 0, and
    // the new ones follow at 0 + 2 = 2 and 2 + 2 = 4. This is why the selection becomes track 1,
    // notes 1 and 2.
    EXPECT_EQ (song.tracks[1].notes[1].start, 2.0);
    EXPECT_EQ (song.tracks[1].notes[2].start, 4.0);
    EXPECT_EQ (song.tracks[1].notes[2].pitch, 64);
    EXPECT_EQ (block.notes, (NoteSelection{ { 1, { 1, 2 } } }));
}

// Limits of a move: the last lane, the song end at beat 16, beat 0, and selections that match
// nothing in the song.
TEST (BlockEdits, MovesStayInsideTheSongAndTheTrackList)
{
    auto song = songOf (threeTracks);
    // Bass's note one lane down lands on the last track; past the end it
    // stops 0.05 beat before it, a clip 0.25 beat before it.
    BlockSelection block{ { { 1, { 0 } } }, { { 2, { 0 } } } };
    const auto edit = moveBlock (song, block, 100.0, 5, false, [] {});
    // The status repeats the distance asked for, 100 beats and 5 lanes, although the note really
    // travels 7.95 beats and one lane.
    EXPECT_EQ (edit.status, "selection: 1 note + 1 clip moved 100.00 beats down 5 lanes");
    // The last lane is the audio track, and it takes the note all the same.
    ASSERT_EQ (song.tracks[2].notes.size(), 1u);
    // Notes and clips keep different distances from the end: 16 - 0.05 = 15.95 for the note, 16 -
    // 0.25 = 15.75 for the clip.
    EXPECT_DOUBLE_EQ (song.tracks[2].notes[0].start, 16.0 - 0.05);
    EXPECT_DOUBLE_EQ (song.tracks[2].audioClips[0].startBeat, 16.0 - 0.25);
    EXPECT_TRUE (song.tracks[1].notes.empty());

    // Nothing moves before beat 0.
    block = { { { 0, { 2 } } }, {} };
    moveBlock (song, block, -50.0, 0, false, [] {});
    // The note from beat 4 is read with back(), as a carried note ends up last in its list.
    EXPECT_EQ (song.tracks[0].notes.back().start, 0.0);

    // A plain move by nothing takes no snapshot; invalid entries take one and change nothing.
    Counter undo;
    block = { { { 0, { 0 } } }, {} };
    EXPECT_FALSE (moveBlock (song, block, 0.0, 0, false, undo.hook()).snapshot);
    // Track 7 does not exist, and neither does note 99 on track 0.
    block = { { { 7, { 0 } }, { 0, { 99 } } }, {} };
    const auto stale = moveBlock (song, block, 1.0, 0, false, undo.hook());
    // The two flags answer different questions: snapshot tells that the hook ran, changed that the
    // song differs. Here the hook runs before the indices turn out to match nothing.
    EXPECT_TRUE (stale.snapshot);
    EXPECT_FALSE (stale.changed);
}

// The offset is how far right a duplicate goes so that it starts on the grid after the original.
// The span runs from the earliest start to the latest end: notes 0 and 1 cover 0 to 3.5.
TEST (BlockEdits, DuplicateRightRoundsTheSpanUpToTheGrid)
{
    auto song = songOf (R"({"lengthBars": 8, "tracks": [{"name": "a", "notes": [
        {"start": 0, "len": 1, "pitch": 60}, {"start": 2.5, "len": 1, "pitch": 62},
        {"start": 8, "len": 4, "pitch": 64}]}]})");
    struct Case
    {
        std::set<juce::uint64> notes;
        double snap, offset;
    };
    // Rounding goes up, never down, so the copy cannot overlap its source: 3.5 becomes 4 on a grid
    // of 1 or of 4. With snap 0 the step is a quarter beat, and 3.5 is already a multiple of it.
    // An empty selection has no span and gives 0.
    const Case cases[] = {
        { { 0, 1 }, 1.0, 4.0 }, // span 3.5, "snap: 1/4"
        { { 0, 1 }, 4.0, 4.0 }, // "snap: bar"
        { { 0, 1 }, 0.0, 3.5 }, // free placement: quarter-beat steps
        { { 2 }, 1.0, 4.0 },    // exactly four beats stays four
        { {}, 1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        BlockSelection block;
        // Indexing the map would create an entry for track 0, and the last row needs a selection
        // with no entries.
        if (! c.notes.empty())
            block.notes[0] = c.notes;
        EXPECT_DOUBLE_EQ (duplicateRightOffset (song, block, c.snap), c.offset) << c.snap;
    }
}

// Transposing keeps pitches within 0 to 127; deleting has to cope with several indices in one
// list.
TEST (BlockEdits, TransposeAndDelete)
{
    auto song = songOf (threeTracks);
    BlockSelection block{ { { 0, { 2 } } }, {} };
    auto edit = transposeBlock (song, block, 12, [] {});
    // 125 + 12 = 137 is held at 127. The status still names the requested 12.
    EXPECT_EQ (song.tracks[0].notes[2].pitch, 127);
    EXPECT_EQ (edit.status, "selection: 1 notes +12 st");
    EXPECT_EQ (edit.summary, "1 notes transposed +12 st");
    EXPECT_EQ (edit.tool, "hand.block_transpose");
    edit = transposeBlock (song, { { { 1, { 0 } } }, {} }, -41, [] {});
    // 40 - 41 = -1 is held at 0.
    EXPECT_EQ (song.tracks[1].notes[0].pitch, 0);
    EXPECT_EQ (edit.status, "selection: 1 notes -41 st");

    // Keys notes 0 and 2 go together. Removing note 0 first would move the others down and make
    // index 2 miss its target; the survivor being the one at beat 2 shows that each index meant
    // the list as it was before.
    block = { { { 0, { 0, 2 } } }, { { 2, { 0 } } } };
    edit = deleteBlock (song, block, [] {});
    EXPECT_EQ (edit.status, "selection: 2 notes + 1 audio clips deleted");
    EXPECT_EQ (edit.summary, "2 notes + 1 audio clips deleted");
    ASSERT_EQ (song.tracks[0].notes.size(), 1u);
    EXPECT_EQ (song.tracks[0].notes[0].start, 2.0);
    EXPECT_TRUE (song.tracks[2].audioClips.empty());
    // The indices are meaningless after the removal, so the caller's selection is emptied as well.
    EXPECT_TRUE (block.empty());

    // An index past the end of the list deletes nothing, and the status says so.
    block = { { { 0, { 40 } } }, {} };
    edit = deleteBlock (song, block, [] {});
    EXPECT_EQ (edit.status, "selection: nothing deleted");
}

TEST (BlockSelectionTexts, SummaryAndSelectAll)
{
    struct Case
    {
        BlockSelection block;
        const char* text;
    };
    // The text is made from the selection alone, with no song to check against. A track with both
    // lit notes and clips would count once; here tracks 0, 1 and 2 make 3. Singular and plural are
    // chosen for each count.
    const Case cases[] = {
        { { { { 0, { 1 } } }, {} }, "1 note selected on 1 track - the agent sees them (esc clears)" },
        { { {}, { { 2, { 0 } } } }, "1 clip selected on 1 track - the agent sees them (esc clears)" },
        { { { { 0, { 0, 1 } }, { 1, { 0, 4 } } }, { { 2, { 0, 1 } } } },
          "4 notes + 2 clips selected on 3 tracks - the agent sees them (esc clears)" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selectionSummaryText (c.block), c.text);

    auto song = songOf (threeTracks);
    BlockSelection block;
    EXPECT_EQ (selectEverything (song, block),
               "selected ALL: 3 tracks, 4 notes + 1 clips - drag a lit note to carry it all (esc clears)");
    EXPECT_EQ (block.noteCount(), 4);
    song.tracks[2].audioClips.clear();
    // The track count is that of the song, not of the tracks with something lit: it stays at 3
    // although drums is now empty. The clip part drops out when there are none.
    EXPECT_EQ (selectEverything (song, block),
               "selected ALL: 3 tracks, 4 notes - drag a lit note to carry it all (esc clears)");
    // A song without tracks gives no text, even though the block still holds the earlier selection
    // when it is passed in.
    EXPECT_EQ (selectEverything (Song(), block), "");
}

// The marquee is a pixel rectangle: its horizontal range is turned into beats with each lane's
// scroll and zoom, and its vertical range only picks lanes.
TEST (BlockSelectionTexts, MarqueeSweepsTimeAcrossLanes)
{
    auto song = songOf (R"({"lengthBars": 4, "tracks": [
        {"name": "a", "notes": [{"start": 1, "len": 0.01, "pitch": 60}, {"start": 6, "len": 1, "pitch": 90}]},
        {"name": "b", "source": {"kind": "audio"}, "audioClips": [{"file": "x.wav", "startBeat": 12}]}]})");
    // Lanes 400 wide and 50 high, stacked; 10 px per beat from beat 0: beat b at x 214 + 10 b.
    const std::vector<LassoLane> lanes = { { { 0, 0, 400, 50 }, 0.0, 10.0 }, { { 0, 50, 400, 50 }, 0.0, 10.0 } };
    // Turns a beat into a whole pixel, so that the areas below can be written in beats: beat 5 is
    // 214 + 50 = 264.
    const auto x = [] (double beat) { return (int)std::round (214 + 10 * beat); };

    // The short note is caught by a sweep starting 0.04 beat after its start.
    auto block = lassoBlock (song, lanes, { x (1.04), 10, 4, 10 });
    EXPECT_EQ (block.notes, (NoteSelection{ { 0, { 0 } } }));
    // 3 pixels wide: nothing.
    EXPECT_TRUE (lassoBlock (song, lanes, { x (1.0), 10, 3, 10 }).empty());
    // Pitch plays no part; a clip without a length reaches the song end.
    block = lassoBlock (song, lanes, { x (5.0), 5, x (15.5) - x (5.0), 90 });
    // The area covers beats 5 to 15.5 and y 5 to 95, thus both lanes. It takes the note at 6 and
    // leaves the one at 1, which ended long before.
    EXPECT_EQ (block.notes, (NoteSelection{ { 0, { 1 } } }));
    EXPECT_EQ (block.clips, (ClipSelection{ { 1, { 0 } } }));
    // Only the lanes the area overlaps.
    block = lassoBlock (song, lanes, { x (0.0), 60, x (16.0) - x (0.0), 10 });
    // From y 60 to 70 the area lies wholly in the second lane, so the first lane's notes are left
    // out although the sweep spans the entire song.
    EXPECT_TRUE (block.notes.empty());
    EXPECT_EQ (block.clips.size(), 1u);
}

//==============================================================================
TEST (BlockClipboard, CopyBracedByTheLoopRegion)
{
    auto song = songOf (R"({"bpm": 100, "lengthBars": 4, "tracks": [
        {"name": "keys", "notes": [{"start": 8, "len": 1, "pitch": 60, "vel": 0.5, "chance": 1},
                                   {"start": 10, "len": 0.5, "pitch": 62, "vel": 0.7, "chance": 0.5}]},
        {"name": "loop", "source": {"kind": "audio"}, "audioClips": [
            {"file": "l.wav", "startBeat": 2, "lengthBeats": 8, "offsetSec": 1, "sourceBpm": 120,
             "fadeInBeats": 1, "fadeOutBeats": 2}]}]})");

    // Notes at 8 and 10 alone: starts 0 and 2; chance 1 writes no "c".
    BlockClipboard clipboard;
    juce::String status;
    auto text = copyBlock (song, { { { 0, { 0, 1 } } }, {} }, -1.0, -1.0, clipboard, status);
    EXPECT_EQ (status, "copied 2 notes");
    // The notes key has to come first in the text, since parseBlockClipboard recognises a block by
    // it.
    EXPECT_TRUE (text.startsWith ("{\"vexadaw_notes\": [{\"s\": 0")) << text;
    EXPECT_FALSE (text.contains ("vexadaw_clips"));
    EXPECT_TRUE (text.contains ("\"c\": 0.5")) << text;
    // First and last position being equal proves a single key: the note with chance 0.5 has it,
    // the one with chance 1 does not.
    EXPECT_EQ (text.indexOf ("\"c\""), text.lastIndexOf ("\"c\"")) << "one chance key only";
    // One entry per copied note, holding the track it came from; both are from track 0.
    EXPECT_EQ (clipboard.noteLanes, (std::vector<int>{ 0, 0 }));

    // The clip 2..10 in a loop 4..8: 4..8 with the offset two beats at 120 BPM
    // later and both cut fades cleared; the anchor is the cut start.
    text = copyBlock (song, { {}, { { 1, { 0 } } } }, 4.0, 8.0, clipboard, status);
    EXPECT_EQ (status, "copied 1 audio clips (braced snippet)");
    ASSERT_EQ (clipboard.clips.size(), 1u);
    const auto& c = clipboard.clips[0];
    EXPECT_DOUBLE_EQ (c.startBeat, 0.0);
    EXPECT_DOUBLE_EQ (c.lengthBeats, 4.0);
    // Two beats are cut from the front. At the clip's own 120 BPM that is 2 x 0.5 = 1 second,
    // added to the offset of 1. The song's 100 BPM would wrongly give 2.2.
    EXPECT_DOUBLE_EQ (c.offsetSec, 2.0);
    EXPECT_EQ (c.fadeInBeats, 0.0);
    EXPECT_EQ (c.fadeOutBeats, 0.0);
    EXPECT_EQ (parseBlockClipboard (text).size(), 1u);

    // Notes are never cut by the region; nothing valid copies nothing.
    copyBlock (song, { { { 0, { 0, 1 } } }, { { 1, { 0 } } } }, 4.0, 8.0, clipboard, status);
    EXPECT_EQ (status, "copied 2 notes + 1 audio clips (braced snippet)");
    // The cut clip now starts at 4, earlier than the notes at 8 and 10, so it sets the anchor: 8 -
    // 4 = 4. Both notes are kept although they lie outside the loop.
    EXPECT_EQ (clipboard.notes[0].start, 4.0);
    // A marker value, to show that a copy of nothing leaves the status text alone.
    status = "unchanged";
    EXPECT_TRUE (copyBlock (song, { { { 5, { 0 } } }, {} }, -1, -1, clipboard, status).isEmpty());
    EXPECT_EQ (status, "unchanged");
}

// The clip's values must survive being written and read back, and damaged or unfamiliar text must
// give few or no clips rather than an error.
TEST (BlockClipboard, JsonRoundTripAndForeignTexts)
{
    SongAudioClip clip;
    clip.file = "/x/loop 1.wav";
    // A third has no finite decimal form, so it tests how many digits are written. Values such as
    // 4.125 and -3.5 are exact in binary and can be compared with EXPECT_EQ.
    clip.startBeat = 1.0 / 3.0;
    clip.lengthBeats = 4.125;
    clip.offsetSec = 0.1;
    clip.gainDb = -3.5;
    clip.sourceBpm = 97.5;
    clip.stretch = "fast";
    clip.fadeInBeats = 0.5;
    clip.fadeCurve = "s";
    SongNote note;
    note.start = 2.0 / 3.0;
    note.len = 0.3;
    note.pitch = 61;
    note.vel = 0.45;
    note.chance = 0.25;

    const auto text = blockClipboardJson ({ note }, { clip });
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto clips = parseBlockClipboard (text);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips[0].file, clip.file);
    EXPECT_NEAR (clips[0].startBeat, clip.startBeat, 1e-15);
    EXPECT_EQ (clips[0].lengthBeats, clip.lengthBeats);
    EXPECT_EQ (clips[0].gainDb, clip.gainDb);
    EXPECT_EQ (clips[0].sourceBpm, clip.sourceBpm);
    EXPECT_EQ (clips[0].stretch, "fast");
    EXPECT_EQ (clips[0].fadeInBeats, 0.5);
    EXPECT_EQ (clips[0].fadeOutBeats, 0.0);
    EXPECT_EQ (clips[0].fadeCurve, "s");

    // Texts from outside.
    struct Case
    {
        const char* text;
        // How many clips the text should yield. Where this is 0, the length and start of the row
        // are not looked at.
        size_t clips;
        double len, start;
    };
    // Single bad fields are repaired and the clip is kept: a length of 0 or a text in its place
    // becomes 0.05, a start too large for a double or absent becomes 0. A clip without a file name
    // is dropped, and text that is not complete JSON gives nothing at all.
    const Case cases[] = {
        { R"( {"vexadaw_notes":[],"vexadaw_clips":[{"file":"a.wav"}]})", 0, 0, 0 }, // a space first: not a block
        { R"({"vexadaw_notes":[],"vexadaw_clips":[{"file":"a.wav","len":0}]})", 1, 0.05, 0 },
        { R"({"vexadaw_notes":[],"vexadaw_clips":[{"s":2,"len":1},{"file":"","s":1}]})", 0, 0, 0 },
        { R"({"vexadaw_notes":[],"vexadaw_clips":[{"file":"a.wav","s":1e999,"len":"x"}]})", 1, 0.05, 0 },
        { R"({"vexadaw_notes":[],"vexadaw_clips":[{"file":"a.wav","s":3, )", 0, 0, 0 }, // cut off
        { R"({"vexadaw_clips":[{"file":"a.wav"}],"vexadaw_notes":[]})", 0, 0, 0 },      // notes key not first
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseBlockClipboard (c.text);
        ASSERT_EQ (parsed.size(), c.clips) << c.text;
        if (c.clips > 0)
        {
            EXPECT_EQ (parsed[0].lengthBeats, c.len) << c.text;
            EXPECT_EQ (parsed[0].startBeat, c.start) << c.text;
        }
    }
}

// Follows one copied block along two routes: back into the clipboard that made it, which knows the
// source tracks, and into another that has only the text.
TEST (BlockClipboard, PasteTable)
{
    // The beat goes to the nearest grid line, not the one before: 9.1 / 0.25 = 36.4 gives 36, or
    // 9.0, while 9.2 / 0.25 = 36.8 in the last line gives 37, or 9.25.
    EXPECT_DOUBLE_EQ (pasteBeatFor (9.1, 0.0), 9.0);    // "snap: off" pastes on quarter beats
    EXPECT_DOUBLE_EQ (pasteBeatFor (9.1, 4.0), 8.0);    // "snap: bar"
    EXPECT_DOUBLE_EQ (pasteBeatFor (9.2, 0.125), 9.25); // finer grids are held at 0.25

    // Copied here: notes go back to their tracks, clips to their audio track.
    auto song = songOf (threeTracks);
    BlockClipboard clipboard;
    juce::String status;
    const auto text =
        copyBlock (song, { { { 0, { 0, 1 } }, { 1, { 0 } } }, { { 2, { 0 } } } }, -1, -1, clipboard, status);
    // The text equals what this clipboard produced, so the lanes are kept. They are not in the
    // text and could not be recovered from it.
    adoptClipboardText (clipboard, text);
    EXPECT_EQ (clipboard.noteLanes.size(), 3u) << "the same block keeps its lanes";

    BlockSelection block;
    // Filled in by pasteBlock: whether it added a track, and whether it lengthened the song.
    bool made = false, longer = false;
    Counter undo;
    auto edit = pasteBlock (song, clipboard, 9.0, 0, block, undo.hook(), made, longer);
    EXPECT_EQ (edit.status, "selection: pasted 3 notes + 1 audio clips at beat 9.00");
    EXPECT_EQ (edit.summary, "3 notes + 1 audio clips pasted at beat 9.00");
    EXPECT_EQ (undo.snapshots, 1);
    EXPECT_FALSE (made);
    EXPECT_TRUE (longer) << "the clip now ends at 9 + 8 = 17 beats, past 4 bars";
    // The clip lands at 9 + 2 = 11 and runs 8 beats to 19, which takes 5 whole bars of 4 beats.
    EXPECT_EQ (song.lengthBars, 5.0);
    EXPECT_EQ (song.tracks[0].notes.size(), 5u);
    EXPECT_EQ (song.tracks[1].notes.size(), 2u);
    // Only the pasted items are lit afterwards: keys had 3 notes, so its new ones are 3 and 4, and
    // the one new note on bass is 1.
    EXPECT_EQ (block.notes, (NoteSelection{ { 0, { 3, 4 } }, { 1, { 1 } } }));
    EXPECT_EQ (block.clips, (ClipSelection{ { 2, { 1 } } }));
    EXPECT_DOUBLE_EQ (song.tracks[2].audioClips[1].startBeat, 11.0) << "2 beats after the anchor";

    // The same block arriving only as text: notes onto the primary track,
    // clips onto one new "paste" audio track.
    BlockClipboard foreign;
    adoptClipboardText (foreign, text);
    EXPECT_TRUE (foreign.noteLanes.empty());
    song = songOf (threeTracks);
    // Track 1 is the primary track here. Without lanes all three notes go to it, so bass grows
    // from 1 note to 4.
    edit = pasteBlock (
        song, foreign, 0.0, 1, block, [] {}, made, longer);
    EXPECT_TRUE (made);
    ASSERT_EQ (song.tracks.size(), 4u);
    EXPECT_EQ (song.tracks[3].name, "paste");
    EXPECT_EQ (song.tracks[3].source.kind, "audio");
    EXPECT_EQ (song.tracks[1].notes.size(), 4u);

    // A text that is not a block leaves the clipboard as it was.
    adoptClipboardText (foreign, "hello");
    EXPECT_EQ (foreign.notes.size(), 3u);
}

// Start values in pasted text can be huge, and a clip may lengthen the song. The limit is applied
// by pasteBlock, as the text itself parses normally.
TEST (BlockClipboard, PastedTextCannotGrowTheSongWithoutBound)
{
    auto song = songOf (threeTracks);
    const auto before = song.tracks[2].audioClips.size();
    BlockClipboard clipboard;
    adoptClipboardText (clipboard, R"({"vexadaw_notes":[{"s":1e12,"l":1,"p":60,"v":1}],)"
                                   R"("vexadaw_clips":[{"file":"a.wav","s":1e12,"len":4}]})");
    ASSERT_EQ (clipboard.clips.size(), 1u);
    BlockSelection block;
    bool made = false, longer = false;
    Counter undo;
    const auto edit = pasteBlock (song, clipboard, 0.0, 0, block, undo.hook(), made, longer);
    EXPECT_FALSE (edit.changed);
    // The check comes before the hook and before any track is added, so a refusal leaves no undo
    // step and no empty "paste" track.
    EXPECT_EQ (undo.snapshots, 0);
    EXPECT_EQ (edit.status, "paste refused: its clips would reach past bar 4096");
    EXPECT_EQ (song.lengthBars, 4.0);
    EXPECT_EQ (song.tracks.size(), 3u);
    EXPECT_EQ (song.tracks[2].audioClips.size(), before);

    // Notes alone are held inside the song and never lengthen it.
    BlockClipboard notes;
    adoptClipboardText (notes, R"({"vexadaw_notes":[{"s":1e12,"l":1,"p":60,"v":1}]})");
    pasteBlock (
        song, notes, 0.0, 0, block, [] {}, made, longer);
    EXPECT_FALSE (longer);
    // The start of 1e12 is pulled back to 15.95, the same distance from the end that moveBlock
    // keeps for notes.
    EXPECT_DOUBLE_EQ (song.tracks[0].notes.back().start, 16.0 - 0.05);
}
