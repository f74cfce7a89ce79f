// The self-tests' building blocks without the program: the tally and its
// verdict file, the note signature and selection beats, the receipt line
// count, the scratch song's journal clean-up and the kept user files.
#include "selftest/HandsSelfTest.h"
#include "selftest/KeyboardSelfTest.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::selftest;

namespace
{
struct TempFolder
{
    // Only a path at first; the constructor creates the folder and the destructor removes it with
    // whatever the test left inside.
    juce::File folder = juce::File::createTempFile ("selftest-parts");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

// Sets just the two fields the signature and the selection depend on; the rest keep the defaults
// of SongNote.
SongNote note (double start, int pitch)
{
    SongNote n;
    n.start = start;
    n.pitch = pitch;
    return n;
}
} // namespace

TEST (SelfTestParts, TheTallyPrintsOneLinePerCheckAndTheVerdictHasNoLineFeed)
{
    TempFolder t;
    juce::StringArray lines;
    // The sink holds lines by reference, so lines is declared first and outlives the tally.
    CheckTally tally ("[hands]", [&lines] (const juce::String& l) { lines.add (l); });
    EXPECT_TRUE (tally.check (true, "first"));
    EXPECT_FALSE (tally.check (false, "second"));
    tally.check (true, "third");
    // True although one check failed: the result tells that the verdict was written, not that all
    // checks passed.
    ASSERT_TRUE (tally.finish (t.folder));

    EXPECT_EQ (lines.joinIntoString ("|"),
               "[hands] PASS first|[hands] FAIL second|[hands] PASS third|[hands] 2/3 passed");
    // Loaded as raw bytes because reading it as a string could hide a byte-order mark.
    juce::MemoryBlock bytes;
    t.folder.getChildFile ("verdict.json").loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "{\"pass\": 2, \"fail\": 1}");
    EXPECT_EQ (bytes.getSize(), 22u) << "no byte-order mark, no final line feed";

