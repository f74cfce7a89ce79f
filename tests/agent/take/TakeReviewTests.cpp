// The review of a take without a window: its items and summary, the
// held-back list KEEP sends, the take names an event may use, the badge
// text, and the trimming of the take file (by position, atomically, and not
// at all when a file is unusable).
#include "agent/take/TakeReview.h"
#include "core/JsonText.h"
#include "look/Palette.h"
#include "song/SongReader.h"
#include "song/SongTime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace vexadaw;

namespace
{
Song songFrom (const juce::String& text)
{
    Song s;
    // An EXPECT, since ASSERT needs a function that returns void. After a failed parse the test
    // goes on with whatever the parser left in the song.
    EXPECT_TRUE (parseSongText (text, s)) << text;
    return s;
}

/** A song of named tracks, each with the given notes as {start, pitch}. */
juce::String songText (std::initializer_list<std::pair<const char*, std::vector<std::pair<double, int>>>> tracks,
                       const juce::String& extra = {})
{
    // The extra text is pasted straight after lengthBars, so it has to start with its own comma.
    juce::StringArray parts;
    for (const auto& [name, notes] : tracks)
    {
        juce::StringArray n;
        for (auto [start, pitch] : notes)
            n.add ("{\"start\": " + juce::String (start) + ", \"len\": 1, \"pitch\": " + juce::String (pitch) +
                   ", \"vel\": 0.8}");
        parts.add ("{\"name\": \"" + juce::String (name) + "\", \"notes\": [" + n.joinIntoString (", ") + "]}");
    }
    return "{\"bpm\": 120, \"lengthBars\": 8" + extra + ", \"tracks\": [" + parts.joinIntoString (", ") + "]}";
}

struct TempFolder
{
    // createTempFile only picks an unused name in the system's temporary folder; the constructor
    // makes the directory and the destructor removes it with all it holds.
    juce::File dir = juce::File::createTempFile ("take-review");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto f = dir.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }
};

juce::StringArray trackNames (const juce::File& file)
{
    // Each entry is the name and the number of notes, such as "keys:2". The count tells a reverted
    // track from a kept one where the names are equal. A file without a track array gives an empty
    // list.
    juce::StringArray names;
    juce::var doc;
    EXPECT_TRUE (parseJsonText (file.loadFileAsString(), doc).wasOk());
    if (auto* tracks = doc["tracks"].getArray())
        for (const auto& t : *tracks)
            names.add (t["name"].toString() + ":" + juce::String (t["notes"].size()));
    return names;
}
} // namespace

TEST (TakeReview, ItemsFollowTrackPositionsAndSettings)
{
    struct Case
    {
        const char* what;
        juce::String song, take;
        juce::StringArray items;
    };
    // In the reordered case position 0 holds a in the song and b in the take, so it is listed as a
    // changed a, not as a move. The last case edits the tempo by replacing text, which works
    // because "120" occurs nowhere else in that song.
    const Case cases[] = {
        { "identical take", songText ({ { "a", { { 0, 60 } } } }), songText ({ { "a", { { 0, 60 } } } }), {} },
        { "more tracks",
          songText ({ { "a", {} } }),
          songText ({ { "a", {} }, { "b", { { 0, 60 } } } }),
          { "added|b" } },
        { "fewer tracks", songText ({ { "a", {} }, { "b", {} } }), songText ({ { "a", {} } }), { "removed|b" } },
        { "reordered tracks are changed at each position",
          songText ({ { "a", { { 0, 60 } } }, { "b", { { 0, 62 } } } }),
          songText ({ { "b", { { 0, 62 } } }, { "a", { { 0, 60 } } } }),
          { "changed|a", "changed|b" } },
        { "song-wide change",
          songText ({ { "a", {} } }),
          songText ({ { "a", {} } }).replace ("120", "96"),
          { "settings|song settings" } },
    };
    for (const auto& c : cases)
    {
        const auto song = songFrom (c.song), take = songFrom (c.take);
        const auto diff = diffSongs (song, take);
        juce::StringArray got;
        // The items are compared as one ordered list of kind and name, so a right set in the wrong
        // order fails too.
        for (const auto& item : reviewItems (song, take, diff))
            got.add (item.text());
        EXPECT_EQ (got, c.items) << c.what;
    }
}

