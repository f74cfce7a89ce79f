#pragma once

#include <atomic>

namespace vexadaw::engine
{

/** A sequentially consistent fence split into a cheap half for the thread
    that passes it often (the audio thread, once per plug-in and block) and an
    expensive half for the thread that passes it rarely (the message thread,
    before it frees something the audio thread may have announced).

    The pattern it serves is the hazard-pointer handshake: one thread stores
    "I use X" and then loads "is X still current?", the other stores "X is no
    longer current" and then loads "does anyone use X?". Each side needs its
    store ordered before its load, which on its own takes a full fence (a
    locked instruction that waits for the store buffer to drain: tens of
    cycles for every plug-in of every 64-frame block). With light() on the
    frequent side and heavy() on the rare side the same guarantee holds: at
    least one of the two loads sees the other thread's store.

    On Linux heavy() is the membarrier system call, which runs a full fence
    on every thread of the process that is running at the time; light() then
    only keeps the compiler from moving the load above the store. Where the
    call is refused (an old kernel, a sandbox) or under ThreadSanitizer, which
    does not model it, both halves are full fences. */
class AsymmetricFence
{
public:
    /** The frequent side: between its store and its load. */
    static void light() noexcept
    {
        if (split)
            std::atomic_signal_fence (std::memory_order_seq_cst);
        else
            std::atomic_thread_fence (std::memory_order_seq_cst);
    }

    /** The rare side: between its store and its load. Costs a system call
        (microseconds) when the fence is split. */
    static void heavy() noexcept;

    /** Whether the split is in effect (else both halves are full fences). */
    static bool isSplit() noexcept { return split; }

private:
    // Set once while the program starts, before any thread that uses the
    // fence exists; read without synchronisation after that. A reader that
    // ran before it was set would take the full fence, which is never wrong.
    static bool split;
};

} // namespace vexadaw::engine
