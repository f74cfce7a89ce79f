#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexadaw::engine
{

/** A fixed delay of whole samples for up to two channels, used to line up
    signal paths of different latency.

    prepare() allocates (message thread); process() and copyStateFrom() never
    allocate (audio thread). A line with a delay of 0 passes audio untouched.

    A line prepared with a history keeps at least that many past samples
    whatever its delay, so a line of another delay that takes it over (a live
    plan whose latencies changed) goes on from the same signal: it glides from
    the old delay to its own over fadeSamples instead of starting silent. */
class DelayLine
{
public:
    /** Sizes the line for delaySamples (>= 0) and blocks of up to maxBlock
        frames, silent, keeping at least historySamples past samples. */
    void prepare (int delaySamples, int maxBlock, int historySamples = 0)
    {
        delay = juce::jmax (0, delaySamples);
        writePos = 0;
        fadeLeft = 0;
        const int kept = juce::jmax (delay, historySamples);
        store.setSize (2, kept > 0 ? kept + juce::jmax (1, maxBlock) : 0);
        store.clear();
    }

    int getDelay() const noexcept { return delay; }

    /** Silences what the line holds, as prepare() leaves it. Audio thread. */
    void clear() noexcept
    {
        store.clear();
        fadeLeft = 0;
    }

    /** True when process() does nothing at all: no delay and no history kept. */
    bool isEmpty() const noexcept { return store.getNumSamples() == 0; }

    /** Delays channels 0 and 1 of buffer over [start, start + n) in place;
        n may not exceed the block size given to prepare(). */
    void process (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
    {
        const int length = store.getNumSamples();

        if (length == 0 || n <= 0)
            return;

        const int channels = juce::jmin (2, buffer.getNumChannels());
        const bool reads = delay > 0 || fadeLeft > 0;

        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono buffer still advances both lanes so their positions agree.
            float* io = ch < channels ? buffer.getWritePointer (ch, start) : nullptr;
            auto* line = store.getWritePointer (ch);
            int w = writePos, left = fadeLeft;

            for (int i = 0; i < n; ++i)
            {
                line[w] = io != nullptr ? io[i] : 0.0f;

                if (io != nullptr && reads)
                {
                    const int r = w - delay;
                    float out = line[r < 0 ? r + length : r];

                    if (left > 0)
                    {
                        const int f = w - fadeFrom;
                        const float old = line[f < 0 ? f + length : f];
                        const float toNew = 1.0f - (float)left / (float)fadeSamples;
                        out = old + (out - old) * toNew;
                        --left;
                    }

                    io[i] = out;
                }
                else if (left > 0)
                {
                    --left;
                }

                if (++w == length)
                    w = 0;
            }
        }

        fadeLeft = juce::jmax (0, fadeLeft - n);
        writePos = (writePos + n) % length;
    }

    /** Takes over another line's contents: all of them when both have the
        same size and delay; else the past samples both can hold, gliding from
        the other line's delay to this one's. False when either line keeps
        nothing. */
    bool copyStateFrom (const DelayLine& other) noexcept
    {
        const int length = store.getNumSamples(), otherLength = other.store.getNumSamples();

        if (other.delay == delay && otherLength == length)
        {
            for (int ch = 0; ch < store.getNumChannels(); ++ch)
                store.copyFrom (ch, 0, other.store, ch, 0, length);

            writePos = other.writePos;
            fadeLeft = other.fadeLeft;
            fadeFrom = other.fadeFrom;
            return true;
        }

        if (length == 0 || otherLength == 0)
            return false;

        // The newest samples of the other line end where this one writes next.
        const int kept = juce::jmin (length, otherLength);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* line = store.getWritePointer (ch);
            const auto* from = other.store.getReadPointer (ch);

            for (int k = 1; k <= kept; ++k)
                line[(writePos - k + length * 2) % length] = from[(other.writePos - k + otherLength * 2) % otherLength];
        }

        // What the other line was playing, as far as this one can reach back.
        fadeFrom = juce::jmin (other.delay, length - 1);
        fadeLeft = fadeFrom != delay ? fadeSamples : 0;
        return true;
    }

    static constexpr int fadeSamples = 1024;

private:
    juce::AudioBuffer<float> store;
    int delay = 0, writePos = 0;
    int fadeFrom = 0, fadeLeft = 0;
};

} // namespace vexadaw::engine
