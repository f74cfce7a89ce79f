#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vexadaw::selftest
{

/** The state lines of the suite's probes, built from plain geometry so that
    they are tested without a window. The probes gather the values through
    the test interface (WindowProbes.h); these only count and spell them. */

/** The history panel over agent mode. */
struct AgentLineInput
{
    bool agentMode = false;
    bool historyVisible = false;
    int veilIndex = -1, historyIndex = -1;          ///< in the main component's child order, -1 when not a child
    juce::Rectangle<int> historyBounds, engineRoom; ///< in the main component
};

/** "agentMode=.. vis=.. z_ok=.. clearRoom=.. bounds=x y w h": z_ok is 1 when
    the veil lies below the history panel (both children); clearRoom is 1
    when the panel and the engine room do not meet or either is empty. */
juce::String agentLine (const AgentLineInput&);

/** One lane of the arrangement, in the main component's coordinates. */
struct LaneGeometry
{
    bool visible = false;
    juce::Rectangle<int> bounds;
    int bandTop = 0, bandBottom = 16777216; ///< the drawn rows, lane coordinates
};

struct LanesLineInput
{
    std::vector<LaneGeometry> lanes;
    std::vector<juce::Rectangle<int>> visibleGroupBars; ///< main component coordinates
    juce::Rectangle<int> laneArea;                      ///< where lanes may be drawn
    bool historyVisible = false;
    float laneScale = 1.0f;
};

/** "lanes=.. vis=.. off=.. banded=.. bleed=.. barbleed=.. hist=.. scale=x.xx":
    a lane shows when it is visible and wider than 0; "banded" counts shown
    lanes drawn from below their top or shorter than they are, "bleed" shown
    lanes whose drawn rows reach more than 1 px above or below the lane area,
    "barbleed" group bars reaching more than 1 px outside it. */
juce::String lanesLine (const LanesLineInput&);

/** "lanes=.. modeled=.. auditioning=.. streaming=..". */
juce::String audStreamLine (int lanes, int modeled, bool auditioning, bool streaming);

/** "SONGPICK first=.. latch1=.. second=.. latch2=..". */
juce::String songPickLine (bool first, bool latch1, bool second, bool latch2);

} // namespace vexadaw::selftest
