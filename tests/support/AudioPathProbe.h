#pragma once

// Counts heap allocations and mutex locks made while counting is on, to prove
// that the audio path makes none. Replaces malloc, calloc, realloc (operator
// new and JUCE's heap blocks end there) and pthread_mutex_lock (std::mutex and
// juce::CriticalSection end there) for the whole test program: include this
// header in exactly one source file of a test executable.

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

namespace vexadaw::test
{
inline std::atomic<bool> countAudioPath{ false };
inline std::atomic<int> audioPathAllocations{ 0 }, audioPathLocks{ 0 };

/** Counts from construction to destruction (on every thread). */
struct AudioPathCount
{
    AudioPathCount()
    {
        audioPathAllocations = 0;
        audioPathLocks = 0;
        countAudioPath = true;
    }

    ~AudioPathCount() { countAudioPath = false; }

    void pause() { countAudioPath = false; }
    void resume() { countAudioPath = true; }
};
} // namespace vexadaw::test

extern "C"
{
    // ThreadSanitizer owns the allocator and calls malloc before it can
    // track instrumented calls, so its build counts locks only; the other
    // builds count allocations as well.
#if ! defined(__SANITIZE_THREAD__)
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        if (vexadaw::test::countAudioPath.load (std::memory_order_relaxed))
            ++vexadaw::test::audioPathAllocations;

        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        if (vexadaw::test::countAudioPath.load (std::memory_order_relaxed))
            ++vexadaw::test::audioPathAllocations;

        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        if (vexadaw::test::countAudioPath.load (std::memory_order_relaxed))
            ++vexadaw::test::audioPathAllocations;

        return __libc_realloc (p, size);
    }
#endif

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using LockFunction = int (*) (pthread_mutex_t*);
        static const auto realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        if (vexadaw::test::countAudioPath.load (std::memory_order_relaxed))
            ++vexadaw::test::audioPathLocks;

        return realLock (mutex);
    }
}
