/*
 * Runs one built-in effect over a pair of input buffers and supplies the tones and meters used to
 * judge the result. A test builds its inputs, passes them to renderEffect, then reduces an output
 * to a single number such as a tone's amplitude or its true peak. Nothing is kept between calls,
 * as each render creates its own effect. Measuring ranges are half-open sample indices that go
 * through clampRange before use.
 */
#include "EffectHarness.h"

#include "plugins/faust/BuiltinDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace effecttest
{
Stereo renderEffect (const std::string& id, const Controls& controls, const Buffer& left, const Buffer& right,
                     int sampleRate, int blockSize)
{
    auto effect = vexadaw::createBuiltinDsp (id);
    if (effect == nullptr)
    {
        // Silent outputs of the right length keep the calling test's measurements defined.
        ADD_FAILURE() << "no built-in effect " << id;
        const auto frames = std::min (left.size(), right.size());
        return { Buffer (frames, 0.0f), Buffer (frames, 0.0f) };
    }

    vexadaw::probe::RenderSpec spec;
    spec.sampleRate = sampleRate;
    spec.frames = (int)std::min (left.size(), right.size());
    spec.blockSize = blockSize;
    spec.controls = controls;
    spec.inputs = { left, right };

    // Every control named by a test must exist, or the test would measure defaults.
    effect->init (sampleRate);
    vexadaw::probe::ProbeUI ui;
    effect->buildUserInterface (&ui);
    // A fatal gtest assertion returns without a value, so it cannot stand in a function returning
    // Stereo. The render therefore still runs after a misspelt name.
    for (const auto& entry : controls)
        EXPECT_TRUE (ui.zones.count (entry.first) == 1) << id << " has no control " << entry.first;

    auto out = vexadaw::probe::render (*effect, spec);
    return { std::move (out[0]), std::move (out[1]) };
}

Buffer constant (int frames, float value)
{
    return Buffer ((size_t)frames, value);
}

Buffer sine (int frames, double frequency, double sampleRate, double amplitude, double phase)
{
    Buffer b ((size_t)frames);
    for (int i = 0; i < frames; ++i)
        b[(size_t)i] = (float)(amplitude * std::sin (2.0 * M_PI * frequency * i / sampleRate + phase));
    return b;
}

Buffer add (const Buffer& a, const Buffer& b)
{
    Buffer sum (std::min (a.size(), b.size()));
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = a[i] + b[i];
    return sum;
}

double toneAmplitude (const Buffer& b, double frequency, double sampleRate, int from, int to)
{
    auto [f, t] = vexadaw::probe::clampRange (b, from, to);
    const double w = 2.0 * M_PI * frequency / sampleRate;
    double re = 0.0, im = 0.0;
    for (size_t i = f; i < t; ++i)
    {
        re += b[i] * std::cos (w * (double)i);
        im -= b[i] * std::sin (w * (double)i);
    }
    // A sine of amplitude A over N samples correlates to A * N / 2, hence the factor 2 / N. The
    // result is exact when the range holds a whole number of half cycles; hypot drops the phase.
    // An empty range gives 0.
    return t > f ? 2.0 * std::hypot (re, im) / (double)(t - f) : 0.0;
}

double truePeak (const Buffer& b, int from, int to)
{
    // A long Blackman-windowed sinc resolves a few tenths of a dB of overshoot
    // between samples for content well below Nyquist.
    constexpr long halfTaps = 32;
    constexpr int factor = 8;
    auto [f, t] = vexadaw::probe::clampRange (b, from, to);
    double best = 0.0;
    for (size_t n = f; n + 1 < t; ++n)
    {
        for (int phase = 0; phase < factor; ++phase)
        {
            const double at = (double)n + (double)phase / factor;
            double acc = 0.0;
            for (long k = (long)n - halfTaps + 1; k <= (long)n + halfTaps; ++k)
            {
                if (k < 0 || (size_t)k >= b.size())
                    continue;
                const double d = at - (double)k;
                const double sinc = std::abs (d) < 1e-12 ? 1.0 : std::sin (M_PI * d) / (M_PI * d);
                const double u = (d + (double)halfTaps) / (2.0 * (double)halfTaps);
                // The Blackman window is 1 at d = 0 and falls to 0 at d = -32, so phase 0 returns
                // the sample itself.
                const double window = 0.42 - 0.5 * std::cos (2.0 * M_PI * u) + 0.08 * std::cos (4.0 * M_PI * u);
                acc += b[(size_t)k] * sinc * window;
            }
            best = std::max (best, std::abs (acc));
        }
    }
    return best;
}

double toDb (double gain)
{
    // The floor turns silence into -600 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (gain, 1e-30));
}

float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
} // namespace effecttest
