// Behaviour of chiptune_pulse, sine_siren, test_sine and wt_morph.

#include "WorldTestSupport.h"

#include "plugins/faust/FaustZoneUI.h"

namespace worldtest
{
namespace
{
const Behaviour pulseRows[] = {
    { "TestSineIsFixedAndIgnoresTheHost",
      []
      {
          auto voice = makeVoice ("test_sine");
          // A fatal assertion returns from the enclosing function, here the row's lambda, before
          // the null voice is used. This works only because the lambda returns nothing.
          ASSERT_NE (voice, nullptr);
          voice->init (48000);
          vexadaw::FaustZoneUI ui;
          voice->buildUserInterface (&ui);
          // With no zones there is nothing a host could set, neither pitch nor gate.
          EXPECT_TRUE (ui.zones.empty());
          // The list of gate events is empty, so the tone has to sound without ever being
          // triggered.
          const auto out = play ("test_sine", {}, 0.1, {});
          for (int i = 0; i < (int)out.size(); ++i)
          {
              // The phase is computed afresh from the frame number and wrapped to 0..1, so the
              // reference gathers no error. It is 0 at frame 0, so the voice must start there too.
              const double phase = std::fmod (440.0 * i / rate, 1.0);
              ASSERT_NEAR (out[(size_t)i], 0.2 * std::sin (2.0 * M_PI * phase), 1.0e-4) << i;
          }
      } },
    { "PulseAndSirenPlayFreqAndSustain",
      []
      {
          // The controls that move the period are off, since the pitch is read from it. The
          // wt_morph entry needs none set because its motion is 0 by default.
          const std::pair<const char*, Controls> cases[] = {
              { "chiptune_pulse", { { "vibrato", 0.0f }, { "pwm", 0.0f } } },
              { "sine_siren", { { "glide", 0.0f }, { "drop", 0.0f } } },
              { "wt_morph", {} },
          };
          for (const auto& [id, controls] : cases)
              for (float freq : { 110.0f, 523.25f })
              {
                  // The table is const, so each pass works on a copy and sets its own pitch there.
                  auto c = controls;
                  c["freq"] = freq;
                  const auto out = hit (id, c, 0.5, 0.4);
                  EXPECT_NEAR (periodPitch (out, 0.1, 0.35, 0.7 * freq, 1.4 * freq), freq, 0.003 * freq) << id;
                  // The gate is down only after 0.4 s. Half the earlier level is enough to tell a
                  // sustained voice from one that decays while held.
                  EXPECT_GT (rmsBetween (out, 0.3, 0.4), 0.5 * rmsBetween (out, 0.1, 0.2)) << id;
              }
          expectEndsAt ("chiptune_pulse", {}, 0.2, 0.25, false);
          // The releases add to the gate length of 0.2 s: at most 50 ms for the pulse, 60 ms for
          // the siren, and the 0.1 s set by the control for the morph.
          expectEndsAt ("sine_siren", {}, 0.2, 0.26);
          expectEndsAt ("wt_morph", { { "release", 0.1f } }, 0.2, 0.3, false);
      } },
    { "PulseDutySetsTheShareOfThePeriodSpentHigh",
      []
      {
          for (float duty : { 0.125f, 0.5f, 0.875f })
          {
              const auto out = hit (
                  "chiptune_pulse",
                  { { "freq", 100.0f }, { "duty", duty }, { "pwm", 0.0f }, { "vibrato", 0.0f }, { "tone", 16000.0f } },
                  0.5);
              int high = 0;
              // The span of 0.2 s is exactly 20 periods of 100 Hz, so no partial period skews the
              // count. With duty 0.125 an eighth of the samples must be positive, give or take
              // 0.02. Tone is at its upper end, which keeps the edges steep.
              for (int i = frames (0.2); i < frames (0.4); ++i)
                  high += out[(size_t)i] > 0.0f ? 1 : 0;
              EXPECT_NEAR (high / (double)frames (0.2), duty, 0.02) << duty;
          }
      } },
    { "DropStartsAboveThePitch",
      []
      {
          for (const char* id : { "chiptune_pulse", "sine_siren" })
          {
              const auto out = hit (id,
                                    { { "freq", 200.0f },
                                      { "drop", 1.0f },
                                      { "droptime", 0.3f },
                                      { "vibrato", 0.0f },
                                      { "glide", 0.0f } },
                                    0.6);
              // The first 50 ms must average above 320 Hz. The search goes up to 450 Hz, which
              // leaves room for a start a full octave above the pitch.
              EXPECT_GT (periodPitch (out, 0.0, 0.05, 150.0, 450.0), 1.6 * 200.0) << id;
              // The window opens 50 ms after the 0.3 s drop is over.
              EXPECT_NEAR (periodPitch (out, 0.35, 0.55, 150.0, 450.0), 200.0, 1.0) << id;
          }
      } },
    { "SirenGlidesFromThePreviousPitch",
      []
      {
          const Controls c{ { "freq", 400.0f }, { "drop", 0.0f }, { "glide", 0.1f }, { "bite", 0.0f } };
          const auto out = hit ("sine_siren", c, 0.6);
          // This is the voice's first note, so there is no earlier one to glide from: it still has
          // to start low, below 280 Hz, and rise.
          EXPECT_LT (periodPitch (out, 0.02, 0.06, 100.0, 500.0), 0.7 * 400.0);
          // By 0.5 s five times the glide setting has passed, so the pitch must have arrived.
          EXPECT_NEAR (periodPitch (out, 0.5, 0.6, 300.0, 500.0), 400.0, 2.0);
          EXPECT_GT (bandShare (out, 0.5, 12, 370.0, 430.0), 0.99);
      } },
    { "MorphPositionChangesTheSpectrum",
      []
      {
          // From 0.1 to 0.4 s there are 66 whole periods of 220 Hz and so a whole number for each
          // harmonic, which keeps one from leaking into another.
          auto harmonic = [] (const Buffer& b, int n) { return toneAmplitude (b, 220.0 * n, 0.1, 0.4); };
          const auto odd = hit ("wt_morph", { { "freq", 220.0f }, { "wave", 1.0f } }, 0.5);
          // Position 1 has no even harmonics: the second must stay under a thousandth of the
          // third.
          EXPECT_LT (harmonic (odd, 2), 1.0e-3 * harmonic (odd, 3));
          EXPECT_NEAR (harmonic (odd, 3) / harmonic (odd, 1), 0.42, 0.02);
          const auto soft = hit ("wt_morph", { { "freq", 220.0f }, { "wave", 0.0f } }, 0.5);
          const auto full = hit ("wt_morph", { { "freq", 220.0f }, { "wave", 2.0f } }, 0.5);
          // Wave runs from 0 to 2, so these two are the ends of the morph.
          EXPECT_GT (centroid (full, 0.1, 13), 1.5 * centroid (soft, 0.1, 13));
          // Harmonics at or above 0.45 of the rate are left out: at 48 kHz and
          // 4000 Hz harmonic 5 (20 kHz) stays and harmonic 6 (24 kHz, which
          // would fold to 24 kHz) is gone.
          const auto high = hit ("wt_morph", { { "freq", 4000.0f }, { "wave", 2.0f }, { "cutoff", 12000.0f } }, 0.3);
          // The limit is 0.45 * 48000 = 21600 Hz, which 20 kHz passes. The cutoff is at its
          // highest, but the harmonic still lies above it, so only a small amplitude is asked for.
          EXPECT_GT (toneAmplitude (high, 20000.0, 0.05, 0.25), 1.0e-4);
          // Motion sweeps the position: the spectrum changes over time.
          const auto moving = hit ("wt_morph", { { "freq", 220.0f }, { "wave", 0.0f }, { "motion", 2.0f } }, 0.6);
          EXPECT_GT (centroid (moving, 0.25, 11), 1.3 * centroid (moving, 0.0, 11));
      } },
};

class PulseBehaviour : public testing::TestWithParam<Behaviour>
{
};

TEST_P (PulseBehaviour, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (World, PulseBehaviour, testing::ValuesIn (pulseRows), behaviourName);
} // namespace
} // namespace worldtest
