// Behaviour of the plucked strings: harp, harpsichord, clean_chime_guitar,
// kalimba.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::fftPeakHz;

/** Summed amplitude of the first eight harmonics of f over that of the
    frequencies halfway between them: large when the sound is tuned to f. */
double harmonicContrast (const Buffer& b, double f, double from, double to)
{
    double on = 0.0, off = 0.0;
    for (int k = 1; k <= 8; ++k)
    {
        on += toneAmplitude (b, k * f, from, to);
        off += toneAmplitude (b, (k + 0.5) * f, from, to);
    }
    return off > 0.0 ? on / off : 1.0e30;
}

const Behaviour pluckedRows[] = {
    { "EveryPluckedVoicePlaysItsNote",
      []
      {
          for (const char* id : { "harp", "kalimba" })
              for (float f : { 110.0f, 261.63f, 880.0f })
              {
                  SCOPED_TRACE (std::string (id) + " at " + std::to_string (f));
                  const auto out = hit (id, { { "freq", f } }, 1.0);
                  EXPECT_NEAR (fftPeakHz (out, rate, frames (0.05), 14, 30.0), f, 0.01 * f + 1.0);
              }
          // The harpsichord's high-pass at 280 Hz and the chime's loop
          // high-pass at 100 Hz thin out low fundamentals, so these two are
          // checked for a harmonic series on the note rather than for the
          // strongest partial.
          for (const char* id : { "harpsichord", "clean_chime_guitar" })
              for (float f : { 110.0f, 261.63f, 880.0f })
              {
                  SCOPED_TRACE (std::string (id) + " at " + std::to_string (f));
                  const auto out = hit (id, { { "freq", f }, { "chorus", 0.0f }, { "pluck", 0.0f } }, 1.0);
                  EXPECT_GT (harmonicContrast (out, f, 0.05, 0.3), 10.0);
              }
      } },
    { "HarpPartialsDecayAndPluckAddsNoise",
      []
      {
          const auto plain = hit ("harp", { { "pluck", 0.0f }, { "freq", 220.0f } }, 1.0);
          const double first = toneAmplitude (plain, 220.0, 0.02, 0.3);
          EXPECT_NEAR (toneAmplitude (plain, 2.002 * 220.0, 0.02, 0.3) / first, 0.3, 0.03);
          EXPECT_NEAR (toneAmplitude (plain, 2.997 * 220.0, 0.02, 0.3) / first, 0.12, 0.02);
          expectCentroidRises ("harp", { { "freq", 220.0f } }, "pluck", 0.0f, 1.0f, 1.5, 0.0, 9);
          expectEndsAt ("harp", { { "pluck", 0.0f }, { "decay", 0.3f } }, -1.0, 0.302, false);
          expectEndsAt ("harp", { { "pluck", 0.0f } }, 0.1, 0.3, false);
      } },
    { "HarpsichordFilterClosesWithTheEnvelope",
      []
      {
          const auto out = hit ("harpsichord", { { "freq", 220.0f }, { "pluck", 0.0f }, { "decay", 2.0f } }, 2.0);
          // The corner falls from 2 * freq + 9400 Hz to 2 * freq + 2600 Hz.
          EXPECT_GT (bandShare (out, 0.05, 12, 5000.0, 24000.0), 3.0 * bandShare (out, 1.85, 12, 5000.0, 24000.0));
          expectEndsAt ("harpsichord", { { "decay", 0.5f } }, -1.0, 0.501, false);
          expectEndsAt ("harpsichord", {}, 0.2, 0.26, false);
      } },
    { "HarpsichordAboveTheSampleRateStaysBounded",
      []
      {
          // The 5.01 and 3.997 saws pass 44.1 kHz at "freq" 20000: their phases
          // wrap fully instead of growing.
          auto voice = makeVoice ("harpsichord");
          auto spec = vexadaw::probe::note (44100, 44100 * 2, 20000.0f, 1.0f);
          const auto out = vexadaw::probe::render (*voice, spec);
          EXPECT_TRUE (vexadaw::probe::allFinite (out));
          EXPECT_LT (vexadaw::probe::peak (out[0]), 1.0);
          EXPECT_LT (vexadaw::probe::peak (out[0], 44100, 2 * 44100), 1.0);
      } },
    { "ChimeGuitarIsOneShotRingingWithSustain",
      []
      {
          expectOneShot ("clean_chime_guitar");
          // The loop high-pass takes the fundamental down within a few
          // periods; the upper harmonics ring on as long as "sustain" lets them.
          const auto longRing = hit ("clean_chime_guitar", { { "sustain", 0.999f }, { "freq", 220.0f } }, 2.0);
          const auto shortRing = hit ("clean_chime_guitar", { { "sustain", 0.9f }, { "freq", 220.0f } }, 2.0);
          EXPECT_GT (rmsBetween (longRing, 1.5, 2.0), 1.0e-3 * rmsBetween (longRing, 0.0, 0.1));
          EXPECT_GT (rmsBetween (longRing, 0.5, 1.0), 100.0 * rmsBetween (shortRing, 0.5, 1.0));
          expectCentroidRises ("clean_chime_guitar", { { "freq", 220.0f } }, "damp", 1000.0f, 12000.0f, 1.3, 0.05);
      } },
    { "KalimbaOvertoneIsShortAndClickIsNoise",
      []
      {
          const auto plain = hit ("kalimba", { { "sparkle", 0.0f }, { "click", 0.0f }, { "freq", 440.0f } }, 0.5);
          EXPECT_LT (toneAmplitude (plain, 2.08 * 440.0, 0.0, 0.08), 1.0e-3 * toneAmplitude (plain, 440.0, 0.0, 0.08));
          const auto bright = hit ("kalimba", { { "sparkle", 1.0f }, { "click", 0.0f }, { "freq", 440.0f } }, 0.5);
          EXPECT_GT (toneAmplitude (bright, 2.08 * 440.0, 0.0, 0.08), 0.3 * toneAmplitude (bright, 440.0, 0.0, 0.08));
          // The overtone is over 91 ms after the rise.
          EXPECT_LT (toneAmplitude (bright, 2.08 * 440.0, 0.12, 0.3),
                     1.0e-3 * toneAmplitude (bright, 440.0, 0.12, 0.3));
          expectCentroidRises ("kalimba", { { "sparkle", 0.0f } }, "click", 0.0f, 1.0f, 1.3, 0.0, 9);
          expectEndsAt ("kalimba", { { "decay", 0.2f }, { "click", 0.0f } }, -1.0, 0.201, false);
          expectEndsAt ("kalimba", { { "decay", 1.5f } }, 0.2, 0.3, false);
      } },
};

class PluckedBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (PluckedBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Mallets, PluckedBehaviour, testing::ValuesIn (pluckedRows), behaviourName);
} // namespace
} // namespace drumtest
