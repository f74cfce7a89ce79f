// Measured behaviour of the modulation and utility effects: the swept delays
// of chorus, flanger and widener (range and rate), tremolo depth, rate and
// stereo spread, the trim's gain and glide, polarity inversion and the
// widener's mono collapse.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace effecttest;
using vexadaw::probe::peak;

namespace
{
constexpr int rate = 44100;

// A click every `period` samples from `from` on.
Buffer clicks (int frames, int from, int period)
{
    Buffer b ((size_t)frames, 0.0f);
    for (int i = from; i < frames; i += period)
        b[(size_t)i] = 1.0f;
    return b;
}

// For each click, the delay in samples of its echo in `out`: the centroid of
// the output between minLag and period samples after the click (exact for
// the interpolators' taps, whose weights reproduce a linear ramp).
std::vector<std::pair<double, double>> echoDelays (const Buffer& out, int from, int period, int minLag)
{
    std::vector<std::pair<double, double>> delays;
    for (int click = from; click + period <= (int)out.size(); click += period)
    {
        double weight = 0.0, moment = 0.0;
        for (int i = click + minLag; i < click + period; ++i)
        {
            weight += out[(size_t)i];
            moment += (double)(i - click) * out[(size_t)i];
        }
        if (std::abs (weight) > 1.0e-6)
            delays.push_back ({ (double)click, moment / weight });
    }
    return delays;
}

std::pair<double, double> range (const std::vector<std::pair<double, double>>& series)
{
    double lo = 1.0e30, hi = -1.0e30;
    for (const auto& [t, v] : series)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    return { lo, hi };
}

// Cycles per second of a series sampled at the given frame times, from its
// rising crossings of the mean.
double cyclesPerSecond (const std::vector<std::pair<double, double>>& series)
{
    double mean = 0.0;
    for (const auto& s : series)
        mean += s.second;
    mean /= (double)series.size();
    std::vector<double> crossings;
    for (size_t i = 1; i < series.size(); ++i)
    {
        const auto [t0, a] = series[i - 1];
        const auto [t1, b] = series[i];
        if (a < mean && b >= mean)
            crossings.push_back (t0 + (t1 - t0) * (mean - a) / (b - a));
    }
    if (crossings.size() < 2)
        return 0.0;
    return (double)(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

std::vector<std::pair<double, double>> sampled (const Buffer& b, int from, int step)
{
    std::vector<std::pair<double, double>> s;
    for (int i = from; i < (int)b.size(); i += step)
        s.push_back ({ (double)i, b[(size_t)i] });
    return s;
}
} // namespace

TEST (Chorus, VoiceDelaySwingsAroundEighteenMillisecondsAtTheRate)
{
    const int period = 1200, frames = 4 * rate;
    const auto in = clicks (frames, rate / 2, period);
    for (const auto& [depth, rateHz] : { std::pair{ 1.0f, 2.0f }, std::pair{ 0.5f, 0.8f } })
    {
        SCOPED_TRACE (depth);
        const auto out = renderEffect (
            "fx_chorus", { { "voices", 1.0f }, { "mix", 1.0f }, { "depth", depth }, { "rate", rateHz } }, in, in, rate);
        const auto delays = echoDelays (out.left, rate / 2, period, 300);
        const auto [lo, hi] = range (delays);
        EXPECT_NEAR (lo * 1000.0 / rate, 18.0 - 7.0 * depth, 0.1);
        EXPECT_NEAR (hi * 1000.0 / rate, 18.0 + 7.0 * depth, 0.1);
        EXPECT_NEAR (cyclesPerSecond (delays), rateHz, 0.03 * rateHz);
    }

    // Depth 0: a fixed 18 ms (793.8 samples); mix 0: the dry input.
    const auto fixed =
        renderEffect ("fx_chorus", { { "depth", 0.0f }, { "voices", 1.0f }, { "mix", 1.0f } }, in, in, rate);
    for (const auto& [t, d] : echoDelays (fixed.left, rate / 2, period, 300))
        ASSERT_NEAR (d, 793.8, 1.0e-3) << t;
    const auto tone = sine (rate, 440.0, rate, 0.5);
    const auto dry = renderEffect ("fx_chorus", { { "mix", 0.0f } }, tone, tone, rate);
    EXPECT_EQ (dry.left, tone);
}

TEST (Chorus, WetGainIsShareOfVoicesAndEqualPower)
{
    // A constant input reaches every voice at full level, so the wet output
    // is sqrt(mix) whatever the number of voices, and the dry share is
    // sqrt(1 - mix).
    const auto one = constant (rate, 1.0f);
    for (float voices : { 1.0f, 2.0f, 3.0f })
        for (float mix : { 0.25f, 1.0f })
        {
            const auto out = renderEffect ("fx_chorus", { { "voices", voices }, { "mix", mix } }, one, one, rate);
            EXPECT_NEAR (out.left.back(), std::sqrt (mix) + std::sqrt (1.0f - mix), 1.0e-4)
                << voices << " voices, mix " << mix;
        }
}

TEST (Flanger, DelaySweepsFromOneToTenMillisecondsWithRightLeading)
{
    const int period = 600, frames = 5 * rate;
    const auto in = clicks (frames, rate / 2, period);
    const auto out = renderEffect (
        "fx_flanger", { { "depth", 1.0f }, { "feedback", 0.0f }, { "mix", 1.0f }, { "rate", 1.0f } }, in, in, rate);
    const auto left = echoDelays (out.left, rate / 2, period, 20);
    const auto right = echoDelays (out.right, rate / 2, period, 20);
    const auto [lo, hi] = range (left);
    EXPECT_NEAR (lo * 1000.0 / rate, 1.0, 0.05);
    EXPECT_NEAR (hi * 1000.0 / rate, 10.0, 0.05);
    EXPECT_NEAR (cyclesPerSecond (left), 1.0, 0.03);
    EXPECT_NEAR (cyclesPerSecond (right), 1.0, 0.03);

    // The right sweep reaches its maximum a quarter cycle before the left.
    auto timeOfMax = [] (const std::vector<std::pair<double, double>>& s, double from)
    {
        double best = -1.0, at = 0.0;
        for (const auto& [t, v] : s)
            if (t >= from && t < from + rate && v > best)
            {
                best = v;
                at = t;
            }
        return at;
    };
    const double lead = timeOfMax (left, 2.0 * rate) - timeOfMax (right, 2.0 * rate - 0.25 * rate);
    EXPECT_NEAR (lead / rate, 0.25, 0.02);

    // The click itself at half level and its echo inverted: 0.5 * (x - delayed).
    EXPECT_NEAR (out.left[(size_t)rate / 2], 0.5, 1.0e-6);
    EXPECT_NEAR (peak (out.left, rate, rate + period) - 0.5, 0.0, 1.0e-6);
}

TEST (Tremolo, GainSwingsByTheDepthAtTheRateWithTheRightChannelSpread)
{
    const auto one = constant (3 * rate, 1.0f);
    for (float depth : { 1.0f, 0.5f })
    {
        const auto out =
            renderEffect ("fx_tremolo", { { "depth", depth }, { "shape", 0.0f }, { "rate", 5.0f } }, one, one, rate);
        const auto series = sampled (out.left, rate / 2, 40);
        const auto [lo, hi] = range (series);
        EXPECT_NEAR (lo, 1.0 - depth, 0.01);
        EXPECT_NEAR (hi, 1.0, 0.01);
        EXPECT_NEAR (cyclesPerSecond (series), 5.0, 0.05);
        EXPECT_EQ (out.left, out.right) << "spread 0 modulates both channels alike";
    }

    // Square shape at full depth: half of each cycle silent, half at unity.
    const auto square = renderEffect ("fx_tremolo", { { "depth", 1.0f }, { "shape", 1.0f } }, one, one, rate);
    int low = 0, high = 0;
    for (size_t i = rate / 2; i < square.left.size(); ++i)
    {
        low += square.left[i] < 0.01f ? 1 : 0;
        high += square.left[i] > 0.99f ? 1 : 0;
    }
    EXPECT_NEAR ((double)low / (low + high), 0.5, 0.02);
    EXPECT_GT (low + high, (int)(0.9 * (square.left.size() - rate / 2)));

    // Spread 1: the right channel's gain moves almost in antiphase.
    const auto spread =
        renderEffect ("fx_tremolo", { { "depth", 1.0f }, { "shape", 0.0f }, { "spread", 1.0f } }, one, one, rate);
    double dot = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = rate / 2; i < spread.left.size(); ++i)
    {
        const double l = spread.left[i] - 0.5, r = spread.right[i] - 0.5;
        dot += l * r;
        ll += l * l;
        rr += r * r;
    }
    EXPECT_LT (dot / std::sqrt (ll * rr), -0.99);
}

TEST (Trim, SettlesAtTheGainInDecibelsAndGlidesToIt)
{
    const auto one = constant (rate, 1.0f);
    for (const auto& [level, gain] :
         { std::pair{ 0.0f, 1.0 }, std::pair{ -24.0f, 0.0631 }, std::pair{ 24.0f, 15.849 } })
    {
        const auto out = renderEffect ("fx_trim", { { "level", level } }, one, one, rate);
        EXPECT_NEAR (out.left.back(), gain, gain * 1.0e-3) << level;
        EXPECT_EQ (out.left, out.right);
    }

    // From silence after init: 63 % of the target after one time constant
    // (1/44.1 s), with no step on the way.
    for (int sampleRate : { 44100, 96000 })
    {
        const auto out =
            renderEffect ("fx_trim", {}, constant (sampleRate, 1.0f), constant (sampleRate, 1.0f), sampleRate);
        const auto tau = (size_t)std::lround (sampleRate / 44.1);
        EXPECT_NEAR (out.left[tau - 1], 1.0 - std::exp (-1.0), 0.01) << sampleRate;
        for (size_t i = 1; i < out.left.size(); ++i)
            ASSERT_LT (out.left[i] - out.left[i - 1], 0.002f) << i;
    }
}

TEST (Polarity, FlipInvertsBothChannelsExactly)
{
    const auto left = sine (rate / 4, 440.0, rate, 0.9);
    const auto right = sine (rate / 4, 660.0, rate, 0.4, 1.0);
    const auto flipped = renderEffect ("fx_polarity", { { "flip", 1.0f } }, left, right, rate);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (flipped.left[i] + left[i], 0.0f) << i;
        ASSERT_EQ (flipped.right[i] + right[i], 0.0f) << i;
    }
    const auto straight = renderEffect ("fx_polarity", {}, left, right, rate);
    EXPECT_EQ (straight.left, left);
    EXPECT_EQ (straight.right, right);
    const auto half = renderEffect ("fx_polarity", { { "flip", 0.5f } }, left, right, rate);
    EXPECT_EQ (peak (half.left) + peak (half.right), 0.0);
}

