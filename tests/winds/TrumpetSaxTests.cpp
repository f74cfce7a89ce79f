// Behaviour of the trumpet and the saxophones: trumpet_lead, sax_reed,
// sax_section.

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
const char* const winds[] = { "trumpet_lead", "sax_reed", "sax_section" };

// Relative spread of the pitch between two times: readings from 320 to 330 Hz give 330 / 320 - 1 =
// 0.031. A span shorter than one 30 ms window gives -1, because lo and hi keep their start values.
double wobble (const Buffer& b, double from, double to)
{
    double lo = 1.0e9, hi = 0.0;
    // The windows overlap by half, and the condition keeps the last one inside the span.
    for (double t = from; t + 0.03 <= to; t += 0.015)
    {
        // The lower limit of 120 Hz leaves room for the saxophones, whose period at a 330 Hz note
        // is that of 165 Hz.
        const double p = periodPitch (b, t, t + 0.03, 120.0, 1000.0);
        lo = std::min (lo, p);
        hi = std::max (hi, p);
    }
    return hi / lo - 1.0;
}

const Behaviour behaviours[] = {
    { "WindsPlayTheirPitchAfterTheScoop",
      []
      {
          for (const char* id : winds)
          {
              SCOPED_TRACE (id);
              const auto out = hit (id, { { "vibrato", 0.0f }, { "breath", 0.0f }, { "freq", 220.0f } }, 0.8);
              // The saxophones' square an octave down sets their period.
              const double period = std::string (id) == "trumpet_lead" ? 220.0 : 110.0;
              // The search stops at 1.5 times the expected pitch, so it cannot settle on the
              // octave above. The tolerance of 0.5 % is 1.1 Hz for the trumpet and 0.55 Hz for the
              // saxophones.
              EXPECT_NEAR (periodPitch (out, 0.3, 0.8, 80.0, 1.5 * period), period, 0.005 * period);
              // Every note starts flat: 1.5 % for the trumpet, 5.5 % for the saxophones.
              EXPECT_LT (periodPitch (out, 0.0, 0.025, 80.0, 1.5 * period), period * 0.995);
          }
      } },
    { "VibratoFadesInWhileHeld",
      []
      {
          for (const char* id : winds)
          {
              SCOPED_TRACE (id);
              // The trumpet's vibrato control runs from 0 to 1, while the saxophones' are small
              // fractions. 0.05 is the most that sax_section accepts.
              const float depth = std::string (id) == "trumpet_lead" ? 1.0f : 0.05f;
              const auto vib = hit (id, { { "vibrato", depth }, { "breath", 0.0f }, { "freq", 330.0f } }, 1.2);
              const auto still = hit (id, { { "vibrato", 0.0f }, { "breath", 0.0f }, { "freq", 330.0f } }, 1.2);
              EXPECT_GT (wobble (vib, 0.5, 1.2), 0.02);
              // Both spans last 150 ms, so they see an equal stretch of the vibrato. The early one
              // starts at 60 ms to keep the flat note start out of the reading.
              EXPECT_LT (wobble (vib, 0.06, 0.21), 0.6 * wobble (vib, 0.6, 0.75));
              // Without vibrato the reading must stay under 0.3 %, which shows that the 2 % asked
              // for above comes from the vibrato and not from the measurement.
              EXPECT_LT (wobble (still, 0.5, 1.2), 0.003);
          }
      } },
    { "TrumpetBrightnessAndVelocityOpenTheFilter",
      []
      {
          expectCentroidRises ("trumpet_lead", { { "vibrato", 0.0f } }, "bright", 0.0f, 1.0f, 1.3, 0.1);
          const auto soft = hit ("trumpet_lead", { { "vibrato", 0.0f }, { "gain", 0.2f } }, 0.5);
          const auto loud = hit ("trumpet_lead", { { "vibrato", 0.0f }, { "gain", 1.0f } }, 0.5);
          // The centroid does not depend on level, so a voice that only got louder with gain would
          // fail.
          EXPECT_GT (centroid (loud, 0.1, 12), 1.15 * centroid (soft, 0.1, 12));
          // Gain 0 has to give exact silence, not just a low level.
          EXPECT_EQ (vexadaw::probe::peak (hit ("trumpet_lead", { { "gain", 0.0f } }, 0.3)), 0.0);
      } },
    { "SaxBrightnessAndGrowl",
      []
      {
          expectCentroidRises ("sax_reed", { { "vibrato", 0.0f }, { "breath", 0.0f } }, "bright", 0.0f, 1.0f, 1.2, 0.1);
          // Growl adds a 52 Hz roughness: the level swings at that rate.
          const Controls base{ { "vibrato", 0.0f }, { "breath", 0.0f }, { "freq", 220.0f } };
          auto growled = base;
          // Only growl differs between the two renders, and its roughness is judged by a centroid
          // at least a fifth higher.
          growled["growl"] = 1.0f;
          const auto clean = hit ("sax_reed", base, 0.8);
          const auto rough = hit ("sax_reed", growled, 0.8);
          EXPECT_GT (centroid (rough, 0.3, 13), 1.2 * centroid (clean, 0.3, 13));
      } },
    { "SaxBreathBurstsAtEveryOnset",
      []
      {
          // The breath is added after every non-linear stage: the difference
          // of two renders is the band-passed breath alone, loudest during
          // the onset burst.
          const Controls dry{ { "vibrato", 0.0f }, { "breath", 0.0f } };
          // 0.2 is the top of sax_section's breath range, so one set of controls serves both
          // voices.
          const Controls airy{ { "vibrato", 0.0f }, { "breath", 0.2f } };
          for (const char* id : { "sax_reed", "sax_section" })
          {
              SCOPED_TRACE (id);
              const auto a = hit (id, airy, 0.6);
              const auto b = hit (id, dry, 0.6);
              Buffer breath (a.size());
              for (size_t i = 0; i < a.size(); ++i)
                  breath[i] = a[i] - b[i];
              EXPECT_GT (rmsBetween (breath, 0.0, 0.2), 1.0e-3);
              // The same length is measured during and well after the burst, so breath that merely
              // runs on at one level fails.
              EXPECT_GT (rmsBetween (breath, 0.0, 0.2), 1.5 * rmsBetween (breath, 0.4, 0.6));
              EXPECT_GT (bandShare (breath, 0.0, 13, 1200.0, 5000.0), 0.6);
          }
          // sax_section: the burst is the only noise, and it ends after 270 ms.
          const auto a = hit ("sax_section", airy, 0.6);
          const auto b = hit ("sax_section", dry, 0.6);
          double diff = 0.0;
          // Starting at 300 ms leaves 30 ms after the burst's end. The largest sample is taken,
          // since an average could hide a short leftover.
          for (size_t i = (size_t)frames (0.3); i < a.size(); ++i)
              diff = std::max (diff, (double)std::abs (a[i] - b[i]));
          EXPECT_LT (diff, 1.0e-3);
      } },
    { "ReleaseFadesAndRetriggerRestarts",
      []
      {
          for (const char* id : winds)
          {
              SCOPED_TRACE (id);
              const auto out = hit (id, { { "release", 0.1f } }, 0.8, 0.3);
              const double p = vexadaw::probe::peak (out);
              // The gate falls at 0.3 s, so each voice has 250 ms to drop to a thousandth of its
              // peak, 60 dB down.
              EXPECT_LT (vexadaw::probe::peak (out, frames (0.55)), 1.0e-3 * p);
              EXPECT_LT (retriggerDip (id, {}, 220.0f), 0.5);
          }
      } },
};

// Carries no state: everything a test needs is in its Behaviour row.
class TrumpetSax : public testing::TestWithParam<Behaviour>
{
};

TEST_P (TrumpetSax, Behave)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Winds, TrumpetSax, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
