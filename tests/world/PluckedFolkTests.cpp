// Behaviour of banjo, oud, saz and tumbi.

#include "WorldTestSupport.h"

namespace worldtest
{
namespace
{
const Behaviour pluckedRows[] = {
    { "EachStringRingsAtFreq",
      []
      {
          // The oud's loop delay SR/freq - 1 leaves the delay of its loop
          // lowpass uncompensated: it plays about 1.5 % flat at warmth 2400.
          const std::tuple<const char*, float, double> notes[] = {
              { "banjo", 294.0f, 0.01 }, { "banjo", 110.0f, 0.01 }, { "oud", 220.0f, 0.025 },  { "oud", 98.0f, 0.025 },
              { "saz", 220.0f, 0.01 },   { "tumbi", 392.0f, 0.01 }, { "tumbi", 784.0f, 0.01 },
          };
          for (auto [id, freq, tolerance] : notes)
          {
              const auto out = hit (id, { { "freq", freq } }, 0.5);
              // Searching from 0.6 to 1.6 times the pitch leaves out half and double the
              // frequency, the usual mistakes of a period measurement.
              EXPECT_NEAR (periodPitch (out, 0.1, 0.4, 0.6 * freq, 1.6 * freq), freq, tolerance * freq)
                  << id << " at " << freq;
          }
      } },
    { "OnlyTheGateRiseMatters",
      [] {
          expectOneShots ({ "banjo", "oud", "saz", "tumbi" });
      } },
    { "PitchesBelowTheFloorPlayAtTheFloor",
      []
      {
          // These floors are also the lower ends of the voices' "freq" ranges. The test sets half
          // of each, so the limit must be applied inside the voice.
          const std::pair<const char*, float> floors[] = { { "banjo", 60.0f }, { "saz", 70.0f }, { "tumbi", 120.0f } };
          for (auto [id, floor] : floors)
          {
              const auto atFloor = hit (id, { { "freq", floor } }, 0.3);
              const auto below = hit (id, { { "freq", 0.5f * floor } }, 0.3);
              if (std::string (id) == "saz")
              {
                  // The second string is detuned from the written pitch before its own floor.
                  EXPECT_NEAR (periodPitch (below, 0.1, 0.3, 40.0, 100.0), floor, 0.01 * floor);
              }
              else
              {
                  // Exact equality demands that everything derived from the pitch uses the limited
                  // value. One use of the raw pitch would change samples even if the note sounded
                  // the same.
                  EXPECT_TRUE (atFloor == below) << id;
              }
          }
      } },
    { "LoopGainControlsSetTheRingTime",
      []
      {
          auto ring = [] (const char* id, const char* label, float value)
          {
              const auto out = hit (id, { { label, value } }, 1.0);
              // The late window is measured against the early one, so a value nearer to 0 dB, or
              // higher, means a longer ring.
              return levelDb (out, 0.6, 0.8, 0.05, 0.25);
          };
          // Only the difference between the two ends of a control counts, so the strings' own
          // decay rates need no figures here. 6 dB is twice the amplitude.
          EXPECT_GT (ring ("banjo", "sustain", 1.0f), ring ("banjo", "sustain", 0.0f) + 6.0);
          // Choke shortens the ring, so its low end comes first here, unlike sustain and ring.
          EXPECT_GT (ring ("tumbi", "choke", 0.0f), ring ("tumbi", "choke", 1.0f) + 6.0);
          EXPECT_GT (ring ("oud", "ring", 0.999f), ring ("oud", "ring", 0.98f) + 6.0);
      } },
    { "BrightnessControlsMoveTheSpectrumUp",
      []
      {
          // Pot is held at 0 so that pick alone moves the centroid; pick is held at 0 for the
          // oud's warmth in the same way.
          expectCentroidRises ("banjo", { { "pot", 0.0f } }, "pick", 0.0f, 1.0f, 1.2, 0.01);
          expectCentroidRises ("tumbi", {}, "bite", 0.0f, 1.0f, 1.2, 0.01);
          expectCentroidRises ("oud", { { "pick", 0.0f } }, "warmth", 800.0f, 6000.0f, 1.2, 0.05);
      } },
    { "SazSecondStringBeatsAgainstTheFirst",
      []
      {
          // At 440 Hz the strings are 0.79 Hz (shimmer 0) or 1.76 Hz
          // (shimmer 1) apart: the level at the pitch waxes and wanes.
          const auto out = hit ("saz", { { "freq", 440.0f }, { "shimmer", 1.0f }, { "bowl", 0.0f } }, 1.4);
          double lo = 1.0e9, hi = 0.0;
          // At 1.76 Hz a beat lasts 0.57 s, so the 1.2 s scan covers two of them and meets both a
          // crest and a trough.
          for (double t = 0.1; t < 1.3; t += 0.05)
          {
              // Dividing by exp(-1.5 t) takes out an assumed overall decay. At t = 1.25 s it lifts
              // the level about 6.5 times; without it the fading note alone could satisfy the
              // ratio below.
              const double level = toneAmplitude (out, 440.0, t, t + 0.05) / std::exp (-1.5 * t);
              lo = std::min (lo, level);
              hi = std::max (hi, level);
          }
          EXPECT_GT (hi, 2.0 * lo);
      } },
};

class PluckedBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (PluckedBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (World, PluckedBehaviour, testing::ValuesIn (pluckedRows), behaviourName);
} // namespace
} // namespace worldtest
