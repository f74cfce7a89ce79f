#include "MidiImports.h"

#include "MediaDrops.h"

namespace vexadaw::tools
{

class MidiImportQueue::Job final : public juce::ThreadPoolJob
{
public:
    Job (const juce::File& file, const juce::String& laneName, double beat)
        : juce::ThreadPoolJob ("midi import")
    {
        result.file = file;
        result.laneName = laneName;
        result.beat = beat;
    }

    JobStatus runJob() override
    {
        result.ok =
            readMidiNotes (result.file, result.beat, result.notes, &result.error, [this] { return shouldExit(); });
        return jobHasFinished;
    }

    Finished result;
};

MidiImportQueue::MidiImportQueue() = default;

MidiImportQueue::~MidiImportQueue()
{
    // The pool is destroyed after the jobs it may still run: stop it first.
    pool.removeAllJobs (true, -1);
}

void MidiImportQueue::start (const juce::File& file, const juce::String& laneName, double beat)
{
    jobs.push_back (std::make_unique<Job> (file, laneName, beat));
    pool.addJob (jobs.back().get(), false);
}

bool MidiImportQueue::isReading (const juce::File& file) const
{
    for (const auto& job : jobs)
        if (job->result.file == file)
            return true;
    return false;
}

std::vector<MidiImportQueue::Finished> MidiImportQueue::takeFinished()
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
