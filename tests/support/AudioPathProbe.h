#pragma once

// Counts heap allocations, frees and mutex locks made while counting is on, to
// prove that the audio path makes none. Replaces malloc, calloc, realloc, free
// (operator new and delete and JUCE's heap blocks end there) and
// pthread_mutex_lock (std::mutex and juce::CriticalSection end there) for the
// whole test program: include this
// header in exactly one source file of a test executable. Under
// ThreadSanitizer, which owns those functions, nothing is replaced and
// audioPathProbeCounts is false: the tests then run without counting.
// Define VEXADAW_AUDIO_PATH_PROBE_COUNTERS_ONLY before including it in further
// source files of the same program to reach the counters.

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VEXADAW_AUDIO_PATH_PROBE 0
#else
#define VEXADAW_AUDIO_PATH_PROBE 1
#endif

namespace vexadaw::test
{
constexpr bool audioPathProbeCounts = VEXADAW_AUDIO_PATH_PROBE != 0;
inline std::atomic<bool> countAudioPath{ false };
inline std::atomic<int> audioPathAllocations{ 0 }, audioPathLocks{ 0 }, audioPathFrees{ 0 };
inline std::atomic<bool> countOneThread{ false };
inline std::atomic<pthread_t> countedThread{};

inline bool isCountingHere() noexcept
{
    return countAudioPath.load (std::memory_order_relaxed) &&
           (! countOneThread.load (std::memory_order_relaxed) ||
            pthread_equal (countedThread.load (std::memory_order_relaxed), pthread_self()) != 0);
}

/** Counts from construction to destruction, on every thread or (with
    callingThreadOnly) on the constructing thread alone, so that a background
    thread working beside the audio path is not counted. */
struct AudioPathCount
{
    explicit AudioPathCount (bool callingThreadOnly = false)
    {
        audioPathAllocations = 0;
        audioPathLocks = 0;
        audioPathFrees = 0;
        countedThread = pthread_self();
        countOneThread = callingThreadOnly;
        countAudioPath = true;
    }

    ~AudioPathCount()
    {
        countAudioPath = false;
        countOneThread = false;
    }

    void pause() { countAudioPath = false; }
    void resume() { countAudioPath = true; }
};

/** Counts on the calling thread only, from construction to destruction (for
    a callback on a device's thread while other threads of the process go on
    allocating). The totals are not reset: reset them before the first use. */
struct ThreadAudioPathCount
{
    ThreadAudioPathCount()
    {
        countedThread = pthread_self();
        countOneThread = true;
        countAudioPath = true;
    }

    ~ThreadAudioPathCount()
    {
        countAudioPath = false;
        countOneThread = false;
    }
};
} // namespace vexadaw::test

#if VEXADAW_AUDIO_PATH_PROBE && ! defined(VEXADAW_AUDIO_PATH_PROBE_COUNTERS_ONLY)
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        if (vexadaw::test::isCountingHere())
            ++vexadaw::test::audioPathAllocations;

        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        if (vexadaw::test::isCountingHere())
            ++vexadaw::test::audioPathAllocations;

        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        if (vexadaw::test::isCountingHere())
            ++vexadaw::test::audioPathAllocations;

        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr && vexadaw::test::isCountingHere())
            ++vexadaw::test::audioPathFrees;

        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using LockFunction = int (*) (pthread_mutex_t*);
        static const auto realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        if (vexadaw::test::isCountingHere())
            ++vexadaw::test::audioPathLocks;

        return realLock (mutex);
    }
}
#endif
