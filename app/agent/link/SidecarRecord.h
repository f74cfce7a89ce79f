#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vexadaw
{

/** Which sidecar process a window started, kept in agent/ipc/sidecar_child.pid
    under the project root so that a window started after a crash can find
    the sidecar the crashed one left running. The sidecar's own
    agent/ipc/sidecar.pid names its process id alone; this record also holds
    the start times that tell a process from a later one given the same id.

    One line of four decimal numbers separated by blanks: the sidecar's
    process id, its start time, the process id of the program that started it
    and that program's start time. A start time is field 22 of
    /proc/<pid>/stat (clock ticks since boot). Any thread. */
struct SidecarRecord
{
    int pid = 0;
    juce::int64 startTime = 0;
    int ownerPid = 0;
    juce::int64 ownerStartTime = 0;

    /** The record for a sidecar this process has just started, or nothing
        when the child's start time cannot be read (it has already gone). */
    static std::optional<SidecarRecord> forChild (int childPid);

    /** The record in the file, or nothing when there is none or its text is
        not four numbers. */
    static std::optional<SidecarRecord> read (const juce::File& file);

    /** Writes the record: a temporary file beside it renamed over it. */
    juce::Result write (const juce::File& file) const;

    /** True when the program that wrote the record is this process. */
    bool isOwnedByThisProcess() const;
    /** True while the program that wrote the record still runs. */
    bool ownerRuns() const;
    /** True while the recorded sidecar still runs (a zombie does not). */
    bool sidecarRuns() const;
};

/** agent/ipc/sidecar_child.pid under the project root. */
juce::File sidecarRecordFile();

/** A process's start time (field 22 of /proc/<pid>/stat), or -1 when no such
    process exists. */
juce::int64 processStartTime (int pid);

/** A process's state letter (field 3 of /proc/<pid>/stat: 'R', 'S', 'Z' for
    a zombie ...), or 0 when no such process exists. */
char processState (int pid);

/** True while the process with this id and start time runs and is no
    zombie: an id the system has given to a later process does not count. */
bool processRuns (int pid, juce::int64 startTime);

/** Stops a process that is no child of ours: SIGTERM (to its whole process
    group when it leads one), up to graceMs for it to end, then SIGKILL and
    up to graceMs more. Never signals this process, its group, init or a
    process whose start time differs. Returns true when it is gone. Blocks
    the calling thread while it waits. */
bool stopProcess (int pid, juce::int64 startTime, int graceMs);

} // namespace vexadaw
