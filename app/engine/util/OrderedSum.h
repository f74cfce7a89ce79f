#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace vexadaw::engine
{

/** Adds blocks of stereo audio into a buffer in a fixed order, giving the
    bits that juce::AudioBuffer::addFrom would, called for channels 0 and 1
    of each block in turn: onto a cleared buffer channel 0 of the first block
    is copied and channel 1 added to the zeros. Each block is read once and
    the sum written once per tile of samples, instead of one pass over the
    buffer per block and channel. Summing always in the order of add(), it
    keeps a render byte-identical whatever the thread count.

    Audio thread; never allocates. The sum is complete once the object is
    destroyed. */
class OrderedSum
{
public:
    OrderedSum (juce::AudioBuffer<float>& destination, int numSamples) noexcept
        : dest (destination)
        , n (numSamples)
    {
    }

    ~OrderedSum() { flush(); }

    /** Queues the block starting at sample `start` of b (channels 0 and 1). */
    void add (const juce::AudioBuffer<float>& b, int start) noexcept
    {
        left[(size_t)count] = b.getReadPointer (0, start);
        right[(size_t)count] = b.getReadPointer (1, start);

        if (++count == maxBlocks)
            flush();
    }

private:
    static constexpr int maxBlocks = 32, tile = 16;

    /** acc = first (or dest + first), then + every further block, in order. */
    template <int Length>
    void sumTile (float* d, const std::array<const float*, maxBlocks>& src, int at, int length, bool copyFirst) noexcept
    {
        float acc[tile];
        const int m = Length > 0 ? Length : length;

        for (int j = 0; j < m; ++j)
            acc[j] = copyFirst ? src[0][at + j] : d[at + j] + src[0][at + j];

        for (int k = 1; k < count; ++k)
            for (int j = 0; j < m; ++j)
                acc[j] += src[(size_t)k][at + j];

        for (int j = 0; j < m; ++j)
            d[at + j] = acc[j];
    }

    void flush() noexcept
    {
        if (count == 0 || n <= 0)
            return;

        const bool wasClear = dest.hasBeenCleared();
        auto* d0 = dest.getWritePointer (0);
        auto* d1 = dest.getWritePointer (1);
        int at = 0;

        for (; at + tile <= n; at += tile)
        {
            sumTile<tile> (d0, left, at, tile, wasClear);
            sumTile<tile> (d1, right, at, tile, false);
        }

        if (at < n)
        {
            sumTile<0> (d0, left, at, n - at, wasClear);
            sumTile<0> (d1, right, at, n - at, false);
        }

        count = 0;
    }

    juce::AudioBuffer<float>& dest;
    const int n;
    // The first `count` are set. Not cleared: that would cost more than
    // summing a few blocks.
    std::array<const float*, maxBlocks> left, right;
    int count = 0;
};

} // namespace vexadaw::engine
