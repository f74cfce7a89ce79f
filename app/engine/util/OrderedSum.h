#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>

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

    /** Whether sums use eight-lane vectors: where the processor and the
        system support AVX, unless a test turned them off to check the
        four-lane path. Either gives the same bits. */
    static bool& useAvx() noexcept
    {
        static bool use = __builtin_cpu_supports ("avx");
        return use;
    }

    /** Queues the block starting at sample `start` of b (channels 0 and 1),
        each channel scaled on the way as juce::AudioBuffer::applyGain would
        have scaled it in place: unchanged for a gain of 1, silence for 0,
        else each sample times the gain. So a track's last gain can be
        applied as it is summed, with the bits of applying it first. */
    void add (const juce::AudioBuffer<float>& b, int start, float leftGain = 1.0f, float rightGain = 1.0f) noexcept
    {
        left[(size_t)count] = b.getReadPointer (0, start);
        right[(size_t)count] = b.getReadPointer (1, start);
        leftGains[(size_t)count] = leftGain;
        rightGains[(size_t)count] = rightGain;

        if (++count == maxBlocks)
            flush();
    }

private:
    static constexpr int maxBlocks = 32, tile = 16, wideTile = 32;
    using Blocks = std::array<const float*, maxBlocks>;
    using Gains = std::array<float, maxBlocks>;

    /** acc = first (or dest + first), then + every further block, in order;
        each block scaled as add() says. One function with the accumulator
        in registers: the gain's three cases are branches per block and tile. */
    template <int Length>
    void sumTile (float* d, const Blocks& src, const Gains& gains, int at, int length, bool copyFirst) noexcept
    {
        float acc[tile];
        const int m = Length > 0 ? Length : length;
        int k = 0;

        if (copyFirst)
        {
            const float* s = src[0] + at;
            const float g = gains[0];
            k = 1;

            if (g == 1.0f)
                for (int j = 0; j < m; ++j)
                    acc[j] = s[j];
            else if (g == 0.0f)
                for (int j = 0; j < m; ++j)
                    acc[j] = 0.0f;
            else
                for (int j = 0; j < m; ++j)
                    acc[j] = s[j] * g;
        }
        else
        {
            for (int j = 0; j < m; ++j)
                acc[j] = d[at + j];
        }

        for (; k < count; ++k)
        {
            const float* s = src[(size_t)k] + at;
            const float g = gains[(size_t)k];

            if (g == 1.0f)
                for (int j = 0; j < m; ++j)
                    acc[j] += s[j];
            else if (g == 0.0f)
                for (int j = 0; j < m; ++j)
                    acc[j] += 0.0f; // turns -0 into 0, as adding a cleared block does
            else
                for (int j = 0; j < m; ++j)
                    acc[j] += s[j] * g;
        }

        for (int j = 0; j < m; ++j)
            d[at + j] = acc[j];
    }

    /** sumTile over wideTile samples with the accumulator in vector
        registers, four lanes each: the same additions and products per
        sample, so the same bits, with a fraction of the instructions. */
    using Lanes = float __attribute__ ((vector_size (16)));
    static constexpr int lanes = 4, vectors = wideTile / lanes;

    static Lanes load (const float* p) noexcept
    {
        Lanes v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    void sumWideTile (float* d, const Blocks& src, const Gains& gains, int at, bool copyFirst) noexcept
    {
        Lanes acc[vectors];
        int k = 0;

        if (copyFirst)
        {
            const float* s = src[0] + at;
            const float g = gains[0];
            const Lanes gain{ g, g, g, g };
            k = 1;

            for (int v = 0; v < vectors; ++v)
                acc[v] = g == 1.0f ? load (s + v * lanes) : (g == 0.0f ? Lanes{} : load (s + v * lanes) * gain);
        }
        else
        {
            for (int v = 0; v < vectors; ++v)
                acc[v] = load (d + at + v * lanes);
        }

        for (; k < count; ++k)
        {
            const float* s = src[(size_t)k] + at;
            const float g = gains[(size_t)k];
            const Lanes gain{ g, g, g, g };

            if (g == 1.0f)
                for (int v = 0; v < vectors; ++v)
                    acc[v] += load (s + v * lanes);
            else if (g == 0.0f)
                for (int v = 0; v < vectors; ++v)
                    acc[v] += Lanes{}; // turns -0 into 0, as adding a cleared block does
            else
                for (int v = 0; v < vectors; ++v)
                    acc[v] += load (s + v * lanes) * gain;
        }

        std::memcpy (d + at, acc, sizeof acc);
    }

    /** sumWideTile over avxTile samples in eight-lane vectors, for
        processors with AVX: again the same additions and products per
        sample. Only AVX itself is enabled here, not FMA, so no product and
        sum can be fused into one rounding. */
    using Lanes8 = float __attribute__ ((vector_size (32)));
    static constexpr int avxTile = 64, avxVectors = avxTile / 8;

    __attribute__ ((target ("avx"))) void sumAvxTile (float* d, const Blocks& src, const Gains& gains, int at,
                                                      bool copyFirst) noexcept
    {
        Lanes8 acc[avxVectors];
        int k = 0;

        if (copyFirst)
        {
            const float* s = src[0] + at;
            const float g = gains[0];
            const Lanes8 gain{ g, g, g, g, g, g, g, g };
            k = 1;

            if (g == 1.0f)
                std::memcpy (acc, s, sizeof acc);
            else if (g == 0.0f)
                for (auto& a : acc)
                    a = Lanes8{};
            else
                for (int v = 0; v < avxVectors; ++v)
                {
                    Lanes8 x;
                    std::memcpy (&x, s + v * 8, sizeof x);
                    acc[v] = x * gain;
                }
        }
        else
        {
            std::memcpy (acc, d + at, sizeof acc);
        }

        for (; k < count; ++k)
        {
            const float* s = src[(size_t)k] + at;
            const float g = gains[(size_t)k];
            const Lanes8 gain{ g, g, g, g, g, g, g, g };

            for (int v = 0; v < avxVectors; ++v)
            {
                Lanes8 x;
                std::memcpy (&x, s + v * 8, sizeof x);

                if (g == 1.0f)
                    acc[v] += x;
                else if (g == 0.0f)
                    acc[v] += Lanes8{}; // turns -0 into 0, as adding a cleared block does
                else
                    acc[v] += x * gain;
            }
        }

        std::memcpy (d + at, acc, sizeof acc);
    }

    void flush() noexcept
    {
        if (count == 0 || n <= 0)
            return;

        const bool wasClear = dest.hasBeenCleared();
        auto* d0 = dest.getWritePointer (0);
        auto* d1 = dest.getWritePointer (1);
        int at = 0;

        if (useAvx())
            for (; at + avxTile <= n; at += avxTile)
            {
                sumAvxTile (d0, left, leftGains, at, wasClear);
                sumAvxTile (d1, right, rightGains, at, false);
            }

        for (; at + wideTile <= n; at += wideTile)
        {
            sumWideTile (d0, left, leftGains, at, wasClear);
            sumWideTile (d1, right, rightGains, at, false);
        }

        for (; at + tile <= n; at += tile)
        {
            sumTile<tile> (d0, left, leftGains, at, tile, wasClear);
            sumTile<tile> (d1, right, rightGains, at, tile, false);
        }

        if (at < n)
        {
            sumTile<0> (d0, left, leftGains, at, n - at, wasClear);
            sumTile<0> (d1, right, rightGains, at, n - at, false);
        }

        count = 0;
    }

    juce::AudioBuffer<float>& dest;
    const int n;
    // The first `count` are set. Not cleared: that would cost more than
    // summing a few blocks.
    Blocks left, right;
    Gains leftGains, rightGains;
    int count = 0;
};

} // namespace vexadaw::engine
