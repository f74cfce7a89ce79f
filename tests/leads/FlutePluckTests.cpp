// Behaviour of the flute and plucked leads: flute_lead, pan_flute, pluck,
// pluck2.

#include "VoiceChecks.h"

namespace voicetest
{
namespace
{
// Each row renders its notes through hit or playNotes and measures pitch, band energy or level in
// time windows. Noise, vibrato and other extras are switched off where they would blur the
// property under test, and many limits compare two renders or two windows, so they do not depend
// on absolute loudness.
const Behaviour behaviours[] = {
    { "VoicesPlayTheirPitch",
      []
      {
          // No "freq" is given in these three checks, so they also rely on the default pitches of
          // 440 and 523 Hz. Vibrato is off because it would smear the spectral peak.
          EXPECT_NEAR (peakHz (hit ("flute_lead", { { "vibrato", 0.0f } }, 0.6), 0.2), 440.0, 2.0);
          EXPECT_NEAR (peakHz (hit ("pan_flute", { { "vibrato", 0.0f } }, 0.6), 0.2), 523.0, 2.0);
          EXPECT_NEAR (peakHz (hit ("pluck", { { "decay", 2.0f } }, 0.6), 0.1), 440.0, 2.0);
          // The loop filter's own delay lengthens the loop a little: the
          // string is never sharp and at most 1.5 % flat up to 440 Hz.
          for (float f : { 110.0f, 440.0f })
          {
              // The high "sustain" keeps the string ringing through the whole measuring window.
              const double p = periodPitch (hit ("pluck2", { { "freq", f }, { "sustain", 0.999f } }, 0.6), 0.1, 0.6);
              // The limits are lopsided on purpose: at 440 Hz the pitch may lie between 433.4 and
              // 440.44 Hz.
              EXPECT_LE (p, f * 1.001) << f;
              EXPECT_GT (p, f * 0.985) << f;
          }
      } },
    { "FluteAirIsBandPassedNoise",
      []
      {
          // Without air only the harmonics at 440, 880 and 1320 Hz sound.
          const Controls dry{ { "vibrato", 0.0f }, { "air", 0.0f } };
          const Controls airy{ { "vibrato", 0.0f }, { "air", 0.3f } };
          // 1700 Hz lies above the highest harmonic, 1320 Hz, so energy from there up can only be
          // air.
          EXPECT_LT (bandShare (hit ("flute_lead", dry, 0.6), 0.2, 13, 1700.0, 24000.0), 1.0e-4);
          const auto out = hit ("flute_lead", airy, 0.6);
          // Five times 440 Hz is 2200 Hz, the middle of the first band compared below. Both bands
          // are 800 Hz wide, so their shares can be compared directly.
          EXPECT_GT (bandShare (out, 0.2, 13, 1700.0, 24000.0), 0.005);
          // The noise band sits around five times the pitch.
          EXPECT_GT (bandShare (out, 0.2, 13, 1800.0, 2600.0), 2.0 * bandShare (out, 0.2, 13, 3600.0, 4400.0));
      } },
    { "FluteVibratoFadesIn",
      []
      {
          const auto out = hit ("flute_lead", { { "vibrato", 0.04f }, { "air", 0.0f } }, 1.2);
          // The first 30 ms must still be at the plain pitch, before the vibrato has grown.
          EXPECT_NEAR (pitchBetween (out, 0.0, 0.03), 440.0, 3.0);
          double lo = 1.0e9, hi = 0.0;
          // The 20 ms windows advance by 10 ms and so overlap, which keeps a vibrato extreme from
          // being split between two windows. The last one ends before the 1.2 s render does.
          for (double t = 0.4; t < 1.15; t += 0.01)
          {
              const double p = pitchBetween (out, t, t + 0.02);
              lo = std::min (lo, p);
              hi = std::max (hi, p);
          }
          // The full 4 % would reach 457.6 and 422.4 Hz. Each window averages the pitch, so only 3
          // % is asked for: above 453.2 and below 426.8 Hz.
          EXPECT_GT (hi, 440.0 * 1.03);
          EXPECT_LT (lo, 440.0 * 0.97);
      } },
    { "PanFluteOddBalancesTheThirdAgainstTheSecond",
      []
      {
          // Breath and chiff are off so that the amplitudes at 800 and 1200 Hz, the second and
          // third harmonics, contain no noise.
          const Controls base{ { "vibrato", 0.0f }, { "breath", 0.0f }, { "chiff", 0.0f }, { "freq", 400.0f } };
          auto odd = base;
          odd["odd"] = 1.0f;
          auto even = base;
          even["odd"] = 0.0f;
          const auto a = hit ("pan_flute", odd, 0.5);
          const auto b = hit ("pan_flute", even, 0.5);
          // At "odd" 1 the third harmonic sounds at 0.15 of the fundamental and the second is
          // absent; at 0 the second sounds at 0.08 and the third is absent.
          EXPECT_NEAR (toneAmplitude (a, 1200.0, 0.2, 0.5) / toneAmplitude (a, 400.0, 0.2, 0.5), 0.15, 0.01);
          EXPECT_LT (toneAmplitude (a, 800.0, 0.2, 0.5), 1.0e-4);
          EXPECT_NEAR (toneAmplitude (b, 800.0, 0.2, 0.5) / toneAmplitude (b, 400.0, 0.2, 0.5), 0.08, 0.01);
          EXPECT_LT (toneAmplitude (b, 1200.0, 0.2, 0.5), 1.0e-4);
      } },
    { "PanFluteChiffAtEveryOnset",
      []
      {
          const Controls base{ { "breath", 0.0f }, { "vibrato", 0.0f } };
          auto with = base;
          with["chiff"] = 1.0f;
          auto without = base;
          without["chiff"] = 0.0f;
          // The second note is retriggered at 0.4 s, so the loop below can check that the chiff
          // returns and is not tied to the first onset.
          const auto a = playNotes ("pan_flute", with, 0.8, { { 0.0, 523.0f, false }, { 0.4, 523.0f, true } });
          const auto b = playNotes ("pan_flute", without, 0.8, { { 0.0, 523.0f, false }, { 0.4, 523.0f, true } });
          for (double t : { 0.0, 0.4 })
              EXPECT_GT (bandShare (a, t, 11, 2000.0, 24000.0), 5.0 * bandShare (b, t, 11, 2000.0, 24000.0)) << t;
          // After the chiff has ended only the tone remains.
          EXPECT_NEAR (rmsBetween (a, 0.2, 0.35), rmsBetween (b, 0.2, 0.35), 1.0e-6);
      } },
    { "PlucksIgnoreTheGatesFall",
      []
      {
          expectOneShot ("pluck");
          expectOneShot ("pluck2");
      } },
    { "PluckDecayAndColour",
      []
      {
          const auto out = hit ("pluck", { { "decay", 0.2f } }, 0.5);
          const double p = vexadaw::probe::peak (out);
          // A quarter of the way through the 0.2 s decay the tone must still be clearly audible;
          // 10 ms after its end it must be below a thousandth of the peak. Together they reject a
          // decay that is too short or too long.
          EXPECT_GT (vexadaw::probe::peak (out, frames (0.05), frames (0.06)), 0.2 * p);
          EXPECT_LT (vexadaw::probe::peak (out, frames (0.21)), 1.0e-3 * p);
          expectCentroidRises ("pluck", {}, "color", 1.0f, 12.0f, 1.5);
      } },
    { "Pluck2SustainAndDampShapeTheRing",
      []
      {
          // Level of the last 0.2 s of a one-second note, to be set against the level near the
          // start.
          auto late = [] (float sustain, float damp) {
              return rmsBetween (hit ("pluck2", { { "sustain", sustain }, { "damp", damp } }, 1.0), 0.8, 1.0);
          };
          // The reference uses the longest-ringing settings and skips the first 20 ms, where the
          // excitation itself still sounds.
          const double start =
              rmsBetween (hit ("pluck2", { { "sustain", 0.999f }, { "damp", 10000.0f } }, 0.2), 0.02, 0.1);
          EXPECT_GT (late (0.999f, 10000.0f), 0.1 * start);
          EXPECT_LT (late (0.9f, 10000.0f), 1.0e-4 * start);
          // Only "damp" differs here, so the faster fade comes from the loop filter alone.
          EXPECT_GT (late (0.999f, 10000.0f), 3.0 * late (0.999f, 1000.0f));
          expectCentroidRises ("pluck2", {}, "tone", 800.0f, 10000.0f, 1.3);
      } },
    { "Pluck2SecondBurstAddsToTheRingingString",
      []
      {
          const auto once = hit ("pluck2", { { "sustain", 0.999f } }, 0.5);
          const auto twice =
              playNotes ("pluck2", { { "sustain", 0.999f } }, 0.5, { { 0.0, 440.0f, false }, { 0.2, 440.0f, true } });
          // Exact equality holds only if the string's excitation is the same on every render, and
          // it shows that the coming note changes nothing before 0.2 s.
          EXPECT_EQ (Buffer (once.begin(), once.begin() + frames (0.2)),
                     Buffer (twice.begin(), twice.begin() + frames (0.2)));
          // A longer ring alone cannot pass this: right after the second burst the level must
          // exceed that of the string left to ring.
          EXPECT_GT (rmsBetween (twice, 0.2, 0.25), rmsBetween (once, 0.2, 0.25));
      } },
};

// Adds nothing to the GoogleTest base; it exists to give these rows their own suite name.
class FlutePluck : public testing::TestWithParam<Behaviour>
{
};

TEST_P (FlutePluck, Behave)
{
    GetParam().check();
}

// The "Leads" prefix and the suite name come before the row's name, which is what a test filter
// has to match.
INSTANTIATE_TEST_SUITE_P (Leads, FlutePluck, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
