/*
 * Turns the lanes, their groups, stored heights and scroll position into rectangles for a vertical
 * stack of lanes with group bars. A first pass over the lanes settles which are visible and which
 * groups are in use, and from these come the automatic lane height, the total height and whether a
 * scroll bar is needed. A second pass then walks down from the scrolled top, placing bars and
 * lanes. Nothing is kept between calls, so the result depends on the input alone.
 */
#include "window/layout/LaneStack.h"

#include <algorithm>

// laneIndex must be a valid index into the lanes. A group number outside groupFolded counts as no
// group, so that lane is shown.
bool isLaneShown (const LaneStackInput& input, int laneIndex)
{
    const auto group = input.lanes[(size_t)laneIndex].group;
    if (group < 0 || group >= (int)input.groupFolded.size() || ! input.groupFolded[(size_t)group])
        return true;
    // A folded group opens whole while any of its lanes holds a change to review.
    return std::any_of (input.lanes.begin(), input.lanes.end(),
                        [group] (const LaneStackLane& l) { return l.group == group && l.hasChange; });
}

// Zero or less gives 0 rather than the minimum: 10 becomes 22, 500 becomes 320, -5 becomes 0.
int clampLaneHeightOverride (int px)
{
    return px > 0 ? juce::jlimit (22, 320, px) : 0;
}

LaneStackLayout layoutLaneStack (const LaneStackInput& input)
{
    LaneStackLayout out;
    const auto numLanes = (int)input.lanes.size();
    out.lanes.resize ((size_t)numLanes);
    out.groupBars.resize (input.groupFolded.size());

    std::vector<bool> groupUsed (input.groupFolded.size(), false);
    int visibleLanes = 0;
    for (int i = 0; i < numLanes; ++i)
    {
        const auto group = input.lanes[(size_t)i].group;
        if (group >= 0 && group < (int)groupUsed.size())
            groupUsed[(size_t)group] = true;
        out.lanes[(size_t)i].visible = isLaneShown (input, i);
        visibleLanes += out.lanes[(size_t)i].visible ? 1 : 0;
    }
    const auto groups = (int)std::count (groupUsed.begin(), groupUsed.end(), true);

    auto space = input.space;
    // Shares the height left by the group bars: with no groups, 400 px gives 5 lanes 80 each,
    // while 2 lanes stop at 100. The max avoids dividing by zero when every lane is folded away.
    const auto automatic =
        numLanes == 0
            ? 60
            : juce::jlimit (
                  22, 100, (space.getHeight() - LaneStackLayout::groupBarHeight * groups) / std::max (1, visibleLanes));
    out.automaticHeight = juce::jlimit (18, 320, juce::roundToInt (input.laneScale * (float)automatic));

    const auto heightOf = [&] (int i)
    {
        const auto found = input.laneHeights.find (input.lanes[(size_t)i].trackName);
        return found != input.laneHeights.end() ? found->second : out.automaticHeight;
    };

    // Must add up the same steps as y takes in the placing loop below, or the scroll range would
    // not match the lanes.
    out.totalHeight = LaneStackLayout::groupBarHeight * groups;
    for (int i = 0; i < numLanes; ++i)
        if (out.lanes[(size_t)i].visible)
            out.totalHeight += heightOf (i);

    out.scrollBarShown = out.totalHeight > space.getHeight();
    if (out.scrollBarShown)
    {
        // Narrows space itself, so the bars and lanes placed below leave the scroll bar's strip
        // free.
        out.scrollBar = space.removeFromRight (std::min (LaneStackLayout::scrollBarWidth, space.getWidth()));
        out.scrollPosition = juce::jlimit (0, out.totalHeight - space.getHeight(), input.scrollPosition);
    }

    const auto top = space.getY();
    const auto bottom = space.getBottom();
    // Outside the space a bar or lane is parked with zero size at the nearest edge.
    const auto place = [&] (juce::Rectangle<int> r)
    {
        if (r.getBottom() <= top)
            return juce::Rectangle<int> (r.getX(), top, 0, 0);
        if (r.getY() >= bottom)
            return juce::Rectangle<int> (r.getX(), bottom, 0, 0);
        return r;
    };

    std::vector<bool> barPlaced (input.groupFolded.size(), false);
    auto y = top - out.scrollPosition;
    for (int i = 0; i < numLanes; ++i)
    {
        const auto group = input.lanes[(size_t)i].group;
        // Comes before the visibility check so that a folded group still gets its bar, at its
        // first lane.
        if (group >= 0 && group < (int)barPlaced.size() && ! barPlaced[(size_t)group])
        {
            barPlaced[(size_t)group] = true;
            out.groupBars[(size_t)group] = place ({ space.getX(), y + 1, space.getWidth(), 18 });
            y += LaneStackLayout::groupBarHeight;
        }

        auto& lane = out.lanes[(size_t)i];
        if (! lane.visible)
            continue;
        const auto h = heightOf (i);
        const juce::Rectangle<int> r (space.getX(), y + 2, space.getWidth(), std::max (h - 4, 0));
        lane.bounds = place (r);
        if (r.getY() >= top && r.getBottom() <= bottom)
        {
            lane.visibleOffset = 0;
            lane.visibleHeight = LaneStackLayout::noClip;
        }
        else
        {
            // A lane cut by an edge keeps its full bounds; only the visible part is noted. With
            // top at 0, a 36 px lane at -10 gets offset 10 and height 26.
            const auto inside = r.getIntersection (space);
            lane.visibleOffset = inside.isEmpty() ? 0 : inside.getY() - r.getY();
            lane.visibleHeight = inside.getHeight();
        }
        y += h;
    }

    if (! out.scrollBarShown && bottom - y > 39)
        out.emptyArea = juce::Rectangle<int>::leftTopRightBottom (space.getX(), y, space.getRight(), bottom);
    return out;
}
