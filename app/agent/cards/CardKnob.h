#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vexadaw
{

/** The small rotary knob of the inspector cards: a value arc over 270
    degrees from the lower left (225 degrees, clockwise from up), a pointer
    and a lit tip. `proportion` is clamped to 0..1; a dimmed knob (a settled
    card) is drawn at half strength. Message thread; no state. */
void drawKnob (juce::Graphics& g, float centreX, float centreY, float radius, float proportion, juce::Colour colour,
               bool dimmed);

} // namespace vexadaw
