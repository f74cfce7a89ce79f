#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace faces
{

/** The component and its children painted by the software renderer into a
    new ARGB image of the component's size, cleared to transparent first.
    Needs no display. Message thread. */
juce::Image paintToImage (juce::Component&);

/** Writes the image as PNG to the file through a temporary file beside it
    (an existing file of that name is replaced only once the PNG is whole).
    False when the file cannot be written or the image not encoded. */
bool writePng (const juce::Image&, const juce::File&);

} // namespace faces
