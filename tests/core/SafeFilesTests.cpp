// Writing and reading files the program does not trust: a disk that fills up
// mid-write, names that lead to FIFOs, devices or the input itself.

#include "core/CheckedFileOutputStream.h"
#include "core/JsonText.h"
#include "core/SafePaths.h"
#include "core/TemporaryFileCleanup.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexadaw;
using vexadaw::testing::SmallDisk;

namespace
{
// Lists the direct children by name, hidden ones included, which matters because temporary files
// here start with a dot. Sorting makes the result comparable with a fixed list, as a folder has no
// reliable order of its own.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

// A text small enough to sit in a stream buffer until the close: the short
// write of that last flush is the one that used to pass unnoticed.
TEST (SafeFiles, AReplacementThatDoesNotFitFailsAndKeepsThePreviousFile)
{
    // A real file system with little space is needed for a genuine short write. Where it cannot be
    // mounted the test is skipped, not failed.
    SmallDisk disk (16);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.reason();

    const juce::File target (disk.file ("song.json"));
    const juce::String previous = juce::String::repeatedString ("old ", 500);
    // The previous content is 2000 bytes and is written while there is still room. It has to
    // survive each failed attempt below.
    ASSERT_TRUE (replaceFileContent (target, previous.toRawUTF8(), previous.getNumBytesAsUTF8()).wasOk());
    ASSERT_TRUE (disk.leaveFree (4096));

    // 4097 is one byte more than the free space. The larger sizes fail too, but with far more data
    // than the first.
    for (const size_t size : { (size_t)4097, (size_t)10000, (size_t)100000 })
    {
        const std::string next (size, 'n');
        const auto result = replaceFileContent (target, next.data(), next.size());
        EXPECT_TRUE (result.failed()) << size << " bytes reported as written";
        EXPECT_TRUE (result.getErrorMessage().contains ("cannot")) << result.getErrorMessage();
        EXPECT_EQ (target.loadFileAsString(), previous) << size;
        // The filler comes from leaveFree, so these two names are all that may be in the folder
        // after a failure.
        EXPECT_EQ (namesIn (juce::File (disk.path())), juce::StringArray ({ "filler0", "song.json" }))
            << "a temporary file was left behind";
    }

    // What fits is still written whole.
    const std::string small (4000, 's');
    // These 4000 bytes fit into the 4096 only if the failed attempts gave back the space they had
    // used.
    ASSERT_TRUE (replaceFileContent (target, small.data(), small.size()).wasOk());
    EXPECT_EQ (target.loadFileAsString().toStdString(), small);
}

TEST (SafeFiles, TheCheckedStreamReportsTheFirstFailureAtItsClose)
{
    SmallDisk disk (8);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.reason();
    ASSERT_TRUE (disk.leaveFree (8192));

    CheckedFileOutputStream out (juce::File (disk.file ("out.bin")));
    ASSERT_TRUE (out.getStatus().wasOk());
    const std::string block (3000, 'b');
    // The write stands on the left of && below, so each block is offered to the stream even after
    // an earlier one was turned down.
    bool allAccepted = true;
    for (int i = 0; i < 4; ++i) // 12,000 bytes into 8,192 free: the buffer hides the failure
        allAccepted = out.write (block.data(), block.size()) && allAccepted;
    EXPECT_TRUE (allAccepted);
    // Closing flushes the buffer, and only then does the lack of space show. A caller that ignored
    // this result would take a cut-off file for a whole one.
    const auto closed = out.close();
    EXPECT_TRUE (closed.failed());
    EXPECT_TRUE (closed.getErrorMessage().contains ("out.bin")) << closed.getErrorMessage();
    EXPECT_FALSE (out.write ("x", 1)) << "a stream that failed accepted more";

    // An existing file is never written into.
    CheckedFileOutputStream again (juce::File (disk.file ("out.bin")));
    EXPECT_TRUE (again.getStatus().failed());
}

// A large file is synced as it grows, from another thread, while it is
// written: the pieces, small writes through the buffer and large ones past
// it, and a rewrite of its start (as a WAV header is) all end up where they
// were written.
TEST (SafeFiles, TheCheckedStreamWritesALargeFileWholeAcrossItsSyncs)
{
    const auto folder = juce::File::createTempFile ("checked-stream");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("large.bin");

    // A copy in memory of what the file should hold, extended only after the stream has accepted a
    // piece.
    std::vector<char> expected;
    {
        CheckedFileOutputStream out (file);
        // Read by the sync thread and cleared by this one, so it has to be atomic. The plain
        // counter beside it is read only after the join, which makes the thread's last increment
        // visible.
        std::atomic<bool> writing{ true };
        int syncs = 0;
        // Syncs again and again without a pause, so that its calls fall between and during the
        // writes. From here to the join nothing may return early, since destroying a thread that
        // is still joinable ends the program.
        std::thread syncer (
            [&]
            {
                while (writing.load())
                {
                    out.syncWrittenData();
                    ++syncs;
                }
            });
        // The fixed seed repeats the same sizes and bytes on each run, which lets a failure be
        // reproduced.
        juce::Random random (7);

        // Writes until at least 21 MB are in, going over by less than one piece.
        while (expected.size() < ((size_t)21 << 20))
        {
            // Either 1 to 3000 bytes or 70000 to 369999, chosen by a coin toss, so small and large
            // writes follow each other in changing order.
            const auto size = (size_t)(random.nextBool() ? random.nextInt (3000) + 1 : random.nextInt (300000) + 70000);
            std::vector<char> piece (size);
            for (auto& c : piece)
                c = (char)random.nextInt (256);
            // Leaves the loop instead of asserting, because the thread still has to be stopped and
            // joined.
            if (! out.write (piece.data(), piece.size()))
                break;
            expected.insert (expected.end(), piece.begin(), piece.end());
        }

        const char start[] = "HEAD";
        // The array also holds a terminating zero, so the length is given as 4. Only the first
        // four bytes change and the file keeps its size. The result is kept for a check after the
        // join.
        const bool rewritten = out.setPosition (0) && out.write (start, 4);
        std::copy (start, start + 4, expected.begin());
        writing.store (false);
        syncer.join();
        ASSERT_TRUE (rewritten);
        // Without at least one sync the test would have shown nothing about syncing during writes.
        EXPECT_GT (syncs, 0);
        // The close has to come before the file is read back, since the last bytes may still be in
        // the buffer.
        EXPECT_TRUE (out.close().wasOk());
    }

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written.getSize(), expected.size());
    EXPECT_TRUE (written.matches (expected.data(), expected.size()));
    folder.deleteRecursively();
}

