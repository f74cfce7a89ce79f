// The controls of the leads exactly as the hosts and the
// song files see them (labels, order, defaults, ranges and steps), and finite
// output at every host rate and pitch with the controls at their limits.

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
// Each row holds a voice id and its controls as label, default, minimum, maximum and step.
// expectControls pairs a row with the declared controls by index, so the order here is part of the
// test; within each row the labels run alphabetically. The numbers are compared exactly, so a
// changed default or step in a voice needs the same change here. The limits do double duty:
// expectFiniteEverywhere renders the voice at them, so widening a range also widens what must stay
// finite.
const VoiceControls voiceControls[] = {
    { "acid303",
      { { "accent", 0.6f, 0.0f, 1.0f, 0.01f },
        { "cutoff", 300.0f, 80.0f, 2000.0f, 1.0f },
        { "decay", 0.18f, 0.05f, 0.6f, 0.001f },
        { "envmod", 3500.0f, 0.0f, 8000.0f, 1.0f },
        { "freq", 55.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "res", 8.0f, 1.0f, 16.0f, 0.1f } } },
    { "acid303_slide",
      { { "accent", 0.6f, 0.0f, 1.0f, 0.01f },
        { "cutoff", 300.0f, 80.0f, 2000.0f, 1.0f },
        { "decay", 0.18f, 0.05f, 0.6f, 0.001f },
        { "envmod", 3500.0f, 0.0f, 8000.0f, 1.0f },
        { "freq", 55.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "res", 8.0f, 1.0f, 16.0f, 0.1f },
        { "slide", 60.0f, 5.0f, 300.0f, 1.0f } } },
    { "acid_devilfish",
      { { "cutoff", 1250.0f, 120.0f, 9000.0f, 1.0f },
        { "detune", 0.5f, 0.0f, 1.0f, 0.01f },
        { "drive", 1.7f, 0.4f, 6.0f, 0.01f },
        { "envmod", 0.62f, 0.0f, 1.0f, 0.01f },
        { "fdecay", 0.17f, 0.03f, 1.2f, 0.005f },
        { "freq", 110.0f, 20.0f, 4000.0f, 0.01f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "reso", 0.78f, 0.0f, 1.0f, 0.01f },
        { "sub", 0.38f, 0.0f, 1.0f, 0.01f } } },
    { "supersaw",
      { { "attack", 0.02f, 0.001f, 1.0f, 0.001f },
        { "cutoff", 7000.0f, 500.0f, 12000.0f, 1.0f },
        { "detune", 0.02f, 0.0f, 0.1f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.3f, 0.02f, 2.0f, 0.001f } } },
    { "supersaw_fat",
      { { "cutoff", 9000.0f, 200.0f, 16000.0f, 1.0f },
        { "freq", 220.0f, 30.0f, 2500.0f, 0.01f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "spread", 0.6f, 0.0f, 1.0f, 0.01f },
        { "sub", 0.35f, 0.0f, 1.0f, 0.01f } } },
    { "supersaw_jp",
      { { "attack", 0.004f, 0.001f, 1.0f, 0.001f },
        { "detune", 0.4f, 0.0f, 1.0f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "mix", 0.8f, 0.0f, 1.0f, 0.001f },
        { "release", 0.15f, 0.02f, 2.0f, 0.001f } } },
    { "lead_legato",
      { { "attack", 0.012f, 0.001f, 0.5f, 0.001f },
        { "cutoff", 3800.0f, 300.0f, 12000.0f, 1.0f },
        { "freq", 220.0f, 20.0f, 3000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "glide", 60.0f, 5.0f, 400.0f, 1.0f },
        { "release", 0.22f, 0.02f, 2.0f, 0.001f },
        { "vibrato", 0.2f, 0.0f, 1.0f, 0.01f } } },
    { "flute_lead",
      { { "air", 0.09f, 0.0f, 0.3f, 0.001f },
        { "attack", 0.045f, 0.005f, 0.4f, 0.001f },
        { "freq", 440.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "vibrato", 0.012f, 0.0f, 0.04f, 0.0001f } } },
    { "pan_flute",
      { { "attack", 0.04f, 0.005f, 0.3f, 0.001f },
        { "breath", 0.3f, 0.0f, 0.6f, 0.01f },
        { "chiff", 0.4f, 0.0f, 1.0f, 0.01f },
        { "freq", 523.0f, 80.0f, 3000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "odd", 0.7f, 0.0f, 1.0f, 0.01f },
        { "release", 0.15f, 0.02f, 1.0f, 0.001f },
        { "vibrate", 5.0f, 0.0f, 8.0f, 0.01f },
        { "vibrato", 0.008f, 0.0f, 0.03f, 0.0001f } } },
    { "pluck",
      { { "color", 4.0f, 1.0f, 12.0f, 0.1f },
        { "decay", 0.5f, 0.05f, 2.0f, 0.01f },
        { "freq", 440.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "pluck2",
      { { "damp", 6000.0f, 1000.0f, 10000.0f, 1.0f },
        { "freq", 440.0f, 40.0f, 3000.0f, 0.01f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sustain", 0.985f, 0.9f, 0.999f, 0.0001f },
        { "tone", 5200.0f, 800.0f, 10000.0f, 1.0f } } },
};

// Adds no state of its own; it only carries one table row as the parameter, so each row runs
// through both tests below and is reported separately.
class LeadControls : public testing::TestWithParam<VoiceControls>
{
};

TEST_P (LeadControls, AreExactlyTheTabledOnesInOrder)
{
    // A failed ASSERT inside the helper leaves only the helper, so a statement added after this
    // call would still run.
    expectControls (GetParam());
}

// The number of renders grows with the row: 3 settings (defaults, minimums, maximums) plus 2 for
// each control other than gate and freq, times 5 rates and 4 pitches. For pluck that is 3 + 2 * 3
// = 9 settings and 180 renders; for pan_flute, with 8 such controls, 19 settings and 380 renders.
TEST_P (LeadControls, StayFiniteAtEveryHostRateAndPitch)
{
    expectFiniteEverywhere (GetParam());
}

// voiceName makes the last part of each test's name from its row; GoogleTest requires these to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P (Leads, LeadControls, testing::ValuesIn (voiceControls), voiceName);
} // namespace
} // namespace voicetest
