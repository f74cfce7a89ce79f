// Behaviour of the hard kicks: blast_kick, hardkick, kick_gabber.

#include "DrumTestSupport.h"

#include <cmath>

namespace drumtest
{
namespace
{
// Each row is self-contained: its name becomes part of the test name and its lambda does all
// rendering and checking, so rows can be added or reordered freely as long as names stay unique.
const Behaviour hardKickRows[] = {
    { "BlastKickIsOneShotEndingAfterDecay",
      []
      {
          expectOneShot ("blast_kick");
          // The expected end is the decay plus 1 ms. The next line drops the gate after 1 ms and
          // still expects the full 0.301 s.
          expectEndsAt ("blast_kick", { { "decay", 0.04f } }, -1.0, 0.041);
          expectEndsAt ("blast_kick", { { "decay", 0.3f } }, 0.001, 0.301);
      } },
    { "BlastKickWithoutClickIsPitchedBodySettlingAtFreq",
      []
      {
          const auto out = hit ("blast_kick", { { "click", 0.0f }, { "freq", 60.0f }, { "decay", 0.3f } }, 0.3);
          // Measuring from 30 ms skips the opening pitch fall and leaves about ten cycles of 60 Hz
          // to count. The click is off so that it adds no crossings.
          EXPECT_NEAR (pitchBetween (out, 0.03, 0.2), 60.0, 1.5);
          // The pitch starts eight times higher and falls within about 18 ms.
          EXPECT_GT (pitchBetween (out, 0.0005, 0.006), 4.0 * 60.0);
      } },
    { "BlastKickClickBrightensTheAttack",
      [] { expectCentroidRises ("blast_kick", {}, "click", 0.0f, 1.5f, 1.5, 0.0, 9); } },
    { "DrivenKicksPeakAtTheirOutputScale",
      []
      {
          // Fully driven, the tanh sits at 1, so the peak is the voice's output scale.
          const Controls driven{ { "click", 0.0f }, { "drive", 8.0f }, { "gain", 1.0f }, { "decay", 0.3f } };
          EXPECT_NEAR (vexadaw::probe::peak (hit ("blast_kick", driven, 0.3)), 0.62, 0.002);
          EXPECT_NEAR (vexadaw::probe::peak (hit ("hardkick", driven, 0.3)), 0.913, 0.005);
      } },
    { "HardkickDecaysWhileHeldAndFadesAfterRelease",
      []
      {
          expectEndsAt ("hardkick", { { "decay", 0.2f } }, -1.0, 0.201);
          // A decay of 1 s would ring far longer, so an end at 0.1 s, 50 ms after the gate falls,
          // can only come from the release.
          expectEndsAt ("hardkick", { { "decay", 1.0f } }, 0.05, 0.1);
      } },
    { "HardkickPitchPeaksAboveTwiceFreqThenSettles",
      []
      {
          // "drop" at its minimum still doubles the pitch at the start.
          const auto out = hit ("hardkick", { { "click", 0.0f }, { "drop", 1.0f }, { "freq", 300.0f } }, 0.3);
          // The pitch is already falling inside this window, so the average is held to 480 Hz
          // rather than the doubled 600 Hz.
          EXPECT_GT (pitchBetween (out, 0.0015, 0.008), 1.6 * 300.0);
          EXPECT_NEAR (pitchBetween (out, 0.06, 0.2), 300.0, 6.0);
      } },
    { "KickGabberCrunchClipsTheMidSignal",
      []
      {
          // Screech and punch are off so that they add nothing to the peak, and full gain leaves
          // it unscaled.
          const Controls quiet{ { "screech", 0.0f }, { "punch", 0.0f }, { "gain", 1.0f }, { "drive", 14.0f } };
          auto clipped = quiet;
          clipped["crunch"] = 1.0f;
          auto clean = quiet;
          clean["crunch"] = 0.0f;
          // Output is tanh(0.425 * M): |M| <= 0.8 with full crunch, near 1 without.
          EXPECT_LE (vexadaw::probe::peak (hit ("kick_gabber", clipped, 0.4)), std::tanh (0.34) + 1.0e-4);
          // tanh(0.425) is about 0.401, so a peak above 0.39 needs |M| of about 0.97, well beyond
          // the 0.8 that full crunch allows.
          EXPECT_GT (vexadaw::probe::peak (hit ("kick_gabber", clean, 0.4)), 0.39);
      } },
    { "KickGabberScreechBrightensTheKick",
      [] {
          expectCentroidRises ("kick_gabber", { { "punch", 0.0f } }, "screech", 0.0f, 1.0f, 1.5);
      } },
    { "KickGabberFadesAfterRelease",
      []
      {
          // At the default decay of 0.34 s the sound would outlast 0.17 s; the release ends it 70
          // ms after the gate falls. The next row line holds the gate, so there the decay alone
          // sets the end.
          expectEndsAt ("kick_gabber", {}, 0.1, 0.17);
          expectEndsAt ("kick_gabber", { { "decay", 0.05f } }, -1.0, 0.051);
      } },
};

class HardKickBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (HardKickBehaviour, Holds)
{
    // Failures raised inside the row's helpers count against this test, so nothing needs to be
    // returned.
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Drums, HardKickBehaviour, testing::ValuesIn (hardKickRows), behaviourName);
} // namespace
} // namespace drumtest
