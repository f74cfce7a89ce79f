#include "BackgroundJobs.h"

namespace vexadaw::tools
{

juce::ThreadPoolJob::JobStatus BackgroundJobQueue::Job::runJob()
{
    run ([this] { return shouldExit(); });
    return jobHasFinished;
}

BackgroundJobQueue::~BackgroundJobQueue()
{
    // The pool would go after the jobs it may still run: stop it first.
    pool.removeAllJobs (true, -1);
}

void BackgroundJobQueue::add (std::unique_ptr<Job> job)
{
    jobs.push_back (std::move (job));
    pool.addJob (jobs.back().get(), false);
}

bool BackgroundJobQueue::isBusyWith (const juce::File& file) const
{
    for (const auto& job : jobs)
        if (job->file == file)
            return true;
    return false;
}

std::vector<std::unique_ptr<BackgroundJobQueue::Job>> BackgroundJobQueue::takeFinishedJobs()
{
    std::vector<std::unique_ptr<Job>> finished;
    // The pool lets go of a job, under its lock, before contains() says no:
    // from then on the job is this thread's alone.
    while (! jobs.empty() && ! pool.contains (jobs.front().get()))
    {
        finished.push_back (std::move (jobs.front()));
        jobs.erase (jobs.begin());
    }
    return finished;
}

} // namespace vexadaw::tools
