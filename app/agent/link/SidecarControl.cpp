#include "SidecarControl.h"

#include "AgentFiles.h"
#include "SidecarRecord.h"
#include "core/OutsideFiles.h"
#include "core/ProjectRoot.h"

#include <cstring>

namespace vexadaw
{

namespace
{
bool noSidecar()
{
    return std::getenv ("VEXADAW_NO_SIDECAR") != nullptr;
}
} // namespace

SidecarControl::SidecarControl()
    : mock (juce::SystemStats::getEnvironmentVariable ("VEXADAW_MOCK", {}) == "1")
{
}

SidecarControl::~SidecarControl()
{
    drain.stop();
    process.kill();
    forgetRecord();
}

void SidecarControl::chat (const juce::String& line)
{
    if (onChatLine)
        onChatLine (line);
}

juce::StringArray SidecarControl::launchArguments() const
{
    juce::StringArray args{ venvPython(), sidecarScript().getFullPathName() };
    if (mock)
        args.add ("--mock");
    return args;
}

void SidecarControl::launchSidecar()
{
    if (noSidecar())
        return;
    drain.stop();
    process.kill();
    stopLeftoverSidecar();
    if (beforeLaunch)
        beforeLaunch();
    if (! process.start (launchArguments()))
    {
        forgetRecord();
        chat ("[ui] WARNING: could not launch sidecar (python3 missing?)");
        return;
    }
    watching = true;
    childLost = false;
    launchedAt = juce::Time::getCurrentTime();
    beatSeen = false;
    if (const auto record = SidecarRecord::forChild (process.getPid()))
        if (const auto written = record->write (sidecarRecordFile()); written.failed())
            chat ("[ui] WARNING: the sidecar runs, but a later window could not find it after a crash: " +
                  written.getErrorMessage());
    drain.start (&process);
}

void SidecarControl::stopLeftoverSidecar()
{
    // A sidecar another running window started is that window's; one whose
    // window has gone would answer our requests beside ours.
    const auto record = SidecarRecord::read (sidecarRecordFile());
    if (! record || record->isOwnedByThisProcess() || record->ownerRuns() || ! record->sidecarRuns())
        return;
    if (stopProcess (record->pid, record->startTime, 1000))
        chat ("[ui] stopped the agent sidecar an earlier window left running (process " + juce::String (record->pid) +
              ")");
    else
        chat ("[ui] WARNING: the agent sidecar an earlier window left running (process " + juce::String (record->pid) +
              ") could not be stopped");
}

void SidecarControl::forgetRecord()
{
    const auto file = sidecarRecordFile();
    const auto record = SidecarRecord::read (file);
    if (record && record->isOwnedByThisProcess() && record->pid == process.getPid())
        file.deleteFile();
}

void SidecarControl::restartSidecar()
{
    armed = true;
    launchSidecar();
}

int SidecarControl::readPid (const juce::File& pidFile)
{
    if (! pidFile.existsAsFile())
        return 0;
    // Text that does not begin with a number gives 0, and so does a file
    // that is no regular file or is too large to be a process id.
    juce::String text;
    readRegularTextFile (pidFile, 4096, text);
    return text.trim().initialSectionContainingOnly ("0123456789").substring (0, 9).getIntValue();
}

bool SidecarControl::heartbeatIsFresh (const juce::File& alive, juce::Time now)
{
    return alive.existsAsFile() && (now - alive.getLastModificationTime()).inMilliseconds() < 5000;
}

bool SidecarControl::pidRunsSidecar (int pid)
{
    if (pid <= 0)
        return false;
    const juce::File proc ("/proc/" + juce::String (pid));
    if (! proc.isDirectory())
        return false;
    // Made by the kernel, and reported with a size of 0: read as a stream.
    juce::MemoryBlock cmdline;
    proc.getChildFile ("cmdline").loadFileAsData (cmdline);
    // A zombie's command line is empty too, but it has ended.
    if (cmdline.getSize() == 0)
        return processState (pid) != 'Z';
    // The arguments are separated by NUL bytes; look at every one of them.
    juce::String joined;
    for (size_t i = 0; i < cmdline.getSize(); ++i)
    {
        const char c = static_cast<const char*> (cmdline.getData())[i];
        joined += c == 0 ? juce::String (" ") : juce::String::charToString ((juce::juce_wchar) (unsigned char)c);
    }
    return joined.contains ("sidecar.py");
}

juce::String SidecarControl::endingOf (int exitCode, int signal)
{
    if (signal > 0)
        return "was ended by signal " + juce::String (signal) + " (" + juce::String (::strsignal (signal)) + ")";
    return "exited with code " + juce::String (exitCode);
}

juce::String SidecarControl::outageLine (const juce::String& how, juce::Time since)
{
    const auto log = sidecarCrashLog();
    const bool logged =
        log.existsAsFile() && log.getLastModificationTime().toMilliseconds() >= since.toMilliseconds() / 1000 * 1000;
    if (! logged)
        return how.isEmpty() ? "[ui] agent offline - restarting sidecar"
                             : "[ui] agent offline: the sidecar " + how + " - restarting it";
    // The last line is all that is shown: only the end of the log is read.
    juce::MemoryBlock tail;
    juce::int64 size = 0;
    readRegularFileRange (log, juce::jmax ((juce::int64)0, log.getSize() - 4096), 4096, tail, size);
    juce::StringArray lines;
    lines.addLines (decodeUtf8Lossy (static_cast<const char*> (tail.getData()), tail.getSize()).trim());
    lines.removeEmptyStrings (false);
    const auto last = lines.isEmpty() ? juce::String ("?") : lines[lines.size() - 1].substring (0, 140);
    return "[ui] your producer lost the room: " + (how.isEmpty() ? "" : "the sidecar " + how + ", last logged: ") +
           last + "  (full log: agent/ipc/sidecar_crash.log) - restarting";
}

void SidecarControl::checkSidecar (juce::uint32 nowMs)
{
    if (noSidecar())
        return;
    if (! armed)
    {
        misses = 0;
        if (! online)
        {
            online = true;
            if (onOfflineChanged)
                onOfflineChanged (false);
        }
        return;
    }

    // The child is reaped here: one that has ended is seen at this pass.
    if (watching && ! process.isRunning())
    {
        watching = false;
        childLost = true;
        if (online)
        {
            misses = 3; // an outage at once, not after three passes
            online = false;
            crashReported = true;
            if (onOfflineChanged)
                onOfflineChanged (true);
            chat (outageLine (endingOf (process.getExitCode(), process.getExitSignal()), launchedAt));
        }
    }

    // A child that runs but no longer beats while an answer is awaited.
    if (watching && online)
    {
        const auto alive = agentHeartbeatFile();
        const auto now = juce::Time::getCurrentTime();
        const auto beat = alive.existsAsFile() ? alive.getLastModificationTime() : juce::Time();
        // A file's time is read in whole seconds: a beat in the second the
        // child was started counts as its own.
        beatSeen = beatSeen || beat.toMilliseconds() >= launchedAt.toMilliseconds() / 1000 * 1000;
        if (beatSeen && (now - beat).inMilliseconds() >= hungAfterMs && awaitingAnswer && awaitingAnswer())
        {
            process.kill();
            watching = false;
            childLost = true;
            misses = 3;
            online = false;
            crashReported = true;
            if (onOfflineChanged)
                onOfflineChanged (true);
            chat ("[ui] agent offline: the sidecar stopped answering (no heartbeat for " +
                  juce::String ((now - beat).inSeconds(), 0) + " s) - restarting it");
        }
    }

    bool healthy = watching;
    if (! watching && ! childLost)
    {
        healthy = heartbeatIsFresh (agentHeartbeatFile(), juce::Time::getCurrentTime());
        if (! healthy)
            healthy = pidRunsSidecar (readPid (sidecarPidFile()));
        if (! healthy)
            healthy = process.isRunning();
    }

    misses = healthy ? 0 : misses + 1;
    const bool verdict = misses < 3;
    if (verdict != online)
    {
        online = verdict;
        if (onOfflineChanged)
            onOfflineChanged (! online);
        if (online)
        {
            crashReported = false;
            return;
        }
    }
    else if (online)
        return;

    if (nowMs - lastRelaunch > 6000u)
    {
        lastRelaunch = nowMs;
        if (! crashReported)
        {
            crashReported = true;
            chat (outageLine ({}, launchedAt));
        }
        launchSidecar();
    }
}

juce::Result SidecarControl::saveKey (const juce::String& rawKey)
{
    const auto key = rawKey.trim();
    const auto file = agentKeyFile();
    const auto result = key.isNotEmpty() ? replaceFileAtomically (file, key, 0600) : deleteFileChecked (file);
    if (result.failed())
    {
        // The message names the file, never the key.
        chat ("[ui] ERROR: the BYOK key could not be stored - " + result.getErrorMessage());
        return result;
    }
    chat (key.isNotEmpty() ? "[ui] BYOK key saved - restarting agent" : "[ui] BYOK key removed");
    restartSidecar();
    return result;
}

void SidecarControl::shutdown (int timeoutMs)
{
    if (armed)
        process.stopWithin (timeoutMs);
    else
        process.kill();
    drain.stop();
    forgetRecord();
    watching = false;
}

} // namespace vexadaw
