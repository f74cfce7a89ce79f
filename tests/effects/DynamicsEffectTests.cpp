// Measured behaviour of the dynamics effects: static curves of the compressor
// and gate, the free-running pump, the transient shaper and stereo linking.

#include "EffectHarness.h"

#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust/JitDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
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

// Constant levels (linear) held for the given numbers of samples, one after another.
Buffer steps (std::initializer_list<std::pair<float, int>> levels)
{
    Buffer b;
    for (const auto& [level, frames] : levels)
        b.insert (b.end(), (size_t)frames, level);
    return b;
}

// Milliseconds from sample `from` until the gain (output over input) first
// meets `reached`; -1 when it never does.
double msUntil (const Buffer& in, const Buffer& out, int from, const std::function<bool (double)>& reached)
{
    for (size_t i = (size_t)from; i < out.size(); ++i)
        if (reached (toDb (std::abs (out[i] / in[i]))))
            return 1000.0 * (double)(i - (size_t)from) / rate;
    return -1.0;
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

TEST (Compressor, AttackSmoothsTheLevelAndReleaseLetsTheDetectorFall)
{
    // 0 dB in for a second (16 dB of reduction at the defaults), then -40 dB
    // (under the threshold). Reduction comes within 1 dB of its final value
    // after about 1.8 attack time constants and goes within 1 dB of none after
    // about 2.7 release time constants; the attack smoother also acts while the
    // level falls, so a long attack slows the release down too.
    struct Case
    {
        float attack, release;                           // ms
        double attackLo, attackHi, releaseLo, releaseHi; // measured times, ms
    };
    const Case cases[] = {
        { 1.0f, 20.0f, 1.5, 2.5, 50.0, 65.0 },
        { 10.0f, 150.0f, 16.0, 21.0, 400.0, 440.0 },
        { 100.0f, 800.0f, 160.0, 210.0, 2150.0, 2350.0 },
        { 100.0f, 20.0f, 160.0, 210.0, 230.0, 330.0 },
    };
    const int loud = rate, quiet = rate * 3;
    const auto in = steps ({ { dbToGain (-40.0f), rate / 2 }, { 1.0f, loud }, { dbToGain (-40.0f), quiet } });
    for (const auto& c : cases)
    {
        const auto out = renderEffect ("fx_comp", { { "attack", c.attack }, { "release", c.release } }, in, in, rate);
        const auto attackMs = msUntil (in, out.left, rate / 2, [] (double db) { return db <= -15.0; });
        const auto releaseMs = msUntil (in, out.left, rate / 2 + loud, [] (double db) { return db >= -1.0; });
        EXPECT_GE (attackMs, c.attackLo) << "attack " << c.attack;
        EXPECT_LE (attackMs, c.attackHi) << "attack " << c.attack;
        EXPECT_GE (releaseMs, c.releaseLo) << "attack " << c.attack << ", release " << c.release;
        EXPECT_LE (releaseMs, c.releaseHi) << "attack " << c.attack << ", release " << c.release;
    }
}

TEST (Compressor, TheGainStaysWithinRoundingOfTheExactPowerOfTheDetector)
{
    // The compressor follows its detector with a series instead of taking a
    // power every sample. The same compressor written with the power every
    // sample, compiled by the interpreter, is the reference: the two may part
    // only by rounding, also where the level jumps, crosses the threshold or
    // falls away, and while the threshold moves.
    const std::string exact = R"(import("stdfaust.lib");
vx = library("fx/vexa_fx.lib");
attack = hslider("attack", 10, 0.1, 120, 0.1);
makeup = hslider("makeup", 0, -12, 24, 0.1);
ratio = hslider("ratio", 3, 1, 20, 0.1);
release = hslider("release", 150, 20, 800, 1);
thresh = hslider("thresh", -24, -60, 0, 0.5);
gainFor(l, r) = select2(s > t, 1, pow(s / t, 1 / ratio - 1))
with {
    s = vx.stereoPeak(l, r) : vx.peakFollower(release * 0.001) : vx.smoother(vx.pole(attack * 0.001))
        : +(1e-09);
    t = pow(10, thresh * 0.05);
};
mk = pow(10, makeup * 0.05) : vx.ctlSmooth;
process(l, r) = mk * l * g, r * mk * g
with {
    g = gainFor(l, r);
};
)";
    // A tone whose level steps between -40 and -1 dBFS every eighth of a
    // second, with bursts of decaying noise on top.
    const int frames = rate * 3;
    Buffer left ((size_t)frames), right ((size_t)frames);
    std::mt19937 noise (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (int i = 0; i < frames; ++i)
    {
        const float level = (i / (rate / 8)) % 2 == 0 ? 0.9f : 0.01f;
        const float burst = 0.3f * std::exp (-(float)(i % (rate / 3)) / (0.05f * rate));
        const float tone = level * std::sin (6.2831853f * 110.0f * (float)i / (float)rate);
        left[(size_t)i] = tone + burst * uniform (noise);
        right[(size_t)i] = 0.5f * tone + burst * uniform (noise);
    }

    struct Case
    {
        float ratio, attack, release, thresh;
        bool threshMoves; // 6 dB down for every fifth block
    };
    const Case cases[] = {
        { 3.0f, 10.0f, 150.0f, -24.0f, false },  // the defaults
        { 20.0f, 0.1f, 20.0f, -24.0f, false },   // the fastest detector: it jumps
        { 1.5f, 120.0f, 800.0f, -60.0f, false }, // the slowest, always over the threshold
        { 3.0f, 10.0f, 150.0f, -12.0f, true },   { 1.0f, 10.0f, 150.0f, -24.0f, false }, // ratio 1: no reduction at all
    };
    const int block = 256;
    for (const auto& c : cases)
    {
        std::string error;
        auto reference = vexadaw::compileFaustSource ("exact_comp", exact, {}, error);
        ASSERT_NE (reference, nullptr) << error;
        auto compressor = vexadaw::createBuiltinDsp ("fx_comp");
        ASSERT_NE (compressor, nullptr);

        Stereo outs[2] = { { Buffer ((size_t)frames), Buffer ((size_t)frames) },
                           { Buffer ((size_t)frames), Buffer ((size_t)frames) } };
        ::dsp* dsps[2] = { reference.get(), compressor.get() };
        for (int k = 0; k < 2; ++k)
        {
            dsps[k]->init (rate);
            vexadaw::probe::ProbeUI ui;
            dsps[k]->buildUserInterface (&ui);
            ASSERT_TRUE (ui.set ("ratio", c.ratio) && ui.set ("attack", c.attack) && ui.set ("release", c.release));
            for (int at = 0; at < frames; at += block)
            {
                ui.set ("thresh", c.threshMoves && (at / block) % 5 == 0 ? c.thresh - 6.0f : c.thresh);
                const int n = std::min (block, frames - at);
                float* in[2] = { left.data() + at, right.data() + at };
                float* out[2] = { outs[k].left.data() + at, outs[k].right.data() + at };
                dsps[k]->compute (n, in, out);
            }
        }

        double worst = 0.0;
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const double want = (ch == 0 ? outs[0].left : outs[0].right)[(size_t)i];
                const double got = (ch == 0 ? outs[1].left : outs[1].right)[(size_t)i];
                ASSERT_TRUE (std::isfinite (got)) << "sample " << i;
                if (std::abs (want) > 1.0e-6)
                    worst = std::max (worst, std::abs (got - want) / std::abs (want));
            }
        EXPECT_LT (worst, 3.0e-6) << "ratio " << c.ratio << ", attack " << c.attack << ", release " << c.release
                                  << ", thresh " << c.thresh << (c.threshMoves ? " moving" : "");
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

TEST (Gate, ClosesAtTheSpeedOfItsRelease)
{
    // -40 dB (open) for a second, then -60 dB: the gate closes to its 24 dB
    // depth as the detector decays with "rel" (within 1 dB after about 2.9
    // time constants, plus the lag of the gain smoother); reopening is quick.
    struct Case
    {
        float rel;     // s
        double lo, hi; // ms until the attenuation is within 1 dB of the depth
    };
    const Case cases[] = {
        { 0.02f, 125.0, 150.0 },
        { 0.12f, 370.0, 440.0 },
        { 1.0f, 2900.0, 3050.0 },
    };
    const auto in =
        steps ({ { dbToGain (-40.0f), rate }, { dbToGain (-60.0f), rate * 4 }, { dbToGain (-40.0f), rate } });
    for (const auto& c : cases)
    {
        const auto out = renderEffect ("fx_gate", { { "rel", c.rel } }, in, in, rate);
        const auto closeMs = msUntil (in, out.left, rate, [] (double db) { return db <= -23.0; });
        EXPECT_GE (closeMs, c.lo) << "rel " << c.rel;
        EXPECT_LE (closeMs, c.hi) << "rel " << c.rel;
        const auto openMs = msUntil (in, out.left, rate * 5, [] (double db) { return db >= -1.0; });
        EXPECT_GE (openMs, 0.0) << "rel " << c.rel;
        EXPECT_LE (openMs, 60.0) << "rel " << c.rel;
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

TEST (Pump, RateSetsTheCycleAndReleaseIsAShareOfIt)
{
    struct Case
    {
        float pumpRate, release, depth;
        double share;        // position in the third cycle
        double expectedGain; // of the envelope at that position
        double tolerance;    // the 2 ms smoothing lags a steep envelope
    };
    const Case cases[] = {
        { 8.0f, 0.5f, 0.6f, 0.5, 0.970, 0.005 },   // e^-3 of the dip is left when the share is reached
        { 8.0f, 0.5f, 0.6f, 0.25, 0.866, 0.015 },  // e^-1.5 half way there
        { 0.5f, 0.05f, 0.6f, 0.05, 0.970, 0.005 }, // a short release at a slow rate
        { 0.5f, 0.05f, 0.6f, 0.5, 1.0, 0.001 },    // recovered long before the next cycle
        { 2.0f, 0.7f, 1.0f, 0.7, 0.950, 0.005 },   // full depth
    };
    for (const auto& c : cases)
    {
        const double cycle = rate / c.pumpRate;
        const int frames = (int)(cycle * 3.5);
        const Controls controls{ { "rate", c.pumpRate }, { "release", c.release }, { "depth", c.depth } };
        const auto out = renderEffect ("fx_pump", controls, constant (frames, 1.0f), constant (frames, 1.0f), rate);

        // A cycle starts where the gain turns down; single-precision phase
        // steps let the cycle length drift by a fraction of a percent.
        std::vector<size_t> starts;
        for (size_t i = 1; i < out.left.size(); ++i)
            if (out.left[i] < out.left[i - 1] && (starts.empty() || (double)(i - starts.back()) > cycle / 2))
                starts.push_back (i);
        ASSERT_EQ (starts.size(), 3u) << "rate " << c.pumpRate;
        for (size_t k = 1; k < starts.size(); ++k)
            EXPECT_NEAR ((double)(starts[k] - starts[k - 1]), cycle, 0.005 * cycle) << "rate " << c.pumpRate;

        const auto start = starts[1];
        EXPECT_LT (*std::min_element (out.left.begin() + (long)start, out.left.begin() + (long)start + rate / 100),
                   1.0f - 0.7f * c.depth)
            << "rate " << c.pumpRate;
        EXPECT_NEAR (out.left[start + (size_t)(c.share * cycle)], c.expectedGain, c.tolerance)
            << "rate " << c.pumpRate << ", release " << c.release << ", share " << c.share;
    }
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

TEST (TransientShaper, SustainActsOnDecayingTails)
{
    // A tone that starts at once and decays with a 100 ms time constant: its
    // 350 ms envelope soon lies 6 dB or more over its 30 ms envelope, so the
    // tail gets the full sustain gain and no attack gain.
    const int frames = rate;
    Buffer tone ((size_t)frames);
    for (int i = 0; i < frames; ++i)
        tone[(size_t)i] =
            (float)(0.5 * std::exp (-(double)i / (0.1 * rate)) * std::sin (2.0 * M_PI * 440.0 * i / rate));

    struct Case
    {
        float attack, sustain;
        double tailGainDb;
    };
    const Case cases[] = {
        { 0.0f, 12.0f, 12.0 }, { 0.0f, -12.0f, -12.0 }, { 12.0f, 0.0f, 0.0 }, { -12.0f, 6.0f, 6.0 }
    };
    const int from = rate / 4, to = rate / 2;
    for (const auto& c : cases)
    {
        const auto out =
            renderEffect ("fx_transient", { { "attack", c.attack }, { "sustain", c.sustain } }, tone, tone, rate);
        EXPECT_NEAR (toDb (rms (out.left, from, to) / rms (tone, from, to)), c.tailGainDb, 0.2)
            << "attack " << c.attack << ", sustain " << c.sustain;
    }
}

TEST (DynamicsEffects, StartFromTheirClearedState)
{
    // Makeup and gain smoothers start at 0 and rise with a 1/44.1 s time
    // constant; the pump starts at the bottom of a cycle; the transient
    // shaper carries no gain of its own and passes the input from the first sample.
    struct Case
    {
        const char* id;
        Controls controls;
        float level;
        double firstGain; // output over input at the first sample
        double tolerance;
        bool fadesIn; // reaches 1 - 1/e of its settled gain after 1/44.1 s
    };
    const double smootherStep = 44.1 / rate;
    const double pumpStep = 1.0 - std::exp (-500.0 / rate);
    const Case cases[] = {
        { "fx_comp", {}, 0.01f, smootherStep, 1e-6, true },
        { "fx_comp", { { "makeup", 12.0f } }, 0.01f, smootherStep * dbToGain (12.0f), 1e-6, true },
        { "fx_gate", {}, 0.1f, 0.0, 1e-3, true },
        { "fx_pump", {}, 0.5f, pumpStep * 0.4, 1e-6, false },
        { "fx_transient", { { "attack", 0.0f }, { "sustain", 0.0f } }, 0.5f, 1.0, 0.0, false },
        { "master_limiter", {}, 0.1f, smootherStep, 1e-6, true },
        { "fx_multiband", {}, 0.05f, 0.0, 1e-3, true },
    };
    for (const auto& c : cases)
    {
        const int frames = rate / 2;
        const auto in = constant (frames, c.level);
        const auto out = renderEffect (c.id, c.controls, in, in, rate);
        EXPECT_NEAR (out.left[0] / c.level, c.firstGain, c.tolerance) << c.id;
        if (c.fadesIn)
        {
            const auto settled = out.left.back();
            EXPECT_NEAR (out.left[(size_t)(rate / 44.1)] / settled, 1.0 - std::exp (-1.0), 0.03) << c.id;
        }
    }

    const auto tone = sine (rate / 10, 440.0, rate, 0.5);
    EXPECT_EQ (renderEffect ("fx_transient", {}, tone, tone, rate).left, tone) << "unity from the first sample";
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
