// The agent's sidecar and chat in the main component, driven through the
// controls the user touches (Send, the Agent menu) with a real sidecar
// process: one that ends mid-take, one a crashed window left running, the
// Mock Agent switch, the error line, and a very long line in the chat.
// Runs in window_take_tests (Xvfb and a JACK dummy server of its own).
#include "WindowTestSupport.h"
#include "agent/link/AgentFiles.h"
#include "agent/link/SidecarRecord.h"
#include "control/MenuBuilders.h"
#include "../support/ChildEnds.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace vexadaw;
using vexadaw::test::becomesZombie;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** A sidecar written for these tests: it records its process id and beats
    like the stand-in; the first request it takes starts streaming a take
    (the ghost file the test wrote) and it then waits. The file "exit-now"
    under the root makes it exit with code 3 (it removes the file first, so
    a sidecar started again keeps running). */
const char* const streamingSidecar = R"(import json, os, sys, time
root = os.environ["VEXADAW_ROOT"]
ipc = os.path.join(root, "agent", "ipc")
os.makedirs(ipc, exist_ok=True)
with open(os.path.join(ipc, "sidecar.pid"), "w") as f:
    f.write(str(os.getpid()))
def event(obj):
    obj.update({"song": "s", "t": time.time()})
    with open(os.path.join(ipc, "events.jsonl"), "a") as f:
        f.write(json.dumps(obj) + "\n")
while True:
    with open(os.path.join(ipc, "alive"), "a"):
        os.utime(os.path.join(ipc, "alive"), None)
    request = os.path.join(ipc, "request.json")
    if os.path.exists(request):
        os.remove(request)
        event({"kind": "status", "text": "agent: streaming a take for you"})
        event({"kind": "proposal_progress", "ghost": "_prop_s.ghost"})
    if os.path.exists(os.path.join(root, "exit-now")):
        os.remove(os.path.join(root, "exit-now"))
        sys.exit(3)
    time.sleep(0.05)
)";

/** The song "s" (one track), the project's stand-in sidecar or the one above,
    the sidecar allowed to start. */
struct AgentFixture : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "s" };
    ScopedEnv sidecarOn{ "VEXADAW_NO_SIDECAR", nullptr };
    ScopedEnv noScenario{ "VEXADAW_SIDECAR_SCENARIO", nullptr };
    ScopedEnv mockOff{ "VEXADAW_MOCK", nullptr };
    ScopedEnv ipcDefault{ "VEXADAW_IPC", nullptr };

    AgentFixture()
    {
        song ("s").replaceWithText ("{\"bpm\": 120, \"lengthBars\": 2, \"tracks\": [{\"name\": \"keys\", \"source\": "
                                    "{\"kind\": \"faust\", \"id\": \"pad_warm\"}, \"notes\": [{\"start\": 0, \"len\": "
                                    "1, \"pitch\": 60, \"vel\": 0.8}]}]}");
    }

    void useStandIn() const
    {
        root.getChildFile ("agent/sidecar.py")
            .replaceWithText (juce::File (VEXADAW_SOURCE_ROOT).getChildFile ("agent/sidecar.py").loadFileAsString());
    }

    void useStreamingSidecar() const
    {
        root.getChildFile ("agent/sidecar.py").replaceWithText (streamingSidecar);
        // The take it streams: the song with a second note.
        song ("_prop_s.ghost")
            .replaceWithText ("{\"bpm\": 120, \"lengthBars\": 2, \"tracks\": [{\"name\": \"keys\", \"source\": "
                              "{\"kind\": \"faust\", \"id\": \"pad_warm\"}, \"notes\": [{\"start\": 0, \"len\": 1, "
                              "\"pitch\": 60, \"vel\": 0.8}, {\"start\": 2, \"len\": 1, \"pitch\": 64, \"vel\": "
                              "0.8}]}]}");
    }
};

