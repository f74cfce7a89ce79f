// Behaviour of shaker, clave and timpani.

#include "DrumTestSupport.h"

namespace drumtest
{
namespace
{
// Shaker and clave rows treat the gate as a trigger, while the timpani row at the end also depends
// on how long it is held.
const Behaviour percussionRows[] = {
    { "ShakerIsOneShotEndingAfterDecay",
      []
      {
          expectOneShot ("shaker");
          // The end lies 8 ms after the decay, here 0.055 + 0.008 s, and the samples after it must
          // be exactly 0. The next line checks the same margin for a decay of 0.3 s.
          expectEndsAt ("shaker", {}, -1.0, 0.063);
          expectEndsAt ("shaker", { { "decay", 0.3f } }, 0.001, 0.308);
      } },
    { "ShakerToneMovesTheBand",
      [] {
          expectCentroidRises ("shaker", { { "decay", 0.3f } }, "tone", 2000.0f, 12000.0f, 1.5);
      } },
    { "ClaveRingsAtFreq",
      []
      {
          for (float freq : { 800.0f, 2500.0f, 4000.0f })
          {
              // The largest "tone" makes the resonance ring longest, which leaves enough clear
              // cycles to count up to 50 ms.
              const auto out = hit ("clave", { { "freq", freq }, { "tone", 200.0f } }, 0.1);
              // The tolerance is one percent, so 8 Hz at 800 Hz and 40 Hz at 4000 Hz.
              EXPECT_NEAR (pitchBetween (out, 0.002, 0.05), freq, 0.01 * freq);
          }
      } },
    { "ClaveToneSetsHowLongTheResonanceRings",
      []
      {
          auto ringRatio = [] (float tone)
          {
              const auto out = hit ("clave", { { "tone", tone }, { "decay", 0.4f } }, 0.1);
              // Dividing the level at 20 to 40 ms by that of the first 5 ms cancels the strike's
              // loudness. The decay of 0.4 s keeps the envelope's end far from the window, so
              // "tone" decides the result.
              return rmsBetween (out, 0.02, 0.04) / rmsBetween (out, 0.0, 0.005);
          };
          EXPECT_GT (ringRatio (200.0f), 0.2);
          EXPECT_LT (ringRatio (20.0f), 0.01);
      } },
    { "ClaveEnvelopeCutsTheRing",
      []
      {
          expectOneShot ("clave");
          // The long ring is cut to exact silence half a millisecond after the decay.
          expectEndsAt ("clave", { { "tone", 200.0f }, { "decay", 0.02f } }, -1.0, 0.0205);
          expectEndsAt ("clave", { { "tone", 200.0f }, { "decay", 0.4f } }, 0.001, 0.4005);
      } },
    { "ClaveStrikeScalesWithTheRiseHeight",
      []
      {
          const auto full = play ("clave", {}, 0.1, { { 0, 1.0f } });
          const auto half = play ("clave", {}, 0.1, { { 0, 0.5f } });
          // Halving the height of the gate's rise must halve the peak, which shows that the strike
          // is scaled and not just triggered.
          EXPECT_NEAR (vexadaw::probe::peak (half) / vexadaw::probe::peak (full), 0.5, 1.0e-3);
      } },
    { "TimpaniPitchBendsOnlyWithBend",
      []
      {
          const Controls base{ { "mallet", 0.0f }, { "freq", 500.0f } };
          auto flat = base;
          flat["bend"] = 0.0f;
          auto bent = base;
          bent["bend"] = 0.2f;
          const auto flatOut = hit ("timpani", flat, 0.4);
          const auto bentOut = hit ("timpani", bent, 0.4);
          // Ten milliseconds of 500 Hz hold only about five cycles, so the early window gets twice
          // the tolerance of the later one.
          EXPECT_NEAR (pitchBetween (flatOut, 0.001, 0.011), 500.0, 10.0);
          EXPECT_NEAR (pitchBetween (flatOut, 0.15, 0.35), 500.0, 5.0);
          // Up to 1.2 times the pitch 1 ms after the rise, back to "freq" after about 90 ms.
          EXPECT_GT (pitchBetween (bentOut, 0.001, 0.011), 1.15 * 500.0);
          // The bend has run out by 150 ms, so the bent and flat hits must agree on the pitch from
          // here on.
          EXPECT_NEAR (pitchBetween (bentOut, 0.15, 0.35), 500.0, 5.0);
      } },
    { "TimpaniMalletAddsABrightAttack",
      []
      {
          // Order 9 looks at just the first 512 samples, about 11 ms, where the mallet is heard; a
          // longer window would dilute it with the tone.
          expectCentroidRises ("timpani", { { "freq", 200.0f } }, "mallet", 0.0f, 1.2f, 1.3, 0.0, 9);
          const auto sine = hit ("timpani", { { "mallet", 0.0f }, { "bend", 0.0f }, { "freq", 200.0f } }, 0.4);
          // Without mallet and bend only a steady tone is left, so nearly all energy must lie
          // within 30 Hz of 200 Hz.
          EXPECT_GT (bandShare (sine, 0.05, 12, 170.0, 230.0), 0.95);
      } },
    { "TimpaniToneAloneLeavesTheLowPassAtItsOutputScale",
      []
      {
          // 100 Hz lies in the pass band of the 1700 Hz low-pass, whose gain there is its output scale.
          const Controls toneOnly{
              { "mallet", 0.0f }, { "bend", 0.0f }, { "decay", 3.0f }, { "gain", 1.0f }, { "freq", 100.0f }
          };
          // The longest decay keeps the envelope close to its top while the tone reaches its peak,
          // and full gain leaves the output scale as the only factor.
          const auto out = hit ("timpani", toneOnly, 0.3);
          EXPECT_NEAR (vexadaw::probe::peak (out), 0.835, 0.005);
      } },
    { "TimpaniHoldsWhileGatedAndFadesAfterRelease",
      []
      {
          // The low-pass keeps ringing after the envelope, so the end is taken where the sound
          // drops below a thousandth of its peak, within 4 ms of the given time.
          expectEndsAt ("timpani", { { "decay", 0.3f }, { "mallet", 0.0f } }, -1.0, 0.302, false);
          // The decay of 3 s would last far longer; the fade ends 250 ms after the gate falls at
          // 0.1 s.
          expectEndsAt ("timpani", { { "decay", 3.0f } }, 0.1, 0.35, false);
          const auto held = hit ("timpani", { { "decay", 3.0f } }, 0.5);
          EXPECT_GT (rmsBetween (held, 0.4, 0.5), 0.5 * rmsBetween (held, 0.05, 0.15));
      } },
};

class PercussionBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (PercussionBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Drums, PercussionBehaviour, testing::ValuesIn (percussionRows), behaviourName);
} // namespace
} // namespace drumtest
