/*
 * Exercises the version history of songs against a real git repository in a temporary folder.
 * Commits and journal entries, which are files in the session's journal folder, are written first;
 * then TimeMachine lists them, stages one as the song's pending take, or goes back to the present.
 * Staging works through files beside the song: a take, a preview marker holding the revision, and
 * the removal of an older sound file. The statistics tests run a Python script as a child process
 * and poll for its records, and they are skipped where the script cannot be started.
 */
#include "session/JournalPatch.h"
#include "session/TimeMachine.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "support/PollUntil.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{

// The members depend on one another in the order they are declared: root needs tempRoot, session
// needs root, and machine holds on to session. Reordering them would use a member before it is
// constructed.
struct HistoryFixture : public ::testing::Test
{
    juce::TemporaryFile tempRoot;
    juce::File root = tempRoot.getFile();
    juce::File songs = root.getChildFile ("songs");
    SongSession session{ root };
    TimeMachine machine{ session };
    // What the two callbacks received, oldest first. The tests read the last status line and the
    // whole list of opened takes.
    juce::StringArray statusLines, opened;

    void SetUp() override
    {
        // This also creates root, which must exist before git can be run with -C on it.
        ASSERT_TRUE (songs.createDirectory().wasOk());
        machine.onStatus = [this] (const juce::String& s) { statusLines.add (s); };
        machine.onOpenProposal = [this] (const juce::String& p) { opened.add (p); };
        git ({ "init", "-q" });
        // The identity is set in this repository, so that commits do not depend on the git
        // settings of the machine.
        git ({ "config", "user.email", "t@example.com" });
        git ({ "config", "user.name", "t" });
    }

    // The folder is full by now, and TemporaryFile would not remove a folder with its contents.
    void TearDown() override { root.deleteRecursively(); }

    void git (juce::StringArray args)
    {
        juce::StringArray command{ "git", "-C", root.getFullPathName() };
        command.addArray (args);
        juce::ChildProcess p;
        ASSERT_TRUE (p.start (command));
        // The output is read to its end before waiting; otherwise git could block on a full pipe
        // and never exit.
        p.readAllProcessOutput();
        ASSERT_TRUE (p.waitForProcessToFinish (20000));
        // A failed ASSERT leaves this helper only. The calling test is marked as failed but runs
        // on.
        ASSERT_EQ (p.getExitCode(), 0u) << args.joinIntoString (" ");
    }

    void commitSong (const juce::String& name, double bpm, const juce::String& subject)
    {
        Song song;
        song.bpm = bpm;
        song.tracks.resize (1);
        song.tracks[0].name = "Keys";
        ASSERT_TRUE (saveSongFile (song, songs.getChildFile (name + ".json")));
        // This stages everything under root, so files a test has put there go into the commit too.
        // Each call must change something, because git exits with 1 when there is nothing to
        // commit.
        git ({ "add", "-A" });
        git ({ "commit", "-q", "-m", subject });
    }

    // The short form is what loadHistory() reports as sha, so the two can be compared directly.
    // The output ends in a line break, hence the trim.
    juce::String head() { return machine.gitOutput ({ "rev-parse", "--short", "HEAD" }).trim(); }
};

} // namespace

TEST_F (HistoryFixture, LogGivesKindsSongsAndSummary)
{
    // No such file is on disk yet; its name alone decides that the history is about "tune".
    session.setSong (Song(), songs.getChildFile ("tune.json"));
    auto empty = machine.loadHistory (false);
    EXPECT_TRUE (empty.revs.empty());
    EXPECT_EQ (empty.status, "time machine: no saved versions of tune yet - every save and KEEP is listed here");

    commitSong ("tune", 100, "start tune");
    commitSong ("tune", 110, "accept proposal on tune: more drive | and a bar");
    commitSong ("other", 90, "accept proposal on other: calm");
    // The space before the colon must not become part of the song's name: this commit is revs[1]
    // below and has to report "tune".
    commitSong ("tune", 120, "accept proposal on tune : faster");
    commitSong ("other", 95, "tidy");

    auto all = machine.loadHistory (true);
    ASSERT_EQ (all.revs.size(), 5u);
    EXPECT_EQ (all.summary, "5 commits - 3 accepts - 2 songs - the whole DAW so far");
    EXPECT_TRUE (all.status.isEmpty());
    std::vector<int> kinds;
    for (const auto& r : all.revs)
        kinds.push_back (r.kind);
    // Newest first: "tidy" gives 1, the three accepts give 0, and "start tune" gives 2. The bar in
    // one accept's subject must neither cut the subject short nor add a row.
    EXPECT_EQ (kinds, (std::vector<int>{ 1, 0, 0, 0, 2 }));
    EXPECT_EQ (all.revs[3].subject, "accept proposal on tune: more drive | and a bar");
    EXPECT_EQ (all.revs[3].song, "tune");
    EXPECT_EQ (all.revs[1].song, "tune");
    EXPECT_GT (all.revs[0].epoch, 1000000000);
    EXPECT_TRUE (TimeMachine::isCommitRev (all.revs[0].sha));

    auto mine = machine.loadHistory (false);
    // Of the five commits, three are for tune; the two for other drop out.
    EXPECT_EQ (mine.revs.size(), 3u);
    EXPECT_EQ (mine.trackNames, juce::StringArray());
}

