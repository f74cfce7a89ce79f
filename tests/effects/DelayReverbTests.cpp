// Measured behaviour of the delays and the reverb: echo times in samples,
// the clamp of the longest delay, the decay of the repeats, the dub delay's
// dry path, the reverb's pre-delay and line delays and its decay time.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

using namespace effecttest;
using vexadaw::probe::allFinite;
using vexadaw::probe::peak;

namespace
{
Buffer impulse (int frames, int at, float value = 1.0f)
{
    Buffer b ((size_t)frames, 0.0f);
    b[(size_t)at] = value;
    return b;
}

// Frames (relative to `origin`) whose value exceeds the threshold, in [origin, end).
std::vector<int> activeFrames (const Buffer& b, int origin, int end, double threshold)
{
    std::vector<int> frames;
    for (int i = origin; i < end && i < (int)b.size(); ++i)
        if (std::abs (b[(size_t)i]) > threshold)
            frames.push_back (i - origin);
    return frames;
}

double sum (const Buffer& b, int from, int to)
{
    return std::accumulate (b.begin() + from, b.begin() + std::min (to, (int)b.size()), 0.0);
}
} // namespace

TEST (Delay, FirstEchoArrivesAfterTheDelayTimeInSamples)
{
    struct Case
    {
        int sampleRate;
        float timeMs;
        int whole;
        double fraction; // share of the echo on the next sample
    };
    // 375 ms at 44.1 kHz is 16537.5 samples, split between two taps; 1500 ms
    // at 48 kHz is beyond the line and plays as 65537 samples.
    const Case cases[] = { { 48000, 100.0f, 4800, 0.0 },
                           { 44100, 375.0f, 16537, 0.5 },
                           { 8000, 20.0f, 160, 0.0 },
                           { 48000, 1500.0f, 65537, 0.0 },
                           { 192000, 300.0f, 57600, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.timeMs);
        const int at = c.sampleRate / 2; // the mix smoother has settled
        const int frames = at + c.whole + 1000;
        const auto click = impulse (frames, at);
        const auto out = renderEffect ("fx_delay", { { "feedback", 0.0f }, { "mix", 1.0f }, { "time", c.timeMs } },
                                       click, click, c.sampleRate);
        // 0.001 * SR is not exact in single precision: up to 0.005 of the
        // echo may fall on the next sample.
        EXPECT_NEAR (out.left[(size_t)(at + c.whole)], 1.0 - c.fraction, 5.0e-3);
        EXPECT_NEAR (out.left[(size_t)(at + c.whole + 1)], c.fraction, 5.0e-3);
        // The settled mix smoother leaves a trace of the dry click.
        EXPECT_NEAR (peak (out.left, 0, at + c.whole), 0.0, 5.0e-4) << "nothing before the echo";
        EXPECT_NEAR (peak (out.left, at + c.whole + 2), 0.0, 1.0e-6) << "no repeat without feedback";
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (Delay, RepeatsDecayByTheFeedbackEveryRoundAndEndInSilence)
{
    const int sampleRate = 48000, at = 24000, d = 4800;
    for (float feedback : { 0.5f, 0.85f })
    {
        const auto out = renderEffect ("fx_delay", { { "feedback", feedback }, { "mix", 1.0f }, { "time", 100.0f } },
                                       impulse (at + 40 * (d + 1), at), Buffer (at + 40 * (d + 1), 0.0f), sampleRate);
        // Repeat k starts k * (D + 1) - 1 samples after the input; the
        // low-pass keeps its area (gain 1 at DC) and spreads it a little.
        double previous = sum (out.left, at + d - 10, at + d + 200);
        EXPECT_NEAR (previous, 1.0, 1.0e-3);
        for (int k = 2; k <= 4; ++k)
        {
            const int start = at + k * (d + 1) - 1;
            const double area = sum (out.left, start - 10, start + 400);
            EXPECT_NEAR (area / previous, feedback, 2.0e-3) << "repeat " << k;
            previous = area;
        }
        EXPECT_LT (peak (out.left, at + 39 * (d + 1)), feedback > 0.6f ? 3.0e-3 : 1.0e-9);
        EXPECT_EQ (peak (out.right), 0.0) << "the lines do not cross-feed";
    }
}

TEST (DubDelay, DryPathStaysAndRepeatsArriveOneSampleLateAlreadyFiltered)
{
    const int sampleRate = 48000;
    const auto tone = sine (sampleRate, 440.0, sampleRate, 0.5);
    for (const auto& controls : { Controls{ { "mix", 0.0f } }, Controls{ { "feedback", 0.0f }, { "mix", 1.0f } } })
    {
        const auto out = renderEffect ("fx_dubdelay", controls, tone, tone, sampleRate);
        for (size_t i = 0; i < tone.size(); ++i)
            ASSERT_NEAR (out.left[i], tone[i], 1.0e-6) << i;
    }

    const int at = 24000, d = 4800;
    const auto out = renderEffect ("fx_dubdelay", { { "time", 100.0f } }, impulse (at + 3 * d, at),
                                   impulse (at + 3 * d, at), sampleRate);
    EXPECT_EQ (out.left[(size_t)at], 1.0f) << "the dry signal at full level";
    EXPECT_NEAR (peak (out.left, at + 1, at + d + 1), 0.0, 1.0e-6);
    EXPECT_GT (std::abs (out.left[(size_t)(at + d + 1)]), 0.0f) << "the first repeat starts D + 1 samples late";
    EXPECT_NEAR (sum (out.left, at + d + 1, at + 2 * d), 0.55, 1.0e-3);
    EXPECT_LT (peak (out.left, at + d + 1), 0.2) << "already low-passed";
    EXPECT_NEAR (sum (out.left, at + 2 * d + 2, at + 3 * d), 0.55 * 0.55, 2.0e-3);
}

TEST (Reverb, PreDelayAndAllpassLinesGiveTheFirstArrivals)
{
    struct Case
    {
        int sampleRate;
        int preDelay;
        std::vector<int> leftLines, rightLines; // allpass delays N_k of the lines each input feeds
        int firstFeedback;                      // 1 + the shortest feedback delay
    };
    const Case cases[] = {
        { 44100, 882, { 897, 1394, 1010, 593 }, { 1077, 1205, 1292, 843 }, 1 + 4244 },
        // At 48 kHz line 4's allpass is clamped to its ring: 1025 instead of 1099.
        { 48000, 960, { 977, 1517, 1025, 646 }, { 1172, 1312, 1406, 918 }, 1 + 4619 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        const int at = c.sampleRate / 2;
        const int frames = at + c.preDelay + c.firstFeedback + 2000;
        for (bool fromLeft : { true, false })
        {
            const auto click = impulse (frames, at);
            const Buffer silence ((size_t)frames, 0.0f);
            const auto out = renderEffect ("fx_reverb", { { "mix", 1.0f } }, fromLeft ? click : silence,
                                           fromLeft ? silence : click, c.sampleRate);
            const auto& lines = fromLeft ? c.leftLines : c.rightLines;

            // Before the first pass through a feedback line, only the
            // allpass echoes at the pre-delay plus multiples of N_k sound.
            std::set<int> expected;
            const int end = c.preDelay + c.firstFeedback;
            for (int n : lines)
                for (int t = c.preDelay; t < end; t += n)
                    expected.insert (t);
            std::set<int> heard;
            for (int t : activeFrames (out.left, at, at + end, 1.0e-9))
                heard.insert (t);
            for (int t : activeFrames (out.right, at, at + end, 1.0e-9))
                heard.insert (t);
            heard.erase (0); // the trace of the dry click that the settled mix smoother leaves
            EXPECT_EQ (heard, expected) << (fromLeft ? "left" : "right") << " input";

            // The shortest feedback line returns right after that window.
            auto after = activeFrames (out.left, at + end, frames, 1.0e-9);
            const auto afterRight = activeFrames (out.right, at + end, frames, 1.0e-9);
            after.insert (after.end(), afterRight.begin(), afterRight.end());
            ASSERT_FALSE (after.empty());
            EXPECT_EQ (*std::min_element (after.begin(), after.end()), 0);
        }
    }
}

TEST (Reverb, DecayTimeFollowsSizeAndMixZeroIsDry)
{
    const int sampleRate = 44100;
    auto rt60 = [&] (float size)
    {
        const int at = sampleRate / 2, frames = at + 12 * sampleRate;
        const auto click = impulse (frames, at);
        const auto out = renderEffect ("fx_reverb", { { "mix", 1.0f }, { "size", size } }, click, click, sampleRate);
        // Schroeder backward integration of the energy; the slope between
        // -5 and -25 dB extrapolated to 60 dB.
        std::vector<double> energy ((size_t)frames + 1, 0.0);
        for (int i = frames - 1; i >= at; --i)
            energy[(size_t)i] = energy[(size_t)i + 1] + (double)out.left[(size_t)i] * out.left[(size_t)i] +
                                (double)out.right[(size_t)i] * out.right[(size_t)i];
        auto timeAt = [&] (double db)
        {
            for (int i = at; i < frames; ++i)
                if (10.0 * std::log10 (energy[(size_t)i] / energy[(size_t)at]) <= db)
                    return (double)(i - at) / sampleRate;
            return -1.0;
        };
        return 3.0 * (timeAt (-25.0) - timeAt (-5.0));
    };
    const double small = rt60 (1.0), normal = rt60 (2.5);
    // Broadband, the damped mid band (0.6 * size, shortened further above
    // "damp") dominates the early decay.
    EXPECT_GT (normal, 0.4 * 2.5);
    EXPECT_LT (normal, 2.5);
    EXPECT_GT (small, 0.4 * 1.0);
    EXPECT_LT (small, 1.0);
    EXPECT_NEAR (normal / small, 2.5, 0.5);

    const auto tone = sine (sampleRate, 300.0, sampleRate, 0.5);
    const auto dry = renderEffect ("fx_reverb", { { "mix", 0.0f } }, tone, tone, sampleRate);
    EXPECT_EQ (dry.left, tone);
    EXPECT_EQ (dry.right, tone);
}
