#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace vexadaw::engine
{

/** Remembers the thread that created an object (the message thread of the
    program, or k4's main thread) so that model APIs can assert they are called
    from it. The check costs nothing in release builds. */
class OwnerThread
{
public:
    OwnerThread() noexcept
        : owner (juce::Thread::getCurrentThreadId())
    {
    }

    bool isCurrentThread() const noexcept { return juce::Thread::getCurrentThreadId() == owner; }

    /** Makes the calling thread the owner: for an object built on a worker
        and handed to the thread that goes on with it, once the worker is done
        with it (the hand-over must order the two, as a join or a lock does). */
    void adoptCurrentThread() noexcept { owner = juce::Thread::getCurrentThreadId(); }

private:
    juce::Thread::ThreadID owner;
};

} // namespace vexadaw::engine

/** Asserts that the calling thread owns the object. In a debug build (the
    ThreadSanitizer build among them) a violation is logged and aborts, so a
    test cannot pass over it; release builds check nothing. */
#if JUCE_DEBUG
#define VEXA_ASSERT_OWNER_THREAD(ownerThread)                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (ownerThread).isCurrentThread())                                                                         \
        {                                                                                                              \
            juce::logAssertion (__FILE__, __LINE__);                                                                   \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
#else
#define VEXA_ASSERT_OWNER_THREAD(ownerThread) ((void)0)
#endif
