#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vexadaw
{

/** The section of the sound library that a sound name falls in: "FX",
    "MALLETS + BELLS", "DRUMS", "BASS", "KEYS", "BRASS + WINDS", "LEADS",
    "PADS + VOICES", or "WORLD + MORE" when no keyword matches. The name is
    lower-cased and searched for each section's keywords in a fixed order;
    the first match decides. Pure; any thread; never fails. The returned
    text has static lifetime. */
const char* librarySectionOf (const juce::String& name);

/** The ARGB colour of the section that librarySectionOf gives for the name. */
juce::Colour librarySectionColour (const juce::String& name);

} // namespace vexadaw
