#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

/** The arrangement's lane stack as a pure function of sizes and state: group
    bars, lane bounds, the part of each lane inside the view, the vertical
    scroll bar and the free area below the last lane. The window and the
    arrangement panel both lay lanes out with it; it keeps no state and
    touches no component. All sizes in logical pixels. */
struct LaneStackLane
{
    juce::String trackName;
    int group = -1;         ///< index into LaneStackInput::groupFolded, -1 for none
    bool hasChange = false; ///< the pending take changes this lane
};

struct LaneStackInput
{
    juce::Rectangle<int> space;              ///< where lanes go (the scroll bar column included)
    std::vector<LaneStackLane> lanes;        ///< in display order
    std::vector<bool> groupFolded;           ///< per group
    std::map<juce::String, int> laneHeights; ///< per-lane overrides by track name, not scaled
    float laneScale = 1.0f;                  ///< zoom of the automatic height, 0.55..3.2
    int scrollPosition = 0;                  ///< vertical scroll, pixels
};

struct LaneStackLayout
{
    static constexpr int groupBarHeight = 20;
    static constexpr int scrollBarWidth = 10;
    static constexpr int noClip = 16777216; ///< visible height of a lane that is wholly inside

    struct Lane
    {
        bool visible = false;        ///< false: folded away
        juce::Rectangle<int> bounds; ///< zero size at the nearest edge when outside the space
        int visibleOffset = 0;       ///< from the lane's top to the first row inside the space
        int visibleHeight = noClip;  ///< rows inside the space; noClip when wholly inside
    };

    std::vector<Lane> lanes;
    std::vector<juce::Rectangle<int>> groupBars; ///< per group; empty for a group without lanes
    int automaticHeight = 0;                     ///< laneH: the scaled automatic lane height
    int totalHeight = 0;
    int scrollPosition = 0; ///< kept, clamped into range
    bool scrollBarShown = false;
    juce::Rectangle<int> scrollBar; ///< the 10-px column at the right while shown
    juce::Rectangle<int> emptyArea; ///< free area below the last lane, or empty
};

/** True when the lane shows: not in a group, its group unfolded, or any lane
    of its folded group holds a change of the pending take. */
bool isLaneShown (const LaneStackInput& input, int laneIndex);

LaneStackLayout layoutLaneStack (const LaneStackInput& input);

/** A per-lane height as stored by a drag: px > 0 is clamped to 22..320;
    0 or less means "remove the override" and gives 0. */
int clampLaneHeightOverride (int px);
