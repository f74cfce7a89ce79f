#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vexadaw::test
{

/** A software renderer that also notes every glyph it draws: the font, the
    glyph number and the glyph's outline bounds on the image, and whether
    any of it falls inside the clip (a glyph clipped away is not seen). Paint
    a component through it to check what text the user sees where, and in
    which face and size. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        juce::Font font;
        int number = 0;
        juce::Rectangle<float> bounds;
        bool visible = false;
    };

    explicit GlyphRecorder (const juce::Image& image)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
    {
    }

    std::vector<Glyph> glyphs;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        const auto local = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                               .followedBy (t);
        const auto user = outline.getBoundsTransformed (local);
        Glyph glyph{ font, glyphNumber, outline.getBoundsTransformed (stack->transform.getTransformWith (local)),
                     false };
        glyph.visible = ! user.isEmpty() && clipRegionIntersects (user.getSmallestIntegerContainer());
        glyphs.push_back (glyph);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    /** The glyphs of a component and its children painted as on screen, in
        the component's coordinates. */
    static std::vector<Glyph> of (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            c.paintEntireComponent (g, true);
        }
        return recorder.glyphs;
    }

    /** The glyph numbers a text is drawn with in a font (spaces draw none). */
    static juce::Array<int> numbersOf (const juce::Font& font, const juce::String& text)
    {
        juce::Array<int> numbers;
        juce::Array<float> offsets;
        font.getGlyphPositions (text.removeCharacters (" "), numbers, offsets);
        return numbers;
    }

    /** The runs of visible glyphs that spell a text in the font they were
        drawn with: each run's glyphs in order. */
    static std::vector<std::vector<Glyph>> find (const std::vector<Glyph>& glyphs, const juce::String& text)
    {
        std::vector<std::vector<Glyph>> runs;
        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            if (! glyphs[i].visible)
                continue;
            const auto numbers = numbersOf (glyphs[i].font, text);
            if (numbers.isEmpty() || i + (size_t)numbers.size() > glyphs.size())
                continue;
            bool match = true;
            for (int k = 0; k < numbers.size() && match; ++k)
                match = glyphs[i + (size_t)k].number == numbers[k] &&
                        glyphs[i + (size_t)k].font.getTypefaceName() == glyphs[i].font.getTypefaceName();
            if (match)
                runs.emplace_back (glyphs.begin() + (long)i, glyphs.begin() + (long)i + numbers.size());
        }
        return runs;
    }

    static juce::Rectangle<float> boundsOf (const std::vector<Glyph>& run)
    {
        juce::Rectangle<float> r;
        for (const auto& g : run)
            r = r.isEmpty() ? g.bounds : r.getUnion (g.bounds);
        return r;
    }
};

} // namespace vexadaw::test