/** Types the prompt and presses Send, as the user does. */
void sendPrompt (MainComponent& mc, const juce::String& text)
{
    mc.getPromptBox().setText (text, juce::dontSendNotification);
    auto* send = mc.findProducerButton ("Send");
    ASSERT_NE (send, nullptr);
    ASSERT_TRUE (vexadaw::test::clickButton (*send));
}

/** Runs main-timer ticks and the message loop until the condition holds
    (a Python sidecar may take many seconds to start on a busy machine). */
bool tickUntil (MainComponent& mc, const std::function<bool()>& condition, int timeoutMs = 90000)
{
    return waitFor (
        [&]
        {
            mc.tick();
            return condition();
        },
        timeoutMs);
}

int countLines (MainComponent& mc, const juce::String& part)
{
    int n = 0;
    for (const auto& line : mc.getChatLog())
        n += line.contains (part) ? 1 : 0;
    return n;
}

const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** The command line of a process, its arguments joined by blanks. */
juce::String commandLine (int pid)
{
    juce::MemoryBlock bytes;
    juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsData (bytes);
    juce::String text;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        text += bytes[i] == 0 ? ' ' : (char)bytes[i];
    return text.trim();
}
} // namespace

// The sidecar ends while a take streams and nobody waits for it (a zombie
// that its process-id file still names): within one watchdog period the
// window stops composing, ends the take's stream, says so once and starts
// the sidecar again.
TEST (MainComponentAgent, ASidecarThatEndsMidTakeIsSeenWithinOneWatchdogPeriod)
{
    struct Case
    {
        const char* what;
        std::function<void (AgentFixture&, int pid)> end;
        const char* line;
    };
    const Case cases[] = {
        { "exits with code 3", [] (AgentFixture& fx, int) { fx.root.getChildFile ("exit-now").create(); },
          "[ui] agent offline: the sidecar exited with code 3 - restarting it" },
        { "is killed", [] (AgentFixture&, int pid) { ::kill (pid, SIGKILL); },
          "[ui] agent offline: the sidecar was ended by signal 9 (Killed) - restarting it" },
    };
    for (const auto& c : cases)
    {
        AgentFixture fx;
        fx.useStreamingSidecar();
        // Another sidecar's crash, long ago: never quoted for this one.
        sidecarCrashLog().getParentDirectory().createDirectory();
        sidecarCrashLog().replaceWithText ("Traceback: an old crash\n");
        sidecarCrashLog().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (13));
        MainComponent mc;
        auto& agent = mc.getAgentLink();
        auto& chat = mc.getChatPanel();
        sendPrompt (mc, "add a second note");
        ASSERT_TRUE (tickUntil (mc, [&] { return mc.take.liveTakeStreaming; })) << c.what;
        ASSERT_TRUE (mc.getStatus().startsWith ("agent working")) << mc.getStatus();
        ASSERT_TRUE (chat.composing) << c.what;
        ASSERT_NE (mc.findProducerButton ("Stop"), nullptr) << c.what;

        const int pid = agent.sidecar.getProcess().getPid();
        c.end (fx, pid);
        ASSERT_TRUE (becomesZombie (pid)) << c.what;
        EXPECT_EQ (SidecarControl::readPid (sidecarPidFile()), pid) << c.what << ": its file still names it";

        int ticks = 0;
        while (chat.composing && ticks < 60)
        {
            mc.tick();
            ++ticks;
        }
        EXPECT_FALSE (chat.composing) << c.what << ": still composing after one watchdog period";
        EXPECT_TRUE (chat.offline) << c.what;
        EXPECT_FALSE (agent.isBusy()) << c.what;
        EXPECT_NE (mc.findProducerButton ("Send"), nullptr) << c.what;
        EXPECT_FALSE (mc.take.liveTakeStreaming) << c.what;
        EXPECT_EQ (processState (pid), 0) << c.what << ": reaped";
        EXPECT_EQ (countLines (mc, "the sidecar"), 1) << mc.getChatLog().joinIntoString ("\n");
        EXPECT_TRUE (mc.getChatLog().contains (c.line)) << mc.getChatLog().joinIntoString ("\n");
        EXPECT_FALSE (mc.getStatus().startsWith ("agent working")) << mc.getStatus();
        EXPECT_FALSE (fx.song ("_prop_s.ghost").exists()) << "the dead stream's copy is gone";

        // Started again: the next period finds it running and the pill goes.
        const int relaunched = agent.sidecar.getProcess().getPid();
        EXPECT_NE (relaunched, pid) << c.what;
        EXPECT_TRUE (agent.sidecar.isRunning()) << c.what;
        for (int i = 0; i < 60; ++i)
            mc.tick();
        EXPECT_FALSE (chat.offline) << c.what;
        EXPECT_EQ (countLines (mc, "the sidecar"), 1) << c.what;
        agent.shutdown();
    }
}

