// Behaviour of the end-blown flutes and double reeds (duduk, ney,
// shakuhachi, zurna) and of the bagpipes and free reeds (bagpipes,
// bandoneon, harmonica).

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
// Each voice with its vibrato and pitch dips off, so that it holds its pitch.
const std::pair<const char*, Controls> steadyVoices[] = {
    { "duduk", { { "cry", 0.0f }, { "scoop", 0.0f }, { "breath", 0.0f } } },
    { "ney", { { "vibrato", 0.0f }, { "grace", 0.0f }, { "breath", 0.1f } } },
    { "shakuhachi", { { "vibrato", 0.0f }, { "breath", 0.0f }, { "muraiki", 0.0f } } },
    { "zurna", { { "vibrato", 0.0f } } },
    { "bagpipes", { { "dronelevel", 0.0f } } },
    { "bandoneon", { { "musette", 0.0f }, { "bellows", 0.0f }, { "chiff", 0.0f } } },
    { "harmonica", { { "vibrato", 0.0f }, { "beat", 0.0f } } },
};

// Takes base by value, so the table row or shared set it is called with stays as it was. A key
// already in base is overwritten and a new one is added.
Controls with (Controls base, const Controls& more)
{
    // Entries of more win over base: with (base, { { "bellows", 0.3f } }) keeps musette and chiff
    // at 0 and changes only the bellows.
    for (const auto& [k, v] : more)
        base[k] = v;
    return base;
}

