// Behaviour of the FM voices: fm4_keys and fmbell.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

const Behaviour fmRows[] = {
    { "Fm4KeysWithoutModulationMixesItsCarriers",
      []
      {
          // "index" 0: A1 at freq and A3 at 3 * freq weighted 0.62 and 0.38
          // ("algo" 1), or B1 alone at freq ("algo" 0).
          const Controls parallel{ { "index", 0.0f }, { "algo", 1.0f }, { "freq", 200.0f }, { "gain", 1.0f } };
          const auto a = hit ("fm4_keys", parallel, 1.0);
          EXPECT_NEAR (toneAmplitude (a, 600.0, 0.4, 0.9) / toneAmplitude (a, 200.0, 0.4, 0.9), 0.38 / 0.62, 0.01);
          // Held at 0.7 after the attack and 0.25 s of decay.
          EXPECT_NEAR (toneAmplitude (a, 200.0, 0.4, 0.9), 0.7 * 0.8 * 0.62, 0.01);
          auto serial = parallel;
          serial["algo"] = 0.0f;
          const auto b = hit ("fm4_keys", serial, 1.0);
          EXPECT_NEAR (fftPeakHz (b, rate, frames (0.3), 14), 200.0, 1.0);
          EXPECT_LT (toneAmplitude (b, 600.0, 0.4, 0.9), 1.0e-3 * toneAmplitude (b, 200.0, 0.4, 0.9));
      } },
    { "Fm4KeysIndexBrightensAndDarkensInTheRelease",
      []
      {
          expectCentroidRises ("fm4_keys", { { "freq", 220.0f } }, "index", 0.0f, 4.0f, 1.5, 0.1);
          // After the fall the index decays by about 60 dB over "index_decay"
          // while the amplitude fades over "release".
          const Controls c{ { "index", 4.0f }, { "index_decay", 0.05f }, { "release", 2.0f }, { "freq", 220.0f } };
          const auto out = hit ("fm4_keys", c, 1.5, 0.3);
          EXPECT_GT (centroid (out, 0.2, 11), 2.0 * centroid (out, 0.6, 11));
          expectEndsAt ("fm4_keys", { { "release", 0.2f } }, 0.3, 0.5);
      } },
    { "Fm4KeysOperatorAtTheGuardKeepsOnlyItsModulation",
      []
      {
          // Every ratio puts its operator at 24 kHz, above 0.45 * fs: the
          // modulators stop and A3 loses its own frequency, so the full index
          // leaves A1 a pure tone at "freq".
          const Controls c{ { "freq", 3000.0f }, { "ratio2", 8.0f }, { "ratio3", 8.0f },
                            { "ratio4", 8.0f },  { "index", 4.0f },  { "algo", 1.0f } };
          const auto out = hit ("fm4_keys", c, 0.5);
          EXPECT_NEAR (fftPeakHz (out, rate, frames (0.1), 13), 3000.0, 5.0);
          EXPECT_GT (bandShare (out, 0.1, 13, 2900.0, 3100.0), 0.999);
      } },
    { "FmbellIsOneShotAndRingsForItsDecay",
      []
      {
          expectOneShot ("fmbell");
          expectEndsAt ("fmbell", { { "decay", 0.3f } }, -1.0, 0.302);
          expectEndsAt ("fmbell", { { "decay", 1.0f } }, 0.001, 1.002);
      } },
    { "FmbellModulationFadesToAPureTone",
      []
      {
          // Once the modulation envelope has ended only the carrier at "freq" remains.
          const auto out = hit ("fmbell", { { "bright", 0.1f }, { "decay", 3.0f }, { "freq", 440.0f } }, 1.0);
          EXPECT_NEAR (fftPeakHz (out, rate, frames (0.2), 14), 440.0, 1.0);
          EXPECT_LT (toneAmplitude (out, 440.0 * 4.5, 0.2, 0.5), 1.0e-3 * toneAmplitude (out, 440.0, 0.2, 0.5));
          // A longer "bright" keeps the sidebands; "ratio" sets their spacing.
          const auto bright = hit ("fmbell", { { "bright", 3.0f }, { "ratio", 2.0f }, { "freq", 440.0f } }, 1.0);
          EXPECT_GT (toneAmplitude (bright, 3.0 * 440.0, 0.2, 0.5), 0.1 * toneAmplitude (bright, 440.0, 0.2, 0.5));
          expectCentroidRises ("fmbell", { { "freq", 440.0f } }, "bright", 0.1f, 3.0f, 1.5, 0.2);
      } },
};

class FmBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (FmBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Keys, FmBehaviour, testing::ValuesIn (fmRows), behaviourName);
} // namespace
} // namespace drumtest
