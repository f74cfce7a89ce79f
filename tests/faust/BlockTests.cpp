// The voice building blocks of vexa_voice.lib, measured on tiny programs
// compiled through the interpreter.

#include "FaustTestSupport.h"

#include <cmath>
#include <cstdint>

using namespace vexadaw;
using vexadaw::test::renderBlock;
namespace pr = vexadaw::probe;

TEST (VoiceBlocks, ArRisesOverAttackFallsOverReleaseAndIgnoresTheGateFall)
{
    const std::string prog = "process = vx.ar(0.001, 0.002, button(\"gate\"));";
    auto held = renderBlock (prog, 400, { { 0, 1.0f } });
    EXPECT_FLOAT_EQ (held[0], 1.0f / 48.0f);
    EXPECT_FLOAT_EQ (held[46], 47.0f / 48.0f);
    EXPECT_FLOAT_EQ (held[47], 1.0f);
    EXPECT_NEAR (held[142], 1.0f / 96.0f, 1e-6f);
    EXPECT_NEAR (held[143], 0.0f, 1e-6f); // N = An + Rn (An = 0.001f * 48000 is not exactly 48)
    EXPECT_EQ (pr::peak (held, 145), 0.0);

    // A gate that falls during the attack changes nothing.
    auto shortGate = renderBlock (prog, 400, { { 0, 1.0f }, { 10, 0.0f } });
    EXPECT_EQ (held, shortGate);

    // A new rise restarts the envelope.
    auto twice = renderBlock (prog, 400, { { 0, 1.0f }, { 10, 0.0f }, { 200, 1.0f } });
    EXPECT_FLOAT_EQ (twice[200], 1.0f / 48.0f);
    EXPECT_FLOAT_EQ (twice[247], 1.0f);
}

TEST (VoiceBlocks, AdsrReleasesTheHeldLevelAndRestartsOnARise)
{
    const std::string prog = "process = vx.adsr(0.01, 0.01, 0.5, 0.01, button(\"gate\"));"; // 480 samples each
    auto held = renderBlock (prog, 2000, { { 0, 1.0f } });
    EXPECT_FLOAT_EQ (held[0], 1.0f / 480.0f);
    EXPECT_FLOAT_EQ (held[479], 1.0f);
    EXPECT_NEAR (held[719], 0.75f, 1e-5f); // halfway down the decay
    EXPECT_NEAR (held[1500], 0.5f, 1e-6f); // sustain

    // Gate falls during the attack: the level reached is released linearly.
    auto early = renderBlock (prog, 2000, { { 0, 1.0f }, { 240, 0.0f } });
    EXPECT_FLOAT_EQ (early[239], 0.5f);
    EXPECT_NEAR (early[240], 0.5f * (1.0f - 1.0f / 480.0f), 1e-6f);
    EXPECT_NEAR (early[479], 0.25f, 1e-3f);
    EXPECT_EQ (early[719], 0.0f);
    EXPECT_EQ (pr::peak (early, 719), 0.0);

    // A rise during the release jumps to 1/An and attacks again.
    auto again = renderBlock (prog, 2000, { { 0, 1.0f }, { 240, 0.0f }, { 400, 1.0f } });
    EXPECT_GT (again[399], 0.25f);
    EXPECT_FLOAT_EQ (again[400], 1.0f / 480.0f);
    EXPECT_FLOAT_EQ (again[879], 1.0f);
}

