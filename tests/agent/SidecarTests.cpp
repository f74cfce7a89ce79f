#include "AgentFixture.h"

#include "agent/link/AgentFiles.h"
#include "agent/link/AgentLink.h"
#include "agent/link/SidecarControl.h"
#include "agent/link/SidecarRecord.h"
#include "../support/ChildEnds.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexadaw;
using vexadaw::test::becomesZombie;
using vexadaw::testing::AgentFixture;
using vexadaw::testing::RecordingEventHost;

class SidecarFixture : public AgentFixture
{
protected:
    void useScenario (const juce::String& json)
    {
        const auto file = root.getChildFile ("scenario.json");
        file.replaceWithText (json);
        setEnv ("VEXADAW_SIDECAR_SCENARIO", file.getFullPathName());
    }

    /** An interpreter under the root that exits at once: every launch gives
        a sidecar that dies, without waiting for Python to start on a loaded
        machine. */
    void useDyingInterpreter() { useInterpreter ("exit 1"); }

    /** An interpreter under the root that runs the shell line instead. */
    void useInterpreter (const juce::String& shellLine)
    {
        const auto python = root.getChildFile (".venv/bin/python");
        python.getParentDirectory().createDirectory();
        python.replaceWithText ("#!/bin/sh\n" + shellLine + "\n", false, false, "\n");
        python.setExecutePermission (true);
    }
};

TEST_F (SidecarFixture, HealthTestsReadHeartbeatAndProcessId)
{
    const auto alive = agentHeartbeatFile();
    alive.replaceWithText ("");
    const auto modified = alive.getLastModificationTime();
    EXPECT_TRUE (SidecarControl::heartbeatIsFresh (alive, modified + juce::RelativeTime::milliseconds (4900)));
    EXPECT_FALSE (SidecarControl::heartbeatIsFresh (alive, modified + juce::RelativeTime::milliseconds (5000)));
    EXPECT_FALSE (SidecarControl::heartbeatIsFresh (agentIpcDirectory().getChildFile ("missing"), modified));

    struct Case
    {
        const char* text;
        int pid;
    };
    for (const Case c : { Case{ " 4242\n", 4242 }, Case{ "x12", 0 }, Case{ "", 0 }, Case{ "77abc", 77 } })
    {
        sidecarPidFile().replaceWithText (c.text);
        EXPECT_EQ (SidecarControl::readPid (sidecarPidFile()), c.pid) << c.text;
    }
    EXPECT_FALSE (SidecarControl::pidRunsSidecar (0));
    EXPECT_FALSE (SidecarControl::pidRunsSidecar (::getpid())) << "the test program is no sidecar";

    ChildProcess fake;
    ASSERT_TRUE (fake.start ({ "python3", "-c", "import time; time.sleep(30)", "sidecar.py" }));
    EXPECT_TRUE (SidecarControl::pidRunsSidecar (fake.getPid()));

    // A zombie's command line is empty, but it has ended.
    ChildProcess ended;
    ASSERT_TRUE (ended.start ({ "sh", "-c", "exit 0" }));
    ASSERT_TRUE (becomesZombie (ended.getPid()));
    EXPECT_FALSE (SidecarControl::pidRunsSidecar (ended.getPid()));
}