TEST (SafeFiles, OnlyRegularFilesAreReadAndOnlyUpToTheLimit)
{
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto regular = folder.getChildFile ("a.json");
    regular.replaceWithText ("{\"a\": 1}");
    const auto fifo = folder.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToZero = folder.getChildFile ("zero.json");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (linkToZero, true));

    // The limit is inclusive: the regular file is 8 bytes long, so 8 lets it through and 7 does
    // not. The zero device is tried both directly and through a link whose name looks like an
    // ordinary file.
    struct Case
    {
        juce::File file;
        juce::int64 limit;
        bool readable;
        const char* why;
    } cases[] = {
        { regular, 100, true, "" },
        { regular, 8, true, "" },
        { regular, 7, false, "larger than 7 bytes" },
        { fifo, 100, false, "not a regular file" }, // would block without a writer
        { linkToZero, 100, false, "not a regular file" },
        { juce::File ("/dev/zero"), 1 << 20, false, "not a regular file" },
        { folder, 100, false, "" },
        { folder.getChildFile ("missing"), 100, false, "No such file" },
    };
    for (const auto& c : cases)
    {
        // A refused read must leave no partial content behind, which the size check below
        // confirms.
        juce::MemoryBlock content;
        const auto result = readRegularFile (c.file, c.limit, content);
        EXPECT_EQ (result.wasOk(), c.readable) << c.file.getFullPathName() << ": " << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.why)) << result.getErrorMessage();
        if (c.readable)
            EXPECT_EQ (content.toString(), "{\"a\": 1}");
        else
            EXPECT_EQ (content.getSize(), 0u);
    }
    folder.deleteRecursively();
}