TEST (VoiceBlocks, CountersBeforeTheFirstRise)
{
    const std::string prog = "g = button(\"gate\"); process = float(vx.trigCount(g)), vx.holdCount(g), "
                             "float(vx.relCount(g)), vx.ar(0.001, 0.01, g) + vx.adsr(0.001, 0.01, 0.5, 0.01, g);";
    auto d = vexadaw::test::compileBlocks (prog);
    ASSERT_NE (d, nullptr);
    pr::RenderSpec spec;
    spec.frames = 64;
    auto out = pr::render (*d, spec);
    ASSERT_EQ (out.size(), 4u);
    EXPECT_EQ (pr::peak (out[0]), 0.0);
    EXPECT_EQ (pr::peak (out[1]), 0.0);
    EXPECT_EQ (pr::peak (out[3]), 0.0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (out[2][(size_t)i], (float)(i + 1));

    // After a rise: N counts on after the gate falls, R counts from the fall.
    spec.gate = { { 4, 1.0f }, { 10, 0.0f } };
    out = pr::render (*d, spec);
    EXPECT_EQ (out[0][3], 0.0f);
    EXPECT_EQ (out[0][4], 1.0f);
    EXPECT_EQ (out[0][30], 27.0f);
    EXPECT_EQ (out[1][9], 6.0f);
    EXPECT_EQ (out[1][30], 6.0f); // hold count kept after the fall
    EXPECT_EQ (out[2][9], 0.0f);
    EXPECT_EQ (out[2][10], 1.0f);
}

TEST (VoiceBlocks, NoiseStartsFromTheSeedAndWraps)
{
    auto out = renderBlock ("process = vx.noise;", 1000);
    std::uint32_t z = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        z = 1103515245u * z + 12345u;
        ASSERT_EQ (out[i], (float)(std::int32_t)z * 4.656613e-10f) << i;
    }
    EXPECT_FLOAT_EQ (out[0], 12345.0f * 4.656613e-10f);
    EXPECT_LE (pr::peak (out), 1.0);
}

TEST (VoiceBlocks, TableSineStartsAtPhaseZeroAndReadsTheTable)
{
    auto out = renderBlock ("process = vx.osc(1000);", 48000);
    EXPECT_EQ (out[0], 0.0f);
    const float inc = 1000.0f * (1.0f / 48000.0f);
    EXPECT_NEAR (out[1], std::sin ((float)(int)(inc * 65536.0f) * 9.58738e-05f), 1e-6f);
    EXPECT_NEAR (pr::zeroCrossingPitch (out, 48000), 1000.0, 0.5);
    EXPECT_NEAR (pr::peak (out), 1.0, 1e-3);

    // A phase just below 1 whose product with 65536 rounds to 65536 reads the
    // last entry; so does anything past the end.
    const float last = std::sin (65535.0f * 9.58738e-05f);
    for (float ph : { 0.99999994f, 1.0f, 3.5f })
    {
        auto at = renderBlock ("process = vx.sineAt(hslider(\"ph\", 0, 0, 4, 0.0001));", 2, {}, { { "ph", ph } });
        EXPECT_EQ (at[0], last) << ph;
    }

    auto cosine = renderBlock ("process = vx.oscCos(1000);", 16);
    EXPECT_EQ (cosine[0], 1.0f);

    auto tri = renderBlock ("process = vx.lf_triangle(100), vx.lf_sawpos(100);", 4);
    EXPECT_EQ (tri[0], -1.0f);
}

TEST (VoiceBlocks, BandLimitedOscillators)
{
    struct Case
    {
        const char* prog;
        double pitch;
    };
    const Case cases[] = {
        { "process = vx.saw2ptr(220);", 220.0 },  { "process = vx.sawN2(220);", 220.0 },
        { "process = vx.sawN2(10);", 23.44895 }, // below the floor it runs at the floor
        { "process = vx.squareN2(440);", 440.0 }, { "process = vx.triangleN2(440) * (4 * 440 / 48000);", 440.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.prog);
        auto out = renderBlock (c.prog, 96000);
        EXPECT_TRUE (pr::allFinite (out));
        EXPECT_NEAR (pr::zeroCrossingPitch (out, 48000, 4800), c.pitch, c.pitch * 0.002);
        EXPECT_GT (pr::peak (out, 4800), 0.5);
        EXPECT_LT (pr::peak (out, 4800), 1.6);
    }

    // saw2ptr's phase starts at 0: the first value is 2 * f/fs - 1.
    auto saw = renderBlock ("process = vx.saw2ptr(480);", 4);
    EXPECT_FLOAT_EQ (saw[0], 2.0f * (480.0f / 48000.0f) - 1.0f);
    // sawN2's first difference is blanked.
    auto dpw = renderBlock ("process = vx.sawN2(480);", 4);
    EXPECT_EQ (dpw[0], 0.0f);
}