TEST_F (SidecarFixture, WatchdogGoesOfflineAtTheThirdMissAndRelaunchesSparingly)
{
    useDyingInterpreter();
    sidecarCrashLog().replaceWithText ("boot ok\n" + juce::String::repeatedString ("x", 300) + "\n\n");
    SidecarControl sidecar;
    juce::StringArray chat;
    std::vector<bool> offline;
    sidecar.onChatLine = [&] (const juce::String& s) { chat.add (s); };
    sidecar.onOfflineChanged = [&] (bool o) { offline.push_back (o); };

    // Not armed: never offline.
    for (juce::uint32 t = 100000; t < 120000; t += 2000)
        sidecar.checkSidecar (t);
    EXPECT_TRUE (sidecar.isOnline());
    EXPECT_TRUE (offline.empty());

    sidecar.setArmed (true);
    sidecar.checkSidecar (200000);
    sidecar.checkSidecar (202000);
    EXPECT_TRUE (sidecar.isOnline()) << "two misses are not an outage";
    sidecar.checkSidecar (204000);
    EXPECT_FALSE (sidecar.isOnline());
    EXPECT_EQ (offline, std::vector<bool>{ true });
    ASSERT_EQ (chat.size(), 1);
    EXPECT_EQ (chat[0], "[ui] your producer lost the room: " + juce::String::repeatedString ("x", 140) +
                            "  (full log: agent/ipc/sidecar_crash.log) - restarting");

    // The relaunched script dies again; relaunches come 6000 ms apart or more.
    int launches = 1;
    for (juce::uint32 t = 206000; t <= 230000; t += 2000)
    {
        ASSERT_TRUE (sidecar.getProcess().waitForProcessToFinish (60000));
        const int before = sidecar.getProcess().getPid();
        sidecar.checkSidecar (t);
        if (sidecar.getProcess().getPid() != before)
            ++launches;
    }
    // Ticks every 2 s: 210 s is exactly 6000 ms after 204 s and too early.
    EXPECT_EQ (launches, 1 + 3) << "at 212, 220 and 228 s";
    EXPECT_EQ (chat.size(), 1) << "one outage line per outage";

    // A relaunched sidecar that keeps running brings it back; the heartbeat
    // of a sidecar this control started and lost does not.
    agentHeartbeatFile().replaceWithText ("");
    sidecar.checkSidecar (232000);
    EXPECT_FALSE (sidecar.isOnline());
    useInterpreter ("exec sleep 60");
    sidecar.checkSidecar (236000);
    ASSERT_TRUE (sidecar.isRunning());
    sidecar.checkSidecar (238000);
    EXPECT_TRUE (sidecar.isOnline());
    EXPECT_EQ (offline, (std::vector<bool>{ true, false }));

    // Its end is the next outage, seen at the next pass and reported with
    // how it ended, though nobody reaped it; the crash log, last written 13
    // minutes before this sidecar started, is another sidecar's and is not
    // quoted.
    sidecarCrashLog().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (13));
    const int pid = sidecar.getProcess().getPid();
    ::kill (pid, SIGKILL);
    ASSERT_TRUE (becomesZombie (pid));
    sidecar.checkSidecar (244000);
    EXPECT_EQ (processState (pid), 0) << "reaped";
    EXPECT_FALSE (sidecar.isOnline());
    EXPECT_EQ (offline, (std::vector<bool>{ true, false, true }));
    ASSERT_EQ (chat.size(), 2);
    EXPECT_EQ (chat[1], "[ui] agent offline: the sidecar was ended by signal 9 (Killed) - restarting it");
    EXPECT_NE (sidecar.getProcess().getPid(), pid) << "started again at once: the last start was 8 s ago";
    sidecar.shutdown (0);
}

TEST_F (SidecarFixture, OutageLineWithoutOrWithAnEmptyLog)
{
    EXPECT_EQ (SidecarControl::outageLine(), "[ui] agent offline - restarting sidecar");
    sidecarCrashLog().replaceWithText ("  \n \n");
    EXPECT_EQ (SidecarControl::outageLine(),
               "[ui] your producer lost the room: ?  (full log: agent/ipc/sidecar_crash.log) - restarting");

    // A log written before the sidecar that ended was started is not its own.
    sidecarCrashLog().replaceWithText ("Traceback: old\n");
    const auto written = sidecarCrashLog().getLastModificationTime();
    EXPECT_EQ (SidecarControl::outageLine ("exited with code 3", written + juce::RelativeTime::seconds (2)),
               "[ui] agent offline: the sidecar exited with code 3 - restarting it");
    EXPECT_EQ (SidecarControl::outageLine ("exited with code 3", written + juce::RelativeTime::milliseconds (900)),
               "[ui] your producer lost the room: the sidecar exited with code 3, last logged: Traceback: old"
               "  (full log: agent/ipc/sidecar_crash.log) - restarting")
        << "written in the second it started";
}

TEST_F (SidecarFixture, LaunchArgumentsAndAFailedStart)
{
    SidecarControl sidecar;
    sidecar.setMock (true);
    const auto args = sidecar.launchArguments();
    ASSERT_EQ (args.size(), 3);
    EXPECT_EQ (args[1], root.getChildFile ("agent/sidecar.py").getFullPathName());
    EXPECT_EQ (args[2], "--mock");

    // A root whose interpreter cannot run.
    root.getChildFile (".venv/bin").createDirectory();
    root.getChildFile (".venv/bin/python").replaceWithText ("not executable");
    juce::StringArray chat;
    sidecar.onChatLine = [&] (const juce::String& s) { chat.add (s); };
    sidecar.launchSidecar();
    EXPECT_EQ (chat, juce::StringArray ("[ui] WARNING: could not launch sidecar (python3 missing?)"));
}

