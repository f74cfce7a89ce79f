/*
 * These tests check the window's supporting services through the real file system and real
 * processes: saved view state, child process teardown, crash logging and opening files on the
 * desktop. Tests that touch HOME, the project root or the crash files build a FixtureRoot first,
 * so what they write lands in a temporary folder that the fixture deletes. Work done by another
 * process is observed from outside, through marker files, pid files, /proc or the exit status.
 * Those waits poll against a deadline, so a broken service makes a test fail instead of hang.
 */
#include "WindowTestSupport.h"
#include "window/CrashLog.h"
#include "window/DesktopOpener.h"
#include "window/OwnedChildren.h"
#include "window/ViewState.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

TEST (ViewState, KeysPerSongAndClamps)
{
    FixtureRoot fx;
    auto file = fx.home.getChildFile (".config/vexadaw/view_state.json");
    // FixtureRoot has already pointed HOME at fx.home, so the default path has to follow the
    // variable and stays away from the user's own settings.
    EXPECT_EQ (ViewState::defaultFile(), file);

    ViewState state;
    state.folds = { "drums", "bass" };
    state.laneScale = 1.5f;
    ViewState::save (file, "song", state);
    ViewState::save (file, "other", { { "pads" }, 1.0f });

    auto text = file.loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n')) << "one line";
    // The folds were given as drums, bass; they come out sorted because they are held in a
    // std::set, so the stored text doesn't depend on insertion order.
    EXPECT_TRUE (text.contains ("\"song|folds\": \"bass,drums\"")) << text;
    EXPECT_TRUE (text.contains ("\"song|scale\": 1.5")) << text;
    EXPECT_FALSE (text.contains ("other|scale")) << "a scale of 1 is not stored";

    auto loaded = ViewState::load (file, "song");
    EXPECT_EQ (loaded.folds, (std::set<juce::String>{ "bass", "drums" }));
    EXPECT_FLOAT_EQ (loaded.laneScale, 1.5f);

    // Unfolding all and resetting the scale removes the song's keys, not the others'.
    ViewState::save (file, "song", {});
    text = file.loadFileAsString();
    EXPECT_FALSE (text.contains ("song|")) << text;
    EXPECT_TRUE (text.contains ("other|folds"));

    // Hand-written values outside the range are clamped on load: 0.2 rises to 0.55 and 9 drops to
    // 3.2. The empty pieces in ",a,,b" are dropped, leaving a and b.
    file.replaceWithText ("{\"s|scale\": 0.2, \"t|scale\": 9, \"u|folds\": \",a,,b\"}");
    EXPECT_FLOAT_EQ (ViewState::load (file, "s").laneScale, 0.55f);
    EXPECT_FLOAT_EQ (ViewState::load (file, "t").laneScale, 3.2f);
    EXPECT_EQ (ViewState::load (file, "u").folds, (std::set<juce::String>{ "a", "b" }));
}

TEST (ViewState, UnreadableFileIsKeptAsideBeforeItIsReplaced)
{
    FixtureRoot fx;
    auto file = fx.home.getChildFile (".config/vexadaw/view_state.json");
    // The fixture makes only the home folder itself, and this test writes the file before any
    // save, so the folder must exist first.
    file.getParentDirectory().createDirectory();
    // The first text is an object cut off before its closing brace; the second is valid JSON but
    // an array, which has no keys to look up. Both must load as the defaults.
    for (const char* unreadable : { "{\"song|folds\": \"drums\"", "[1, 2]" })
    {
        file.replaceWithText (unreadable);
        auto loaded = ViewState::load (file, "song");
        EXPECT_TRUE (loaded.folds.empty());
        EXPECT_FLOAT_EQ (loaded.laneScale, 1.0f);

        ViewState::save (file, "song", { { "keys" }, 1.0f });
        // On the second pass a .bad file from the first is already there, so this also proves that
        // the newer unreadable text replaces the older copy.
        EXPECT_EQ (file.getSiblingFile ("view_state.json.bad").loadFileAsString(), unreadable);
        EXPECT_EQ (ViewState::load (file, "song").folds, (std::set<juce::String>{ "keys" }));
    }
}

