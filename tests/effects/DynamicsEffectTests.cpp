// Measured behaviour of the dynamics effects: static curves of the compressor
// and gate, the free-running pump, the transient shaper and stereo linking.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace effecttest;
using vexadaw::probe::peak;
using vexadaw::probe::rms;

namespace
{
constexpr int rate = 44100;

// Settled gain in dB of a constant level fed to both channels.
double settledGainDb (const char* id, const Controls& controls, float level, int seconds)
{
    const auto frames = rate * seconds;
    const auto out = renderEffect (id, controls, constant (frames, level), constant (frames, level), rate);
    EXPECT_EQ (out.left, out.right) << id;
    return toDb (rms (out.left, frames - 1000) / level);
}
} // namespace

TEST (Compressor, ReducesGainByRatioAboveThresholdAndAppliesMakeup)
{
    struct Case
    {
        float levelDb, thresh, ratio, makeup, expectedGainDb;
    };
    const Case cases[] = {
        { 0.0f, -24.0f, 3.0f, 0.0f, -16.0f },   // 24 dB over at 3:1
        { -12.0f, -24.0f, 3.0f, 0.0f, -8.0f },  // 12 dB over
        { -6.0f, -12.0f, 4.0f, 0.0f, -4.5f },   // 6 dB over at 4:1
        { -30.0f, -24.0f, 3.0f, 0.0f, 0.0f },   // under the threshold
        { 0.0f, -24.0f, 1.0f, 0.0f, 0.0f },     // ratio 1 never reduces
        { -30.0f, -24.0f, 3.0f, 6.0f, 6.0f },   // makeup alone
        { 0.0f, -24.0f, 20.0f, 12.0f, -10.8f }, // 24 dB over at 20:1, +12 dB makeup
    };
    for (const auto& c : cases)
    {
        const auto gain =
            settledGainDb ("fx_comp", { { "thresh", c.thresh }, { "ratio", c.ratio }, { "makeup", c.makeup } },
                           dbToGain (c.levelDb), 1);
        EXPECT_NEAR (gain, c.expectedGainDb, 0.05) << "level " << c.levelDb << " ratio " << c.ratio;
    }
}

TEST (Gate, ExpandsBelowThresholdDownToDepth)
{
    struct Case
    {
        float levelDb, depth, expectedGainDb;
    };
    const Case cases[] = {
        { -40.0f, 24.0f, 0.0f },   // above the threshold: open
        { -45.5f, 24.0f, -1.0f },  // just under: 1:3 expansion
        { -55.0f, 24.0f, -20.0f }, // 10 dB under
        { -65.0f, 24.0f, -24.0f }, // stops at the depth
        { -65.0f, 0.0f, 0.0f },    // depth 0 passes
    };
    for (const auto& c : cases)
    {
        const auto gain = settledGainDb ("fx_gate", { { "depth", c.depth } }, dbToGain (c.levelDb), 2);
        EXPECT_NEAR (gain, c.expectedGainDb, 0.05) << "level " << c.levelDb << " depth " << c.depth;
    }
}

TEST (Pump, DucksAtEveryCycleStartAndRecoversWithinTheCycle)
{
    const int frames = rate * 2;
    const auto out = renderEffect ("fx_pump", {}, constant (frames, 1.0f), constant (frames, 1.0f), rate);
    EXPECT_EQ (out.left, out.right);

    // Cycle starts are the local minima of the gain.
    std::vector<size_t> minima;
    for (size_t i = 1; i + 1 < out.left.size(); ++i)
        if (out.left[i] < out.left[i - 1] && out.left[i] <= out.left[i + 1])
            minima.push_back (i);
    ASSERT_GE (minima.size(), 4u);

    // The single-precision phase drifts by a few samples per cycle.
    const double cycle = rate / 2.37;
    for (size_t k = 1; k < minima.size(); ++k)
        EXPECT_NEAR ((double)(minima[k] - minima[k - 1]), cycle, 10.0);

    // The 2 ms smoothing keeps the applied gain a little above the 0.4 target.
    const auto start = minima[1];
    EXPECT_GE (out.left[start], 0.4f);
    EXPECT_LE (out.left[start], 0.52f);
    EXPECT_NEAR (out.left[start + (size_t)(cycle / 4)], 0.970f, 0.005f);

    const auto still =
        renderEffect ("fx_pump", { { "depth", 0.0f } }, constant (frames, 1.0f), constant (frames, 1.0f), rate);
    EXPECT_NEAR (peak (still.left, rate), 1.0, 1e-5);
    EXPECT_NEAR (rms (still.left, rate), 1.0, 1e-5);
}

TEST (TransientShaper, BoostsOnsetsAndLeavesSteadyLevelsAlone)
{
    const int frames = rate * 2;
    const int onset = rate / 2;
    Buffer step ((size_t)frames, 0.0f);
    std::fill (step.begin() + onset, step.end(), 0.25f);

    for (const auto& controls : { Controls{ { "attack", 12.0f } }, Controls{ { "sustain", -12.0f } },
                                  Controls{ { "attack", -12.0f }, { "sustain", 12.0f } } })
    {
        const auto out = renderEffect ("fx_transient", controls, step, step, rate);
        EXPECT_NEAR (out.left.back() / 0.25f, 1.0f, 1e-3f) << "a steady level comes out at unity";
        EXPECT_EQ (out.left, out.right);
    }

    const auto boosted = renderEffect ("fx_transient", { { "attack", 12.0f } }, step, step, rate);
    EXPECT_NEAR (toDb (peak (boosted.left, onset, onset + rate / 50) / 0.25), 12.0, 0.1);
}

TEST (StereoLink, QuietChannelFollowsTheLoudChannelsGain)
{
    struct Case
    {
        const char* id;
        Controls controls;
        float loud, quiet;
    };
    const Case cases[] = {
        { "fx_comp", {}, 1.0f, 0.01f },
        { "fx_gate", {}, 0.5f, 0.001f },
        { "fx_brickwall", { { "ceiling", -12.0f } }, 1.0f, 0.01f },
        { "fx_truepeak", { { "ceiling", -12.0f } }, 1.0f, 0.01f },
        { "master_limiter", {}, 1.0f, 0.01f },
        { "fx_multiband", {}, 1.0f, 0.01f },
    };
    const int frames = rate;
    const int from = rate / 2;
    for (const auto& c : cases)
    {
        const auto loud = sine (frames, 1000.0, rate, c.loud);
        const auto quiet = sine (frames, 1000.0, rate, c.quiet);
        const auto both = renderEffect (c.id, c.controls, loud, quiet, rate);
        const auto single = renderEffect (c.id, c.controls, constant (frames, 0.0f), quiet, rate);

        const auto loudGain = toDb (rms (both.left, from) / rms (loud, from));
        const auto quietGain = toDb (rms (both.right, from) / rms (quiet, from));
        const auto aloneGain = toDb (rms (single.right, from) / rms (quiet, from));
        EXPECT_NEAR (quietGain, loudGain, 0.05) << c.id;
        EXPECT_GT (std::abs (quietGain - aloneGain), 3.0) << c.id << ": the loud channel must set the quiet one's gain";
    }
}