TEST (SafeFiles, AnOutputThatIsAnInputOrNoRegularFileIsRefused)
{
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    // Creates the parent as well, so the temporary folder needs no call of its own.
    ASSERT_TRUE (folder.getChildFile ("real").createDirectory().wasOk());
    const auto song = folder.getChildFile ("real/song.json");
    song.replaceWithText ("{}");
    ASSERT_TRUE (folder.getChildFile ("real").createSymbolicLink (folder.getChildFile ("linked"), true));
    // A hard link is a second name for the same file with no link to follow, so comparing resolved
    // paths would miss it. The file's identity has to be compared.
    ASSERT_EQ (
        ::link (song.getFullPathName().toRawUTF8(), folder.getChildFile ("hard.json").getFullPathName().toRawUTF8()),
        0);
    const auto fifo = folder.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // An output that does not exist yet is fine, and so is another name in the input's folder.
    // Only the same file, or something that is not a regular file, is refused.
    struct Case
    {
        juce::File output;
        const char* problem; // empty: may be written
    } cases[] = {
        { folder.getChildFile ("new.wav"), "" },
        { folder.getChildFile ("real/other.json"), "" },
        { song, "is the input file" },
        { folder.getChildFile ("linked/song.json"), "is the input file" }, // another name through a linked folder
        { folder.getChildFile ("linked/../real/./song.json"), "is the input file" },
        { folder.getChildFile ("hard.json"), "is the input file" },
        { juce::File ("/dev/null"), "is not a regular file" },
        { fifo, "is not a regular file" },
        { folder.getChildFile ("real"), "is not a regular file" },
    };
    for (const auto& c : cases)
    {
        const auto problem = outputFileProblem (c.output, { song });
        if (juce::String (c.problem).isEmpty())
            EXPECT_TRUE (problem.isEmpty()) << c.output.getFullPathName() << ": " << problem;
        else
            EXPECT_TRUE (problem.contains (c.problem)) << c.output.getFullPathName() << ": " << problem;
    }
    folder.deleteRecursively();
}

// A temporary name is built from the target's name plus extra characters, so a name already near
// the limit has to be shortened and still be recognised afterwards.
TEST (SafeFiles, TemporaryNamesFitBesideAnyLegalNameAndAreRecognised)
{
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // The second name is exactly 255 bytes long. The third has 124 characters but 244 bytes,
    // because each accented letter takes two, so the limit has to be counted in bytes.
    for (const auto& name : { juce::String ("song.json"), juce::String::repeatedString ("a", 250) + ".json",
                              juce::String::repeatedString ("\xc3\xa9", 120) + ".wav", juce::String ("noext") })
    {
        const auto target = folder.getChildFile (name);
        const auto tempFile = temporaryFileBeside (target);
        EXPECT_LE (tempFile.getFileName().getNumBytesAsUTF8(), 255u) << name;
        // Staying in the same folder keeps both names on one file system, where a rename can swap
        // the files in one step.
        EXPECT_EQ (tempFile.getParentDirectory(), folder);
        EXPECT_TRUE (isTemporaryFileOf (tempFile.getFileName(), target)) << tempFile.getFileName();
        EXPECT_TRUE (replaceFileContent (target, "x", 1).wasOk()) << name;
    }

    const auto song = folder.getChildFile ("song.json");
    // Near misses: the target itself, no marker, a marker with nothing after it, letters that are
    // not hex digits, another stem, another extension, and nine digits where eight are accepted. A
    // looser match could take a user's file for a leftover.
    for (const auto* other : { "song.json", ".song.json", ".song_temp.json", ".song_tempxyz.json", ".other_temp1a.json",
                               ".song_temp1a.wav", ".song_temp123456789.json" })
        EXPECT_FALSE (isTemporaryFileOf (other, song)) << other;
    EXPECT_TRUE (isTemporaryFileOf (".song_temp1a2b3c4d.json", song)); // the framework's own form
    folder.deleteRecursively();
}

// Cleaning up must not swallow the signal: the process still has to end by it, so that its parent
// learns the true cause.
TEST (SafeFiles, ASignalRemovesTheRegisteredTemporaryFiles)
{
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto half = folder.getChildFile (".mix_temp1.wav");
    const auto kept = folder.getChildFile ("kept.wav");

    // Both files are written anew in each round, since the round before should have removed the
    // first one.
    for (int signalNumber : { SIGTERM, SIGHUP, SIGINT })
    {
        half.replaceWithText ("half a render");
        kept.replaceWithText ("done");
        // The signal has to end a process, so a child takes it and the test program carries on.
        const pid_t child = ::fork();
        if (child == 0)
        {
            // Installed in the child only, which leaves the signal handling of the test program
            // alone. The file is registered before the signal is raised. Should the child survive,
            // it exits at once with 0 and never runs the rest of the tests.
            removeTemporaryFilesOnSignals();
            registerTemporaryFile (half);
            ::raise (signalNumber);
            ::_exit (0);
        }
        int status = 0;
        // Waits for the child to end, so the files are looked at only after its cleanup has
        // finished.
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << "the signal's own end was lost";
        EXPECT_FALSE (half.exists()) << signalNumber;
        // This file was never registered, so its survival shows that the cleanup does not sweep
        // the whole folder.
        EXPECT_TRUE (kept.exists());
    }
    folder.deleteRecursively();
}