// A sidecar that still runs but hangs (stopped) while a take streams: its
// heartbeat goes stale, and within ten seconds the window says so, gives
// Send back and starts a sidecar that answers.
TEST (MainComponentAgent, AHungSidecarIsSeenByItsHeartbeatWithinTenSeconds)
{
    AgentFixture fx;
    fx.useStreamingSidecar();
    MainComponent mc;
    auto& agent = mc.getAgentLink();
    auto& chat = mc.getChatPanel();
    sendPrompt (mc, "add a second note");
    ASSERT_TRUE (tickUntil (mc, [&] { return mc.take.liveTakeStreaming; }));
    const int pid = agent.sidecar.getProcess().getPid();
    ASSERT_EQ (::kill (pid, SIGSTOP), 0);
    const auto stopped = juce::Time::getMillisecondCounter();

    ASSERT_TRUE (tickUntil (
        mc, [&] { return ! chat.composing; }, 20000))
        << mc.getChatLog().joinIntoString ("\n");
    EXPECT_LE (juce::Time::getMillisecondCounter() - stopped, 10000u);
    EXPECT_TRUE (chat.offline);
    EXPECT_FALSE (agent.isBusy());
    EXPECT_NE (mc.findProducerButton ("Send"), nullptr);
    EXPECT_FALSE (mc.take.liveTakeStreaming);
    EXPECT_EQ (countLines (mc, "the sidecar stopped answering (no heartbeat for"), 1)
        << mc.getChatLog().joinIntoString ("\n");
    EXPECT_NE (agent.sidecar.getProcess().getPid(), pid) << "a new sidecar runs";
    EXPECT_TRUE (tickUntil (
        mc, [&] { return processState (pid) == 0; }, 10000))
        << "the hung one is gone";
    agent.shutdown();
}

