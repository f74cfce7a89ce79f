// Behaviour of the struck bars and drums and the cowbell: marimba,
// vibraphone, log_drum, steel_pan, cowbell.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

/** Largest over smallest RMS of consecutive windows between two times. */
double levelSwing (const Buffer& b, double from, double to, double windowSeconds)
{
    // The span has to hold at least one whole window, as these start values otherwise give a ratio
    // of 0. A remainder shorter than a window is left out, and a silent window gives 1e30 in place
    // of a division by zero.
    double lo = 1.0e30, hi = 0.0;
    for (double t = from; t + windowSeconds <= to; t += windowSeconds)
    {
        const double r = rmsBetween (b, t, t + windowSeconds);
        lo = std::min (lo, r);
        hi = std::max (hi, r);
    }
    return lo > 0.0 ? hi / lo : 1.0e30;
}

// Each row is a test name and a check without captures; every row runs as a test of its own
// through MalletBehaviour.
const Behaviour malletRows[] = {
    { "EveryBarAndDrumPlaysItsNote",
      []
      {
          for (const char* id : { "marimba", "vibraphone", "log_drum", "steel_pan" })
              for (float f : { 110.0f, 261.63f, 880.0f })
              {
                  SCOPED_TRACE (std::string (id) + " at " + std::to_string (f));
                  const auto out = hit (id, { { "freq", f }, { "decay", 1.0f } }, 1.0);
                  // The tolerance is one percent plus 1 Hz: 2.1 Hz at 110 Hz and 9.8 Hz at 880 Hz.
                  EXPECT_NEAR (fftPeakHz (out, rate, frames (0.1), 14, 30.0), f, 0.01 * f + 1.0);
              }
      } },
    { "MarimbaWithoutMalletAndShineIsAPlainSine",
      []
      {
          // Well inside the 6 kHz low-pass the peak is the output scale.
          const auto out =
              hit ("marimba", { { "mallet", 0.0f }, { "shine", 0.0f }, { "gain", 1.0f }, { "freq", 200.0f } }, 0.5);
          EXPECT_NEAR (vexadaw::probe::peak (out), 0.646, 0.01);
          // 3.93 x 200 = 786 Hz is the partial that "shine" adds: practically absent at 0, and
          // over a fifth of the fundamental at 1.
          EXPECT_LT (toneAmplitude (out, 3.93 * 200.0, 0.0, 0.2), 1.0e-3);
          const auto shiny = hit ("marimba", { { "mallet", 0.0f }, { "shine", 1.0f }, { "freq", 200.0f } }, 0.5);
          EXPECT_GT (toneAmplitude (shiny, 3.93 * 200.0, 0.0, 0.1), 0.2 * toneAmplitude (shiny, 200.0, 0.0, 0.1));
          expectCentroidRises ("marimba", { { "shine", 0.0f } }, "mallet", 0.0f, 1.0f, 1.3, 0.0, 9);
          expectEndsAt ("marimba", { { "decay", 0.3f } }, -1.0, 0.302, false);
          expectEndsAt ("marimba", { { "decay", 2.0f } }, 0.2, 0.32, false);
      } },
    { "VibraphoneHoldsAQuarterUnderItsMotor",
      []
      {
          const Controls still{ { "motor", 0.0f }, { "decay", 0.3f }, { "freq", 440.0f }, { "shine", 0.0f } };
          const auto out = hit ("vibraphone", still, 1.5);
          // The decay of 0.3 is long over after 1 s, so the late level is the held one, a quarter
          // of the level right after the strike.
          EXPECT_NEAR (rmsBetween (out, 1.0, 1.4) / rmsBetween (out, 0.01, 0.02), 0.25, 0.03);
          // A 20 ms window holds 8.8 periods of 440 Hz, so the waveform itself hardly moves the
          // RMS and what swings is the motor.
          EXPECT_LT (levelSwing (out, 0.5, 1.4, 0.02), 1.05);
          auto spinning = still;
          spinning["motor"] = 0.5f;
          EXPECT_GT (levelSwing (hit ("vibraphone", spinning, 1.5), 0.5, 1.4, 0.02), 2.0);
          expectEndsAt ("vibraphone", still, 0.5, 0.9, false);
      } },
    { "LogDrumKnockIsAHighPitchedStrike",
      []
      {
          const auto body = hit ("log_drum", { { "knock", 0.0f }, { "freq", 98.0f } }, 0.5);
          EXPECT_NEAR (pitchBetween (body, 0.01, 0.2), 98.0, 1.0);
          expectCentroidRises ("log_drum", { { "freq", 98.0f } }, "knock", 0.0f, 1.2f, 1.5, 0.0, 9);
          expectEndsAt ("log_drum", { { "knock", 0.0f }, { "decay", 0.2f } }, -1.0, 0.204, false);
          expectEndsAt ("log_drum", { { "knock", 0.0f }, { "decay", 1.0f } }, 0.2, 0.27, false);
      } },
    { "SteelPanToneAndPing",
      []
      {
          // At 2500 Hz the upper partials, 5000 and 6025 Hz, lie between the two "tone" settings,
          // so moving the filter has something to remove.
          expectCentroidRises ("steel_pan", { { "ping", 0.0f }, { "freq", 2500.0f } }, "tone", 2000.0f, 11000.0f, 1.2,
                               0.0, 11);
          expectCentroidRises ("steel_pan", { { "freq", 440.0f } }, "ping", 0.0f, 0.6f, 1.2, 0.0, 9);
          const auto out = hit ("steel_pan", { { "ping", 0.0f }, { "freq", 300.0f } }, 0.5);
          // Compares the partials at 600 and 723 Hz, whose amplitudes are 0.55 and 0.3, a ratio of
          // about 1.83. Taking the ratio keeps gain and output scale out of the check.
          EXPECT_NEAR (toneAmplitude (out, 600.0, 0.01, 0.1) / toneAmplitude (out, 2.41 * 300.0, 0.01, 0.1), 0.55 / 0.3,
                       0.15);
          expectEndsAt ("steel_pan", { { "ping", 0.0f }, { "decay", 0.6f } }, -1.0, 0.602, false);
      } },
    { "CowbellIsAFixedOneShot",
      []
      {
          expectOneShot ("cowbell");
          expectEndsAt ("cowbell", { { "decay", 0.2f } }, -1.0, 0.201);
          // The 587 and 845 Hz squares, whatever note the host plays.
          const auto out = hit ("cowbell", { { "decay", 0.5f }, { "freq", 100.0f } }, 0.5);
          // 700 Hz lies between the two squares and is a harmonic of neither, so it measures the
          // background.
          EXPECT_GT (toneAmplitude (out, 845.0, 0.0, 0.3), 20.0 * toneAmplitude (out, 700.0, 0.0, 0.3));
          EXPECT_GT (toneAmplitude (out, 587.0, 0.0, 0.3), 20.0 * toneAmplitude (out, 700.0, 0.0, 0.3));
          expectCentroidRises ("cowbell", { { "decay", 0.5f } }, "tone", 500.0f, 3000.0f, 1.3);
      } },
};

class MalletBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (MalletBehaviour, Holds)
{
    GetParam().check();
}

// The plucked voices use the same prefix; the fixture name keeps the two sets of tests apart.
INSTANTIATE_TEST_SUITE_P (Mallets, MalletBehaviour, testing::ValuesIn (malletRows), behaviourName);
} // namespace
} // namespace drumtest
