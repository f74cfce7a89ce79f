#include "AudioCopies.h"

#include "MediaDrops.h"

namespace vexadaw::tools
{

class AudioCopyQueue::Job final : public juce::ThreadPoolJob
{
public:
    Job (const juce::File& source, const juce::File& folder, juce::int64 limit, const juce::String& laneName,
         double beat)
        : juce::ThreadPoolJob ("audio copy")
        , mediaFolder (folder)
        , maxBytes (limit)
    {
        result.source = source;
        result.laneName = laneName;
        result.beat = beat;
    }

    JobStatus runJob() override
    {
        const auto copied =
            copyIntoMediaFolder (result.source, mediaFolder, maxBytes, result.copy, [this] { return shouldExit(); });
        result.ok = copied.wasOk();
        result.error = copied.getErrorMessage();
        return jobHasFinished;
    }

    Finished result;

private:
    juce::File mediaFolder;
    juce::int64 maxBytes;
};

AudioCopyQueue::AudioCopyQueue() = default;

AudioCopyQueue::~AudioCopyQueue()
{
    // The pool is destroyed after the jobs it may still run: stop it first.
    pool.removeAllJobs (true, -1);
}

void AudioCopyQueue::start (const juce::File& source, const juce::File& mediaFolder, juce::int64 maxBytes,
                            const juce::String& laneName, double beat, int lane)
{
    jobs.push_back (std::make_unique<Job> (source, mediaFolder, maxBytes, laneName, beat));
    jobs.back()->result.lane = lane;
    pool.addJob (jobs.back().get(), false);
}

bool AudioCopyQueue::isCopying (const juce::File& source) const
{
    for (const auto& job : jobs)
        if (job->result.source == source)
            return true;
    return false;
}

std::vector<AudioCopyQueue::Finished> AudioCopyQueue::takeFinished()
{
    std::vector<Finished> finished;
    // The pool lets go of a job, under its lock, before contains() says no:
    // from then on the job is this thread's alone.
    while (! jobs.empty() && ! pool.contains (jobs.front().get()))
    {
        finished.push_back (std::move (jobs.front()->result));
        jobs.erase (jobs.begin());
    }
    return finished;
}

} // namespace vexadaw::tools
