/*
 * Runs a real SongSession against a temporary project folder and checks what reaches the disk, the
 * journal and the callbacks. A test puts a song into the session, edits it through song(), saves,
 * and reads the files back, often telling versions apart by the number in the first track's name.
 * Saves run at once or, above a set threshold, on a writer thread; then waitForSaves has to come
 * before the files are read. Later tests lower the size limits to reach the big-song paths:
 * compact text, refused saves and journal entries stored as patches.
 */
#include "SessionTestSongs.h"
#include "core/FileTimes.h"
#include "session/JournalPatch.h"
#include "session/SongSession.h"
#include "session/TimeMachine.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::testing::versionOf;
using vexadaw::testing::versionSong;

namespace
{

// The session is built from root, so the path members must stay declared above it. Its callbacks
// just collect what they are told, which lets tests compare whole lists of log lines, chat
// messages, errors and proposals.
struct SessionFixture : public ::testing::Test
{
    juce::TemporaryFile tempRoot;
    juce::File root = tempRoot.getFile();
    juce::File songs = root.getChildFile ("songs");
    SongSession session{ root };
    juce::StringArray logLines, chat, errors, proposals;
    bool lastCanUndo = false, lastCanRedo = false;

    void SetUp() override
    {
        ASSERT_TRUE (songs.createDirectory().wasOk());
        session.onLog = [this] (const juce::String& l) { logLines.add (l); };
        session.onChatMessage = [this] (const juce::String& m) { chat.add (m); };
        // Keeps the title and drops the detail; tests that need the detail install a handler of
        // their own.
        session.onError = [this] (const juce::String& t, const juce::String&) { errors.add (t); };
        session.onOpenProposal = [this] (const juce::String& p) { proposals.add (p); };
        session.onUndoStateChanged = [this] (bool u, bool r)
        {
            lastCanUndo = u;
            lastCanRedo = r;
        };
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::StringArray entryNames (const juce::String& song) const
    {
        juce::StringArray names;
        for (const auto& f : session.journalEntries (song))
            names.add (f.getFileName());
        return names;
    }

    // Points the session at songs/<song>.json with a new version and saves it, which also adds a
    // journal entry. ASSERT_TRUE needs a void function and leaves just this helper, so a failed
    // save does not stop the calling test.
    void saveVersion (const juce::String& song, int index)
    {
        session.setSong (versionSong (index), songs.getChildFile (song + ".json"));
        ASSERT_TRUE (session.saveSong());
    }
};

// Gives -1 both for a file that does not parse and for a song without a version tag.
int versionInFile (const juce::File& f)
{
    Song s;
    return parseSong (f, s) ? versionOf (s) : -1;
}

} // namespace

// What follows the song's name and a dash has to be digits up to .json. For the song beat,
// 2-1700000000000 contains a second dash and fails, which keeps the journals of beat and beat-2
// apart; upper and lower case differ too.
TEST (JournalNames, OnlyNameDashDigitsJsonBelongsToASong)
{
    struct Case
    {
        const char* file;
        const char* song;
        bool belongs;
    } cases[] = {
        { "beat-1700000000000.json", "beat", true },
        { "beat-2-1700000000000.json", "beat", false },
        { "beat-2-1700000000000.json", "beat-2", true },
        { "beat-.json", "beat", false },
        { "beat-12a.json", "beat", false },
        { "beat.corrupt-1700000000000.json", "beat", false },
        { "beat-1700000000000.json.tmp", "beat", false },
        { "Beat-1700000000000.json", "beat", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isJournalEntryOf (c.file, c.song), c.belongs) << c.file << " / " << c.song;
}

// Both songs get 16 saves in turn and keep 15, so version 0 and version 100 are the ones pruned.
// Pruning beat by name prefix alone would also hit the entries of beat-2.
TEST_F (SessionFixture, SixteenthSaveKeepsTheNewestFifteenAndNeighboursStayApart)
{
    for (int i = 0; i < 16; ++i)
    {
        saveVersion ("beat", i);
        saveVersion ("beat-2", 100 + i);
    }

    auto beat = session.journalEntries ("beat");
    auto beat2 = session.journalEntries ("beat-2");
    ASSERT_EQ (beat.size(), 15);
    ASSERT_EQ (beat2.size(), 15);
    // Oldest gone, order by name is order by age, each entry a byte copy.
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (versionInFile (beat[i]), i + 1);
        EXPECT_EQ (versionInFile (beat2[i]), 101 + i);
    }
    EXPECT_EQ (beat.getLast().loadFileAsString(), songs.getChildFile ("beat.json").loadFileAsString());
    EXPECT_EQ (session.unsavedCountdown, -1);
}

// Writing the song fails because its parent is a file, but the journal lies elsewhere and still
// takes the version in memory. The countdown has to stay positive, or the edit would no longer be
// due for saving.
TEST_F (SessionFixture, FailedSaveIsReportedKeptPendingAndJournalsTheEditsInMemory)
{
    // The song file's folder is a plain file, so the song cannot be written.
    auto blocker = songs.getChildFile ("blocked");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    session.setSong (versionSong (7), blocker.getChildFile ("tune.json"));

    EXPECT_FALSE (session.saveSong());
    EXPECT_EQ (errors, juce::StringArray ("failed to save tune.json"));
    EXPECT_TRUE (logLines[0].startsWith ("[error] failed to save tune.json"));
    EXPECT_GT (session.unsavedCountdown, 0);

    auto entries = session.journalEntries ("tune");
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (versionInFile (entries[0]), 7);

    // A pending countdown is left as it was, not restarted.
    session.unsavedCountdown = 3;
    // The second failure must not push the retry further away.
    EXPECT_FALSE (session.saveSong());
    EXPECT_EQ (session.unsavedCountdown, 3);
}

// Without a file there is nothing to write, so the save counts as done and no journal folder is
// created.
TEST_F (SessionFixture, SaveWithoutAFileOnlyClearsThePendingSave)
{
    session.unsavedCountdown = 5;
    EXPECT_TRUE (session.saveSong());
    EXPECT_EQ (session.unsavedCountdown, -1);
    EXPECT_FALSE (session.journalFolder().exists());
}

TEST_F (SessionFixture, UndoStackHoldsSixtyAndUndoRedoWalkTheHistory)
{
    session.setSong (versionSong (0), songs.getChildFile ("walk.json"));
    // Snapshots hold the song before its edit: versions 0 to 60 go onto the stack while the song
    // ends at 61. With 61 snapshots and room for 60, the oldest falls out.
    for (int i = 1; i <= 61; ++i)
    {
        session.snapshotUndo();
        session.song() = versionSong (i);
    }
    ASSERT_EQ (session.undoStack().size(), 60);
    // Snapshot of version 0 was the one dropped.
    const Song oldest = session.undoStack()[0];
    EXPECT_EQ (versionOf (oldest), 1);

    session.undo();
    EXPECT_EQ (versionOf (session.song()), 60);
    EXPECT_EQ (versionInFile (session.songFile()), 60) << "undo saves the restored song";
    EXPECT_TRUE (lastCanRedo);
    EXPECT_EQ (logLines.joinIntoString ("|"), "[ui] undo");

    session.redo();
    EXPECT_EQ (versionOf (session.song()), 61);
    EXPECT_FALSE (lastCanRedo);

    while (session.canUndo())
        session.undo();
    EXPECT_EQ (versionOf (session.song()), 1);
    EXPECT_FALSE (lastCanUndo);
    logLines.clear();
    // An undo with nothing to undo is logged, while a redo without history, at the end of the
    // test, stays silent.
    session.undo();
    EXPECT_EQ (logLines, juce::StringArray ("[ui] nothing to undo"));

    session.redo();
    EXPECT_EQ (versionOf (session.song()), 2);
    EXPECT_TRUE (lastCanUndo);

    // A new edit after an undo drops the redo history.
    session.snapshotUndo();
    EXPECT_FALSE (lastCanRedo);
    logLines.clear();
    session.redo();
    EXPECT_TRUE (logLines.isEmpty());
}

// Two files are torn, the song and the newest of its three journal entries, so recovery has to go
// one entry further back, to version 1. The unreadable song is kept in the journal folder under a
// corrupt name, so its bytes are not lost.
TEST_F (SessionFixture, UnparsableSongIsMovedAsideAndTheNewestReadableEntryRestored)
{
    for (int i = 0; i < 3; ++i)
        saveVersion ("tune", i);
    auto entries = session.journalEntries ("tune");
    ASSERT_EQ (entries.size(), 3);
    ASSERT_TRUE (entries[2].replaceWithText ("{\"tracks\": [")); // newest entry torn too

    auto file = songs.getChildFile ("tune.json");
    const juce::String garbage = "{\"bpm\": 99, \"tracks\": [ {\"name\": \"newest edits\"";
    ASSERT_TRUE (file.replaceWithText (garbage));

    // A second session on the same folder plays the restart; it knows the project just from the
    // disk.
    SongSession fresh{ root };
    juce::StringArray freshLog, freshChat;
    fresh.onLog = [&] (const juce::String& l) { freshLog.add (l); };
    fresh.onChatMessage = [&] (const juce::String& m) { freshChat.add (m); };
    ASSERT_TRUE (fresh.loadSong (file));

    EXPECT_EQ (versionOf (fresh.song()), 1);
    EXPECT_EQ (versionInFile (file), 1) << "the song file is rewritten with the entry";
    EXPECT_EQ (fresh.songName(), "tune");
    EXPECT_TRUE (freshLog.contains ("[ui] RECOVERED tune.json from journal " + entries[1].getFileName()));
    ASSERT_EQ (freshChat.size(), 1);
    EXPECT_TRUE (
        freshChat[0].startsWith ("Recovered your session from the crash journal (" + entries[1].getFileName() + ")."));

    auto aside = fresh.journalFolder().findChildFiles (juce::File::findFiles, false, "tune.corrupt-*.json");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), garbage);
    // Three entries still: the torn one is left in place and the recovery adds no new one.
    EXPECT_EQ (fresh.journalEntries ("tune").size(), 3) << "the moved-aside file is not a journal entry";
}