TEST (TakeReview, SummaryCountsEveryTrackButListsEightChips)
{
    std::vector<std::pair<double, int>> none;
    juce::StringArray base, changed;
    for (int i = 0; i < 12; ++i)
    {
        base.add ("{\"name\": \"t" + juce::String (i) + "\", \"notes\": []}");
        changed.add ("{\"name\": \"t" + juce::String (i) +
                     "\", \"notes\": [{\"start\": 0, \"pitch\": 60}, {\"start\": 1, \"pitch\": 62}]}");
    }
    const auto song = songFrom ("{\"tracks\": [" + base.joinIntoString (",") + "]}");
    const auto take =
        songFrom ("{\"tracks\": [" + changed.joinIntoString (",") +
                  "], \"sections\": [{\"name\": \"intro\", \"bar\": 1}, {\"name\": \"drop\", \"bar\": 5}]}");
    const auto diff = diffSongs (song, take);
    const auto summary = summariseTake (song, take, diff);
    // Twelve tracks with two new notes each make 24, although the chips stop after eight, t0 to
    // t7. The totals must therefore come from the whole diff, not from the chips.
    EXPECT_EQ (summary.added, 24);
    EXPECT_EQ (summary.removed, 0);
    ASSERT_EQ (summary.items.size(), 8u);
    EXPECT_EQ (summary.items[0].label, "t0 +2");
    EXPECT_EQ (summary.items[7].label, "t7 +2");
    EXPECT_EQ (summary.sections, juce::StringArray ({ "intro", "drop" }));

    EXPECT_EQ (takeChatLine (takeSummaryLines (diff, {})),
               "[take] +24/-0 notes  |  1 property changes  |  sections changed");
    // A song compared with itself gives an empty diff, which still yields a line of text rather
    // than nothing.
    EXPECT_EQ (takeChatLine (takeSummaryLines (diffSongs (song, song), {})), "[take] (no changes detected)");
    // The badge text goes in front of the counts as a part of its own, joined by the same
    // separator.
    EXPECT_TRUE (takeChatLine (takeSummaryLines (diff, "SURGICAL: 2 notes"))
                     .startsWith ("[take] SURGICAL: 2 notes  |  +24/-0 notes"));
    EXPECT_EQ (mergedChatLine (diffSongs (song, song), song), "[ui] MERGED: (no visible changes?)");
    EXPECT_TRUE (mergedChatLine (diff, take).startsWith ("[ui] MERGED: +24/-0 notes"));
}

TEST (TakeReview, HeldBackListNamesTheTakeTrackAndTheBar)
{
    const auto take = songFrom (songText ({ { "keys", { { 9, 60 }, { 8, 61 } } }, { "bass", { { 0, 40 } } } }));
    // Maps a track's position in the take to the keys of its held notes. A key starts with the
    // note's start in thousandths of a beat and its pitch, so start 9 and pitch 60 begin
    // "9000:60".
    HeldHunks hunks;
    // "bad" does not have the form of a note key, and it must leave no line in the list.
    hunks[0] = { noteKey (take.tracks[0].notes[0]), noteKey (take.tracks[0].notes[1]), "bad" };
    hunks[1] = { noteKey (take.tracks[1].notes[0]) };
    hunks[7] = { "1000:60:1000:80" }; // beyond the take's tracks
    // The bar number counts from 1 and its decimals are the part of the bar passed: start 9 is two
    // bars of four beats and one beat more, so b3.25. Pitch 60 is written as C4, which makes 40 an
    // E2.
    const auto list = heldBackList (take, hunks);
    // Sorted by track name, then by key ("8000:61..." before "9000:60...").
    EXPECT_EQ (list, juce::StringArray ({ "bass: E2 @ b1.00", "keys: C#4 @ b3.00", "keys: C4 @ b3.25" }));
}

