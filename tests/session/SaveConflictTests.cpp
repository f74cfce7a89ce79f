// A save that finds another writer's version in the song file, and the
// captions that name versions in the journal.
#include "SessionTestSongs.h"
#include "session/SongSession.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vexadaw;
using vexadaw::testing::SmallDisk;
using vexadaw::testing::versionOf;
using vexadaw::testing::versionSong;

namespace
{

// The session has loaded version 1 of tune.json. Tests play the other writer by calling
// saveSongFile directly, which changes the file without the session taking part, and then save
// through the session.
struct ConflictFixture : public ::testing::Test
{
    juce::TemporaryFile tempRoot;
    juce::File root = tempRoot.getFile();
    juce::File songs = root.getChildFile ("songs");
    juce::File file = songs.getChildFile ("tune.json");
    SongSession session{ root };
    juce::StringArray logLines, status, errors;

    // The order matters: version 1 has to be in the file before loadSong, because that load sets
    // what the session believes the file holds. ASaveNeverWritesOverAnotherWritersVersion calls
    // this again to restore that state for each case.
    void SetUp() override
    {
        ASSERT_TRUE (songs.createDirectory().wasOk());
        session.onLog = [this] (const juce::String& l) { logLines.add (l); };
        session.onStatus = [this] (const juce::String& s) { status.add (s); };
        session.onError = [this] (const juce::String& t, const juce::String&) { errors.add (t); };
        ASSERT_TRUE (saveSongFile (versionSong (1), file));
        ASSERT_TRUE (session.loadSong (file));
    }

    void TearDown() override { root.deleteRecursively(); }

    /** The song files beside tune.json that a refused save wrote. */
    juce::Array<juce::File> conflictCopies() const
    {
        return songs.findChildFiles (juce::File::findFiles, false, "tune (conflict *).json");
    }

    // Stands for an edit waiting to be saved. The countdown is set to 30 so that a test can see a
    // completed save put it back to -1.
    void editTo (int version)
    {
        session.song() = versionSong (version);
        session.unsavedCountdown = 30;
    }

    // A file that cannot be parsed gives -1, which matches no version used here, so a torn file
    // fails the comparison.
    static int versionIn (const juce::File& f)
    {
        Song s;
        return parseSong (f, s) ? versionOf (s) : -1;
    }
};

} // namespace

TEST_F (ConflictFixture, ASaveNeverWritesOverAnotherWritersVersion)
{
    // otherWriter runs between the load and the session's save. refused says whether that save
    // must go to a copy beside the song or may write tune.json itself.
    struct Case
    {
        const char* what;
        std::function<void (ConflictFixture&)> otherWriter;
        bool refused;
    };
    const Case cases[] = {
        { "another window saved after this one loaded",
          [] (ConflictFixture& f) { ASSERT_TRUE (saveSongFile (versionSong (2), f.file)); }, true },
        { "another window saved after this one's own save",
          [] (ConflictFixture& f)
          {
              f.editTo (3);
              ASSERT_TRUE (f.session.saveSong());
              ASSERT_TRUE (saveSongFile (versionSong (2), f.file));
          },
          true },
        { "the same bytes written again (a touch)",
          [] (ConflictFixture& f)
          {
              // The null line ending keeps the text's line breaks unchanged, so the contents stay
              // identical while the time moves 9 seconds ahead. The save must still go through: a
              // newer time alone is no conflict.
              const auto bytes = f.file.loadFileAsString();
              f.file.replaceWithText (bytes, false, false, nullptr);
              f.file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (9));
          },
          false },
        { "the file deleted", [] (ConflictFixture& f) { ASSERT_TRUE (f.file.deleteFile()); }, false },
    };
    for (const auto& c : cases)
    {
        // The same session serves all four cases. Writing and loading version 1 again ends the
        // previous case's conflict and brings back a deleted tune.json.
        SetUp();
        c.otherWriter (*this);
        // Both values are read after the other writer has run, since the second case saves through
        // the session itself and so changes the file and possibly the journal before the save
        // under test.
        const auto before = file.loadFileAsString();
        const auto entries = session.journalEntries ("tune").size();
        editTo (7);

        // True means that the edit reached the disk, not that tune.json was written. A caller that
        // needs to know the difference has to look at conflictCopy().
        EXPECT_TRUE (session.saveSong()) << c.what << ": the edit is on disk either way";
        EXPECT_EQ (session.unsavedCountdown, -1) << c.what;
        if (c.refused)
        {
            EXPECT_EQ (file.loadFileAsString(), before) << c.what << ": the other version stays as it was";
            ASSERT_EQ (conflictCopies().size(), 1) << c.what;
            EXPECT_EQ (session.conflictCopy(), conflictCopies()[0]) << c.what;
            EXPECT_EQ (versionIn (session.conflictCopy()), 7) << c.what << ": the edit is kept beside it";
            EXPECT_TRUE (session.conflictCopy().getFileName().startsWith ("tune (conflict 20")) << c.what;
            EXPECT_EQ (session.journalEntries ("tune").size(), entries) << c.what << ": the journal follows the file";
            ASSERT_FALSE (logLines.isEmpty()) << c.what;
            EXPECT_EQ (logLines.strings.getLast(),
                       "[sync] 'tune' was written by another window or program since this one read it - theirs stays "
                       "in tune.json, yours is saved as '" +
                           session.conflictCopy().getFileName() + "'")
                << c.what;
            ASSERT_FALSE (status.isEmpty()) << c.what;
            EXPECT_TRUE (status.strings.getLast().startsWith ("save refused: tune changed elsewhere")) << c.what;
        }
        else
        {
            EXPECT_EQ (versionIn (file), 7) << c.what;
            EXPECT_TRUE (conflictCopies().isEmpty()) << c.what;
            EXPECT_EQ (session.conflictCopy(), juce::File()) << c.what;
        }
        EXPECT_TRUE (errors.isEmpty()) << c.what;

        // Copies and messages are cleared because the next case expects exactly one copy or none
        // and reads the last message. The errors are left to add up, as they must stay empty
        // throughout.
        for (const auto& f : conflictCopies())
            f.deleteFile();
        logLines.clear();
        status.clear();
    }
}

