// Measured behaviour of the saturation effects: the oversampled soft clipper's
// latency and small-signal gain, the saturator's mix and settled level, the
// bass distortion's clean all-pass path, and the bit crusher's hold and
// quantisation, including hold rates above the engine rate.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace effecttest;
using vexadaw::probe::allFinite;
using vexadaw::probe::peak;

namespace
{
constexpr int rate = 44100;

Buffer impulse (int frames, int at, float value)
{
    Buffer b ((size_t)frames, 0.0f);
    b[(size_t)at] = value;
    return b;
}

size_t argMaxAbs (const Buffer& b)
{
    return (
        size_t)(std::max_element (b.begin(), b.end(), [] (float a, float c) { return std::abs (a) < std::abs (c); }) -
                b.begin());
}
} // namespace

TEST (SoftClip, SmallSignalsPassThirtyOneSamplesLateAtUnityGain)
{
    for (int sampleRate : { 44100, 96000 })
    {
        // An impulse far below the clipping level, once the drive has settled.
        const int at = sampleRate / 2;
        const auto click = impulse (sampleRate, at, 1.0e-3f);
        const auto out = renderEffect ("fx_softclip", {}, click, click, sampleRate);
        EXPECT_EQ (argMaxAbs (out.left), (size_t)(at + 31)) << sampleRate;
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_NEAR (out.left[i], out.right[i], 1.0e-9) << "both channels alike, frame " << i;
        EXPECT_EQ (peak (out.left, 0, at), 0.0) << "nothing before the input";

        // A small constant passes at the filters' DC gain, 0.5 + 0.5 * 0.9958469^2.
        const auto dc = constant (sampleRate, 1.0e-3f);
        const auto level = renderEffect ("fx_softclip", { { "drive", 12.0f } }, dc, dc, sampleRate);
        EXPECT_NEAR (level.left.back() / 1.0e-3, 0.99586, 2.0e-4) << sampleRate;
    }
}

TEST (SoftClip, HighDriveHoldsLoudInputNearTheShapersLimit)
{
    // At 12 dB the shaper output stays within 1/D (about 0.251); the
    // reconstruction filter overshoots that only slightly.
    const auto loud = sine (rate, 100.0, rate, 4.0);
    const auto out = renderEffect ("fx_softclip", { { "drive", 12.0f } }, loud, loud, rate);
    EXPECT_LT (peak (out.left, rate / 2), 0.29);
    EXPECT_GT (peak (out.left, rate / 2), 0.22);
    EXPECT_TRUE (allFinite (out.left));
}

TEST (Saturate, MixZeroIsDryAndFullMixSettlesAtSevenTenthsOfTanh)
{
    const auto tone = sine (rate, 440.0, rate, 0.8);
    const auto dry = renderEffect ("fx_saturate", { { "mix", 0.0f } }, tone, tone, rate);
    EXPECT_EQ (dry.left, tone);
    EXPECT_EQ (dry.right, tone);

    for (const auto& [drive, expected] : { std::pair{ 6.0f, 0.6746 }, std::pair{ 0.0f, 0.5331 } })
    {
        const auto one = constant (rate, 1.0f);
        const auto out = renderEffect ("fx_saturate", { { "drive", drive } }, one, one, rate);
        EXPECT_NEAR (out.left.back(), expected, 1.0e-3) << "drive " << drive;
    }
}

TEST (BassGrit, CleanPathKeepsTheLevelAtEveryFrequencyAndGritAddsHarmonics)
{
    for (double frequency : { 40.0, 120.0, 500.0, 3000.0, 12000.0 })
    {
        const auto tone = sine (rate, frequency, rate, 0.5);
        const auto out = renderEffect ("fx_bass_grit", { { "grit", 0.0f } }, tone, tone, rate);
        EXPECT_NEAR (toDb (toneAmplitude (out.left, frequency, rate, rate / 2, rate) / 0.5), 0.0, 0.05)
            << frequency << " Hz";
    }

    // The distorted path adds odd harmonics of a bass note above its 220 Hz cut.
    const auto bass = sine (rate, 110.0, rate, 0.5);
    const auto clean = renderEffect ("fx_bass_grit", { { "grit", 0.0f } }, bass, bass, rate);
    const auto gritty = renderEffect ("fx_bass_grit", { { "grit", 1.0f } }, bass, bass, rate);
    EXPECT_LT (toneAmplitude (clean.left, 330.0, rate, rate / 2, rate), 1.0e-4);
    EXPECT_GT (toneAmplitude (gritty.left, 330.0, rate, rate / 2, rate), 0.02);
}

TEST (Crush, HoldsEveryNthSampleAndQuantisesToTheBitDepth)
{
    // 44.1 kHz over 12 kHz holds each taken sample for int(3.675) = 3 samples.
    Buffer ramp ((size_t)rate);
    for (int i = 0; i < rate; ++i)
        ramp[(size_t)i] = 0.9f * std::sin (0.001f * (float)i);
    const auto held = renderEffect ("fx_crush", { { "bits", 16.0f } }, ramp, ramp, rate);
    for (int i = 0; i + 2 < 300; i += 3)
    {
        EXPECT_EQ (held.left[(size_t)i + 1], held.left[(size_t)i]) << i;
        EXPECT_EQ (held.left[(size_t)i + 2], held.left[(size_t)i]) << i;
        EXPECT_NEAR (held.left[(size_t)i], 0.95f * ramp[(size_t)i], 0.95 / 32768.0) << i;
    }

    // Two bits: q = 2, so the wet output takes only the values 0.95 * k / 2.
    const auto coarse = renderEffect ("fx_crush", { { "bits", 2.0f }, { "srate", 44100.0f } }, ramp, ramp, rate);
    for (float v : coarse.left)
    {
        const float steps = v / 0.475f;
        ASSERT_NEAR (steps, std::round (steps), 1.0e-5f) << v;
    }
}

TEST (Crush, HoldRateAboveTheEngineRateTakesEverySample)
{
    // srate above SR would make N = 0; every sample is taken instead.
    for (int sampleRate : { 8000, 22050, 32000 })
    {
        const auto tone = sine (sampleRate, 300.0, sampleRate, 0.7);
        const auto out =
            renderEffect ("fx_crush", { { "srate", 44100.0f }, { "bits", 16.0f } }, tone, tone, sampleRate);
        ASSERT_TRUE (allFinite (out.left) && allFinite (out.right)) << sampleRate;
        for (size_t i = 0; i < tone.size(); ++i)
            ASSERT_NEAR (out.left[i], 0.95f * tone[i], 0.95 / 32768.0 + 1.0e-6) << sampleRate << " frame " << i;
    }
}
