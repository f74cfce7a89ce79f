// The controls of the WORLD + MORE voices exactly as the hosts and the song
// files see them (labels, order, defaults, ranges and steps), and finite,
// bounded output with every control at either end of its range, at rates from
// 8 to 192 kHz and host pitches from MIDI note 0 up to 12.5 kHz, in the
// sustain and after the release.

#include "WorldTestSupport.h"

#include <faust/gui/UI.h>

namespace worldtest
{
namespace
{
// One control as the interface describes it. The table and the recorder both fill this type, so
// expected and recorded values are compared field by field. Both build it by position, so the
// order of the fields must not change.
struct Control
{
    // A std::string rather than a pointer, so that comparing labels compares their text.
    std::string label;
    // Kept as float, the type the interface passes, because the test compares without a tolerance.
    float init, min, max, step; // all 0 for the "gate" button
};

// The parameter of both tests below: one voice and the full list of its controls.
struct VoiceControls
{
    // Used to make the voice, as the expected name of its box and as the name of the test.
    // GoogleTest takes only letters, digits and underscores there, and each name once.
    std::string id;
    // In the order in which the voice adds them, which is alphabetical for the voices in the
    // table. Position counts: the first test compares entry by entry.
    std::vector<Control> controls;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VoiceControls. Without it a failure would print the parameter as raw bytes.
inline void PrintTo (const VoiceControls& v, std::ostream* os)
{
    *os << v.id;
}

// Matches what the recorder stores for a button, which has no range. It must stand above the
// table, since objects in one file are initialised from top to bottom and the table copies it.
const Control gateButton{ "gate", 0.0f, 0.0f, 0.0f, 0.0f };

// Each line gives label, default, minimum, maximum and step. The table feeds both tests: the first
// compares it exactly with the voice, the second takes the minimum and maximum as settings. A
// changed range therefore also changes what is rendered. The rows rev_crash and test_sine have no
// "freq", and the empty list of test_sine demands that it add no control at all.
const VoiceControls voiceControls[] = {
    { "additive_harm",
      { { "attack", 0.01f, 0.001f, 1.0f, 0.001f },
        { "bright", 0.5f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 3000.0f, 0.001f },
        { "gain", 0.75f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "odd", 0.5f, 0.0f, 1.0f, 0.01f },
        { "release", 0.4f, 0.02f, 3.0f, 0.001f } } },
    { "banjo",
      { { "freq", 294.0f, 60.0f, 2000.0f, 0.1f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "pick", 0.75f, 0.0f, 1.0f, 0.01f },
        { "pot", 0.45f, 0.0f, 1.0f, 0.01f },
        { "sustain", 0.3f, 0.0f, 1.0f, 0.01f } } },
    { "chip_noise",
      { { "decay", 0.12f, 0.01f, 1.5f, 0.001f },
        { "freq", 220.0f, 20.0f, 8000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "metal", 0.3f, 0.0f, 1.0f, 0.01f },
        { "tone", 9000.0f, 800.0f, 16000.0f, 1.0f } } },
    { "chiptune_pulse",
      { { "drop", 0.0f, 0.0f, 1.0f, 0.01f },
        { "droptime", 0.04f, 0.005f, 0.3f, 0.001f },
        { "duty", 0.5f, 0.125f, 0.875f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "pwm", 0.12f, 0.0f, 0.5f, 0.001f },
        { "pwmrate", 1.8f, 0.0f, 8.0f, 0.01f },
        { "tone", 11000.0f, 800.0f, 16000.0f, 1.0f },
        { "vibrate", 5.0f, 0.0f, 9.0f, 0.01f },
        { "vibrato", 0.004f, 0.0f, 0.03f, 0.0001f } } },
    { "conga",
      { { "decay", 0.22f, 0.05f, 1.0f, 0.001f },
        { "freq", 190.0f, 60.0f, 600.0f, 0.1f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "tone", 0.35f, 0.0f, 1.0f, 0.01f } } },
    { "crash_noise",
      { { "decay", 1.8f, 0.3f, 5.0f, 0.01f },
        { "freq", 300.0f, 50.0f, 2000.0f, 0.1f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "shimmer", 1.0f, 0.0f, 1.0f, 0.01f },
        { "tone", 0.8f, 0.0f, 1.0f, 0.01f } } },
    { "darbuka",
      { { "freq", 110.0f, 50.0f, 1200.0f, 0.1f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "ring", 0.35f, 0.0f, 1.0f, 0.01f },
        { "snap", 0.6f, 0.0f, 1.0f, 0.01f } } },
    { "dhol",
      { { "bend", 0.35f, 0.0f, 0.8f, 0.01f },
        { "decay", 0.45f, 0.1f, 1.5f, 0.01f },
        { "freq", 70.0f, 30.0f, 400.0f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "slap", 0.5f, 0.0f, 1.2f, 0.01f } } },
    { "ep_bright",
      { { "bell", 7.0f, 2.0f, 12.0f, 0.1f },
        { "body", 0.55f, 0.0f, 1.0f, 0.01f },
        { "decay", 1.4f, 0.2f, 4.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "tine", 0.7f, 0.0f, 1.5f, 0.01f } } },
    { "erhu",
      { { "attack", 0.06f, 0.005f, 0.5f, 0.001f },
        { "bow", 0.35f, 0.0f, 1.0f, 0.01f },
        { "bright", 3500.0f, 1000.0f, 7000.0f, 1.0f },
        { "formant", 1400.0f, 600.0f, 3000.0f, 1.0f },
        { "freq", 293.0f, 80.0f, 2000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.2f, 0.02f, 1.5f, 0.001f },
        { "vibrate", 5.5f, 0.0f, 8.0f, 0.01f },
        { "vibrato", 0.012f, 0.0f, 0.04f, 0.0001f } } },
    { "fiddle",
      { { "bow", 0.05f, 0.005f, 0.3f, 0.001f },
        { "bright", 0.55f, 0.0f, 1.0f, 0.01f },
        { "freq", 440.0f, 100.0f, 2500.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "vibrate", 5.5f, 3.0f, 8.0f, 0.1f },
        { "vibrato", 0.007f, 0.0f, 0.02f, 0.0005f } } },
    { "fm2op",
      { { "amp_decay", 0.9f, 0.05f, 4.0f, 0.001f },
        { "amp_sustain", 0.35f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "index", 3.0f, 0.0f, 12.0f, 0.01f },
        { "index_decay", 0.25f, 0.01f, 2.0f, 0.001f },
        { "ratio", 1.0f, 0.25f, 16.0f, 0.01f } } },
    { "fuzz_guitar",
      { { "drive", 0.85f, 0.0f, 1.0f, 0.01f },
        { "freq", 82.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.62f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "scoop", 0.55f, 0.0f, 1.0f, 0.01f },
        { "sub", 0.35f, 0.0f, 1.0f, 0.01f },
        { "sustain", 0.9975f, 0.99f, 0.9995f, 0.0001f } } },
    { "gamelan_gong",
      { { "boom", 0.4f, 0.0f, 1.0f, 0.01f },
        { "freq", 65.4f, 25.0f, 400.0f, 0.001f },
        { "gain", 0.55f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "glide", 0.045f, 0.0f, 0.15f, 0.001f },
        { "ombak", 0.9f, 0.0f, 4.0f, 0.05f },
        { "tail", 6.0f, 1.0f, 12.0f, 0.1f } } },
    { "gamelan_saron",
      { { "freq", 293.66f, 40.0f, 2000.0f, 0.001f },
        { "gain", 0.45f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "ombak", 6.0f, 0.0f, 12.0f, 0.1f },
        { "ring", 1.6f, 0.3f, 4.0f, 0.01f },
        { "shimmer", 0.5f, 0.0f, 1.0f, 0.01f },
        { "strike", 0.3f, 0.0f, 1.0f, 0.01f } } },
    { "guira",
      { { "edge", 0.6f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 50.0f, 1200.0f, 0.1f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "ridges", 0.5f, 0.0f, 1.0f, 0.01f } } },
    { "guitar_grit",
      { { "damp", 7000.0f, 1500.0f, 10000.0f, 1.0f },
        { "drive", 0.75f, 0.0f, 1.0f, 0.01f },
        { "freq", 110.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.65f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "sustain", 0.996f, 0.98f, 0.999f, 0.0001f } } },
    { "highgain_guitar",
      { { "drive", 0.85f, 0.0f, 1.0f, 0.01f },
        { "freq", 82.0f, 20.0f, 2000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "mids", 0.0f, -1.0f, 1.0f, 0.01f },
        { "mute", 0.0f, 0.0f, 1.0f, 0.01f },
        { "sustain", 0.995f, 0.98f, 0.9985f, 0.0001f } } },
    { "mbira",
      { { "buzz", 0.55f, 0.0f, 1.0f, 0.01f },
        { "decay", 0.5f, 0.1f, 1.6f, 0.01f },
        { "freq", 440.0f, 60.0f, 3000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "oud",
      { { "freq", 220.0f, 60.0f, 1200.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "pick", 0.4f, 0.0f, 1.0f, 0.01f },
        { "ring", 0.994f, 0.98f, 0.999f, 0.0001f },
        { "warmth", 2400.0f, 800.0f, 6000.0f, 1.0f } } },
    { "phase_distortion",
      { { "attack", 0.005f, 0.001f, 0.5f, 0.001f },
        { "brighttime", 0.14f, 0.005f, 0.6f, 0.001f },
        { "dcw", 0.32f, 0.05f, 0.5f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.25f, 0.02f, 2.0f, 0.001f } } },
    { "rev_crash",
      { { "bright", 3500.0f, 500.0f, 12000.0f, 1.0f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "swell", 1.5f, 0.1f, 6.0f, 0.01f } } },
    { "riser",
      { { "freq", 300.0f, 50.0f, 2000.0f, 0.1f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "q", 1.2f, 0.5f, 6.0f, 0.01f },
        { "range", 20.0f, 2.0f, 40.0f, 0.1f },
        { "sweep", 8.0f, 0.5f, 20.0f, 0.1f } } },
    { "saz",
      { { "bowl", 0.3f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 70.0f, 2000.0f, 0.1f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "shimmer", 0.5f, 0.0f, 1.0f, 0.01f } } },
    { "sine_siren",
      { { "bite", 0.12f, 0.0f, 0.6f, 0.001f },
        { "drop", 0.35f, 0.0f, 1.0f, 0.01f },
        { "droptime", 0.05f, 0.005f, 0.3f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.7f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "glide", 0.045f, 0.0f, 0.3f, 0.001f },
        { "vibrate", 5.5f, 0.0f, 9.0f, 0.01f },
        { "vibrato", 0.0f, 0.0f, 0.03f, 0.0001f } } },
    { "tuba",
      { { "attack", 0.015f, 0.004f, 0.15f, 0.001f },
        { "bark", 0.45f, 0.0f, 1.0f, 0.01f },
        { "breath", 0.4f, 0.0f, 1.0f, 0.01f },
        { "freq", 82.0f, 25.0f, 400.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "tumbi",
      { { "bite", 0.7f, 0.0f, 1.0f, 0.01f },
        { "choke", 0.6f, 0.0f, 1.0f, 0.01f },
        { "freq", 392.0f, 120.0f, 2500.0f, 0.1f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton } },
    { "wt_morph",
      { { "attack", 0.005f, 0.001f, 1.0f, 0.001f },
        { "cutoff", 9000.0f, 500.0f, 12000.0f, 1.0f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.5f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "motion", 0.0f, 0.0f, 4.0f, 0.01f },
        { "release", 0.35f, 0.02f, 2.0f, 0.001f },
        { "wave", 0.5f, 0.0f, 2.0f, 0.001f } } },
    { "test_sine", {} },
};

// Records the box, the controls in order and any call of another kind.
struct ControlRecorder : public UI
{
    // Names in the order of opening. The test compares the whole list with one name, so a second
    // or nested box fails as well as a wrong name.
    std::vector<std::string> boxes;
    // Counted apart from the openings, so that a box left open or closed twice shows up.
    int closes = 0;
    // Filled in the order of the calls and never sorted, which is what lets the test check the
    // order.
    std::vector<Control> controls;
    // Any call that the table cannot express is counted here and the test demands 0, so such a
    // control fails instead of going unnoticed.
    int otherKinds = 0;

    void openTabBox (const char*) override { ++otherKinds; }
    void openHorizontalBox (const char*) override { ++otherKinds; }
    void openVerticalBox (const char* l) override { boxes.push_back (l); }
    void closeBox() override { ++closes; }
    // Only the label is kept. The zone pointer is dropped here and in the slider below, so
    // recording never changes a voice's settings.
    void addButton (const char* l, float*) override { controls.push_back ({ l, 0.0f, 0.0f, 0.0f, 0.0f }); }
    void addCheckButton (const char*, float*) override { ++otherKinds; }
    void addVerticalSlider (const char*, float*, float, float, float, float) override { ++otherKinds; }
    void addHorizontalSlider (const char* l, float*, float i, float a, float b, float s) override
    {
        // The order is the interface's own: default, minimum, maximum, step. The label is copied
        // into a string, so the record does not depend on the voice's memory.
        controls.push_back ({ l, i, a, b, s });
    }
    void addNumEntry (const char*, float*, float, float, float, float) override { ++otherKinds; }
    void addHorizontalBargraph (const char*, float*, float, float) override { ++otherKinds; }
    void addVerticalBargraph (const char*, float*, float, float) override { ++otherKinds; }
    void addSoundfile (const char*, const char*, Soundfile**) override { ++otherKinds; }
    // Metadata counts as another kind too: a voice that attaches so much as a unit or tooltip to a
    // control fails the test.
    void declare (float*, const char*, const char*) override { ++otherKinds; }
};

// Both tests use this fixture, so every row of the table runs through each of them.
class WorldControls : public testing::TestWithParam<VoiceControls>
{
};

TEST_P (WorldControls, AreExactlyTheTabledOnesInOrder)
{
    const auto& expected = GetParam();
    auto voice = makeVoice (expected.id);
    // Fatal, because the lines below call through the pointer.
    ASSERT_NE (voice, nullptr) << expected.id;
    // The voices are pure generators: no audio goes in and two channels come out.
    EXPECT_EQ (voice->getNumInputs(), 0);
    EXPECT_EQ (voice->getNumOutputs(), 2);
    voice->init (rate);

    ControlRecorder ui;
    voice->buildUserInterface (&ui);
    EXPECT_EQ (ui.boxes, std::vector<std::string>{ expected.id });
    EXPECT_EQ (ui.closes, 1);
    EXPECT_EQ (ui.otherKinds, 0);
    // Fatal, because the loop indexes the recorded list by the expected one. With a shorter
    // recording it would read past the end.
    ASSERT_EQ (ui.controls.size(), expected.controls.size());
    for (size_t i = 0; i < expected.controls.size(); ++i)
    {
        const auto& want = expected.controls[i];
        const auto& got = ui.controls[i];
        // Adds the label to each failure in this pass; the bare numbers below would not tell which
        // control is meant.
        SCOPED_TRACE (want.label);
        // Compared by position, so two swapped controls fail at both places even if their values
        // are right.
        EXPECT_EQ (got.label, want.label);
        // Exact float equality holds because the table's literals round to the same floats as the
        // voice's own. A value written with fewer digits here would fail.
        EXPECT_EQ (got.init, want.init);
        EXPECT_EQ (got.min, want.min);
        EXPECT_EQ (got.max, want.max);
        EXPECT_EQ (got.step, want.step);
    }
}

TEST_P (WorldControls, StayFiniteAndBoundedAtEveryHostRateAndPitch)
{
    // Host notes reach from 8.18 Hz (note 0) to 12544 Hz (note 127), far
    // outside most "freq" ranges; low rates push fixed and tuned filter
    // corners to and past half the sample rate, high rates put low tuned
    // resonators close to 0 Hz.
    const auto& voice = GetParam();
    // Setting 0 stays empty and leaves the voice at its defaults, 1 takes all minima together and
    // 2 all maxima. Mixtures of the two ends are not rendered.
    std::vector<Controls> settings (3);
    for (const auto& c : voice.controls)
    {
        // These two are driven by the note itself, through the pitch and the gate events. Forcing
        // them to the ends of their ranges would undo the out-of-range pitches and the gate's
        // timing.
        if (c.label == "gate" || c.label == "freq")
            continue;
        settings[1][c.label] = c.min;
        settings[2][c.label] = c.max;
    }

    // Five rates, three pitches and three settings make 45 renders for each voice.
    for (int sampleRate : { 8000, 22050, 44100, 96000, 192000 })
        for (float pitch : { 8.1757989f, 440.0f, 12543.854f })
            for (const auto& controls : settings)
            {
                // A new voice for each render, so that no filter state from one rate or setting
                // leaks into the next.
                auto d = makeVoice (voice.id);
                ASSERT_NE (d, nullptr);
                // Half a second at each rate: 4000 frames at 8 kHz and 96000 at 192 kHz.
                const int length = sampleRate / 2;
                // The last argument is the frame where the gate falls. At 8 kHz the gate is up
                // from 0 to 2000, up again from 2008 to 3000, and the remaining 1000 frames are
                // release.
                auto spec = vexadaw::probe::note (sampleRate, length, pitch, 1.0f, length / 2);
                // The eight frames of low gate give the voice a new rise to react to while the
                // first note has hardly begun to fade.
                spec.gate.push_back ({ length / 2 + 8, 1.0f }); // a second note on ringing filters
                spec.gate.push_back ({ length * 3 / 4, 0.0f });
                spec.controls = controls;
                const auto out = vexadaw::probe::render (*d, spec);
                // Subtracting the addresses gives the setting's index, 0, 1 or 2. This works only
                // while controls is a reference into the vector; a copy would make the subtraction
                // meaningless.
                SCOPED_TRACE (voice.id + " at " + std::to_string (sampleRate) + " Hz, pitch " + std::to_string (pitch) +
                              ", setting " + std::to_string (&controls - &settings[0]));
                // Fatal, because both channels are indexed below.
                ASSERT_EQ (out.size(), 2u);
                // Checked before the peak, because comparisons with NaN are false and a search for
                // a maximum can pass over one.
                ASSERT_TRUE (vexadaw::probe::allFinite (out));
                // The bound lies well above full scale (8 is about 18 dB over 1). It is there to
                // catch resonators that build up without limit, and a loud note at extreme
                // settings may exceed 1.
                EXPECT_LT (vexadaw::probe::peak (out[0]), 8.0);
                // The two channels must carry the same signal to the last bit, so any stereo
                // treatment inside a voice fails here.
                EXPECT_TRUE (out[0] == out[1]);
            }
}

// Names each test after its voice instead of its index, so one voice can be picked with a test
// filter and keeps its name when rows are added.
INSTANTIATE_TEST_SUITE_P (World, WorldControls, testing::ValuesIn (voiceControls),
                          [] (const testing::TestParamInfo<VoiceControls>& p) { return p.param.id; });
} // namespace
} // namespace worldtest
