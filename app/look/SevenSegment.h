#pragma once

#include <juce_graphics/juce_graphics.h>

/** Seven-segment digits, as the tempo and time displays show them.

    Segment bits: a (top) 0x40, b (upper right) 0x20, c (lower right) 0x10,
    d (bottom) 0x08, e (lower left) 0x04, f (upper left) 0x02, g (middle) 0x01. */
namespace SevenSegment
{
/** The lit segments of '0'..'9' and '-'; 0 for every other character. */
int segmentsFor (juce::juce_wchar c);

/** Horizontal space the text takes at this digit height: digits and '-' take
    0.52 h * 1.34, '.' a dot advance, every other character nothing. */
float textWidth (const juce::String& text, float height);
} // namespace SevenSegment

/** Draws the text as seven-segment digits right-aligned in the area (a long
    text may start left of it). Unlit segments show at alpha 0.1; characters
    other than digits, '-' and '.' are skipped. Builds no paths. */
void drawSevenSegment (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour);
