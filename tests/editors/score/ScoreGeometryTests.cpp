/*
 * Builds small scores by hand, lays them out with layoutPage and compares the resulting boxes,
 * columns and systems with numbers derived from the spacing rules. Nothing is painted and no
 * component is needed. The helpers chain: bar makes a measure, model puts measures into staves and
 * sets their starts, and laidOut returns the finished geometry. Most expected lengths are staff
 * spaces times five pixels. The last tests cover the conversion between beats and x, which reads a
 * laid out page, and the cutting of systems into pages, which needs just their heights.
 */
#include "editors/score/ScoreGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexadaw;
using namespace vexadaw::score;

namespace
{
/** One element per onset (a plain head at the middle line, no accidental). */
ScoreMeasure bar (std::vector<double> onsets, double length = 4.0, bool meter = false)
{
    ScoreMeasure m;
    m.length = length;
    m.showMeter = meter;
    // The onset list and the elements have to agree, so element i starts at onset i. With no
    // onsets the bar has neither elements nor heads.
    m.onsets = onsets;
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        ScoreElement e;
        e.start = onsets[i];
        e.heads.push_back ({});
        e.heads.back().step = 4;
        m.voices[0].push_back (e);
    }
    return m;
}

// Numbers the bars of each staff from beat 0 by adding up lengths, so three bars of four beats
// start at 0, 4 and 8. The bar count comes from the first staff, so all staves should be given
// equally many bars.
ScoreLayout model (std::vector<std::vector<ScoreMeasure>> staves)
{
    ScoreLayout layout;
    double start = 0.0;
    for (auto& measures : staves)
    {
        ScoreStaff staff;
        staff.name = "Staff";
        start = 0.0;
        for (auto& m : measures)
        {
            m.start = start;
            start += m.length;
        }
        staff.measures = measures;
        layout.staves.push_back (staff);
    }
    layout.numMeasures = staves.empty() ? 1 : (int)staves.front().size();
    return layout;
}

PageGeometry laidOut (const ScoreLayout& layout, int width, float sp = 5.0f)
{
    PageGeometry page;
    PageLayoutInput input;
    input.width = width;
    input.sp = sp;
    layoutPage (layout, input, page);
    return page;
}

// The natural width of a bar from the rule "a thirty-second gets 2.1 spaces, a
// quarter 5.25, a whole 7.35" (1.2 + 1 spaces of margins, 3.2 for a meter).
double natural (std::vector<double> gapsInSpaces, bool meter, float sp)
{
    // Example: four quarters take 2.2 + 4 * 5.25 = 23.2 spaces, which is 116 pixels at five per
    // space.
    double w = 2.2 + (meter ? 3.2 : 0.0);
    for (double g : gapsInSpaces)
        w += g;
    return w * sp;
}
} // namespace

TEST (ScoreGeometry, PaperIsClampedAndCentred)
{
    struct Case
    {
        int width;
        bool printing;
        float paperWidth, paperX;
    };
    // On screen the paper is the width less 28, held between 320 and 1380, and centred: (2000 -
    // 1380) / 2 = 310. At 300 centring would give -10, so x stops at 2. Printing uses 1020,
    // centred in the same way.
    const Case cases[] = { { 300, false, 320.0f, 2.0f },
                           { 2000, false, 1380.0f, 310.0f },
                           { 1000, false, 972.0f, 14.0f },
                           { 1190, true, 1020.0f, 85.0f } };
    const auto layout = model ({ { bar ({}) } });
    for (const auto& c : cases)
    {
        PageGeometry page;
        PageLayoutInput input;
        input.width = c.width;
        input.printing = c.printing;
        layoutPage (layout, input, page);
        EXPECT_FLOAT_EQ (page.paperWidth, c.paperWidth) << c.width;
        EXPECT_FLOAT_EQ (page.paperX, c.paperX) << c.width;
        EXPECT_FLOAT_EQ (page.systemX, c.paperX + 64.0f) << c.width;
    }
}