TEST (OwnedChildren, TeardownLeavesNoChildRunning)
{
    // The sidecar that ends by itself within its grace time keeps its exit code.
    auto marker = juce::File::createTempFile ("sidecar-ended");
    {
        OwnedChildren children;
        auto started = marker.getSiblingFile (marker.getFileName() + ".started");
        ASSERT_TRUE (children.sidecar.start (juce::StringArray{
            "/bin/sh", "-c",
            "touch '" + started.getFullPathName() + "'; sleep 0.3; touch '" + marker.getFullPathName() + "'" }));
        // Its grace time counts from the teardown: the shell is running first.
        const auto end = juce::Time::getMillisecondCounter() + 30000u;
        while (! started.existsAsFile() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
        started.deleteFile();
        children.sidecarWatchdogArmed = true;
        children.teardown();
        EXPECT_FALSE (children.sidecar.isRunning());
        // createTempFile only picks an unused name and creates nothing, so the marker exists only
        // if the shell got past its 0.3 second sleep.
        EXPECT_TRUE (marker.existsAsFile()) << "it ended by itself, not by the kill";
        marker.deleteFile();
    }
    // One that never exits is killed after the grace time; so are the others, at once.
    {
        OwnedChildren children;
        auto pidFile = juce::File::createTempFile ("grandchild-pid");
        // An ignored TERM is inherited by the background sleep, so neither process ends on a
        // polite request. The shell writes the sleep's pid through $! and then waits on it, which
        // keeps both running until they are killed.
        ASSERT_TRUE (children.sidecar.start (juce::StringArray{
            "/bin/sh", "-c", "trap '' TERM; sleep 600 & echo $! > '" + pidFile.getFullPathName() + "'; wait" }));
        ASSERT_TRUE (children.jamBand.start (juce::StringArray{ "/bin/sleep", "600" }));
        ASSERT_TRUE (children.micEar.start (juce::StringArray{ "/bin/sleep", "600" }));
        children.sidecarWatchdogArmed = true;
        children.teardown();
        EXPECT_FALSE (children.sidecar.isRunning());
        EXPECT_FALSE (children.jamBand.isRunning());
        EXPECT_FALSE (children.micEar.isRunning());

        // The sidecar's own child went with it (bounded wait for the pid file).
        const auto end = juce::Time::getMillisecondCounter() + 30000u;
        while (pidFile.loadFileAsString().trim().isEmpty() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (20);
        const auto grandchild = pidFile.loadFileAsString().trim();
        ASSERT_TRUE (grandchild.isNotEmpty());
        // In /proc stat the state letter follows the parenthesised program name, which may itself
        // contain parentheses, hence the search for the last one. "4711 (sleep) Z 1" leaves "Z 1":
        // a zombie has ended and merely awaits reaping, so it counts as dead, as does a missing
        // file.
        auto alive = [&]
        {
            auto stat = juce::File ("/proc/" + grandchild + "/stat").loadFileAsString();
            return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
        };
        while (alive() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (20);
        EXPECT_FALSE (alive()) << "grandchild " << grandchild << " survived";
        pidFile.deleteFile();
    }
    // Processes that never ran: harmless.
    OwnedChildren idle;
    idle.teardown();
}

TEST (CrashLog, TimeTextOnATwelveHourClock)
{
    struct Case
    {
        long long seconds;
        const char* text;
    };
    // The cases sit on the edges of a twelve-hour clock, in UTC: midnight and noon both read 12,
    // and a leap day and the last second of a year test the date. In the second, 61690 seconds
    // into the day is 17:08:10, so 5:08:10pm.
    const Case cases[] = {
        { 0, "1 Jan 1970 12:00:00am" },
        { 1797095290, "12 Dec 2026 5:08:10pm" },
        { 951825600, "29 Feb 2000 12:00:00pm" },
        { 1704067199, "31 Dec 2023 11:59:59pm" },
    };
    for (const auto& c : cases)
    {
        char out[48];
        formatCrashTime (c.seconds, out);
        EXPECT_STREQ (out, c.text) << c.seconds;
    }
}

TEST (CrashLog, EachCrashAppendsOneEntryAndReplacesTheMaps)
{
    FixtureRoot fx;
    installCrashHandler (fx.root);
    // The writer is called directly, with no signal raised, and must return so that a second entry
    // can follow.
    writeCrashLog (11);
    writeCrashLog (11);

    auto text = crashLogFile (fx.root).loadFileAsString();
    EXPECT_EQ (juce::StringArray::fromLines (text).joinIntoString ("\n").indexOf ("== CRASH "), 0);
    int entries = 0;
    for (int at = text.indexOf ("== CRASH "); at >= 0; at = text.indexOf (at + 1, "== CRASH "))
        ++entries;
    EXPECT_EQ (entries, 2);
    EXPECT_TRUE (text.contains ("  exe ino=")) << text.substring (0, 200);
    // The header line ends in a bare line feed, while the maps file checked below contains CR LF
    // pairs.
    EXPECT_TRUE (text.contains (" ==\n"));
    EXPECT_TRUE (text.contains ("window_tests")) << "the backtrace names this program";

    auto maps = crashMapsFile (fx.root).loadFileAsString();
    EXPECT_TRUE (maps.contains ("\r\n"));
    EXPECT_FALSE (crashMapsFile (fx.root).withFileExtension ("maps.tmp").exists());
}

namespace
{
// Being volatile, the limit can't be folded into the recursion by the compiler. At 1 KiB or more a
// frame, reaching it would take over 1 TiB of stack.
volatile int overflowDepthLimit = 1 << 30;

// Each frame keeps a buffer the compiler cannot drop, and the call is not a
// tail call: the stack runs out long before the limit.
int overflowStack (int depth)
{
    volatile char frame[1024];
    frame[0] = (char)depth;
    if (depth >= overflowDepthLimit)
        return frame[0];
    return overflowStack (depth + 1) + frame[0];
}
} // namespace

// A stack overflow leaves no stack for the handler but its own: the entry is
// still written, and the process still ends by the signal.
TEST (CrashLog, AStackOverflowIsLoggedToo)
{
    FixtureRoot fx;
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Only the child installs the handler, so the test program's own signal handling is
        // untouched. Should the recursion ever return, _exit ends the child without running the
        // fixture's destructor, which would delete the folder the parent still reads.
        installCrashHandler (fx.root);
        ::_exit (overflowStack (0) == 0 ? 0 : 1);
    }

    int status = 0;
    for (int waited = 0; waited < 60000 && ::waitpid (child, &status, WNOHANG) == 0; waited += 20)
        juce::Thread::sleep (20);
    // Zero means the child is still running. If the loop already reaped it, this call returns -1
    // and leaves status as it was.
    if (::waitpid (child, &status, WNOHANG) == 0)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
        FAIL() << "the child hangs";
    }
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV) << status;
    const auto text = crashLogFile (fx.root).loadFileAsString();
    EXPECT_TRUE (text.startsWith ("== CRASH ")) << text.substring (0, 200);
    EXPECT_TRUE (text.contains ("window_tests")) << "the backtrace names this program";
}

