#pragma once

#include "ChildProcess.h"
#include "PipeDrain.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace vexadaw
{

/** The agent sidecar (agent/sidecar.py under the project root) as a child
    process: starting it, the watchdog that restarts it when it has died, the
    user's own agent key, and the wait for it at shutdown.

    The sidecar reports only through files; its captured output is drained
    (the last part kept) so that it never blocks on a full pipe.

    Health, checked by checkSidecar() (the main timer calls it every 60th
    tick, about every 2 s): while a sidecar started here is watched, it is
    alive exactly as long as that child runs. The pass reaps it, so one that
    has ended (also one nobody waited for, a zombie) is seen at that pass,
    whatever its heartbeat and process-id files still say: the agent turns
    offline at once, one line in the chat says how the sidecar ended (its exit
    code or signal), and it is started again. Without a child of ours (every
    start failed) a heartbeat file `alive` modified less than 5 s ago, or a
    live process id in agent/ipc/sidecar.pid whose command line names
    sidecar.py (or is empty; a zombie is not alive) count instead, and the
    third failed check in a row turns the agent offline with one outage line.
    A child that runs but hangs (stopped, stuck) is seen by its heartbeat:
    while the window waits for an answer (`awaitingAnswer`), a child that
    has touched `alive` since it started and then not for `hungAfterMs` is
    killed (a hung agent reads no cancel) and counts as ended.
    While offline the sidecar is relaunched at most every 6000 ms until it
    runs. VEXADAW_NO_SIDECAR (any value) disables starting and watching.

    Each start records the child in agent/ipc/sidecar_child.pid
    (SidecarRecord); before a start, a sidecar that record names whose window
    has gone (a crash) is stopped, so no two sidecars answer the same
    requests. A clean shutdown removes the record.

    Message thread only. */
class SidecarControl
{
public:
    SidecarControl();
    ~SidecarControl();

    std::function<void (const juce::String&)> onChatLine;
    /** The agent went offline (true) or came back (false); the chat shows
        its "OFFLINE - restarting" pill while offline. */
    std::function<void (bool offline)> onOfflineChanged;
    /** A sidecar process is about to be started (the first launch, a
        restart or a relaunch by the watchdog): the last one has been ended
        and whatever it was doing is gone. Called before the new process
        exists, so that a request the window takes back here is gone before
        the new sidecar can read it. */
    std::function<void()> beforeLaunch;
    /** Whether the window waits for an answer now (a run, a verdict). */
    std::function<bool()> awaitingAnswer;

    static constexpr int hungAfterMs = 5000;

    /** The arguments that start the sidecar: the interpreter, the script's
        absolute path and "--mock" while the mock switch is on. */
    juce::StringArray launchArguments() const;

    /** Starts the sidecar (a running one is killed first, and one an ended
        window left running is stopped) and records it. A failed start is
        reported in the chat. */
    void launchSidecar();

    /** Arms the watchdog, kills the sidecar and starts it again. */
    void restartSidecar();

    /** One watchdog pass at `nowMs` (the millisecond counter). */
    void checkSidecar (juce::uint32 nowMs);
    void checkSidecar() { checkSidecar (juce::Time::getMillisecondCounter()); }

    /** Stores the user's agent key in agent/.byok (0600, replaced whole) or
        deletes the file for an empty key, says so in the chat (never showing
        the key) and restarts the sidecar so that it reads the key. A key that
        cannot be stored is reported and the old file stays. */
    juce::Result saveKey (const juce::String& key);

    /** Shutdown: when the watchdog is armed, waits up to timeoutMs for the
        sidecar to end by itself, then kills it, and removes its record. */
    void shutdown (int timeoutMs = 1500);

    void setArmed (bool shouldBeArmed) noexcept { armed = shouldBeArmed; }
    bool isArmed() const noexcept { return armed; }
    bool isOnline() const noexcept { return online; }
    int getMisses() const noexcept { return misses; }
    void setMock (bool shouldMock) noexcept { mock = shouldMock; }
    bool isMock() const noexcept { return mock; }
    bool isRunning() { return process.isRunning(); }
    ChildProcess& getProcess() noexcept { return process; }

    /** The last part of what the sidecar has printed since it started. */
    juce::String takeOutput() { return drain.takeOutput(); }

    /** The health test's parts, exposed for tests. */
    static bool heartbeatIsFresh (const juce::File& alive, juce::Time now);
    static bool pidRunsSidecar (int pid);
    static int readPid (const juce::File& pidFile);
    /** The chat line written once per outage; `how` says how the sidecar
        ended when that is known (see endingOf). The crash log's last line is
        quoted only when the log was written since `since` (the start of the
        sidecar that ended; the file's time counts in whole seconds): an
        older line is another sidecar's. */
    static juce::String outageLine (const juce::String& how = {}, juce::Time since = {});
    /** How a child ended, for the chat: "exited with code 3", "was ended by
        signal 9 (Killed)". */
    static juce::String endingOf (int exitCode, int signal);

private:
    void chat (const juce::String& line);
    void stopLeftoverSidecar();
    void forgetRecord();

    ChildProcess process;
    PipeDrain drain{ 1u << 20 };
    bool armed = false;
    bool online = true;
    int misses = 0;
    juce::uint32 lastRelaunch = 0;
    bool crashReported = false;
    bool mock = false;
    /** A child started here runs and is watched / has ended, and no start
        has succeeded since. */
    bool watching = false, childLost = false;
    /** When the child was started, and whether it has beaten since. */
    juce::Time launchedAt;
    bool beatSeen = false;
};

} // namespace vexadaw
