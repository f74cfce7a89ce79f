/*
 * Paints antialiased shapes straight into the pixels of an RGB image. A shape works out which
 * share (0 to 1) of each pixel it covers, clamps its loops to the picture, and hands the share to
 * the blending helpers, which do no bounds check of their own. Very small pills take another path:
 * they are gathered into two masks between a begin and a finish call and blended once at the end.
 * Those masks, like the polyline's buffers, belong to the thread and not to the object, so two
 * gatherings on one thread must not overlap.
 */
#include "arrange/BodyRaster.h"

#include <cmath>

namespace vexadaw
{

namespace
{
// Length that two intervals share, 0 when they do not meet. Pixel column 3 (3 to 4) against a box
// starting at 3.25 gives 0.75.
float overlap (float a0, float a1, float b0, float b1)
{
    return juce::jmax (0.0f, juce::jmin (a1, b1) - juce::jmax (a0, b0));
}

/** The share of pixel (px, py) inside a rounded rectangle: box overlap,
    limited near a corner by the distance of the pixel centre to the
    corner's circle. */
float roundedCoverage (int px, int py, float x0, float y0, float x1, float y1, float radius)
{
    // Width share times height share is the exact covered area of a box with square corners; the
    // corner test below can only lower it.
    float c = overlap ((float)px, (float)px + 1.0f, x0, x1) * overlap ((float)py, (float)py + 1.0f, y0, y1);
    if (c <= 0.0f || radius < 0.25f)
        return c;
    const float cx = (float)px + 0.5f, cy = (float)py + 0.5f;
    // (ox, oy) is the centre of the nearest corner circle. On an axis where the pixel centre lies
    // between the circles it stays equal to the pixel's own coordinate, which means no corner
    // reaches the pixel and the box share stands.
    const float ox = cx < x0 + radius ? x0 + radius : cx > x1 - radius ? x1 - radius : cx;
    const float oy = cy < y0 + radius ? y0 + radius : cy > y1 - radius ? y1 - radius : cy;
    if (ox == cx || oy == cy)
        return c;
    const float d = std::sqrt ((cx - ox) * (cx - ox) + (cy - oy) * (cy - oy));
    // The share falls from 1 to 0 over one pixel across the arc: with radius 2.5, a centre 2.75
    // away gets 0.25. Taking the smaller of both shares keeps the straight edges' partial cover
    // near the corner.
    return juce::jmin (c, juce::jlimit (0.0f, 1.0f, radius + 0.5f - d));
}

/** Reused coverage buffers (the message thread paints; a fresh buffer per
    render would be mapped and unmapped every time). */
std::vector<float>& scratch (int which)
{
    // Slot 0 holds the polyline's coverage, slot 1 the fill mask of the tiny pills and slot 2
    // their edge mask. The slots are apart so that a polyline drawn during a gathering leaves the
    // masks intact.
    thread_local std::vector<float> buffers[3];
    return buffers[which];
}

// Two entries per column of the polyline's area: the first row it marked and the row after the
// last.
std::vector<int>& scratchRows()
{
    thread_local std::vector<int> rows;
    return rows;
}

// Projects p onto the line and holds the foot between a and b, so a segment ends in a round cap.
// When a equals b, t is 0 and the result is the distance to that point.
float segmentDistance (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const float length2 = ab.x * ab.x + ab.y * ab.y;
    float t = length2 > 0.0f ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / length2 : 0.0f;
    t = juce::jlimit (0.0f, 1.0f, t);
    const float dx = p.x - (a.x + ab.x * t), dy = p.y - (a.y + ab.y * t);
    return std::sqrt (dx * dx + dy * dy);
}
} // namespace

BodyRaster::BodyRaster (juce::Image& target)
    : pixels (target, juce::Image::BitmapData::readWrite)
{
    // The blending helpers cast the pixel memory to PixelRGB, so another format would be misread.
    jassert (target.getFormat() == juce::Image::RGB);
}

// Blends one pixel with the share rounded to 0..255: 0.5 becomes 128, and anything under about
// 0.002 is dropped. x and y must already lie inside the picture.
inline void BodyRaster::blend (int x, int y, float share, juce::PixelARGB colour)
{
    if (share <= 0.0f)
        return;
    const auto level = share >= 1.0f ? 255u : (juce::uint32) (share * 255.0f + 0.5f);
    if (level == 0)
        return;
    auto* pixel = reinterpret_cast<juce::PixelRGB*> (pixels.data + (size_t)y * (size_t)pixels.lineStride +
                                                     (size_t)x * (size_t)pixels.pixelStride);
    if (level >= 255)
        pixel->blend (colour);
    else
        pixel->blend (colour, level);
}

namespace
{
/** A rounded rectangle clamped to the picture, with the columns where no
    corner reaches (every pixel there is covered as much as its row). */
struct RoundedArea
{
    float x0, y0, x1, y1, radius;
    int left, right, top, bottom, middleLeft, middleRight;