TEST (Widen, WidthZeroIsMonoAndWidthOneDelaysTheRightByAWobblingHaasDelay)
{
    const auto left = sine (rate, 440.0, rate, 0.5);
    const auto right = sine (rate, 97.0, rate, 0.5, 0.4);
    const auto mono = renderEffect ("fx_widen", { { "width", 0.0f } }, left, right, rate);
    EXPECT_EQ (mono.left, mono.right);
    EXPECT_GT (peak (mono.left), 0.1);

    const int period = 600, frames = 3 * rate;
    const auto in = clicks (frames, rate / 2, period);
    const Buffer silence ((size_t)frames, 0.0f);
    const auto wide = renderEffect ("fx_widen", { { "width", 1.0f }, { "rate", 2.0f } }, silence, in, rate);
    // The settled width smoother is a few parts in 1e5 short of 1.
    EXPECT_LT (peak (wide.left, rate / 2), 1.0e-4) << "width 1 leaves the left channel alone";
    const auto delays = echoDelays (wide.right, rate / 2, period, 100);
    const auto [lo, hi] = range (delays);
    EXPECT_NEAR (lo * 1000.0 / rate, 6.8, 0.05);
    EXPECT_NEAR (hi * 1000.0 / rate, 9.2, 0.05);
    EXPECT_NEAR (cyclesPerSecond (delays), 2.0, 0.06);
}
