#include "SessionTestSongs.h"
#include "session/SongSession.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace vexadaw;
using vexadaw::testing::SmallDisk;
using vexadaw::testing::versionOf;
using vexadaw::testing::versionSong;

// A child process saves version after version of one song and is killed at
// a random moment, a thousand times. After every kill the song file must be
// a complete, byte-exact earlier save, never older than the newest journal
// entry, and loading the song must give that version. Runs for about half
// a minute: a save is synced to the disk before it is renamed into place.
TEST (CrashSafety, KilledSavesLeaveTheOldOrTheNewSongNeverATornOne)
{
    juce::TemporaryFile tempRoot;
    auto root = tempRoot.getFile();
    auto songs = root.getChildFile ("songs");
    ASSERT_TRUE (songs.createDirectory().wasOk());
    auto file = songs.getChildFile ("crash.json");

    std::mt19937 random (1234);
    std::uniform_int_distribution<int> delayMicros (0, 45000);

    constexpr int kills = 1000;
    int next = 0;
    int lastSeen = -1;
    int killsDuringAWrite = 0;

    for (int k = 0; k < kills; ++k)
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray{ VEXADAW_SAVE_CHILD, root.getFullPathName(), file.getFullPathName(),
                                                     juce::String (next) },
                                  0));
        // Every tenth child lives longer, so that saves complete even on a
        // loaded machine and later kills hit a file with a history.
        auto delay = delayMicros (random) * (k % 10 == 9 ? 5 : 1);
        std::this_thread::sleep_for (std::chrono::microseconds (delay));
        child.kill();
        ASSERT_TRUE (child.waitForProcessToFinish (10000)) << "child did not end after a kill";

        // A temporary file left beside the song means the kill fell between
        // its creation and the move into place: the moment a torn file would
        // come from. Removed, so that the next kill is judged on its own.
        const auto leftovers = songs.findChildFiles (juce::File::findFiles, false, ".crash*");
        killsDuringAWrite += leftovers.isEmpty() ? 0 : 1;
        for (const auto& leftover : leftovers)
            leftover.deleteFile();

        if (! file.existsAsFile())
            continue;

        Song onDisk;
        ASSERT_TRUE (parseSong (file, onDisk)) << "torn song file after kill " << k;
        const int version = versionOf (onDisk);
        ASSERT_GE (version, lastSeen) << "the file went back to an older save";
        ASSERT_EQ (file.loadFileAsString(), songToText (versionSong (version))) << "file is not one saved version";

        SongSession probe{ root };
        auto entries = probe.journalEntries ("crash");
        if (! entries.isEmpty())
        {
            Song newestEntry;
            if (parseSong (entries.getLast(), newestEntry))
            {
                ASSERT_LE (versionOf (newestEntry), version) << "the file lost a save the journal holds";
            }
        }

        lastSeen = version;
        next = version + 1;
    }

    EXPECT_GT (killsDuringAWrite, 0) << "no kill fell inside a save's write";
    EXPECT_GT (lastSeen, 0) << "the child never completed a save";

    // Loading after the last kill gives the newest completed save, and
    // clears the temporary files that killed saves left behind.
    SongSession session{ root };
    ASSERT_TRUE (session.loadSong (file));
    EXPECT_EQ (versionOf (session.song()), lastSeen);
    for (const auto& folder : { songs, session.journalFolder() })
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            EXPECT_FALSE (f.getFileName().contains ("_temp")) << f.getFullPathName() << " left after the load";

    // Kills between a journal copy and its pruning leave extra entries; the
    // next complete save prunes back to the limit.
    const int before = session.journalEntries ("crash").size();
    ASSERT_TRUE (session.saveSong());
    EXPECT_EQ (session.journalEntries ("crash").size(), std::min (before + 1, SongSession::journalKeep));

    root.deleteRecursively();
}

// A disk that fills up while the song is saved: the save reports the failure,
// the file keeps the previous save whole, and the next load gets it back.
TEST (CrashSafety, ASaveOnAFullDiskFailsLoudlyAndKeepsThePreviousSong)
{
    SmallDisk disk (64);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.reason();

    const juce::File root (disk.path());
    ASSERT_TRUE (root.getChildFile ("songs/.journal").createDirectory().wasOk());
    const auto file = root.getChildFile ("songs/full.json");

    SongSession session{ root };
    juce::StringArray errors;
    session.onError = [&errors] (const juce::String& title, const juce::String& why)
    { errors.add (title + ": " + why); };
    session.setSong (versionSong (1), file);
    ASSERT_TRUE (session.saveSong());
    const auto previous = file.loadFileAsString();

    // A bigger song than the one page left (its text stays below a stream
    // buffer, so only a checked flush sees the short write).
    Song bigger = versionSong (2);
    while (songToText (bigger).getNumBytesAsUTF8() < 12000)
        bigger.tracks[0].notes.push_back (bigger.tracks[0].notes.front());
    ASSERT_TRUE (disk.leaveFree (4096));
    session.song() = bigger;
    EXPECT_FALSE (session.saveSong()) << "a torn save was reported as saved";
    ASSERT_FALSE (errors.isEmpty());
    EXPECT_TRUE (errors[0].startsWith ("failed to save full.json")) << errors[0];
    EXPECT_EQ (file.loadFileAsString(), previous);
    for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (f.getFileName().contains ("_temp")) << f.getFullPathName();

    SongSession next{ root };
    ASSERT_TRUE (next.loadSong (file));
    EXPECT_EQ (versionOf (next.song()), 1);
}
