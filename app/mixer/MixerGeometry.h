#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace vexadaw
{

/** Where everything of the mixer desk lies, as pure functions of the panel's
    size, the strip width and the strip counts. All values are component
    pixels. Track strips scroll horizontally; the bus strips, the add-bus tab
    and the master strip stay fixed at the right edge. */
struct MixerGeometry
{
    int width = 0, height = 0;
    int stripWidth = 76; ///< w, 76..100
    int trackStrips = 0; ///< T: strips with a lane (min of lane count and song tracks)
    int songTracks = 0;  ///< T': the song's track count (sets the width and the scroll range)
    int buses = 0;       ///< B

    static constexpr int gap = 6; ///< between two strips

    /** The width every strip gets for n = T' + B + 1 strips, clamped to 76..100. */
    static int stripWidthFor (int panelWidth, int songTracks, int buses);

    int busAreaX() const;
    int busStripX (int bus) const;
    int maxScrollX() const;
    int stripHeight() const;

    struct Thumb
    {
        float x = 0, y = 0, width = 0, height = 6;
    };
    /** The scroll bar's thumb for a scroll position (only meaningful while
        maxScrollX() > 0). */
    Thumb scrollThumb (int scrollX) const;
    /** The scroll position for a thumb left edge at x, rounded and clamped. */
    int scrollFromBar (float x) const;

    juce::Rectangle<int> trackStrip (int index, int scrollX) const;
    juce::Rectangle<int> busStrip (int bus) const;
    juce::Rectangle<int> masterStrip() const;
    juce::Rectangle<int> addBusTab() const;
};

/** The eight rows of a strip: 0 name, 1 pan, 2 mute/solo, 3 sends,
    4 inserts, 5 VU (master only, else empty), 6 fader, 7 readout. Rows
    shrink to nothing on tiny strips; none has a negative size. */
struct StripRows
{
    enum Row
    {
        name = 0,
        pan,
        muteSolo,
        sends,
        inserts,
        vu,
        fader,
        readout
    };
    std::array<juce::Rectangle<int>, 8> rows;
    const juce::Rectangle<int>& operator[] (int row) const { return rows[(size_t)row]; }
};

StripRows stripLayout (juce::Rectangle<int> strip, bool isMaster);

/** The effect slot whose chip lies under a point of a strip's inserts row
    holding `slotCount` effects: the first three are chips side by side (as
    painted), a point on the "+N" mark past them is slot 3; -1 off the chips
    or with no effects. */
int insertSlotAt (const juce::Rectangle<int>& insertsRow, int slotCount, juce::Point<int> point);

/** Send level in dB for a mouse height: -60 dB 14 px below the sends row's
    bottom, 1.4 dB more for every pixel above, at most 0 dB. */
double sendLevelAt (int sendsRowBottom, float mouseY);

/** Fader value 0..1 for a mouse height over the fader row. */
double faderValueAt (const juce::Rectangle<int>& faderRow, float mouseY);

/** Lowest gain of a fader: -12 dB for the master, -24 dB otherwise; both
    reach +6 dB. */
inline double faderFloorDb (bool isMaster)
{
    return isMaster ? -12.0 : -24.0;
}

/** A number of the fader scale as painted: its text, font and box, right-
    aligned in the box beside the track at the level it names. */
struct FaderScaleMark
{
    int db = 0;
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box;
};

/** The track a fader row shows (its cap rides it): the row less the meter
    column on its right and the scale's room on its left. */
juce::Rectangle<float> faderTrackOf (juce::Rectangle<int> faderRow);

/** The scale's numbers (0, -6, -12, -18 dB) of a fader row: each box lies
    between the strip's inner edge (12 px left of the row) and the track. */
std::vector<FaderScaleMark> faderScaleMarks (juce::Rectangle<int> faderRow, bool isMaster);

} // namespace vexadaw
