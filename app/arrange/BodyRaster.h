#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vexadaw
{

/** Anti-aliased drawing straight into the lane body's opaque picture, for
    the shapes a dense lane has by the thousand.

    The framework's rasteriser builds an edge table per shape, which for a
    note pill costs more than its few dozen pixels, and for a line flatter
    than about 1 in 32 puts hundreds of edge points on each scanline (a
    stroke across a zoomed-in lane took milliseconds). These shapes are
    simple enough to cover exactly: every pixel is blended with the share of
    it the shape covers, from box overlaps along straight edges and a
    distance to the corner or to the line elsewhere.

    The picture must be an RGB software image; nothing else may draw into
    it while this object holds its pixels except through the same thread
    in order (a Graphics on the same picture draws immediately). */
class BodyRaster
{
public:
    explicit BodyRaster (juce::Image& target);

    /** Pills narrower than this are gathered by tinyPill. */
    static constexpr float tinyWidth = 3.0f;

    /** One note pill at (x, y), `width` wide and 8 px tall: a soft glow from
        6 px wide, the fill, a shine from 5 px wide, a dark outline weighted
        by `arrival`, and for a selected note a white wash and ring. */
    void notePill (float x, float y, float width, juce::Colour colour, float arrival, bool lit);

    /** A line through the points, `thickness` wide, with round joins and
        ends. */
    void polyline (const std::vector<juce::Point<float>>& points, float thickness, juce::Colour colour);

    /** Pills narrower than a few pixels (a far zoom of a dense track) are
        gathered instead of drawn: each adds its fill (of one colour, at its
        own opacity) and its dark outline to two masks that keep the
        strongest share per pixel, and finishTinyPills blends both once.
        Where such pills overlap, the picture shows them as one mark rather
        than darkening with every layer. */
    void beginTinyPills();
    void tinyPill (float x, float y, float width, float opacity);
    void finishTinyPills (juce::Colour colour);

    /** A rounded rectangle, filled (corner radius clamped to half the
        shorter side). */
    void fillRoundedRect (juce::Rectangle<float> r, float corner, juce::PixelARGB colour);
    /** The outline of a rounded rectangle, centred on its edge. */
    void strokeRoundedRect (juce::Rectangle<float> r, float corner, float thickness, juce::PixelARGB colour);

private:
    void blend (int x, int y, float coverage, juce::PixelARGB colour);
    void blendSpan (int x0, int x1, int y, float coverage, juce::PixelARGB colour);

    void markBox (std::vector<float>& mask, float x0, float y0, float x1, float y1, float weight);

    juce::Image::BitmapData pixels;
    bool gathering = false;
    int tinyLeft = 0, tinyRight = 0, tinyTop = 0, tinyBottom = 0;
};

} // namespace vexadaw
