// Behaviour of gamelan_gong and gamelan_saron.

#include "WorldTestSupport.h"

namespace worldtest
{
namespace
{
// A row is a name and a check that renders its own buffers. Rows share no state, so their order
// does not matter and a new one needs only an entry here.
const Behaviour gamelanRows[] = {
    { "GongGlidesDownToFreqAndSaronPlaysFreq",
      []
      {
          // With glide and boom at 0 the gong must sit at 200 Hz from the first 20 ms on; this is
          // the reference for the glide below.
          const auto flat = hit ("gamelan_gong", { { "freq", 200.0f }, { "glide", 0.0f }, { "boom", 0.0f } }, 1.0);
          EXPECT_NEAR (strongestTone (flat, 0.02, 0.5, 150.0, 260.0), 200.0, 1.5);
          const auto glide = hit ("gamelan_gong", { { "freq", 200.0f }, { "glide", 0.15f }, { "boom", 0.0f } }, 1.0);
          // The bound is 1.1 * 200 = 220 Hz. The window closes at 50 ms, while a glide of 0.15 is
          // still falling; a later window would see only the settled pitch.
          EXPECT_GT (strongestTone (glide, 0.005, 0.05, 150.0, 260.0, 1.0), 1.1 * 200.0);
          EXPECT_NEAR (strongestTone (glide, 0.6, 0.95, 150.0, 260.0), 200.0, 1.5);
          const auto saron = hit (
              "gamelan_saron", { { "freq", 440.0f }, { "shimmer", 0.0f }, { "strike", 0.0f }, { "ombak", 0.0f } }, 0.5);
          EXPECT_NEAR (strongestTone (saron, 0.02, 0.3, 300.0, 600.0), 440.0, 1.0);
      } },
    { "OmbakBeatsThePair",
      []
      {
          // Saron at ombak 8 Hz: the fundamental pair's level swings 8 times a second.
          const auto out =
              hit ("gamelan_saron",
                   { { "freq", 300.0f }, { "shimmer", 0.0f }, { "strike", 0.0f }, { "ombak", 8.0f }, { "ring", 4.0f } },
                   1.0);
          double lo = 1.0e9, hi = 0.0;
          // The scan spans 0.25 s, two full beats at 8 Hz (125 ms each), so it meets a crest and a
          // trough whatever phase the beat starts in. A 10 ms window is short against a beat yet
          // holds three periods of 300 Hz.
          for (double t = 0.1; t < 0.35; t += 0.01)
          {
              const double level = rmsBetween (out, t, t + 0.01);
              lo = std::min (lo, level);
              hi = std::max (hi, level);
          }
          EXPECT_GT (hi, 5.0 * lo);
          const auto steady =
              hit ("gamelan_saron",
                   { { "freq", 300.0f }, { "shimmer", 0.0f }, { "strike", 0.0f }, { "ombak", 0.0f }, { "ring", 4.0f } },
                   1.0);
          // With ombak at 0 the level may fall by less than 1 dB over 150 ms, so the swing found
          // above comes from the beating and not from the decay.
          EXPECT_LT (levelDb (steady, 0.1, 0.11, 0.25, 0.26), 1.0);
      } },
    { "PartialsDecayWhileHeldAndAShortGateDampsThem",
      []
      {
          // Held: the gong still sounds at 1.5 s; a 5 ms gate fades its
          // fundamentals over 1 s. The saron damps over 0.2 s.
          const Controls gong{ { "freq", 100.0f }, { "boom", 0.0f } };
          const auto held = hit ("gamelan_gong", gong, 1.6);
          EXPECT_GT (rmsBetween (held, 1.4, 1.6), 0.3 * rmsBetween (held, 0.1, 0.3));
          expectEndsAt ("gamelan_gong", gong, 0.005, 1.005, false);
          expectEndsAt ("gamelan_saron", { { "strike", 0.0f } }, 0.005, 0.205, false);
          // A gate length of -1 keeps the note held, so the end here follows from ring alone: 0.3
          // s plus a millisecond of margin.
          expectEndsAt ("gamelan_saron", { { "strike", 0.0f }, { "ring", 0.3f }, { "shimmer", 0.0f } }, -1.0, 0.301,
                        false);
      } },
    { "ShimmerAndStrikeAddTheBrightParts",
      []
      {
          expectCentroidRises ("gamelan_saron", { { "strike", 0.0f }, { "freq", 300.0f } }, "shimmer", 0.0f, 1.0f, 1.5);
          expectCentroidRises ("gamelan_saron", { { "shimmer", 0.0f }, { "freq", 300.0f } }, "strike", 0.0f, 1.0f, 1.3,
                               0.0, 9);
          // Ombak stays at its default, so the band has to be wide enough for both tones of the
          // pair around 300 Hz.
          const auto pure = hit ("gamelan_saron", { { "freq", 300.0f }, { "shimmer", 0.0f }, { "strike", 0.0f } }, 0.5);
          EXPECT_GT (bandShare (pure, 0.05, 13, 280.0, 330.0), 0.99);
      } },
};

// Test suites are registered by name, so each file needs a fixture name of its own even though the
// class sits in an unnamed namespace.
class GamelanBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (GamelanBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (World, GamelanBehaviour, testing::ValuesIn (gamelanRows), behaviourName);
} // namespace
} // namespace worldtest