TEST (ScoreGeometry, EmptyBarTakesItsNaturalWidth)
{
    // The last (only) system is never stretched.
    struct Case
    {
        double length;
        bool meter;
        double spaces;
    };
    // A gap of g beats takes 2.1 + 1.05 * log2(8g) spaces: four beats give 2.1 + 1.05 * 5 = 7.35,
    // and an eighth of a beat gives log2(1) = 0, so 2.1.
    const Case cases[] = {
        { 4.0, false, 7.35 }, { 4.0, true, 7.35 }, { 3.0, false, 2.1 + 1.05 * std::log2 (24.0) }, { 0.125, false, 2.1 }
    };
    for (const auto& c : cases)
    {
        const auto page = laidOut (model ({ { bar ({}, c.length, c.meter) } }), 1400);
        ASSERT_EQ (page.bars.size(), 1u);
        EXPECT_NEAR (page.bars[0].width, natural ({ c.spaces }, c.meter, 5.0f), 1e-3) << c.length;
        // Even a bar without onsets gets one column, at beat 0.
        EXPECT_EQ (page.bars[0].positions, std::vector<double>{ 0.0 });
    }
}

TEST (ScoreGeometry, FullSystemsEndAtTheRightMarginAndTheLastKeepsNaturalWidths)
{
    std::vector<ScoreMeasure> bars;
    for (int i = 0; i < 13; ++i)
        bars.push_back (bar ({ 0.0, 1.0, 2.0, 3.0 }));
    // Thirteen bars of 116 pixels need 1508, more than the 972 pixels of paper, so there are at
    // least two systems.
    const auto page = laidOut (model ({ bars }), 1000);
    const float right = page.paperX + page.paperWidth - 26.0f;
    const double quarterBar = natural ({ 5.25, 5.25, 5.25, 5.25 }, false, 5.0f);
    ASSERT_GE (page.systems.size(), 2u);
    for (size_t s = 0; s < page.systems.size(); ++s)
    {
        const auto& system = page.systems[s];
        const auto& last = page.bars[(size_t)(system.firstBar + system.barCount - 1)];
        if (s + 1 < page.systems.size())
        {
            EXPECT_NEAR (last.xEnd, right, 0.01) << "system " << s;
            // Filling the line may widen a bar to at most 1.6 times its natural width, here 185.6
            // pixels.
            EXPECT_LE (page.bars[(size_t)system.firstBar].width, 1.6 * quarterBar + 1e-3);
        }
        else
        {
            for (int b = system.firstBar; b < system.firstBar + system.barCount; ++b)
                EXPECT_NEAR (page.bars[(size_t)b].width, quarterBar, 1e-3);
            EXPECT_LT (last.xEnd, right);
        }
    }
    // Every bar follows the previous one without a gap.
    for (size_t b = 1; b < page.bars.size(); ++b)
        if (page.bars[b].system == page.bars[b - 1].system)
            EXPECT_FLOAT_EQ (page.bars[b].x, page.bars[b - 1].xEnd);
}

TEST (ScoreGeometry, StretchIsCappedAndAnOverflowingBarStandsAlone)
{
    // 300 px: the right end is systemX + 240 = 306 and bars start at x 90.
    std::vector<double> sixteenths;
    for (int i = 0; i < 16; ++i)
        sixteenths.push_back (i * 0.25);
    const auto wide = bar (sixteenths);
    const auto page = laidOut (model ({ { wide, wide, bar ({ 0.0, 1.0, 2.0, 3.0 }) } }), 300);
    // A sixteenth takes 3.15 spaces, so this bar needs 11 + 252 = 263 pixels, while the room from
    // 90 to 306 is 216. It gets a system to itself and runs past the right end.
    const double wideNatural = 2.2 * 5.0 + 16 * 3.15 * 5.0;
    ASSERT_EQ (page.systems.size(), 3u);
    EXPECT_EQ (page.systems[0].barCount, 1);
    EXPECT_NEAR (page.bars[0].width, wideNatural, 1e-3); // overflows: not stretched

    // An empty bar followed by one that does not fit: much free room, but
    // the bar is stretched by 1.6 only.
    const auto capped = laidOut (model ({ { bar ({}), wide, bar ({}) } }), 300);
    ASSERT_EQ (capped.systems.size(), 3u);
    EXPECT_EQ (capped.systems[0].barCount, 1);
    // The empty bar is 47.75 pixels wide and could grow more than fourfold in the free room; the
    // cap stops it at 76.4, so it ends near 166.
    EXPECT_NEAR (capped.bars[0].width, 1.6 * natural ({ 7.35 }, false, 5.0f), 1e-3);
    EXPECT_LT (capped.bars[0].xEnd, 306.0f);
    EXPECT_NEAR (capped.bars[2].width, natural ({ 7.35 }, false, 5.0f), 1e-3); // last system
}

