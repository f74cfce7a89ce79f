// Behaviour of the organs and the accordion: hammond_organ, organ_soul,
// accordion.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

/** Largest over smallest RMS of consecutive windows between two times. */
double levelSwing (const Buffer& b, double from, double to, double windowSeconds)
{
    double lo = 1.0e30, hi = 0.0;
    for (double t = from; t + windowSeconds <= to; t += windowSeconds)
    {
        const double r = rmsBetween (b, t, t + windowSeconds);
        lo = std::min (lo, r);
        hi = std::max (hi, r);
    }
    return lo > 0.0 ? hi / lo : 1.0e30;
}

const Behaviour organRows[] = {
    { "EveryOrganPlaysItsNote",
      []
      {
          // The drawbars at the half harmonic are turned down so that the
          // note's own fundamental is the strongest partial.
          for (const char* id : { "hammond_organ", "organ_soul", "accordion" })
              for (float f : { 110.0f, 261.63f, 880.0f })
              {
                  SCOPED_TRACE (std::string (id) + " at " + std::to_string (f));
                  const auto out = hit (id, { { "freq", f }, { "sub16", 0.0f }, { "sub", 0.0f } }, 1.0);
                  EXPECT_NEAR (fftPeakHz (out, rate, frames (0.2), 14, 30.0), f, 0.01 * f + 1.0);
              }
      } },
    { "HammondDrawbarsSetTheHarmonics",
      []
      {
          const Controls two{
              { "bright", 0.0f }, { "sub16", 0.0f }, { "click", 0.0f }, { "leslie", 0.0f }, { "freq", 200.0f }
          };
          const auto out = hit ("hammond_organ", two, 0.5);
          const double first = toneAmplitude (out, 200.0, 0.05, 0.45);
          EXPECT_NEAR (toneAmplitude (out, 400.0, 0.05, 0.45) / first, 0.55, 0.05);
          for (double h : { 0.5, 1.5, 3.0, 4.0 })
              EXPECT_LT (toneAmplitude (out, h * 200.0, 0.05, 0.45), 0.01 * first) << h;
          auto full = two;
          full["bright"] = 2.0f;
          full["sub16"] = 2.0f;
          const auto rich = hit ("hammond_organ", full, 0.5);
          EXPECT_GT (toneAmplitude (rich, 100.0, 0.05, 0.45), 0.3 * toneAmplitude (rich, 200.0, 0.05, 0.45));
          EXPECT_GT (toneAmplitude (rich, 800.0, 0.05, 0.45), 0.2 * toneAmplitude (rich, 200.0, 0.05, 0.45));
      } },
    { "HammondLeslieSwingsTheLevelAndReleaseIsThirtyMs",
      []
      {
          // At 400 Hz every drawbar is a multiple of 200 Hz, so 20 ms windows
          // hold whole periods of the mix.
          const Controls base{ { "click", 0.0f }, { "freq", 400.0f } };
          auto still = base;
          still["leslie"] = 0.0f;
          auto spinning = base;
          spinning["leslie"] = 1.0f;
          EXPECT_LT (levelSwing (hit ("hammond_organ", still, 1.0), 0.1, 0.9, 0.02), 1.05);
          EXPECT_GT (levelSwing (hit ("hammond_organ", spinning, 1.0), 0.1, 0.9, 0.02), 1.4);
          expectEndsAt ("hammond_organ", still, 0.2, 0.23);
      } },
    { "HammondClickMarksEveryKeyStroke",
      [] {
          expectCentroidRises ("hammond_organ", { { "freq", 110.0f } }, "click", 0.0f, 1.0f, 1.5, 0.0, 9);
      } },
    { "OrganSoulPercussionDecaysWhileHeld",
      []
      {
          // With "sparkle" 0 the fourth harmonic is the percussion alone.
          const Controls c{ { "sparkle", 0.0f }, { "perc", 1.0f }, { "freq", 200.0f } };
          const auto out = hit ("organ_soul", c, 1.0);
          EXPECT_GT (toneAmplitude (out, 800.0, 0.0, 0.1), 0.2 * toneAmplitude (out, 200.0, 0.0, 0.1));
          EXPECT_LT (toneAmplitude (out, 800.0, 0.4, 0.9), 1.0e-3 * toneAmplitude (out, 200.0, 0.4, 0.9));
          auto none = c;
          none["perc"] = 0.0f;
          EXPECT_LT (toneAmplitude (hit ("organ_soul", none, 0.3), 800.0, 0.0, 0.1), 1.0e-3);
      } },
    { "OrganSoulTremoloFollowsRotaryAndSpeed",
      []
      {
          // After the percussion has ended, in windows of whole periods of the mix.
          EXPECT_LT (levelSwing (hit ("organ_soul", { { "rotary", 0.0f }, { "freq", 400.0f } }, 1.5), 0.4, 1.4, 0.02),
                     1.05);
          // Depth 0.5 at 2 Hz: the level swings by a factor near 3.
          const auto deep = hit ("organ_soul", { { "rotary", 0.5f }, { "speed", 2.0f }, { "freq", 440.0f } }, 1.5);
          EXPECT_GT (levelSwing (deep, 0.2, 1.4, 0.02), 2.0);
          // Loudest a quarter period after the start (tremolo phase 0 there).
          EXPECT_GT (rmsBetween (deep, 0.115, 0.135), 2.0 * rmsBetween (deep, 0.365, 0.385));
          expectEndsAt ("organ_soul", { { "perc", 0.0f } }, 0.2, 0.28);
      } },
    { "AccordionBellowsSwellAndToneBrightens",
      []
      {
          const auto slow = hit ("accordion", { { "bellows", 0.5f }, { "freq", 220.0f } }, 1.0);
          const auto fast = hit ("accordion", { { "bellows", 0.01f }, { "freq", 220.0f } }, 1.0);
          EXPECT_LT (rmsBetween (slow, 0.05, 0.1), 0.3 * rmsBetween (slow, 0.45, 0.5));
          EXPECT_GT (rmsBetween (fast, 0.05, 0.1), 0.8 * rmsBetween (fast, 0.45, 0.5));
          expectCentroidRises ("accordion", { { "freq", 220.0f } }, "tone", 1000.0f, 6000.0f, 1.3, 0.3);
          expectEndsAt ("accordion", {}, 0.4, 0.52, false);
      } },
};

class OrganBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (OrganBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Keys, OrganBehaviour, testing::ValuesIn (organRows), behaviourName);
} // namespace
} // namespace drumtest
