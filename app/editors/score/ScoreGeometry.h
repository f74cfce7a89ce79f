#pragma once

// The page geometry of the notation page: paper, bar spacing, line breaking
// into systems, staff stacking, the boxes of the note heads and the ties.
// Pure functions of the score model and a few sizes; pixels of the page's
// content space (y before scrolling), beats are quarter notes.

#include "score/ScoreModel.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vexadaw
{
/** One bar on the page. */
struct BarLayout
{
    int system = 0;
    float x = 0.0f;                ///< left edge (barline on the left)
    float width = 0.0f;            ///< xEnd - x
    std::vector<double> positions; ///< distinct onsets in beats from the bar start, ascending; holds 0
    std::vector<float> columnX;    ///< x of each onset's column
    float xEnd = 0.0f;             ///< right edge
};

/** One row of staves. */
struct ScoreSystem
{
    int firstBar = 0;
    int barCount = 1;
    float top = 0.0f;
    float height = 0.0f;
    std::vector<float> staffTop; ///< top staff line of each staff, in staff order
};

/** The name label and the mute and solo squares left of one staff in one system. */
struct StaffHandle
{
    juce::Rectangle<float> label, mute, solo;
    int staff = 0;
    int system = 0;
};

/** The box of one engraved note head and the song note it shows. */
struct HeadBox
{
    juce::Rectangle<float> box;
    int track = -1, note = -1;
    int staff = 0, bar = 0, voice = 0, element = 0, head = 0;
};

/** A tie from one element to the next sounding element of its voice. */
struct TieLink
{
    int staff = 0, voice = 0, bar = 0, element = 0;
    int endBar = 0, endElement = 0;
};

struct PageGeometry
{
    float paperWidth = 0.0f;
    float paperX = 2.0f;
    float systemX = 58.0f;
    std::vector<BarLayout> bars;
    std::vector<ScoreSystem> systems;
    double contentHeight = 0.0;
    std::vector<StaffHandle> handles;
    std::vector<HeadBox> heads;
    std::vector<TieLink> ties;
};

struct PageLayoutInput
{
    int width = 0;         ///< the component width, or the print width
    float sp = 5.0f;       ///< staff space in pixels
    bool printing = false; ///< narrower margins for the printed page
    bool preview = false;  ///< a take is on the stand: room for its banner
};

/** Lays the page out. With no staves only the paper is set: the content
    height becomes 0 and bars, systems, handles, heads and ties are emptied. */
void layoutPage (const score::ScoreLayout& model, const PageLayoutInput& input, PageGeometry& page);

/** Fills `page.heads` and `page.ties` from a laid-out page. */
void collectHeadBoxes (const score::ScoreLayout& model, float sp, PageGeometry& page);

/** The horizontal room the column of onset `i` of bar `bar` needs in staff
    spaces beyond its gap: accidentals, shifted heads and dots. */
double columnExtra (const score::ScoreLayout& model, int bar, double position);

/** The column index of an onset in a bar (tolerance 0.0001 beat), or -1. */
int columnOf (const BarLayout& bar, double start);

// Bars of the first staff: start beat and length (clamped bar index; 0 and 4
// without staves), and the last bar starting at or before a beat.
double barStartOf (const score::ScoreLayout& model, int bar);
double barLengthOf (const score::ScoreLayout& model, int bar);
int barAtBeatOf (const score::ScoreLayout& model, double beat);

/** Systems cut into printed pages of 1484 px of room (96 of them taken by
    the title on the first page): each system takes 3.6 * sp + its height; a
    system that does not fit starts a new page unless the page is empty.
    Returns the system indexes of every page. */
std::vector<std::vector<int>> cutIntoPages (const std::vector<ScoreSystem>& systems, float sp);

/** x of a beat offset inside a laid-out bar. */
float xAtBeatOf (const score::ScoreLayout& model, const PageGeometry& page, int bar, double offset, float sp);

/** The song beat at x inside a laid-out bar (the inverse of xAtBeatOf). */
double beatAtXOf (const score::ScoreLayout& model, const PageGeometry& page, int bar, float x, float sp);
} // namespace vexadaw
