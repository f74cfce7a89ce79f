#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <semaphore.h>
#include <vector>

namespace vexadaw::engine
{

/** A fixed set of worker threads that run the independent jobs of one stage
    (the tracks of one level of the plan) together with the calling thread.

    run() hands out job indices from an atomic counter and returns once every
    job has finished; which thread ran a job never matters to the result,
    because each job writes only its own track's buffers. Workers wait on a
    semaphore between stages (posting one takes no lock), and the caller
    spins briefly until the last job ends.

    Threads: construct and destroy on the message thread; run() from one
    thread at a time (the audio or render thread). Every worker runs with
    flush-to-zero and denormals-are-zero set for its whole life. */
class TrackWorkers
{
public:
    using JobFunction = void (*) (void* context, int jobIndex);

    /** Starts numThreads - 1 workers (the caller is the last thread). */
    explicit TrackWorkers (int numThreads);
    ~TrackWorkers();

    int getNumThreads() const noexcept { return (int)threads.size() + 1; }

    /** Runs job (context, i) for every i in 0..numJobs-1. Never allocates. */
    void run (int numJobs, JobFunction job, void* context) noexcept;

private:
    class Worker;
    void workLoop();
    bool runSomeJobs() noexcept;

    std::vector<std::unique_ptr<Worker>> threads;
    sem_t wakeUp;
    std::atomic<bool> quitting{ false };
    std::atomic<JobFunction> currentJob{ nullptr };
    std::atomic<void*> currentContext{ nullptr };
    std::atomic<int> jobCount{ 0 }, nextJob{ 0 }, jobsLeft{ 0 }, wakeUpsDone{ 0 }, started{ 0 };
};

} // namespace vexadaw::engine
