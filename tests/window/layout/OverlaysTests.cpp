#include "window/layout/Overlays.h"

#include <gtest/gtest.h>

TEST (FocusRing, ShowsOnlyAfterKeyboardMoves)
{
    const std::tuple<juce::uint32, juce::uint32, bool> cases[] = {
        { 10000, 9700, false },                          // focus moved 300 ms after a click
        { 10000, 9600, false },                          // exactly 400 ms
        { 10000, 9599, true },       { 10000, 0, true }, // no click yet
        { 100, 4294967000u, false },                     // the millisecond counter wrapped 396 ms ago
    };
    for (const auto& [now, click, shows] : cases)
        EXPECT_EQ (focusRingShouldShow (now, click), shows) << now << " " << click;
    EXPECT_EQ (focusRingArea ({ 100, 50, 80, 24 }), juce::Rectangle<int> (95, 45, 90, 34));
    EXPECT_TRUE (focusRingArea ({}).isEmpty());
}

TEST (GhostPanes, CoverChangedLanesBetweenRulerAndScrollBar)
{
    GhostPaneInput in;
    in.deckMode = 2;
    in.windowHeight = 900;
    in.ruler = { 214, 150, 900, 24 };
    in.laneScrollBarH = { 214, 800, 900, 10 };
    in.hearingStrip = { 0, 813, 1100, 46 };
    in.laneBounds = { { 0, 150, 1100, 60 }, // straddles the ruler
                      { 0, 214, 1100, 60 }, // unchanged
                      { 0, 790, 1100, 60 }, // only 10 px above the scroll bar: dropped
                      { 0, 500, 1100, 60 },
                      {} }; // folded away
    in.laneChanged = { true, false, true, true, true };
    in.songTrackNames = { "drums", "bass", "keys" };
    in.takeTrackNames = { "drums", "bass", "keys", "new pad" };

    auto panes = computeGhostPanes (in);
    ASSERT_EQ (panes.size(), 2u);
    EXPECT_EQ (panes[0].bounds, juce::Rectangle<int> (214, 174, 886, 36));
    EXPECT_EQ (panes[0].name, "drums");
    EXPECT_EQ (panes[1].name, "new pad") << "a lane only the take has is named from the take";

    // Without a lane scroll bar the hearing strip is the bottom limit; without either, the window.
    in.laneScrollBarH = {};
    in.hearingStrip = {};
    EXPECT_EQ (computeGhostPanes (in).size(), 3u);

    for (auto centre : { CentreView::pianoRoll, CentreView::mixer, CentreView::live })
    {
        auto hidden = in;
        hidden.centre = centre;
        EXPECT_TRUE (computeGhostPanes (hidden).empty());
    }
    auto staged = in;
    staged.veilAlpha = 0.6f;
    EXPECT_TRUE (computeGhostPanes (staged).empty());
    auto noTake = in;
    noTake.deckMode = 0;
    EXPECT_TRUE (computeGhostPanes (noTake).empty());
}

TEST (HelpCard, ScalesRowsButKeepsA360PixelFloor)
{
    struct Case
    {
        int width, height;
        int titles[3], rows[3];
        float scale;
        int cardHeight, columnWidth;
    };
    const Case cases[] = {
        // 30 rows and one title in a column: J = 682; 700 px high scales by 568 / 682.
        { 1400, 700, { 1, 1, 1 }, { 30, 10, 5 }, 568.0f / 682.0f, 660, 356 },
        // Very low window: the scale stops at 0.68 and the card at H - 40.
        { 1400, 500, { 1, 1, 1 }, { 30, 10, 5 }, 0.68f, 460, 356 },
        // Lower still: never under 360 px.
        { 1000, 300, { 1, 1, 1 }, { 30, 10, 5 }, 0.68f, 360, 266 },
        // Few rows: full scale, at least 360 high; narrow windows keep 252-px columns.
        { 800, 900, { 1, 1, 1 }, { 3, 2, 1 }, 1.0f, 360, 252 },
        // Titles after the first in a column add 10 px each: 22 * (10 + 3) + 20 = 306, + 92.
        { 1800, 1000, { 3, 1, 1 }, { 10, 2, 2 }, 1.0f, 398, 356 },
    };
    for (const auto& c : cases)
    {
        const auto out = layoutHelpCard (c.width, c.height, c.titles, c.rows);
        EXPECT_NEAR (out.scale, c.scale, 1.0e-4f) << c.width << "x" << c.height;
        EXPECT_EQ (out.card.getHeight(), c.cardHeight) << c.width << "x" << c.height;
        EXPECT_EQ (out.columnWidth, c.columnWidth);
        EXPECT_EQ (out.card.getWidth(), 3 * c.columnWidth + 68);
        EXPECT_EQ (out.card.getCentreX(), c.width / 2);
    }
}
