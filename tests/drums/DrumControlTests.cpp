// The drum voices' controls exactly as the hosts and the song files see them
// (labels, order, defaults, ranges and steps), and finite output at every
// host rate and pitch with the controls at the ends of their ranges.

#include "DrumTestSupport.h"
#include "support/VoiceTables.h"

#include <faust/gui/UI.h>

#include <cmath>

namespace drumtest
{
namespace
{
using vexadaw::voicetest::Control;
using vexadaw::voicetest::ControlRecorder;
using vexadaw::voicetest::gateButton;
using vexadaw::voicetest::VoiceControls;

// Each row gives a voice's id and its controls as label, default, minimum, maximum and step, so
// blast_kick's "click" starts at 1.0 and runs from 0.0 to 1.5 in steps of 0.01. Labels stand in
// alphabetical order with the gate button sorted in among them, which is why "punch" and "screech"
// follow it in kick_gabber. The order is part of what is tested, as the first test compares by
// position. The second test takes its extreme settings from the same minimum and maximum columns,
// so editing a range also changes what is rendered.
const VoiceControls voiceControls[] = {
    { "blast_kick",
      { { "click", 1.0f, 0.0f, 1.5f, 0.01f },
        { "decay", 0.09f, 0.04f, 0.3f, 0.001f },
        { "drive", 3.0f, 1.0f, 8.0f, 0.1f },
        { "freq", 50.0f, 20.0f, 300.0f, 0.001f },
        { "gain", 0.95f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "hardkick",
      { { "click", 0.5f, 0.0f, 1.0f, 0.01f },
        { "decay", 0.35f, 0.05f, 1.0f, 0.001f },
        { "drive", 3.0f, 1.0f, 8.0f, 0.1f },
        { "drop", 6.0f, 1.0f, 12.0f, 0.1f },
        { "freq", 50.0f, 20.0f, 300.0f, 0.001f },
        { "gain", 0.95f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "kick_gabber",
      { { "crunch", 0.65f, 0.0f, 1.0f, 0.01f },
        { "decay", 0.34f, 0.05f, 1.2f, 0.01f },
        { "drive", 7.0f, 1.0f, 14.0f, 0.01f },
        { "drop", 3.6f, 0.0f, 8.0f, 0.1f },
        { "freq", 55.0f, 25.0f, 200.0f, 0.1f },
        { "gain", 0.9f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "punch", 0.8f, 0.0f, 1.5f, 0.01f },
        { "screech", 0.5f, 0.0f, 1.0f, 0.01f } } },
    { "snare",
      { { "body", 0.5f, 0.0f, 1.5f, 0.01f },
        { "decay", 1.0f, 0.3f, 3.0f, 0.01f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "snap", 0.8f, 0.0f, 1.5f, 0.01f },
        { "tone", 1.0f, 0.5f, 2.0f, 0.01f } } },
    { "brush_snare",
      { { "body", 0.3f, 0.0f, 1.5f, 0.01f },
        { "decay", 1.0f, 0.3f, 3.0f, 0.01f },
        { "freq", 200.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "swish", 0.9f, 0.0f, 1.5f, 0.01f } } },
    { "clap_909",
      { { "decay", 0.24f, 0.08f, 0.8f, 0.01f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "spread", 1.0f, 0.3f, 2.5f, 0.01f },
        { "tone", 1400.0f, 600.0f, 4000.0f, 10.0f } } },
    { "hat",
      { { "decay", 0.05f, 0.01f, 0.6f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sizzle", 2.0f, 0.5f, 8.0f, 0.01f },
        { "tone", 10000.0f, 4000.0f, 16000.0f, 10.0f } } },
    { "hat_metal",
      { { "decay", 0.045f, 0.01f, 0.4f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sizzle", 7500.0f, 5000.0f, 10000.0f, 1.0f },
        { "tone", 10500.0f, 6000.0f, 14000.0f, 1.0f } } },
    { "ride_cymbal",
      { { "decay", 2.2f, 0.5f, 4.0f, 0.01f },
        { "freq", 440.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "ping", 0.6f, 0.0f, 1.5f, 0.01f },
        { "wash", 0.7f, 0.0f, 1.5f, 0.01f } } },
    { "shaker",
      { { "decay", 0.055f, 0.01f, 0.3f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "tone", 6500.0f, 2000.0f, 12000.0f, 10.0f } } },
    { "clave",
      { { "decay", 0.09f, 0.02f, 0.4f, 0.001f },
        { "freq", 2500.0f, 800.0f, 4000.0f, 1.0f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "tone", 60.0f, 20.0f, 200.0f, 1.0f } } },
    { "timpani",
      { { "bend", 0.06f, 0.0f, 0.2f, 0.001f },
        { "decay", 1.1f, 0.3f, 3.0f, 0.01f },
        { "freq", 82.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "mallet", 0.5f, 0.0f, 1.2f, 0.01f } } },
};

// Holds no state; it only carries a table row to the tests. Twelve rows and two test bodies make
// 24 tests.
class DrumControls : public testing::TestWithParam<VoiceControls>
{
};

// Records what the voice declares while building its interface and compares it with the row
// position by position. The floats are compared without a tolerance, so a default that differs
// only by rounding fails too.
TEST_P (DrumControls, AreExactlyTheTabledOnesInOrder)
{
    const auto& expected = GetParam();
    auto voice = makeVoice (expected.id);
    // Stops here on a null voice, because the following lines dereference it.
    ASSERT_NE (voice, nullptr) << expected.id;
    EXPECT_EQ (voice->getNumInputs(), 0);
    EXPECT_EQ (voice->getNumOutputs(), 2);
    voice->init (rate);

    ControlRecorder ui;
    voice->buildUserInterface (&ui);
    // The interface must be one flat box named after the id, opened and closed once; a nested
    // group would add a second entry.
    EXPECT_EQ (ui.boxes, std::vector<std::string>{ expected.id });
    EXPECT_EQ (ui.closes, 1);
    EXPECT_TRUE (ui.otherKinds.empty()) << ui.otherKinds.size() << " controls of another kind";
    // Fatal on purpose: the loop indexes the recorded controls by the table's length and would
    // read past the end of a shorter list.
    ASSERT_EQ (ui.controls.size(), expected.controls.size());
    for (size_t i = 0; i < expected.controls.size(); ++i)
    {
        const auto& want = expected.controls[i];
        const auto& got = ui.controls[i];
        SCOPED_TRACE (want.label);
        EXPECT_EQ (got.label, want.label);
        EXPECT_EQ (got.init, want.init);
        EXPECT_EQ (got.min, want.min);
        EXPECT_EQ (got.max, want.max);
        EXPECT_EQ (got.step, want.step);
    }
}

TEST_P (DrumControls, StayFiniteAtEveryHostRateAndPitch)
{
    // Host notes reach from 8.18 Hz (note 0) to 12544 Hz (note 127), far
    // outside most "freq" ranges; low rates push fixed and tuned filter
    // corners to and past half the sample rate.
    const auto& voice = GetParam();
    // Three settings: the first stays empty and leaves the defaults, the second collects the
    // minimums and the third the maximums. For clave the second becomes decay 0.02, gain 0 and
    // tone 20.
    std::vector<Controls> settings (3);
    for (const auto& c : voice.controls)
    {
        // The gate is driven by the event list and the pitch by the note built below, so range
        // ends for these two would compete with them.
        if (c.label == "gate" || c.label == "freq")
            continue;
        settings[1][c.label] = c.min;
        settings[2][c.label] = c.max;
    }

    // Four rates, two pitches and three settings give 24 renders per voice.
    for (int sampleRate : { 8000, 22050, 44100, 192000 })
        for (float pitch : { 8.1757989f, 12543.854f })
            for (const auto& controls : settings)
            {
                // A new instance for each combination keeps filter state from one render out of
                // the next.
                auto d = makeVoice (voice.id);
                ASSERT_NE (d, nullptr);
                // Lengths are fractions of the rate, so the render lasts a quarter of a second at
                // any rate: 2000 frames at 8000 Hz, 48000 at 192000 Hz.
                auto spec = vexadaw::probe::note (sampleRate, sampleRate / 4, pitch, 1.0f, sampleRate / 20);
                spec.gate.push_back ({ sampleRate / 10, 1.0f }); // a second hit on ringing filters
                spec.controls = controls;
                const auto out = vexadaw::probe::render (*d, spec);
                // The setting's index comes from pointer subtraction, which works only because the
                // loop variable is a reference into the vector; a copy would give a meaningless
                // number.
                SCOPED_TRACE (voice.id + " at " + std::to_string (sampleRate) + " Hz, pitch " + std::to_string (pitch) +
                              ", setting " + std::to_string (&controls - &settings[0]));
                ASSERT_EQ (out.size(), 2u);
                EXPECT_TRUE (vexadaw::probe::allFinite (out));
                // A filter can run away and still be finite when the render ends. The limit of 50
                // is loose enough for loud settings but catches such growth.
                EXPECT_LT (vexadaw::probe::peak (out[0]), 50.0);
            }
}

// The id becomes the last part of the test name, so ids must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Drums, DrumControls, testing::ValuesIn (voiceControls),
                          [] (const testing::TestParamInfo<VoiceControls>& p) { return p.param.id; });
} // namespace
} // namespace drumtest