    RoundedArea (juce::Rectangle<float> r, float corner, int width, int height)
        : x0 (r.getX())
        , y0 (r.getY())
        , x1 (r.getRight())
        , y1 (r.getBottom())
        , radius (juce::jmax (0.0f, juce::jmin (corner, r.getWidth() * 0.5f, r.getHeight() * 0.5f)))
    {
        // right and bottom are exclusive. Rounding outwards takes in the partly covered edge
        // pixels.
        left = juce::jmax (0, (int)std::floor (x0));
        right = juce::jmin (width, (int)std::ceil (x1));
        top = juce::jmax (0, (int)std::floor (y0));
        bottom = juce::jmin (height, (int)std::ceil (y1));
        // Limited so that left <= middleLeft <= middleRight even for an area off the picture; the
        // three runs of a row then neither overlap nor leave a gap. For x from 10.3 to 30.7 and
        // radius 2.5 the runs are columns 10 to 12, 13 to 27 and 28 to 30.
        middleLeft = juce::jlimit (left, juce::jmax (left, right), (int)std::ceil (x0 + juce::jmax (radius, 0.0f)));
        middleRight = juce::jlimit (middleLeft, juce::jmax (middleLeft, right), (int)std::floor (x1 - radius));
    }

    // The float sides are tested too, because a box of no width at x = 2.5 still rounds outwards
    // to one column.
    bool empty() const { return left >= right || top >= bottom || x1 <= x0 || y1 <= y0; }
    /** Whether no corner reaches into pixel row py. */
    bool straightRow (int py) const { return (float)py >= y0 + radius && (float)py + 1.0f <= y1 - radius; }
    // Where no corner reaches, the middle can start at the first fully covered column, so fewer
    // pixels need their own share: 11 instead of 13 for a box starting at 10.3 with radius 2.5.
    int rowMiddleLeft (int py) const
    {
        return straightRow (py) ? juce::jlimit (left, juce::jmax (left, right), (int)std::ceil (x0)) : middleLeft;
    }
    int rowMiddleRight (int py) const
    {
        return straightRow (py)
                   ? juce::jlimit (rowMiddleLeft (py), juce::jmax (rowMiddleLeft (py), right), (int)std::floor (x1))
                   : middleRight;
    }
    // The share of the middle columns in this row. They are covered over their full width, so only
    // the height counts, and the result equals at() there.
    float row (int py) const { return overlap ((float)py, (float)py + 1.0f, y0, y1); }
    float at (int px, int py) const { return roundedCoverage (px, py, x0, y0, x1, y1, radius); }
};
} // namespace

// Blends columns x0 up to but not including x1 with one share. The row and both ends must already
// be clamped to the picture.
void BodyRaster::blendSpan (int x0, int x1, int y, float share, juce::PixelARGB colour)
{
    if (x0 >= x1 || share <= 0.0f)
        return;
    const auto level = share >= 1.0f ? 255u : (juce::uint32) (share * 255.0f + 0.5f);
    if (level == 0)
        return;
    auto* pixel = reinterpret_cast<juce::PixelRGB*> (pixels.data + (size_t)y * (size_t)pixels.lineStride +
                                                     (size_t)x0 * (size_t)pixels.pixelStride);
    // Scaling the colour once before the loop spares a multiplication by the share at each pixel.
    if (level < 255)
        colour.multiplyAlpha ((int)level);
    for (int x = x0; x < x1; ++x, ++pixel)
        pixel->blend (colour);
}

void BodyRaster::fillRoundedRect (juce::Rectangle<float> r, float corner, juce::PixelARGB colour)
{
    const RoundedArea area (r, corner, pixels.width, pixels.height);
    if (area.empty())
        return;
    // Only the columns at the sides are measured pixel by pixel; the middle of the row has one
    // share and goes out as a span.
    for (int py = area.top; py < area.bottom; ++py)
    {
        const int middleLeft = area.rowMiddleLeft (py), middleRight = area.rowMiddleRight (py);
        for (int px = area.left; px < middleLeft; ++px)
            blend (px, py, area.at (px, py), colour);
        blendSpan (middleLeft, middleRight, py, area.row (py), colour);
        for (int px = middleRight; px < area.right; ++px)
            blend (px, py, area.at (px, py), colour);
    }
}

void BodyRaster::strokeRoundedRect (juce::Rectangle<float> r, float corner, float thickness, juce::PixelARGB colour)
{
    // A stroke along a rounded outline: the outline grown by half the
    // thickness, less the outline shrunk by it.
    const float h = thickness * 0.5f;
    // Limited before the half thickness is added or taken away, so both outlines keep the same
    // corner centres: corner 2.5 with thickness 0.8 gives radii 2.9 and 2.1.
    const float radius = juce::jmax (0.0f, juce::jmin (corner, r.getWidth() * 0.5f, r.getHeight() * 0.5f));
    const RoundedArea outer (r.expanded (h), radius + h, pixels.width, pixels.height);
    if (outer.empty())
        return;
    const auto shrunk = r.reduced (h);
    // When the stroke is as thick as the box or thicker, nothing is left inside to subtract and
    // the whole outer shape is filled.
    const bool hollow = shrunk.getWidth() > 0.0f && shrunk.getHeight() > 0.0f;
    const RoundedArea inner (hollow ? shrunk : juce::Rectangle<float>(), juce::jmax (0.0f, radius - h), pixels.width,
                             pixels.height);
    // The span must lie in the middle of both outlines, since only there is the difference of
    // their shares constant along a row. On rows well inside the box the two cancel to 0 and
    // blendSpan() returns at once.
    const int middleLeft = hollow ? juce::jmax (outer.middleLeft, inner.middleLeft) : outer.middleLeft;
    const int middleRight =
        juce::jmax (middleLeft, hollow ? juce::jmin (outer.middleRight, inner.middleRight) : outer.middleRight);
    const auto share = [&] (int px, int py) { return outer.at (px, py) - (hollow ? inner.at (px, py) : 0.0f); };
    for (int py = outer.top; py < outer.bottom; ++py)
    {
        for (int px = outer.left; px < middleLeft; ++px)
            blend (px, py, share (px, py), colour);
        blendSpan (middleLeft, middleRight, py, outer.row (py) - (hollow ? inner.row (py) : 0.0f), colour);
        for (int px = middleRight; px < outer.right; ++px)
            blend (px, py, share (px, py), colour);
    }
}

// Draws one pill, 8 pixels high, from the bottom layer up: glow, body, highlight, dark outline,
// then the lit overlay. The layers are blended over each other, so their order shows. `arrival`
// scales only the dark outline; glow, body and highlight take their opacity from the alpha of `c`.
void BodyRaster::notePill (float x, float y, float width, juce::Colour c, float arrival, bool lit)
{
    if (width >= 6.0f)
    {
        // The glow fades in between widths 6 and 18, so it does not pop up while zooming: at width
        // 12 it has half strength, 0.15 of the colour's alpha.
        const float u = juce::jlimit (0.0f, 1.0f, (width - 6.0f) / 12.0f);
        if (u > 0.01f)
            fillRoundedRect ({ x - 1.5f, y - 1.5f, width + 3.0f, 11.0f }, 4.0f,
                             c.withAlpha (c.getFloatAlpha() * u * 0.3f).getPixelARGB());
    }
    const float corner = juce::jmin (width * 0.42f, 2.5f);
    fillRoundedRect ({ x, y, width, 8.0f }, corner, c.getPixelARGB());
    if (width >= 5.0f)
        fillRoundedRect ({ x + 0.5f, y + 0.5f, width - 1.0f, 3.0f }, 1.8f,
                         juce::Colours::white.withAlpha (c.getFloatAlpha() * 0.22f).getPixelARGB());
    strokeRoundedRect ({ x, y, width, 8.0f }, corner, 0.8f,
                       juce::Colours::black.withAlpha (arrival * 0.25f).getPixelARGB());
    if (lit)
    {
        // The fixed corner is cut to half the width by RoundedArea, so a pill 3 pixels wide gets
        // 1.5.
        fillRoundedRect ({ x, y, width, 8.0f }, 2.5f, juce::Colours::white.withAlpha (0.3f).getPixelARGB());
        strokeRoundedRect ({ x - 1.0f, y - 1.0f, width + 2.0f, 10.0f }, 3.0f, 1.1f,
                           juce::Colours::white.withAlpha (0.92f).getPixelARGB());
    }
}

// Starts a gathering: clears both masks at the size of the picture. Must come before the first
// tinyPill().
void BodyRaster::beginTinyPills()
{
    const auto size = (size_t)juce::jmax (0, pixels.width) * (size_t)juce::jmax (0, pixels.height);
    scratch (1).assign (size, 0.0f);
    scratch (2).assign (size, 0.0f);
    gathering = true;
    // An inside-out box, left at the far side and right at 0, so that the first mark sets it and a
    // gathering without pills blends nothing.
    tinyLeft = pixels.width;
    tinyTop = pixels.height;
    tinyRight = tinyBottom = 0;
}

// Writes a box's coverage times `weight` into a mask and widens the touched area. The mask must
// have been sized by beginTinyPills(), as its rows are pixels.width long.
void BodyRaster::markBox (std::vector<float>& mask, float x0, float y0, float x1, float y1, float weight)
{
    const int left = juce::jmax (0, (int)std::floor (x0)), right = juce::jmin (pixels.width, (int)std::ceil (x1));
    const int top = juce::jmax (0, (int)std::floor (y0)), bottom = juce::jmin (pixels.height, (int)std::ceil (y1));
    if (left >= right || top >= bottom)
        return;
    tinyLeft = juce::jmin (tinyLeft, left);
    tinyRight = juce::jmax (tinyRight, right);
    tinyTop = juce::jmin (tinyTop, top);
    tinyBottom = juce::jmax (tinyBottom, bottom);
    for (int py = top; py < bottom; ++py)
    {
        const float cy = overlap ((float)py, (float)py + 1.0f, y0, y1) * weight;
        float* row = mask.data() + (size_t)py * (size_t)pixels.width;
        // The larger value wins instead of the sum, so pills lying on each other do not grow more
        // opaque.
        for (int px = left; px < right; ++px)
            row[px] = juce::jmax (row[px], overlap ((float)px, (float)px + 1.0f, x0, x1) * cy);
    }
}

// Records a pill with square corners and paints nothing yet. Its opacity goes into the fill mask,
// because the finish uses one colour for the whole gathering; the edge is marked at full weight
// and gets its faintness there.
void BodyRaster::tinyPill (float x, float y, float width, float opacity)
{
    jassert (gathering);
    markBox (scratch (1), x, y, x + width, y + 8.0f, opacity);
    // The outline, centred on the edge: four strips that do not overlap.
    auto& edge = scratch (2);
    // The top and bottom strips take the corners, so the side strips run only from y + 0.4 to y +
    // 7.6.
    markBox (edge, x - 0.4f, y - 0.4f, x + width + 0.4f, y + 0.4f, 1.0f);
    markBox (edge, x - 0.4f, y + 7.6f, x + width + 0.4f, y + 8.4f, 1.0f);
    markBox (edge, x - 0.4f, y + 0.4f, x + 0.4f, y + 7.6f, 1.0f);
    markBox (edge, x + width - 0.4f, y + 0.4f, x + width + 0.4f, y + 7.6f, 1.0f);
}

// Blends the gathered masks and ends the gathering; without a begin it does nothing. However many
// pills cover a pixel, it gets at most one fill and one edge blend.
void BodyRaster::finishTinyPills (juce::Colour colour)
{
    if (! gathering)
        return;
    gathering = false;
    const auto& fill = scratch (1);
    const auto& edge = scratch (2);
    // The alpha of `colour` is dropped, since the fill mask already carries each pill's opacity.
    const auto solid = colour.withAlpha (1.0f).getPixelARGB();
    const auto dark = juce::Colours::black.withAlpha (0.25f).getPixelARGB();
    for (int py = tinyTop; py < tinyBottom; ++py)
    {
        const size_t row = (size_t)py * (size_t)pixels.width;
        for (int px = tinyLeft; px < tinyRight; ++px)
        {
            blend (px, py, fill[row + (size_t)px], solid);
            // The edge goes over the fill of all pills at this pixel, so an outline stays visible
            // where a neighbour overlaps it.
            blend (px, py, edge[row + (size_t)px], dark);
        }
    }
}

void BodyRaster::polyline (const std::vector<juce::Point<float>>& points, float thickness, juce::Colour colour)
{
    if (points.empty() || pixels.width <= 0 || pixels.height <= 0)
        return;
    const float r = thickness * 0.5f;

    // The pixels within reach of the line, clamped to the picture.
    float lowX = points.front().x, highX = lowX, lowY = points.front().y, highY = lowY;
    for (const auto& p : points)
    {
        lowX = juce::jmin (lowX, p.x);
        highX = juce::jmax (highX, p.x);
        lowY = juce::jmin (lowY, p.y);
        highY = juce::jmax (highY, p.y);
    }
    // A pixel is touched up to r + 0.5 from its centre, so a margin of r + 1 loses none.
    const int left = juce::jmax (0, (int)std::floor (lowX - r - 1.0f));
    const int right = juce::jmin (pixels.width, (int)std::ceil (highX + r + 1.0f));
    const int top = juce::jmax (0, (int)std::floor (lowY - r - 1.0f));
    const int bottom = juce::jmin (pixels.height, (int)std::ceil (highY + r + 1.0f));
    if (left >= right || top >= bottom)
        return;
    const int areaWidth = right - left;

    // The share each pixel gets is the largest any segment gives it, so
    // joins and crossings are not blended twice. Each column remembers the
    // rows it got, so that only those are blended.
    auto& coverage = scratch (0);
    coverage.assign ((size_t)areaWidth * (size_t)(bottom - top), 0.0f);
    auto& rows = scratchRows();
    rows.assign ((size_t)areaWidth * 2, 0);
    for (int i = 0; i < areaWidth; ++i)
    {
        // An empty range, first row at the bottom and end at the top: a column that no segment
        // reaches is skipped when blending.
        rows[(size_t)i * 2] = bottom;
        rows[(size_t)i * 2 + 1] = top;
    }
    // Records one segment's coverage in the buffer; the picture is only changed once all segments
    // are in.
    const auto mark = [&] (juce::Point<float> a, juce::Point<float> b)
    {
        const int x0 = juce::jmax (left, (int)std::floor (juce::jmin (a.x, b.x) - r - 1.0f));
        const int x1 = juce::jmin (right, (int)std::ceil (juce::jmax (a.x, b.x) + r + 1.0f));
        const float dx = b.x - a.x, slope = std::abs (dx) > 1e-6f ? (b.y - a.y) / dx : 0.0f;
        // For a nearly vertical segment the height at a column says little, and dividing by a tiny
        // dx would blow up, so its columns scan the segment's whole height.
        const bool steep = std::abs (dx) <= 1e-6f || std::abs (slope) > 4.0f;
        // A pixel centre within r + 0.5 of the line lies at most this far
        // above or below the line's height at that centre.
        const float reach = (r + 0.5f) * std::sqrt (1.0f + slope * slope) + 1.0f;
        for (int px = x0; px < x1; ++px)
        {
            int y0 = 0, y1 = 0;
            if (! steep)
            {
                // Held to the segment's ends, so the columns beyond them, which the round cap
                // reaches, use the end's height and not the line drawn on past it.
                const float cx = juce::jlimit (juce::jmin (a.x, b.x), juce::jmax (a.x, b.x), (float)px + 0.5f);
                const float cy = a.y + (cx - a.x) * slope;
                y0 = juce::jmax (top, (int)std::floor (cy - reach));
                y1 = juce::jmin (bottom, (int)std::ceil (cy + reach));
            }
            else
            {
                y0 = juce::jmax (top, (int)std::floor (juce::jmin (a.y, b.y) - r - 1.0f));
                y1 = juce::jmin (bottom, (int)std::ceil (juce::jmax (a.y, b.y) + r + 1.0f));
            }
            if (y0 >= y1)
                continue;
            float* column = coverage.data() + (size_t)(px - left);
            for (int py = y0; py < y1; ++py)
            {
                const float d = segmentDistance ({ (float)px + 0.5f, (float)py + 0.5f }, a, b);
                // Full share up to r - 0.5 from the line, then down to 0 at r + 0.5: with
                // thickness 2, a centre 1.2 away gets 0.3. A line thinner than 1 never reaches
                // full share.
                const float c = r + 0.5f - d;
                if (c <= 0.0f)
                    continue;
                auto& cell = column[(size_t)(py - top) * (size_t)areaWidth];
                cell = juce::jmax (cell, juce::jmin (c, 1.0f));
            }
            auto& low = rows[(size_t)(px - left) * 2];
            auto& high = rows[(size_t)(px - left) * 2 + 1];
            // The range spans all segments crossing this column. Rows between them that none
            // touched hold 0, which blend() skips.
            low = juce::jmin (low, y0);
            high = juce::jmax (high, y1);
        }
    };
    // A single point has no segment, so it is drawn as a round dot by a segment of no length.
    if (points.size() == 1)
        mark (points.front(), points.front());
    for (size_t i = 0; i + 1 < points.size(); ++i)
        mark (points[i], points[i + 1]);

    const auto argb = colour.getPixelARGB();
    // Each pixel is blended once with its largest share, so a translucent line stays even where it
    // crosses itself.
    for (int px = left; px < right; ++px)
        for (int py = rows[(size_t)(px - left) * 2]; py < rows[(size_t)(px - left) * 2 + 1]; ++py)
            blend (px, py, coverage[(size_t)(py - top) * (size_t)areaWidth + (size_t)(px - left)], argb);
}

} // namespace vexadaw