TEST (TakeReview, OnlyThisSongsTakeNamesAreAccepted)
{
    struct Case
    {
        const char* name;
        bool ghost, accepted;
    };
    // The name has to match as a whole. A longer name that merely begins with the right one is
    // refused, as is one with a path behind it, and the ghost name passes only when the flag
    // allows it.
    const Case cases[] = {
        { "_prop_song", false, true },
        { "_prop_song", true, true },
        { "_prop_song.ghost", true, true },
        { "_prop_song.ghost", false, false },
        { "_prop_song/../../etc/passwd", true, false },
        { "_prop_songs", true, false },
        { "../_prop_song", true, false },
        { "_prop_other", true, false },
        { "", true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isTakeNameForSong (c.name, "song", c.ghost), c.accepted) << c.name;
    // An empty song id is refused even though "_prop_" is exactly the prefix with that id
    // appended. Otherwise a song without an id would claim a take name.
    EXPECT_FALSE (isTakeNameForSong ("_prop_", "", true));
}

TEST (TakeReview, BadgeTexts)
{
    struct Case
    {
        const char* receipt;
        juce::String text;
        juce::Colour colour;
    };
    // Wrapped in CharPointer_UTF8 because juce::String expects plain ASCII from a bare char
    // pointer, and these bytes are UTF-8.
    const juce::String dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const juce::String warn = juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 OUT OF SCOPE: "));
    // The order of the checks shows here: a full write wins over clean and over a note count of 9.
    // Zero notes give a text when there is a receipt line to go with them, and none otherwise.
    // With clean false the number is the length of out_of_scope, 0 when that list is absent.
    const Case cases[] = {
        { R"({"note_changes": 3, "touched_tracks": ["bass", "drums", "keys"]})",
          "SURGICAL: 3 notes" + dot + "bass+drums+keys", Palette::green },
        { R"({"note_changes": 1})", "SURGICAL: 1 note", Palette::green },
        { R"({"note_changes": 0, "receipts": ["moved the hat"]})", "SURGICAL: 0 notes", Palette::green },
        { R"({"note_changes": 2, "touched_tracks": ["strings-long", "brass-section", "choir"]})",
          "SURGICAL: 2 notes" + dot + "strings-long+brass-section", Palette::green },
        { R"({"clean": true, "full_write": true, "note_changes": 9})", "FULL REWRITE", Palette::textDim },
        { R"({"clean": false})", warn + "0", Palette::orange },
        { R"({"clean": false, "out_of_scope": ["tempo", "key"]})", warn + "2", Palette::orange },
        { R"({"note_changes": 0})", "", Palette::green },
        { R"([1, 2])", "", Palette::green },
    };
    for (const auto& c : cases)
    {
        juce::var receipt;
        ASSERT_TRUE (parseJsonText (c.receipt, receipt).wasOk()) << c.receipt;
        const auto b = surgicalBadgeText (receipt);
        EXPECT_EQ (b.text, c.text) << c.receipt;
        // An empty text means there is no badge to show, so its colour is left unchecked.
        if (c.text.isNotEmpty())
        {
            EXPECT_EQ (b.colour, c.colour) << c.receipt;
        }
    }
    juce::var receipt;
    // There is no clean field in this receipt, so the out-of-scope part of the tooltip depends on
    // the list itself and not on that flag.
    parseJsonText (R"({"receipts": ["a", "b"], "out_of_scope": ["tempo"]})", receipt);
    EXPECT_EQ (surgicalBadgeText (receipt).tooltip, "a\nb\nOUT OF SCOPE:\ntempo");
}

// A renamed track and two tracks of the same name: holding back by name
// would miss the renamed one and revert every namesake; by position it
// reverts exactly what was held.
TEST (TakeReview, TrimRevertsHeldItemsByPosition)
{
    TempFolder tmp;
    const auto baseText =
        songText ({ { "drums", { { 0, 36 } } }, { "keys", { { 0, 60 } } }, { "keys", { { 0, 64 } } } });
    const auto takeText = songText ({ { "drums", { { 0, 36 }, { 1, 38 } } },
                                      { "piano", { { 0, 60 }, { 2, 67 } } },
                                      { "keys", { { 0, 64 }, { 4, 65 } } } });
    const auto base = tmp.write ("song.json", baseText);
    const auto takeFile = tmp.write ("_prop_song.json", takeText);
    const auto song = songFrom (baseText), take = songFrom (takeText);
    // All three tracks differ, so item positions and track positions happen to be equal here. The
    // set passed to trimTakeFile holds positions in this item list; the item then says which track
    // it stands for.
    const auto items = reviewItems (song, take, diffSongs (song, take));
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[1].text(), "changed|keys") << "the renamed track is listed by the song's name";
    EXPECT_EQ (items[2].text(), "changed|keys");

    // Hold back the renamed track only.
    auto trim = trimTakeFile (base, takeFile, items, { 1 }, {});
    ASSERT_TRUE (trim.ok) << trim.error;
    // Kept and reverted add up to the three items.
    EXPECT_EQ (trim.revertedItems, 1);
    EXPECT_EQ (trim.keptItems, 2);
    // The middle track gets back its old name along with its single old note, so the whole track
    // comes from the song file. The other two keep the note the take added.
    EXPECT_EQ (trackNames (takeFile), juce::StringArray ({ "drums:2", "keys:1", "keys:2" }));

    // Hold back the second namesake only: the first keeps the take's version.
    takeFile.replaceWithText (takeText);
    // Starts again from the full take, because the first trim rewrote the file. The item list
    // still fits, since it describes that same text.
    trim = trimTakeFile (base, takeFile, items, { 2 }, {});
    ASSERT_TRUE (trim.ok);
    EXPECT_EQ (trackNames (takeFile), juce::StringArray ({ "drums:2", "piano:2", "keys:1" }));
}