TEST_F (SidecarFixture, FloodingSidecarKeepsRunningBecauseItsOutputIsDrained)
{
    useScenario (R"({"flood_bytes": 1048576})");
    SidecarControl sidecar;
    sidecar.setArmed (true);
    sidecar.launchSidecar();
    // It writes its process id only after the megabyte went through the pipe.
    ASSERT_TRUE (waitFor ([] { return agentHeartbeatFile().existsAsFile(); }, 60000));
    EXPECT_TRUE (sidecar.isRunning());
    sidecar.checkSidecar (100000);
    EXPECT_TRUE (sidecar.isOnline());
    sidecar.shutdown (100);
    const auto out = sidecar.takeOutput();
    EXPECT_LE (out.getNumBytesAsUTF8(), (size_t)(1u << 20)) << "the drain keeps a capped tail";
    EXPECT_TRUE (out.contains ("stand-in ready"));
}

TEST_F (SidecarFixture, KeyFileIsPrivateAndTheKeyIsNeverShown)
{
    setEnv ("VEXADAW_NO_SIDECAR", "1");
    SidecarControl sidecar;
    juce::StringArray chat;
    sidecar.onChatLine = [&] (const juce::String& s) { chat.add (s); };
    const juce::String key = "sk-test-SECRET-1234";
    ASSERT_TRUE (sidecar.saveKey ("  " + key + "\n").wasOk());

    struct stat st
    {
    };
    ASSERT_EQ (::stat (agentKeyFile().getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    EXPECT_EQ (agentKeyFile().loadFileAsString(), key);
    EXPECT_EQ (chat, juce::StringArray ("[ui] BYOK key saved - restarting agent"));
    EXPECT_TRUE (sidecar.isArmed());

    ASSERT_TRUE (sidecar.saveKey ("   ").wasOk());
    EXPECT_FALSE (agentKeyFile().exists());
    EXPECT_EQ (chat.strings.getLast(), "[ui] BYOK key removed");

    // A key that cannot be stored: reported without the key, old state kept.
    root.getChildFile ("agent").setReadOnly (true);
    const auto failed = sidecar.saveKey (key);
    root.getChildFile ("agent").setReadOnly (false);
    if (::geteuid() != 0) // root writes anyway
    {
        EXPECT_TRUE (failed.failed());
        EXPECT_TRUE (chat.strings.getLast().startsWith ("[ui] ERROR: the BYOK key could not be stored"));
    }
    for (const auto& line : chat)
        EXPECT_FALSE (line.contains ("SECRET"));
}

TEST_F (SidecarFixture, KeyChangeRestartsTheSidecarWithoutPrintingTheKey)
{
    SidecarControl sidecar;
    ASSERT_TRUE (sidecar.saveKey ("sk-live-SECRET-42").wasOk());
    ASSERT_TRUE (waitFor ([] { return agentHeartbeatFile().existsAsFile(); }, 60000));
    sidecar.shutdown (100);
    const auto out = sidecar.takeOutput();
    EXPECT_TRUE (out.contains ("stand-in ready"));
    EXPECT_FALSE (out.contains ("SECRET"));
}

namespace
{
/** An AgentLink on the fixture root whose delayed calls the test runs. */
struct LinkHarness
{
    RecordingEventHost window;
    AgentLink link{ window };
    std::vector<std::function<void()>> later;
    juce::StringArray chat, status;
    juce::StringArray& takes = window.takeKinds;

    explicit LinkHarness (const juce::String& song)
    {
        link.songName = [song] { return song; };
        link.requests.later = [this] (int, std::function<void()> fn) { later.push_back (std::move (fn)); };
        link.onChatLine = [this] (const juce::String& s) { chat.add (s); };
        link.onStatus = [this] (const juce::String& s) { status.add (s); };
    }

    void tick()
    {
        auto now = std::move (later);
        later.clear();
        for (auto& fn : now)
            fn();
        link.pollEvents();
    }

    /** Ticks every 20 ms until the condition holds; false after a minute. */
    bool tickUntil (const std::function<bool()>& condition)
    {
        for (int waited = 0; waited <= 60000; waited += 20)
        {
            tick();
            if (condition())
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }
};
} // namespace

TEST_F (SidecarFixture, MockRunFromPromptToAcceptedTake)
{
    writeSong ("demo");
    LinkHarness h ("demo");
    h.link.setMock (true);
    bool busy = false;
    h.link.onBusyChanged = [&] (bool b) { busy = b; };

    PromptInput input;
    input.text = "add a hook";
    h.link.sendPrompt (input);
    EXPECT_TRUE (busy);
    ASSERT_TRUE (h.tickUntil ([&] { return ! busy; })) << h.chat.joinIntoString ("\n");
    EXPECT_EQ (h.takes, juce::StringArray ("proposal", "done"));
    const auto prop = root.getChildFile ("songs/_prop_demo.json");
    ASSERT_TRUE (prop.existsAsFile());

    // KEEP while the sidecar is still busy with nothing: written at once.
    h.link.sendAccept (false, {});
    ASSERT_TRUE (h.tickUntil ([&] { return h.takes.contains ("accepted") && h.takes.strings.getLast() == "done"; }))
        << h.chat.joinIntoString ("\n");
    EXPECT_FALSE (prop.exists());
    const auto merged = juce::JSON::parse (root.getChildFile ("songs/demo.json"));
    EXPECT_EQ (merged["tracks"][0]["notes"].size(), 3) << "the take's added note is in the song";

    // The conversation and the agent's receipt were written too.
    EXPECT_TRUE (root.getChildFile ("songs/.chat/demo.jsonl").loadFileAsString().contains ("add a hook"));
    EXPECT_TRUE (agentReceiptsFile().loadFileAsString().contains ("\"origin\": \"agent\""));
    h.link.shutdown();
}

// KEEP while the disk is full (a file-size limit stands in for it): the
// stand-in's merge fails whole, the song file stays as it was, no partial
// file is left beside it, and the agent says so and ends the request.
TEST_F (SidecarFixture, AMergeOnAFullDiskLeavesTheSongAndNoPartialFile)
{
    writeSong ("demo");
    const auto song = root.getChildFile ("songs/demo.json");
    const auto before = song.loadFileAsString();
    juce::String notes;
    for (int i = 0; i < 600; ++i)
        notes << (i > 0 ? ", " : "") << "{\"start\": " << i * 0.25 << ", \"len\": 0.25, \"pitch\": 60, \"vel\": 0.8}";
    const auto prop = root.getChildFile ("songs/_prop_demo.json");
    prop.replaceWithText ("{\"bpm\": 120, \"tracks\": [{\"name\": \"keys\", \"notes\": [" + notes + "]}]}");
    ASSERT_GT (prop.getSize(), 16384);
    useInterpreter ("ulimit -f 16; exec python3 \"$@\""); // 8 KB: any larger write fails
    LinkHarness h ("demo");
    h.link.setMock (true);
    h.link.sendAccept (false, {});
    ASSERT_TRUE (h.tickUntil ([&] { return h.takes.contains ("done"); })) << h.chat.joinIntoString ("\n");
    EXPECT_FALSE (h.takes.contains ("accepted"));
    EXPECT_EQ (h.window.errors, 1) << h.window.messages.joinIntoString ("\n");
    EXPECT_EQ (song.loadFileAsString(), before) << "the song file is untouched";
    EXPECT_TRUE (prop.existsAsFile()) << "the take is still there";
    for (const auto& f : song.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (f.getFileName().contains (".tmp")) << f.getFileName();
    h.link.shutdown();
}

// The first run's "make a house track", and any request on a song without
// tracks: the mock's take is a whole track (four new tracks with notes),
// which KEEP merges beside what the song had.
TEST_F (SidecarFixture, MockAnswersAskForATrackWithFourNewTracks)
{
    struct Case
    {
        const char* prompt;
        bool emptySong;
        int tracksAfter;
    };
    for (const auto& c : { Case{ "make a house track", false, 5 }, Case{ "add a hook", true, 4 } })
    {
        if (c.emptySong)
            root.getChildFile ("songs/demo.json")
                .replaceWithText (R"({"version": 1, "bpm": 120.0, "lengthBars": 2, "tracks": []})");
        else
            writeSong ("demo");
        LinkHarness h ("demo");
        h.link.setMock (true);
        PromptInput input;
        input.text = c.prompt;
        h.link.sendPrompt (input);
        ASSERT_TRUE (h.tickUntil ([&] { return h.takes.contains ("done"); })) << h.chat.joinIntoString ("\n");
        ASSERT_TRUE (h.takes.contains ("proposal")) << c.prompt << ": " << h.chat.joinIntoString ("\n");
        h.link.sendAccept (false, {});
        ASSERT_TRUE (h.tickUntil ([&] { return h.takes.contains ("accepted"); })) << h.chat.joinIntoString ("\n");
        const auto merged = juce::JSON::parse (root.getChildFile ("songs/demo.json"));
        ASSERT_EQ (merged["tracks"].size(), c.tracksAfter) << c.prompt;
        if (! c.emptySong)
            EXPECT_EQ (merged["tracks"][0]["notes"].size(), 2) << "the song's own track is kept as it was";
        for (int t = c.tracksAfter - 4; t < c.tracksAfter; ++t)
            EXPECT_GE (merged["tracks"][t]["notes"].size(), 8)
                << c.prompt << ": " << merged["tracks"][t]["name"].toString();
        h.link.shutdown();
    }
}

// A request's song and conversation names become file names under songs/:
// a name that is a path is refused with one error and nothing is written,
// inside the project or out of it.
TEST_F (SidecarFixture, TheStandInRefusesSongNamesThatArePaths)
{
    const auto outside = root.getSiblingFile (root.getFileName() + "-outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto victim = outside.getChildFile ("victim.json");
    ASSERT_TRUE (victim.replaceWithText (R"({"version": 1, "bpm": 120.0, "lengthBars": 2, "tracks": [)"
                                         R"({"name": "Bass", "notes": []}]})"));
    const auto victimText = victim.loadFileAsString();
    const auto songsBefore = root.getChildFile ("songs").findChildFiles (juce::File::findFilesAndDirectories, true);

    for (const auto& name :
         { outside.getChildFile ("victim").getFullPathName(), "../../../" + outside.getFileName() + "/victim",
           juce::String ("a/b"), juce::String (".."), juce::String ("x\\..\\y") })
    {
        LinkHarness h (name);
        h.link.setMock (true);
        PromptInput input;
        input.text = "add a hook";
        h.link.sendPrompt (input);
        ASSERT_TRUE (h.tickUntil ([&] { return ! h.link.isBusy(); })) << name;
        // The agent's error is an error entry of the transcript.
        const auto errors = h.window.messages.joinIntoString ("\n");
        EXPECT_TRUE (errors.contains ("stand-in sidecar: refused song name")) << name << "\n" << errors;
        EXPECT_FALSE (h.takes.contains ("proposal")) << name << ": " << h.takes.joinIntoString (",");
        h.link.shutdown();
    }

    EXPECT_EQ (outside.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
    EXPECT_EQ (victim.loadFileAsString(), victimText);
    EXPECT_EQ (root.getChildFile ("songs").findChildFiles (juce::File::findFilesAndDirectories, true), songsBefore);
    outside.deleteRecursively();
}

TEST_F (SidecarFixture, WithoutMockTheStandInSaysNoAgentIsInstalled)
{
    writeSong ("demo");
    LinkHarness h ("demo");
    PromptInput input;
    input.text = "hello";
    h.link.sendPrompt (input);
    ASSERT_TRUE (h.tickUntil ([&] { return ! h.link.isBusy(); }));
    EXPECT_TRUE (h.window.messages.joinIntoString ("\n").contains ("no producer agent is installed"))
        << h.window.messages.joinIntoString ("\n");
    h.link.shutdown();
}

// The stand-in answers, writes its crash line and exits with code 3 while
// its process-id file still names it; nobody reaps it, so it stays a zombie.
TEST_F (SidecarFixture, ASidecarThatExitsMidRunIsSeenAtTheNextPassThoughNobodyReapedIt)
{
    writeSong ("demo");
    useScenario (R"({"die_after": 1, "crash_log": "Traceback: boom",
                     "replies": [[{"kind": "status", "text": "thinking about {song}"}]]})");
    LinkHarness h ("demo");
    std::vector<bool> offline;
    h.link.onOfflineChanged = [&] (bool o) { offline.push_back (o); };
    PromptInput input;
    input.text = "hello";
    h.link.sendPrompt (input);
    ASSERT_TRUE (h.link.isBusy());
    ASSERT_TRUE (h.tickUntil ([&] { return h.chat.contains ("thinking about demo"); }));
    const int pid = h.link.sidecar.getProcess().getPid();
    ASSERT_TRUE (becomesZombie (pid));
    EXPECT_EQ (SidecarControl::readPid (sidecarPidFile()), pid);

    // No "done" will come: the first pass sees the end, ends the busy state,
    // says how the sidecar ended and starts it again.
    h.link.sidecar.checkSidecar (100000);
    EXPECT_EQ (processState (pid), 0) << "reaped";
    EXPECT_FALSE (h.link.sidecar.isOnline());
    EXPECT_EQ (offline, std::vector<bool>{ true });
    EXPECT_FALSE (h.link.isBusy());
    const auto line = "[ui] your producer lost the room: the sidecar exited with code 3, last logged: Traceback: boom"
                      "  (full log: agent/ipc/sidecar_crash.log) - restarting";
    EXPECT_EQ (h.chat.strings.getLast(), line) << h.chat.joinIntoString ("\n");
    const int relaunched = h.link.sidecar.getProcess().getPid();
    EXPECT_NE (relaunched, pid);
    EXPECT_TRUE (h.link.sidecar.isRunning());

    // The next pass finds the new sidecar running: back, without a line.
    h.link.sidecar.checkSidecar (102000);
    EXPECT_TRUE (h.link.sidecar.isOnline());
    EXPECT_EQ (offline, (std::vector<bool>{ true, false }));
    EXPECT_EQ (h.chat.strings.getLast(), line);
    h.link.shutdown();
}

// A window that crashed left its sidecar running; the record it wrote lets
// the next start stop that one first, but never another window's sidecar
// nor a process that merely got the same id later.
TEST_F (SidecarFixture, ASidecarAnEndedWindowLeftRunningIsStoppedBeforeTheNextStarts)
{
    useInterpreter ("exec sleep 60");
    // A program that has ended (the crashed window) and one that runs.
    ChildProcess endedOwner, liveOwner;
    ASSERT_TRUE (endedOwner.start ({ "sh", "-c", "exit 0" }));
    ASSERT_TRUE (becomesZombie (endedOwner.getPid()));
    const SidecarRecord gone{ 0, 0, endedOwner.getPid(), processStartTime (endedOwner.getPid()) };
    ASSERT_TRUE (endedOwner.waitForProcessToFinish (1000));
    ASSERT_TRUE (liveOwner.start ({ "sleep", "60" }));
    const SidecarRecord alive{ 0, 0, liveOwner.getPid(), processStartTime (liveOwner.getPid()) };

    struct Case
    {
        const char* what;
        const char* leftover; ///< the shell line of the left-over sidecar
        SidecarRecord owner;
        juce::int64 startTimeShift; ///< a record of another process with this id
        bool stopped;
    };
    const Case cases[] = {
        { "its window has gone", "sleep 60", gone, 0, true },
        { "it ignores SIGTERM", "trap '' TERM; sleep 60 & wait", gone, 0, true },
        { "another window runs it", "sleep 60", alive, 0, false },
        { "the id is another process's now", "sleep 60", gone, 1, false },
    };
    for (const auto& c : cases)
    {
        ChildProcess leftover; // its own process group, like a sidecar
        ASSERT_TRUE (leftover.start ({ "sh", "-c", c.leftover }));
        const int pid = leftover.getPid();
        const auto started = processStartTime (pid);
        ASSERT_GT (started, 0);
        SidecarRecord record = c.owner;
        record.pid = pid;
        record.startTime = started + c.startTimeShift;
        ASSERT_TRUE (record.write (sidecarRecordFile()).wasOk());

        SidecarControl sidecar;
        juce::StringArray chat;
        sidecar.onChatLine = [&] (const juce::String& s) { chat.add (s); };
        sidecar.restartSidecar();
        EXPECT_EQ (! processRuns (pid, started), c.stopped) << c.what;
        EXPECT_EQ (chat.contains ("[ui] stopped the agent sidecar an earlier window left running (process " +
                                  juce::String (pid) + ")"),
                   c.stopped)
            << c.what << ": " << chat.joinIntoString ("\n");

        // The new sidecar's record replaces it, and goes with a clean shutdown.
        const auto now = SidecarRecord::read (sidecarRecordFile());
        ASSERT_TRUE (now.has_value()) << c.what;
        EXPECT_EQ (now->pid, sidecar.getProcess().getPid()) << c.what;
        EXPECT_TRUE (now->isOwnedByThisProcess()) << c.what;
        EXPECT_TRUE (now->sidecarRuns()) << c.what;
        sidecar.shutdown (0);
        EXPECT_FALSE (sidecarRecordFile().exists()) << c.what;
    }

    // The group goes with its leader: a grandchild it started is stopped too.
    const auto grandchildFile = root.getChildFile ("grandchild");
    ChildProcess leftover;
    ASSERT_TRUE (
        leftover.start ({ "sh", "-c", "sleep 60 & echo $! > '" + grandchildFile.getFullPathName() + "'; wait" }));
    ASSERT_TRUE (waitFor ([&] { return grandchildFile.loadFileAsString().trim().isNotEmpty(); }));
    const int grandchild = grandchildFile.loadFileAsString().trim().getIntValue();
    const auto grandchildStarted = processStartTime (grandchild);
    auto record = gone;
    record.pid = leftover.getPid();
    record.startTime = processStartTime (leftover.getPid());
    ASSERT_TRUE (record.write (sidecarRecordFile()).wasOk());
    SidecarControl sidecar;
    sidecar.restartSidecar();
    EXPECT_FALSE (processRuns (leftover.getPid(), record.startTime));
    EXPECT_TRUE (waitFor ([&] { return ! processRuns (grandchild, grandchildStarted); }, 5000));
    sidecar.shutdown (0);
}

TEST_F (SidecarFixture, TheRecordIsReadOnlyWhenItIsFourNumbers)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    for (const Case c : { Case{ "12 345 67 890\n", true }, Case{ "12 345 67", false }, Case{ "12 345 67 890 1", false },
                          Case{ "-12 345 67 890", false }, Case{ "12 34x5 67 890", false }, Case{ "", false },
                          Case{ "0 345 67 890", false }, Case{ "99999999999 1 2 3", false } })
    {
        sidecarRecordFile().replaceWithText (c.text);
        const auto r = SidecarRecord::read (sidecarRecordFile());
        EXPECT_EQ (r.has_value(), c.valid) << c.text;
        if (r && c.valid)
            EXPECT_EQ (juce::String (r->pid) + " " + juce::String (r->startTime) + " " + juce::String (r->ownerPid) +
                           " " + juce::String (r->ownerStartTime),
                       juce::String (c.text).trim());
    }
    EXPECT_FALSE (SidecarRecord::read (root.getChildFile ("missing")).has_value());
}

TEST_F (SidecarFixture, TwoVerdictsWhileTheAgentHoldsItsRequestOnlyTheSecondArrives)
{
    writeSong ("demo");
    useScenario (R"({"hold_ms": 1200})");
    LinkHarness h ("demo");
    h.link.setMock (true);
    PromptInput input;
    input.text = "add a hook";
    h.link.sendPrompt (input); // written; the stand-in holds it a while
    EXPECT_EQ (h.link.sendAccept (false, {}), AgentRequestWriter::Outcome::queued);
    EXPECT_EQ (h.link.sendReject ("too busy"), AgentRequestWriter::Outcome::queued);
    EXPECT_EQ (h.link.requests.getQueuedCount(), 1);

    const auto conversation = root.getChildFile ("songs/.chat/demo.jsonl");
    ASSERT_TRUE (h.tickUntil (
        [&] { return h.chat.contains ("[ui] take passed - tell the producer what was wrong in your next ask"); }))
        << h.chat.joinIntoString ("\n");
    EXPECT_TRUE (h.status.contains ("verdict sent to the agent"));
    juce::StringArray lines;
    lines.addLines (conversation.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3) << conversation.loadFileAsString();
    EXPECT_TRUE (lines[0].contains ("add a hook"));
    EXPECT_EQ (lines[2], R"({"role": "verdict", "text": "too busy", "verdict": "reject"})");
    h.link.shutdown();
}