TEST_F (ConflictFixture, OneEpisodeKeepsOneCopyAndAnAdoptionEndsIt)
{
    ASSERT_TRUE (saveSongFile (versionSong (2), file));
    editTo (3);
    ASSERT_TRUE (session.saveSong());
    // Held by value, so it still names the first copy after later saves have changed what the
    // session reports.
    const auto copy = session.conflictCopy();
    ASSERT_NE (copy, juce::File());

    // Later saves while the other version is still in the file rewrite the
    // same copy and say nothing more.
    editTo (4);
    ASSERT_TRUE (session.saveSong());
    EXPECT_EQ (session.conflictCopy(), copy);
    EXPECT_EQ (conflictCopies().size(), 1);
    EXPECT_EQ (versionIn (copy), 4);
    EXPECT_EQ (logLines.size(), 1);
    EXPECT_EQ (status.size(), 1);

    // A third writer: a new episode, a new copy.
    ASSERT_TRUE (saveSongFile (versionSong (5), file));
    editTo (6);
    ASSERT_TRUE (session.saveSong());
    EXPECT_NE (session.conflictCopy(), copy);
    EXPECT_EQ (conflictCopies().size(), 2);
    EXPECT_EQ (versionIn (session.conflictCopy()), 6);
    EXPECT_EQ (versionIn (file), 5);

    // Once the window has read the file again, its saves write the file.
    ASSERT_TRUE (session.reloadSong());
    EXPECT_EQ (versionOf (session.song()), 5);
    editTo (8);
    ASSERT_TRUE (session.saveSong());
    // After the reload the session knows version 5, so version 8 may replace it. The session then
    // reports no conflict copy, but the two files from the earlier episodes stay on disk.
    EXPECT_EQ (versionIn (file), 8);
    EXPECT_EQ (session.conflictCopy(), juce::File());
    EXPECT_EQ (conflictCopies().size(), 2);
}