TEST_F (HistoryFixture, StagingAVersionWritesTheTakeAndBackToNowRemovesIt)
{
    commitSong ("tune", 100, "accept proposal on tune: slow");
    // Read before the next commit moves HEAD, or it would name the fast version.
    const auto old = head();
    commitSong ("tune", 140, "accept proposal on tune: fast");
    ASSERT_TRUE (session.loadSong (songs.getChildFile ("tune.json")));

    // Stands for sound rendered from an earlier take. Staging must remove it, since it no longer
    // belongs to the new one.
    auto wav = songs.getChildFile ("_prop_tune.wav");
    wav.replaceWithText ("RIFF");
    // An empty path means the song loaded in the session.
    ASSERT_TRUE (machine.previewVersion (old, {}, false));
    auto take = songs.getChildFile ("_prop_tune.json");
    Song staged;
    ASSERT_TRUE (parseSong (take, staged));
    // The working file says 140, so 100 can only have come from the older commit.
    EXPECT_DOUBLE_EQ (staged.bpm, 100.0);
    // With every CRLF pair taken out, no line feed may be left, so any line break in the take has
    // to be a CRLF.
    EXPECT_FALSE (take.loadFileAsString().replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (songs.getChildFile ("_prop_tune.preview").loadFileAsString(), old);
    EXPECT_FALSE (wav.exists());
    EXPECT_EQ (opened, juce::StringArray ("_prop_tune"));
    EXPECT_EQ (machine.previewRev(), old);

    // A real proposal blocks time travel only when nothing is staged.
    EXPECT_TRUE (machine.previewVersion (head(), {}, true));
    // The same true flag was accepted just above because a version was staged. Once this call has
    // cleared the take and its marker, the flag leads to a refusal.
    machine.backToNow();
    EXPECT_FALSE (take.exists());
    EXPECT_FALSE (songs.getChildFile ("_prop_tune.preview").exists());
    EXPECT_FALSE (machine.previewVersion (old, {}, true));
    EXPECT_EQ (statusLines.strings.getLast(), "resolve the pending take first (KEEP/PASS), then time-travel");
}

TEST_F (HistoryFixture, BackToNowWithNothingStagedKeepsARealProposal)
{
    commitSong ("tune", 100, "accept proposal on tune: slow");
    ASSERT_TRUE (session.loadSong (songs.getChildFile ("tune.json")));
    auto take = songs.getChildFile ("_prop_tune.json");
    auto preview = songs.getChildFile ("_prop_tune.preview");
    ASSERT_TRUE (saveSongFile (session.song(), take));
    // The marker exists but this machine did not write it, and it names no revision. backToNow()
    // must go by what it staged itself and not by the files it finds.
    preview.replaceWithText ("agent");

    machine.backToNow();
    EXPECT_TRUE (take.existsAsFile());
    EXPECT_TRUE (preview.existsAsFile());
    EXPECT_TRUE (machine.previewRev().isEmpty());
}

TEST_F (HistoryFixture, UnsafeOrUnreadableVersionsTouchNothing)
{
    commitSong ("tune", 100, "accept proposal on tune: slow");
    ASSERT_TRUE (session.loadSong (songs.getChildFile ("tune.json")));
    auto take = songs.getChildFile ("_prop_tune.json");
    auto wav = songs.getChildFile ("_prop_tune.wav");
    // A take and a sound file are put in place as tell-tales: staging would overwrite the first
    // and delete the second, so both must outlast every refused version.
    ASSERT_TRUE (saveSongFile (session.song(), take));
    wav.replaceWithText ("RIFF");
    auto journal = session.journalFolder();
    journal.createDirectory();
    // It exists, so being absent cannot be the reason why the paths that lead to it are refused.
    root.getChildFile ("secret.json").replaceWithText ("{}");

    // Each row must be refused. The upper rows vary the revision with an empty path; the "journal"
    // rows vary the path, which must lead to an existing file inside the journal folder.
    struct Case
    {
        const char* rev;
        const char* path;
    } cases[] = {
        { "--output=/tmp/x", "" },
        { "-p", "" },
        { "HEAD", "" },
        { "abc", "" },
        { "0123456789abcdef0123456789abcdef012345678", "" }, // 41 digits
        { "deadbeef", "" },                                  // no such commit
        { "ABCDEF12", "" },
        { "journal", "songs/.journal/../../secret.json" },
        { "journal", "secret.json" },
        { "journal", "/etc/passwd" },
        { "journal", "songs/.journal/missing-1.json" },
        { "journalx", "songs/tune.json" },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (machine.previewVersion (c.rev, c.path, false)) << c.rev << " " << c.path;
        EXPECT_TRUE (wav.exists()) << c.rev << " " << c.path;
        EXPECT_TRUE (take.existsAsFile());
    }
    // The last row's revision merely begins with "journal". It must not pass as a journal version,
    // and the message names it in full.
    EXPECT_TRUE (statusLines.strings.getLast().startsWith ("time machine: could not read journalx"));

    // A git error on stdout-less runs and a file that is no song are refused too.
    commitSong ("notes", 1, "notes");
    // commitSong() can only save a valid song, so the broken one is written and committed by hand.
    // The commit and the file in it both exist; only the parsing can fail.
    songs.getChildFile ("notes.json").replaceWithText ("not json");
    git ({ "add", "-A" });
    git ({ "commit", "-q", "-m", "broken" });
    EXPECT_FALSE (machine.previewVersion (head(), "songs/notes.json", false));
    EXPECT_TRUE (wav.exists());

    // A journal entry inside the journal is read from disk, not from git.
    auto entry = journal.getChildFile ("tune-1700000000000.json");
    Song song;
    // No commit contains a tempo of 77, so finding it in the take shows that the entry was read
    // from disk.
    song.bpm = 77;
    song.tracks.resize (1);
    ASSERT_TRUE (saveSongFile (song, entry));
    EXPECT_TRUE (machine.previewVersion ("journal:1700000000000", "songs/.journal/tune-1700000000000.json", false));
    Song staged;
    ASSERT_TRUE (parseSong (take, staged));
    EXPECT_DOUBLE_EQ (staged.bpm, 77.0);
}

TEST_F (HistoryFixture, StatisticsToolRecordsAreParsed)
{
    // Each line is read on its own. Plain text and a JSON array are passed over, and the two
    // objects remain.
    auto records = TimeMachine::parseStats (
        "not json\n"
        "[1,2]\n"
        "{\"sha\":\"abc1\",\"subject\":\"s\",\"added\":3,\"beats\":16.5,\"touched\":[\"Keys\"],"
        "\"strips\":[{\"n\":\"Keys\",\"pr\":1,\"g\":[\"+3\"],\"a\":[[4,60],[4,60,1.5]],\"r\":[[0,48,0.5]]}]}\n"
        "{\"kind\":3,\"epoch\":1700000000123}\n");
    ASSERT_EQ (records.size(), 2u);
    // The first record names no kind and gets 2.
    EXPECT_EQ (records[0].kind, 2);
    EXPECT_TRUE (records[0].hasStats);
    EXPECT_EQ (records[0].added, 3);
    EXPECT_FLOAT_EQ (records[0].beats, 16.5f);
    ASSERT_EQ (records[0].strips.size(), 1u);
    const auto& strip = records[0].strips[0];
    EXPECT_TRUE (strip.pr);
    // The strip lists two added notes, but [4,60] lacks a length and is dropped; [4,60,1.5] gives
    // start, pitch and length.
    ASSERT_EQ (strip.added.size(), 1u);
    EXPECT_EQ (strip.added[0].pitch, 60);
    EXPECT_FLOAT_EQ (strip.added[0].len, 1.5f);
    EXPECT_EQ (strip.removed.size(), 1u);
    EXPECT_EQ (records[1].kind, 3);
    // The value does not fit into 32 bits and must come through without being cut.
    EXPECT_EQ (records[1].epoch, 1700000000123);

    // The tool itself, run as a child process: a fake in the project's tools.
    session.setSong (Song(), songs.getChildFile ("tune.json"));
    auto tool = root.getChildFile ("tools/song_history.py");
    tool.getParentDirectory().createDirectory();
    // The fake prints its first argument as the sha, which shows below that the tool is called
    // with the song's name. Its second line is no JSON and must not become a record.
    tool.replaceWithText ("import sys\nprint('{\"sha\": \"' + sys.argv[1] + '\", \"kind\": 4}')\nprint('oops')\n");
    if (! machine.startStats())
        GTEST_SKIP() << "no python on this machine";
    // The first run has not been collected by pollStats() yet, so a second start is turned down.
    EXPECT_FALSE (machine.startStats()) << "runs once at a time";
    std::vector<HistoryRev> got;
    ASSERT_TRUE (vexadaw::test::pollUntil ([&] { return machine.pollStats (got); })) << "the tool never finished";
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].sha, "tune");
    EXPECT_EQ (got[0].kind, 4);
    EXPECT_FALSE (machine.statsRunning());
}

