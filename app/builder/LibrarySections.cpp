/*
 * Sorts sound names into library sections by keyword and gives each section a title and a colour.
 * Both public functions go through the same lookup in one constant table, so the title and colour
 * of a name always belong together.
 */
#include "LibrarySections.h"

#include <initializer_list>

namespace vexadaw
{
namespace
{
struct Section
{
    const char* name;
    std::initializer_list<const char*> keywords;
    juce::uint32 argb;
};

// Order matters: the first section with a matching keyword wins, so "fx_"
// beats every instrument word and DRUMS' "808" beats BASS' "sub".
const Section sections[] = {
    { "FX",
      { "fx_", "reverb", "delay", "filter", "saturate", "widen", "pump", "trim", "brickwall", "compress" },
      0xff9aa7ff },
    { "MALLETS + BELLS",
      { "marimba", "kalimba", "steel", "vibra", "log_", "bell", "glock", "harp", "chime" },
      0xff81c995 },
    { "DRUMS",
      { "kick", "snare", "hat", "clap", "perc", "808", "909", "drum", "shaker", "rim", "cymbal", "tom", "timpani",
        "clave" },
      0xffe8837b },
    { "BASS", { "bass", "sub", "reese", "wobble" }, 0xffc792ea },
    { "KEYS", { "key", "organ", "rhodes", "clav", "piano", "accordion" }, 0xfff2d97f },
    { "BRASS + WINDS", { "brass", "sax", "horn", "trumpet" }, 0xfff8b48a },
    { "LEADS", { "lead", "saw", "pluck", "acid", "arp", "flute", "whistle" }, 0xff6cd9d3 },
    { "PADS + VOICES", { "pad", "string", "vox", "choir", "drone" }, 0xff7aa2f7 },
};

// Has no keywords because it is returned only after the whole table has failed to match.
const Section fallback{ "WORLD + MORE", {}, 0xff8fa1b3 };

const Section& sectionOf (const juce::String& name)
{
    // Keywords match anywhere in the name, and only the name is lower-cased, so a keyword with a
    // capital letter would never match. "Clave" stops at DRUMS, while "Clavinet" passes it and
    // matches "clav" in KEYS.
    const auto lower = name.toLowerCase();

    for (auto& section : sections)
        for (auto* keyword : section.keywords)
            if (lower.contains (keyword))
                return section;

    return fallback;
}
} // namespace

const char* librarySectionOf (const juce::String& name)
{
    return sectionOf (name).name;
}

juce::Colour librarySectionColour (const juce::String& name)
{
    return juce::Colour (sectionOf (name).argb);
}

} // namespace vexadaw
