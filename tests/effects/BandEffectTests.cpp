// Band splitting of the multiband compressor and the de-esser.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace effecttest;
using vexadaw::probe::allFinite;
using vexadaw::probe::peak;
using vexadaw::probe::rms;

namespace
{
constexpr int rate = 44100;
// Measuring starts after half a second, when the start-up fade and the detectors have had time to
// settle. The half second up to `to` holds whole cycles of each tone measured over it, for example
// 20 cycles at 40 Hz.
constexpr int from = rate / 2;
constexpr int to = rate;
} // namespace

TEST (Multiband, BandsSumBackToTheInputLevelWhenNoBandCompresses)
{
    // At 0 dB the thresholds lie 20 dB above the 0.1 tones, so a level change would have to come
    // from splitting and summing the bands.
    const Controls open{ { "low_thresh", 0.0f }, { "mid_thresh", 0.0f }, { "high_thresh", 0.0f } };
    for (double frequency : { 40.0, 150.0, 400.0, 1000.0, 2500.0, 6000.0, 15000.0 })
    {
        const auto in = sine (rate, frequency, rate, 0.1);
        const auto out = renderEffect ("fx_multiband", open, in, in, rate);
        // Dividing by the input amplitude makes 0 dB mean unchanged; 0.5 dB allows an output
        // amplitude of roughly 0.094 to 0.106.
        EXPECT_NEAR (toDb (toneAmplitude (out.left, frequency, rate, from, to) / 0.1), 0.0, 0.5) << frequency << " Hz";
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (Multiband, CompressesOnlyTheBandThatExceedsItsThreshold)
{
    // The bass tone is at about -6 dB and the other two at -40 dB, so with the default controls
    // only the low band is driven hard. A detector shared by the bands would pull the quiet tones
    // down as well.
    const auto mix =
        add (add (sine (rate, 60.0, rate, 0.5), sine (rate, 1000.0, rate, 0.01)), sine (rate, 8000.0, rate, 0.01));
    const auto out = renderEffect ("fx_multiband", {}, mix, mix, rate);
    EXPECT_LT (toDb (toneAmplitude (out.left, 60.0, rate, from, to) / 0.5), -3.0);
    EXPECT_NEAR (toDb (toneAmplitude (out.left, 1000.0, rate, from, to) / 0.01), 0.0, 0.3) << "mid band";
    EXPECT_NEAR (toDb (toneAmplitude (out.left, 8000.0, rate, from, to) / 0.01), 0.0, 0.3) << "high band";

    // Each band answers to its own threshold.
    const auto highOnly = renderEffect ("fx_multiband", { { "high_thresh", -48.0f }, { "high_ratio", 8.0f } },
                                        sine (rate, 8000.0, rate, 0.05), sine (rate, 8000.0, rate, 0.05), rate);
    // The tone is at about -26 dB, 22 dB over the threshold. A plain 8:1 curve would take away 22
    // * 7 / 8, about 19 dB, so the 10 dB bound leaves room for the detector and band edges.
    EXPECT_LT (toDb (toneAmplitude (highOnly.left, 8000.0, rate, from, to) / 0.05), -10.0);
}

TEST (DeEsser, ActsOnlyOnSibilantBandEnergyPerChannel)
{
    const auto voice = sine (rate, 1000.0, rate, 0.5);
    const auto hiss = sine (rate, 8000.0, rate, 0.5);
    // -40 dB of sibilance on the right stays under the threshold: its detector
    // must not follow the loud left channel.
    const auto faintHiss = sine (rate, 8000.0, rate, 0.01);

    // Ratio 1 is the control run: with no reduction possible, it shows that the split alone leaves
    // the hiss level unchanged.
    for (float ratio : { 4.0f, 1.0f })
    {
        const auto out =
            renderEffect ("fx_deess", { { "ratio", ratio } }, add (voice, hiss), add (voice, faintHiss), rate);
        // Measures the 8 kHz part alone; the voice in the same signal would hide the reduction in
        // a plain level reading.
        const auto hissGain = toDb (toneAmplitude (out.left, 8000.0, rate, from, to) / 0.5);
        if (ratio > 1.0f)
            EXPECT_LT (hissGain, -6.0);
        else
            EXPECT_NEAR (hissGain, 0.0, 0.1) << "ratio 1 never reduces";
        EXPECT_NEAR (toDb (toneAmplitude (out.left, 1000.0, rate, from, to) / 0.5), 0.0, 0.1) << "ratio " << ratio;
        EXPECT_NEAR (toDb (toneAmplitude (out.right, 8000.0, rate, from, to) / 0.01), 0.0, 0.1)
            << "the right channel's detector is its own";
        EXPECT_NEAR (toDb (toneAmplitude (out.right, 1000.0, rate, from, to) / 0.5), 0.0, 0.05);
    }

    const auto tone = sine (rate, 1000.0, rate, 1.0);
    const auto out = renderEffect ("fx_deess", {}, tone, tone, rate);
    // Both levels cover the same frames, so the ratio is the gain alone. A detector that heard the
    // 1 kHz tone would reduce it, as it is at full scale.
    EXPECT_NEAR (toDb (rms (out.left, from) / rms (tone, from)), 0.0, 0.02) << "a full-scale tone under the split";
}

TEST (BandEffects, StayFiniteAtLowRatesWithSplitsAboveNyquist)
{
    // Half of these rates is 4000, 5512.5, 8000 and 11025 Hz, so a 9000 Hz split lies above
    // Nyquist at the first three and below it at the last.
    for (int sampleRate : { 8000, 11025, 16000, 22050 })
    {
        for (const auto& [id, label, value] :
             { std::tuple{ "fx_multiband", "xhigh", 9000.0f }, std::tuple{ "fx_multiband", "xlow", 500.0f },
               std::tuple{ "fx_deess", "freq", 9000.0f } })
        {
            // The second tone follows the rate and stays just under Nyquist, for example 3600 Hz
            // at 8000, where a filter with a badly placed split is most exposed.
            const auto in =
                add (sine (sampleRate, 440.0, sampleRate, 0.5), sine (sampleRate, sampleRate * 0.45, sampleRate, 0.4));
            const auto out = renderEffect (id, { { label, value } }, in, in, sampleRate);
            EXPECT_TRUE (allFinite (out.left) && allFinite (out.right)) << id << " at " << sampleRate;
            // The input never exceeds 0.9. A filter that is growing may still be finite after one
            // second, so the peak is bounded as well.
            EXPECT_LT (peak (out.left), 4.0) << id << " at " << sampleRate;
        }
    }
}