TEST (VoiceBlocks, Fdelay4ReadsLagrangeTaps)
{
    const std::string prog = "process = (1 - 1') : vx.fdelay4(64, hslider(\"dl\", 3, 0, 80, 0.001));";
    struct Case
    {
        float dl;
        int expectedAt; // where the impulse lands whole
    };
    for (auto c : { Case{ 3.0f, 3 }, Case{ 10.0f, 10 }, Case{ 1.0f, 2 }, Case{ 0.0f, 1 } })
    {
        SCOPED_TRACE (c.dl);
        auto out = renderBlock (prog, 100, {}, { { "dl", c.dl } });
        if (c.dl == 0.0f)
        {
            // dl below the offset uses id = 0: weights spread over the first taps.
            float sum = 0.0f;
            for (float x : out)
                sum += x;
            EXPECT_NEAR (sum, 1.0f, 1e-4f);
            EXPECT_EQ (pr::peak (out, 6), 0.0);
            continue;
        }
        for (int i = 0; i < 100; ++i)
            EXPECT_NEAR (out[(size_t)i], i == c.expectedAt ? 1.0f : 0.0f, 2e-4f) << i;
    }
    // A delay past the line's length reads its last tap.
    auto far = renderBlock (prog, 100, {}, { { "dl", 80.0f } });
    EXPECT_TRUE (pr::allFinite (far));
    EXPECT_EQ (pr::peak (far, 70), 0.0);
}

TEST (VoiceBlocks, FiltersHaveTheirDesignGains)
{
    struct Case
    {
        const char* filter;
        double testFreq;
        double gain;
        double tol;
    };
    const Case cases[] = {
        { "vx.lowpass(1, 1000)", 1000, 0.7071, 0.01 },   { "vx.lowpass(2, 1000)", 1000, 0.7071, 0.01 },
        { "vx.lowpass(3, 1000)", 1000, 0.7071, 0.01 },   { "vx.lowpass(4, 1000)", 1000, 0.7071, 0.01 },
        { "vx.lowpass(4, 1000)", 100, 1.0, 0.01 },       { "vx.lowpass(4, 1000)", 8000, 0.0, 0.002 },
        { "vx.highpass(1, 1000)", 1000, 0.7071, 0.01 },  { "vx.highpass(2, 1000)", 1000, 0.7071, 0.01 },
        { "vx.highpass(3, 1000)", 1000, 0.7071, 0.01 },  { "vx.highpass(4, 1000)", 1000, 0.7071, 0.01 },
        { "vx.highpass(2, 1000)", 100, 0.01, 0.005 },    { "vx.highpass(2, 1000)", 10000, 1.0, 0.01 },
        { "vx.resonlp(1000, 4, 0.5)", 50, 0.5, 0.01 },   { "vx.resonlp(1000, 4, 0.5)", 1000, 2.0, 0.05 },
        { "vx.resonbp(1000, 4, 0.5)", 1000, 2.0, 0.02 }, { "vx.resonbp(1000, 4, 0.5)", 100, 0.05, 0.02 },
        { "vx.lowpass2Slow(1000)", 1000, 0.7071, 0.01 }, { "vx.lowpass2Slow(1000)", 8000, 0.0, 0.02 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.filter) + " at " + std::to_string (c.testFreq));
        auto out = renderBlock ("process = vx.osc(" + std::to_string (c.testFreq) + ") : " + c.filter + ";", 24000);
        EXPECT_NEAR (pr::rms (out, 12000) / std::sqrt (0.5), c.gain, c.tol);
    }
}

