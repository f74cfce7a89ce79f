#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexadaw::engine
{

/** A fixed delay of whole samples for up to two channels, used to line up
    signal paths of different latency.

    prepare() allocates (message thread); process() and copyStateFrom() never
    allocate (audio thread). A line with a delay of 0 passes audio untouched. */
class DelayLine
{
public:
    /** Sizes the line for delaySamples (>= 0) and blocks of up to maxBlock
        frames, silent. */
    void prepare (int delaySamples, int maxBlock)
    {
        delay = juce::jmax (0, delaySamples);
        writePos = 0;
        store.setSize (2, delay > 0 ? delay + juce::jmax (1, maxBlock) : 0);
        store.clear();
    }

    int getDelay() const noexcept { return delay; }

    /** Delays channels 0 and 1 of buffer over [start, start + n) in place;
        n may not exceed the block size given to prepare(). */
    void process (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
    {
        if (delay == 0 || n <= 0)
            return;

        const int length = store.getNumSamples();
        const int channels = juce::jmin (2, buffer.getNumChannels());

        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono buffer still advances both lanes so their positions agree.
            float* io = ch < channels ? buffer.getWritePointer (ch, start) : nullptr;
            auto* line = store.getWritePointer (ch);
            int w = writePos;

            for (int i = 0; i < n; ++i)
            {
                line[w] = io != nullptr ? io[i] : 0.0f;
                const int r = w - delay;

                if (io != nullptr)
                    io[i] = line[r < 0 ? r + length : r];

                if (++w == length)
                    w = 0;
            }
        }

        writePos = (writePos + n) % length;
    }

    /** Takes over another line's contents when both have the same size. */
    bool copyStateFrom (const DelayLine& other) noexcept
    {
        if (other.delay != delay || other.store.getNumSamples() != store.getNumSamples())
            return false;

        for (int ch = 0; ch < store.getNumChannels(); ++ch)
            store.copyFrom (ch, 0, other.store, ch, 0, store.getNumSamples());

        writePos = other.writePos;
        return true;
    }

private:
    juce::AudioBuffer<float> store;
    int delay = 0, writePos = 0;
};

} // namespace vexadaw::engine
