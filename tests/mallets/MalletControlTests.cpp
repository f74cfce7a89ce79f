// The mallets voices' controls exactly as the hosts and the song files see them
// (labels, order, defaults, ranges and steps), and finite, bounded output at
// every host rate and pitch with the controls at the ends of their ranges.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

namespace
{
using namespace vexadaw::voicetest;

// Each control is given as label, default, minimum, maximum and step: "decay" of fmbell starts at
// 2.5 and runs from 0.3 to 6 in steps of 0.01. The order is checked too, and in every row it is
// alphabetical, with the gate button right after "gain", so a new control belongs at its place in
// the alphabet and not at the end. The cowbell has no "freq" row because its pitch is fixed.
const VoiceControls voiceControls[] = {
    { "fmbell",
      { { "bright", 1.2f, 0.1f, 3.0f, 0.01f },
        { "decay", 2.5f, 0.3f, 6.0f, 0.01f },
        { "freq", 440.0f, 20.0f, 6000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "ratio", 3.5f, 0.5f, 8.0f, 0.01f } } },
    { "harp",
      { { "decay", 0.9f, 0.2f, 2.5f, 0.01f },
        { "freq", 440.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "pluck", 0.55f, 0.0f, 1.0f, 0.01f },
        { "tone", 6500.0f, 1500.0f, 10000.0f, 1.0f } } },
    { "harpsichord",
      { { "decay", 2.6f, 0.5f, 6.0f, 0.01f },
        { "freq", 440.0f, 20.0f, 20000.0f, 0.01f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "pluck", 0.5f, 0.0f, 1.5f, 0.01f } } },
    { "clean_chime_guitar",
      { { "chorus", 0.5f, 0.0f, 1.0f, 0.01f },
        { "damp", 8000.0f, 1000.0f, 12000.0f, 1.0f },
        { "freq", 440.0f, 40.0f, 3000.0f, 0.01f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sustain", 0.996f, 0.9f, 0.999f, 0.0001f } } },
    { "kalimba",
      { { "click", 0.3f, 0.0f, 1.0f, 0.01f },
        { "decay", 0.4f, 0.1f, 1.5f, 0.01f },
        { "freq", 440.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sparkle", 0.35f, 0.0f, 1.0f, 0.01f } } },
    { "marimba",
      { { "decay", 0.5f, 0.1f, 2.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "mallet", 0.25f, 0.0f, 1.0f, 0.01f },
        { "shine", 0.45f, 0.0f, 1.0f, 0.01f } } },
    { "vibraphone",
      { { "decay", 1.4f, 0.3f, 3.5f, 0.01f },
        { "freq", 440.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "motor", 0.22f, 0.0f, 0.5f, 0.001f },
        { "shine", 0.4f, 0.0f, 1.0f, 0.01f } } },
    { "log_drum",
      { { "decay", 0.32f, 0.08f, 1.0f, 0.001f },
        { "freq", 98.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "knock", 0.65f, 0.0f, 1.2f, 0.01f } } },
    { "steel_pan",
      { { "decay", 0.6f, 0.15f, 2.0f, 0.01f },
        { "freq", 440.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "ping", 0.2f, 0.0f, 0.6f, 0.01f },
        { "tone", 7500.0f, 2000.0f, 11000.0f, 1.0f } } },
    { "cowbell",
      { { "decay", 0.11f, 0.03f, 0.5f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "tone", 1200.0f, 500.0f, 3000.0f, 1.0f } } },
};

// Empty on purpose: the fixture only carries one row of the table to each test through GetParam.
class MalletControls : public testing::TestWithParam<VoiceControls>
{
};

TEST_P (MalletControls, AreExactlyTheTabledOnesInOrder)
{
    auto voice = drumtest::makeVoice (GetParam().id);
    // ASSERT stops here for an id that yields no voice, before the pointer is dereferenced below.
    ASSERT_NE (voice, nullptr) << GetParam().id;
    expectTabledControls (*voice, GetParam());
}

TEST_P (MalletControls, StayFiniteAtEveryHostRateAndPitch)
{
    // Passes a factory instead of a voice, so the helper can make voices itself. The lambda needs
    // no capture because GetParam is static, but it may only be called while the test runs.
    expectFiniteAtHostRates ([] { return drumtest::makeVoice (GetParam().id); }, GetParam());
}

// Runs both tests above for each of the ten rows, so a voice added to the table is covered without
// further code.
INSTANTIATE_TEST_SUITE_P (Mallet, MalletControls, testing::ValuesIn (voiceControls), voiceName);
} // namespace
