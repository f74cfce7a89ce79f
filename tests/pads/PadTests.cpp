// Behaviour of the pads: pad_evolve, pad_motion, strings_disco, vox_pad.

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
const Behaviour behaviours[] = {
    { "PadsPlayTheirPitch",
      []
      {
          // The attack is shortened because the default of 1.2 s would still be rising when the
          // pitch is read at 0.3 s.
          EXPECT_NEAR (peakHz (hit ("pad_evolve", { { "attack", 0.05f } }, 0.8), 0.3), 220.0, 2.0);
          EXPECT_NEAR (peakHz (hit ("strings_disco", {}, 0.8), 0.3, 14, 150.0), 220.0, 2.0);
          EXPECT_NEAR (peakHz (hit ("vox_pad", { { "freq", 440.0f } }, 0.8), 0.3), 440.0, 2.0);
          // Without detune the layers share one pitch, so the peak lies at the default 110 Hz
          // instead of being spread around it.
          const auto motion = playStereo ("pad_motion", { { "detune", 0.0f } }, 1.2, { { 0, 1.0f } });
          EXPECT_NEAR (peakHz (motion[0], 0.8), 110.0, 2.0);
      } },
    { "EnvelopeAttackAndExactSilenceAfterRelease",
      []
      {
          const auto out = hit ("pad_evolve", { { "attack", 1.0f }, { "release", 0.5f } }, 2.2, 1.5);
          EXPECT_LT (rmsBetween (out, 0.1, 0.2), 0.3 * rmsBetween (out, 1.2, 1.4));
          EXPECT_GT (rmsBetween (out, 1.6, 1.7), 0.0);
          // The threshold is zero, so a single non-zero sample counts. The gate falls at 1.5 s and
          // the release takes 0.5 s, so nothing may sound after 2.0 s plus two frames of rounding.
          EXPECT_LE (lastAbove (out, 0.0), frames (2.0) + 2);
          const auto motion = playStereo ("pad_motion", {}, 3.2, { { 0, 1.0f }, { frames (1.5), 0.0f } });
          // pad_motion has no release control. Its tail has a fixed length of about 1.2 s: from
          // the gate's fall at 1.5 s it must end between 2.6 and 2.7 s.
          EXPECT_LE (lastAbove (motion[0], 0.0), frames (2.7) + 2);
          EXPECT_GE (lastAbove (motion[0], 0.0), frames (2.6));
      } },
    { "PadMotionPansWithConstantPower",
      []
      {
          const Controls still{ { "drift", 0.0f } };
          const Controls moving{ { "drift", 0.5f } };
          const auto centre = playStereo ("pad_motion", still, 2.0, { { 0, 1.0f } });
          const auto panned = playStereo ("pad_motion", moving, 2.0, { { 0, 1.0f } });
          EXPECT_TRUE (centre[0] == centre[1]);
          EXPECT_GT (rmsBetween (panned[1], 0.45, 0.55), 1.5 * rmsBetween (panned[0], 0.45, 0.55));
          for (size_t i = 0; i < centre[0].size(); i += 97)
          {
              // Constant power means that the squares of left and right add up to the same sum
              // wherever the sound is panned. A centre sample of 0.1 in both channels gives 0.02,
              // which the panned pair must match within about 0.00003. This works only because
              // both renders are the same apart from the pan.
              const double sum = (double)panned[0][i] * panned[0][i] + (double)panned[1][i] * panned[1][i];
              ASSERT_NEAR (sum, 2.0 * centre[0][i] * centre[0][i], 1.0e-5 + 1.0e-3 * sum) << i;
          }
      } },
    { "SweepDepthsOpenTheFilters",
      []
      {
          auto motionCentroid = [] (float depth)
          {
              const auto out =
                  playStereo ("pad_motion", { { "depth", depth }, { "motion", 1.0f } }, 1.0, { { 0, 1.0f } });
              // Sweep phase a quarter cycle in: the cutoff at its highest.
              return vexadaw::probe::spectralCentroid (out[0], rate, frames (0.17), 13);
          };
          EXPECT_GT (motionCentroid (4000.0f), 1.5 * motionCentroid (0.0f));
          expectCentroidRises ("pad_evolve", { { "attack", 0.05f } }, "evolve_depth", 0.0f, 1.0f, 1.1, 0.2);
          expectCentroidRises ("vox_pad", {}, "tone", 800.0f, 8000.0f, 1.3, 0.3);
      } },
    { "StringsDiscoLushSweepsTheChorus",
      []
      {
          // lush moves the taps: the sound differs from a still chorus.
          const auto still = hit ("strings_disco", { { "lush", 0.0f } }, 0.6);
          const auto lush = hit ("strings_disco", { { "lush", 0.01f } }, 0.6);
          // For the first 16 ms lush must make no difference at all, so the later difference comes
          // from the moving taps and not from a changed start.
          EXPECT_EQ (Buffer (still.begin(), still.begin() + frames (0.016)),
                     Buffer (lush.begin(), lush.begin() + frames (0.016)));
          // If the still version were silent, the difference below would only measure the level of
          // the other one.
          EXPECT_GT (vexadaw::probe::rms (Buffer (still.begin() + frames (0.3), still.end())), 0.0);
          double diff = 0.0;
          for (size_t i = (size_t)frames (0.3); i < still.size(); ++i)
              diff = std::max (diff, (double)std::abs (still[i] - lush[i]));
          EXPECT_GT (diff, 0.01);
      } },
    { "VoxPadFormantsAndShimmer",
      []
      {
          // The formant bank lifts 700 to 1050 Hz over the neighbouring band.
          const auto out = hit ("vox_pad", { { "freq", 110.0f }, { "shimmer", 0.0f } }, 1.0);
          // Both bands are 450 Hz wide, so their shares can be compared directly.
          EXPECT_GT (bandShare (out, 0.3, 14, 650.0, 1100.0), bandShare (out, 0.3, 14, 1300.0, 1750.0) * 2.0);
          // The shimmer scales the level by 1 +- shimmer at 0.9 Hz.
          const auto still = hit ("vox_pad", { { "shimmer", 0.0f } }, 2.0);
          const auto shimmer = hit ("vox_pad", { { "shimmer", 0.15f } }, 2.0);
          double lo = 1.0e9, hi = 0.0;
          // The windows span 1.3 s, longer than one shimmer cycle of about 1.1 s, so both the
          // highest and the lowest point are met. Dividing by the still render removes the pad's
          // own level changes. With 0.15 the ratio runs from 0.85 to 1.15, and the limits of 0.9
          // and 1.1 leave room for averaging over 50 ms.
          for (double t = 0.6; t < 1.9; t += 0.05)
          {
              const double ratio = rmsBetween (shimmer, t, t + 0.05) / rmsBetween (still, t, t + 0.05);
              lo = std::min (lo, ratio);
              hi = std::max (hi, ratio);
          }
          EXPECT_GT (hi, 1.1);
          EXPECT_LT (lo, 0.9);
      } },
};

class Pads : public testing::TestWithParam<Behaviour>
{
};

TEST_P (Pads, Behave)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Pads, Pads, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
