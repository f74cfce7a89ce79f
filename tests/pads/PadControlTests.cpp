// The controls of the pads, section strings and brass, formant voice and string models exactly as the hosts and the
// song files see them (labels, order, defaults, ranges and steps), and finite
// output at every host rate and pitch with the controls at their limits.

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
// A row reads label, default, lowest, highest, step. For pad_motion's detune that is 0.007 within
// 0 to 0.03 in steps of 0.0005, so the default lies exactly 14 steps up. Rows stand in
// alphabetical order of their labels, with gateButton after gain, and the order is part of what is
// checked. A new control must therefore go in its sorted place and not at the end. Each voice has
// freq, gain and the gate, but their defaults and ranges differ, so no row can be copied from one
// voice to another unread.
const VoiceControls voiceControls[] = {
    { "pad_evolve",
      { { "attack", 1.2f, 0.05f, 4.0f, 0.01f },
        { "evolve_depth", 0.5f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 1.6f, 0.1f, 6.0f, 0.01f } } },
    { "pad_motion",
      { { "depth", 1800.0f, 0.0f, 4000.0f, 10.0f },
        { "detune", 0.007f, 0.0f, 0.03f, 0.0005f },
        { "drift", 0.07f, 0.0f, 0.5f, 0.005f },
        { "freq", 110.0f, 30.0f, 1500.0f, 0.01f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "motion", 0.11f, 0.02f, 1.0f, 0.005f } } },
    { "strings_disco",
      { { "attack", 0.09f, 0.01f, 1.0f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.55f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "lush", 0.0035f, 0.0f, 0.01f, 0.0001f },
        { "release", 0.5f, 0.05f, 2.5f, 0.001f } } },
    { "vox_pad",
      { { "attack", 0.25f, 0.02f, 2.0f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.6f, 0.05f, 3.0f, 0.001f },
        { "shimmer", 0.04f, 0.0f, 0.15f, 0.001f },
        { "tone", 3000.0f, 800.0f, 8000.0f, 1.0f } } },
    { "strings_stacc",
      { { "bite", 0.18f, 0.0f, 0.5f, 0.01f },
        { "decay", 0.16f, 0.05f, 0.6f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "brass_stab",
      { { "attack", 0.012f, 0.002f, 0.2f, 0.001f },
        { "bite", 0.7f, 0.0f, 1.0f, 0.01f },
        { "decay", 0.25f, 0.05f, 1.0f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "cine_brass",
      { { "attack", 0.18f, 0.02f, 1.0f, 0.001f },
        { "bloom", 0.6f, 0.1f, 2.0f, 0.001f },
        { "freq", 110.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.5f, 0.05f, 2.5f, 0.001f },
        { "swell", 0.7f, 0.0f, 1.0f, 0.01f } } },
    { "formant_vox",
      { { "attack", 0.03f, 0.001f, 1.0f, 0.001f },
        { "breath", 0.12f, 0.0f, 1.0f, 0.01f },
        { "freq", 180.0f, 40.0f, 1500.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.25f, 0.02f, 2.0f, 0.001f },
        { "vibrate", 5.2f, 0.0f, 8.0f, 0.01f },
        { "vibrato", 0.006f, 0.0f, 0.03f, 0.0001f },
        { "vowel", 0.0f, 0.0f, 1.0f, 0.001f } } },
    { "pm_string",
      { { "body", 0.35f, 0.0f, 1.0f, 0.01f },
        { "damp", 0.45f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 27.0f, 4000.0f, 0.1f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "pluck", 0.24f, 0.05f, 0.5f, 0.01f },
        { "sustain", 0.6f, 0.0f, 1.0f, 0.01f } } },
    { "tanpura_drone",
      { { "buzz", 0.5f, 0.0f, 1.0f, 0.01f },
        { "freq", 110.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sustain", 0.999f, 0.99f, 0.9999f, 0.0001f } } },
};

class PadControls : public testing::TestWithParam<VoiceControls>
{
};

// The table is a second, independent statement of the controls. A change to a voice's default,
// range or step fails here until its row is changed too, which makes a change that could alter
// existing songs a deliberate one.
TEST_P (PadControls, AreExactlyTheTabledOnesInOrder)
{
    expectControls (GetParam());
}

// Uses the same rows as the test above, so widening a range in the table also widens what is tried
// here. The extremes matter most for freq, which reaches 4000 Hz in most of these voices and goes
// down to 20 Hz in many.
TEST_P (PadControls, StayFiniteAtEveryHostRateAndPitch)
{
    expectFiniteEverywhere (GetParam());
}

// Each voice gives two tests, one for each TEST_P above. Adding a row to the table is enough to
// have a new voice checked by both.
INSTANTIATE_TEST_SUITE_P (Pads, PadControls, testing::ValuesIn (voiceControls), voiceName);
} // namespace
} // namespace voicetest
