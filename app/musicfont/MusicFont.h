#pragma once

// The Bravura music font compiled into the program (SMuFL code points).

#include <juce_graphics/juce_graphics.h>

namespace vexadaw
{

// The typeface, created once on first use from the embedded font; null when
// the program was built without the font or the font cannot be read.
// Message thread only.
juce::Typeface::Ptr bravuraTypeface();

// The music font at a staff space of `space` pixels: one em is four staff
// spaces, as SMuFL lays glyphs out (a black notehead is one space high).
// JUCE sizes a font by ascent + descent, which is about 4 em in Bravura, so
// the height is scaled by the typeface's own measured ratio. Without the
// typeface: the default font at height 3 * space.
juce::Font musicFontForSpace (float space);

// JUCE font height per em of the typeface (about 4.02 for Bravura); 0
// without the typeface.
float bravuraHeightPerEm();

// The embedded font file (empty without the font).
const char* bravuraData();
int bravuraSize();

// Tests withhold the typeface to exercise the fallback painters.
void setBravuraWithheld (bool withheld);

} // namespace vexadaw
