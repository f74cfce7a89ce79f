// Behaviour of the electric pianos and keys: rhodes, jazz_piano, keys_dark,
// clav_funk.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

/** Zero-crossing pitches of consecutive windows between two times. */
std::vector<double> pitchTrack (const Buffer& b, double from, double to, double windowSeconds)
{
    // Only whole windows count: a remainder shorter than windowSeconds is dropped. From 0.0 to
    // 0.06 with 0.02 there are at most three windows, and since t is summed in floating point,
    // rounding decides whether one ending exactly at "to" is kept.
    std::vector<double> out;
    for (double t = from; t + windowSeconds <= to; t += windowSeconds)
        out.push_back (pitchBetween (b, t, t + windowSeconds));
    return out;
}

// Highest minus lowest value, so pitches of 438, 440 and 449 Hz give 11.
double spread (const std::vector<double>& v)
{
    // minmax_element returns end iterators for an empty range, and those must not be dereferenced.
    // A result of 0 satisfies any upper limit, so callers should choose times that hold at least
    // one window.
    if (v.empty())
        return 0.0;
    const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    return *hi - *lo;
}

// Each row pairs a test name with a lambda that renders notes and checks them. The lambdas share
// no state, so rows can be added, moved or run alone.
const Behaviour keysRows[] = {
    { "EveryKeyboardPlaysItsNote",
      []
      {
          // Four voices at three pitches make twelve notes, and the trace below names the one that
          // failed.
          for (const char* id : { "rhodes", "jazz_piano", "keys_dark", "clav_funk" })
              for (float f : { 110.0f, 261.63f, 880.0f })
              {
                  SCOPED_TRACE (std::string (id) + " at " + std::to_string (f));
                  const auto out = hit (id, { { "freq", f }, { "sub", 0.0f } }, 1.0);
                  // The limit is 1 % plus 1 Hz: 2.1 Hz at 110 Hz and 9.8 Hz at 880 Hz. The fixed
                  // part keeps low notes from getting too narrow a limit.
                  EXPECT_NEAR (fftPeakHz (out, rate, frames (0.2), 14, 30.0), f, 0.01 * f + 1.0);
              }
      } },
    { "RhodesBellIsFrequencyModulationThatFadesWithBark",
      []
      {
          const auto plain = hit ("rhodes", { { "bell", 0.0f }, { "freq", 220.0f } }, 1.0);
          EXPECT_EQ (plain[0], 0.0f); // the carrier's phase is 0 on the first sample
          // A plain sine: nothing at the second harmonic.
          EXPECT_LT (toneAmplitude (plain, 440.0, 0.05, 0.5), 1.0e-3 * toneAmplitude (plain, 220.0, 0.05, 0.5));
          expectCentroidRises ("rhodes", { { "freq", 220.0f } }, "bell", 0.0f, 3.0f, 2.0, 0.0, 11);
          // After "bark" the modulation is gone and the tone is a sine again.
          const auto barked = hit ("rhodes", { { "bell", 3.0f }, { "bark", 0.05f }, { "freq", 220.0f } }, 1.0);
          // 660 Hz is the third harmonic of 220 Hz. "bell" is at its maximum, where leftover
          // modulation would show most, and the window opens 0.15 s after the 0.05 s "bark".
          EXPECT_LT (toneAmplitude (barked, 660.0, 0.2, 0.6), 1.0e-3 * toneAmplitude (barked, 220.0, 0.2, 0.6));
      } },
    { "RhodesHoldsAtSustainAndReleasesOverPointFourSeconds",
      []
      {
          // With "bell" 0 the tone is a plain sine and "gain" is 1, so a peak reads the envelope
          // directly, up to the constant 0.913.
          const Controls c{ { "decay", 0.4f }, { "sustain", 0.5f }, { "gain", 1.0f }, { "bell", 0.0f } };
          const auto out = hit ("rhodes", c, 1.5);
          // By 1.0 s the 0.4 s decay is long over, so the peak is the held level: 0.913 * 0.5 =
          // 0.4565.
          EXPECT_NEAR (vexadaw::probe::peak (out, frames (1.0), frames (1.5)), 0.913 * 0.5, 0.01);
          EXPECT_NEAR (vexadaw::probe::peak (out, 0, frames (0.02)), 0.913, 0.01);
          expectEndsAt ("rhodes", {}, 0.3, 0.7);
          // With "sustain" 0 the decay alone ends the note, hence an end just after 0.4 s.
          expectEndsAt ("rhodes", { { "sustain", 0.0f }, { "decay", 0.4f } }, -1.0, 0.405);
      } },
    { "JazzPianoBrightnessAndHigherPartialsDecayingFaster",
      []
      {
          // "felt" 0 leaves out the hammer noise, so the brightness is judged on the partials
          // alone.
          expectCentroidRises ("jazz_piano", { { "felt", 0.0f } }, "brightness", 0.0f, 1.0f, 1.2, 0.1);
          const auto out = hit ("jazz_piano", { { "felt", 0.0f }, { "freq", 220.0f }, { "brightness", 1.0f } }, 1.5);
          // Dividing by the fundamental cancels any decay both partials share, leaving only how
          // much faster the upper one fades. It lies slightly above the third harmonic, at
          // 3.0053952 * 220 = 661.2 Hz, so measuring at 660 Hz would miss its centre.
          const double early =
              toneAmplitude (out, 3.0053952 * 220.0, 0.05, 0.25) / toneAmplitude (out, 220.0, 0.05, 0.25);
          const double late = toneAmplitude (out, 3.0053952 * 220.0, 1.0, 1.2) / toneAmplitude (out, 220.0, 1.0, 1.2);
          EXPECT_LT (late, 0.5 * early);
      } },
    { "JazzPianoFeltAddsTheHammerAndPartialsRelease",
      []
      {
          // The hammer noise is the only difference, and only for its 20 ms
          // (and the low-pass's short tail).
          const auto soft = hit ("jazz_piano", { { "felt", 0.0f }, { "freq", 220.0f } }, 0.5);
          const auto hard = hit ("jazz_piano", { { "felt", 1.0f }, { "freq", 220.0f } }, 0.5);
          Buffer diff (soft.size());
          // Subtracting works only because both renders agree sample for sample apart from the
          // hammer. The double bound protects against a shorter "hard"; samples beyond it would
          // stay 0.
          for (size_t i = 0; i < soft.size() && i < hard.size(); ++i)
              diff[i] = hard[i] - soft[i];
          EXPECT_GT (rmsBetween (diff, 0.0, 0.02), 0.01);
          EXPECT_LT (rmsBetween (diff, 0.1, 0.5), 1.0e-5);
          expectEndsAt ("jazz_piano", { { "felt", 0.0f } }, 0.3, 0.48, false);
          expectEndsAt ("jazz_piano", { { "decay", 0.4f } }, -1.0, 0.404, false);
      } },
    { "KeysDarkVibratoFadesInAndSweepOpensTheFilter",
      []
      {
          // Detune, sub and sweep are off and the cutoff is at its maximum, so the zero crossings
          // follow a single oscillator and only the vibrato can move the pitch.
          const Controls c{ { "freq", 440.0f }, { "sub", 0.0f },   { "vibrato", 0.02f },
                            { "detune", 0.0f }, { "sweep", 0.0f }, { "cutoff", 3000.0f } };
          const auto out = hit ("keys_dark", c, 1.5);
          // 2 % at 5 Hz once faded in; barely any in the first 60 ms.
          EXPECT_LT (spread (pitchTrack (out, 0.0, 0.06, 0.02)), 3.0);
          // 2 % of 440 Hz swings 8.8 Hz each way, 17.6 Hz in all. Asking for 11 Hz leaves room for
          // the averaging inside each 20 ms window; the 0.6 s span covers three 5 Hz cycles.
          EXPECT_GT (spread (pitchTrack (out, 0.8, 1.4, 0.02)), 0.025 * 440.0);
          auto still = c;
          // The same note without vibrato shows that the spread above comes from the vibrato and
          // not from the pitch measurement.
          still["vibrato"] = 0.0f;
          EXPECT_LT (spread (pitchTrack (hit ("keys_dark", still, 1.5), 0.8, 1.4, 0.02)), 1.0);
          expectCentroidRises ("keys_dark", { { "freq", 220.0f } }, "sweep", 0.0f, 6000.0f, 1.3, 0.0, 12);
      } },
    { "KeysDarkSubAddsTheLowerOctave",
      []
      {
          const auto without = hit ("keys_dark", { { "sub", 0.0f }, { "freq", 220.0f } }, 0.6);
          const auto with = hit ("keys_dark", { { "sub", 1.0f }, { "freq", 220.0f } }, 0.6);
          // 110 Hz is half of "freq", so without the sub almost nothing may sound there.
          EXPECT_LT (toneAmplitude (without, 110.0, 0.1, 0.5), 0.01 * toneAmplitude (without, 220.0, 0.1, 0.5));
          EXPECT_GT (toneAmplitude (with, 110.0, 0.1, 0.5), 0.3 * toneAmplitude (with, 220.0, 0.1, 0.5));
          expectEndsAt ("keys_dark", {}, 0.3, 0.65, false);
      } },
    { "ClavFunkToneSnapAndShortRelease",
      []
      {
          // "snap" is 0 here so that its attack does not mask the effect of "tone".
          expectCentroidRises ("clav_funk", { { "snap", 0.0f } }, "tone", 2000.0f, 12000.0f, 1.2, 0.05);
          expectCentroidRises ("clav_funk", { { "freq", 110.0f } }, "snap", 0.0f, 1.5f, 1.1, 0.0, 9);
          expectEndsAt ("clav_funk", {}, 0.2, 0.25, false);
      } },
    { "ClavFunkDutyShapesTheHarmonics",
      []
      {
          // A pulse of duty 1/4 lacks its fourth harmonic; one of about 0.45 is
          // nearly square, so its second harmonic is weak.
          const auto quarter = hit ("clav_funk", { { "duty", 0.25f }, { "snap", 0.0f }, { "freq", 200.0f } }, 0.5);
          const auto nearSquare = hit ("clav_funk", { { "duty", 0.45f }, { "snap", 0.0f }, { "freq", 200.0f } }, 0.5);
          // Harmonic n of a pulse of duty d is proportional to |sin (pi * n * d)| / n. At d = 0.25
          // the fourth vanishes while the second is strong, so the second serves as reference.
          EXPECT_LT (toneAmplitude (quarter, 800.0, 0.05, 0.3), 0.1 * toneAmplitude (quarter, 400.0, 0.05, 0.3));
          // By the same formula d = 0.45 gives a second harmonic of about 0.16 of the fundamental,
          // well under the 0.3 allowed.
          EXPECT_LT (toneAmplitude (nearSquare, 400.0, 0.05, 0.3), 0.3 * toneAmplitude (nearSquare, 200.0, 0.05, 0.3));
      } },
};

class KeysBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (KeysBehaviour, Holds)
{
    // A failed expectation is reported under the row's own test name.
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Keys, KeysBehaviour, testing::ValuesIn (keysRows), behaviourName);
} // namespace
} // namespace drumtest
