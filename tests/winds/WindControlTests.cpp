// The controls of the trumpet, saxophones, end-blown flutes, double reeds, bagpipes and free reeds exactly as the hosts
// and the song files see them (labels, order, defaults, ranges and steps), and finite output at every host rate and
// pitch with the controls at their limits.

#include "leads/VoiceChecks.h"

namespace voicetest
{
namespace
{
// Each control is given as label, default, minimum, maximum and step, and the rows are in
// alphabetical order, with gateButton where "gate" would sort. Take care with the near-identical
// labels vibrate and vibrato: the first is a rate, the second a depth. Units differ between voices
// under one label: bright runs from 0 to 1 on the trumpet and sax_reed, but in the thousands on
// the zurna, bagpipes and harmonica.
const VoiceControls voiceControls[] = {
    { "trumpet_lead",
      { { "attack", 0.02f, 0.004f, 0.2f, 0.001f },
        { "bright", 0.6f, 0.0f, 1.0f, 0.01f },
        { "freq", 440.0f, 80.0f, 2500.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "vibrato", 0.5f, 0.0f, 1.0f, 0.01f } } },
    { "sax_reed",
      { { "attack", 0.03f, 0.005f, 0.3f, 0.001f },
        { "breath", 0.08f, 0.0f, 0.3f, 0.001f },
        { "bright", 0.3f, 0.0f, 1.0f, 0.01f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "growl", 0.0f, 0.0f, 1.0f, 0.01f },
        { "release", 0.14f, 0.02f, 1.0f, 0.001f },
        { "vibrato", 0.02f, 0.0f, 0.06f, 0.0001f } } },
    { "sax_section",
      { { "attack", 0.03f, 0.005f, 0.3f, 0.001f },
        { "breath", 0.05f, 0.0f, 0.2f, 0.001f },
        { "freq", 220.0f, 20.0f, 4000.0f, 0.001f },
        { "gain", 0.6f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "vibrato", 0.018f, 0.0f, 0.05f, 0.0001f } } },
    { "duduk",
      { { "attack", 0.05f, 0.005f, 0.5f, 0.001f },
        { "breath", 0.15f, 0.0f, 0.5f, 0.01f },
        { "cry", 0.012f, 0.0f, 0.04f, 0.0001f },
        { "cryrate", 4.5f, 0.0f, 7.0f, 0.01f },
        { "freq", 220.0f, 80.0f, 1500.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "release", 0.25f, 0.02f, 1.5f, 0.001f },
        { "scoop", 0.02f, 0.0f, 0.08f, 0.001f },
        { "warmth", 1800.0f, 600.0f, 4000.0f, 1.0f } } },
    { "ney",
      { { "attack", 0.06f, 0.005f, 0.4f, 0.001f },
        { "breath", 0.55f, 0.1f, 1.0f, 0.01f },
        { "freq", 392.0f, 80.0f, 2500.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "grace", 0.02f, 0.0f, 0.1f, 0.001f },
        { "release", 0.2f, 0.02f, 1.2f, 0.001f },
        { "vibrate", 5.0f, 0.0f, 8.0f, 0.01f },
        { "vibrato", 0.009f, 0.0f, 0.03f, 0.0001f },
        { "warmth", 5000.0f, 1500.0f, 9000.0f, 1.0f } } },
    { "shakuhachi",
      { { "attack", 0.05f, 0.005f, 0.4f, 0.001f },
        { "bend", 0.0f, -0.06f, 0.06f, 0.001f },
        { "breath", 0.45f, 0.0f, 0.8f, 0.01f },
        { "freq", 440.0f, 80.0f, 2500.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "muraiki", 0.5f, 0.0f, 1.0f, 0.01f },
        { "release", 0.25f, 0.02f, 1.5f, 0.001f },
        { "vibrate", 4.5f, 0.0f, 7.0f, 0.01f },
        { "vibrato", 0.01f, 0.0f, 0.03f, 0.0001f } } },
    { "zurna",
      { { "attack", 0.02f, 0.002f, 0.3f, 0.001f },
        { "bright", 7000.0f, 2000.0f, 12000.0f, 1.0f },
        { "buzz", 1.6f, 1.0f, 4.0f, 0.01f },
        { "freq", 440.0f, 120.0f, 2500.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "nasal", 1600.0f, 800.0f, 3500.0f, 1.0f },
        { "release", 0.12f, 0.02f, 1.0f, 0.001f },
        { "vibrate", 5.5f, 0.0f, 8.0f, 0.01f },
        { "vibrato", 0.006f, 0.0f, 0.025f, 0.0001f } } },
    { "bagpipes",
      { { "attack", 0.02f, 0.002f, 0.2f, 0.001f },
        { "bright", 6000.0f, 2000.0f, 10000.0f, 1.0f },
        { "drone", 116.5f, 55.0f, 240.0f, 0.1f },
        { "dronelevel", 0.5f, 0.0f, 1.0f, 0.01f },
        { "freq", 466.0f, 120.0f, 2000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "reed", 1.4f, 1.0f, 3.0f, 0.01f },
        { "release", 0.1f, 0.02f, 0.6f, 0.001f } } },
    { "bandoneon",
      { { "attack", 0.03f, 0.003f, 0.4f, 0.001f },
        { "bellows", 0.08f, 0.0f, 0.3f, 0.01f },
        { "bellowsrate", 4.5f, 0.0f, 8.0f, 0.01f },
        { "chiff", 0.25f, 0.0f, 1.0f, 0.01f },
        { "freq", 262.0f, 55.0f, 2000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "musette", 0.007f, 0.0f, 0.02f, 0.0001f },
        { "reed", 0.6f, 0.0f, 1.0f, 0.01f },
        { "release", 0.18f, 0.02f, 1.2f, 0.001f } } },
    { "harmonica",
      { { "attack", 0.02f, 0.001f, 0.4f, 0.001f },
        { "beat", 0.006f, 0.0f, 0.02f, 0.0001f },
        { "bend", 0.0f, -0.12f, 0.02f, 0.001f },
        { "bright", 3000.0f, 1000.0f, 6000.0f, 1.0f },
        { "cup", 1200.0f, 600.0f, 3000.0f, 1.0f },
        { "freq", 330.0f, 40.0f, 2000.0f, 0.001f },
        { "gain", 0.8f, 0.0f, 1.0f, 0.01f },
        gateButton,
        { "grit", 1.4f, 1.0f, 5.0f, 0.01f },
        { "release", 0.12f, 0.02f, 1.0f, 0.001f },
        { "vibrate", 5.0f, 0.0f, 8.0f, 0.01f },
        { "vibrato", 0.004f, 0.0f, 0.02f, 0.0001f } } },
};

// Takes a whole table row as its parameter, not a Behaviour, so both tests below run for each
// voice: ten rows make twenty tests. A voice added to the table gets both checks without further
// code.
class WindControls : public testing::TestWithParam<VoiceControls>
{
};

// Order counts as well as content, so a control that is added, dropped, renamed or moved in a
// voice needs the same edit in its row. Other tests lean on the defaults too: the harmonica's bend
// test expects its 330 Hz note, the bagpipes' drone test its 0.1 s release, and the bandoneon's
// bellows test its 4.5 Hz rate.
TEST_P (WindControls, AreExactlyTheTabledOnesInOrder)
{
    expectControls (GetParam());
}

// The row is the only input, so the limits tried here are the tabled ones. Widening a range in a
// voice and in its row therefore also asks for finite output at the new limit. This matters most
// for controls that go below zero, such as bend, and for rates and depths that may be exactly 0.
TEST_P (WindControls, StayFiniteAtEveryHostRateAndPitch)
{
    expectFiniteEverywhere (GetParam());
}

// The parameters are named by voice, so a failure points straight at the row and one voice can be
// run alone with a test filter. Two rows for the same voice would clash, as googletest needs
// distinct names.
INSTANTIATE_TEST_SUITE_P (Winds, WindControls, testing::ValuesIn (voiceControls), voiceName);
} // namespace
} // namespace voicetest