// A window that crashed left its sidecar running (the record it wrote names
// it): the next window's first request stops it before starting its own, so
// only one sidecar answers.
TEST (MainComponentAgent, TheSidecarACrashedWindowLeftIsStoppedBeforeANewOneStarts)
{
    AgentFixture fx;
    fx.useStreamingSidecar();
    // The crashed window: a program that has ended; its sidecar: a process of
    // its own group that still runs the sidecar script.
    ChildProcess crashed, leftover;
    ASSERT_TRUE (crashed.start ({ "sh", "-c", "exit 0" }));
    ASSERT_TRUE (becomesZombie (crashed.getPid()));
    SidecarRecord record;
    record.ownerPid = crashed.getPid();
    record.ownerStartTime = processStartTime (crashed.getPid());
    ASSERT_TRUE (crashed.waitForProcessToFinish (1000));
    ChildProcess::Options options;
    options.captureOutput = false;
    ASSERT_TRUE (leftover.start ({ "python3", fx.root.getChildFile ("agent/sidecar.py").getFullPathName() }, options));
    record.pid = leftover.getPid();
    record.startTime = processStartTime (leftover.getPid());
    ASSERT_TRUE (record.write (sidecarRecordFile()).wasOk());
    ASSERT_TRUE (waitFor ([&] { return SidecarControl::readPid (sidecarPidFile()) == leftover.getPid(); }));

    MainComponent mc;
    auto& agent = mc.getAgentLink();
    sendPrompt (mc, "add a second note");
    EXPECT_FALSE (processRuns (record.pid, record.startTime)) << "stopped before the new one started";
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] stopped the agent sidecar an earlier window left running (process " +
                                           juce::String (record.pid) + ")"))
        << mc.getChatLog().joinIntoString ("\n");
    ASSERT_TRUE (tickUntil (mc, [&] { return mc.take.liveTakeStreaming; }));
    EXPECT_EQ (countLines (mc, "streaming a take for you"), 1) << "one sidecar answered";

    const auto now = SidecarRecord::read (sidecarRecordFile());
    ASSERT_TRUE (now.has_value());
    EXPECT_EQ (now->pid, agent.sidecar.getProcess().getPid());
    EXPECT_TRUE (now->isOwnedByThisProcess());
    agent.shutdown();
    EXPECT_FALSE (sidecarRecordFile().exists()) << "a clean shutdown removes the record";
}

// Agent > Mock Agent through the real menu item: without it the stand-in
// answers with one error (its RETRY beside it); with it the sidecar runs
// with "--mock" and the mock answers the prompt with a take. The tick shows
// the sidecar's mode, also when VEXADAW_MOCK=1 switched it on.
TEST (MainComponentAgent, TheMockAgentMenuItemSwitchesTheSidecarsMockMode)
{
    const juce::String item = "Mock Agent (zero-token loop testing)";
    {
        AgentFixture fx;
        fx.useStandIn();
        MainComponent mc;
        auto& agent = mc.getAgentLink();
        auto& chat = mc.getChatPanel();
        ASSERT_NE (findItem (mc.getMenuForIndex (3, {}), item), nullptr);
        EXPECT_FALSE (findItem (mc.getMenuForIndex (3, {}), item)->isTicked);

        sendPrompt (mc, "add a hook");
        ASSERT_TRUE (tickUntil (mc, [&] { return ! agent.isBusy(); }));
        int errors = 0;
        for (const auto& m : chat.getMessages())
            if (m.kind == chat::Error)
            {
                ++errors;
                EXPECT_TRUE (m.text.startsWith ("no producer agent is installed")) << m.text;
                EXPECT_TRUE (m.chips.contains ("retryable"));
            }
        EXPECT_EQ (errors, 1) << "the agent's error is one line in the chat";

        const auto menu = mc.getMenuForIndex (3, {});
        findItem (menu, item)->action();
        EXPECT_TRUE (agent.sidecar.isMock());
        EXPECT_TRUE (findItem (mc.getMenuForIndex (3, {}), item)->isTicked);
        ASSERT_TRUE (agent.sidecar.isRunning());
        // The child's arguments show in /proc only once its exec is through,
        // which may be just after the start returns.
        EXPECT_TRUE (
            waitFor ([&] { return commandLine (agent.sidecar.getProcess().getPid()).endsWith (" --mock"); }, 5000))
            << commandLine (agent.sidecar.getProcess().getPid());
        EXPECT_TRUE (mc.getChatLog().contains ("[ui] agent sidecar restarted (mock)"));

        sendPrompt (mc, "add a hook");
        ASSERT_TRUE (tickUntil (mc, [&] { return mc.hasPendingTake(); })) << mc.getChatLog().joinIntoString ("\n");
        agent.shutdown();
    }
    {
        AgentFixture fx;
        fx.useStandIn();
        ScopedEnv mock{ "VEXADAW_MOCK", "1" };
        MainComponent mc;
        auto& agent = mc.getAgentLink();
        EXPECT_TRUE (findItem (mc.getMenuForIndex (3, {}), item)->isTicked) << "VEXADAW_MOCK=1 shows ticked";
        const auto menu = mc.getMenuForIndex (3, {});
        findItem (menu, item)->action();
        EXPECT_FALSE (agent.sidecar.isMock());
        EXPECT_FALSE (findItem (mc.getMenuForIndex (3, {}), item)->isTicked);
        ASSERT_TRUE (agent.sidecar.isRunning());
        EXPECT_FALSE (commandLine (agent.sidecar.getProcess().getPid()).contains ("--mock"));
        agent.shutdown();
    }
}

