// Behaviour of the snares and the clap: snare, brush_snare, clap_909.

#include "DrumTestSupport.h"

namespace drumtest
{
namespace
{
/** The clap's RMS rises sharply right after each burst time. */
void expectBurstsAt (const Buffer& out, std::initializer_list<double> burstSeconds)
{
    for (double t : burstSeconds)
    {
        const double before = rmsBetween (out, t - 0.0012, t - 0.0002);
        const double after = rmsBetween (out, t + 0.001, t + 0.002);
        EXPECT_GT (after, 2.5 * before) << "no burst at " << t << " s";
    }
}

/** Index of the first sample where a and b differ, or -1. */
int firstDifference (const Buffer& a, const Buffer& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return (int)i;
    return -1;
}

/** The two body modes stand out against the frequency between them. */
void expectModes (const Buffer& out, double lowHz, double highHz)
{
    const double low = toneAmplitude (out, lowHz, 0.0, 0.3);
    const double high = toneAmplitude (out, highHz, 0.0, 0.3);
    const double between = toneAmplitude (out, 0.5 * (lowHz + highHz), 0.0, 0.3);
    EXPECT_GT (low, 8.0 * between) << lowHz << " Hz";
    EXPECT_GT (high, 8.0 * between) << highHz << " Hz";
}

const Behaviour snareClapRows[] = {
    { "SnareIsOneShotEndingWithTheSnapEnvelope",
      []
      {
          expectOneShot ("snare");
          expectEndsAt ("snare", {}, -1.0, 0.161);
          expectEndsAt ("snare", { { "decay", 3.0f } }, 0.01, 0.481);
      } },
    { "SnareWithoutSnapIsTwoModesScaledByTone",
      []
      {
          expectModes (hit ("snare", { { "snap", 0.0f }, { "decay", 3.0f } }, 0.4), 180.0, 330.0);
          expectModes (hit ("snare", { { "snap", 0.0f }, { "decay", 3.0f }, { "tone", 2.0f } }, 0.4), 360.0, 660.0);
      } },
    { "SnareWithoutBodyIsBandLimitedNoise",
      []
      {
          const auto noise = hit ("snare", { { "body", 0.0f } }, 0.3);
          EXPECT_GT (centroid (noise), 2000.0);
          EXPECT_GT (bandShare (noise, 0.0, 12, 1200.0, 9000.0), 0.8);
      } },
    { "BrushSnareModesFollowFreq",
      []
      {
          expectModes (hit ("brush_snare", { { "swish", 0.0f }, { "decay", 3.0f } }, 0.4), 200.0, 296.0);
          expectModes (hit ("brush_snare", { { "swish", 0.0f }, { "decay", 3.0f }, { "freq", 400.0f } }, 0.4), 400.0,
                       592.0);
      } },
    { "BrushSnareIsOneShotEndingWithTheSwish",
      []
      {
          expectOneShot ("brush_snare");
          expectEndsAt ("brush_snare", {}, -1.0, 0.249);
          expectEndsAt ("brush_snare", { { "decay", 0.3f } }, -1.0, 0.081);
      } },
    { "ClapIsOneShotEndingWithItsLastBurst",
      []
      {
          expectOneShot ("clap_909");
          expectEndsAt ("clap_909", {}, -1.0, 0.028 + 0.001 + 0.24, false);
      } },
    { "ClapBurstsSpreadInTime",
      []
      {
          // Wide enough apart, each burst stands out on its own.
          expectBurstsAt (hit ("clap_909", { { "spread", 2.5f } }, 0.2), { 0.025, 0.0475, 0.07 });
          // The last burst, at 28 ms times "spread", sets the end.
          for (float spread : { 0.3f, 1.0f, 2.5f })
              expectEndsAt ("clap_909", { { "spread", spread }, { "decay", 0.08f } }, -1.0,
                            0.028 * spread + 0.001 + 0.08, false);
      } },
    { "ClapBurstsAtNarrowSpreadStartOnTheirTruncatedTaps",
      []
      {
          // "spread" 0.3 puts the delayed bursts at 3, 5.7 and 8.4 ms: samples 144, 273 and 403.
          // Moving one tap changes the output from that tap's first sample on; "decay" shapes
          // only the last burst, after its 1 ms attack.
          auto clap = [] (float spread, float decay) {
              return hit ("clap_909", { { "spread", spread }, { "decay", decay } }, 0.05);
          };
          const auto narrow = clap (0.3f, 0.24f);
          EXPECT_EQ (firstDifference (narrow, clap (0.31f, 0.24f)), 144);
          EXPECT_EQ (firstDifference (narrow, clap (0.301f, 0.24f)), 273);
          EXPECT_EQ (firstDifference (clap (0.3f, 0.08f), clap (0.3f, 0.8f)), 403 + 48);
      } },
    { "ClapSecondRiseWithin28msAddsItsOwnBursts",
      []
      {
          const auto twice =
              play ("clap_909", { { "decay", 0.08f } }, 0.4,
                    { { 0, 1.0f }, { frames (0.005), 0.0f }, { frames (0.012), 1.0f }, { frames (0.017), 0.0f } });
          const int last = lastAbove (twice, 1.0e-3 * vexadaw::probe::peak (twice));
          EXPECT_NEAR (last, frames (0.012 + 0.028 + 0.001 + 0.08), frames (0.003));
      } },
    { "ClapToneMovesTheBand", [] { expectCentroidRises ("clap_909", {}, "tone", 600.0f, 4000.0f, 1.5); } },
};

class SnareClapBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (SnareClapBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Drums, SnareClapBehaviour, testing::ValuesIn (snareClapRows), behaviourName);
} // namespace
} // namespace drumtest
