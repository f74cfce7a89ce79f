#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>
#include <utility>

namespace vexadaw::engine
{

namespace detail
{
/** A vector of Width floats for the compiler's vector extensions. */
template <int Width>
struct FloatVector;

template <>
struct FloatVector<4>
{
    using Type = float __attribute__ ((vector_size (16)));
};

template <>
struct FloatVector<8>
{
    using Type = float __attribute__ ((vector_size (32)));
};
} // namespace detail

/** Adds blocks of stereo audio into a buffer in a fixed order, giving the
    bits that juce::AudioBuffer::addFrom would, called for channels 0 and 1
    of each block in turn: onto a cleared buffer channel 0 of the first block
    is copied and channel 1 added to the zeros. Each block is read once and
    the sum written once per tile of samples, instead of one pass over the
    buffer per block and channel. Summing always in the order of add(), it
    keeps a render byte-identical whatever the thread count.

    With `replace` the sum takes the place of what the buffer holds, as if
    it had been cleared first (the same bits, without the pass that clears
    it): a sum of no block leaves it cleared.

    Audio thread; never allocates. The sum is complete once the object is
    destroyed. */
class OrderedSum
{
public:
    OrderedSum (juce::AudioBuffer<float>& destination, int numSamples, bool replace = false) noexcept
        : dest (destination)
        , n (numSamples)
        , replacing (replace)
    {
    }

    ~OrderedSum()
    {
        flush();

        if (replacing)
            dest.clear();
    }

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

    /** Where a tile's sum starts: from the buffer's samples, from the first
        block (scaled), or from zeros. */
    enum class Start
    {
        fromDest,
        copyFirst,
        fromZero
    };
    using Blocks = std::array<const float*, maxBlocks>;
    using Gains = std::array<float, maxBlocks>;

    /** acc = first (or dest + first), then + every further block, in order;
        each block scaled as add() says. One function with the accumulator
        in registers: the gain's three cases are branches per block and tile. */
    template <int Length>
    void sumTile (float* d, const Blocks& src, const Gains& gains, int at, int length, Start start) noexcept
    {
        float acc[tile];
        const int m = Length > 0 ? Length : length;
        int k = 0;

        if (start == Start::copyFirst)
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
        else if (start == Start::fromZero)
        {
            for (int j = 0; j < m; ++j)
                acc[j] = 0.0f;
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

    /** sumTile over Tile samples with the accumulator in vector registers
        of Width floats: the same additions and products per sample, so the
        same bits, with a fraction of the instructions. Every vector is
        loaded and stored on its own (a copy of the whole accumulator would
        keep it in memory, a store and a reload per block). Always inlined,
        so that it takes the instruction set of the function it is part of. */
    template <int Width, int Tile>
    __attribute__ ((always_inline)) void sumVectorTile (float* d, const Blocks& src, const Gains& gains, int at,
                                                        Start start) noexcept
    {
        using Vector = typename detail::FloatVector<Width>::Type;
        constexpr int vectors = Tile / Width;
        Vector acc[(size_t)vectors];
        int k = 0;

        // Through a reference, not returned: a vector of eight floats as a
        // return value would change the ABI for code built without AVX.
        Vector x;
        const auto load = [&x] (const float* p) noexcept -> const Vector&
        {
            std::memcpy (&x, p, sizeof x);
            return x;
        };

        if (start == Start::copyFirst)
        {
            const float* s = src[0] + at;
            const float g = gains[0];
            k = 1;

            if (g == 1.0f)
            {
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[v] = load (s + v * Width);
            }
            else if (g == 0.0f)
            {
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[v] = Vector{};
            }
            else
            {
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[v] = load (s + v * Width) * g;
            }
        }
        else if (start == Start::fromZero)
        {
#pragma GCC unroll 16
            for (int v = 0; v < vectors; ++v)
                acc[v] = Vector{};
        }
        else
        {
#pragma GCC unroll 16
            for (int v = 0; v < vectors; ++v)
                acc[v] = load (d + at + v * Width);
        }

        for (; k < count; ++k)
        {
            const float* s = src[(size_t)k] + at;
            const float g = gains[(size_t)k];

            if (g == 1.0f)
            {
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[v] += load (s + v * Width);
            }
            else if (g == 0.0f)
            {
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[v] += Vector{}; // turns -0 into 0, as adding a cleared block does
            }
            else
            {
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[v] += load (s + v * Width) * g;
            }
        }

#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
            std::memcpy (d + at + v * Width, &acc[v], sizeof (Vector));
    }

    /** Four lanes, which every x86-64 processor has. */
    void sumWideTile (float* d, const Blocks& src, const Gains& gains, int at, Start start) noexcept
    {
        sumVectorTile<4, wideTile> (d, src, gains, at, start);
    }

    /** Eight lanes, for processors with AVX. Only AVX itself is enabled
        here, not FMA, so no product and sum can be fused into one rounding. */
    static constexpr int avxTile = 64;

    __attribute__ ((target ("avx"))) void sumAvxTile (float* d, const Blocks& src, const Gains& gains, int at,
                                                      Start start) noexcept
    {
        sumVectorTile<8, avxTile> (d, src, gains, at, start);
    }

    void flush() noexcept
    {
        if (count == 0 || n <= 0)
            return;

        // Onto a cleared buffer (or one being replaced) channel 0 starts as
        // a copy of the first block, channel 1 as zeros the blocks are added
        // to; else both start from what the buffer holds.
        const bool replace = std::exchange (replacing, false);
        const bool wasClear = replace || dest.hasBeenCleared();
        const auto left0 = wasClear ? Start::copyFirst : Start::fromDest;
        const auto right0 = replace ? Start::fromZero : Start::fromDest;
        auto* d0 = dest.getWritePointer (0);
        auto* d1 = dest.getWritePointer (1);
        int at = 0;

        if (useAvx())
            for (; at + avxTile <= n; at += avxTile)
            {
                sumAvxTile (d0, left, leftGains, at, left0);
                sumAvxTile (d1, right, rightGains, at, right0);
            }

        for (; at + wideTile <= n; at += wideTile)
        {
            sumWideTile (d0, left, leftGains, at, left0);
            sumWideTile (d1, right, rightGains, at, right0);
        }

        for (; at + tile <= n; at += tile)
        {
            sumTile<tile> (d0, left, leftGains, at, tile, left0);
            sumTile<tile> (d1, right, rightGains, at, tile, right0);
        }

        if (at < n)
        {
            sumTile<0> (d0, left, leftGains, at, n - at, left0);
            sumTile<0> (d1, right, rightGains, at, n - at, right0);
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
    bool replacing; // nothing summed yet, and the first blocks replace the buffer's samples
};

} // namespace vexadaw::engine
