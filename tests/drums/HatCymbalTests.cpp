// Behaviour of the metallic drums: hat, hat_metal, ride_cymbal.

#include "DrumTestSupport.h"

namespace drumtest
{
namespace
{
// Rows that measure a spectrum set the decay to 0.3 s, because the analysis covers 4096 samples,
// about 85 ms, and the default hats would die away within it.
const Behaviour hatCymbalRows[] = {
    { "HatIsOneShotEndingAfterDecay",
      []
      {
          expectOneShot ("hat");
          expectEndsAt ("hat", { { "decay", 0.01f } }, -1.0, 0.011);
          // The gate falls after 2 ms, yet the end stays at the decay plus 1 ms.
          expectEndsAt ("hat", { { "decay", 0.6f } }, 0.002, 0.601);
      } },
    { "HatToneMovesTheBand",
      [] {
          expectCentroidRises ("hat", { { "decay", 0.3f } }, "tone", 4000.0f, 16000.0f, 1.3);
      } },
    { "HatSizzleNarrowsTheBand",
      []
      {
          const Controls base{ { "decay", 0.3f }, { "tone", 10000.0f } };
          auto narrow = base;
          narrow["sizzle"] = 8.0f;
          auto wide = base;
          wide["sizzle"] = 0.5f;
          // The band reaches 1 kHz to either side of the 10 kHz tone. Both renders use the same
          // band, so only "sizzle" can change the share.
          const double narrowShare = bandShare (hit ("hat", narrow, 0.3), 0.0, 12, 9000.0, 11000.0);
          const double wideShare = bandShare (hit ("hat", wide, 0.3), 0.0, 12, 9000.0, 11000.0);
          EXPECT_GT (narrowShare, 0.5);
          // The absolute limit above shows that the narrow setting is concentrated; this one shows
          // that the control causes it.
          EXPECT_GT (narrowShare, 2.0 * wideShare);
      } },
    { "PitchlessDrumsIgnoreTheNote",
      []
      {
          // These five voices have no "freq" control, so two notes five octaves apart, 55 Hz and
          // 1760 Hz, must give identical samples.
          for (const char* id : { "hat", "hat_metal", "snare", "clap_909", "shaker" })
          {
              auto voice = makeVoice (id);
              ASSERT_NE (voice, nullptr) << id;
              vexadaw::probe::RenderSpec low = vexadaw::probe::note (rate, frames (0.2), 55.0f, 0.8f);
              vexadaw::probe::RenderSpec high = vexadaw::probe::note (rate, frames (0.2), 1760.0f, 0.8f);
              // One instance plays both notes in turn, so equality also requires that the first
              // render leaves no trace in the second.
              const auto a = vexadaw::probe::render (*voice, low);
              const auto b = vexadaw::probe::render (*voice, high);
              EXPECT_TRUE (a == b) << id;
          }
      } },
    { "HatMetalIsOneShotEndingAfterDecay",
      []
      {
          expectOneShot ("hat_metal");
          // With the default decay of 0.045 s the end is expected half a millisecond after the
          // decay, and again at 0.4005 s for a decay of 0.4 s.
          expectEndsAt ("hat_metal", {}, -1.0, 0.0455);
          expectEndsAt ("hat_metal", { { "decay", 0.4f } }, -1.0, 0.4005);
      } },
    { "HatMetalToneAndSizzleShapeTheSpectrum",
      []
      {
          expectCentroidRises ("hat_metal", { { "decay", 0.3f } }, "tone", 6000.0f, 14000.0f, 1.3);
          // A higher high-pass corner leaves less energy below 6 kHz.
          const double lowCut =
              bandShare (hit ("hat_metal", { { "decay", 0.3f }, { "sizzle", 5000.0f } }, 0.3), 0.0, 12, 0.0, 6000.0);
          const double highCut =
              bandShare (hit ("hat_metal", { { "decay", 0.3f }, { "sizzle", 10000.0f } }, 0.3), 0.0, 12, 0.0, 6000.0);
          // Shares are compared rather than levels, so a change in overall loudness between the
          // two corners does not matter.
          EXPECT_GT (lowCut, 1.5 * highCut);
      } },
    { "RideSquaresAloneDecayOverAShorterTime",
      []
      {
          expectOneShot ("ride_cymbal");
          // With ping and wash at 0 only the squares remain, and they stop after about 1.1 s, 0.55
          // of the 2 s decay. The next line leaves the other parts in, and the sound then lasts
          // the full decay.
          expectEndsAt ("ride_cymbal", { { "ping", 0.0f }, { "wash", 0.0f }, { "decay", 2.0f } }, -1.0, 1.1007);
          expectEndsAt ("ride_cymbal", { { "decay", 0.5f } }, -1.0, 0.503);
      } },
    { "RidePingPartialsFollowFreq",
      []
      {
          for (float freq : { 440.0f, 300.0f })
          {
              // The difference of two renders isolates the ping: everything else is identical.
              const auto with = hit ("ride_cymbal", { { "wash", 0.0f }, { "ping", 1.5f }, { "freq", freq } }, 0.2);
              const auto without = hit ("ride_cymbal", { { "wash", 0.0f }, { "ping", 0.0f }, { "freq", freq } }, 0.2);
              // Subtracting sample by sample relies on both renders having the same length and on
              // the ping being simply added to the rest.
              Buffer ping (with.size());
              for (size_t i = 0; i < ping.size(); ++i)
                  ping[i] = with[i] - without[i];
              // At 440 Hz the partials are sought at 3234 Hz and 2200 Hz, with 2728 Hz as the gap
              // between them; at 300 Hz all three move down in proportion.
              const double upper = toneAmplitude (ping, 7.35 * freq, 0.0, 0.17);
              const double lower = toneAmplitude (ping, 5.0 * freq, 0.0, 0.17);
              const double between = toneAmplitude (ping, 6.2 * freq, 0.0, 0.17);
              EXPECT_NEAR (upper / lower, 0.6, 0.05) << freq;
              // A strong partial beside a weak gap shows separate tones; broadband sound would
              // fill the gap as well.
              EXPECT_GT (lower, 20.0 * between) << freq;
          }
      } },
};

class HatCymbalBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (HatCymbalBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Drums, HatCymbalBehaviour, testing::ValuesIn (hatCymbalRows), behaviourName);
} // namespace
} // namespace drumtest
