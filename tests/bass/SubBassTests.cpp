// Behaviour of the sine sub basses: sub_808_slide, sub_clean, subdrop.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

/** sub_808_slide held from frame 0, "freq" moving from 55 Hz to 110 Hz after
    one second. */
Buffer glide (float slide)
{
    auto voice = makeVoice ("sub_808_slide");
    return vexadaw::voicetest::renderWithChanges (
        *voice, rate, frames (2.0), { { "slide", slide }, { "decay", 3.0f }, { "freq", 55.0f }, { "drive", 0.5f } },
        { { 0, "gate", 1.0f }, { frames (1.0), "freq", 110.0f } });
}

const Behaviour subBassRows[] = {
    { "Sub808SlideGlidesWithItsTimeConstant",
      []
      {
          // 5 ms: the new pitch is reached within a few time constants.
          const auto fast = glide (5.0f);
          EXPECT_NEAR (pitchBetween (fast, 1.05, 1.4), 110.0, 1.5);
          // 400 ms: 63 % of the step after 0.4 s, so about 90 Hz around then,
          // and the first note glides up from 0 Hz.
          const auto slow = glide (400.0f);
          EXPECT_NEAR (pitchBetween (slow, 1.35, 1.45), 55.0 + 0.63 * 55.0, 5.0);
          EXPECT_LT (pitchBetween (slow, 0.05, 0.3), 30.0);
          EXPECT_NEAR (pitchBetween (fast, 0.3, 0.9), 55.0, 1.0);
      } },
    { "Sub808SlideBoomKicksThePitchOnlyAtTheStart",
      []
      {
          const Controls base{ { "slide", 5.0f }, { "freq", 60.0f }, { "decay", 1.0f } };
          auto boomed = base;
          boomed["boom"] = 8.0f;
          const auto plain = hit ("sub_808_slide", base, 0.4);
          const auto kicked = hit ("sub_808_slide", boomed, 0.4);
          EXPECT_GT (pitchBetween (kicked, 0.002, 0.03), 2.0 * pitchBetween (plain, 0.002, 0.03));
          EXPECT_NEAR (pitchBetween (kicked, 0.1, 0.35), 60.0, 1.0);
      } },
    { "Sub808SlideDecaysWhileHeldAndFadesAfterRelease",
      []
      {
          expectEndsAt ("sub_808_slide", { { "decay", 0.2f } }, -1.0, 0.202);
          expectEndsAt ("sub_808_slide", { { "decay", 3.0f } }, 0.1, 0.28);
      } },
    { "SubCleanHoldsAtItsSustainAndReleases",
      []
      {
          const Controls pure{ { "harmonic", 0.0f }, { "gain", 1.0f }, { "freq", 55.0f } };
          const auto out = hit ("sub_clean", pure, 1.0);
          EXPECT_NEAR (fftPeakHz (out, rate, frames (0.2)), 55.0, 1.0);
          // A sine at the sustain level 0.8 through tanh.
          EXPECT_NEAR (vexadaw::probe::peak (out, frames (0.5), frames (1.0)), std::tanh (0.8), 0.01);
          EXPECT_NEAR (vexadaw::probe::peak (out, 0, frames (0.02)), std::tanh (1.0), 0.01);
          expectEndsAt ("sub_clean", { { "release", 0.3f } }, 0.4, 0.7);
      } },
    { "SubCleanHarmonicAddsTheOctaveOnly",
      []
      {
          // tanh of a pure sine has no even harmonics: the octave comes from
          // "harmonic" alone.
          const auto pure = hit ("sub_clean", { { "harmonic", 0.0f }, { "freq", 55.0f } }, 1.0);
          const auto rich = hit ("sub_clean", { { "harmonic", 0.6f }, { "freq", 55.0f } }, 1.0);
          EXPECT_LT (toneAmplitude (pure, 110.0, 0.3, 1.0), 1.0e-3);
          EXPECT_GT (toneAmplitude (rich, 110.0, 0.3, 1.0), 0.2);
      } },
    { "SubdropIsOneShotFallingToItsRatio",
      []
      {
          expectOneShot ("subdrop");
          const Controls drop{ { "freq", 200.0f }, { "ratio", 0.5f }, { "fall", 0.5f }, { "depth", 0.5f } };
          const auto out = hit ("subdrop", drop, 1.2, 0.01);
          EXPECT_GT (pitchBetween (out, 0.002, 0.04), 185.0);
          EXPECT_NEAR (pitchBetween (out, 0.6, 1.0), 100.0, 1.0);
          expectEndsAt ("subdrop", { { "fall", 0.2f } }, 0.01, 0.002 + 2.2 * 0.2);
          // Ratio 1 keeps the pitch.
          const auto flat = hit ("subdrop", { { "freq", 80.0f }, { "ratio", 1.0f }, { "fall", 1.0f } }, 1.5);
          EXPECT_NEAR (pitchBetween (flat, 0.01, 0.3), 80.0, 0.5);
          EXPECT_NEAR (pitchBetween (flat, 1.0, 1.4), 80.0, 0.5);
      } },
};

class SubBassBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (SubBassBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Bass, SubBassBehaviour, testing::ValuesIn (subBassRows), behaviourName);
} // namespace
} // namespace drumtest