// The copy goes where the song is; a folder that takes no more bytes (a full
// disk, or a read-only folder for a user other than root) refuses it too.
TEST (SaveConflict, ACopyThatCannotBeWrittenKeepsTheSavePending)
{
    SmallDisk disk (64);
    juce::TemporaryFile fallback;
    const juce::File root (disk.isMounted() ? juce::File (disk.path()) : fallback.getFile());
    // Without the small disk the test relies on a read-only folder, and permission bits do not
    // stop root from writing, so it is skipped for that user.
    if (! disk.isMounted() && ::geteuid() == 0)
        GTEST_SKIP() << disk.reason();
    const auto songs = root.getChildFile ("songs");
    // The journal folder is created while there is still space and permission, so that the failure
    // under test comes from writing the copy.
    ASSERT_TRUE (songs.getChildFile (".journal").createDirectory().wasOk());
    const auto file = songs.getChildFile ("tune.json");
    ASSERT_TRUE (saveSongFile (versionSong (1), file));

    SongSession session{ root };
    juce::StringArray errors;
    session.onError = [&errors] (const juce::String& title, const juce::String&) { errors.add (title); };
    ASSERT_TRUE (session.loadSong (file));
    // Written after the load, so the session's save meets a foreign version and has to try a
    // conflict copy.
    ASSERT_TRUE (saveSongFile (versionSong (2), file));

    Song bigger = versionSong (3);
    // Notes are repeated until the text reaches 12000 bytes, far more than the 4096 left free
    // below. This needs versionSong to give its first track at least one note.
    while (songToText (bigger).getNumBytesAsUTF8() < 12000)
        bigger.tracks[0].notes.push_back (bigger.tracks[0].notes.front());
    session.song() = bigger;
    if (disk.isMounted())
        ASSERT_TRUE (disk.leaveFree (4096));
    else
        songs.setReadOnly (true);
    // The result is stored first so that the folder is writable again before an assertion can end
    // the test; a folder left read-only would keep its files from being deleted.
    const bool saved = session.saveSong();
    songs.setReadOnly (false);

    EXPECT_FALSE (saved);
    // The edit is nowhere on disk, so the countdown must be running again rather than stand at -1,
    // which would mean that nothing is left to save.
    EXPECT_EQ (session.unsavedCountdown, SongSession::retryTicks) << "tried again later";
    EXPECT_EQ (versionOf (
                   [&]
                   {
                       Song s;
                       parseSong (file, s);
                       return s;
                   }()),
               2);
    // The pattern has no extension, so it also finds a partly written file that begins with the
    // copy's name but ends differently.
    EXPECT_TRUE (songs.findChildFiles (juce::File::findFiles, false, "tune (conflict *").isEmpty());
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("failed to save tune (conflict ")) << errors[0];
    EXPECT_EQ (session.conflictCopy(), juce::File());
    if (! disk.isMounted())
        root.deleteRecursively();
}

TEST_F (ConflictFixture, CaptionsNameJournalEntriesAndGoWithThem)
{
    editTo (2);
    ASSERT_TRUE (session.saveSong());
    auto entries = session.journalEntries ("tune");
    ASSERT_EQ (entries.size(), 1);

    // The newest entry already holds the song: it gets the caption.
    ASSERT_TRUE (session.recordVersion ("KEEP: warmer\r\nbass\tplease"));
    EXPECT_EQ (session.journalEntries ("tune").size(), 1);
    EXPECT_EQ (SongSession::journalCaption (entries[0]), "KEEP: warmer  bass please");

    // A song newer than the newest entry gets an entry of its own.
    session.song() = versionSong (3);
    // The text is 6 + 60 x 5 = 306 characters. It is cut to 200 including the ellipsis, which
    // leaves 199 of its own.
    ASSERT_TRUE (session.recordVersion ("KEEP: " + juce::String::repeatedString ("long ", 60)));
    entries = session.journalEntries ("tune");
    ASSERT_EQ (entries.size(), 2);
    EXPECT_EQ (versionIn (entries[1]), 3);
    const auto caption = SongSession::journalCaption (entries[1]);
    EXPECT_EQ (caption.length(), 200);
    EXPECT_TRUE (caption.endsWith (juce::String::charToString (0x2026)));
    EXPECT_EQ (SongSession::journalCaption (entries[0]), "KEEP: warmer  bass please");

    // Pruning leaves captioned entries (verdicts) and their captions alone.
    const auto firstLabel = entries[0].withFileExtension ("label");
    ASSERT_TRUE (firstLabel.existsAsFile());
    // Three saves more than the limit force pruning. The entries without captions shrink to
    // journalKeep, and the two captioned ones come on top without using up that limit.
    for (int i = 0; i < SongSession::journalKeep + 3; ++i)
    {
        editTo (10 + i);
        ASSERT_TRUE (session.saveSong());
    }
    EXPECT_EQ (session.journalEntries ("tune").size(), SongSession::journalKeep + 2);
    EXPECT_TRUE (entries[0].exists());
    EXPECT_EQ (SongSession::journalCaption (entries[0]), "KEEP: warmer  bass please");
    EXPECT_EQ (session.journalFolder().findChildFiles (juce::File::findFiles, false, "*.label").size(), 2);

    // A verdict on an unchanged song (a PASS right after a KEEP) is an entry
    // of its own: the KEEP keeps its caption.
    ASSERT_TRUE (session.recordVersion ("KEEP: last"));
    ASSERT_TRUE (session.recordVersion ("PASS: next"));
    // The list is a snapshot taken earlier, so it has to be fetched again to include the new
    // entries. They run from oldest to newest.
    entries = session.journalEntries ("tune");
    EXPECT_EQ (SongSession::journalCaption (entries[entries.size() - 2]), "KEEP: last");
    EXPECT_EQ (SongSession::journalCaption (entries.getLast()), "PASS: next");
    EXPECT_EQ (entries.getLast().loadFileAsString(), entries[entries.size() - 2].loadFileAsString());
}
