/*
 * Checks how layoutLaneStack turns a space, a list of lanes and a scroll position into pixel
 * rectangles. The tests build their input with stack(), change the fields under test and compare
 * the result with numbers worked out by hand. Automatic height comes first, since the positions,
 * the total and the need for a scroll bar follow from it. The last test covers
 * clampLaneHeightOverride on its own.
 */
#include "window/layout/LaneStack.h"

#include <gtest/gtest.h>

namespace
{
// Lanes get the ids "t0", "t1" and so on, which key laneHeights. Group -1 leaves a lane outside
// any group. The space starts at y 100, so expected y values carry that offset.
LaneStackInput stack (int lanes, int spaceHeight = 400)
{
    LaneStackInput in;
    in.space = { 214, 100, 800, spaceHeight };
    for (int i = 0; i < lanes; ++i)
        in.lanes.push_back ({ "t" + juce::String (i), -1, false });
    return in;
}
} // namespace

TEST (LaneStack, AutomaticHeightFollowsSpaceAndScale)
{
    struct Case
    {
        int lanes, space;
        float scale;
        int expected;
    };
    // The limits apply in two steps: the share of the space is held to 22..100 before scaling, the
    // scaled result to 18..320 after it.
    const Case cases[] = {
        { 0, 400, 1.0f, 60 },                          // no lanes: 60 * scale
        { 0, 400, 0.1f, 18 },                          // never below 18
        { 0, 400, 3.2f, 192 },  { 4, 400, 1.0f, 100 }, // 400 / 4 capped at 100
        { 8, 400, 1.0f, 50 },   { 40, 400, 1.0f, 22 }, // 10 would be too thin: 22
        { 40, 400, 0.55f, 18 },                        // 12.1 rounds to 12, then 18
        { 8, 400, 3.2f, 160 },  { 4, 400, 3.2f, 320 }, // capped at 320
    };
    for (const auto& c : cases)
    {
        auto in = stack (c.lanes, c.space);
        in.laneScale = c.scale;
        EXPECT_EQ (layoutLaneStack (in).automaticHeight, c.expected) << c.lanes << " lanes, scale " << c.scale;
    }
}

TEST (LaneStack, OverridesAreUnscaledAndLanesStackFromTheTop)
{
    auto in = stack (3);
    in.laneScale = 0.5f;
    in.laneHeights["t1"] = 120;
    const auto out = layoutLaneStack (in);
    // 400 / 3 = 133 is capped at 100 and then halved; capping after the scale would give 67. The
    // rectangles below build on this 50.
    ASSERT_EQ (out.automaticHeight, 50);
    EXPECT_EQ (out.lanes[0].bounds, juce::Rectangle<int> (214, 102, 800, 46));
    // The slot starts at 100 + 50 and takes the full 120 px despite the 0.5 scale; the bounds
    // leave 2 px free above and below, hence 152 and 116.
    EXPECT_EQ (out.lanes[1].bounds, juce::Rectangle<int> (214, 152, 800, 116));
    EXPECT_EQ (out.lanes[2].bounds, juce::Rectangle<int> (214, 272, 800, 46));
    EXPECT_EQ (out.totalHeight, 220);
    EXPECT_FALSE (out.scrollBarShown);
    // 180 px free below the last lane.
    EXPECT_EQ (out.emptyArea, juce::Rectangle<int> (214, 320, 800, 180));
}

TEST (LaneStack, OverflowShowsTheScrollBarAndParksLanesOutside)
{
    auto in = stack (30, 300); // 30 x 22 = 660 > 300
    in.scrollPosition = 100;
    const auto out = layoutLaneStack (in);
    ASSERT_TRUE (out.scrollBarShown);
    // The bar takes the right 10 px of the space: 214 + 800 - 10 = 1004.
    EXPECT_EQ (out.scrollBar, juce::Rectangle<int> (1004, 100, 10, 300));
    EXPECT_EQ (out.scrollPosition, 100);
    EXPECT_TRUE (out.emptyArea.isEmpty());

    // Lanes 0..3 end above the space: parked at its top with zero size.
    EXPECT_EQ (out.lanes[0].bounds, juce::Rectangle<int> (214, 100, 0, 0));
    // Lane 4 starts at 100 + 4 * 22 - 100 + 2 = 90: its top 10 rows are cut off.
    EXPECT_EQ (out.lanes[4].bounds.getY(), 90);
    EXPECT_EQ (out.lanes[4].bounds.getWidth(), 790) << "narrowed by the scroll bar";
    EXPECT_EQ (out.lanes[4].visibleOffset, 10);
    // The 22-px slot gives 18 px of bounds, less the 10 hidden rows.
    EXPECT_EQ (out.lanes[4].visibleHeight, 8);
    // Lane 6 spans 134 to 152, wholly inside the space, so it reports noClip instead of a height.
    EXPECT_EQ (out.lanes[6].visibleHeight, LaneStackLayout::noClip);
    EXPECT_EQ (out.lanes[29].bounds, juce::Rectangle<int> (214, 400, 0, 0)) << "parked at the bottom";

    // A scroll past the end is clamped to the last page.
    in.scrollPosition = 10000;
    EXPECT_EQ (layoutLaneStack (in).scrollPosition, 660 - 300);
}

TEST (LaneStack, FoldedGroupShowsWholeWhileItHoldsAChange)
{
    auto in = stack (4);
    in.groupFolded = { true };
    in.lanes[1].group = 0;
    in.lanes[2].group = 0;

    auto out = layoutLaneStack (in);
    EXPECT_FALSE (out.lanes[1].visible);
    EXPECT_FALSE (out.lanes[2].visible);
    EXPECT_TRUE (out.lanes[3].visible);
    EXPECT_EQ (out.groupBars[0].getHeight(), 18) << "the bar stays to unfold the group";
    // Two visible lanes, one group bar: (400 - 20) / 2 = 190, capped at 100.
    EXPECT_EQ (out.totalHeight, 20 + 2 * 100);

    in.lanes[2].hasChange = true;
    out = layoutLaneStack (in);
    EXPECT_TRUE (out.lanes[1].visible) << "the whole group opens, not just the changed lane";
    EXPECT_TRUE (out.lanes[2].visible);
    // The bar is inset 1 px in its 20-px slot, which follows the 2 px left under lane 0.
    EXPECT_EQ (out.groupBars[0].getY(), out.lanes[0].bounds.getBottom() + 2 + 1);
}

TEST (LaneStack, LaneHeightOverridesAreClamped)
{
    // Zero and negative heights give 0 and are not raised to the 22-px minimum.
    const std::pair<int, int> cases[] = { { 10, 22 }, { 22, 22 }, { 150, 150 }, { 400, 320 }, { 0, 0 }, { -5, 0 } };
    for (const auto& [px, stored] : cases)
        EXPECT_EQ (clampLaneHeightOverride (px), stored) << px;
}
