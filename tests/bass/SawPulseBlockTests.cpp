// The oscillator blocks of the bass, keys and mallet voices: saw2ptrw (the
// one sawtooth every voice plays) and pulseN2, measured on tiny programs
// compiled through the interpreter.

#include "faust/FaustTestSupport.h"

#include <cmath>

using vexadaw::test::renderBlock;
namespace pr = vexadaw::probe;

TEST (VoiceBlocks, Saw2ptrwIsSaw2ptrBelowTheSampleRateAndBoundedAbove)
{
    for (const char* f : { "55", "1000", "12000", "20000", "30000", "47999" })
    {
        SCOPED_TRACE (f);
        const auto bounded = renderBlock (std::string ("process = vx.saw2ptrw(") + f + ");", 48000);
        const auto plain = renderBlock (std::string ("process = vx.saw2ptr(") + f + ");", 48000);
        // The same samples up to the rounding of the phase sums, whose drift
        // stays far below a hundredth over a second.
        ASSERT_EQ (bounded.size(), plain.size());
        float worst = 0.0f;
        for (size_t i = 0; i < plain.size(); ++i)
            worst = std::max (worst, std::abs (bounded[i] - plain[i]));
        EXPECT_LT (worst, 0.01f);
    }

    // Above the sample rate the pitch aliases like a sampled sawtooth's: 9 kHz
    // at an 8 kHz rate plays at 1 kHz, and the value stays bounded for ever,
    // also at a whole multiple of the rate, where saw2ptr grows every sample.
    const auto alias = renderBlock ("process = vx.saw2ptrw(9000);", 8000, {}, {}, 8000);
    EXPECT_NEAR (pr::zeroCrossingPitch (alias, 8000, 800), 1000.0, 5.0);
    for (const char* f : { "9000", "16000", "20000" })
    {
        SCOPED_TRACE (f);
        const auto fast = renderBlock (std::string ("process = vx.saw2ptrw(") + f + ");", 96000, {}, {}, 8000);
        EXPECT_TRUE (pr::allFinite (fast));
        EXPECT_LE (pr::peak (fast), 3.0);
        EXPECT_LE (pr::peak (fast, 90000), 3.0);
    }
    const auto growing = renderBlock ("process = vx.saw2ptr(20000);", 96000, {}, {}, 8000);
    EXPECT_GT (pr::peak (growing, 90000), 1000.0);
}

TEST (VoiceBlocks, PulseN2HoldsItsDuty)
{
    // 480 Hz at 48 kHz: 100 samples per period. The pulse is duty - 2 for
    // the duty's share of the period and duty for the rest, so its mean is
    // -duty.
    for (float duty : { 0.1f, 0.28f, 0.45f })
    {
        SCOPED_TRACE (duty);
        const auto out = renderBlock ("process = vx.pulseN2(hslider(\"duty\", 0.5, 0, 1, 0.01), 480);", 48000, {},
                                      { { "duty", duty } });
        int low = 0;
        double sum = 0.0;
        for (size_t i = 4800; i < out.size(); ++i)
        {
            low += out[i] < duty - 1.0f ? 1 : 0;
            sum += out[i];
        }
        const double n = (double)(out.size() - 4800);
        EXPECT_NEAR (low / n, duty, 0.02);
        EXPECT_NEAR (sum / n, -duty, 0.02);
        EXPECT_NEAR (pr::peak (out, 4800), 2.0f - duty, 0.1);
        EXPECT_NEAR (pr::zeroCrossingPitch (out, 48000, 4800), 480.0, 0.5);
    }
}
