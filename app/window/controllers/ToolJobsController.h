#pragma once

#include "agent/tools/ToolProcess.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace vexadaw
{

/** The outside jobs the window runs, at most one of each kind at a time. */
enum class ToolJobKind
{
    masterExport, ///< the master export (Export, File > Export Master)
    autoMaster,   ///< the master card's "auto"
    masterCheck,  ///< the master card's "check"
};

/** What a job is started with. */
struct ToolJobSpec
{
    juce::StringArray command;
    /** What the status line and the chat call it ("export", "auto-master"). */
    juce::String label;
    /** What the error toast calls it when it hangs ("the export"). */
    juce::String hungName;
    /** Said after a stop at the deadline (" - nothing written"). */
    juce::String stoppedNote;
    /** The file it must write: a cancel or a stop removes its partial
        files (a written-then-renamed file's temporary sibling). */
    juce::File output;
    /** Files or folders of the job's own (a working copy): removed when it
        ends, however it ends. */
    juce::Array<juce::File> scratch;
    /** The song file it belongs to, handed back with its result. */
    juce::File song;
};

/** How a job that ended by itself ended. */
struct ToolJobResult
{
    ToolJobKind kind = ToolJobKind::masterExport;
    int exitCode = -1;
    juce::String output; ///< everything it printed
    juce::File file;     ///< the file the job was to write
    juce::File song;     ///< the song the job belongs to
    juce::Time startedAt;
};

/** The window's outside jobs as one model: each job is a child process
    drained while it runs, with a deadline and a CANCEL, started, stopped and
    finished here and nowhere else.

    Contract:
    - start() refuses a second job of a kind that runs (nothing changes).
    - A job is looked at every 400 ms (and at every tick() of the main
      timer); one past its deadline (Limits, read at every look) is stopped:
      its whole
      process group is killed, its partial output and scratch files go, and
      it is said (status line and chat: "<label> stopped: no answer in N min"
      with the job's stopped note, and an error toast "<hungName> gave no answer in
      N min and was stopped").
    - cancel() does the same for the user's CANCEL, saying `why`.
    - A job that ended by itself is handed to Window::jobFinished once, after
      its scratch files are gone; what it means (a file written, a chain
      applied) is the window's to decide.
    - Going away kills what still runs and leaves no partial file.

    It reaches the rest of the window only through Window, which it
    declares. Message thread only. */
class ToolJobsController
{
public:
    /** What the job model needs of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual void setStatus (const juce::String&) = 0;
        virtual void logToChat (const juce::String&) = 0;
        virtual void reportError (int level, const juce::String&) = 0;
        /** A job of the kind started or ended: the controls that show it follow. */
        virtual void jobsChanged (ToolJobKind) = 0;
        /** A job ended by itself. */
        virtual void jobFinished (const ToolJobResult&) = 0;
        /** Calls `fn` on the message thread after `ms`, unless the window
            has gone meanwhile. */
        virtual void later (int ms, std::function<void()> fn) = 0;
    };

    /** How long a job may run before it is stopped as hung, in ms: the
        auto-master (up to eight renders), the master check and the master
        export (one render each). */
    struct Limits
    {
        juce::uint32 autoMasterMs = 20u * 60u * 1000u, masterCheckMs = 10u * 60u * 1000u, exportMs = 10u * 60u * 1000u;
    };
    Limits limits;

    explicit ToolJobsController (Window&);
    ~ToolJobsController();

    enum class Start
    {
        started,
        busy,  ///< one of the kind runs; nothing changed
        failed ///< the command could not start (getLastError())
    };
    Start start (ToolJobKind, const ToolJobSpec&);
    juce::String getLastError() const { return lastError; }

    bool isRunning (ToolJobKind kind) const { return job (kind).tool.isStarted(); }
    /** CANCEL: stops the job (its whole process group), removes its partial
        output and scratch files and says `why` in the status line and the
        chat (nothing when empty). Nothing when it does not run. */
    void cancel (ToolJobKind, const juce::String& why);
    /** Stops every job silently (the window closes). */
    void cancelAll();
    /** Deadlines and ended jobs; `nowMs` is the millisecond counter (0: now). */
    void tick (juce::uint32 nowMs = 0);

private:
    struct Job
    {
        tools::ToolProcess tool;
        ToolJobSpec spec;
        juce::uint32 startMs = 0;
        juce::Time startedAt;
        int generation = 0; ///< a scheduled look at an earlier run ends silently
    };
    Job& job (ToolJobKind kind) { return jobs[(size_t)kind]; }
    const Job& job (ToolJobKind kind) const { return jobs[(size_t)kind]; }
    /** Kills the job and removes what it leaves behind. */
    void stop (ToolJobKind);
    /** Looks at a job: its deadline, or its end. */
    void poll (ToolJobKind, juce::uint32 nowMs);
    void schedulePoll (ToolJobKind);
    juce::uint32 limitOf (ToolJobKind) const;

    Window& window;
    std::array<Job, 3> jobs;
    juce::String lastError;
};

} // namespace vexadaw
