/*
 * Turns the panel's size, the strip width and the strip counts into rectangles, and mouse
 * positions back into values, without keeping any state. Distances are anchored to the right edge:
 * the master comes first, the returns stand to its left, then the add-bus tab, and what remains to
 * the left of busAreaX() is the window the tracks scroll in. The scroll range and the thumb follow
 * from that window, and stripHeight() in turn depends on whether scrolling is needed.
 * stripLayout() then divides a single strip into rows.
 */
#include "MixerGeometry.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

int MixerGeometry::stripWidthFor (int panelWidth, int songTracks, int buses)
{
    const int n = songTracks + buses + 1;
    // With 8 tracks and 2 buses in 1000 px, n is 11 and (1000 - 66 - 22) / 11 gives 82.
    const int w = n > 1 ? (panelWidth - gap * n - 22) / n : panelWidth - 28;
    return juce::jlimit (76, 100, w);
}

int MixerGeometry::busAreaX() const
{
    const int w = stripWidth;
    if (buses <= 0)
        return width - w - 38;
    return width - w - (w + gap) * buses - 40;
}

int MixerGeometry::busStripX (int bus) const
{
    const int w = stripWidth;
    return (width - w - 10) - (buses - bus) * (w + gap) - 2;
}

int MixerGeometry::maxScrollX() const
{
    // Fully scrolled, the last track ends 12 px before busAreaX(); the range is 0 when the tracks
    // fit.
    return std::max (0, songTracks * (stripWidth + gap) - busAreaX() + 14);
}

int MixerGeometry::stripHeight() const
{
    return std::min (1040, maxScrollX() > 0 ? height - 16 - 12 : height - 16);
}

MixerGeometry::Thumb MixerGeometry::scrollThumb (int scrollX) const
{
    const float length = (float)(busAreaX() - 20);
    const int maxScroll = maxScrollX();
    Thumb t;
    t.width = length * length / std::max (1.0f, (float)maxScroll + length);
    if (t.width < 25.0f)
        t.width = 24.0f;
    t.x = 8.0f + (float)scrollX * (length - t.width) / (float)std::max (1, maxScroll);
    t.y = (float)(stripHeight() + 12);
    t.height = 6.0f;
    return t;
}

int MixerGeometry::scrollFromBar (float x) const
{
    const float length = (float)(busAreaX() - 20);
    // Inverts scrollThumb(); the thumb's width does not depend on the scroll position, so
    // scrollThumb (0) serves for any.
    const auto t = scrollThumb (0);
    const int maxScroll = maxScrollX();
    const double span = std::max (1.0, (double)(length - t.width));
    const auto scroll = (int)std::lround ((double)maxScroll * ((double)x - 8.0) / span);
    return juce::jlimit (0, maxScroll, scroll);
}

juce::Rectangle<int> MixerGeometry::trackStrip (int index, int scrollX) const
{
    return { index * (stripWidth + gap) - scrollX + 8, 8, stripWidth, stripHeight() };
}

juce::Rectangle<int> MixerGeometry::busStrip (int bus) const
{
    return { busStripX (bus), 8, stripWidth, stripHeight() };
}

juce::Rectangle<int> MixerGeometry::masterStrip() const
{
    return { width - stripWidth - 10, 8, stripWidth, stripHeight() };
}

juce::Rectangle<int> MixerGeometry::addBusTab() const
{
    return { busAreaX(), 8, 20, stripHeight() };
}

//==============================================================================
int insertSlotAt (const juce::Rectangle<int>& insertsRow, int slotCount, juce::Point<int> point)
{
    const auto area = insertsRow.toFloat().reduced (3.0f, 2.0f);
    const auto p = point.toFloat();
    if (slotCount <= 0 || ! area.contains (p))
        return -1;
    const int shown = juce::jmin (3, slotCount);
    const float usable = area.getWidth() - (slotCount > 3 ? 12.0f : 0.0f);
    if (p.x >= area.getX() + usable)
        return 3;
    // Five effects in a 64 px area leave 52 px: chips of 16 px every 18 px, so 17 px in is a gap
    // (-1) and 20 px in is slot 1.
    const float chipWidth = (usable - 2.0f * (float)(shown - 1)) / (float)shown;
    const int k = juce::jlimit (0, shown - 1, (int)((p.x - area.getX()) / (chipWidth + 2.0f)));
    return p.x < area.getX() + (float)k * (chipWidth + 2.0f) + chipWidth ? k : -1;
}

StripRows stripLayout (juce::Rectangle<int> strip, bool isMaster)
{
    const int x = strip.getX(), y = strip.getY(), w = strip.getWidth(), h = strip.getHeight();
    const int iw = w >= 13 ? w - 12 : 0;
    const int ih = h >= 13 ? h - 12 : 0;
    const int ix = x + 6, iy = y + 6;

    // Each row takes its height from what the rows above left, so a short strip loses its lower
    // rows first and no height goes negative.
    const int a = std::min (ih, 16);
    const int b = std::min (ih - a, 12);
    const int c = std::min (ih - a - b, 14);
    const int r0 = ih - a - b - c;
    const int d = std::min (r0, 18);
    const int e = std::min (r0 - d, 17);

    StripRows out;
    int top = iy;
    const int heights[] = { a, b, c, d, e };
    for (int row = 0; row < 5; ++row)
    {
        out.rows[(size_t)row] = { ix, top, iw, heights[row] };
        top += heights[row];
    }

    const int r = r0 - d - e;
    const int g = std::min (r, 2);
    const int k = std::min (r - g, 14);
    out.rows[StripRows::fader] = { x + 16, top + g + 2, std::max (0, w - 32), std::max (0, r - g - k - 4) };
    out.rows[StripRows::readout] = { ix, iy + ih - k, iw, k };

    if (isMaster)
    {
        const auto& row1 = out.rows[StripRows::pan];
        // The master shows no pan, toggles or sends, so the VU spans those three rows, 44 px at
        // full height.
        juce::Rectangle<int> vu{ ix, row1.getY(), iw, out.rows[StripRows::inserts].getY() - row1.getY() };
        if (r0 == 0 || iw == 0)
            vu = row1;
        if (row1.getHeight() <= 0)
            vu = out.rows[StripRows::sends];
        out.rows[StripRows::vu] = vu;
    }
    return out;
}

double sendLevelAt (int sendsRowBottom, float mouseY)
{
    return juce::jlimit (-60.0, 0.0, ((double)sendsRowBottom + 14.0 - (double)mouseY) * 1.4 - 60.0);
}

double faderValueAt (const juce::Rectangle<int>& faderRow, float mouseY)
{
    // The divisor is at least 1, so an empty row does not divide by zero.
    return juce::jlimit (
        0.0, 1.0, ((double)faderRow.getBottom() - (double)mouseY) / std::max (1.0, (double)faderRow.getHeight()));
}

} // namespace vexadaw
