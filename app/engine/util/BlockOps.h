#pragma once

#include "OrderedSum.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexadaw::engine::blockops
{

/** The engine's own passes over a block of samples (a send into its bus, a
    return into its track), in place of juce::FloatVectorOperations: the same
    product and sum per sample, each rounded on its own and never fused, so
    the same bits, in eight lanes where the processor has AVX (see
    OrderedSum::useAvx) and without a call per channel and pass. */
namespace detail
{
template <typename Op>
[[gnu::always_inline]] inline void forEachSample (float* __restrict d, const float* __restrict s, int n, Op op) noexcept
{
    for (int i = 0; i < n; ++i)
        d[i] = op (d[i], s[i]);
}

template <typename Op>
__attribute__ ((target ("avx"))) void forEachSampleAvx (float* __restrict d, const float* __restrict s, int n,
                                                        Op op) noexcept
{
    forEachSample (d, s, n, op);
}

template <typename Op>
void run (float* d, const float* s, int n, Op op) noexcept
{
    if (OrderedSum::useAvx())
        forEachSampleAvx (d, s, n, op);
    else
        forEachSample (d, s, n, op);
}
} // namespace detail

/** d = s * gain, d = s, d += s * gain or d += s over n samples; d and s
    must not overlap. */
inline void copyWithGain (float* d, const float* s, float gain, int n) noexcept
{
    detail::run (d, s, n, [gain] (float, float x) { return x * gain; });
}

inline void addWithGain (float* d, const float* s, float gain, int n) noexcept
{
    detail::run (d, s, n, [gain] (float y, float x) { return y + x * gain; });
}

inline void add (float* d, const float* s, int n) noexcept
{
    detail::run (d, s, n, [] (float y, float x) { return y + x; });
}

/** d = s * gain + 0 (d = s + 0 for a gain of 1): the bits of adding the
    (scaled) source to zeros, whose + 0 turns a -0 into 0, without reading d. */
inline void copyOntoZeros (float* d, const float* s, float gain, int n) noexcept
{
    if (gain == 1.0f)
        detail::run (d, s, n, [] (float, float x) { return x + 0.0f; });
    else
        detail::run (d, s, n, [gain] (float, float x) { return x * gain + 0.0f; });
}

/** What juce::AudioBuffer::addFrom (channel, start, source, n, gain) does,
    bit for bit and flag for flag: nothing for a gain of 0; onto a cleared
    buffer the (scaled) source is copied and the buffer is no longer
    cleared, its other channels keeping their zeros; else it is added. */
inline void addFrom (juce::AudioBuffer<float>& dest, int channel, int start, const float* source, int n,
                     float gain = 1.0f) noexcept
{
    if (gain == 0.0f || n <= 0)
        return;

    const bool wasClear = dest.hasBeenCleared();
    float* d = dest.getWritePointer (channel, start); // the buffer is not cleared from here on

    if (wasClear && gain == 1.0f)
        std::memcpy (d, source, sizeof (float) * (size_t)n);
    else if (wasClear)
        copyWithGain (d, source, gain, n);
    else if (gain == 1.0f)
        add (d, source, n);
    else
        addWithGain (d, source, gain, n);
}

} // namespace vexadaw::engine::blockops
