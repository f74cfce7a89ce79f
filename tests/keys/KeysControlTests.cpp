// The keys voices' controls exactly as the hosts and the song files see them
// (labels, order, defaults, ranges and steps), and finite, bounded output at
// every host rate and pitch with the controls at the ends of their ranges.

#include "drums/DrumTestSupport.h"
#include "support/VoiceTables.h"

namespace
{
using namespace vexadaw::voicetest;

// One row per voice: its id, then its controls, each given as label, default, minimum, maximum and
// step, so "bark" starts at 0.4, runs from 0.05 to 1.0 and moves by 0.01. The order inside a row
// is part of what is tested, with gateButton directly after "gain" in every row. Ranges are not
// shared between voices: "freq" spans 20 to 4000 Hz in most rows but 30 to 2500 Hz, with a coarser
// step, in keys_dark.
const VoiceControls voiceControls[] = {
    { "rhodes",
      { { "bark", 0.4f, 0.05f, 1.0f, 0.01f },
        { "bell", 1.2f, 0.0f, 3.0f, 0.01f },
        { "decay", 1.2f, 0.4f, 3.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sustain", 0.3f, 0.0f, 0.8f, 0.01f } } },
    { "jazz_piano",
      { { "brightness", 0.5f, 0.0f, 1.0f, 0.01f },
        { "decay", 2.0f, 0.4f, 4.0f, 0.01f },
        { "felt", 0.4f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "keys_dark",
      { { "cutoff", 700.0f, 200.0f, 3000.0f, 1.0f },
        { "detune", 0.004f, 0.0f, 0.02f, 0.0005f },
        { "freq", 220.0f, 30.0f, 2500.0f, 0.01f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sub", 0.5f, 0.0f, 1.0f, 0.01f },
        { "sweep", 2600.0f, 0.0f, 6000.0f, 10.0f },
        { "vibrato", 0.004f, 0.0f, 0.02f, 0.0005f } } },
    { "clav_funk",
      { { "decay", 0.35f, 0.1f, 1.0f, 0.01f },
        { "duty", 0.28f, 0.1f, 0.45f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "snap", 0.5f, 0.0f, 1.5f, 0.01f },
        { "tone", 6500.0f, 2000.0f, 12000.0f, 10.0f } } },
    { "hammond_organ",
      { { "bright", 1.0f, 0.0f, 2.0f, 0.01f },
        { "click", 0.4f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "leslie", 0.5f, 0.0f, 1.0f, 0.01f },
        { "sub16", 1.0f, 0.0f, 2.0f, 0.01f } } },
    { "organ_soul",
      { { "body", 1.0f, 0.0f, 2.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "perc", 0.35f, 0.0f, 1.0f, 0.01f },
        { "rotary", 0.13f, 0.0f, 0.5f, 0.01f },
        { "sparkle", 1.0f, 0.0f, 2.0f, 0.01f },
        { "speed", 5.7f, 0.5f, 8.0f, 0.1f },
        { "sub", 1.0f, 0.0f, 2.0f, 0.01f } } },
    { "accordion",
      { { "bellows", 0.06f, 0.01f, 0.5f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "tone", 2800.0f, 1000.0f, 6000.0f, 1.0f } } },
    { "fm4_keys",
      { { "algo", 0.35f, 0.0f, 1.0f, 0.001f },
        { "attack", 0.003f, 0.001f, 1.0f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "index", 1.4f, 0.0f, 4.0f, 0.01f },
        { "index_decay", 0.35f, 0.02f, 2.0f, 0.001f },
        { "ratio2", 2.0f, 0.25f, 8.0f, 0.001f },
        { "ratio3", 3.0f, 0.25f, 8.0f, 0.001f },
        { "ratio4", 7.0f, 0.25f, 12.0f, 0.001f },
        { "release", 0.5f, 0.02f, 3.0f, 0.001f } } },
};

// Holds no state of its own; GetParam() hands each test one row, so the eight rows and two tests
// give sixteen cases.
class KeysControls : public testing::TestWithParam<VoiceControls>
{
};

// A control that is renamed, moved or given another default, range or step has to be changed in
// the table as well.
TEST_P (KeysControls, AreExactlyTheTabledOnesInOrder)
{
    auto voice = drumtest::makeVoice (GetParam().id);
    ASSERT_NE (voice, nullptr) << GetParam().id;
    // The dereference is reached only with a real voice, because ASSERT_NE leaves the test body on
    // null.
    expectTabledControls (*voice, GetParam());
}

TEST_P (KeysControls, StayFiniteAtEveryHostRateAndPitch)
{
    // Passes a factory instead of a finished voice, so the helper can make voices itself. The
    // lambda needs no capture because GetParam() is static.
    expectFiniteAtHostRates ([] { return drumtest::makeVoice (GetParam().id); }, GetParam());
}

// ValuesIn copies the rows, so a new voice needs only a new row. GoogleTest requires the names
// from voiceName to be unique within the suite.
INSTANTIATE_TEST_SUITE_P (Keys, KeysControls, testing::ValuesIn (voiceControls), voiceName);
} // namespace
