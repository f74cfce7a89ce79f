// Behaviour of the staccato sections: strings_stacc, brass_stab, cine_brass.

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
const Behaviour behaviours[] = {
    { "SectionsPlayTheirPitch",
      []
      {
          EXPECT_NEAR (peakHz (hit ("strings_stacc", { { "bite", 0.0f }, { "decay", 0.6f } }, 0.4), 0.0, 13), 220.0,
                       3.0);
          // Its third sawtooth an octave down sets the period.
          EXPECT_NEAR (periodPitch (hit ("brass_stab", {}, 0.6), 0.2, 0.6), 110.0, 0.5);
          EXPECT_NEAR (peakHz (hit ("cine_brass", { { "freq", 220.0f } }, 1.2), 0.6, 14, 150.0), 220.0, 2.0);
      } },
    { "StringsStaccDiesAwayWhileHeld",
      []
      {
          // Sustain level 0: the sound ends 8 ms plus the decay after the start,
          // but for the tails of the output filters.
          const auto out = hit ("strings_stacc", { { "decay", 0.1f } }, 0.5);
          const double p = vexadaw::probe::peak (out);
          EXPECT_GT (vexadaw::probe::peak (out, frames (0.05), frames (0.06)), 0.1 * p);
          EXPECT_LT (vexadaw::probe::peak (out, frames (0.125)), 1.0e-3 * p);
          // A fall of the gate releases over 90 ms.
          const auto cut = hit ("strings_stacc", { { "decay", 0.6f } }, 0.5, 0.05);
          EXPECT_LT (vexadaw::probe::peak (cut, frames (0.15)), 1.0e-3 * vexadaw::probe::peak (cut));
          EXPECT_GT (vexadaw::probe::peak (cut, frames (0.1), frames (0.11)), 1.0e-2 * vexadaw::probe::peak (cut));
      } },
    { "StringsStaccBiteIsANoiseBurst",
      []
      {
          // The voice is linear up to the bite: the difference of two renders
          // is the band-passed burst alone, 22 ms long around 2.8 kHz.
          const auto none = hit ("strings_stacc", { { "bite", 0.0f } }, 0.3);
          const auto full = hit ("strings_stacc", { { "bite", 0.5f } }, 0.3);
          Buffer burst (none.size());
          for (size_t i = 0; i < none.size(); ++i)
              burst[i] = full[i] - none[i];
          EXPECT_GT (rmsBetween (burst, 0.0, 0.022), 0.1 * rmsBetween (none, 0.0, 0.022));
          EXPECT_GT (bandShare (burst, 0.0, 11, 1500.0, 5000.0), 0.6);
          EXPECT_LT (vexadaw::probe::peak (burst, frames (0.06)), 1.0e-3);
      } },
    { "BrassFilterEnvelopesBrighten",
      []
      {
          expectCentroidRises ("brass_stab", {}, "bite", 0.0f, 1.0f, 1.5, 0.0);
          auto swellCentroid = [] (float swell) {
              return centroid (hit ("cine_brass", { { "swell", swell }, { "freq", 220.0f } }, 1.0), 0.5, 13);
          };
          EXPECT_GT (swellCentroid (1.0f), 1.5 * swellCentroid (0.0f));
          // A bloom longer than the attack opens the filter after the level rose.
          const auto slow = hit ("cine_brass", { { "bloom", 2.0f }, { "attack", 0.05f }, { "freq", 220.0f } }, 2.2);
          EXPECT_GT (centroid (slow, 1.8, 12), 1.3 * centroid (slow, 0.2, 12));
      } },
    { "BrassStabScoopsUpToPitch",
      []
      {
          const auto out = hit ("brass_stab", { { "freq", 440.0f }, { "bite", 0.0f } }, 0.5, 0.3);
          EXPECT_LT (periodPitch (out, 0.0, 0.02, 150.0, 300.0), 220.0 * 0.99);
          EXPECT_NEAR (periodPitch (out, 0.1, 0.3, 150.0, 300.0), 220.0, 1.5);
      } },
    { "RetriggerRestartsTheAttack",
      []
      {
          for (const char* id : { "strings_stacc", "brass_stab", "cine_brass" })
              EXPECT_LT (retriggerDip (id, { { "decay", 0.6f } }, 220.0f), 0.6) << id;
      } },
};

class Sections : public testing::TestWithParam<Behaviour>
{
};

TEST_P (Sections, Behave)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Sections, Sections, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
