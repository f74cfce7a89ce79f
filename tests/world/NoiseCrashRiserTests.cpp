// Behaviour of crash_noise, rev_crash, chip_noise and riser.

#include "WorldTestSupport.h"

namespace worldtest
{
namespace
{
const Behaviour noiseRows[] = {
    { "CrashFallsSixtyDecibelsOfEnvelopePerDecay",
      []
      {
          // The output follows the square of the envelope: 120 dB per
          // "decay" seconds, held or released.
          for (float decay : { 0.5f, 1.8f })
          {
              const auto out = hit ("crash_noise", { { "decay", decay }, { "gain", 0.1f } }, 0.6);
              // The two windows start 0.2 s apart, so the fall is 120 * 0.2 / decay: 48 dB at
              // decay 0.5 and 13.3 dB at 1.8, each within a tenth.
              const double expected = 120.0 * 0.2 / decay;
              EXPECT_NEAR (levelDb (out, 0.1, 0.15, 0.3, 0.35), expected, 0.1 * expected) << decay;
          }
          const auto held = hit ("crash_noise", {}, 0.5);
          const auto released = hit ("crash_noise", {}, 0.5, 0.01);
          // The comparison is sample for sample, so it also needs the noise to run the same way in
          // both renders. A generator seeded differently for each voice would break it.
          EXPECT_TRUE (held == released);
      } },
    { "CrashToneAndFreqMoveTheBand",
      []
      {
          expectCentroidRises ("crash_noise", { { "shimmer", 0.0f } }, "tone", 0.0f, 1.0f, 1.1);
          // Below 208.33 Hz the low cut stays at 2500 Hz.
          const auto a = hit ("crash_noise", { { "freq", 100.0f } }, 0.2);
          const auto b = hit ("crash_noise", { { "freq", 200.0f } }, 0.2);
          // Both pitches lie under the 208.33 Hz limit, so freq may not change a single sample
          // here. The next check ends at 800 Hz, above the limit, where it must.
          EXPECT_TRUE (a == b);
          expectCentroidRises ("crash_noise", {}, "freq", 200.0f, 800.0f, 1.2);
      } },
    { "RevCrashSwellsAndStopsFiftyMillisecondsAfterTheTop",
      []
      {
          // One control map serves three voices: swell belongs to rev_crash and sweep to riser,
          // while chip_noise has neither. Both are set short so that the strikes end soon.
          expectOneShots ({ "rev_crash", "chip_noise", "riser" }, { { "sweep", 0.5f }, { "swell", 0.3f } });
          expectEndsAt ("rev_crash", { { "swell", 0.1f } }, -1.0, 0.15);
          const auto out = hit ("rev_crash", { { "swell", 1.0f } }, 1.2);
          // The later window is named first, so a positive result means the level rises toward the
          // top of the swell.
          EXPECT_GT (levelDb (out, 0.9, 1.0, 0.2, 0.3), 12.0);
      } },
    { "ChipNoiseMetalNarrowsTheBand",
      []
      {
          auto share = [] (float metal)
          {
              const auto out = hit ("chip_noise", { { "freq", 2000.0f }, { "metal", metal }, { "decay", 0.5f } }, 0.3);
              return bandShare (out, 0.0, 13, 1800.0, 2200.0);
          };
          EXPECT_GT (share (1.0f), 0.6);
          // The ratio is needed beside the absolute bound, which a band that was narrow at every
          // metal setting would also meet.
          EXPECT_GT (share (1.0f), 2.0 * share (0.0f));
          expectEndsAt ("chip_noise", { { "decay", 0.2f } }, -1.0, 0.201, false);
      } },
    { "RiserSweepsUpOverTheSweepTime",
      []
      {
          const auto out =
              hit ("riser", { { "sweep", 1.0f }, { "freq", 200.0f }, { "range", 20.0f }, { "q", 6.0f } }, 1.2);
          // The band starts at 200 Hz and reaches 20 times that after 1 s.
          EXPECT_LT (strongestTone (out, 0.02, 0.12, 100.0, 8000.0, 10.0), 400.0);
          // The sweep ends at 20 * 200 = 4000 Hz after 1 s. This window covers its last 100 ms, so
          // the bound lies below that end.
          EXPECT_GT (strongestTone (out, 0.9, 1.0, 100.0, 8000.0, 10.0), 2500.0);
          // The sound outlasts the sweep by up to 77 ms: 0.5 s gives an end at 0.577 s.
          expectEndsAt ("riser", { { "sweep", 0.5f } }, -1.0, 0.577, false);
      } },
};

class NoiseBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (NoiseBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (World, NoiseBehaviour, testing::ValuesIn (noiseRows), behaviourName);
} // namespace
} // namespace worldtest
