// Behaviour of the supersaw and legato leads: supersaw, supersaw_fat,
// supersaw_jp, lead_legato.

#include "VoiceChecks.h"

namespace voicetest
{
namespace
{
// Normalised correlation at lag zero, from sample `from` (not negative) to the end of the shorter
// buffer. A scaled copy gives 1 and an inverted one -1, so level differences between the channels
// do not count, only differences in shape.
double correlation (const Buffer& a, const Buffer& b, int from)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = (size_t)from; i < a.size() && i < b.size(); ++i)
    {
        ab += (double)a[i] * b[i];
        aa += (double)a[i] * a[i];
        bb += (double)b[i] * b[i];
    }
    // With a silent buffer the quotient would be 0 / 0, so the result is 0 instead.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** Largest relative spread of the zero-crossing pitch over 40 ms windows. */
double pitchWobble (const Buffer& b, double from, double to)
{
    // The windows start 20 ms apart and so overlap by half; periodPitch measures each by
    // autocorrelation. Readings from 218 to 222 Hz give 222 / 218 - 1, about 0.018. The range must
    // hold at least one 40 ms window, or the start values remain and the result is -1.
    double lo = 1.0e9, hi = 0.0;
    for (double t = from; t + 0.04 <= to; t += 0.02)
    {
        const double p = periodPitch (b, t, t + 0.04, 100.0, 1000.0);
        lo = std::min (lo, p);
        hi = std::max (hi, p);
    }
    return hi / lo - 1.0;
}

// Each entry pairs a name with a check that makes its own renders, so the entries do not depend on
// their order.
const Behaviour behaviours[] = {
    { "StacksPlayTheirPitch",
      []
      {
          // The default FFT of 16384 samples covers 0.34 s from 0.2 s on, inside the 0.6 s asked
          // for. Its bins are 2.93 Hz apart, so the 2 Hz tolerance relies on the interpolation in
          // peakHz.
          EXPECT_NEAR (peakHz (hit ("supersaw", { { "detune", 0.0f } }, 0.6), 0.2), 220.0, 2.0);
          EXPECT_NEAR (peakHz (hit ("supersaw_jp", { { "detune", 0.0f } }, 0.6), 0.2), 220.0, 2.0);
          // Its sine and sawtooth nearly cancel at the fundamental: read the period.
          EXPECT_NEAR (periodPitch (hit ("lead_legato", { { "vibrato", 0.0f } }, 0.8), 0.4, 0.8), 220.0, 1.0);
          const auto fat = playStereo ("supersaw_fat", { { "spread", 0.0f }, { "sub", 0.0f } }, 0.6, { { 0, 1.0f } });
          EXPECT_NEAR (peakHz (fat[0], 0.2), 220.0, 2.0);
      } },
    { "SupersawDetunePutsTheOuterSawsAt07And13",
      []
      {
          const auto tight = hit ("supersaw", { { "detune", 0.0f } }, 0.6);
          const auto wide = hit ("supersaw", { { "detune", 0.1f } }, 0.6);
          // 154 and 286 Hz are 0.7 and 1.3 times 220 Hz. Neither is a harmonic of 220 Hz, so the
          // undetuned render serves as the floor for comparison.
          EXPECT_GT (toneAmplitude (wide, 154.0, 0.2, 0.6), 10.0 * toneAmplitude (tight, 154.0, 0.2, 0.6));
          EXPECT_GT (toneAmplitude (wide, 286.0, 0.2, 0.6), 10.0 * toneAmplitude (tight, 286.0, 0.2, 0.6));
          // Detune 0 after init: seven sawtooths in phase, the level of one.
          EXPECT_GT (toneAmplitude (tight, 220.0, 0.2, 0.6), 0.5 * 0.8 * 0.869 * 0.5 * 2.0 / M_PI);
      } },
    { "CutoffBrightensTheSupersaw",
      [] { expectCentroidRises ("supersaw", {}, "cutoff", 500.0f, 12000.0f, 2.0, 0.1); } },
    { "SupersawAttackAndRelease",
      []
      {
          const auto slow = hit ("supersaw", { { "attack", 0.5f } }, 0.8, 0.6);
          EXPECT_LT (rmsBetween (slow, 0.05, 0.1), 0.3 * rmsBetween (slow, 0.5, 0.55));
          const auto quick = hit ("supersaw", { { "release", 0.02f } }, 0.8, 0.3);
          const auto longer = hit ("supersaw", { { "release", 2.0f } }, 0.8, 0.3);
          // The tail must fall below a thousandth of the render's own peak by 0.32 s, the 0.3 s
          // note plus its 0.02 s release.
          EXPECT_LE (lastAbove (quick, 1.0e-3 * vexadaw::probe::peak (quick)), frames (0.3 + 0.02));
          EXPECT_GT (rmsBetween (longer, 0.6, 0.8), 0.3 * rmsBetween (longer, 0.25, 0.3));
      } },
    { "SupersawFatIsStereoOnlyWithSpread",
      []
      {
          const auto mono = playStereo ("supersaw_fat", { { "spread", 0.0f } }, 0.5, { { 0, 1.0f } });
          // ASSERT ends the check at the first differing sample, where EXPECT could report
          // thousands.
          for (size_t i = 0; i < mono[0].size(); ++i)
              ASSERT_NEAR (mono[0][i], mono[1][i], 1.0e-5) << i;
          // Gain is at its maximum so that the peak limits below are tested at the loudest setting
          // of that control.
          const auto wide = playStereo ("supersaw_fat", { { "spread", 1.0f }, { "gain", 1.0f } }, 1.0, { { 0, 1.0f } });
          EXPECT_LT (correlation (wide[0], wide[1], frames (0.1)), 0.9);
          EXPECT_GT (vexadaw::probe::rms (wide[0], frames (0.1)), 0.05);
          EXPECT_LE (vexadaw::probe::peak (wide[0]), 1.0);
          EXPECT_LE (vexadaw::probe::peak (wide[1]), 1.0);
      } },
    { "SupersawFatSubSineAnOctaveDown",
      []
      {
          const auto none = playStereo ("supersaw_fat", { { "sub", 0.0f } }, 0.6, { { 0, 1.0f } });
          const auto full = playStereo ("supersaw_fat", { { "sub", 1.0f } }, 0.6, { { 0, 1.0f } });
          EXPECT_GT (toneAmplitude (full[1], 110.0, 0.2, 0.6), 5.0 * toneAmplitude (none[1], 110.0, 0.2, 0.6));
      } },
    { "SupersawJpMixMovesEnergyToTheSides",
      []
      {
          // Detune 1 puts the highest side sawtooth about 10.8 % above the pitch.
          const double side = 220.0 * (1.0 + 1.0056 * 0.10745242);
          // Dividing by the tone at 220 Hz cancels overall level changes caused by mix. The side
          // tone lies near 243.8 Hz, far enough away for the 0.6 s window to separate the two.
          auto ratio = [&] (float mix)
          {
              const auto out = hit ("supersaw_jp", { { "detune", 1.0f }, { "mix", mix } }, 0.8);
              return toneAmplitude (out, side, 0.2, 0.8) / toneAmplitude (out, 220.0, 0.2, 0.8);
          };
          EXPECT_GT (ratio (1.0f), 5.0 * ratio (0.0f));
      } },
    { "SupersawJpHighPassFollowsThePitch",
      []
      {
          // The high-pass sits on the fundamental: its second harmonic wins.
          const auto out = hit ("supersaw_jp", { { "detune", 0.0f }, { "freq", 110.0f } }, 0.6);
          // A plain sawtooth has a fundamental twice as strong as its second harmonic, so the
          // limit is 90 % of that ratio: with 0.1 at 220 Hz, 110 Hz must stay below 0.18.
          EXPECT_LT (toneAmplitude (out, 110.0, 0.2, 0.6), 0.9 * toneAmplitude (out, 220.0, 0.2, 0.6) * 2.0);
          EXPECT_LT (toneAmplitude (out, 55.0, 0.2, 0.6), 1.0e-3);
      } },
    { "LegatoGlidesWithoutRestartRetriggerRestarts",
      []
      {
          const Controls c{ { "vibrato", 0.0f }, { "glide", 100.0f } };
          for (bool retrigger : { false, true })
          {
              SCOPED_TRACE (retrigger ? "retriggered" : "legato");
              const auto out =
                  playNotes ("lead_legato", c, 1.2, { { 0.0, 220.0f, false }, { 0.6, 330.0f, retrigger } });
              // Read 20 ms after the second note, the pitch must be between the two notes, so
              // neither a jump to 330 Hz nor a stay at 220 Hz passes.
              const double early = periodPitch (out, 0.62, 0.66, 100.0, 1000.0);
              EXPECT_GT (early, 230.0);
              EXPECT_LT (early, 320.0);
              EXPECT_NEAR (periodPitch (out, 1.1, 1.2, 100.0, 1000.0), 330.0, 1.5);
          }
          EXPECT_LT (retriggerDip ("lead_legato", c, 220.0f), 0.3);
          // The first note after init glides up from 0 Hz.
          EXPECT_LT (periodPitch (hit ("lead_legato", c, 0.1), 0.0, 0.05, 30.0, 1000.0), 0.6 * 220.0);
      } },
    { "LegatoVibratoFadesIn",
      []
      {
          // The short glide gets the first note's rise from 0 Hz over before the early window at
          // 0.05 s, where it would count as wobble.
          const auto vib = hit ("lead_legato", { { "vibrato", 1.0f }, { "glide", 5.0f } }, 1.6);
          const auto flat = hit ("lead_legato", { { "vibrato", 0.0f }, { "glide", 5.0f } }, 1.6);
          EXPECT_GT (pitchWobble (vib, 0.5, 1.6), 0.006);
          EXPECT_LT (pitchWobble (vib, 0.05, 0.15), 0.004);
          EXPECT_LT (pitchWobble (flat, 0.5, 1.6), 0.002);
      } },
    { "LegatoCutoffBrightens",
      [] {
          expectCentroidRises ("lead_legato", { { "vibrato", 0.0f } }, "cutoff", 300.0f, 12000.0f, 1.5, 0.1);
      } },
};

class SupersawLegato : public testing::TestWithParam<Behaviour>
{
};

TEST_P (SupersawLegato, Behave)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Leads, SupersawLegato, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
