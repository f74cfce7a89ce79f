// Behaviour of guitar_grit, fuzz_guitar and highgain_guitar.

#include "WorldTestSupport.h"

namespace worldtest
{
namespace
{
const Behaviour guitarRows[] = {
    { "EachGuitarPlaysFreq",
      []
      {
          for (const char* id : { "guitar_grit", "fuzz_guitar", "highgain_guitar" })
              for (float freq : { 82.0f, 196.0f })
              {
                  // Drive and sub are off so that only the string is heard, since sub adds the
                  // octave below and could double the period.
                  const auto out = hit (id, { { "freq", freq }, { "drive", 0.0f }, { "sub", 0.0f } }, 0.5);
                  // The search from 0.6 to 1.6 times freq shuts out both octaves: for 82 Hz it
                  // covers 49.2 to 131.2 Hz, leaving out 41 and 164 Hz.
                  EXPECT_NEAR (periodPitch (out, 0.1, 0.4, 0.6 * freq, 1.6 * freq), freq, 0.01 * freq)
                      << id << " at " << freq;
              }
      } },
    { "GateFallDampsTheString",
      []
      {
          for (const char* id : { "guitar_grit", "fuzz_guitar", "highgain_guitar" })
          {
              // Without drive, so that the clippers do not hold the level up.
              const Controls controls{ { "freq", 220.0f }, { "sub", 0.0f }, { "drive", 0.0f } };
              const auto held = hit (id, controls, 1.0);
              const auto released = hit (id, controls, 1.0, 0.3);
              // Up to the gate fall both renders must match sample for sample, so the damping
              // cannot act early and the later difference is due to the gate alone.
              EXPECT_TRUE (std::equal (held.begin(), held.begin() + frames (0.3), released.begin())) << id;
              EXPECT_LT (rmsBetween (released, 0.6, 0.8), 0.3 * rmsBetween (held, 0.6, 0.8)) << id;
          }
      } },
    { "DriveHoldsTheDecayingStringUp",
      []
      {
          for (const char* id : { "guitar_grit", "fuzz_guitar", "highgain_guitar" })
          {
              // Level late in the note relative to its start, in decibels, so the extra loudness
              // that drive brings cancels out.
              auto fall = [id] (float drive)
              {
                  const auto out = hit (id, { { "freq", 110.0f }, { "drive", drive }, { "sub", 0.0f } }, 1.0);
                  return levelDb (out, 0.7, 0.9, 0.02, 0.1);
              };
              // If the undriven string falls by 20 dB, the driven one may fall by less than 17 dB.
              EXPECT_GT (fall (1.0f), fall (0.0f) + 3.0) << id;
          }
      } },
    { "FuzzSubAddsTheOctaveBelow",
      []
      {
          auto subLevel = [] (float sub)
          {
              const auto out = hit ("fuzz_guitar", { { "freq", 220.0f }, { "sub", sub } }, 0.4);
              // 110 Hz is half the played note and not one of its harmonics, so without sub there
              // should be almost nothing to find.
              return toneAmplitude (out, 110.0, 0.05, 0.3);
          };
          EXPECT_GT (subLevel (1.0f), 10.0 * subLevel (0.0f));
      } },
    { "HighgainMidsCutAndBoostAroundOneKilohertz",
      []
      {
          auto midShare = [] (float mids)
          {
              const auto out = hit ("highgain_guitar", { { "freq", 110.0f }, { "mids", mids } }, 0.5);
              // At 110 Hz the eighth to eleventh harmonics, 880 to 1210 Hz, fall inside this band.
              // A share of the energy is used because mids may also alter the overall level.
              return bandShare (out, 0.1, 13, 800.0, 1250.0);
          };
          EXPECT_GT (midShare (1.0f), 2.0 * midShare (0.0f));
          EXPECT_LT (midShare (-1.0f), 0.5 * midShare (0.0f));
      } },
    { "HighgainMuteShortensAndDarkens",
      []
      {
          // Without drive, so that the clippers do not hold the level up.
          const Controls base{ { "freq", 110.0f }, { "drive", 0.0f } };
          auto mutedControls = base;
          mutedControls["mute"] = 1.0f;
          const auto open = hit ("highgain_guitar", base, 0.8);
          const auto muted = hit ("highgain_guitar", mutedControls, 0.8);
          // Each render is held against its own peak, so a difference in loudness between muted
          // and open does not count.
          EXPECT_LT (vexadaw::probe::peak (muted, frames (0.7)), 0.01 * vexadaw::probe::peak (muted));
          EXPECT_GT (vexadaw::probe::peak (open, frames (0.7)), 0.2 * vexadaw::probe::peak (open));
          EXPECT_LT (centroid (muted, 0.02, 12), 0.8 * centroid (open, 0.02, 12));
      } },
    { "GritAndFuzzAreSilentWithoutAGateHighgainSettlesItsBiasTransient",
      []
      {
          for (const char* id : { "guitar_grit", "fuzz_guitar" })
          {
              // The empty note list means the gate never opens, and the output must be exactly 0.
              EXPECT_EQ (vexadaw::probe::peak (play (id, {}, 0.2, {})), 0.0) << id;
          }
          // The +0.12 bias of the first clipper meets empty highpass
          // histories: a transient near 0.14 that falls below 0.001 within
          // about 21 ms, at any rate.
          for (int sampleRate : { 22050, 48000, 192000 })
          {
              // Rendered directly, because this check sets its own sample rate.
              auto voice = makeVoice ("highgain_guitar");
              vexadaw::probe::RenderSpec spec;
              spec.sampleRate = sampleRate;
              // A fifth of a second at any rate: 4410 frames at 22050 Hz and 38400 at 192000 Hz.
              spec.frames = sampleRate / 5;
              const auto out = vexadaw::probe::render (*voice, spec)[0];
              const double peak = vexadaw::probe::peak (out);
              // The lower bound matters too: if the bias were removed, the transient would vanish
              // and this would fail.
              EXPECT_GT (peak, 0.1) << sampleRate;
              EXPECT_LT (peak, 0.2) << sampleRate;
              // The start frame is worked out from the rate, 485 at 22050 Hz and 1056 at 48000 Hz,
              // so the time allowed stays at 22 ms.
              EXPECT_LT (vexadaw::probe::peak (out, (int)(0.022 * sampleRate)), 0.001) << sampleRate;
          }
      } },
};

class GuitarBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (GuitarBehaviour, Holds)
{
    GetParam().check();
}

// Makes a separate test of each row in guitarRows, so one guitar behaviour can fail without hiding
// the others.
INSTANTIATE_TEST_SUITE_P (World, GuitarBehaviour, testing::ValuesIn (guitarRows), behaviourName);
} // namespace
} // namespace worldtest
