// Measured responses of the filter and equaliser effects: corners and slopes
// of the resonant filters and the DJ sweep, equalisers at 0 dB passing the
// signal unchanged, peaking and shelving gains, and corners above Nyquist
// at low engine rates.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace effecttest;
using vexadaw::probe::allFinite;

namespace
{
// Settled gain in dB of a tone fed to both channels (or, with side = true,
// in antiphase), measured on the left output.
double toneGainDb (const std::string& id, const Controls& controls, double frequency, int sampleRate, bool side = false)
{
    // One second of tone at 0.25, so a 12 dB boost (about 4 times) brings it to roughly 1.0.
    const auto tone = sine (sampleRate, frequency, sampleRate, 0.25);
    auto other = tone;
    // Inverting one channel makes left + right zero, so only the side signal is present and the
    // left output shows the side gain alone.
    if (side)
        for (auto& v : other)
            v = -v;
    const auto out = renderEffect (id, controls, tone, other, sampleRate);
    // The gain below is read from the second half of the left output only; this check also covers
    // the settling part and the right channel.
    EXPECT_TRUE (allFinite (out.left) && allFinite (out.right)) << id;
    // The first half second is left out so that the effect can settle. The remaining half second
    // holds a whole number of half cycles for any integer frequency, even 5 Hz (2.5 cycles), so
    // the correlation does not leak.
    return toDb (toneAmplitude (out.left, frequency, sampleRate, sampleRate / 2, sampleRate) / 0.25);
}

// Compares only the length both buffers share; from skips samples rendered while an effect is
// still settling.
double largestDifference (const Buffer& a, const Buffer& b, size_t from)
{
    double d = 0.0;
    for (size_t i = from; i < std::min (a.size(), b.size()); ++i)
        d = std::max (d, (double)std::abs (a[i] - b[i]));
    return d;
}

// One expected point on a response curve. Controls left out of the map stay at the effect's
// defaults, so an empty map tests the defaults themselves.
struct ResponseCase
{
    const char* id;
    Controls controls;
    double frequency, expectedDb, toleranceDb;
};

void expectResponses (std::initializer_list<ResponseCase> cases, int sampleRate)
{
    for (const auto& c : cases)
    {
        // The assertion sits in a shared loop, so its own text cannot tell which row failed; the
        // label spells out the effect and its settings.
        std::string label = c.id;
        for (const auto& [name, value] : c.controls)
            label += " " + name + "=" + std::to_string (value);
        EXPECT_NEAR (toneGainDb (c.id, c.controls, c.frequency, sampleRate), c.expectedDb, c.toleranceDb)
            << label << " at " << c.frequency << " Hz";
    }
}
} // namespace

// The low-pass is a resonant second-order section (gain Q at the cutoff,
// 12 dB per octave above it). The high-pass is the input minus that low-pass:
// gain sqrt(1 + Q^2) at the cutoff and 6 dB per octave far below it.
TEST (Filters, CornersAndSlopesOfTheResonantLowPassAndHighPass)
{
    const Controls lp{ { "cutoff", 1000.0f }, { "res", 0.7071f } };
    const Controls hp{ { "cutoff", 1000.0f }, { "res", 0.7071f } };
    // With Q = 0.7071 and x = frequency / cutoff, the low-pass gain is 1 / sqrt((1 - x^2)^2 + 2
    // x^2). At 4000 Hz x is 4, giving 1 / sqrt(225 + 32), or -24.1 dB. Subtracting that low-pass
    // from the input makes the numerator sqrt(x^4 + 2 x^2), so at 250 Hz the high-pass gives
    // sqrt(0.129 / 1.004), or -8.9 dB. A Q of 4 gives 20 log10(4) = 12.04 dB and 20
    // log10(sqrt(17)) = 12.3 dB at the cutoff.
    expectResponses ({ { "fx_filter", lp, 1000.0, -3.01, 0.1 },
                       { "fx_filter", lp, 100.0, 0.0, 0.05 },
                       { "fx_filter", lp, 4000.0, -24.1, 0.6 },
                       { "fx_filter", { { "cutoff", 1000.0f }, { "res", 4.0f } }, 1000.0, 12.04, 0.1 },
                       { "fx_filter", {}, 15000.0, 0.0, 1.5 },
                       { "fx_hipass", hp, 1000.0, 1.76, 0.1 },
                       { "fx_hipass", hp, 10000.0, 0.09, 0.05 },
                       { "fx_hipass", hp, 250.0, -8.92, 0.3 },
                       { "fx_hipass", { { "cutoff", 1000.0f }, { "res", 4.0f } }, 1000.0, 12.3, 0.1 },
                       { "fx_hipass", {}, 200.0, 0.0, 0.1 },
                       { "fx_hipass", {}, 5.0, -10.0, 1.0 } },
                     96000);

    // One more octave away from the corner costs 12 dB.
    const auto at4k = toneGainDb ("fx_filter", lp, 4000.0, 96000);
    const auto at8k = toneGainDb ("fx_filter", lp, 8000.0, 96000);
    EXPECT_NEAR (at8k - at4k, -12.0, 0.5);
    // Both tones lie at least four octaves under the 1000 Hz cutoff, where the high-pass has
    // reached its 6 dB slope, so the tolerance can be tight.
    const auto at25 = toneGainDb ("fx_hipass", hp, 25.0, 96000);
    const auto at50 = toneGainDb ("fx_hipass", hp, 50.0, 96000);
    EXPECT_NEAR (at25 - at50, -6.0, 0.1);
}

