// Song files chosen from outside songs/: imported as a copy under a free,
// safe name; the original is only read.
#include "session/SongImport.h"
#include "song/SongReader.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// One track without notes is enough to count as a song. The tempo of 97 marks the project's copy,
// and a test below swaps it for 98 to tell two files apart.
const char* const smallSong = R"({"bpm": 97, "lengthBars": 2, "tracks": [{"name": "keys", "notes": []}]})";

// Throwaway project with songs/ next to a Downloads folder, so that tests can offer files from
// inside and outside of songs/. Members depend on each other in declaration order: temp picks an
// unused path, and the folders are derived from it.
struct Folders
{
    juce::TemporaryFile temp;
    juce::File base = temp.getFile();
    juce::File songs = base.getChildFile ("songs");
    juce::File downloads = base.getChildFile ("Downloads");

    Folders()
    {
        songs.createDirectory();
        downloads.createDirectory();
    }
    // TemporaryFile does not delete a folder that has contents, so the tree is removed here.
    ~Folders() { base.deleteRecursively(); }
};
} // namespace

// Separators and inner dots become underscores, and leading underscores and dots are stripped, so
// ../../etc/passwd ends as etc_passwd. Text that leaves nothing over falls back to "imported".
TEST (SongImport, SafeNamesKeepWhatAFileNameMayHold)
{
    struct Case
    {
        const char* text;
        const char* name;
    } cases[] = {
        { "my song (live)", "my song (live)" },
        { "demo_track", "demo_track" },
        { "a/b\\c", "a_b_c" },
        { "../../etc/passwd", "etc_passwd" },
        { "_prop_chorus", "prop_chorus" }, // would pass for a pending take
        { ".hidden", "hidden" },
        { "v1.2.report", "v1_2_report" }, // would pass for a report beside a song
        { "  ", "imported" },
        { "___", "imported" },
        { "", "imported" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (safeSongName (c.text), c.name) << c.text;
    // Long names are cut to 120 characters.
    EXPECT_EQ (safeSongName (juce::String::repeatedString ("x", 300)).length(), 120);
}

TEST (SongImport, AFreeNameIsUsedByNoSongTakeOrJournalEntry)
{
    Folders f;
    EXPECT_EQ (freeSongName (f.songs, "beat"), "beat");
    f.songs.getChildFile ("beat.json").replaceWithText (smallSong);
    EXPECT_EQ (freeSongName (f.songs, "beat"), "beat-2");
    // No song beat-2 exists here, but its pending take already claims the name.
    f.songs.getChildFile ("_prop_beat-2.json").replaceWithText (smallSong);
    f.songs.getChildFile (".journal").createDirectory();
    f.songs.getChildFile (".journal/beat-3-1700000000000.json").replaceWithText (smallSong);
    EXPECT_EQ (freeSongName (f.songs, "beat"), "beat-4") << "a take and a journal of a deleted song stay theirs";
    // Belongs to the song "other", because what follows the dash is the timestamp, so other-2 is
    // still free.
    f.songs.getChildFile (".journal/other-1700000000000.json").replaceWithText (smallSong);
    EXPECT_EQ (freeSongName (f.songs, "other-2"), "other-2");
}

TEST (SongImport, ASongFromElsewhereOpensAsACopyAndOneInSongsOpensInPlace)
{
    Folders f;
    const auto inPlace = f.songs.getChildFile ("beat.json");
    inPlace.replaceWithText (smallSong);
    auto opened = songFileToOpen (f.songs, inPlace);
    EXPECT_EQ (opened.file, inPlace);
    EXPECT_FALSE (opened.imported);
    EXPECT_TRUE (opened.error.isEmpty());

    // Same name as a song of the project, from ~/Downloads.
    const auto outside = f.downloads.getChildFile ("beat.json");
    // A different tempo under the same file name, so a mix-up of the two files would show.
    outside.replaceWithText (juce::String (smallSong).replace ("97", "98"));
    // Content and modification time are noted before the import, to prove afterwards that the
    // original was only read.
    const auto bytes = outside.loadFileAsString();
    const auto modified = outside.getLastModificationTime();
    opened = songFileToOpen (f.songs, outside);
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    EXPECT_TRUE (opened.imported);
    EXPECT_EQ (opened.file, f.songs.getChildFile ("beat-2.json"));
    EXPECT_EQ (opened.file.loadFileAsString(), bytes) << "a byte copy";
    EXPECT_EQ (outside.loadFileAsString(), bytes);
    EXPECT_EQ (outside.getLastModificationTime(), modified);
    Song kept;
    ASSERT_TRUE (parseSong (inPlace, kept));
    EXPECT_EQ (kept.bpm, 97.0) << "the project's own song of that name is untouched";

    // A subfolder of songs/ is outside too: takes address songs/<name>.json.
    f.songs.getChildFile ("crate").createDirectory();
    const auto nested = f.songs.getChildFile ("crate/loop one.json");
    nested.replaceWithText (smallSong);
    opened = songFileToOpen (f.songs, nested);
    EXPECT_TRUE (opened.imported);
    EXPECT_EQ (opened.file, f.songs.getChildFile ("loop one.json"));
}

// Torn text, an empty file, a song without tracks and a folder are each refused with a message
// that names the file, and nothing may remain in songs/.
TEST (SongImport, WhatIsNoSongIsRefusedAndLeavesNothingBehind)
{
    Folders f;
    struct Case
    {
        const char* name;
        const char* text; ///< nullptr: a folder of that name
    } cases[] = {
        { "broken.json", "{\"bpm\": 120, \"tracks\": [" },
        { "empty.json", "" },
        { "no tracks.json", "{\"bpm\": 120, \"tracks\": []}" },
        { "folder.json", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto file = f.downloads.getChildFile (c.name);
        if (c.text != nullptr)
            file.replaceWithText (c.text);
        else
            file.createDirectory();
        const auto opened = songFileToOpen (f.songs, file);
        EXPECT_TRUE (opened.error.startsWith ("can't import " + juce::String (c.name) + ": ")) << opened.error;
        // A default File tells the caller that there is nothing to open.
        EXPECT_EQ (opened.file, juce::File()) << c.name;
        EXPECT_EQ (opened.error.indexOfChar ('\n'), -1) << "one line";
    }
    EXPECT_TRUE (f.songs.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty())
        << "no copy, no temporary file";
    // A file that does not exist gets the same form of message.
    const auto missing = songFileToOpen (f.songs, f.downloads.getChildFile ("gone.json"));
    EXPECT_TRUE (missing.error.startsWith ("can't import gone.json: ")) << missing.error;
}
