/*
 * Maps a font to one of the embedded faces and hands out its typeface. typefaceForFont is the way
 * through: faceFor picks a face from name and weight, typeface loads it or returns the one kept in
 * a static, and a null result leaves the font to the framework. sans and mono build fonts whose
 * names faceFor recognises, so they resolve by the same rule.
 */
#include "look/Fonts.h"

#include "VexaFontData.h"

namespace VexaFonts
{
Face faceFor (const juce::String& typefaceName, bool bold)
{
    // Matches by name alone: "DejaVu Sans Mono" in bold becomes monoBold.
    if (typefaceName == juce::Font::getDefaultMonospacedFontName() || typefaceName.containsIgnoreCase ("mono"))
        return bold ? Face::monoBold : Face::monoRegular;

    if (typefaceName == juce::Font::getDefaultSansSerifFontName() ||
        typefaceName == juce::Font::getDefaultSerifFontName())
        return bold ? Face::interSemiBold : Face::interRegular;

    return Face::framework;
}

namespace
{
juce::Typeface::Ptr load (const char* data, int size)
{
    // A negative size would become a huge size_t in the cast below.
    if (data == nullptr || size <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
}
} // namespace

juce::Typeface::Ptr typeface (Face face)
{
    // Function-local statics: each face is made once, on first use.
    switch (face)
    {
        case Face::interRegular:
        {
            // If load gives nullptr, the static keeps that too, so the data is not tried again.
            static const auto t = load (VexaFontData::InterRegular_otf, VexaFontData::InterRegular_otfSize);
            return t;
        }
        case Face::interSemiBold:
        {
            static const auto t = load (VexaFontData::InterSemiBold_otf, VexaFontData::InterSemiBold_otfSize);
            return t;
        }
        case Face::monoRegular:
        {
            static const auto t =
                load (VexaFontData::JetBrainsMonoRegular_ttf, VexaFontData::JetBrainsMonoRegular_ttfSize);
            return t;
        }
        case Face::monoBold:
        {
            static const auto t = load (VexaFontData::JetBrainsMonoBold_ttf, VexaFontData::JetBrainsMonoBold_ttfSize);
            return t;
        }
        case Face::framework:
            break;
    }
    return nullptr;
}

juce::Typeface::Ptr typefaceForFont (const juce::Font& font)
{
    const auto face = faceFor (font.getTypefaceName(), font.isBold());
    if (auto t = typeface (face))
        return t;
    // A regular face that is missing as well gives nullptr, which passes the font on to the
    // framework.
    if (face == Face::monoBold)
        return typeface (Face::monoRegular);
    if (face == Face::interSemiBold)
        return typeface (Face::interRegular);
    return nullptr;
}

juce::Font sans (float height, bool bold)
{
    // This constructor names no typeface, so the font carries the default sans-serif name that
    // faceFor sends to Inter.
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font mono (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace VexaFonts
