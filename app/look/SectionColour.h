#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colour of a song section's marker (ruler, piano roll, window): one of
    accent, green, violet, orange, gold, picked by a hash of the name's letters
    a to z in lower case, so names that differ only in case, digits or
    punctuation share a colour. A name without letters hashes as given. */
juce::Colour sectionColour (const juce::String& name);
