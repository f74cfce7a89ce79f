#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vexadaw
{
struct SongTrack;
}

/** A track's colour: its colour text when that is "#" and exactly six hex
    digits (an opaque colour), else entry index mod 10 of the track palette.
    A malformed text such as "#abc" falls back to the palette rather than
    giving a transparent track. */
juce::Colour trackColour (const vexadaw::SongTrack& track, int index);

/** The same rule over the colour text alone. */
juce::Colour trackColourFor (const juce::String& colourText, int index);

/** Entry index mod 10 of the ten-colour track palette (negative indices wrap). */
juce::Colour trackPaletteColour (int index);