// The longest line the agent's files let through (just under a megabyte)
// and 10 MB lines handed to the chat: the message loop keeps running (a
// heartbeat timer never waits long) while each arrives, is painted and is
// laid out again at another width.
TEST (MainComponentAgent, AVeryLongChatLineNeverStopsTheMessageLoop)
{
    struct Heartbeat : juce::Timer
    {
        juce::uint32 last = juce::Time::getMillisecondCounter(), longestGap = 0;
        int beats = 0;
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounter();
            longestGap = std::max (longestGap, now - last);
            last = now;
            ++beats;
        }
    };

    FixtureRoot fx;
    ScopedEnv songVariable{ "VEXADAW_SONG", "s" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    fx.writeSong ("s");
    MainComponent mc;
    mc.setSize (1600, 1000);
    auto& chat = mc.getChatPanel();
    chat.setSize (460, 900);
    const auto words = juce::String::repeatedString ("the bass moves up a fifth, ", 10 * 1000 * 1000 / 27);
    const auto reply = "agent: " + words, status = "[ui] " + words;
    const auto nearlyAMegabyte = words.substring (0, 900 * 1000);
    const auto events = fx.root.getChildFile ("agent/ipc/events.jsonl");
    events.getParentDirectory().createDirectory();

    struct Case
    {
        const char* what;
        std::function<void()> deliver;
        int kind;
    };
    const Case cases[] = {
        { "a reply through the agent's event file",
          [&]
          {
              events.appendText ("{\"kind\": \"activity\", \"song\": \"s\", \"t\": 1, \"text\": \"agent: " +
                                 nearlyAMegabyte + "\"}\n");
              for (int i = 0; i < 4; ++i)
                  mc.tick();
          },
          chat::Agent },
        { "a 10 MB reply", [&] { mc.logToChat (reply); }, chat::Agent },
        { "a 10 MB status line", [&] { mc.logToChat (status); }, chat::Status },
    };
    Heartbeat heartbeat;
    heartbeat.startTimer (10);
    for (const auto& c : cases)
    {
        const auto messagesBefore = chat.getMessages().size();
        const int width = chat.getWidth();
        for (const auto& step :
             { c.deliver, std::function<void()> ([&] { chat.createComponentSnapshot (chat.getLocalBounds()); }),
               std::function<void()> ([&] { chat.setSize (width - 40, chat.getHeight()); }),
               std::function<void()> ([&] { chat.setSize (width, chat.getHeight()); }) })
        {
            heartbeat.last = juce::Time::getMillisecondCounter();
            heartbeat.longestGap = 0;
            const int beatsBefore = heartbeat.beats;
            juce::MessageManager::callAsync (step);
            ASSERT_TRUE (waitFor ([&] { return heartbeat.beats > beatsBefore + 3; }, 600000)) << c.what;
            // Generous: a loaded machine runs many tests at once.
            EXPECT_LT (heartbeat.longestGap, 5000u) << c.what << ": ms without a heartbeat";
        }
        ASSERT_EQ (chat.getMessages().size(), messagesBefore + 1) << c.what;
        EXPECT_EQ (chat.getMessages().back().kind, c.kind) << c.what;
        EXPECT_GT (chat.getMessages().back().lines.size(), 1000u) << c.what;
    }
    heartbeat.stopTimer();
}
