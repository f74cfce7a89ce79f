// Behaviour of the subtractive basses: bass_warm, reese, wobble, chip_bass.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

/** Largest over smallest RMS of consecutive windows of windowSeconds between
    two times. */
double levelSwing (const Buffer& b, double from, double to, double windowSeconds)
{
    double lo = 1.0e30, hi = 0.0;
    for (double t = from; t + windowSeconds <= to; t += windowSeconds)
    {
        const double r = rmsBetween (b, t, t + windowSeconds);
        lo = std::min (lo, r);
        hi = std::max (hi, r);
    }
    return lo > 0.0 ? hi / lo : 1.0e30;
}

const Behaviour synthBassRows[] = {
    { "EverySynthBassPlaysItsNote",
      []
      {
          for (const char* id : { "bass_warm", "reese", "wobble", "chip_bass" })
              for (float f : { 55.0f, 110.0f, 220.0f })
              {
                  SCOPED_TRACE (std::string (id) + " at " + std::to_string (f));
                  // Gentle resonance: a sharp one swept by the wobble's LFO can
                  // outweigh the fundamental for a moment. The window ends
                  // before the detuned saws drift far out of phase.
                  Controls c{ { "freq", f }, { "detune", 0.0f }, { "res", 1.0f } };
                  const auto out = hit (id, c, 1.0);
                  EXPECT_NEAR (fftPeakHz (out, rate, frames (0.02), 13, 30.0), f, 0.02 * f + 0.5);
              }
      } },
    { "BassWarmCutoffAndEnvelopeShapeTheBrightness",
      [] {
          expectCentroidRises ("bass_warm", { { "freq", 55.0f } }, "cutoff", 200.0f, 4000.0f, 2.0, 0.1);
      } },
    { "BassWarmResonanceRingsAtTheCorner",
      []
      {
          const Controls base{ { "freq", 55.0f }, { "cutoff", 1000.0f } };
          auto gentle = base;
          gentle["res"] = 0.5f;
          auto sharp = base;
          sharp["res"] = 20.0f;
          // At the sustain level the corner is 0.55 * cutoff.
          const double gentlePeak = toneAmplitude (hit ("bass_warm", gentle, 1.0), 550.0, 0.5, 1.0);
          const double sharpPeak = toneAmplitude (hit ("bass_warm", sharp, 1.0), 550.0, 0.5, 1.0);
          EXPECT_GT (sharpPeak, 4.0 * gentlePeak);
          // At the envelope's peak the corner sits at "cutoff" itself.
          const auto rung = hit ("bass_warm", sharp, 1.0);
          EXPECT_GT (toneAmplitude (rung, 990.0, 0.005, 0.04), 2.0 * toneAmplitude (rung, 990.0, 0.5, 1.0));
      } },
    { "SynthBassesHoldAndRelease",
      []
      {
          // Sustain levels 0.75, 0.85, 0.9 and 0.55 of the peak.
          const std::pair<const char*, double> sustains[] = {
              { "bass_warm", 0.75 }, { "reese", 0.85 }, { "wobble", 0.9 }, { "chip_bass", 0.55 }
          };
          for (const auto& [id, level] : sustains)
          {
              SCOPED_TRACE (id);
              const auto out = hit (id, { { "freq", 110.0f }, { "rate", 0.1f }, { "decay", 0.1f } }, 3.2);
              EXPECT_GT (rmsBetween (out, 2.0, 3.0), 0.3 * level * rmsBetween (out, 0.0, 0.02));
          }
          expectEndsAt ("bass_warm", { { "res", 0.5f }, { "cutoff", 2000.0f } }, 0.3, 0.55, false);
          expectEndsAt ("reese", { { "release", 1.0f } }, 0.3, 1.3, false);
          expectEndsAt ("reese", { { "release", 0.05f } }, 0.3, 0.35, false);
          expectEndsAt ("wobble", { { "res", 1.0f } }, 0.3, 0.5, false);
          expectEndsAt ("chip_bass", {}, 0.3, 0.38, false);
      } },
    { "ReeseDetuneBeatsTheSaws",
      []
      {
          // Detuned saws drift in and out of phase: the level swings; four
          // identical saws hold it.
          const auto flat = hit ("reese", { { "detune", 0.0f }, { "freq", 110.0f } }, 2.0);
          const auto wide = hit ("reese", { { "detune", 0.03f }, { "freq", 110.0f } }, 2.0);
          EXPECT_LT (levelSwing (flat, 0.5, 1.9, 0.05), 1.05);
          EXPECT_GT (levelSwing (wide, 0.5, 1.9, 0.05), 1.3);
      } },
    { "WobbleLfoSweepsTheCutoff",
      []
      {
          // LFO phase 0 at the start: the corner peaks after a quarter period
          // and bottoms out after three quarters.
          const auto out =
              hit ("wobble", { { "rate", 2.0f }, { "base", 100.0f }, { "depth", 4000.0f }, { "freq", 55.0f } }, 1.0);
          EXPECT_GT (centroid (out, 0.115, 10), 2.0 * centroid (out, 0.365, 10));
          // A narrow sweep keeps the corner below 250 Hz.
          const auto narrow =
              hit ("wobble", { { "rate", 2.0f }, { "base", 50.0f }, { "depth", 200.0f }, { "freq", 55.0f } }, 1.0);
          EXPECT_LT (bandShare (narrow, 0.1, 14, 1000.0, 24000.0), 0.01);
      } },
    { "ChipBassFewerStepsMakeACoarserStaircase",
      []
      {
          expectCentroidRises ("chip_bass", { { "tone", 9000.0f }, { "freq", 110.0f } }, "steps", 64.0f, 4.0f, 1.3,
                               0.1);
          expectCentroidRises ("chip_bass", { { "freq", 110.0f } }, "tone", 400.0f, 9000.0f, 1.3, 0.1);
      } },
};

class SynthBassBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (SynthBassBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Bass, SynthBassBehaviour, testing::ValuesIn (synthBassRows), behaviourName);
} // namespace
} // namespace drumtest
