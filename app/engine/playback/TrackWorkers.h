#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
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

    The workers take the scheduling (policy and priority) of the thread that
    calls run(): real-time under a real-time audio callback, ordinary under
    an offline render or an ordinary callback. A worker must never outrank
    that thread: woken on the CPU where the caller runs, it would preempt
    it, and an ordinary thread preempted by a real-time one waits until the
    scheduler moves it, with the workers it had still to wake and any task it
    held; an offline render then ran on one thread for most of its time.

    Threads: construct and destroy on the message thread; run() from one
    thread at a time (the audio or render thread). Every worker runs with
    flush-to-zero and denormals-are-zero set for its whole life. */
class TrackWorkers
{
public:
    using JobFunction = void (*) (void* context, int jobIndex);

    /** Starts numThreads - 1 workers (the caller is the last thread) at
        ordinary priority; the first run() gives them its thread's
        scheduling. Returns once they have started, or, with
        startInBackground, at once: a thread of its own starts them (a
        thread takes a few hundred microseconds to create, which a render
        spends compiling its plan instead), and the first run() or
        getNumThreads() waits until they have. */
    explicit TrackWorkers (int numThreads, bool startInBackground = false);
    ~TrackWorkers();

    int getNumThreads() noexcept
    {
        waitUntilStarted();
        return (int)threads.size() + 1;
    }

    /** Runs job (context, i) for every i in 0..numJobs-1. Never allocates.
        When the calling thread is not the one the last call came from, the
        workers first take its scheduling (a few system calls, once per
        caller; where the system refuses, they keep what they have). A
        caller whose own scheduling changes later is not followed again. */
    void run (int numJobs, JobFunction job, void* context) noexcept;

private:
    class Worker;
    void workLoop();
    bool runSomeJobs() noexcept;
    void followSchedulingOfCaller (juce::uint64 caller) noexcept;
    void startWorkers (int count);
    void waitUntilStarted() noexcept;

    std::vector<std::unique_ptr<Worker>> threads;
    std::thread starter;                   // starting `threads` when started in the background
    std::once_flag starterJoined;          // joined once, by whichever caller comes first
    std::atomic<bool> startedAll{ false }; // `threads` is complete and each of them has started
    sem_t wakeUp;
    juce::uint64 schedulingFrom = 0; // the thread whose scheduling the workers took (its number)
    std::atomic<bool> quitting{ false };
    std::atomic<JobFunction> currentJob{ nullptr };
    std::atomic<void*> currentContext{ nullptr };
    std::atomic<int> jobCount{ 0 }, nextJob{ 0 }, jobsLeft{ 0 }, wakeUpsDone{ 0 }, started{ 0 };
};

/** A counting semaphore on which idle threads sleep until work is announced.
    post() takes no lock and makes a system call only when a thread sleeps;
    a post that finds no sleeper is kept for the next wait(). */
class IdleSignal
{
public:
    IdleSignal();
    ~IdleSignal();

    void post (int count = 1) noexcept;
    void wait() noexcept;
    /** Forgets posts nobody waited for. */
    void drain() noexcept;

private:
    sem_t semaphore;
    JUCE_DECLARE_NON_COPYABLE (IdleSignal)
};

/** A bounded queue of task numbers that any number of threads push to and
    pop from at once, without locks (each slot carries a sequence number).
    Sized once on the message thread; push() and pop() never allocate. */
class TaskQueue
{
public:
    /** Room for at least `capacity` tasks; empties the queue. Not while
        another thread uses it. */
    void prepare (int capacity);

    /** False (nothing queued) when the queue is full. */
    bool push (int task) noexcept;

    /** False when the queue is empty. */
    bool pop (int& task) noexcept;

private:
    struct Cell
    {
        std::atomic<size_t> sequence{ 0 };
        int task = 0;
    };

    std::unique_ptr<Cell[]> cells;
    size_t mask = 0;
    alignas (64) std::atomic<size_t> pushPosition{ 0 };
    alignas (64) std::atomic<size_t> popPosition{ 0 };
};

} // namespace vexadaw::engine