TEST_F (SessionFixture, NothingReadableLeavesTheCurrentSongAlone)
{
    saveVersion ("other", 5);
    auto bad = songs.getChildFile ("broken.json");
    ASSERT_TRUE (bad.replaceWithText ("]"));

    EXPECT_FALSE (session.loadSong (bad));
    EXPECT_EQ (errors, juce::StringArray ("failed to parse broken.json"));
    EXPECT_TRUE (logLines.contains ("[error] failed to parse broken.json"));
    EXPECT_EQ (versionOf (session.song()), 5);
    EXPECT_EQ (session.songName(), "other");
    EXPECT_EQ (bad.loadFileAsString(), "]") << "without a replacement the file is not moved";
}

TEST_F (SessionFixture, LoadEmptiesUndoAndFitsLengthToAudioClips)
{
    auto song = versionSong (1);
    // Saved with 2 bars although the clip runs from beat 10 to beat 21. At four beats to the bar
    // that is 5.25 bars, so loading rounds the length up to 6.
    song.lengthBars = 2;
    SongAudioClip clip;
    clip.file = "x.wav";
    clip.startBeat = 10;
    clip.lengthBeats = 11; // ends in bar 6 of 4/4
    song.tracks[0].audioClips.push_back (clip);
    auto file = songs.getChildFile ("fit.json");
    ASSERT_TRUE (saveSongFile (song, file));

    // Gives the session an undo step first, so that an empty stack after the load means something.
    session.setSong (versionSong (0), songs.getChildFile ("x.json"));
    session.snapshotUndo();
    ASSERT_TRUE (session.loadSong (file));
    EXPECT_FALSE (session.canUndo());
    EXPECT_FALSE (lastCanUndo);
    EXPECT_DOUBLE_EQ (session.song().lengthBars, 6.0);
}

