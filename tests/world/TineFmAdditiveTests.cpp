// Behaviour of mbira, ep_bright, fm2op, phase_distortion and additive_harm.

#include "WorldTestSupport.h"

namespace worldtest
{
namespace
{
const Behaviour tineRows[] = {
    { "EachVoicePlaysFreq",
      []
      {
          const char* ids[] = { "mbira", "ep_bright", "fm2op", "phase_distortion", "additive_harm" };
          for (const char* id : ids)
              for (float freq : { 110.0f, 440.0f })
              {
                  // Buzz exists only on mbira; the other voices in the list have no such control.
                  const auto out = hit (id, { { "freq", freq }, { "buzz", 0.0f } }, 0.4);
                  // The tolerance of 0.5 % is 0.55 Hz at 110 Hz and 2.2 Hz at 440 Hz.
                  EXPECT_NEAR (periodPitch (out, 0.05, 0.25, 0.6 * freq, 1.6 * freq), freq, 0.005 * freq)
                      << id << " at " << freq;
              }
      } },
    { "MbiraTineFallsSilentAfterDecayEvenWhileHeld",
      []
      {
          expectEndsAt ("mbira", { { "buzz", 0.0f }, { "decay", 0.3f } }, -1.0, 0.301, false);
          // A released tine stops early: with the gate down at 0.2 s it ends by 0.32 s although
          // decay is 1.6 s.
          expectEndsAt ("mbira", { { "buzz", 0.0f }, { "decay", 1.6f } }, 0.2, 0.32, false);
      } },
    { "MbiraBuzzAddsAHighRattle",
      []
      {
          const auto plain = hit ("mbira", { { "buzz", 0.0f }, { "freq", 220.0f } }, 0.4);
          const auto buzzing = hit ("mbira", { { "buzz", 1.0f }, { "freq", 220.0f } }, 0.4);
          // The band starts more than ten times above the 220 Hz fundamental, so the plain tine
          // has little there and the rattle has to supply the rest.
          EXPECT_GT (bandShare (buzzing, 0.02, 13, 2500.0, 5000.0), 10.0 * bandShare (plain, 0.02, 13, 2500.0, 5000.0));
      } },
    { "SineOnlySettingsArePureTones",
      []
      {
          // ep_bright without modulation or body, fm2op with index 0, and
          // fm2op once its index envelope has decayed, phase_distortion with
          // dcw 0.5 once its brightness envelope has fallen.
          const std::pair<const char*, Controls> cases[] = {
              { "ep_bright", { { "tine", 0.0f }, { "body", 0.0f } } },
              { "fm2op", { { "index", 0.0f } } },
              { "fm2op", { { "index", 8.0f }, { "index_decay", 0.05f } } },
              { "phase_distortion", { { "dcw", 0.5f }, { "brighttime", 0.05f } } },
          };
          for (const auto& [id, controls] : cases)
          {
              auto c = controls;
              c["freq"] = 440.0f;
              const auto out = hit (id, c, 0.6);
              // The analysis starts at 0.2 s, four times the 0.05 s set for index_decay and
              // brighttime, so both envelopes have had time to fall. Measured from the strike,
              // those two cases would still carry sidebands.
              EXPECT_GT (bandShare (out, 0.2, 13, 400.0, 480.0), 0.995) << id;
          }
      } },
    { "ModulationBrightensTheAttack",
      []
      {
          expectCentroidRises ("fm2op", { { "freq", 220.0f } }, "index", 0.0f, 6.0f, 1.5, 0.0, 11);
          expectCentroidRises ("ep_bright", { { "freq", 220.0f }, { "body", 0.0f } }, "tine", 0.0f, 1.5f, 1.5, 0.0, 11);
          // Here the values run downward, since dcw 0.5 is the undistorted end and 0.05 the
          // brightest. Measuring from 0.1 s leaves out the first part of the brightness envelope,
          // which brightens the strike at either setting.
          expectCentroidRises ("phase_distortion", { { "freq", 220.0f } }, "dcw", 0.5f, 0.05f, 1.5, 0.1, 11);
          // The brightness envelope: brighter at the strike than later.
          const auto pd = hit ("phase_distortion", { { "freq", 220.0f }, { "dcw", 0.5f } }, 0.5);
          EXPECT_GT (centroid (pd, 0.0, 10), 1.5 * centroid (pd, 0.3, 10));
      } },
    { "AdditiveOddAndBright",
      []
      {
          const auto oddOnly = hit ("additive_harm", { { "freq", 220.0f }, { "odd", 1.0f } }, 0.5);
          // At 220 Hz the second harmonic is at 440 Hz and the third at 660 Hz. With odd at 1 the
          // even one must nearly vanish.
          EXPECT_LT (toneAmplitude (oddOnly, 440.0, 0.1, 0.4), 1.0e-3 * toneAmplitude (oddOnly, 660.0, 0.1, 0.4));
          // The ratio above could also hold between two tiny residues, so the third harmonic must
          // be present in its own right.
          EXPECT_GT (toneAmplitude (oddOnly, 660.0, 0.1, 0.4), 0.01);
          // Harmonic 3 against the fundamental: 1/9 at bright 0, 1/3^0.7 at bright 1.
          for (auto [bright, ratio] : { std::pair{ 0.0f, 1.0 / 9.0 }, std::pair{ 1.0f, std::pow (3.0, -0.7) } })
          {
              const auto out = hit ("additive_harm", { { "freq", 220.0f }, { "bright", bright } }, 0.5);
              EXPECT_NEAR (toneAmplitude (out, 660.0, 0.1, 0.4) / toneAmplitude (out, 220.0, 0.1, 0.4), ratio,
                           0.02 * ratio);
          }
      } },
    { "SustainLevelsAndReleases",
      []
      {
          // Held level against the attack peak, then silence after the release.
          const std::tuple<const char*, Controls, double> cases[] = {
              { "fm2op", { { "index", 0.0f }, { "amp_sustain", 0.5f }, { "amp_decay", 0.1f } }, 0.5 },
              { "phase_distortion", { { "dcw", 0.5f } }, 0.6 },
              { "additive_harm", {}, 0.8 },
              { "ep_bright", { { "tine", 0.0f }, { "decay", 0.2f } }, 0.25 },
          };
          // The number in each case is the held level as a fraction of the attack peak. For fm2op
          // it equals amp_sustain; the other voices have no sustain control, so their value is
          // fixed in the voice or follows from its decay.
          for (const auto& [id, controls, level] : cases)
          {
              auto c = controls;
              c["freq"] = 440.0f;
              const auto out = hit (id, c, 1.2, 0.8);
              // The first 50 ms hold the top of the attack: the default attack times are 10 ms for
              // additive_harm and 5 ms for phase_distortion. A longer attack would need a wider
              // window.
              const double peak = vexadaw::probe::peak (out, 0, frames (0.05));
              // The window ends at 0.8 s, exactly where the gate falls, so no part of the release
              // lowers the peak.
              EXPECT_NEAR (vexadaw::probe::peak (out, frames (0.6), frames (0.8)) / peak, level, 0.03) << id;
          }
          expectEndsAt ("additive_harm", { { "release", 0.1f } }, 0.3, 0.4);
          expectEndsAt ("phase_distortion", { { "release", 0.1f } }, 0.3, 0.4);
          // The release of fm2op is not a control; it ends within 0.3 s of the gate's fall.
          expectEndsAt ("fm2op", {}, 0.3, 0.6);
      } },
};

class TineBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (TineBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (World, TineBehaviour, testing::ValuesIn (tineRows), behaviourName);
} // namespace
} // namespace worldtest
