/*
 * Runs one converter process per job and settles the outcomes when polled. start() launches the
 * process on a part file and queues the job only once it runs; poll() later moves a readable part
 * file onto the target or deletes it. A half-written decode therefore never appears under the
 * target's name.
 */
#include "DecodeQueue.h"

namespace vexadaw::tools
{

DecodeQueue::~DecodeQueue()
{
    cancelAll();
}

// "kick.wav" gives "kick.part.wav" in the same folder.
juce::File DecodeQueue::partFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileNameWithoutExtension() + ".part.wav");
}

bool DecodeQueue::isDecoding (const juce::File& target) const
{
    for (const auto& job : jobs)
        if (job.target == target)
            return true;
    return false;
}

bool DecodeQueue::start (const juce::File& source, const juce::File& target, const juce::String& laneName, double beat,
                         const std::function<juce::StringArray (const juce::File&, const juce::File&)>& makeArgs,
                         juce::uint32 nowMs, juce::String& error, int lane)
{
    Job job;
    job.source = source;
    job.target = target;
    job.partFile = partFileFor (target);
    job.laneName = laneName;
    job.lane = lane;
    job.beat = beat;
    job.startMs = nowMs;

    target.getParentDirectory().createDirectory();
    // A leftover from an earlier run could otherwise pass for this run's output.
    job.partFile.deleteFile();

    ChildProcess::Options options;
    options.captureOutput = false;
    job.process = std::make_unique<ChildProcess>();
    if (! job.process->start (makeArgs (source, job.partFile), options))
    {
        error = job.process->getLastError();
        return false;
    }
    jobs.push_back (std::move (job));
    return true;
}

std::vector<DecodeQueue::Finished> DecodeQueue::poll (juce::uint32 nowMs,
                                                      const std::function<bool (const juce::File&)>& readable)
{
    std::vector<Finished> finished;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        auto& job = *it;
        // Unsigned subtraction stays right when the millisecond counter wraps: a start at
        // 4294967000 and a poll at 704 give 1000.
        const juce::uint32 elapsed = nowMs - job.startMs;
        const bool overdue = elapsed > timeLimitMs;
        if (job.process->isRunning() && ! overdue)
        {
            ++it;
            continue;
        }

        Finished f{ job.source, job.target, job.laneName, job.beat, false, false, job.lane };
        // The process may have ended since the check above; its output is then judged as usual,
        // even past the limit.
        if (overdue && job.process->isRunning())
        {
            job.process->kill();
            f.timedOut = true;
        }
        // The order matters: the move happens only after the check passes. A missing check or a
        // failed move counts as a failure.
        if (! f.timedOut && readable && readable (job.partFile) && job.partFile.moveFileTo (job.target))
            f.ok = true;
        else
            job.partFile.deleteFile();

        finished.push_back (f);
        it = jobs.erase (it);
    }
    return finished;
}

void DecodeQueue::cancelAll()
{
    for (auto& job : jobs)
    {
        job.process->kill();
        job.partFile.deleteFile();
    }
    jobs.clear();
}

} // namespace vexadaw::tools
