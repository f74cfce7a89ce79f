// The bass voices' controls exactly as the hosts and the song files see them
// (labels, order, defaults, ranges and steps), and finite, bounded output at
// every host rate and pitch with the controls at the ends of their ranges.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

namespace
{
using namespace vexadaw::voicetest;

// Each slider row reads label, default, lowest, highest, step: "decay" of sub_808_slide starts at
// 1.1 and runs from 0.2 to 3.0 in steps of 0.01. The rows of a voice stand in alphabetical order
// of their labels, with gateButton between "gain" and whatever follows, and the order is part of
// what is checked. A control that is added, renamed or given a new range in a voice needs the same
// change here.
const VoiceControls voiceControls[] = {
    { "sub_808_slide",
      { { "boom", 0.0f, 0.0f, 8.0f, 0.1f },
        { "decay", 1.1f, 0.2f, 3.0f, 0.01f },
        { "drive", 1.5f, 0.5f, 5.0f, 0.01f },
        { "freq", 55.0f, 20.0f, 400.0f, 0.001f },
        { "gain", 0.9f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "slide", 80.0f, 5.0f, 400.0f, 1.0f } } },
    { "sub_clean",
      { { "decay", 0.15f, 0.02f, 0.6f, 0.001f },
        { "freq", 55.0f, 20.0f, 300.0f, 0.01f },
        { "gain", 0.85f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "harmonic", 0.15f, 0.0f, 0.6f, 0.01f },
        { "release", 0.12f, 0.02f, 0.5f, 0.001f } } },
    { "subdrop",
      { { "depth", 1.3f, 0.5f, 4.0f, 0.01f },
        { "fall", 0.8f, 0.1f, 3.0f, 0.01f },
        { "freq", 55.0f, 20.0f, 200.0f, 0.001f },
        { "gain", 0.9f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "ratio", 0.45f, 0.2f, 1.0f, 0.01f } } },
    { "bass_warm",
      { { "cutoff", 500.0f, 20.0f, 12000.0f, 1.0f },
        { "freq", 55.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "res", 3.0f, 0.5f, 20.0f, 0.1f } } },
    { "reese",
      { { "cutoff", 1200.0f, 50.0f, 12000.0f, 1.0f },
        { "detune", 0.015f, 0.0f, 0.06f, 0.001f },
        { "freq", 55.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.3f, 0.02f, 1.5f, 0.001f },
        { "res", 4.0f, 1.0f, 12.0f, 0.1f } } },
    { "wobble",
      { { "base", 200.0f, 50.0f, 2000.0f, 1.0f },
        { "depth", 4000.0f, 200.0f, 8000.0f, 1.0f },
        { "freq", 55.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "rate", 4.0f, 0.1f, 16.0f, 0.01f },
        { "res", 6.0f, 1.0f, 12.0f, 0.1f } } },
    { "chip_bass",
      { { "decay", 0.7f, 0.1f, 3.0f, 0.01f },
        { "drive", 1.15f, 0.5f, 3.0f, 0.01f },
        { "freq", 110.0f, 20.0f, 1000.0f, 0.001f },
        { "gain", 0.85f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "steps", 16.0f, 4.0f, 64.0f, 1.0f },
        { "tone", 3800.0f, 400.0f, 9000.0f, 1.0f } } },
    { "upright_bass",
      { { "body", 0.6f, 0.0f, 1.0f, 0.01f },
        { "click", 0.5f, 0.0f, 1.0f, 0.01f },
        { "decay", 1.0f, 0.2f, 3.0f, 0.01f },
        { "freq", 55.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.85f, 0.0f, 1.0f, 0.01f },
        gateButton } },
};

// Carries one row of voiceControls per test instance, so a failure names a single voice and the
// other voices still run.
class BassControls : public testing::TestWithParam<VoiceControls>
{
};

TEST_P (BassControls, AreExactlyTheTabledOnesInOrder)
{
    // The id is the only link between a row and its voice. The assertion ends the test on null,
    // before the dereference below, and prints the id that could not be made.
    auto voice = drumtest::makeVoice (GetParam().id);
    ASSERT_NE (voice, nullptr) << GetParam().id;
    expectTabledControls (*voice, GetParam());
}

TEST_P (BassControls, StayFiniteAtEveryHostRateAndPitch)
{
    // Passes a factory instead of a finished voice, so the helper decides when a voice is built.
    // The lambda needs no capture because GetParam() is static.
    expectFiniteAtHostRates ([] { return drumtest::makeVoice (GetParam().id); }, GetParam());
}

// Eight rows times two tests give sixteen instances, and a new row joins both tests by itself. The
// names voiceName returns must be unique within the suite.
INSTANTIATE_TEST_SUITE_P (Bass, BassControls, testing::ValuesIn (voiceControls), voiceName);
} // namespace
