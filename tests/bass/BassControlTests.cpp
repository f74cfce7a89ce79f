// The bass voices' controls exactly as the hosts and the song files see them
// (labels, order, defaults, ranges and steps), and finite, bounded output at
// every host rate and pitch with the controls at the ends of their ranges.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

namespace
{
using namespace vexadaw::voicetest;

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
};

class BassControls : public testing::TestWithParam<VoiceControls>
{
};

TEST_P (BassControls, AreExactlyTheTabledOnesInOrder)
{
    auto voice = drumtest::makeVoice (GetParam().id);
    ASSERT_NE (voice, nullptr) << GetParam().id;
    expectTabledControls (*voice, GetParam());
}

TEST_P (BassControls, StayFiniteAtEveryHostRateAndPitch)
{
    expectFiniteAtHostRates ([] { return drumtest::makeVoice (GetParam().id); }, GetParam());
}

INSTANTIATE_TEST_SUITE_P (Bass, BassControls, testing::ValuesIn (voiceControls), voiceName);
} // namespace