    // A second run replaces the verdict whole.
    ASSERT_TRUE (writeVerdict (t.folder, 60, 0));
    EXPECT_EQ (t.folder.getChildFile ("verdict.json").loadFileAsString(), "{\"pass\": 60, \"fail\": 0}");
    EXPECT_EQ (t.folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary file left";
}

TEST (SelfTestParts, AVerdictForAMissingFolderIsRefusedAndWritesNothing)
{
    TempFolder t;
    const auto missing = t.folder.getChildFile ("not-there");
    // The folder must exist beforehand; writing a verdict does not create it.
    EXPECT_FALSE (writeVerdict (missing, 1, 0));
    EXPECT_FALSE (missing.exists());
}

TEST (SelfTestParts, TheSignatureAndSelectionBeatsReadOnlyNotesThatExist)
{
    Song song;
    song.tracks.resize (2);
    // Deliberately out of time order: the signature keeps the stored order, while the selection
    // beats come back sorted.
    song.tracks[0].notes = { note (0.13, 36), note (2.0, 64), note (1.0, 60) };
    song.tracks[1].notes = { note (4.5, 40) };

    EXPECT_EQ (notesSignature (song, 0), "0.1300:36;2.0000:64;1.0000:60;");
    EXPECT_EQ (notesSignature (song, 5), "");
    EXPECT_EQ (notesSignature (Song{}, 0), "");

    // The sets hold note indices by track. In track 0, 1 and 2 give beats 2.0 and 1.0, and 9 is
    // past its three notes; track 1 gives 4.5, and track 7 does not exist. Sorted, that leaves
    // 1.0, 2.0 and 4.5.
    const std::map<int, std::set<juce::uint64>> selection{ { 0, { 1, 2, 9 } }, { 1, { 0 } }, { 7, { 0 } } };
    EXPECT_EQ (selectedNoteBeats (song, selection), (std::vector<double>{ 1.0, 2.0, 4.5 }));
}

TEST (SelfTestParts, ReceiptLinesCountAsTheLineSplitterDoes)
{
    TempFolder t;
    const auto file = t.folder.getChildFile ("receipts.jsonl");
    struct Case
    {
        const char* text;
        int lines;
    };
    // Has to run before the loop, which creates the file.
    EXPECT_EQ (countReceiptLines (file), 0) << "missing";
    // A final line feed opens one more, empty line, so "{}\n" counts as 2. Code that compares
    // counts has to expect this.
    for (const auto& c : { Case{ "", 0 }, Case{ "{}", 1 }, Case{ "{}\n", 2 }, Case{ "{}\n{}\n{}", 3 } })
    {
        file.replaceWithText (c.text);
        EXPECT_EQ (countReceiptLines (file), c.lines) << juce::String (c.text).quoted();
    }
}

TEST (SelfTestParts, OnlyTheScratchSongsJournalCopiesAreRemoved)
{
    TempFolder t;
    const auto journal = t.folder.getChildFile ("songs/.journal");
    journal.createDirectory();
    // Only the first two are the name followed by a dash and a stamp. The others are another song,
    // a longer name that begins the same way, and the bare name without a stamp.
    for (auto* name : { "_keytest_scratch-1700000000000.json", "_keytest_scratch-1700000000001.json",
                        "mine-1700000000000.json", "_keytest_scratch_other-1.json", "_keytest_scratch.json" })
        journal.getChildFile (name).replaceWithText ("{}");

    EXPECT_EQ (removeJournalCopies (journal, "_keytest_scratch"), 2);
    juce::StringArray left;
    for (const auto& f : journal.findChildFiles (juce::File::findFiles, false, "*"))
        left.add (f.getFileName());
    // The folder listing has no fixed order, so the names are sorted before they are compared.
    left.sort (false);
    EXPECT_EQ (left.joinIntoString (" "),
               "_keytest_scratch.json _keytest_scratch_other-1.json mine-1700000000000.json");
    EXPECT_EQ (removeJournalCopies (journal, {}), 0) << "an empty name removes nothing";
}

TEST (SelfTestParts, AScratchSongLivesInAFolderOfItsOwnThatGoesWithIt)
{
    const auto scratch = ScratchSong::make ("_keytest_scratch");
    ASSERT_TRUE (scratch.isValid());
    EXPECT_EQ (scratch.file.getFileName(), "_keytest_scratch.json");
    EXPECT_TRUE (scratch.folder.isDirectory());
    // Gives remove() a real file to delete, so the folder is not empty when it has to go.
    scratch.file.replaceWithText ("{}");
    scratch.remove();
    EXPECT_FALSE (scratch.file.exists());
    EXPECT_FALSE (scratch.folder.exists());
}

TEST (SelfTestParts, AKeptFileComesBackByteForByteOrGoesWhenItWasNotThere)
{
    TempFolder t;
    const auto file = t.folder.getChildFile ("keymap.json");
    // The CRLF ending is there to be preserved, and it is written as raw data so that no text
    // conversion touches it.
    const juce::String original ("{\"grid.flip\": \"x\"}\r\n");
    file.replaceWithData (original.toRawUTF8(), original.getNumBytesAsUTF8());
    // The content has to be taken before the file is overwritten; restore() brings back what was
    // there at this moment.
    const auto kept = KeptFile::keep (file);
    file.replaceWithText ("{\"grid.flip\": \"x\", \"_dialect\": \"fresh\"}");
    ASSERT_TRUE (kept.restore());
    juce::MemoryBlock back;
    file.loadFileAsData (back);
    EXPECT_EQ (back.toString(), original);

    const auto absent = t.folder.getChildFile ("model_choice");
    // Keeping a missing file records that it was absent, so restore() deletes whatever has been
    // written there since.
    const auto keptAbsent = KeptFile::keep (absent);
    absent.replaceWithText ("claude-fable-5");
    ASSERT_TRUE (keptAbsent.restore());
    EXPECT_FALSE (absent.exists());
}
