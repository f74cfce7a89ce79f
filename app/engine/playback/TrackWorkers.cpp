/*
 * Runs the jobs of a stage on a fixed set of threads plus the caller, and supplies a counting
 * semaphore and a bounded lock-free queue of ints. A stage is published through atomics, then the
 * semaphore is posted once for each helper wanted. Helpers and caller draw job indices from one
 * shared counter until it passes the job count. The caller returns only when the jobs and the
 * wake-ups are both accounted for, which is what lets the next stage overwrite the shared fields.
 */
#include "TrackWorkers.h"
#include "../util/Denormals.h"
#include "../util/StopThread.h"

#include <pthread.h>
#include <thread>

namespace vexadaw::engine
{

class TrackWorkers::Worker : public juce::Thread
{
public:
    explicit Worker (TrackWorkers& o)
        : juce::Thread ("vexadaw track worker")
        , owner (o)
    {
    }

    void run() override
    {
        const ScopedDspThreadFlags flags;
        owner.workLoop();
    }

private:
    TrackWorkers& owner;
};

TrackWorkers::TrackWorkers (int numThreads, bool startInBackground)
{
    sem_init (&wakeUp, 0, 0);

    // With one thread or fewer there is nothing to start, so no starter thread is made and the
    // flag is set at once.
    if (startInBackground && numThreads > 1)
    {
        starter = std::thread ([this, numThreads] { startWorkers (numThreads - 1); });
    }
    else
    {
        startWorkers (numThreads - 1);
        startedAll.store (true, std::memory_order_release);
    }
}

void TrackWorkers::startWorkers (int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto worker = std::make_unique<Worker> (*this);

        // A thread that fails to start ends the loop; the pool then works with the workers it has,
        // and getNumThreads() reports that smaller number.
        if (! worker->startThread (juce::Thread::Priority::high))
            break;

        threads.push_back (std::move (worker));
    }

    // A thread's start-up work (naming, priority) must be over before the
    // audio thread relies on it.
    while (started.load() < (int)threads.size())
        std::this_thread::yield();
}

void TrackWorkers::waitUntilStarted() noexcept
{
    if (startedAll.load (std::memory_order_acquire))
        return;

    // Callers arriving together block here until the one join is over, so none of them reads
    // `threads` while the starter still fills it.
    std::call_once (starterJoined,
                    [this]
                    {
                        starter.join();
                        startedAll.store (true, std::memory_order_release);
                    });
}

TrackWorkers::~TrackWorkers()
{
    // The starter must be joined first: it may still be adding to `threads`, and destroying a
    // joinable std::thread terminates the process.
    waitUntilStarted();
    quitting.store (true);

    // One post per worker is enough, since each leaves its loop after the first wake-up that finds
    // `quitting` set.
    for (size_t i = 0; i < threads.size(); ++i)
        sem_post (&wakeUp);

    for (auto& t : threads)
        stopThreadPromptly (*t, -1);

    threads.clear();
    sem_destroy (&wakeUp);
}

bool TrackWorkers::runSomeJobs() noexcept
{
    auto job = currentJob.load (std::memory_order_acquire);
    auto* context = currentContext.load (std::memory_order_acquire);
    const int count = jobCount.load (std::memory_order_acquire);
    bool ranAny = false;

    for (;;)
    {
        // Each participant overshoots once before it stops: 3 jobs shared by 3 threads leave the
        // counter at 6. Indices from `count` up are discarded.
        const int index = nextJob.fetch_add (1, std::memory_order_acq_rel);

        if (index >= count || job == nullptr)
            break;

        job (context, index);
        jobsLeft.fetch_sub (1, std::memory_order_acq_rel);
        ranAny = true;
    }

    return ranAny;
}

void TrackWorkers::workLoop()
{
    ++started;

    while (! quitting.load())
    {
        // sem_wait also returns non-zero when a signal interrupts it; going on then would count a
        // wake-up that was never posted.
        while (sem_wait (&wakeUp) != 0)
        {
        }

        if (quitting.load())
            break;

        runSomeJobs();
        // Counted even if the other threads had already taken every job, because run() waits for
        // wake-ups as well as jobs.
        wakeUpsDone.fetch_add (1, std::memory_order_acq_rel);
    }
}

namespace
{
/** A number for the calling thread that no other thread of the process ever
    had (thread handles are reused once a thread has ended). */
juce::uint64 threadNumber() noexcept
{
    static std::atomic<juce::uint64> last{ 0 };
    // Numbers begin at 1, so the initial 0 in `schedulingFrom` matches no thread and the first
    // caller is always followed.
    thread_local const juce::uint64 number = last.fetch_add (1, std::memory_order_relaxed) + 1;
    return number;
}
} // namespace