TEST (ScoreGeometry, OnsetsOfDifferentStavesShareColumnsByTick)
{
    // 1/3 written by two staves with different rounding is one column; 0.5 is another.
    const auto layout = model ({ { bar ({ 0.0, 1.0 / 3.0, 2.0 }) }, { bar ({ 0.0, 0.33333333, 0.5 }) } });
    const auto page = laidOut (layout, 1400);
    ASSERT_EQ (page.bars[0].positions.size(), 4u);
    // The column keeps the exact third: 0.33333333 is about 3.3e-9 away and would fail this
    // tolerance.
    EXPECT_NEAR (page.bars[0].positions[1], 1.0 / 3.0, 1e-9);
    EXPECT_DOUBLE_EQ (page.bars[0].positions[2], 0.5);
    // Both staves' heads at 1/3 stand in the same column.
    float x0 = -1.0f, x1 = -1.0f;
    // Element 1 is the note at one third in both staves, so this picks one head from each.
    for (const auto& head : page.heads)
        if (head.element == 1)
            (head.staff == 0 ? x0 : x1) = head.box.getX();
    EXPECT_FLOAT_EQ (x0, x1);
    // Also fails if no head was found, because both values would still be -1 and so equal in the
    // check above.
    EXPECT_GT (x0, page.bars[0].columnX[0]);
}

TEST (ScoreGeometry, TiesLinkAcrossSystemsAndSkipRests)
{
    // 300 px wide: every 16-note bar needs a system of its own.
    std::vector<double> many;
    for (int i = 0; i < 16; ++i)
        many.push_back (i * 0.25);
    auto wideFirst = bar (many);
    // The tie leaves the last note of the first bar, so its other end has to be looked for in the
    // next bar, on the next system.
    wideFirst.voices[0].back().tieNext = true;
    auto wideSecond = bar (many);
    wideSecond.voices[0].front().rest = true;
    // A rest has no head for the tie to end on, so the search must go on to element 1.
    wideSecond.voices[0].front().heads.clear();

    const auto page = laidOut (model ({ { wideFirst, wideSecond } }), 300);
    ASSERT_EQ (page.systems.size(), 2u);
    ASSERT_EQ (page.ties.size(), 1u);
    EXPECT_EQ (page.ties[0].bar, 0);
    EXPECT_EQ (page.ties[0].element, 15);
    EXPECT_EQ (page.ties[0].endBar, 1);
    EXPECT_EQ (page.ties[0].endElement, 1); // the rest left the tie pending
}

TEST (ScoreGeometry, HeadBoxesSitOnTheirStepsAndHandlesFollowTheStaves)
{
    auto m = bar ({ 0.0 });
    m.voices[0][0].heads[0].step = 0; // bottom line
    // The source numbers have to reach the head box unchanged, as they lead from a box on the page
    // back to a note of the song.
    m.voices[0][0].heads[0].sourceTrack = 2;
    m.voices[0][0].heads[0].sourceNote = 7;
    const auto page = laidOut (model ({ { m }, { bar ({}) } }), 1400);
    ASSERT_EQ (page.heads.size(), 1u);
    const auto& head = page.heads[0];
    const float top = page.systems[0].staffTop[0];
    // Step 0 is the bottom line, four spaces or 20 pixels below the top of the staff.
    EXPECT_FLOAT_EQ (head.box.getCentreY(), top + 4.0f * 5.0f);
    EXPECT_FLOAT_EQ (head.box.getX(), page.bars[0].columnX[0] - 1.0f);
    EXPECT_EQ (head.track, 2);
    EXPECT_EQ (head.note, 7);
    // One system with two staves gives two handles, in the order of the staves; the second staff
    // has no notes and still gets one.
    ASSERT_EQ (page.handles.size(), 2u);
    EXPECT_FLOAT_EQ (page.handles[1].mute.getY(), page.systems[0].staffTop[1] + 2.7f * 5.0f);
    EXPECT_GT (page.systems[0].staffTop[1], page.systems[0].staffTop[0] + 4.0f * 5.0f);
}

