// Behaviour of erhu, fiddle and tuba.

#include "WorldTestSupport.h"

namespace worldtest
{
namespace
{
const Behaviour bowedRows[] = {
    { "ErhuAndFiddlePlayFreqWithoutVibrato",
      []
      {
          for (const char* id : { "erhu", "fiddle" })
              for (float freq : { 196.0f, 440.0f, 880.0f })
              {
                  // The label bow means different things here: noise level on the erhu, attack
                  // time on the fiddle. 0.005 suits both, giving next to no noise on one and a
                  // fast start on the other.
                  const auto out = hit (id, { { "freq", freq }, { "vibrato", 0.0f }, { "bow", 0.005f } }, 0.6);
                  // The tolerance scales with the note: 0.3 % is about 0.6 Hz at 196 Hz and 2.6 Hz
                  // at 880 Hz.
                  EXPECT_NEAR (periodPitch (out, 0.2, 0.5, 100.0, 1200.0), freq, 0.003 * freq) << id;
              }
      } },
    { "ErhuVibratoFadesInAfterTheRise",
      []
      {
          // Depth 4 % at 5 Hz: the pitch hardly moves in the first 50 ms and
          // swings by several per cent once the 0.3 s fade-in is over.
          const auto out = hit ("erhu", { { "freq", 440.0f }, { "vibrato", 0.04f }, { "vibrate", 5.0f } }, 1.2);
          // Spread of the pitch as a share of 440 Hz, from 20 ms windows. Each is a tenth of a 5
          // Hz cycle, short enough to follow the vibrato.
          auto swing = [&] (double from, double to)
          {
              double lo = 1.0e9, hi = 0.0;
              // The end time bounds where a window starts, so the last one reaches up to 20 ms
              // beyond it.
              for (double t = from; t < to; t += 0.01)
              {
                  const double p = periodPitch (out, t, t + 0.02, 300.0, 600.0);
                  lo = std::min (lo, p);
                  hi = std::max (hi, p);
              }
              return (hi - lo) / 440.0;
          };
          EXPECT_LT (swing (0.01, 0.05), 0.01);
          // The span covers two full cycles of 200 ms. Swinging 4 % either way would give 0.08,
          // and 0.05 leaves room for the averaging inside each window.
          EXPECT_GT (swing (0.6, 1.0), 0.05);
      } },
    { "ErhuBowAddsNoiseOnTopOfTheTone",
      []
      {
          const Controls base{ { "freq", 293.0f }, { "vibrato", 0.0f } };
          auto quiet = base;
          quiet["bow"] = 0.0f;
          auto loud = base;
          loud["bow"] = 1.0f;
          const auto clean = hit ("erhu", quiet, 0.5);
          const auto noisy = hit ("erhu", loud, 0.5);
          // The tone is the same in both renders, so subtracting leaves the bow noise alone.
          Buffer difference (clean.size());
          for (size_t i = 0; i < clean.size(); ++i)
              difference[i] = noisy[i] - clean[i];
          // The noise is rated against the clean tone: at full bow it has to lie between 2 % and
          // 50 % of it, present but not covering the note.
          const double ratio = rmsBetween (difference, 0.2, 0.5) / rmsBetween (clean, 0.2, 0.5);
          EXPECT_GT (ratio, 0.02);
          EXPECT_LT (ratio, 0.5);
      } },
    { "ErhuReleaseAndFiddleFixedReleaseEndTheNote",
      []
      {
          // The expected end is gate fall plus release: 0.3 + 0.5 = 0.8 s. The fiddle below has no
          // release set, and its fixed 150 ms plus 3 ms of ringing gives 0.453 s.
          expectEndsAt ("erhu", { { "release", 0.5f } }, 0.3, 0.8, false);
          // The body resonances ring on for about a millisecond after the envelope.
          expectEndsAt ("fiddle", {}, 0.3, 0.453, false);
      } },
    { "FiddleBowIsTheAttackTime",
      []
      {
          // Level of the first 20 ms against the settled note, near 1 for an instant start.
          auto attackShare = [] (float bow)
          {
              const auto out = hit ("fiddle", { { "bow", bow }, { "vibrato", 0.0f } }, 0.6);
              return rmsBetween (out, 0.0, 0.02) / rmsBetween (out, 0.4, 0.5);
          };
          EXPECT_GT (attackShare (0.005f), 0.7);
          // A straight 0.3 s ramp would have reached only 0.067 after 20 ms, hence the limit of
          // 0.1.
          EXPECT_LT (attackShare (0.3f), 0.1);
      } },
    { "TubaStartsThreePercentFlatAndReachesFreq",
      []
      {
          const auto out = hit ("tuba", { { "freq", 110.0f }, { "breath", 0.0f } }, 0.6);
          const double start = periodPitch (out, 0.0, 0.03, 90.0, 160.0);
          // The bounds are 106.15 and 108.35 Hz, around the 106.7 Hz of a 3 % flat start. They
          // leave more room above, as the pitch climbs within the window.
          EXPECT_GT (start, 0.965 * 110.0);
          EXPECT_LT (start, 0.985 * 110.0);
          EXPECT_NEAR (periodPitch (out, 0.2, 0.5, 80.0, 160.0), 110.0, 0.3);
      } },
    { "TubaBarkAndGainOpenTheFilter",
      []
      {
          expectCentroidRises ("tuba", { { "freq", 82.0f }, { "breath", 0.0f } }, "bark", 0.0f, 1.0f, 1.3, 0.02, 13);
          expectCentroidRises ("tuba", { { "freq", 82.0f }, { "breath", 0.0f } }, "gain", 0.3f, 1.0f, 1.1, 0.02, 13);
      } },
    { "TubaBreathPuffsAtTheNoteStartOnly",
      []
      {
          const Controls base{ { "freq", 82.0f } };
          auto puff = base;
          puff["breath"] = 1.0f;
          auto none = base;
          none["breath"] = 0.0f;
          const auto withPuff = hit ("tuba", puff, 0.4);
          const auto without = hit ("tuba", none, 0.4);
          double early = 0.0, late = 0.0;
          for (int i = 0; i < frames (0.05); ++i)
              early = std::max (early, (double)std::abs (withPuff[(size_t)i] - without[(size_t)i]));
          // The stretch from 50 to 100 ms is left unchecked, so the puff may die away there at its
          // own pace.
          for (int i = frames (0.1); i < frames (0.4); ++i)
              late = std::max (late, (double)std::abs (withPuff[(size_t)i] - without[(size_t)i]));
          EXPECT_GT (early, 1.0e-3);
          // The limit is relative to the puff's own peak, so changing its loudness does not upset
          // the test.
          EXPECT_LT (late, 1.0e-2 * early);
      } },
};

class BowedBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (BowedBehaviour, Holds)
{
    GetParam().check();
}

// Makes a separate test of each row in bowedRows, named by behaviourName.
INSTANTIATE_TEST_SUITE_P (World, BowedBehaviour, testing::ValuesIn (bowedRows), behaviourName);
} // namespace
} // namespace worldtest