namespace
{
/** A journal entry of "tune" at a given time, with an optional caption. */
juce::File writeJournalEntry (SongSession& session, juce::int64 ms, int notes, const juce::String& caption = {})
{
    Song song;
    song.tracks.resize (1);
    song.tracks[0].name = "Keys";
    // Notes sit one beat apart with rising pitch, so an entry with more notes contains all those
    // of a shorter one. The differences the statistics tests expect rely on that.
    for (int n = 0; n < notes; ++n)
        song.tracks[0].notes.push_back ({ (double)n, 0.5, 60 + n, 0.8 });
    auto folder = session.journalFolder();
    folder.createDirectory();
    // The time is part of the file name, in milliseconds, and the history takes the version's date
    // from there.
    auto entry = folder.getChildFile ("tune-" + juce::String (ms) + ".json");
    // An EXPECT, because ASSERT needs a function that returns void.
    EXPECT_TRUE (saveSongFile (song, entry));
    // The caption lives in a .label file of the same base name. Without it the version is listed
    // as "saved".
    if (caption.isNotEmpty())
        entry.withFileExtension ("label").replaceWithText (caption);
    return entry;
}
} // namespace

TEST_F (HistoryFixture, JournalVersionsSitBesideCommitsNewestFirst)
{
    session.setSong (Song(), songs.getChildFile ("tune.json"));
    writeJournalEntry (session, 1699990000000, 1);
    writeJournalEntry (session, 1700000500000, 2, "KEEP: brighter hats");
    // Neither name has the form "tune-" plus a time. Both times are later than those of the real
    // entries, so a wrongly listed one would come first.
    session.journalFolder().getChildFile ("tune.corrupt-1700000600000.json").replaceWithText ("{}");
    session.journalFolder().getChildFile ("other-1700000700000.json").replaceWithText ("{}");

    // No commit yet: the journal alone is the history.
    auto journalOnly = machine.loadHistory (false);
    ASSERT_EQ (journalOnly.revs.size(), 2u);
    EXPECT_TRUE (journalOnly.status.isEmpty());

    // Git inherits these variables. The fixed date puts the commit between the two entries, 10000
    // s after the first and 500 s before the second, so the order by time can be tested.
    setenv ("GIT_COMMITTER_DATE", "@1700000000 +0000", 1);
    setenv ("GIT_AUTHOR_DATE", "@1700000000 +0000", 1);
    commitSong ("tune", 100, "accept proposal on tune: slower");
    // The environment belongs to the whole process; left set, it would also date the commits of
    // later tests.
    unsetenv ("GIT_COMMITTER_DATE");
    unsetenv ("GIT_AUTHOR_DATE");

    auto log = machine.loadHistory (false);
    struct Expected
    {
        juce::String sha, subject, path;
        int kind;
        juce::int64 epoch;
    };
    // Milliseconds in the name become seconds in epoch: 1700000500000 gives 1700000500. A KEEP
    // caption gives kind 0 like an accept, and an entry without one gives 2. A commit has no path.
    const Expected expected[] = {
        { "journal:1700000500000", "KEEP: brighter hats", "songs/.journal/tune-1700000500000.json", 0, 1700000500 },
        { head(), "accept proposal on tune: slower", {}, 0, 1700000000 },
        { "journal:1699990000000", "saved", "songs/.journal/tune-1699990000000.json", 2, 1699990000 },
    };
    ASSERT_EQ (log.revs.size(), std::size (expected));
    for (size_t i = 0; i < log.revs.size(); ++i)
    {
        EXPECT_EQ (log.revs[i].sha, expected[i].sha) << i;
        EXPECT_EQ (log.revs[i].subject, expected[i].subject) << i;
        EXPECT_EQ (log.revs[i].path, expected[i].path) << i;
        EXPECT_EQ (log.revs[i].kind, expected[i].kind) << i;
        EXPECT_EQ (log.revs[i].epoch, expected[i].epoch) << i;
        // The number depends on the day the test runs, so only the ending is compared.
        EXPECT_TRUE (log.revs[i].age.endsWith (" ago")) << log.revs[i].age;
    }

    // Every journal version can be staged.
    EXPECT_TRUE (machine.previewVersion (log.revs[0].sha, log.revs[0].path, false));
    Song staged;
    ASSERT_TRUE (parseSong (songs.getChildFile ("_prop_tune.json"), staged));
    // Two notes mark the captioned entry: the older entry has one and the committed song none.
    EXPECT_EQ (staged.tracks[0].notes.size(), 2u);

    // ALL SONGS lists commits only; its summary counts them.
    auto all = machine.loadHistory (true);
    EXPECT_EQ (all.revs.size(), 1u);
    EXPECT_EQ (all.summary, "1 commits - 1 accepts - 1 songs - the whole DAW so far");
}

