// Behaviour of the plucked upright bass.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

const Behaviour uprightRows[] = {
    { "StringIsTunedToTheNote",
      []
      {
          // Without body and click: the string and the 0.35 sine, both at "freq".
          for (float f : { 41.2f, 98.0f, 196.0f, 600.0f })
          {
              SCOPED_TRACE (f);
              const auto out = hit ("upright_bass", { { "freq", f }, { "body", 0.0f }, { "click", 0.0f } }, 1.0);
              EXPECT_NEAR (fftPeakHz (out, rate, frames (0.05), 14, 20.0), f, 0.015 * f + 1.0);
              // The string alone carries harmonics: right after the pluck the
              // second one stands well above the spectrum between them.
              EXPECT_GT (toneAmplitude (out, 2.0 * f, 0.0, 0.1), 5.0 * toneAmplitude (out, 2.5 * f, 0.0, 0.1));
          }
      } },
    { "DecaysWhileHeldAndFadesAfterRelease",
      []
      {
          expectEndsAt ("upright_bass", { { "decay", 0.3f } }, -1.0, 0.303, false);
          expectEndsAt ("upright_bass", { { "decay", 3.0f } }, 0.2, 0.26, false);
      } },
    { "ClickBrightensThePluck",
      [] {
          expectCentroidRises ("upright_bass", { { "body", 0.0f } }, "click", 0.0f, 1.0f, 1.2, 0.0, 9);
      } },
    { "BodyAddsTheLowResonances",
      []
      {
          // A high note leaves 75 to 240 Hz to the body resonances.
          const Controls base{ { "freq", 700.0f }, { "click", 0.0f } };
          auto withBody = base;
          withBody["body"] = 1.0f;
          auto without = base;
          without["body"] = 0.0f;
          EXPECT_GT (bandShare (hit ("upright_bass", withBody, 0.5), 0.0, 13, 60.0, 260.0),
                     3.0 * bandShare (hit ("upright_bass", without, 0.5), 0.0, 13, 60.0, 260.0));
      } },
    { "EveryPluckExcitesTheStringAgain",
      []
      {
          const auto out = play ("upright_bass", { { "freq", 110.0f }, { "decay", 3.0f } }, 1.5,
                                 { { 0, 1.0f }, { frames (0.5), 0.0f }, { frames (1.0), 1.0f } });
          EXPECT_LT (rmsBetween (out, 0.8, 0.99), 1.0e-4);
          EXPECT_GT (rmsBetween (out, 1.0, 1.1), 0.02);
      } },
};

class UprightBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (UprightBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Bass, UprightBehaviour, testing::ValuesIn (uprightRows), behaviourName);
} // namespace
} // namespace drumtest