// Each row is a test name and a body without captures, so a row depends on nothing but the tables
// and helpers at namespace scope and can run alone or in any order.
const Behaviour behaviours[] = {
    { "VoicesPlayTheirPitch",
      []
      {
          // The tolerance is a fixed 2 Hz, so it is tighter for the higher note: about 0.6 % at
          // 330 Hz and 0.23 % at 880 Hz.
          for (const auto& [id, controls] : steadyVoices)
              for (float f : { 330.0f, 880.0f })
                  EXPECT_NEAR (peakHz (hit (id, with (controls, { { "freq", f } }), 0.7), 0.3), f, 2.0)
                      << id << " " << f;
      } },
    { "ScoopAndGraceDipThePitchAtTheOnset",
      []
      {
          // The scoop is at the top of its range, while cry is 0 so that no vibrato blurs the
          // later pitch reading.
          const auto duduk =
              hit ("duduk", { { "cry", 0.0f }, { "scoop", 0.08f }, { "breath", 0.0f }, { "freq", 440.0f } }, 0.4);
          // The limit is 422.4 Hz. A full 8 % dip would be 404.8 Hz, but the window runs to 20 ms,
          // while the pitch is already on its way back up.
          EXPECT_LT (periodPitch (duduk, 0.002, 0.02, 200.0, 1000.0), 440.0 * 0.96);
          EXPECT_NEAR (periodPitch (duduk, 0.1, 0.4, 200.0, 1000.0), 440.0, 1.0);
          // The ney's breath control does not go below 0.1, so that is its quietest setting.
          const auto ney =
              hit ("ney", { { "vibrato", 0.0f }, { "grace", 0.1f }, { "breath", 0.1f }, { "freq", 440.0f } }, 0.4);
          // Here the limit is 418 Hz, against 396 Hz for a full 10 % dip.
          EXPECT_LT (periodPitch (ney, 0.002, 0.02, 200.0, 1000.0), 440.0 * 0.95);
          EXPECT_NEAR (periodPitch (ney, 0.1, 0.4, 200.0, 1000.0), 440.0, 1.0);
          // Harmonica bend: 12 % below.
          const auto bent = hit ("harmonica", { { "vibrato", 0.0f }, { "beat", 0.0f }, { "bend", -0.12f } }, 0.6);
          // No freq is given, so the expected 330 * 0.88 = 290.4 Hz rests on the harmonica's
          // default note in WindControlTests.cpp. Change both together.
          EXPECT_NEAR (periodPitch (bent, 0.2, 0.6), 330.0 * 0.88, 1.0);
      } },
    { "BreathEndsWithTheEnvelopes",
      []
      {
          // Every term is scaled by an envelope that reaches exactly 0.
          for (const char* id : { "ney", "shakuhachi", "zurna", "bagpipes", "bandoneon", "harmonica" })
          {
              SCOPED_TRACE (id);
              // The gate falls at 0.3 s and the release lasts 0.1 s, so the sound has to end at
              // 0.4 s.
              const auto out = hit (id, { { "release", 0.1f } }, 0.8, 0.3);
              EXPECT_GT (vexadaw::probe::peak (out), 0.01);
              // With a threshold of 0 a single non-zero sample counts, so a tail that only gets
              // very small fails. Two frames are left for rounding.
              EXPECT_LE (lastAbove (out, 0.0), frames (0.4) + 2);
              // The lower bound catches a release that is cut off more than 20 ms early.
              EXPECT_GE (lastAbove (out, 0.0), frames (0.38));
          }
      } },
    { "BrightnessControlsMoveTheEnergy",
      []
      {
          // In each of these calls the two values are the ends of that control's range in
          // WindControlTests.cpp.
          expectCentroidRises ("duduk", { { "cry", 0.0f } }, "warmth", 600.0f, 4000.0f, 1.2, 0.1);
          expectCentroidRises ("zurna", { { "vibrato", 0.0f } }, "nasal", 800.0f, 3500.0f, 1.2, 0.1);
          expectCentroidRises ("bagpipes", { { "dronelevel", 0.0f } }, "bright", 2000.0f, 10000.0f, 1.1, 0.1);
          expectCentroidRises ("bandoneon", { { "bellows", 0.0f } }, "reed", 0.0f, 1.0f, 1.3, 0.1);
          expectCentroidRises ("harmonica", { { "vibrato", 0.0f } }, "bright", 1000.0f, 6000.0f, 1.2, 0.1);
      } },
    { "BreathNoiseFollowsTheNote",
      []
      {
          // The ney's and the shakuhachi's noise bands sit above the played note.
          for (const char* id : { "ney", "shakuhachi" })
              for (float f : { 300.0f, 1200.0f })
              {
                  SCOPED_TRACE (std::string (id) + " " + std::to_string (f));
                  const auto out = hit (id, { { "freq", f }, { "vibrato", 0.0f }, { "breath", 0.8f } }, 0.6);
                  // The reference keeps a breath of 0.1, because the ney cannot go to 0.
                  const auto tone = hit (id, { { "freq", f }, { "vibrato", 0.0f }, { "breath", 0.1f } }, 0.6);
                  // For a 300 Hz note the band centre is 360 Hz on the ney and 450 Hz on the
                  // shakuhachi. At 1200 Hz it is 1440 Hz and 1800 Hz, so noise at a fixed
                  // frequency could not pass for both notes.
                  const double centre = (std::string (id) == "ney" ? 1.2 : 1.5) * f;
                  // The band is 15 % either side of the centre. On the ney at 300 Hz it starts at
                  // 306 Hz, just above the note itself, so the reading is compared with the
                  // low-breath render and not with a fixed share.
                  EXPECT_GT (bandShare (out, 0.2, 13, centre * 0.85, centre * 1.15),
                             bandShare (tone, 0.2, 13, centre * 0.85, centre * 1.15));
              }
      } },
    { "DronesSoundOnlyUnderTheNote",
      []
      {
          const auto drones = hit ("bagpipes", { { "dronelevel", 1.0f }, { "drone", 116.5f } }, 0.6, 0.4);
          // The chanter plays its default 466 Hz, whose harmonics lie well above both drone
          // pitches, so whatever is found there comes from the drones.
          const auto chanter = hit ("bagpipes", { { "dronelevel", 0.0f }, { "drone", 116.5f } }, 0.6, 0.4);
          EXPECT_GT (toneAmplitude (drones, 116.5, 0.1, 0.4), 10.0 * toneAmplitude (chanter, 116.5, 0.1, 0.4));
          // 58.25 Hz is half of 116.5 Hz: a second drone sounds an octave below the set one.
          EXPECT_GT (toneAmplitude (drones, 58.25, 0.1, 0.4), 10.0 * toneAmplitude (chanter, 58.25, 0.1, 0.4));
          // The gate falls at 0.4 s and the default release is 0.1 s, so the drones have to be
          // gone by 0.5 s.
          EXPECT_LE (lastAbove (drones, 0.0), frames (0.5) + 2);
      } },
    { "BellowsTremoloAndMusetteBeating",
      []
      {
          // Level swing over 20 ms windows relative to a steady render.
          auto swing = [] (const Buffer& b, const Buffer& steady)
          {
              double lo = 1.0e9, hi = 0.0;
              // Starting at 0.3 s leaves out the attack. At the default 4.5 Hz a bellows cycle
              // lasts about 222 ms, so some eleven windows cover it.
              for (double t = 0.3; t < 1.4; t += 0.02)
              {
                  // Dividing by the steady render cancels what both share, such as where each
                  // window cuts the waveform.
                  const double ratio = rmsBetween (b, t, t + 0.02) / rmsBetween (steady, t, t + 0.02);
                  lo = std::min (lo, ratio);
                  hi = std::max (hi, ratio);
              }
              return hi / lo;
          };
          const Controls base{ { "musette", 0.0f }, { "chiff", 0.0f }, { "bellows", 0.0f } };
          const auto steady = hit ("bandoneon", base, 1.5);
          // At rate 0 the bellows depth must have no effect at all. The comparison is sample by
          // sample, so it also needs renders to be repeatable.
          EXPECT_EQ (steady, hit ("bandoneon", with (base, { { "bellows", 0.3f }, { "bellowsrate", 0.0f } }), 1.5));
          EXPECT_GT (swing (hit ("bandoneon", with (base, { { "bellows", 0.3f } }), 1.5), steady), 1.6);
          // Musette detunes the outer reeds: their sum beats.
          EXPECT_GT (swing (hit ("bandoneon", with (base, { { "musette", 0.02f } }), 1.5), steady), 1.5);
          const auto unison = hit ("harmonica", { { "vibrato", 0.0f }, { "beat", 0.0f } }, 1.5);
          EXPECT_GT (swing (hit ("harmonica", { { "vibrato", 0.0f }, { "beat", 0.02f } }, 1.5), unison), 1.15);
      } },
    { "OnsetBurstsAtEveryNote",
      []
      {
          const auto puff =
              playNotes ("bandoneon", { { "chiff", 1.0f } }, 0.6, { { 0.0, 262.0f, false }, { 0.3, 262.0f, true } });
          const auto none =
              playNotes ("bandoneon", { { "chiff", 0.0f } }, 0.6, { { 0.0, 262.0f, false }, { 0.3, 262.0f, true } });
          // Checking both times catches a chiff that sounds only on the first note. The second
          // note repeats the pitch, so a change of pitch cannot account for the added treble.
          for (double t : { 0.0, 0.3 })
              EXPECT_GT (bandShare (puff, t, 11, 3000.0, 24000.0), 3.0 * bandShare (none, t, 11, 3000.0, 24000.0)) << t;
          // The shakuhachi's muraiki burst: the difference of two renders,
          // over by 83 ms after the onset.
          const auto burst = hit ("shakuhachi", { { "muraiki", 1.0f }, { "breath", 0.0f } }, 0.4);
          const auto calm = hit ("shakuhachi", { { "muraiki", 0.0f }, { "breath", 0.0f } }, 0.4);
          Buffer diff (burst.size());
          for (size_t i = 0; i < burst.size(); ++i)
              diff[i] = burst[i] - calm[i];
          EXPECT_GT (rmsBetween (diff, 0.0, 0.05), 0.01);
          // A threshold of 0 means the two renders must match exactly after 84 ms, so muraiki may
          // not alter the tone that follows.
          EXPECT_LE (lastAbove (diff, 0.0), frames (0.084));
      } },
};

class FluteReed : public testing::TestWithParam<Behaviour>
{
};

TEST_P (FluteReed, Behave)
{
    GetParam().check();
}

// Makes one test of each row, so a failing behaviour is reported under its own name.
INSTANTIATE_TEST_SUITE_P (Winds, FluteReed, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