TEST (TimeMachineAges, ReadLikeGitsRelativeDates)
{
    // The rows sit on both sides of the unit changes, at 90 s, 90 minutes, 14, 70 and 365 days.
    // Values are rounded: 90 s is 1.5 minutes and reads 2, and 69 days is 9.86 weeks and reads 10.
    // A time in the future counts as 0 seconds.
    struct Case
    {
        juce::int64 seconds;
        const char* text;
    } cases[] = {
        { -5, "0 seconds ago" },          { 1, "1 second ago" },          { 89, "89 seconds ago" },
        { 90, "2 minutes ago" },          { 60 * 89, "89 minutes ago" },  { 60 * 90, "2 hours ago" },
        { 3600 * 23, "23 hours ago" },    { 86400, "1 day ago" },         { 86400 * 13, "13 days ago" },
        { 86400 * 14, "2 weeks ago" },    { 86400 * 69, "10 weeks ago" }, { 86400 * 70, "2 months ago" },
        { 86400 * 364, "12 months ago" }, { 86400 * 365, "1 year ago" },  { 86400 * 800, "2 years ago" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TimeMachine::relativeAge (c.seconds), c.text) << c.seconds;
}

// The project's own statistics tool reads the journal beside the commits.
TEST_F (HistoryFixture, TheStatisticsToolCountsJournalVersionsToo)
{
    session.setSong (Song(), songs.getChildFile ("tune.json"));
    setenv ("GIT_COMMITTER_DATE", "@1700000000 +0000", 1);
    setenv ("GIT_AUTHOR_DATE", "@1700000000 +0000", 1);
    // Committed before any journal entry exists, so git add -A picks up the song alone. It has no
    // notes, which makes it the zero the first entry is counted against.
    commitSong ("tune", 100, "accept proposal on tune: empty");
    unsetenv ("GIT_COMMITTER_DATE");
    unsetenv ("GIT_AUTHOR_DATE");
    writeJournalEntry (session, 1700000100000, 1);
    writeJournalEntry (session, 1700000200000, 3, "KEEP: two more notes");

    auto tool = root.getChildFile ("tools/song_history.py");
    tool.getParentDirectory().createDirectory();
    // startStats() runs the script in the project's own tools folder, so the real one is copied
    // into the temporary project.
    ASSERT_TRUE (juce::File (VEXADAW_SOURCE_ROOT "/tools/song_history.py").copyFileTo (tool));
    if (! machine.startStats())
        GTEST_SKIP() << "no python on this machine";
    std::vector<HistoryRev> got;
    ASSERT_TRUE (vexadaw::test::pollUntil ([&] { return machine.pollStats (got); })) << "the tool never finished";
    // Two journal entries and one commit in a single list, newest first.
    ASSERT_EQ (got.size(), 3u);
    EXPECT_EQ (got[0].sha, "journal:1700000200000");
    EXPECT_EQ (got[0].subject, "KEEP: two more notes");
    EXPECT_EQ (got[0].kind, 0);
    EXPECT_EQ (got[0].epoch, 1700000200);
    EXPECT_EQ (got[0].path, "songs/.journal/tune-1700000200000.json");
    // The entry has three notes and the one before it had one, so 2 were added, while mass is the
    // full count of 3.
    EXPECT_EQ (got[0].added, 2) << "against the save before it";
    EXPECT_EQ (got[0].mass, 3);
    EXPECT_EQ (got[1].sha, "journal:1700000100000");
    EXPECT_EQ (got[1].subject, "saved");
    EXPECT_EQ (got[1].kind, 2);
    EXPECT_EQ (got[1].added, 1) << "against the commit before it";
    EXPECT_EQ (got[2].subject, "accept proposal on tune: empty");
    EXPECT_EQ (got[2].kind, 0);
}

TEST_F (HistoryFixture, TheStatisticsToolReadsAKeepKeptAsAPatch)
{
    // A big song's KEEP is a patch against an earlier full verdict: the tool
    // counts the song it stands for.
    session.setSong (Song(), songs.getChildFile ("tune.json"));
    const auto base = writeJournalEntry (session, 1700000100000, 3000, "KEEP: many notes");
    Song changed;
    ASSERT_TRUE (parseSong (base, changed));
    // The song is read and saved again over the base, so anything the reader alters is already in
    // it. The two edits below are then the only differences between base and changed song.
    ASSERT_TRUE (saveSongFile (changed, base));
    // A changed pitch counts as one note removed and one added. With the extra note at beat 4000
    // that makes 2 added, 1 removed and 3001 in total.
    changed.tracks[0].notes[1500].pitch = 20;
    changed.tracks[0].notes.push_back ({ 4000.0, 0.5, 61, 0.8 });
    juce::MemoryBlock baseBytes, textBytes;
    const auto changedFile = root.getChildFile ("changed.json");
    ASSERT_TRUE (saveSongFile (changed, changedFile));
    ASSERT_TRUE (changedFile.loadFileAsData (textBytes));
    const juce::String text (static_cast<const char*> (textBytes.getData()), textBytes.getSize());
    ASSERT_TRUE (base.loadFileAsData (baseBytes));
    // The patch is made from the exact bytes of both files and is given the base's file name,
    // since it can only be read back together with that base.
    const auto patch = makeJournalPatch (baseBytes, base.getFileName(), text.toRawUTF8(), text.getNumBytesAsUTF8());
    // An empty patch would leave nothing for the tool to rebuild the song from.
    ASSERT_FALSE (patch.isEmpty());
    const auto entry = session.journalFolder().getChildFile ("tune-1700000200000.patch");
    ASSERT_TRUE (entry.replaceWithData (patch.getData(), patch.getSize()));
    ASSERT_TRUE (entry.withFileExtension ("label").replaceWithText ("KEEP: one moved, one more"));

    auto tool = root.getChildFile ("tools/song_history.py");
    tool.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File (VEXADAW_SOURCE_ROOT "/tools/song_history.py").copyFileTo (tool));
    if (! machine.startStats())
        GTEST_SKIP() << "no python on this machine";
    std::vector<HistoryRev> got;
    ASSERT_TRUE (vexadaw::test::pollUntil ([&] { return machine.pollStats (got); })) << "the tool never finished";
    // Nothing was committed in this test, so the base entry and the patch are the whole history.
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0].subject, "KEEP: one moved, one more");
    EXPECT_EQ (got[0].path, "songs/.journal/tune-1700000200000.patch");
    EXPECT_EQ (got[0].mass, 3001);
    EXPECT_EQ (got[0].added, 2);
    EXPECT_EQ (got[0].removed, 1);
}
