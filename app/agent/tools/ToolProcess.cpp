/*
 * Runs an outside tool as a child process whose output is drained while it works, and keeps the
 * single job slot on top of that. ConnectorJob::start claims the slot, its owner polls hasEnded,
 * and finish or cancel frees it for the next job.
 */
#include "ToolProcess.h"

namespace vexadaw::tools
{

ToolProcess::~ToolProcess()
{
    kill();
}

bool ToolProcess::start (const juce::StringArray& args)
{
    kill();
    auto child = std::make_unique<ChildProcess>();
    if (! child->start (args))
    {
        lastError = child->getLastError();
        return false;
    }
    lastError.clear();
    process = std::move (child);
    drain.start (process.get());
    return true;
}

bool ToolProcess::isRunning() const
{
    return process != nullptr && process->isRunning();
}

juce::String ToolProcess::finish (int* exitCode)
{
    if (exitCode != nullptr)
        *exitCode = -1;
    if (process == nullptr)
        return {};
    // What the drain had not read yet follows what it collected.
    auto text = drain.takeOutput();
    text += process->readAllOutput (1000);
    if (exitCode != nullptr)
        *exitCode = process->getExitCode();
    process.reset();
    return text;
}

void ToolProcess::kill()
{
    if (process == nullptr)
        return;
    // The order matters: the tool is ended first, the drain is stopped while the process object
    // still exists, and only then is that object destroyed.
    process->kill();
    drain.stop (2000);
    drain.takeOutput();
    process.reset();
}

ConnectorJob::Start ConnectorJob::start (const Request& r)
{
    if (running)
        return Start::busy;
    // The tool starts before the job's fields are set, so a failed start leaves the slot idle.
    if (! tool.start (r.command))
        return Start::failed;
    request = r;
    running = true;
    progress = {};
    startMs = juce::Time::getMillisecondCounter();
    startEpochSeconds = (double)juce::Time::currentTimeMillis() / 1000.0;
    return Start::started;
}

ConnectorJob::Result ConnectorJob::finish()
{
    Result result;
    result.request = request;
    result.output = tool.finish (&result.exitCode).trim();
    request = {};
    running = false;
    progress = {};
    progress.stage.clear();
    return result;
}

void ConnectorJob::cancel()
{
    tool.kill();
    request = {};
    running = false;
}

} // namespace vexadaw::tools