TEST (ScoreGeometry, NoStavesClearsEverythingTheMouseCouldHit)
{
    PageGeometry page;
    PageLayoutInput input;
    input.width = 1000;
    layoutPage (model ({ { bar ({ 0.0 }) } }), input, page);
    // The page must hold something first, or the checks after the second layout would pass without
    // anything having been cleared.
    ASSERT_FALSE (page.handles.empty());
    ASSERT_FALSE (page.heads.empty());
    // The same page object is used again, so boxes left over from the first layout would show up
    // here.
    layoutPage (ScoreLayout{}, input, page);
    EXPECT_EQ (page.contentHeight, 0.0);
    EXPECT_TRUE (page.handles.empty());
    EXPECT_TRUE (page.heads.empty());
    EXPECT_TRUE (page.systems.empty());
    EXPECT_TRUE (page.bars.empty());
}

TEST (ScoreGeometry, BeatAndXAreInverseInsideABar)
{
    const auto layout = model ({ { bar ({ 0.0, 1.0, 1.5, 3.0 }) } });
    const auto page = laidOut (layout, 1400);
    // The beats lie both on columns and between them, 2.0 for example between 1.5 and 3.0, so the
    // interpolation is checked in both directions.
    for (double beat : { 0.0, 0.5, 1.0, 1.25, 1.5, 2.0, 2.9, 3.0, 3.5 })
        EXPECT_NEAR (beatAtXOf (layout, page, 0, xAtBeatOf (layout, page, 0, beat, 5.0f), 5.0f), beat, 1e-3) << beat;
    // The end of the bar maps to one space before its right edge, which is the right margin of the
    // bar.
    EXPECT_FLOAT_EQ (xAtBeatOf (layout, page, 0, 4.0, 5.0f), page.bars[0].xEnd - 5.0f);
    // Positions outside the columns are held to the bar: 50 pixels past its end still gives beat
    // 4, and its left edge, before the first column, gives beat 0.
    EXPECT_NEAR (beatAtXOf (layout, page, 0, page.bars[0].xEnd + 50.0f, 5.0f), 4.0, 1e-5);
    EXPECT_DOUBLE_EQ (beatAtXOf (layout, page, 0, page.bars[0].x, 5.0f), 0.0);
}

TEST (ScoreGeometry, PagesTakeSystemsUntilTheRoomIsUsed)
{
    auto systems = [] (std::vector<float> heights)
    {
        std::vector<ScoreSystem> out;
        for (float h : heights)
        {
            ScoreSystem s;
            s.height = h;
            out.push_back (s);
        }
        return out;
    };
    using Pages = std::vector<std::vector<int>>;
    // 96 + 718 = 814; + 718 = 1532 > 1484: the second system opens page 2,
    // which holds two (718 + 718 = 1436).
    EXPECT_EQ (cutIntoPages (systems ({ 700, 700, 700 }), 5.0f), (Pages{ { 0 }, { 1, 2 } }));
    // A system taller than a page still gets a page of its own.
    EXPECT_EQ (cutIntoPages (systems ({ 2000, 100 }), 5.0f), (Pages{ { 0 }, { 1 } }));
    // The short system uses 96 + 118 = 214, and adding 2018 passes 1484, so the tall one moves to
    // a page of its own.
    EXPECT_EQ (cutIntoPages (systems ({ 100, 2000 }), 5.0f), (Pages{ { 0 }, { 1 } }));
    // No systems give no pages at all, not one blank page.
    EXPECT_TRUE (cutIntoPages ({}, 5.0f).empty());
}