TEST (VoiceBlocks, SlowCornerIsHeldForSixteenSamplesAndFollowsTheSweptFilter)
{
    // The held value is taken on the first sample and every 16th after it.
    const auto held = renderBlock ("process = vx.heldEvery(16, +(1) ~ _);", 40);
    for (size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ (held[i], (float)(i / 16 * 16 + 1)) << i;

    // Swept six times as fast as the evolving pad sweeps its corner, the
    // filter with the held corner stays more than 60 dB below the signal
    // from the one that moves its corner every sample (a corner held for a
    // whole block would not).
    const std::string corner = "fc = 900 + 2000 * (1 + vx.osc(0.5));\n";
    const auto slow = renderBlock (corner + "process = vx.noise * 0.5 : vx.lowpass2Slow(fc);", 96000);
    const auto exact = renderBlock (corner + "process = vx.noise * 0.5 : vx.lowpass2Mod(fc);", 96000);
    double difference = 0.0, signal = 0.0;
    for (size_t i = 0; i < exact.size(); ++i)
    {
        difference += ((double)slow[i] - exact[i]) * ((double)slow[i] - exact[i]);
        signal += (double)exact[i] * exact[i];
    }
    EXPECT_GT (signal, 0.0);
    EXPECT_LT (10.0 * std::log10 (difference / signal), -60.0);
}

TEST (VoiceBlocks, CornerGuardKeepsFiltersFiniteAtAndAboveNyquist)
{
    for (const char* f :
         { "vx.lowpass(2, hslider(\"fc\", 1, 0, 1e6, 1))", "vx.highpass(3, hslider(\"fc\", 1, 0, 1e6, 1))",
           "vx.resonbp(hslider(\"fc\", 1, 0, 1e6, 1), 10, 1)", "vx.lowpass2Slow(hslider(\"fc\", 1, 0, 1e6, 1))",
           "vx.resonlp(hslider(\"fc\", 1, 0, 1e6, 1), 10, 1)" })
        for (float fc : { 0.0f, 23999.0f, 24000.0f, 30000.0f, 1.0e6f })
        {
            SCOPED_TRACE (std::string (f) + " fc " + std::to_string (fc));
            auto out = renderBlock (std::string ("process = vx.noise : ") + f + ";", 4800, {}, { { "fc", fc } });
            EXPECT_TRUE (pr::allFinite (out));
            EXPECT_LT (pr::peak (out), 100.0);
        }

    // Inside the guard K is exactly tan(pi * fc / fs) with pi * fc held as one
    // float; outside it the pre-warp angle is held at its limits.
    struct KCase
    {
        float fc;
        int rate;
        float expected;
    };
    const KCase kCases[] = {
        { 2800.0f, 48000, std::tan (8796.459f / 48000.0f) },  { 2800.0f, 44100, std::tan (8796.459f / 44100.0f) },
        { 8000.0f, 44100, std::tan (25132.742f / 44100.0f) }, { 6500.0f, 48000, std::tan (20420.352f / 48000.0f) },
        { 2500.0f, 96000, std::tan (7853.9814f / 96000.0f) }, { 30000.0f, 48000, std::tan (1.5393804f) },
        { 0.0f, 48000, std::tan (0.03141593f / 48000.0f) },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (std::to_string (c.fc) + " Hz at " + std::to_string (c.rate));
        auto k = renderBlock ("process = vx.tanK(" + std::to_string (c.fc) + ");", 1, {}, {}, c.rate);
        EXPECT_EQ (k[0], c.expected);
    }

    // Corners at and beyond the guard give the same filter.
    auto at = renderBlock ("process = vx.noise : vx.lowpass(2, 30000);", 512);
    auto beyond = renderBlock ("process = vx.noise : vx.lowpass(2, 90000);", 512);
    for (size_t i = 0; i < at.size(); ++i)
        ASSERT_NEAR (at[i], beyond[i], 1e-5f) << i;
}

TEST (VoiceBlocks, PoleSmootherAndClip)
{
    auto pole = renderBlock ("process = (1 - 1') : vx.pole(0.5);", 4);
    EXPECT_EQ (pole, (pr::Buffer{ 1.0f, 0.5f, 0.25f, 0.125f }));

    // Step response of a 10 ms smoother: 1 - 1/e after 480 samples.
    auto smooth = renderBlock ("process = 1 : vx.smoothTau(0.01);", 1000);
    EXPECT_NEAR (smooth[479], 1.0 - std::exp (-1.0), 2e-3);
    auto instant = renderBlock ("process = 1 : vx.smoothTau(0);", 4);
    EXPECT_EQ (instant[0], 1.0f);

    auto clip = renderBlock ("process = vx.osc(100) * 3 : vx.hardclip(0.5);", 4800);
    EXPECT_FLOAT_EQ ((float)pr::peak (clip), 0.5f);
}