void TrackWorkers::followSchedulingOfCaller (juce::uint64 caller) noexcept
{
    // Stored before the query, so a failure is not retried on every run() from the same caller.
    schedulingFrom = caller;
    int policy = SCHED_OTHER;
    sched_param param{};

    if (pthread_getschedparam (pthread_self(), &policy, &param) != 0)
        return;

    for (auto& worker : threads)
        pthread_setschedparam ((pthread_t)worker->getThreadId(), policy, &param);
}

void TrackWorkers::run (int numJobs, JobFunction job, void* context) noexcept
{
    if (numJobs <= 0)
        return;

    waitUntilStarted();

    if (threads.empty() || numJobs == 1)
    {
        for (int i = 0; i < numJobs; ++i)
            job (context, i);

        return;
    }

    if (const auto caller = threadNumber(); caller != schedulingFrom)
        followSchedulingOfCaller (caller);

    currentJob.store (job, std::memory_order_release);
    currentContext.store (context, std::memory_order_release);
    jobsLeft.store (numJobs, std::memory_order_release);
    nextJob.store (0, std::memory_order_release);
    jobCount.store (numJobs, std::memory_order_release);
    wakeUpsDone.store (0, std::memory_order_release);

    // The caller takes a share itself: with 7 workers, 3 jobs wake 2 of them and 20 jobs wake all
    // 7.
    const int helpers = juce::jmin ((int)threads.size(), numJobs - 1);

    for (int i = 0; i < helpers; ++i)
        sem_post (&wakeUp);

    runSomeJobs();

    // Every worker woken for this stage must be done with it before the next
    // stage rewrites what it reads.
    while (jobsLeft.load (std::memory_order_acquire) > 0 || wakeUpsDone.load (std::memory_order_acquire) < helpers)
        std::this_thread::yield();
}

//==============================================================================
IdleSignal::IdleSignal()
{
    sem_init (&semaphore, 0, 0);
}

IdleSignal::~IdleSignal()
{
    sem_destroy (&semaphore);
}

void IdleSignal::post (int count) noexcept
{
    for (int i = 0; i < count; ++i)
        sem_post (&semaphore);
}

void IdleSignal::wait() noexcept
{
    while (sem_wait (&semaphore) != 0)
    {
    }
}

void IdleSignal::drain() noexcept
{
    while (sem_trywait (&semaphore) == 0)
    {
    }
}

//==============================================================================
void TaskQueue::prepare (int capacity)
{
    // The size is a power of two so that a mask can replace the modulo: capacity 5 gives 8 cells
    // and mask 7.
    size_t size = 2;

    while (size < (size_t)juce::jmax (2, capacity))
        size *= 2;

    cells = std::make_unique<Cell[]> (size);
    mask = size - 1;

    // A cell whose sequence equals a push position is free for that push.
    for (size_t i = 0; i < size; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);

    pushPosition.store (0, std::memory_order_relaxed);
    popPosition.store (0, std::memory_order_relaxed);
}

bool TaskQueue::push (int task) noexcept
{
    auto position = pushPosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        // Zero means the cell is free for this position, negative that it still holds a task from
        // the previous lap, positive that another push has claimed the position.
        const auto difference = (std::ptrdiff_t)sequence - (std::ptrdiff_t)position;

        if (difference == 0)
        {
            if (pushPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.task = task;
                // Publishes the task: pop() at this position looks for exactly position + 1, and
                // the release makes the task visible first.
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            // With 2 cells both filled, position 2 meets cell 0 at sequence 1, a difference of -1:
            // full.
            return false;
        }
        else
        {
            position = pushPosition.load (std::memory_order_relaxed);
        }
    }
}

bool TaskQueue::pop (int& task) noexcept
{
    auto position = popPosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t)sequence - (std::ptrdiff_t) (position + 1);

        if (difference == 0)
        {
            if (popPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                task = cell.task;
                // Frees the cell for the push one lap later: with 8 cells, popping position 2
                // stores 10, which maps to cell 2 again.
                cell.sequence.store (position + mask + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            // Also reached when a push has claimed this position but not yet published its task.
            return false;
        }
        else
        {
            position = popPosition.load (std::memory_order_relaxed);
        }
    }
}

} // namespace vexadaw::engine
