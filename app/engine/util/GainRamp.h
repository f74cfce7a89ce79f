#pragma once

#include "BlockOps.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexadaw::engine
{

/** A gain that moves in a straight line to each new target.

    A ramp is placed in edit time: it starts at an edit sample and lasts a
    number of samples. A call that covers part of a ramp applies just that
    part, so a block cut in two anywhere gives the same gains, sample for
    sample, as one call over the whole. The gain of ramp sample k is the
    starting gain plus k increments, added one at a time as
    juce::AudioBuffer::applyGainRamp does; outside the ramp it is the target.

    Audio thread; never allocates. */
class GainRamp
{
public:
    /** Forgets any ramp: the next moveTo() starts at its target. */
    void reset() noexcept { valid = false; }

    float getTarget() const noexcept { return to; }

    /** Ramps from the gain at editSample to target over numSamples; holds
        the current ramp when target is its target already. A call from
        outside the current ramp ends it. */
    void moveTo (float target, juce::int64 editSample, int numSamples) noexcept
    {
        if (! valid)
        {
            from = to = target;
            length = 0;
            valid = true;
            return;
        }

        // A ramp that the blocks have left behind, or jumped back before, is
        // over: the gain is its target everywhere, and a loop that comes
        // round to its samples again must not play it again.
        if (length > 0 && (editSample >= start + length || editSample < start))
            length = 0;

        if (target == to)
            return;

        from = gainAt (editSample);
        to = target;
        start = editSample;
        length = from == to ? 0 : juce::jmax (1, numSamples);
        increment = length > 0 ? (to - from) / (float)length : 0.0f;
    }

    /** True when moveTo (target, ...) would change nothing and the gain is
        the target at every sample, wherever a block lies: a caller that finds
        its gain held need not work out the block's edit sample. */
    bool holds (float target) const noexcept { return valid && length == 0 && target == to; }

    /** True when the gain is the target all over [editSample, + numSamples). */
    bool isSteady (juce::int64 editSample, int numSamples) const noexcept
    {
        return length == 0 || editSample >= start + length || editSample + numSamples <= start;
    }

    /** Multiplies numSamples of a channel from startSample, the first being
        at editSample. */
    void apply (juce::AudioBuffer<float>& buffer, int channel, int startSample, int numSamples,
                juce::int64 editSample) const noexcept
    {
        forSegments (editSample, numSamples,
                     [&] (int offset, int n, float gain, bool ramp)
                     {
                         if (! ramp)
                         {
                             buffer.applyGain (channel, startSample + offset, n, gain);
                             return;
                         }

                         auto* d = buffer.getWritePointer (channel, startSample + offset);

                         for (int i = 0; i < n; ++i)
                         {
                             d[i] *= gain;
                             gain += increment;
                         }
                     });
    }

    /** Adds numSamples of source times the gain into a channel of dest from
        destStartSample, the first being at editSample. */
    void addFrom (juce::AudioBuffer<float>& dest, int channel, int destStartSample, const float* source, int numSamples,
                  juce::int64 editSample) const noexcept
    {
        forSegments (editSample, numSamples,
                     [&] (int offset, int n, float gain, bool ramp)
                     {
                         if (! ramp)
                         {
                             blockops::addFrom (dest, channel, destStartSample + offset, source + offset, n, gain);
                             return;
                         }

                         auto* d = dest.getWritePointer (channel, destStartSample + offset);

                         for (int i = 0; i < n; ++i)
                         {
                             d[i] += gain * source[offset + i];
                             gain += increment;
                         }
                     });
    }

private:
    /** The gain at an edit sample (the target outside the ramp). */
    float gainAt (juce::int64 editSample) const noexcept
    {
        if (length == 0 || editSample < start || editSample >= start + length)
            return to;

        float gain = from;

        for (auto k = start; k < editSample; ++k)
            gain += increment;

        return gain;
    }

    /** Calls fn (offset, length, gain, isRamp) for the part before, inside
        and after the ramp; inside, gain is that of the part's first sample. */
    template <typename Fn>
    void forSegments (juce::int64 editSample, int numSamples, Fn&& fn) const noexcept
    {
        if (isSteady (editSample, numSamples))
        {
            fn (0, numSamples, to, false);
            return;
        }

        const auto end = editSample + numSamples;
        const auto rampFrom = juce::jmax (editSample, start), rampTo = juce::jmin (end, start + length);

        if (rampFrom > editSample)
            fn (0, (int)(rampFrom - editSample), to, false);

        fn ((int)(rampFrom - editSample), (int)(rampTo - rampFrom), gainAt (rampFrom), true);

        if (rampTo < end)
            fn ((int)(rampTo - editSample), (int)(end - rampTo), to, false);
    }

    float from = 1.0f, to = 1.0f, increment = 0.0f;
    juce::int64 start = 0;
    int length = 0;
    bool valid = false;
};

} // namespace vexadaw::engine
