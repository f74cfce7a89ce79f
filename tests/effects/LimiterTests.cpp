// Ceilings, look-ahead delays and inter-sample peak handling of the limiters.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace effecttest;
using vexadaw::probe::onset;
using vexadaw::probe::peak;

namespace
{
Buffer squareWave (int frames, int period, float amplitude)
{
    Buffer b ((size_t)frames);
    for (int i = 0; i < frames; ++i)
        b[(size_t)i] = (i % period) < period / 2 ? amplitude : -amplitude;
    return b;
}

Buffer impulseAt (int frames, int at, float value)
{
    Buffer b ((size_t)frames, 0.0f);
    b[(size_t)at] = value;
    return b;
}
} // namespace

TEST (Limiters, HoldTheirCeilingOnFullScaleSquareWaves)
{
    struct Case
    {
        const char* id;
        int sampleRate;
        Controls controls;
        float largestSample; // ceiling, or the true-peak limiter's last-stage ceiling
    };
    const Case cases[] = {
        { "fx_brickwall", 44100, { { "ceiling", -1.0f } }, dbToGain (-1.0f) },
        { "fx_brickwall", 8000, { { "ceiling", -12.0f } }, dbToGain (-12.0f) },
        { "fx_brickwall", 192000, { { "ceiling", 0.0f } }, 1.0f },
        { "fx_truepeak", 44100, { { "ceiling", -1.0f } }, dbToGain (-1.1f) },
        { "fx_truepeak", 8000, { { "ceiling", -12.0f } }, dbToGain (-12.1f) },
        { "fx_truepeak", 192000, { { "ceiling", 0.0f } }, dbToGain (-0.1f) },
        { "master_limiter", 44100, { { "ceiling", -1.0f }, { "drive", 12.0f } }, dbToGain (-1.0f) },
        { "master_limiter", 8000, { { "ceiling", -12.0f }, { "drive", 12.0f } }, dbToGain (-12.0f) },
        { "master_limiter", 192000, { { "ceiling", 0.0f }, { "drive", 12.0f } }, 1.0f },
    };
    for (const auto& c : cases)
    {
        const int frames = c.sampleRate / 2;
        for (int period : { 2, 7, 100, c.sampleRate / 20 })
        {
            const auto out = renderEffect (c.id, c.controls, squareWave (frames, period, 1.0f),
                                           squareWave (frames, period + 1, -1.0f), c.sampleRate);
            EXPECT_LE (peak (out.left), c.largestSample * 1.000001)
                << c.id << " at " << c.sampleRate << ", period " << period;
            EXPECT_LE (peak (out.right), c.largestSample * 1.000001)
                << c.id << " at " << c.sampleRate << ", period " << period;
            EXPECT_GT (peak (out.left), c.largestSample * 0.5) << c.id << " must not mute the signal";
        }
    }
}

