// The audio thread guard: JACK ends a client's process thread with an
// asynchronous pthread_cancel. A thread caught inside C++ code between two
// calls cannot be unwound and ends the whole program; once the guard has run
// on it, the cancellation waits for the thread's next wait.
#include "window/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <pthread.h>

using namespace vexadaw;

namespace
{
struct AudioThread
{
    std::atomic<bool> guarded{ false }, busy{ false };
    std::atomic<float> firstSample{ 1.0f };
    std::mutex lock;
    AudioThreadGuard guard;

    std::function<void()> callback = [] {};

    /** One "cycle" of a device: framework code that holds a lock around a
        callback that may throw (so the unwinder needs a handler for the
        spot) and spends a while before the call. */
    void process()
    {
        const std::lock_guard<std::mutex> held (lock);
        busy = true;
        for (volatile int i = 0; i < 2000000; i = i + 1)
        {
        }
        callback();
    }

    static void* run (void* arg)
    {
        auto& self = *static_cast<AudioThread*> (arg);
        // As JACK's client thread starts.
        pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        if (self.guarded)
        {
            float left[16], right[16];
            std::fill (left, left + 16, 0.5f);
            std::fill (right, right + 16, 0.5f);
            float* outputs[] = { left, right };
            self.guard.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 16, {});
            self.firstSample = left[0] + right[15];
        }
        for (;;)
        {
            self.process();
            pthread_testcancel(); // JACK waits for the next cycle here
        }
        return nullptr;
    }
};
} // namespace

TEST (AudioThreadGuard, AThreadCancelledInTheMiddleOfACycleEndsAtItsNextWait)
{
    AudioThread audio;
    audio.guarded = true;
    pthread_t thread;
    ASSERT_EQ (pthread_create (&thread, nullptr, &AudioThread::run, &audio), 0);
    while (! audio.busy)
        sched_yield();
    // As JACK deactivates the client: cancel, then join.
    pthread_cancel (thread);
    void* result = nullptr;
    ASSERT_EQ (pthread_join (thread, &result), 0);
    EXPECT_EQ (result, PTHREAD_CANCELED);
    EXPECT_EQ (audio.firstSample.load(), 0.0f) << "the guard clears the outputs it owns";
    EXPECT_TRUE (audio.lock.try_lock()) << "the cycle's lock was released by the unwinding";
    audio.lock.unlock();
}
