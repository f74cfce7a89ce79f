#pragma once

#include <juce_core/juce_core.h>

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

private:
    juce::Thread::ThreadID owner;
};

} // namespace vexadaw::engine

#define VEXA_ASSERT_OWNER_THREAD(ownerThread) jassert ((ownerThread).isCurrentThread())
