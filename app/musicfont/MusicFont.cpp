/*
 * Serves the embedded music font as one shared typeface, and as fonts sized so that glyphs fit a
 * given staff space. The typeface is loaded once, measured once through its notehead, and that
 * ratio turns an em size into a JUCE height. A missing typeface shows up as a null pointer or a
 * ratio of 0, which leads to the default font.
 */
#include "musicfont/MusicFont.h"

#include "BravuraFontData.h"

namespace vexadaw
{

namespace
{
bool withheldFlag = false;
}

const char* bravuraData()
{
    return BravuraFont::Bravura_otf;
}

int bravuraSize()
{
    return BravuraFont::Bravura_otfSize;
}

void setBravuraWithheld (bool withheld)
{
    withheldFlag = withheld;
}

float bravuraHeightPerEm()
{
    // The black notehead (U+E0A4) spans exactly one staff space, a quarter em.
    static const float ratio = []
    {
        const auto face = bravuraTypeface();
        if (face == nullptr)
            return 0.0f;
        const float height = 400.0f;
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (face).withHeight (height), juce::String::charToString (0xE0A4), 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        const float head = path.getBounds().getHeight();
        // A head 25 high at height 400 gives 400 / (4 * 25) = 4; an empty outline gives 0 instead
        // of a division by zero.
        return head > 0.0f ? height / (4.0f * head) : 0.0f;
    }();
    return bravuraTypeface() != nullptr ? ratio : 0.0f;
}

juce::Font musicFontForSpace (float space)
{
    const auto face = bravuraTypeface();
    if (face == nullptr || bravuraHeightPerEm() <= 0.0f)
        return juce::Font (3.0f * space);
    return juce::Font (face).withHeight (4.0f * space * bravuraHeightPerEm());
}

juce::Typeface::Ptr bravuraTypeface()
{
    static const juce::Typeface::Ptr face = []
    {
        if (bravuraSize() <= 0 || bravuraData() == nullptr)
            return juce::Typeface::Ptr();
        return juce::Typeface::createSystemTypefaceFor (bravuraData(), static_cast<size_t> (bravuraSize()));
    }();
    // Tested on each call, outside the cached value, so withholding hides the face without
    // unloading it.
    return withheldFlag ? juce::Typeface::Ptr() : face;
}

} // namespace vexadaw
