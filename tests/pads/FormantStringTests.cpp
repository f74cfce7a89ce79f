// Behaviour of the formant voice and the string models: formant_vox,
// pm_string, tanpura_drone.

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
// Each entry is a name and a check without captures, run as a test of its own. The checks make
// their own renders and share nothing, so entries can be added or reordered freely.
const Behaviour behaviours[] = {
    { "VoicesPlayTheirPitch",
      []
      {
          // Vibrato and breath are off because both would disturb the period being measured. The
          // 180 Hz expected below is the voice's default freq.
          const auto vox = hit ("formant_vox", { { "vibrato", 0.0f }, { "breath", 0.0f } }, 0.8);
          EXPECT_NEAR (periodPitch (vox, 0.3, 0.8), 180.0, 1.0);
          // The loop filters' own delay makes the strings slightly flat.
          for (float f : { 110.0f, 220.0f, 440.0f })
          {
              const double pm = periodPitch (
                  hit ("pm_string", { { "freq", f }, { "body", 0.0f }, { "sustain", 1.0f } }, 0.8), 0.2, 0.8);
              const double tp = periodPitch (hit ("tanpura_drone", { { "freq", f }, { "buzz", 0.0f } }, 0.8), 0.3, 0.8);
              // The limits are lopsided on purpose: at 220 Hz the pitch may lie between 216.7 and
              // 220.22 Hz, leaving room for the flatness but almost none for being sharp.
              EXPECT_LE (pm, f * 1.001) << f;
              EXPECT_GT (pm, f * 0.985) << f;
              EXPECT_LE (tp, f * 1.001) << f;
              EXPECT_GT (tp, f * 0.985) << f;
          }
      } },
    { "VowelMovesTheFormants",
      []
      {
          // Vowel 0 has F2 at 1090 Hz, vowel 0.5 at 2290 Hz, vowel 1 at 870 Hz.
          auto share = [] (float vowel, double lo, double hi)
          {
              // At 110 Hz the harmonics lie close enough for each band below to hold at least one:
              // 1100 Hz in the first, 660 and 770 Hz in the second, 330 Hz in the third.
              const auto out =
                  hit ("formant_vox", { { "vowel", vowel }, { "vibrato", 0.0f }, { "freq", 110.0f } }, 0.8);
              return bandShare (out, 0.3, 14, lo, hi);
          };
          EXPECT_GT (share (0.0f, 1000.0, 1200.0), 3.0 * share (0.5f, 1000.0, 1200.0));
          EXPECT_GT (share (0.0f, 650.0, 800.0), 3.0 * share (0.5f, 650.0, 800.0));
          EXPECT_GT (share (1.0f, 220.0, 350.0), 2.0 * share (0.0f, 220.0, 350.0));
      } },
    { "FormantVoxBreathAndRelease",
      []
      {
          const auto dry = hit ("formant_vox", { { "vibrato", 0.0f }, { "breath", 0.0f } }, 0.6);
          const auto breathy = hit ("formant_vox", { { "vibrato", 0.0f }, { "breath", 1.0f } }, 0.6);
          EXPECT_GT (bandShare (breathy, 0.2, 13, 5000.0, 24000.0), 3.0 * bandShare (dry, 0.2, 13, 5000.0, 24000.0));
          // The gate falls at 0.3 s. At 0.35 s, halfway through the 0.1 s release, the voice must
          // still be heard; by 0.5 s, two release times after the fall, it must be below a
          // thousandth of its peak.
          const auto released = hit ("formant_vox", { { "release", 0.1f } }, 0.8, 0.3);
          const double p = vexadaw::probe::peak (released);
          EXPECT_GT (vexadaw::probe::peak (released, frames (0.35), frames (0.36)), 0.05 * p);
          EXPECT_LT (vexadaw::probe::peak (released, frames (0.5)), 1.0e-3 * p);
      } },
    { "StringsArePluckedByTheRiseOnly",
      []
      {
          expectOneShot ("pm_string");
          expectOneShot ("tanpura_drone");
      } },
    { "SustainLengthensTheRing",
      []
      {
          auto ring = [] (const char* id, float sustain)
          {
              // Without buzz: the saturated bridge would hold the level up.
              const auto out = hit (id, { { "sustain", sustain }, { "buzz", 0.0f } }, 1.5);
              // Dividing the late level by the early one cancels the loudness of the pluck, so
              // only the decay is compared.
              return rmsBetween (out, 1.3, 1.5) / rmsBetween (out, 0.05, 0.25);
          };
          EXPECT_GT (ring ("pm_string", 1.0f), 3.0 * ring ("pm_string", 0.0f));
          EXPECT_GT (ring ("tanpura_drone", 0.9999f), 3.0 * ring ("tanpura_drone", 0.99f));
      } },
    { "BodyAndBuzzAddTheirResonances",
      []
      {
          // pm_string body resonances at 110 and 225 Hz, under a 440 Hz string.
          const auto bare = hit ("pm_string", { { "body", 0.0f }, { "freq", 440.0f } }, 0.6);
          const auto body = hit ("pm_string", { { "body", 1.0f }, { "freq", 440.0f } }, 0.6);
          // The band takes in both resonances and ends well below the string's 440 Hz fundamental,
          // so a larger share comes from the body and not from the string.
          EXPECT_GT (bandShare (body, 0.0, 14, 80.0, 260.0), 3.0 * bandShare (bare, 0.0, 14, 80.0, 260.0));
          // The tanpura's buzz brings up the bridge band at 6 and 15 times the pitch.
          expectCentroidRises ("tanpura_drone", {}, "buzz", 0.0f, 1.0f, 1.5, 0.1);
      } },
    { "SecondPluckAddsToTheRingingString",
      []
      {
          const auto once = hit ("pm_string", {}, 0.4);
          // The second note repeats the default 220 Hz at 10 ms. The first 10 ms must then match
          // sample for sample, which also requires the pluck to be the same in each render.
          const auto twice = playNotes ("pm_string", {}, 0.4, { { 0.0, 220.0f, false }, { 0.01, 220.0f, true } });
          EXPECT_EQ (Buffer (once.begin(), once.begin() + frames (0.01)),
                     Buffer (twice.begin(), twice.begin() + frames (0.01)));
          EXPECT_NE (once, twice);
          // Guards against a second pluck that differs only because it silenced the string.
          EXPECT_GT (rmsBetween (twice, 0.1, 0.4), 0.0);
      } },
};

class FormantStrings : public testing::TestWithParam<Behaviour>
{
};

TEST_P (FormantStrings, Behave)
{
    GetParam().check();
}

// The names from behaviourName become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Pads, FormantStrings, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