TEST (Filters, DjKnobClosesTheLowPassLeftAndOpensTheHighPassRight)
{
    // The first row leaves the knob at its default, which must be flat. The readings above 0 dB at
    // 60 Hz and 2000 Hz show resonance near the corners. From 500 Hz down to 100 Hz, 2.3 octaves,
    // the high-pass loses 14.55 dB, close to 6 dB per octave.
    expectResponses ({ { "fx_djfilter", {}, 1000.0, 0.0, 0.05 },
                       { "fx_djfilter", { { "knob", -1.0f } }, 1000.0, -48.9, 1.0 },
                       { "fx_djfilter", { { "knob", -1.0f } }, 60.0, 1.75, 0.2 },
                       { "fx_djfilter", { { "knob", 1.0f } }, 500.0, -12.25, 0.3 },
                       { "fx_djfilter", { { "knob", 1.0f } }, 2000.0, 3.45, 0.2 },
                       { "fx_djfilter", { { "knob", 1.0f } }, 100.0, -26.8, 0.3 } },
                     48000);
}

TEST (Filters, CornersAboveNyquistAtLowRatesStayBelowIt)
{
    // The Nyquist limits here are 4000, 8000 and 11025 Hz, so the 14000 Hz shelf corner lies above
    // all of them. The 200 Hz tone must keep its level, and the finite check in toneGainDb catches
    // a filter that blows up. The trace adds the rate, which the case labels lack.
    for (int sampleRate : { 8000, 16000, 22050 })
    {
        SCOPED_TRACE (sampleRate);
        expectResponses ({ { "fx_filter", {}, 200.0, 0.0, 0.3 },
                           { "fx_djfilter", {}, 200.0, 0.0, 0.3 },
                           { "fx_saturate", { { "mix", 0.5f }, { "drive", 0.0f } }, 200.0, -1.49, 0.2 },
                           { "fx_ms_eq", { { "high_freq", 14000.0f }, { "mid_high", 12.0f } }, 200.0, 0.0, 0.3 } },
                         sampleRate);
    }
}

TEST (Equalisers, EveryGainAtZeroPassesTheSignalUnchanged)
{
    const int sampleRate = 48000;
    // The channels carry different tones, so mid and side are both non-zero and swapped channels
    // would show. The bell and match comparisons are sample for sample, with no tolerance and no
    // settling time skipped.
    const auto left = add (sine (sampleRate, 250.0, sampleRate, 0.4), sine (sampleRate, 8000.0, sampleRate, 0.3));
    const auto right = add (sine (sampleRate, 253.0, sampleRate, 0.2), sine (sampleRate, 7900.0, sampleRate, 0.5));

    const auto bell = renderEffect ("fx_bell", {}, left, right, sampleRate);
    EXPECT_EQ (bell.left, left);
    EXPECT_EQ (bell.right, right);

    const auto match = renderEffect ("fx_match_eq", {}, left, right, sampleRate);
    EXPECT_EQ (match.left, left);
    EXPECT_EQ (match.right, right);

    // The mid/side equaliser's shelves at 0 dB leave the mid signal exactly
    // as it is, with no notch at the shelf frequencies; the side signal
    // follows the smoothed side level, which settles a few parts in 1e5
    // short of unity.
    const auto mono = renderEffect ("fx_ms_eq", {}, left, left, sampleRate);
    EXPECT_EQ (mono.left, left);
    EXPECT_EQ (mono.right, left);
    const auto ms = renderEffect ("fx_ms_eq", {}, left, right, sampleRate);
    EXPECT_LT (largestDifference (ms.left, left, sampleRate / 2), 1.0e-4);
    EXPECT_LT (largestDifference (ms.right, right, sampleRate / 2), 1.0e-4);
    // 200 and 300 Hz bracket the 250 Hz corner, and 8000 Hz is the upper one. The 0.001 dB limit
    // allows a gain error of about 1.15e-4, enough for the side level's small shortfall.
    for (double frequency : { 200.0, 250.0, 300.0, 8000.0 })
    {
        EXPECT_NEAR (toneGainDb ("fx_ms_eq", {}, frequency, sampleRate), 0.0, 1.0e-3) << "mid " << frequency;
        EXPECT_NEAR (toneGainDb ("fx_ms_eq", {}, frequency, sampleRate, true), 0.0, 1.0e-3) << "side " << frequency;
    }
}

