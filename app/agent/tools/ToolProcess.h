#pragma once

#include "ImportProgress.h"
#include "agent/link/PipeDrain.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vexadaw::tools
{

/** One outside tool run by the window: the child process and the drain that
    empties its output while it runs, so a tool that prints a lot never
    stalls on a full pipe and nobody waits on it. Poll isRunning() from a
    timer or a delayed call, then finish().

    Message thread only. Destroying it kills a tool that still runs. */
class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess();

    /** Kills a tool that still runs here, then starts the argument list with
        standard output and error captured. False (getLastError() says why)
        when it cannot start. */
    bool start (const juce::StringArray& args);
    juce::String getLastError() const { return lastError; }

    bool isStarted() const noexcept { return process != nullptr; }
    /** True while the started tool has not exited. */
    bool isRunning() const;

    /** Once the tool has ended: everything it printed, and its exit status
        (see ChildProcess::getExitCode); the tool is forgotten. Empty text and
        -1 when none was started. */
    juce::String finish (int* exitCode = nullptr);

    /** Stops the tool and its whole process group; the output is dropped. */
    void kill();

    /** The newest output so far, at most maxBytes of it, while it runs. */
    juce::String peekOutput (size_t maxBytes) const { return drain.getTail (maxBytes); }

private:
    std::unique_ptr<ChildProcess> process;
    PipeDrain drain; // declared after the process: it goes first
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (ToolProcess)
};

/** The single connector job of the window: every import, export and
    plug-in rescan runs through it, one at a time. */
class ConnectorJob
{
public:
    struct Request
    {
        juce::StringArray command;
        juce::String label;    ///< what the job is called in messages
        juce::File outputSong; ///< the song the tool must write (none for exports)
        juce::File outputFile; ///< another file it writes, revealed when done
        bool reloadPlugins = false;
        bool join = false; ///< join the song's lanes into the current one
    };

    enum class Start
    {
        started,
        busy,  ///< another job runs; nothing changed
        failed ///< the tool could not start (getLastError())
    };

    Start start (const Request&);
    juce::String getLastError() const { return tool.getLastError(); }

    bool isRunning() const noexcept { return running; }
    /** True when a job was started and its tool has exited. */
    bool hasEnded() const { return running && ! tool.isRunning(); }

    struct Result
    {
        Request request;
        juce::String output; ///< everything the tool printed, trimmed
        int exitCode = -1;
    };
    /** Ends the job (idle afterwards) and hands back what it did. */
    Result finish();

    /** Kills a running job (teardown); idle afterwards. */
    void cancel();

    const Request& getRequest() const noexcept { return request; }
    juce::String peekOutput (size_t maxBytes) const { return tool.peekOutput (maxBytes); }

    JobProgress progress;
    double startEpochSeconds = 0.0;
    juce::uint32 startMs = 0;

private:
    ToolProcess tool;
    Request request;
    bool running = false;
};

} // namespace vexadaw::tools
