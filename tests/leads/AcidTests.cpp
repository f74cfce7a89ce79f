// Behaviour of the acid voices: acid303, acid303_slide, acid_devilfish.

#include "VoiceChecks.h"

namespace voicetest
{
namespace
{
// Low resonance and no accent, so that the fundamental dominates the spectrum.
const Controls plain303{ { "accent", 0.0f }, { "res", 1.0f } };

Controls with (Controls base, const Controls& more)
{
    for (const auto& [k, v] : more)
        base[k] = v;
    return base;
}

void expectPitch (const std::string& id, const Controls& controls, float freq)
{
    const auto out = hit (id, with (controls, { { "freq", freq } }), 0.75);
    EXPECT_NEAR (peakHz (out, 0.4), freq, 0.01 * freq) << id;
}

const Behaviour behaviours[] = {
    { "Acid303PlaysItsPitch", [] { expectPitch ("acid303", plain303, 110.0f); } },
    { "SlidePlaysItsPitch", [] { expectPitch ("acid303_slide", plain303, 110.0f); } },
    { "DevilfishPlaysItsPitch",
      [] {
          expectPitch ("acid_devilfish", { { "sub", 0.0f }, { "reso", 0.0f } }, 110.0f);
      } },
    { "CutoffAndAccentOpenTheFilter",
      []
      {
          expectCentroidRises ("acid303", {}, "cutoff", 80.0f, 2000.0f, 1.5, 0.1);
          expectCentroidRises ("acid303", { { "envmod", 8000.0f } }, "accent", 0.0f, 1.0f, 1.2, 0.0);
          expectCentroidRises ("acid_devilfish", {}, "cutoff", 120.0f, 9000.0f, 1.5, 0.05);
      } },
    { "DevilfishAccentsOnlyAboveVelocity072",
      []
      {
          // Above 0.72 the accent widens the sweep and the resonance; below,
          // velocity only scales the level and the cutoff a little.
          const auto soft = hit ("acid_devilfish", { { "gain", 0.72f } }, 0.3);
          const auto hard = hit ("acid_devilfish", { { "gain", 1.0f } }, 0.3);
          EXPECT_GT (centroid (hard, 0.0, 12), 1.3 * centroid (soft, 0.0, 12));
      } },
    { "DevilfishSubOctaveSquare",
      []
      {
          const Controls base{ { "freq", 220.0f }, { "reso", 0.0f }, { "cutoff", 9000.0f } };
          const auto none = hit ("acid_devilfish", with (base, { { "sub", 0.0f } }), 0.5);
          const auto full = hit ("acid_devilfish", with (base, { { "sub", 1.0f } }), 0.5);
          EXPECT_GT (toneAmplitude (full, 110.0, 0.2, 0.5), 5.0 * toneAmplitude (none, 110.0, 0.2, 0.5));
      } },
    { "SlideGlidesUpFromZeroAfterInit",
      []
      {
          const auto out = hit ("acid303_slide", with (plain303, { { "freq", 220.0f }, { "slide", 60.0f } }), 0.6);
          EXPECT_LT (pitchBetween (out, 0.0, 0.04), 0.6 * 220.0);
          EXPECT_NEAR (pitchBetween (out, 0.45, 0.6), 220.0, 3.0);
      } },
    { "SlideGlidesBetweenNotesWithOrWithoutOverlap",
      []
      {
          for (bool retrigger : { false, true })
          {
              SCOPED_TRACE (retrigger ? "retriggered" : "legato");
              const std::vector<Note> notes{ { 0.0, 110.0f, false }, { 0.5, 165.0f, retrigger } };
              const auto glided = playNotes ("acid303_slide", with (plain303, { { "slide", 100.0f } }), 1.0, notes);
              const double early = pitchBetween (glided, 0.505, 0.56);
              EXPECT_GT (early, 115.0);
              EXPECT_LT (early, 158.0);
              EXPECT_NEAR (pitchBetween (glided, 0.9, 1.0), 165.0, 2.5);

              const auto jumped = playNotes ("acid303", plain303, 1.0, notes);
              EXPECT_NEAR (pitchBetween (jumped, 0.505, 0.56), 165.0, 3.0);
          }
      } },
    { "EightSampleGapRestartsTheAttack",
      []
      {
          // Low resonance keeps the tanh stage out of saturation, where the
          // envelope's restart would be squashed.
          EXPECT_LT (retriggerDip ("acid303", plain303, 110.0f), 0.3);
          EXPECT_LT (retriggerDip ("acid303_slide", plain303, 110.0f), 0.3);
          // The devilfish's output high-pass carries the level across the
          // gap; its filter envelope, at 0 by then, restarts and opens again.
          const std::vector<Note> legato{ { 0.0, 110.0f, false }, { 0.5, 110.0f, false } };
          const std::vector<Note> again{ { 0.0, 110.0f, false }, { 0.5, 110.0f, true } };
          const auto held = playNotes ("acid_devilfish", {}, 0.6, legato);
          const auto restarted = playNotes ("acid_devilfish", {}, 0.6, again);
          EXPECT_GT (centroid (restarted, 0.5, 11), 1.3 * centroid (held, 0.5, 11));
      } },
    { "FilterEnvelopeDecayTimesTheSweep",
      []
      {
          // A longer decay keeps the cutoff high for longer.
          const auto shortDecay = hit ("acid303", { { "decay", 0.05f } }, 0.4);
          const auto longDecay = hit ("acid303", { { "decay", 0.6f } }, 0.4);
          EXPECT_GT (centroid (longDecay, 0.15, 12), 1.3 * centroid (shortDecay, 0.15, 12));
      } },
};

class AcidVoices : public testing::TestWithParam<Behaviour>
{
};

TEST_P (AcidVoices, Behave)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Acid, AcidVoices, testing::ValuesIn (behaviours), behaviourName);
} // namespace
} // namespace voicetest