TEST (TakeReview, TrimRemovesHeldNotesOfOneTrackPosition)
{
    TempFolder tmp;
    // Both tracks have the same name and the same notes, so their note keys are equal too. Only
    // the track position in the map can tell them apart.
    const auto text = songText ({ { "keys", { { 0, 60 }, { 2, 62 } } }, { "keys", { { 0, 60 }, { 2, 62 } } } });
    const auto takeFile = tmp.write ("_prop_song.json", text);
    const auto take = songFrom (text);
    HeldHunks hunks;
    // The second key has a valid shape but matches no note; it is passed over and is not counted
    // in removedNotes.
    hunks[1] = { noteKey (take.tracks[1].notes[1]), "0:1:2:3" };
    // The agent may be reading the take while it is trimmed: a reader that
    // opened it before must still read the whole old file, so the new one
    // is moved into place rather than written over it.
    std::ifstream reader (takeFile.getFullPathName().toStdString(), std::ios::binary);
    ASSERT_TRUE (reader.good());
    const auto trim = trimTakeFile (tmp.dir.getChildFile ("missing.json"), takeFile, {}, {}, hunks);
    // Nothing was read from the stream before the trim, so this is the first read, made after the
    // file of that name has been replaced.
    const std::string seen ((std::istreambuf_iterator<char> (reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ (juce::String (seen), text);
    ASSERT_TRUE (trim.ok) << "notes alone need no song file";
    EXPECT_EQ (trim.removedNotes, 1);
    EXPECT_EQ (trackNames (takeFile), juce::StringArray ({ "keys:2", "keys:1" }));
    const auto written = takeFile.loadFileAsString();
    // The text written at the start of the test is a single line, so these line breaks come from
    // the trim's own writer.
    EXPECT_TRUE (written.contains ("\r\n")) << "the song file layout";
    // The one file is the take itself, which also shows that the absent song file was not created
    // along the way.
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";
}

TEST (TakeReview, TrimSettingsTakeTheBasesKeysAndDropWhatItLacks)
{
    TempFolder tmp;
    const auto base = tmp.write ("song.json", R"({"bpm": 120, "tracks": [{"name": "a"}]})");
    const auto takeFile = tmp.write ("_prop_song.json", R"({"bpm": 96, "swing": 0.3, "tracks": [{"name": "a"}]})");
    // Built by hand instead of through reviewItems. The -1 stands where a track item has its
    // position, since the settings belong to no track.
    const std::vector<ReviewItem> items{ { "settings", "song settings", -1 } };
    ASSERT_TRUE (trimTakeFile (base, takeFile, items, { 0 }, {}).ok);
    juce::var doc;
    ASSERT_TRUE (parseJsonText (takeFile.loadFileAsString(), doc).wasOk());
    // The tempo exists in both files and goes back to the song's value. The song has no swing, so
    // leaving the take's 0.3 in place would be a revert by halves.
    EXPECT_EQ ((int)doc["bpm"], 120);
    EXPECT_FALSE (doc.hasProperty ("swing"));
}

TEST (TakeReview, AnUnusableFileLeavesTheTakeUntouched)
{
    TempFolder tmp;
    const auto takeText = songText ({ { "a", { { 0, 60 } } } });
    // A held track item needs the song file for the old version of the track, unlike held notes,
    // so here an absent or broken one has to fail the trim.
    const std::vector<ReviewItem> items{ { "changed", "a", 0 } };
    struct Case
    {
        const char* what;
        juce::String base, take;
    };
    // The first two cases spoil the song file and the last two the take, each time with the other
    // file in order, so a failure points to one cause.
    const Case cases[] = {
        { "song file missing", {}, takeText },
        { "song file not JSON", "{\"bpm\": ", takeText },
        { "take without tracks", songText ({ { "a", {} } }), "{\"bpm\": 90}" },
        { "take not an object", songText ({ { "a", {} } }), "[1, 2]" },
    };
    for (const auto& c : cases)
    {
        auto base = tmp.dir.getChildFile ("song.json");
        // The cases share one folder. Without this the first case would depend on the order of the
        // table, as a song file left by another case would no longer be missing.
        base.deleteFile();
        if (c.base.isNotEmpty())
            base.replaceWithText (c.base);
        const auto takeFile = tmp.write ("_prop_song.json", c.take);
        const auto trim = trimTakeFile (base, takeFile, items, { 0 }, {});
        EXPECT_FALSE (trim.ok) << c.what;
        EXPECT_TRUE (trim.error.isNotEmpty()) << c.what;
        // A failed trim must leave the take's exact text, including a take that was unusable to
        // begin with.
        EXPECT_EQ (takeFile.loadFileAsString(), c.take) << c.what;
    }
}
