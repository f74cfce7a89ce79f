/*
 * Runs outside commands as child processes, one slot per job kind, and reports to the window how
 * they end. start() launches the command and schedules a delayed look; those looks and tick() both
 * lead to poll(), which stops a job past its deadline or collects the output of one that ended. A
 * generation number in the slot ties a delayed look to the run that scheduled it, so a look left
 * over from an earlier run does nothing.
 */
#include "ToolJobsController.h"

#include "core/CheckedFileOutputStream.h"

namespace vexadaw
{

namespace
{
constexpr int pollMs = 400;
constexpr ToolJobKind allKinds[] = { ToolJobKind::masterExport, ToolJobKind::autoMaster, ToolJobKind::masterCheck };
} // namespace

ToolJobsController::ToolJobsController (Window& w)
    : window (w)
{
}

ToolJobsController::~ToolJobsController()
{
    cancelAll();
}

ToolJobsController::Start ToolJobsController::start (ToolJobKind kind, const ToolJobSpec& spec)
{
    auto& j = job (kind);
    if (j.tool.isStarted())
        return Start::busy;
    // The slot is filled only after the process has started, so a failed start leaves its spec,
    // times and generation as they were.
    if (! j.tool.start (spec.command))
    {
        lastError = j.tool.getLastError();
        return Start::failed;
    }
    j.spec = spec;
    j.startMs = juce::Time::getMillisecondCounter();
    j.startedAt = juce::Time::getCurrentTime();
    ++j.generation;
    window.jobsChanged (kind);
    schedulePoll (kind);
    return Start::started;
}

void ToolJobsController::schedulePoll (ToolJobKind kind)
{
    const int generation = job (kind).generation;
    window.later (pollMs,
                  [this, kind, generation]
                  {
                      if (generation != job (kind).generation || ! isRunning (kind))
                          return;
                      poll (kind, juce::Time::getMillisecondCounter());
                      // Tested again because poll() may have ended the job, and jobFinished() may
                      // have started another of this kind. That run has a chain of looks of its
                      // own, and going on here would give it two.
                      if (generation == job (kind).generation && isRunning (kind))
                          schedulePoll (kind);
                  });
}

juce::uint32 ToolJobsController::limitOf (ToolJobKind kind) const
{
    switch (kind)
    {
        case ToolJobKind::masterExport:
            return limits.exportMs;
        case ToolJobKind::autoMaster:
            return limits.autoMasterMs;
        case ToolJobKind::masterCheck:
            return limits.masterCheckMs;
    }
    return limits.exportMs;
}

void ToolJobsController::stop (ToolJobKind kind)
{
    auto& j = job (kind);
    // Looks already scheduled for this run find another number and return.
    ++j.generation;
    j.tool.kill();
    // A killed tool leaves its partial file beside the output.
    if (const auto output = j.spec.output; output != juce::File())
        for (const auto& f : output.getParentDirectory().findChildFiles (juce::File::findFiles, false))
            if (isTemporaryFileOf (f.getFileName(), output))
                f.deleteFile();
    for (const auto& f : j.spec.scratch)
        f.isDirectory() ? (void)f.deleteRecursively() : (void)f.deleteFile();
    j.spec = {};
}

void ToolJobsController::cancel (ToolJobKind kind, const juce::String& why)
{
    if (! isRunning (kind))
        return;
    stop (kind);
    window.jobsChanged (kind);
    if (why.isNotEmpty())
    {
        window.setStatus (why);
        window.logToChat ("[ui] " + why);
    }
}

void ToolJobsController::cancelAll()
{
    // stop() makes no call into the window, unlike cancel(), so this can run while the window is
    // being torn down.
    for (auto kind : allKinds)
        if (isRunning (kind))
            stop (kind);
}

void ToolJobsController::tick (juce::uint32 nowMs)
{
    if (nowMs == 0)
        nowMs = juce::Time::getMillisecondCounter();
    for (auto kind : allKinds)
        if (isRunning (kind))
            poll (kind, nowMs);
}

void ToolJobsController::poll (ToolJobKind kind, juce::uint32 nowMs)
{
    auto& j = job (kind);
    if (j.tool.isRunning())
    {
        // A tool that never answers must not hold its button (nor the jobs
        // that wait for it) until the program quits.
        const auto limit = limitOf (kind);
        // The unsigned difference stays right when the counter wraps: started at 4294967000 and
        // looked at 704, the job has run 1000 ms.
        if (nowMs - j.startMs <= limit)
            return;
        const auto minutes = juce::String (limit / 60000.0, 1);
        // Copied because cancel() clears j.spec through stop(), and the toast below still needs
        // the name. A limit of 600000 ms reads "10.0".
        const auto label = j.spec.label, hungName = j.spec.hungName, note = j.spec.stoppedNote;
        cancel (kind, label + " stopped: no answer in " + minutes + " min" + note);
        window.reportError (2, hungName + " gave no answer in " + minutes + " min and was stopped");
        return;
    }
    ToolJobResult result;
    result.kind = kind;
    result.output = j.tool.finish (&result.exitCode);
    result.file = j.spec.output;
    result.song = j.spec.song;
    result.startedAt = j.startedAt;
    ++j.generation;
    for (const auto& f : j.spec.scratch)
        f.isDirectory() ? (void)f.deleteRecursively() : (void)f.deleteFile();
    // Cleared before the window is told: a job started from jobFinished() would otherwise lose its
    // new spec here. The result holds its own copies.
    j.spec = {};
    window.jobsChanged (kind);
    window.jobFinished (result);
}

} // namespace vexadaw
