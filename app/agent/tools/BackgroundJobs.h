#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace vexadaw::tools
{

/** Work on one file each that takes too long for the message thread
    (copying a gigabyte, decoding an hour of audio, reading a million MIDI
    events), done in start order on a worker thread of the queue's own. A
    timer on the message thread polls takeFinished() and uses the results.

    Message thread only; a job's work runs on the worker and touches nothing
    but its own result. Destroying the queue asks the running job to stop,
    drops the queued ones and waits for the worker, so an owner that goes
    away first is never reached from it: the wait lasts as long as the
    running job takes to notice its stop. BackgroundJobs below adds a result
    of its own type to each job. */
class BackgroundJobQueue
{
public:
    /** Asked by a job's work between steps: true once the queue is going
        away, and the work should end as soon as it can (any result will do). */
    using ShouldStop = std::function<bool()>;

    virtual ~BackgroundJobQueue();

    /** True while a job on the file is queued, running or finished but not
        yet taken. */
    bool isBusyWith (const juce::File& file) const;
    bool isEmpty() const noexcept { return jobs.empty(); }
    int size() const noexcept { return (int)jobs.size(); }

protected:
    BackgroundJobQueue() = default;

    class Job : public juce::ThreadPoolJob
    {
    public:
        explicit Job (const juce::File& f)
            : juce::ThreadPoolJob ("background job")
            , file (f)
        {
        }

        const juce::File file;

    protected:
        /** The work, on the worker thread. */
        virtual void run (const ShouldStop& stop) = 0;

    private:
        JobStatus runJob() final;
    };

    void add (std::unique_ptr<Job> job);

    /** The jobs that ended since the last call, in start order; they leave
        the queue. Stops at the first that still runs, so results never
        overtake each other. */
    std::vector<std::unique_ptr<Job>> takeFinishedJobs();

private:
    juce::ThreadPool pool{ 1 };
    std::vector<std::unique_ptr<Job>> jobs;

    JUCE_DECLARE_NON_COPYABLE (BackgroundJobQueue)
};

/** A BackgroundJobQueue whose jobs each fill in a Result: start() hands
    over the result as far as the message thread knows it (where the work
    came from, what it is for) and the work that completes it on the
    worker. */
template <typename Result>
class BackgroundJobs final : public BackgroundJobQueue
{
public:
    using Work = std::function<void (Result&, const ShouldStop&)>;

    /** Queues the work on the file; `work` runs on the worker and must not
        reach anything but the result it is given (capture by value). */
    void start (const juce::File& file, Result result, Work work)
    {
        add (std::make_unique<TypedJob> (file, std::move (result), std::move (work)));
    }

    /** The results of the jobs that ended since the last call, in start order. */
    std::vector<Result> takeFinished()
    {
        std::vector<Result> results;
        for (auto& job : takeFinishedJobs())
            results.push_back (std::move (static_cast<TypedJob&> (*job).result));
        return results;
    }

private:
    class TypedJob final : public Job
    {
    public:
        TypedJob (const juce::File& f, Result r, Work w)
            : Job (f)
            , result (std::move (r))
            , work (std::move (w))
        {
        }

        Result result;

    private:
        void run (const ShouldStop& stop) override { work (result, stop); }

        Work work;
    };
};

} // namespace vexadaw::tools
