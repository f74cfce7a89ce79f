#pragma once

#include "../util/BatchFifo.h"

#include <juce_core/juce_core.h>

#include <array>

namespace vexadaw::engine
{

/** A note played on a track outside the timeline: an editor's audition of
    a pitch, heard through the track's instrument and effects whether the
    transport runs or not. */
struct GuideNoteEvent
{
    enum class Kind : juce::uint8
    {
        noteOn,
        noteOff,
        allOff ///< every guide note of the track
    };

    juce::int64 trackItemID = 0; ///< 0 with allOff: every track
    Kind kind = Kind::allOff;
    juce::uint8 channel = 0; ///< 0..15
    juce::uint8 note = 0;
    juce::uint8 velocity = 0; ///< 1..127 for a note-on
};

/** The lock-free way from the tracks' guide notes (message thread) to the
    one player that runs the edit's live plans (audio thread). Guide notes
    sound until turned off: the player keeps what each track has sounding, so
    an "all off" always ends them, whatever happened in between. */
class GuideNoteQueue
{
public:
    static constexpr int capacity = 512;

    /** Message thread: queues the events as one batch (the player sees all
        or none of them in one block); false when the queue is full. */
    bool push (const GuideNoteEvent* events, int num)
    {
        const juce::SpinLock::ScopedLockType lock (producers);
        return fifo.push (events, num);
    }

    /** Audio thread: hands every queued event, oldest first, to f. */
    template <typename Function>
    void popAll (Function&& f) noexcept
    {
        fifo.popAll (std::forward<Function> (f));
    }

private:
    juce::SpinLock producers;
    BatchFifo<GuideNoteEvent, capacity> fifo;
};

} // namespace vexadaw::engine