TEST (DesktopOpener, RunsTheOpenerWithAnArgumentListAndNeverTheTarget)
{
    FixtureRoot fx;
    auto bin = fx.base.getChildFile ("bin");
    bin.createDirectory();
    auto record = fx.base.getChildFile ("opened.txt");

    {
        // This PATH holds just the empty bin folder, so no opener installed on the machine can be
        // found.
        ScopedEnv path ("PATH", bin.getFullPathName().toRawUTF8());
        auto status = openWithDesktop (fx.root);
        EXPECT_TRUE (status.startsWith ("no desktop opener installed")) << status;
    }

    // A stand-in opener that records its arguments, one a line.
    auto opener = bin.getChildFile ("xdg-open");
    // The explicit "\n" matters: JUCE writes CR LF by default, and the kernel would then look for
    // an interpreter named "/bin/sh\r".
    opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName() +
                                "'; done\n",
                            false, false, "\n");
    opener.setExecutePermission (true);
    ScopedEnv path ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8());

    // A name a shell would act on reaches the opener as one plain argument.
    auto odd = fx.root.getChildFile ("a \"b\" $(touch pwned); c.wav");
    odd.replaceWithText ("x");
    auto script = fx.root.getChildFile ("songs/run-me.sh");
    script.replaceWithText ("#!/bin/sh\ntouch '" + fx.base.getChildFile ("ran").getFullPathName() + "'\n", false, false,
                            "\n");
    script.setExecutePermission (true);

    EXPECT_EQ (openWithDesktop (odd), juce::String());
    EXPECT_EQ (openWithDesktop (script), juce::String());
    EXPECT_EQ (revealInFileBrowser (odd), juce::String());

    // The opener runs detached: wait for its three lines (bounded).
    const auto end = juce::Time::getMillisecondCounter() + 30000u;
    // Each of the three calls should hand over one argument: the odd file, the songs folder in
    // place of the script, and the root that holds the odd file. Detached runs may finish in any
    // order, so the checks below ignore it.
    while (juce::StringArray::fromLines (record.loadFileAsString().trim()).size() < 3 &&
           juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (25);
    auto lines = juce::StringArray::fromLines (record.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 3) << record.loadFileAsString();
    EXPECT_TRUE (lines.contains (odd.getFullPathName()));
    EXPECT_TRUE (lines.contains (script.getParentDirectory().getFullPathName())) << "an executable is shown, not run";
    EXPECT_TRUE (lines.contains (fx.root.getFullPathName()));
    EXPECT_FALSE (fx.base.getChildFile ("ran").exists());
    // Had a shell expanded the name, its touch would have left this file in the working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}