TEST (Limiters, LookAheadDelaysAnImpulseAndMeetsItAtTheCeiling)
{
    struct Case
    {
        const char* id;
        int sampleRate;
        int delay;
        float level;
    };
    const Case cases[] = {
        { "fx_brickwall", 44100, 220, dbToGain (-1.0f) },
        { "fx_brickwall", 48000, 240, dbToGain (-1.0f) },
        { "fx_brickwall", 192000, 960, dbToGain (-1.0f) },
        { "fx_brickwall", 8000, 40, dbToGain (-1.0f) },
        // The first stage, 0.2 dB under the ceiling, does the limiting.
        { "fx_truepeak", 44100, 288, dbToGain (-1.2f) },
        { "fx_truepeak", 96000, 288, dbToGain (-1.2f) },
    };
    for (const auto& c : cases)
    {
        const int at = 1000;
        const auto in = impulseAt (4000, at, 1.0f);
        const auto out = renderEffect (c.id, {}, in, in, c.sampleRate, 64);
        EXPECT_EQ (onset (out.left), at + c.delay) << c.id << " at " << c.sampleRate;
        EXPECT_NEAR (peak (out.left), c.level, 0.01 * c.level) << c.id << " at " << c.sampleRate;
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (Limiters, PassQuietSignalsUnchangedButDelayed)
{
    struct Case
    {
        const char* id;
        int sampleRate;
        size_t delay;
    };
    const Case cases[] = {
        { "fx_brickwall", 44100, 220 },
        { "fx_brickwall", 192000, 960 },
        { "fx_truepeak", 44100, 288 },
        { "fx_truepeak", 48000, 288 },
    };
    for (const auto& c : cases)
    {
        // -12 dB: under both stages of the true-peak limiter, inter-sample peaks included.
        const auto left = sine (8192, 997.0, c.sampleRate, 0.25);
        const auto right = sine (8192, 3001.0, c.sampleRate, 0.25, 1.0);
        const auto out = renderEffect (c.id, {}, left, right, c.sampleRate, 100);
        for (size_t i = 0; i < c.delay; ++i)
            ASSERT_EQ (out.left[i], 0.0f) << c.id;
        for (size_t i = c.delay; i < out.left.size(); ++i)
        {
            ASSERT_EQ (out.left[i], left[i - c.delay]) << c.id << " sample " << i;
            ASSERT_EQ (out.right[i], right[i - c.delay]) << c.id << " sample " << i;
        }
    }
}

TEST (Limiters, TruePeakLimiterCatchesInterSamplePeaksThatSamplePeakLimitingMisses)
{
    // A quarter-rate sine sampled at 45 degrees: every sample is at 0.707 while
    // the waveform between the samples peaks at 1.0 (0 dBTP).
    const int sampleRate = 44100;
    const auto tone = sine (sampleRate / 2, sampleRate / 4.0, sampleRate, 1.0, M_PI / 4.0);
    const int from = 4000, to = 8000;
    ASSERT_LT (peak (tone), 0.71);
    ASSERT_GT (truePeak (tone, from, to), 0.99);

    const auto sampleLimited = renderEffect ("fx_brickwall", {}, tone, tone, sampleRate);
    EXPECT_GT (truePeak (sampleLimited.left, from, to), 0.99) << "its sample peaks are under the ceiling";

    const auto limited = renderEffect ("fx_truepeak", {}, tone, tone, sampleRate);
    EXPECT_LE (truePeak (limited.left, from, to), dbToGain (-1.0f));
    EXPECT_GT (truePeak (limited.left, from, to), dbToGain (-3.0f)) << "the reduction is only what the peak needs";

    // A near-Nyquist burst with large overshoot between samples.
    Buffer burst ((size_t)sampleRate / 2, 0.0f);
    for (int i = 2000; i < 2600; ++i)
        burst[(size_t)i] =
            (float)(0.95 * std::sin (2.0 * M_PI * 0.43 * i + 0.3) * std::sin (M_PI * (i - 2000) / 600.0));
    const auto burstOut = renderEffect ("fx_truepeak", {}, burst, burst, sampleRate);
    EXPECT_LE (peak (burstOut.left), dbToGain (-1.1f));
}

TEST (Limiters, TruePeakLimiterPeaksJustUnderItsCeilingOnLoudMusic)
{
    // A dense, loud mix (a bass line, chords, a bright lead and noise, swelling
    // to about 8 dB over the ceiling): the limited output's true peak must not
    // pass the ceiling, nor hold a loudness-costing margin under it.
    struct Case
    {
        int sampleRate;
        float ceilingDb;
    };
    for (const Case c : { Case{ 44100, -1.3f }, Case{ 48000, -1.0f }, Case{ 44100, -6.0f } })
    {
        const int frames = c.sampleRate / 2;
        const double drive = dbToGain (c.ceilingDb + 8.0f) / 2.2;
        Buffer left ((size_t)frames), right ((size_t)frames);
        unsigned noise = 12345u;
        for (int i = 0; i < frames; ++i)
        {
            const double t = (double)i / c.sampleRate;
            const double swell = 0.6 + 0.4 * std::sin (2.0 * M_PI * 2.5 * t);
            noise = noise * 1664525u + 1013904223u;
            const double hiss = ((double)(noise >> 8) / 16777216.0 - 0.5) * 0.3;
            const double bass = 0.8 * std::sin (2.0 * M_PI * 55.0 * t);
            const double chord = 0.3 * (std::sin (2.0 * M_PI * 220.0 * t) + std::sin (2.0 * M_PI * 277.2 * t) +
                                        std::sin (2.0 * M_PI * 329.6 * t));
            const double lead = 0.25 * std::sin (2.0 * M_PI * 3520.0 * t + 0.4 * std::sin (2.0 * M_PI * 5.0 * t));
            left[(size_t)i] = (float)(drive * swell * (bass + chord + lead + hiss));
            right[(size_t)i] = (float)(drive * swell * (bass + 0.8 * chord - lead + hiss));
        }
        const auto out = renderEffect ("fx_truepeak", { { "ceiling", c.ceilingDb } }, left, right, c.sampleRate);
        const int from = c.sampleRate / 10;
        const double tp = toDb (std::max (truePeak (out.left, from, frames), truePeak (out.right, from, frames)));
        EXPECT_LE (tp, c.ceilingDb) << "ceiling " << c.ceilingDb << " at " << c.sampleRate;
        EXPECT_GE (tp, c.ceilingDb - 0.3) << "ceiling " << c.ceilingDb << " at " << c.sampleRate;
    }
}

TEST (Limiters, TruePeakLimiterReducesTheWorstCaseHalfSampleOvershoot)
{
    // 32 samples of equal magnitude whose signs follow the half-sample
    // interpolator's taps: the point between the middle two samples reaches
    // the sum of the tap magnitudes (about 2.518) times the sample level. At
    // 1/2.51 of the first stage's ceiling every sample is far under it while
    // that point is 0.3 % over, so the limiter must still cut the burst.
    const int sampleRate = 44100, at = 2000;
    const float firstCeiling = dbToGain (-1.2f);
    const float level = firstCeiling / 2.51f;
    Buffer burst (6000, 0.0f);
    for (int j = 0; j < 32; ++j)
        burst[(size_t)(at + j)] = (std::min (j, 31 - j) % 2 == 1) ? level : -level;
    ASSERT_GT (truePeak (burst, at, at + 32), firstCeiling);

    const auto out = renderEffect ("fx_truepeak", {}, burst, burst, sampleRate);
    EXPECT_GT (peak (out.left), level * 0.99f) << "the reduction is only what the overshoot needs";
    EXPECT_LT (peak (out.left), level * 0.998f) << "the overshoot between the samples was not limited";
    EXPECT_EQ (out.left, out.right);
}

TEST (Limiters, BrickwallHoldsItsGainFor50MsThenReleases)
{
    // A lone peak of 2.0 in a steady 0.5: the gain that meets the peak
    // (ceiling over peak) holds for 50 ms, then recovers as the release
    // follower falls from 2.0 towards 0.5 with its 0.2 s time constant.
    const int sampleRate = 44100, at = 4410, delay = 220;
    Buffer in ((size_t)sampleRate, 0.5f);
    in[(size_t)at] = 2.0f;
    const auto out = renderEffect ("fx_brickwall", {}, in, in, sampleRate);
    const auto gainDbAfter = [&] (double ms)
    {
        const auto n = (size_t)(at + ms * sampleRate / 1000.0);
        return toDb (out.left[n] / in[n - delay]);
    };
    const double held = toDb (dbToGain (-1.0f) / 2.0); // about -7 dB

    struct Case
    {
        double ms, expectedDb, tolerance;
    };
    const Case cases[] = {
        { -10.0, 0.0, 1e-6 }, // nothing to limit yet
        { 10.0, held, 0.05 }, // held
        { 49.0, held, 0.05 }, // still held just before the hold ends
        { 150.0, -4.0, 0.2 }, // half a release time constant past the hold
        { 400.0, 0.0, 1e-6 }, // the follower is back under the ceiling
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainDbAfter (c.ms), c.expectedDb, c.tolerance) << c.ms << " ms after the peak";
    EXPECT_EQ (out.left, out.right);
}

TEST (Limiters, MasterLimiterCompressesFourToOneAboveMinusSixDb)
{
    // Constant levels on both channels; the detector hears |left| + |right|.
    struct Case
    {
        float level, drive, expectedOutDb;
    };
    const Case cases[] = {
        { 0.125f, 0.0f, toDb (0.125) },           // -6 dB summed: under the threshold
        { 0.5f, 0.0f, toDb (0.5) - 4.5f },        // 6 dB over: 4.5 dB of reduction
        { 0.5f, 6.0f, toDb (0.5) + 6.0f - 9.0f }, // driven 6 dB harder: 12 dB over
        { 0.25f, -6.0f, toDb (0.125) },           // driven under the threshold
    };
    const int sampleRate = 48000;
    for (const auto& c : cases)
    {
        const auto in = constant (sampleRate, c.level);
        const auto out =
            renderEffect ("master_limiter", { { "ceiling", 0.0f }, { "drive", c.drive } }, in, in, sampleRate);
        EXPECT_NEAR (toDb (out.left.back()), c.expectedOutDb, 0.05) << "level " << c.level << ", drive " << c.drive;
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (Limiters, TruePeakLimiterHoldsTheCeilingBetweenSamplesOnSquareWaves)
{
    // The Gibbs overshoot of a full-scale square wave lies between its samples.
    const int sampleRate = 44100, frames = 6000, from = 3000;
    for (int period : { 7, 100 })
    {
        Buffer square ((size_t)frames);
        for (int i = 0; i < frames; ++i)
            square[(size_t)i] = (i % period) < period / 2 ? 1.0f : -1.0f;
        ASSERT_GT (truePeak (square, from, frames), 1.2);
        const auto out = renderEffect ("fx_truepeak", {}, square, square, sampleRate);
        EXPECT_LE (truePeak (out.left, from, frames), dbToGain (-1.0f)) << "period " << period;
    }
}

TEST (MasterLimiter, LeavesLevelsUnderMinusSixDbAloneOnceTheDriveHasSettled)
{
    const int sampleRate = 48000;
    const auto left = sine (sampleRate, 440.0, sampleRate, 0.24);
    const auto right = sine (sampleRate, 660.0, sampleRate, 0.24);
    const auto out = renderEffect ("master_limiter", {}, left, right, sampleRate);
    for (size_t i = (size_t)sampleRate / 2; i < left.size(); ++i)
    {
        ASSERT_NEAR (out.left[i], left[i], 1e-5f) << i;
        ASSERT_NEAR (out.right[i], right[i], 1e-5f) << i;
    }
}