TEST (Equalisers, ShelvesReachTheirGainBeyondTheCornerAndHalfOfItAtTheCorner)
{
    const int sampleRate = 48000;
    struct Case
    {
        const char* label;
        bool side;
        float gainDb;
        double frequency, expectedDb;
    };
    // The label is also the control's name. Half the gain is meant in decibels: 12 dB reads 6 dB
    // at the 250 and 8000 Hz corners. The last two rows feed a side shelf with a mid signal and a
    // mid shelf with a side signal, and neither may change the level.
    const Case cases[] = {
        { "mid_low", false, 12.0f, 30.0, 12.0 },     { "mid_low", false, 12.0f, 250.0, 6.0 },
        { "mid_low", false, 12.0f, 5000.0, 0.0 },    { "mid_low", false, -12.0f, 30.0, -12.0 },
        { "mid_low", false, -12.0f, 250.0, -6.0 },   { "mid_high", false, 12.0f, 8000.0, 6.0 },
        { "mid_high", false, 12.0f, 23000.0, 12.0 }, { "mid_high", false, 12.0f, 500.0, 0.0 },
        { "side_low", true, 9.0f, 30.0, 9.0 },       { "side_low", true, 9.0f, 5000.0, 0.0 },
        { "side_high", true, -12.0f, 8000.0, -6.0 }, { "side_high", true, -12.0f, 500.0, 0.0 },
        { "side_high", false, -12.0f, 8000.0, 0.0 }, { "mid_low", true, 12.0f, 30.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (toneGainDb ("fx_ms_eq", { { c.label, c.gainDb } }, c.frequency, sampleRate, c.side), c.expectedDb,
                     0.25)
            << c.label << " " << c.gainDb << " dB at " << c.frequency << " Hz" << (c.side ? " (side)" : " (mid)");
}

TEST (Equalisers, SideLevelScalesOnlyTheSideSignal)
{
    const int sampleRate = 48000;
    const auto tone = sine (sampleRate, 1000.0, sampleRate, 0.5);
    Buffer inverted (tone);
    for (auto& v : inverted)
        v = -v;

    const auto narrow = renderEffect ("fx_ms_eq", { { "width", -12.0f } }, tone, inverted, sampleRate);
    // Opposite channels have no mid, so the whole left output is side signal and scales by 10^(-12
    // / 20) = 0.2512, from 0.5 to about 0.126.
    EXPECT_NEAR (toneAmplitude (narrow.left, 1000.0, sampleRate, sampleRate / 2, sampleRate) / 0.5, 0.2512, 1.0e-3);

    const auto mono = renderEffect ("fx_ms_eq", { { "width", 12.0f } }, tone, tone, sampleRate);
    // Equal channels have no side signal to raise, so even a 12 dB boost must leave the outputs
    // identical.
    EXPECT_EQ (mono.left, mono.right);
}

TEST (Equalisers, PeakingBandsBoostAndCutTheirCentre)
{
    const int sampleRate = 44100;
    // Rows tuned far from the band check that its skirt has died away: 100 Hz is over three
    // octaves below the bell's 1000 Hz centre, and 2000 Hz is far above the 85 Hz band.
    expectResponses ({ { "fx_bell", { { "gain", 12.0f } }, 1000.0, 12.0, 0.1 },
                       { "fx_bell", { { "gain", -12.0f } }, 1000.0, -12.0, 0.1 },
                       { "fx_bell", { { "gain", 12.0f } }, 100.0, 0.0, 0.3 },
                       { "fx_bell", { { "gain", 6.0f }, { "freq", 40.0f }, { "q", 0.4f } }, 40.0, 6.0, 0.2 },
                       { "fx_match_eq", { { "g85", 9.0f } }, 85.0, 9.0, 0.15 },
                       { "fx_match_eq", { { "g85", -9.0f } }, 85.0, -9.0, 0.15 },
                       { "fx_match_eq", { { "g85", 9.0f } }, 2000.0, 0.0, 0.05 },
                       { "fx_match_eq", { { "g2790", -6.0f } }, 2790.0, -6.0, 0.15 },
                       { "fx_match_eq", { { "g11272", 9.0f } }, 11272.0, 9.0, 0.15 } },
                     sampleRate);

    // A band at -9 dB undoes the same band at +9 dB.
    const auto noise = add (sine (sampleRate, 70.0, sampleRate, 0.3), sine (sampleRate, 97.0, sampleRate, 0.3));
    const auto up = renderEffect ("fx_match_eq", { { "g85", 9.0f } }, noise, noise, sampleRate);
    const auto back = renderEffect ("fx_match_eq", { { "g85", -9.0f } }, up.left, up.right, sampleRate);
    EXPECT_LT (largestDifference (back.left, noise, 0), 1.0e-4);
}
