/*
 * Runs real shell scripts through ChildProcess to pin down its whole life cycle: a start that
 * fails or succeeds, output read from a pipe or sent to a file, the exit code, and the ways to end
 * a child. Standard output and standard error share one destination. A child is ended together
 * with the processes it started, by kill, by stopWithin once the time is up, or by the destructor.
 * The last test covers decodeUtf8Lossy, which turns raw child output into text.
 */
#include "agent/link/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using vexadaw::ChildProcess;

namespace
{
juce::StringArray sh (const juce::String& script)
{
    // The script stays a single argument, so only the shell splits and expands it.
    return { "/bin/sh", "-c", script };
}

bool processExists (int pid)
{
    // Signal 0 delivers nothing and only checks the target. EPERM still means that the process
    // exists, under another user. The pid must be positive because kill treats zero and negative
    // numbers as process groups.
    return pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM);
}
} // namespace

TEST (ChildProcess, ReportsAStartThatCannotHappen)
{
    const auto dir = juce::File::createTempFile ("childproc");
    ASSERT_TRUE (dir.createDirectory());
    const auto notExecutable = dir.getChildFile ("plain.sh");
    // Written without an execute bit, so the system refuses to run it despite the valid first
    // line.
    notExecutable.replaceWithText ("#!/bin/sh\necho hi\n");

    struct Case
    {
        juce::StringArray args;
        const char* why;
    };
    // A bare name is searched for in PATH and reported as not found, while a full path is tried
    // directly and yields the system's own error text.
    const Case cases[] = {
        { {}, "no program given" },
        { { "vexadaw-no-such-program-here" }, "not found" },
        { { dir.getChildFile ("missing").getFullPathName() }, "No such file" },
        { { notExecutable.getFullPathName() }, "Permission denied" },
    };
    for (const auto& c : cases)
    {
        ChildProcess child;
        EXPECT_FALSE (child.start (c.args)) << c.why;
        EXPECT_TRUE (child.getLastError().contains (c.why)) << child.getLastError();
        EXPECT_FALSE (child.isRunning());
        // A failed start leaves no stale pid that a later kill could hit.
        EXPECT_EQ (child.getPid(), 0);
    }
    dir.deleteRecursively();
}

TEST (ChildProcess, RunsWithArgumentsFolderAndEnvironmentAndReportsTheExitCode)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory);
    ChildProcess::Options options;
    options.workingDirectory = dir;
    // Quote, dollar and backticks must arrive literally, which shows that no shell handles the
    // value on its way to the child.
    options.environment = { { "VEXA_TEST_VALUE", "it's $HOME; `x`" } };

    ChildProcess child;
    // The argument with quotes and a dollar reaches the child as one word.
    ASSERT_TRUE (
        child.start ({ "/bin/sh", "-c", "pwd; printf '%s|%s\\n' \"$1\" \"$VEXA_TEST_VALUE\"; echo err >&2; exit 3",
                       "sh", "a 'b' $c" },
                     options))
        << child.getLastError();
    // Reads before waiting, since a child that fills the pipe blocks until someone empties it. The
    // "err" line arrives here too, as both streams share the pipe.
    const auto text = child.readAllOutput (60000);
    EXPECT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 3);
    EXPECT_EQ (text, dir.getFullPathName() + "\na 'b' $c|it's $HOME; `x`\nerr\n");
}

TEST (ChildProcess, InheritsNoDescriptorOfOurs)
{
    // A pipe opened without close-on-exec, as a library might: a child that
    // inherited its write end would keep the reader from ever seeing the end.
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);
    ChildProcess child;
    ASSERT_TRUE (child.start (sh ("sleep 30")));
    ::close (fds[1]);
    ::fcntl (fds[0], F_SETFL, O_NONBLOCK);
    char c;
    // Zero means end of file, which a pipe reports only when its last write end is closed. If the
    // sleeping child held one, the non-blocking read would return -1 at once instead of hanging
    // for 30 seconds. The check comes right after start, so the descriptor must already be gone
    // when start returns.
    EXPECT_EQ (::read (fds[0], &c, 1), 0) << "the child holds our pipe";
    ::close (fds[0]);
    EXPECT_TRUE (child.kill());
    EXPECT_FALSE (child.isRunning());
}

// The result says whether the child ended by itself in time; either way it is no longer running
// afterwards.
TEST (ChildProcess, StopWithinKillsOnlyAChildThatOverstays)
{
    struct Case
    {
        const char* script;
        bool endsByItself;
    };
    // The second script ignores SIGTERM, and its sleep inherits that, so only SIGKILL ends it
    // within the 300 ms limit.
    for (const Case c : { Case{ "exit 0", true }, Case{ "trap '' TERM; sleep 30", false } })
    {
        ChildProcess child;
        ASSERT_TRUE (child.start (sh (c.script)));
        EXPECT_EQ (child.stopWithin (c.endsByItself ? 60000 : 300), c.endsByItself) << c.script;
        EXPECT_FALSE (child.isRunning());
        // A child ended by a signal reports 128 plus the signal number, as shells do: 128 + 9 =
        // 137.
        EXPECT_EQ (child.getExitCode(), c.endsByItself ? 0 : 128 + SIGKILL);
    }
}

