// Behaviour of conga, darbuka, dhol and guira.

#include "WorldTestSupport.h"

namespace worldtest
{
namespace
{
const Behaviour handDrumRows[] = {
    { "StrikesRunTheirCourseAfterTheRise",
      [] {
          expectOneShots ({ "conga", "darbuka", "guira" });
      } },
    { "CongaRingsAtFreqAndDecaySetsTheLength",
      []
      {
          for (float freq : { 120.0f, 190.0f, 400.0f })
          {
              const auto out = hit ("conga", { { "freq", freq }, { "tone", 0.0f }, { "decay", 0.5f } }, 0.5);
              // The search runs from 0.7 to 1.4 times the pitch, which keeps the octaves out, and
              // the tolerance scales with it: at 120 Hz it looks from 84 to 168 Hz and allows 1.2
              // Hz.
              EXPECT_NEAR (strongestTone (out, 0.02, 0.3, 0.7 * freq, 1.4 * freq), freq, 0.01 * freq);
          }
          expectEndsAt ("conga", { { "decay", 0.1f } }, -1.0, 0.1015);
          // The gate falls after 10 ms, yet the end is still decay plus 1.5 ms, as for the held
          // note above. The length belongs to decay and not to the gate.
          expectEndsAt ("conga", { { "decay", 0.8f } }, 0.01, 0.8015);
      } },
    { "CongaSecondRiseRestrikesTheRingingHead",
      []
      {
          const Controls c{ { "decay", 1.0f }, { "tone", 0.0f } };
          const auto once = play ("conga", c, 0.5, { { 0, 1.0f } });
          // A strike needs a gate rise, so the gate must go to 0 before the second 1. It stays low
          // for eight frames, too short for the head to die away first.
          const auto twice =
              play ("conga", c, 0.5, { { 0, 1.0f }, { frames (0.2), 0.0f }, { frames (0.2) + 8, 1.0f } });
          // Both buffers are measured from 50 ms after the second rise, so the gain of 1.5 must
          // come from the ringing head and not from the strike itself.
          EXPECT_GT (rmsBetween (twice, 0.25, 0.3), 1.5 * rmsBetween (once, 0.25, 0.3));
      } },
    { "DarbukaPitchMovesFromDumToTek",
      []
      {
          // A low note is the dum at the pitch (never below 70 Hz), a high
          // note the tek at 2.4 times the pitch.
          const auto dum = hit ("darbuka", { { "freq", 110.0f }, { "snap", 0.0f } }, 0.3);
          // The search reaches up to 2000 Hz on purpose: a tek louder than the dum would win it
          // and fail the check.
          EXPECT_NEAR (strongestTone (dum, 0.01, 0.2, 50.0, 2000.0, 1.0), 110.0, 1.5);
          const auto floor = hit ("darbuka", { { "freq", 50.0f }, { "snap", 0.0f } }, 0.3);
          // The search starts at 40 Hz, so a drum that followed the requested 50 Hz would be found
          // there and fail.
          EXPECT_NEAR (strongestTone (floor, 0.01, 0.2, 40.0, 2000.0, 1.0), 70.0, 1.5);
          const auto tek = hit ("darbuka", { { "freq", 400.0f }, { "snap", 0.0f } }, 0.2);
          // 2.4 * 400 = 960 Hz. The window is only 50 ms long, which blurs the peak, so the
          // tolerance is wider than for the dum.
          EXPECT_NEAR (strongestTone (tek, 0.0, 0.05, 50.0, 2000.0, 1.0), 960.0, 15.0);
          EXPECT_GT (bandShare (dum, 0.0, 12, 80.0, 140.0), 2.0 * bandShare (dum, 0.0, 12, 250.0, 2000.0));
      } },
    { "DarbukaRingLengthensTheDum",
      []
      {
          expectEndsAt ("darbuka", { { "freq", 100.0f }, { "ring", 0.0f } }, -1.0, 0.181);
          // Moving ring from 0 to 1 takes the end from 0.18 s to 0.43 s, a quarter of a second
          // more.
          expectEndsAt ("darbuka", { { "freq", 100.0f }, { "ring", 1.0f } }, -1.0, 0.431);
      } },
    { "DholBendsAtTheStrikeAndDecaysWhileHeld",
      []
      {
          const Controls base{ { "freq", 200.0f }, { "slap", 0.0f }, { "decay", 1.5f } };
          auto flat = base;
          flat["bend"] = 0.0f;
          auto bent = base;
          bent["bend"] = 0.8f;
          const auto flatOut = hit ("dhol", flat, 0.5);
          const auto bentOut = hit ("dhol", bent, 0.5);
          // From 2 to 30 ms there are fewer than six periods of 200 Hz, so the pitch is taken from
          // the period and not from a spectrum peak.
          EXPECT_NEAR (periodPitch (flatOut, 0.002, 0.03, 150.0, 400.0), 200.0, 2.0);
          EXPECT_GT (periodPitch (bentOut, 0.002, 0.03, 150.0, 400.0), 1.2 * 200.0);
          EXPECT_NEAR (periodPitch (bentOut, 0.1, 0.4, 150.0, 400.0), 200.0, 1.0);
          expectEndsAt ("dhol", { { "decay", 0.3f } }, -1.0, 0.301, false);
          // Release cuts the drum short: with the gate down at 0.1 s it ends by 0.25 s although
          // decay is 1.5 s. The line above shows a held note lasting its full decay.
          expectEndsAt ("dhol", { { "decay", 1.5f } }, 0.1, 0.25, false);
      } },
    { "GuiraScrapesLongerOnHigherNotes",
      []
      {
          expectEndsAt ("guira", { { "freq", 150.0f } }, -1.0, 0.049, false);
          expectEndsAt ("guira", { { "freq", 400.0f } }, -1.0, 0.229, false);
          expectCentroidRises ("guira", { { "freq", 400.0f } }, "edge", 0.0f, 1.0f, 1.1);
      } },
};

class HandDrumBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (HandDrumBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (World, HandDrumBehaviour, testing::ValuesIn (handDrumRows), behaviourName);
} // namespace
} // namespace worldtest
