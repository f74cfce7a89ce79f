/*
 * Checks which library section a name is sorted into and which colour it gets. Both tests walk a
 * table of names and expected results, and they pin the outcome where a name could fit several
 * sections.
 */
#include "builder/LibrarySections.h"

#include <gtest/gtest.h>

using namespace vexadaw;

TEST (LibrarySections, FirstMatchingSectionInTableOrderWins)
{
    // With words of two sections the earlier section wins: fx_bell is FX, not a bell. The pair
    // clave and clav_funk shows that a longer word must be tried before the shorter one it
    // contains. Case is ignored, and names without a match, the empty one included, end in WORLD +
    // MORE.
    const std::pair<const char*, const char*> cases[] = {
        { "sub_808_slide", "DRUMS" },
        { "log_drum", "MALLETS + BELLS" },
        { "steel_pan", "MALLETS + BELLS" },
        { "cowbell", "MALLETS + BELLS" },
        { "fmbell", "MALLETS + BELLS" },
        { "harpsichord", "MALLETS + BELLS" },
        { "fx_bass_grit", "FX" },
        { "fx_bell", "FX" },
        { "clave", "DRUMS" },
        { "clav_funk", "KEYS" },
        { "pan_flute", "LEADS" },
        { "flute_lead", "LEADS" },
        { "vox_pad", "PADS + VOICES" },
        { "brass_stab", "BRASS + WINDS" },
        { "reese", "BASS" },
        { "tuba", "WORLD + MORE" },
        { "conga", "WORLD + MORE" },
        { "rev_crash", "WORLD + MORE" },
        { "crash_noise", "WORLD + MORE" },
        { "ep_bright", "WORLD + MORE" },
        { "master_limiter", "WORLD + MORE" },
        { "test_sine", "WORLD + MORE" },
        { "", "WORLD + MORE" },
        { "KICK_808", "DRUMS" },
        { "Fx_Reverb", "FX" },
        { "\xc3\x84rger Pad", "PADS + VOICES" },
    };

    // The table holds UTF-8 bytes, which a plain juce::String constructor does not accept beyond
    // ASCII.
    for (auto& [name, section] : cases)
        EXPECT_STREQ (librarySectionOf (juce::String::fromUTF8 (name)), section) << name;
}

TEST (LibrarySections, ColourIsThatOfTheSection)
{
    // Values are 0xAARRGGBB, all fully opaque, and the nine colours differ from one another.
    const std::pair<const char*, juce::uint32> cases[] = {
        { "fx_delay", 0xff9aa7ff },  { "marimba", 0xff81c995 }, { "snare", 0xffe8837b },
        { "wobble", 0xffc792ea },    { "organ", 0xfff2d97f },   { "sax", 0xfff8b48a },
        { "acid_line", 0xff6cd9d3 }, { "choir", 0xff7aa2f7 },   { "didgeridoo", 0xff8fa1b3 },
    };

    for (auto& [name, argb] : cases)
        EXPECT_EQ (librarySectionColour (name).getARGB(), argb) << name;
}
