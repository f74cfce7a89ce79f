#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace vexadaw::engine
{

/** Hands reference-counted objects (playback plans) from the message thread to
    the audio thread without locks, and hands the replaced ones back so that they
    are released off the audio thread.

    publish() and collectGarbage() run on one producer thread; acquire() on one
    consumer (audio) thread. The consumer never frees an object: the one it
    replaces goes to a retired slot that the producer empties. When that slot is
    still full, the consumer keeps its current object for one more call. */
template <typename ObjectType>
class LockFreeHandoff
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ObjectType>;

    ~LockFreeHandoff()
    {
        release (pending.exchange (nullptr));
        release (retired.exchange (nullptr));
        release (current);
    }

    /** Producer: offers a new object; an older offer not yet taken is released here. */
    void publish (Ptr object)
    {
        if (object != nullptr)
            object->incReferenceCount();

        release (pending.exchange (object.get()));
        collectGarbage();
    }

    /** Producer: releases objects the consumer has retired. */
    void collectGarbage() { release (retired.exchange (nullptr)); }

    /** Consumer: returns the object to use now, adopting a pending one when the
        retired slot is free. Never allocates, locks or frees. */
    ObjectType* acquire() noexcept
    {
        return acquire ([] (ObjectType*, ObjectType*) noexcept {});
    }

    /** The same; when it adopts a new object it first calls
        onSwap (previous, next), while the previous one (possibly null) is
        still certain to be alive. */
    template <typename SwapFunction>
    ObjectType* acquire (SwapFunction&& onSwap) noexcept
    {
        if (pending.load (std::memory_order_acquire) != nullptr && retired.load (std::memory_order_acquire) == nullptr)
        {
            if (auto* next = pending.exchange (nullptr))
            {
                onSwap (current, next);
                retired.store (current, std::memory_order_release);
                current = next;
            }
        }

        return current;
    }

    /** Consumer: the object in use, without adopting a pending one. */
    ObjectType* getCurrent() const noexcept { return current; }

private:
    static void release (ObjectType* object)
    {
        if (object != nullptr)
            object->decReferenceCount();
    }

    std::atomic<ObjectType*> pending{ nullptr };
    std::atomic<ObjectType*> retired{ nullptr };
    ObjectType* current = nullptr;
};

} // namespace vexadaw::engine