TEST (ChildProcess, KillTakesTheGrandchildrenAlongAndTheDestructorKillsToo)
{
    int grandchild = 0;
    {
        ChildProcess child;
        // The shell prints the pid of its background sleep and then waits, so both are alive when
        // the inner scope ends and the destructor runs.
        ASSERT_TRUE (child.start (sh ("sleep 30 & echo $!; wait")));
        juce::String line;
        char buffer[64];
        // A read may return only part of the line, so pieces are collected until the line feed,
        // for at most 1200 * 50 ms = 60 seconds.
        for (int i = 0; i < 1200 && ! line.endsWithChar ('\n'); ++i)
        {
            child.waitForOutput (50);
            const int n = child.readOutput (buffer, sizeof (buffer));
            if (n > 0)
                line += juce::String::fromUTF8 (buffer, n);
        }
        grandchild = line.trim().getIntValue();
        // Without this check a wrong pid would make the grandchild look gone below and the test
        // would pass for nothing.
        ASSERT_TRUE (processExists (grandchild));
        EXPECT_TRUE (child.isRunning());
    }
    // The grandchild was reparented, so it is not reaped by us: wait until
    // it is gone or a zombie of init's.
    bool gone = false;
    for (int i = 0; i < 3000 && ! gone; ++i)
    {
        const auto stat = juce::File ("/proc/" + juce::String (grandchild) + "/stat").loadFileAsString();
        // The state letter follows the program name, which stands in parentheses and may contain
        // some itself, hence the search for the last one. An empty text means the entry has
        // disappeared.
        gone = stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
        if (! gone)
            juce::Thread::sleep (20);
    }
    EXPECT_TRUE (gone);
}

TEST (ChildProcess, RefusesASecondStartWhileRunning)
{
    ChildProcess child;
    ASSERT_TRUE (child.start (sh ("sleep 30")));
    const int first = child.getPid();
    // The refused start must leave the running child and its pid alone.
    EXPECT_FALSE (child.start (sh ("exit 0")));
    EXPECT_TRUE (child.getLastError().contains ("still running"));
    EXPECT_EQ (child.getPid(), first);
    child.kill();
    // Once the child is killed, the same object can start another, and its output holds nothing of
    // the first.
    ASSERT_TRUE (child.start (sh ("echo again")));
    EXPECT_EQ (child.readAllOutput (60000), "again\n");
}

TEST (ChildProcess, WritesItsOutputIntoAFileEmptiedOrAppended)
{
    const auto dir = juce::File::createTempFile ("childout");
    ASSERT_TRUE (dir.createDirectory());
    // The folder "sub" does not exist yet, so start has to create it.
    const auto file = dir.getChildFile ("sub/out.log");

    auto run = [&] (bool append, const char* text)
    {
        ChildProcess p;
        ChildProcess::Options o;
        o.outputFile = file;
        o.appendToFile = append;
        EXPECT_TRUE (p.start (sh (juce::String ("echo ") + text + "; echo err >&2"), o)) << p.getLastError();
        EXPECT_TRUE (p.waitForProcessToFinish (10000));
        char buffer[16];
        // With an output file set, readOutput reports -1, the value for no more output, rather
        // than 0.
        EXPECT_EQ (p.readOutput (buffer, 16), -1) << "nothing reaches the pipe";
    };
    run (false, "one");
    run (true, "two");
    EXPECT_EQ (file.loadFileAsString(), "one\nerr\ntwo\nerr\n");
    run (false, "three");
    EXPECT_EQ (file.loadFileAsString(), "three\nerr\n") << "a fresh start empties the file";

    ChildProcess refused;
    ChildProcess::Options o;
    o.outputFile = dir.getChildFile ("sub"); // a folder cannot take output
    EXPECT_FALSE (refused.start (sh ("echo x"), o));
    EXPECT_TRUE (refused.getLastError().startsWith ("cannot open")) << refused.getLastError();
    EXPECT_EQ (refused.getPid(), 0);

    // A link in the file's place (the folder may be the agent's) is refused,
    // emptied or appended to; the file it leads to stays as it was.
    const auto elsewhere = dir.getChildFile ("elsewhere.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("kept", false, false, "\n"));
    const auto linked = dir.getChildFile ("sub/linked.log");
    ASSERT_TRUE (elsewhere.createSymbolicLink (linked, true));
    for (const bool append : { false, true })
    {
        ChildProcess p;
        ChildProcess::Options lo;
        lo.outputFile = linked;
        lo.appendToFile = append;
        // The refusal has to come before the file is opened for emptying, or the target would lose
        // its text even though the start fails.
        EXPECT_FALSE (p.start (sh ("echo x"), lo)) << append;
        EXPECT_TRUE (p.getLastError().endsWith ("it is a link")) << p.getLastError();
    }
    EXPECT_EQ (elsewhere.loadFileAsString(), "kept");
    dir.deleteRecursively();
}

TEST (Utf8Decoding, ReplacesBrokenSequencesAndKeepsTheRest)
{
    struct Case
    {
        // A std::string with an explicit length, because one case has a zero byte in the middle: 3
        // + 1 + 3 = 7 bytes.
        std::string bytes;
        juce::String text;
    };
    const juce::String r = juce::String::charToString (0xfffd);
    // A broken sequence becomes one replacement character, not one per byte: the two overlong
    // bytes, the three surrogate bytes and the cut-off euro sign each give a single one. A zero
    // byte is replaced as well, since it would otherwise end the juce::String there.
    const Case cases[] = {
        { "plain", "plain" },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") },
        { "a\xffz", "a" + r + "z" },
        { "cut \xe2\x82", "cut " + r },
        { "\xc0\xafz", r + "z" },     // overlong
        { "\xed\xa0\x80!", r + "!" }, // surrogate
        { std::string ("nul\0end", 7), "nul" + r + "end" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vexadaw::decodeUtf8Lossy (c.bytes.data(), c.bytes.size()), c.text) << c.bytes;
}