// What lies next to a song at load decides its fate: a take with a preview marker is an orphaned
// preview and goes with its marker and its wav, a take equal to the song goes too, and a take that
// differs stays and is opened as a proposal.
TEST_F (SessionFixture, LeftoverTakesAreSettledAtLoad)
{
    struct Case
    {
        const char* what;
        bool take, takeIdentical, preview, wav;
        bool takeRemains, previewRemains, wavRemains, opened;
        const char* logLine;
    } cases[] = {
        { "orphaned preview", true, false, true, true, false, false, false, false,
          "[ui] cleared an orphaned time-machine preview" },
        { "identical take", true, true, false, true, false, false, false, false,
          "[ui] cleared a no-op leftover take (identical to the song)" },
        { "real take", true, false, false, true, true, false, true, true, "[ui] found a pending take for tune" },
        { "lone preview", false, false, true, false, false, false, false, false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same session serves the four cases, so files, journal and collected messages are
        // cleared between them.
        songs.deleteRecursively();
        songs.createDirectory();
        logLines.clear();
        proposals.clear();

        auto file = songs.getChildFile ("tune.json");
        ASSERT_TRUE (saveSongFile (versionSong (4), file));
        auto take = songs.getChildFile ("_prop_tune.json");
        auto preview = songs.getChildFile ("_prop_tune.preview");
        auto wav = songs.getChildFile ("_prop_tune.wav");
        if (c.take)
        {
            // The song is version 4, so a take of version 4 is the identical one and version 9 the
            // real one.
            ASSERT_TRUE (saveSongFile (versionSong (c.takeIdentical ? 4 : 9), take));
        }
        if (c.preview)
        {
            ASSERT_TRUE (preview.replaceWithText ("abc1234"));
        }
        if (c.wav)
        {
            ASSERT_TRUE (wav.replaceWithText ("RIFF"));
        }

        ASSERT_TRUE (session.loadSong (file));
        EXPECT_EQ (take.exists(), c.takeRemains);
        EXPECT_EQ (preview.exists(), c.previewRemains);
        EXPECT_EQ (wav.exists(), c.wavRemains);
        EXPECT_EQ (proposals.contains ("_prop_tune"), c.opened);
        if (c.logLine != nullptr)
        {
            EXPECT_TRUE (logLines.contains (c.logLine));
        }
    }
}

// While an agent writes the song file with a take merged in, no save of the
// session may write over it; the user's version waits in memory and the
// journal.
TEST_F (SessionFixture, HeldSavesLeaveTheSongFileToItsOtherWriter)
{
    // Puts one entry into the journal, so the two counted later are version 1 and the held version
    // 2.
    saveVersion ("beat", 1);
    const auto file = songs.getChildFile ("beat.json");
    session.holdSaves (true);
    session.song() = versionSong (2);
    session.unsavedCountdown = 30;
    const auto agentText = songToText (versionSong (7));
    ASSERT_TRUE (file.replaceWithText (agentText));

    // Held saves report success although the song file is not written; the countdown stays on to
    // show that the real save is still to come.
    EXPECT_TRUE (session.saveSong());
    EXPECT_TRUE (session.saveSong());
    EXPECT_EQ (file.loadFileAsString(), agentText) << "the other writer's version stays";
    EXPECT_GE (session.unsavedCountdown, 0) << "the save is still due";
    auto entries = session.journalEntries ("beat");
    ASSERT_EQ (entries.size(), 2) << "one journal entry for the held version, however often it is saved";
    EXPECT_EQ (versionInFile (entries.getLast()), 2);

    // What the other writer left is read as this session's own, so the save
    // after the hold replaces it.
    Song theirs;
    // Reading the file fills theirs and leaves the session's song at version 2. It also tells the
    // session which bytes to expect, without which the next save would meet a version it does not
    // know.
    ASSERT_TRUE (session.readSongFile (theirs));
    EXPECT_EQ (versionOf (theirs), 7);
    session.holdSaves (false);
    EXPECT_TRUE (session.saveSong());
    EXPECT_EQ (versionInFile (file), 2);
    EXPECT_EQ (session.unsavedCountdown, -1);
}

// Leaving a song ends the hold and writes its waiting edits to its own file. Version 2 exists in
// memory alone at that point and would be lost when the other song takes its place.
TEST_F (SessionFixture, OpeningAnotherSongSavesTheHeldEditsOfTheOneLeft)
{
    saveVersion ("beat", 1);
    saveVersion ("other", 3);
    ASSERT_TRUE (session.loadSong (songs.getChildFile ("beat.json")));
    session.holdSaves (true);
    session.song() = versionSong (2);
    session.unsavedCountdown = 30;
    ASSERT_TRUE (session.loadSong (songs.getChildFile ("other.json")));
    EXPECT_FALSE (session.areSavesHeld());
    EXPECT_EQ (versionInFile (songs.getChildFile ("beat.json")), 2);
}

// The session's song stays at version 1 when the read fails, and the reason goes to the optional
// error argument.
TEST_F (SessionFixture, ReadingTheSongFileChangesNothingAndSaysWhyItFails)
{
    saveVersion ("beat", 1);
    const auto file = songs.getChildFile ("beat.json");
    ASSERT_TRUE (file.replaceWithText ("{ not json"));
    Song theirs;
    juce::String error;
    EXPECT_FALSE (session.readSongFile (theirs, &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (versionOf (session.song()), 1);
    // The unreadable bytes count as read: the user's song may replace them.
    EXPECT_TRUE (session.saveSong());
    EXPECT_EQ (versionInFile (file), 1);
}

//==============================================================================
// Big songs are serialised and written by the session's writer thread.

namespace
{
// Adds notes behind those of versionSong, whose track name still carries the index: index 3 with
// 200000 notes makes 200023. The notes are filled by position, so the values must follow the order
// of SongNote's fields.
Song songWithNotes (int index, int notes)
{
    auto song = versionSong (index);
    auto& track = song.tracks.front();
    for (int i = 0; i < notes; ++i)
        track.notes.push_back ({ i * 0.25, 0.25, 36 + i % 48, 0.75, 1.0 });
    return song;
}
} // namespace

TEST_F (SessionFixture, BackgroundSavesLandInOrderAndReportWhenWaitedFor)
{
    juce::Array<bool> finished;
    session.onBackgroundSaveFinished = [&] (bool saved) { finished.add (saved); };
    // Threshold 0 sends even these small songs to the writer. Success from saveSong then means
    // queued, and the outcome comes later through the callback and the wait.
    session.setBackgroundSaveThreshold (0);
    const auto file = songs.getChildFile ("beat.json");
    session.setSong (versionSong (1), file);

    for (int i = 1; i <= 5; ++i)
    {
        session.song() = versionSong (i);
        // Set to a pending value so that its reset to -1 by the queued save can be seen.
        session.unsavedCountdown = 4;
        EXPECT_TRUE (session.saveSong());
        EXPECT_EQ (session.unsavedCountdown, -1) << "the writer has the save";
    }
    EXPECT_TRUE (session.waitForSaves());
    EXPECT_FALSE (session.isSaving());
    EXPECT_EQ (versionInFile (file), 5);
    EXPECT_EQ (session.watchedModTime.toMilliseconds(), fileModifiedMs (file));

    // A save still queued when the next one comes is replaced by it: each
    // save written is reported, in the order of the versions.
    const auto entries = session.journalEntries ("beat");
    ASSERT_FALSE (entries.isEmpty());
    EXPECT_EQ (finished.size(), entries.size());
    EXPECT_FALSE (finished.contains (false));
    // Strictly rising, with gaps allowed: entries for 1, 3 and 5 would pass, a repeated or older
    // version would not.
    for (int i = 1; i < entries.size(); ++i)
        EXPECT_LT (versionInFile (entries[i - 1]), versionInFile (entries[i]));
    EXPECT_EQ (versionInFile (entries.getLast()), 5);

    // An edit after the last save is not taken for another writer's.
    session.song() = versionSong (6);
    EXPECT_TRUE (session.saveSong());
    EXPECT_TRUE (session.waitForSaves());
    EXPECT_EQ (versionInFile (file), 6);
    EXPECT_TRUE (session.conflictCopy() == juce::File());
}

// Queuing succeeds even though the write cannot, so the failure comes out of the wait, the
// callback and the error handler. The countdown is set to retryTicks so that the save is tried
// again, and the version is still kept in the journal.
TEST_F (SessionFixture, AFailedBackgroundSaveIsReportedAndStaysPending)
{
    juce::Array<bool> finished;
    session.onBackgroundSaveFinished = [&] (bool saved) { finished.add (saved); };
    session.setBackgroundSaveThreshold (0);
    auto blocker = songs.getChildFile ("blocked");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    session.setSong (versionSong (7), blocker.getChildFile ("tune.json"));

    EXPECT_TRUE (session.saveSong()) << "queued";
    EXPECT_FALSE (session.waitForSaves());
    EXPECT_EQ (finished, juce::Array<bool> ({ false }));
    EXPECT_EQ (errors, juce::StringArray ("failed to save tune.json"));
    EXPECT_TRUE (logLines[0].startsWith ("[error] failed to save tune.json"));
    EXPECT_EQ (session.unsavedCountdown, SongSession::retryTicks);
    ASSERT_EQ (session.journalEntries ("tune").size(), 1);
    EXPECT_EQ (versionInFile (session.journalEntries ("tune")[0]), 7);
}

TEST_F (SessionFixture, ABackgroundSaveNeverWritesOverAnotherWritersVersion)
{
    session.setBackgroundSaveThreshold (0);
    juce::StringArray statuses;
    session.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    const auto file = songs.getChildFile ("beat.json");
    session.setSong (versionSong (1), file);
    ASSERT_TRUE (session.saveSong());
    ASSERT_TRUE (session.waitForSaves());

    const auto theirs = songToText (versionSong (9));
    ASSERT_TRUE (file.replaceWithText (theirs));
    session.song() = versionSong (2);
    // Both calls report success, because the edit did reach the disk: version 2 goes to the
    // conflict copy while the other writer's version 9 stays in the song file, and one status
    // message tells of it.
    EXPECT_TRUE (session.saveSong());
    EXPECT_TRUE (session.waitForSaves());
    EXPECT_EQ (file.loadFileAsString(), theirs);
    ASSERT_TRUE (session.conflictCopy().existsAsFile());
    EXPECT_EQ (versionInFile (session.conflictCopy()), 2);
    EXPECT_EQ (statuses.size(), 1);
}

TEST_F (SessionFixture, ABigSongIsSavedWithoutHoldingTheCaller)
{
    const auto file = songs.getChildFile ("big.json");
    session.setSong (songWithNotes (3, 200000), file);

    // A save that runs in the calling thread gives the yardstick on the same machine, so no fixed
    // time limit is needed. If it took 400 ms, queuing the next one has to return in under 100.
    auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (session.saveSong());
    const auto atOnce = juce::Time::getMillisecondCounterHiRes() - start;

    session.setBackgroundSaveThreshold (10000);
    session.song() = songWithNotes (4, 200000);
    start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (session.saveSong());
    const auto queued = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_TRUE (session.isSaving());
    EXPECT_LT (queued, atOnce / 4) << "a save done at once took " << atOnce << " ms";

    ASSERT_TRUE (session.waitForSaves());
    Song back;
    ASSERT_TRUE (parseSong (file, back));
    EXPECT_EQ (versionOf (back), 4);
    EXPECT_EQ (back.tracks.front().notes.size(), session.song().tracks.front().notes.size());
}

// Edits saved faster than the writer writes a big song: a save that has
// not started is replaced by the next one, so the file follows the edits
// one save behind at most, instead of writing every version in turn and
// falling further behind with each (a program that then dies, or a window
// closed after a wait, loses the edits still queued).
TEST_F (SessionFixture, SavesQueuedBehindTheOneBeingWrittenAreWrittenOnceAsTheNewest)
{
    juce::Array<bool> finished;
    session.onBackgroundSaveFinished = [&] (bool saved) { finished.add (saved); };
    session.setBackgroundSaveThreshold (0);
    const auto file = songs.getChildFile ("big.json");
    session.setSong (songWithNotes (1, 100000), file);
    for (int edit = 0; edit < 12; ++edit)
    {
        // Edits run from pitch 40 to 51, so the pitch in a file tells which save it came from.
        session.song().tracks.front().notes.front().pitch = 40 + edit;
        ASSERT_TRUE (session.saveSong());
    }
    ASSERT_TRUE (session.waitForSaves());
    Song back;
    ASSERT_TRUE (parseSong (file, back));
    EXPECT_EQ (back.tracks.front().notes.front().pitch, 51) << "the newest edit is in the file";
    const auto entries = session.journalEntries ("big");
    // How many saves get merged depends on timing, so the count has an upper bound instead of an
    // exact value.
    EXPECT_LE (entries.size(), 4) << "each of 12 quick saves was written in turn";
    ASSERT_TRUE (parseSong (entries.getLast(), back));
    EXPECT_EQ (back.tracks.front().notes.front().pitch, 51);
    EXPECT_EQ (finished.size(), entries.size()) << "one outcome a save written";
    EXPECT_FALSE (finished.contains (false));
}

// A big song's verdict is made on the writer, behind the saves before it:
// the caller is not held while the song is turned into text, and the
// verdict holds the song as it was when it was given.
TEST_F (SessionFixture, ABigSongsVerdictIsRecordedBehindItsSavesWithoutHoldingTheCaller)
{
    session.setBackgroundSaveThreshold (1000);
    const auto file = songs.getChildFile ("big.json");
    session.setSong (songWithNotes (2, 5000), file);
    session.song().tracks.front().notes.front().pitch = 70;
    ASSERT_TRUE (session.saveSong());
    ASSERT_TRUE (session.recordVersion ("KEEP: seventy"));
    EXPECT_TRUE (session.isSaving()) << "the verdict was made on the caller's thread";
    session.song().tracks.front().notes.front().pitch = 71; // an edit after the KEEP
    ASSERT_TRUE (session.waitForSaves());

    juce::Array<juce::File> verdicts;
    // A caption is what tells a verdict from a plain save in the journal.
    for (const auto& entry : session.journalEntries ("big"))
        if (SongSession::journalCaption (entry).isNotEmpty())
            verdicts.add (entry);
    ASSERT_EQ (verdicts.size(), 1);
    EXPECT_EQ (SongSession::journalCaption (verdicts[0]), "KEEP: seventy");
    Song kept;
    ASSERT_TRUE (parseSong (verdicts[0], kept));
    EXPECT_EQ (kept.tracks.front().notes.front().pitch, 70);
    EXPECT_TRUE (logLines.isEmpty()) << logLines.joinIntoString (" | ");

    // A verdict that cannot be written is said in the log.
    session.journalFolder().deleteRecursively();
    // A plain file now stands where the journal folder was, so no entry can be written into it.
    // The verdict is still accepted when queued, and the failure shows up later in the log.
    ASSERT_TRUE (session.journalFolder().getParentDirectory().getChildFile (".journal").replaceWithText ("x"));
    ASSERT_TRUE (session.recordVersion ("KEEP: nowhere"));
    session.waitForSaves();
    EXPECT_TRUE (logLines.joinIntoString ("\n").contains ("the verdict could not be recorded in the journal of big"))
        << logLines.joinIntoString (" | ");
}

// Nothing waits for the writer here: the end of the inner block destroys the session, and its
// destructor has to see the queued saves through before the file is read.
TEST_F (SessionFixture, SavesStillOnTheWriterReachTheDiskWhenTheSessionGoes)
{
    const auto file = songs.getChildFile ("beat.json");
    {
        SongSession leaving (root);
        leaving.setBackgroundSaveThreshold (0);
        leaving.setSong (versionSong (1), file);
        for (int i = 1; i <= 3; ++i)
        {
            leaving.song() = versionSong (i);
            leaving.saveSong();
        }
    }
    EXPECT_EQ (versionInFile (file), 3);
}

TEST_F (SessionFixture, APreparedLoadOpensWhatALoadOpensAndNeverStandsInForAnotherFileOrVersion)
{
    // prepareLoad reads the file on a thread of its own ahead of the load:
    // whatever happens in between, the load opens what the file holds then,
    // and the next save compares the file with exactly those bytes.
    const struct
    {
        const char* what;
        bool loadAnother; ///< the load opens another song than the prepared one
        bool rewritten;   ///< another program rewrites the file after it was read
        bool torn;        ///< the prepared file does not parse (the journal restores it)
    } cases[] = {
        { "the same file", false, false, false },
        { "another song", true, false, false },
        { "the file rewritten meanwhile", false, true, false },
        { "a torn file", false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto file = songs.getChildFile ("tune.json");
        // Together with the next save, leaves version 2 in the song file and as the newest journal
        // entry of tune, which is what the torn case falls back on.
        saveVersion ("tune", 1);
        saveVersion ("tune", 2);
        saveVersion ("other", 7);
        if (c.torn)
            ASSERT_TRUE (file.replaceWithText ("{\"tracks\": ["));

        SongSession fresh{ root };
        fresh.prepareLoad (file);
        int expected = 2; // the torn file: from the newest journal entry
        if (c.rewritten)
        {
            // The thread has long read the old version by then.
            juce::Thread::sleep (1000);
            // Written past both sessions, so the prepared read is out of date when loadSong runs.
            ASSERT_TRUE (saveSongFile (versionSong (3), file));
            expected = 3;
        }
        const auto opened = c.loadAnother ? songs.getChildFile ("other.json") : file;
        ASSERT_TRUE (fresh.loadSong (opened));
        EXPECT_EQ (versionOf (fresh.song()), c.loadAnother ? 7 : expected);

        // The copy for the build worker, made on the reading thread: only
        // from the prepared read the load used, and the song it opened.
        auto copy = fresh.takeLoadedCopy();
        if (c.loadAnother || c.rewritten || c.torn)
            EXPECT_EQ (copy, nullptr);
        else
        {
            ASSERT_NE (copy, nullptr);
            EXPECT_EQ (songToText (*copy), songToText (fresh.song()));
        }
        EXPECT_EQ (fresh.takeLoadedCopy(), nullptr) << "taken once";

        // The bytes it remembers are the file's: a save writes the file, no
        // conflict copy.
        ASSERT_TRUE (fresh.saveSong());
        EXPECT_EQ (fresh.conflictCopy(), juce::File());
        EXPECT_EQ (versionInFile (opened), c.loadAnother ? 7 : expected);
        for (auto& f : songs.findChildFiles (juce::File::findFiles, false, "*conflict*"))
            ADD_FAILURE() << "conflict copy " << f.getFileName();
        // Clears the journal so that a case does not start with entries of the one before.
        root.getChildFile ("songs/.journal").deleteRecursively();
    }
}

//==============================================================================
// Big songs. The limits are lowered so that a song of a few thousand notes
// stands for one of millions: the multi-line text of such a song is over the
// read limit, its single-line text below it.
namespace
{
// Replaces the notes of version 7, so the song has exactly count of them. Pitch runs through 36 to
// 83 and velocity through 0.5 to 0.99, repeating after 48 and 50 notes.
Song manyNotes (int count)
{
    auto song = versionSong (7);
    song.tracks[0].notes.clear();
    for (int i = 0; i < count; ++i)
    {
        SongNote note;
        note.pitch = 36 + i % 48;
        note.start = i * 0.125;
        note.len = 0.1;
        note.vel = 0.5 + (i % 50) / 100.0;
        song.tracks[0].notes.push_back (note);
    }
    return song;
}
} // namespace

TEST_F (SessionFixture, ABigSongIsSavedInAFormItOpensInAgainAndSoAreItsJournalCopies)
{
    constexpr int notes = 3000;
    const auto song = manyNotes (notes);
    const auto multiLineBytes = (juce::int64)songToText (song).getNumBytesAsUTF8();
    // Two thirds of the multi-line size: if that were 300000 bytes, the limit would be 200000. The
    // multi-line text is over it, so the save passes only if the compact form is chosen, which
    // 3000 notes reach with the bound of 1000 set here.
    const auto limit = multiLineBytes * 2 / 3;
    session.setFileLimits (1000, limit);

    // Opened, edited and saved twice (a plain save, then a KEEP).
    const auto file = songs.getChildFile ("big.json");
    session.setSong (song, file);
    ASSERT_TRUE (session.saveSong());
    // Pitch 99 lies outside the range manyNotes uses, so finding it later shows that the second
    // save is the one read back.
    session.song().tracks[0].notes[5].pitch = 99;
    ASSERT_TRUE (session.saveSong());
    ASSERT_TRUE (session.recordVersion ("KEEP: one more"));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString (" | ");
    EXPECT_LE (file.getSize(), limit);

    SongSession reader (root);
    reader.setFileLimits (1000, limit);
    ASSERT_TRUE (reader.loadSong (file));
    ASSERT_EQ (reader.song().tracks[0].notes.size(), (size_t)notes);
    EXPECT_EQ (reader.song().tracks[0].notes[5].pitch, 99);
    EXPECT_EQ (songToText (reader.song()), songToText (session.song()));

    // Every journal copy reads back too.
    const auto entries = session.journalEntries ("big");
    ASSERT_FALSE (entries.isEmpty());
    for (const auto& entry : entries)
    {
        EXPECT_LE (entry.getSize(), limit) << entry.getFileName();
        Song copy;
        EXPECT_TRUE (parseSong (entry, copy)) << entry.getFileName();
    }

    // A small song keeps the multi-line layout.
    session.setSong (versionSong (1), songs.getChildFile ("small.json"));
    ASSERT_TRUE (session.saveSong());
    EXPECT_EQ (songs.getChildFile ("small.json").loadFileAsString(), songToText (versionSong (1)));
}

TEST_F (SessionFixture, ASaveTheReaderWouldRefuseIsRefusedAndTheFileKeepsItsLastVersion)
{
    const auto file = songs.getChildFile ("big.json");
    session.setSong (manyNotes (200), file);
    // The small version is saved under the ordinary limits; it is what must still be there after
    // the refused save.
    ASSERT_TRUE (session.saveSong());
    const auto before = file.loadFileAsString();
    const auto entriesBefore = entryNames ("big");

    juce::String detail;
    session.onError = [&] (const juce::String& t, const juce::String& d)
    {
        errors.add (t);
        detail = d;
    };
    const auto bigger = manyNotes (3000);
    const auto compactBytes = (juce::int64)songFileText (bigger, 0).getNumBytesAsUTF8();
    // Zero asks for the compact form, and half its size is the limit, so even the compact text
    // does not fit.
    session.setFileLimits (0, compactBytes / 2);
    session.song() = bigger;
    EXPECT_FALSE (session.saveSong());
    ASSERT_EQ (errors, juce::StringArray ("failed to save big.json"));
    EXPECT_TRUE (detail.contains ("too large to save (" + juce::String (compactBytes) + " bytes, the limit is " +
                                  juce::String (compactBytes / 2) + " bytes)"))
        << detail;
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (entryNames ("big"), entriesBefore) << "no journal copy the reader would refuse";
    EXPECT_GE (session.unsavedCountdown, 0) << "the edit is still waiting to be saved";
}

TEST_F (SessionFixture, AFileOverTheReadLimitSaysTooLargeAndIsLeftAlone)
{
    const auto file = songs.getChildFile ("big.json");
    const auto text = songToText (manyNotes (500));
    ASSERT_TRUE (file.replaceWithText (text));
    // A readable journal entry is there too: it must not be restored over
    // the file, which is whole.
    session.setSong (versionSong (3), file);
    ASSERT_TRUE (session.recordVersion ("KEEP: older"));
    ASSERT_TRUE (file.replaceWithText (text));

    juce::String detail;
    SongSession reader (root);
    reader.setFileLimits (compactSongEvents, 1000);
    reader.onError = [&] (const juce::String& t, const juce::String& d)
    {
        errors.add (t);
        detail = d;
    };
    // Too large is not the same as torn: the file is whole, so the reader must neither move it
    // aside nor restore version 3 over it.
    EXPECT_FALSE (reader.loadSong (file));
    ASSERT_EQ (errors, juce::StringArray ("big.json is too large to open"));
    EXPECT_EQ (detail, juce::String (file.getSize()) + " bytes, the limit is 1000 bytes");
    EXPECT_EQ (file.loadFileAsString(), text);
    EXPECT_TRUE (reader.journalFolder().findChildFiles (juce::File::findFiles, false, "*.corrupt-*").isEmpty());
}

//==============================================================================
TEST_F (SessionFixture, EveryKeepAndPassStaysInTheHistoryWhilePlainSavesArePruned)
{
    const auto file = songs.getChildFile ("tune.json");
    session.setSong (versionSong (0), file);
    ASSERT_TRUE (session.saveSong());

    // 60 takes, KEEP and PASS alternating, autosaves between them.
    for (int take = 0; take < 60; ++take)
    {
        // Even takes are KEEPs and odd ones PASSes. Takes 1, 5, 9 and so on have no edit before
        // them, so that PASS is given on the very song the KEEP before it recorded.
        const bool keep = take % 2 == 0;
        if (take % 4 != 1) // a hand edit; some PASSes come right after a KEEP
        {
            session.song().tracks[0].notes[0].pitch = 40 + take % 20;
            ASSERT_TRUE (session.saveSong());
        }
        if (keep)
        {
            // Thirty KEEPs take thirty snapshots, below the sixty the undo stack holds, so the
            // undo loop reaches the song from before the first KEEP.
            session.snapshotUndo();
            session.song() = versionSong (take + 1);
            ASSERT_TRUE (session.saveSong());
        }
        ASSERT_TRUE (session.recordVersion ((keep ? "KEEP: take " : "PASS: take ") + juce::String (take)));
    }
    // Undo back to the start, each step saved.
    while (session.canUndo())
        session.undo();

    TimeMachine machine (session);
    const auto revs = machine.journalRevs (juce::Time::currentTimeMillis() / 1000);
    juce::StringArray verdicts;
    int plain = 0;
    // journalRevs lists the newest first, so the reverse walk meets the takes in the order they
    // were given.
    for (auto it = revs.rbegin(); it != revs.rend(); ++it)
    {
        // Kind 2 is a plain save, 3 a PASS and 0 a KEEP.
        if (it->kind == 2)
            ++plain;
        else
        {
            verdicts.add (it->subject);
            EXPECT_EQ (it->kind, it->subject.startsWith ("PASS") ? 3 : 0) << it->subject;
        }
    }
    ASSERT_EQ (verdicts.size(), 60);
    for (int take = 0; take < 60; ++take)
        EXPECT_EQ (verdicts[take], (take % 2 == 0 ? "KEEP: take " : "PASS: take ") + juce::String (take));
    // The verdicts do not count here: sixty of them stay, while plain saves are cut to the limit.
    EXPECT_LE (plain, SongSession::journalKeep);

    // Each verdict's entry holds the song it was given on.
    const auto entries = session.journalEntries ("tune");
    int take = 0;
    for (const auto& entry : entries)
    {
        if (SongSession::journalCaption (entry).isEmpty())
            continue;
        // A KEEP is given on version take + 1 and the PASS after it on the same version: takes 0
        // and 1 give 1, takes 2 and 3 give 3. Hand edits change a pitch and leave the version
        // alone.
        EXPECT_EQ (versionInFile (entry), (take / 2) * 2 + 1) << entry.getFileName();
        ++take;
    }
}

TEST_F (SessionFixture, PlainCopiesOfABigSongTakeNoMoreThanTheReadLimit)
{
    const auto song = manyNotes (400);
    const auto bytes = (juce::int64)songToText (song).getNumBytesAsUTF8();
    // Room for three and a half copies. Three plain copies fit, and the verdict must be outside
    // the budget, since with it there would be four.
    session.setFileLimits (compactSongEvents, bytes * 3 + bytes / 2);
    session.setSong (song, songs.getChildFile ("big.json"));
    ASSERT_TRUE (session.recordVersion ("KEEP: first"));
    for (int i = 0; i < 8; ++i)
    {
        // Pitches 40 to 47 have two digits like the 36 they replace, so the versions do not differ
        // in size. Those with 45, 46 and 47 are left at the end.
        session.song().tracks[0].notes[0].pitch = 40 + i;
        ASSERT_TRUE (session.saveSong());
    }
    const auto entries = session.journalEntries ("big");
    ASSERT_EQ (entries.size(), 4) << "the verdict and three plain copies";
    EXPECT_EQ (SongSession::journalCaption (entries[0]), "KEEP: first");
    Song newest;
    ASSERT_TRUE (parseSong (entries.getLast(), newest));
    EXPECT_EQ (newest.tracks[0].notes[0].pitch, 47);
}

TEST_F (SessionFixture, ABigSongsKeepsCostWhatTheyChangedAndEachOneReadsBackAndRecovers)
{
    // Six KEEPs of a big song, each after an edit somewhere else in it (one
    // adds a note, shifting everything after it). Every verdict stays, but
    // only the first is a whole copy; the others cost what changed since.
    constexpr int notes = 20000;
    session.setFileLimits (0, maxSongFileBytes, 1000);
    const auto file = songs.getChildFile ("big.json");
    session.setSong (manyNotes (notes), file);
    ASSERT_TRUE (session.saveSong());
    juce::StringArray kept;
    for (int keep = 0; keep < 6; ++keep)
    {
        auto& list = session.song().tracks[0].notes;
        // Doubling note 100 moves the rest of the text along, so the patch has to cope with equal
        // stretches at shifted places.
        if (keep == 3)
            list.insert (list.begin() + 100, list[100]);
        // Edits land far apart: notes 11, 3928, 7845, 11762, 15679 and 19596 get pitches 20 to 25.
        list[(size_t)(keep * 3917 + 11) % list.size()].pitch = 20 + keep;
        ASSERT_TRUE (session.saveSong());
        ASSERT_TRUE (session.recordVersion ("KEEP: take " + juce::String (keep)));
        kept.add (songFileText (session.song(), 0));
    }
    // A PASS right after the last KEEP shares its entry's bytes.
    ASSERT_TRUE (session.recordVersion ("PASS: not this one"));

    juce::int64 verdictBytes = 0;
    juce::Array<juce::File> verdicts;
    for (const auto& entry : session.journalEntries ("big"))
        if (SongSession::journalCaption (entry).isNotEmpty())
        {
            verdicts.add (entry);
            verdictBytes += entry.getSize();
        }
    ASSERT_EQ (verdicts.size(), 7);
    EXPECT_TRUE (verdicts[0].hasFileExtension ("json"));
    EXPECT_TRUE (verdicts[6].hasFileExtension ("patch"));
    EXPECT_TRUE (isSameFile (verdicts[5], verdicts[6])) << "the PASS shares the last KEEP's bytes";
    // The last two verdicts are one file under two names, so its size was added twice and is taken
    // off once.
    verdictBytes -= verdicts[6].getSize();
    const auto whole = (juce::int64)kept[0].getNumBytesAsUTF8();
    // Six whole copies would cost six times the size; one copy and five patches have to stay under
    // one and a half.
    EXPECT_LT (verdictBytes, whole + whole / 2)
        << "six KEEPs cost " << verdictBytes << " bytes for a song of " << whole;
    for (int i = 0; i < 6; ++i)
    {
        juce::MemoryBlock bytes;
        // The reader gives back the full song text for a whole copy and for a patch alike, so the
        // comparison is byte for byte.
        ASSERT_TRUE (readJournalEntry (verdicts[i], maxSongFileBytes, bytes).wasOk()) << verdicts[i].getFileName();
        EXPECT_TRUE (bytes == juce::MemoryBlock (kept[i].toRawUTF8(), kept[i].getNumBytesAsUTF8()))
            << verdicts[i].getFileName();
    }

    // The time machine shows a patched KEEP as the song it was.
    TimeMachine machine (session);
    juce::String opened;
    machine.onOpenProposal = [&] (const juce::String& p) { opened = p; };
    const auto middle = verdicts[4];
    // The part after the last dash is the timestamp: big-1700000000000 gives 1700000000000.
    const auto ms = middle.getFileNameWithoutExtension().fromLastOccurrenceOf ("-", false, false);
    ASSERT_TRUE (machine.previewVersion ("journal:" + ms, "songs/.journal/" + middle.getFileName(), false));
    EXPECT_EQ (opened, "_prop_big");
    Song staged, wanted;
    ASSERT_TRUE (parseSong (songs.getChildFile ("_prop_big.json"), staged));
    ASSERT_TRUE (parseSongText (kept[4], wanted));
    EXPECT_EQ (songToText (staged), songToText (wanted));
    machine.backToNow();

    // With the plain copies gone and the song file torn, the newest KEEP is
    // rebuilt from its patch.
    for (const auto& entry : session.journalEntries ("big"))
        if (SongSession::journalCaption (entry).isEmpty())
            entry.deleteFile();
    // The first KEEP, the whole copy behind the patches, has a caption and was spared above. The
    // song file is cut at 5000 characters, long before its end, so it no longer parses.
    ASSERT_TRUE (file.replaceWithText (kept[5].substring (0, 5000)));
    SongSession fresh (root);
    ASSERT_TRUE (fresh.loadSong (file));
    EXPECT_EQ (songFileText (fresh.song(), 0), kept[5]);
    Song onDisk;
    ASSERT_TRUE (parseSong (file, onDisk));
    EXPECT_EQ (songToText (onDisk), songToText (fresh.song()));
}

// A patch has to give back the exact text or nothing. After one good round trip, damaged and
// mismatched input must fail and leave the output empty.
TEST (JournalPatch, ADamagedPatchOrAnotherBaseIsRefusedNeverMisread)
{
    std::string built;
    for (int i = 0; i < 20000; ++i)
        built += "{\"start\": " + std::to_string (i) + ", \"pitch\": " + std::to_string ((i * 7) % 128) + "}, ";
    // Ten characters go and 17 come in, so what follows lies 7 bytes further on than in the base;
    // the text is plain ASCII, where characters and bytes agree.
    const juce::String baseText (built), text = baseText.replaceSection (60000, 10, "{\"added\": true}, ");
    const juce::MemoryBlock base (baseText.toRawUTF8(), baseText.getNumBytesAsUTF8());
    const auto patch = makeJournalPatch (base, "song-1.json", text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_FALSE (patch.isEmpty());
    EXPECT_LT (patch.getSize(), base.getSize() / 4);
    EXPECT_EQ (journalPatchBase (patch), "song-1.json");
    juce::MemoryBlock out;
    juce::String error;
    ASSERT_TRUE (applyJournalPatch (patch, base, maxSongFileBytes, out, error)) << error;
    EXPECT_TRUE (out == juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    // A text unlike the base is no patch: a full copy is the better entry.
    const juce::String other = juce::String::repeatedString ("other ", 40000);
    EXPECT_TRUE (makeJournalPatch (base, "song-1.json", other.toRawUTF8(), other.getNumBytesAsUTF8()).isEmpty());

    auto changedBase = base;
    // One flipped bit in a copy; the size is the same, so a check of the length alone would not
    // notice it.
    static_cast<char*> (changedBase.getData())[100] ^= 1;
    auto cut = patch;
    cut.setSize (patch.getSize() - 3);
    struct Case
    {
        const char* what;
        const juce::MemoryBlock& patch;
        const juce::MemoryBlock& base;
        juce::int64 limit;
    } cases[] = {
        { "another base", patch, changedBase, maxSongFileBytes },
        { "cut short", cut, base, maxSongFileBytes },
        { "over the limit", patch, base, 1000 },
        { "not a patch", base, base, maxSongFileBytes },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (applyJournalPatch (c.patch, c.base, c.limit, out, error)) << c.what;
        // At the first case out still holds the text from the good round trip, so finding it empty
        // shows that a refusal clears it.
        EXPECT_TRUE (out.isEmpty()) << c.what;
    }

    // A patch entry whose base names a path or another song is refused.
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
    const auto outside = folder.getFile().getChildFile ("other-1.json");
    // The base is there and intact, so the refusal has to come from its name: the patch entry
    // belongs to "song" and its base to "other".
    ASSERT_TRUE (outside.replaceWithData (base.getData(), base.getSize()));
    const auto elsewhere = makeJournalPatch (base, "other-1.json", text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto entry = folder.getFile().getChildFile ("song-2.patch");
    ASSERT_TRUE (entry.replaceWithData (elsewhere.getData(), elsewhere.getSize()));
    EXPECT_TRUE (readJournalEntry (entry, maxSongFileBytes, out).failed());
    folder.getFile().deleteRecursively();
}
