/*
 * Turns gathered window geometry and flags into one-line state reports with flags spelled 0 or 1.
 * The functions keep no state and query no components, so a line depends only on the arguments.
 */
#include "ProbeLines.h"

namespace vexadaw::selftest
{
namespace
{
int flag (bool b)
{
    return b ? 1 : 0;
}
} // namespace

juce::String agentLine (const AgentLineInput& in)
{
    // An index of -1 means not a child, so both must be 0 or more before they are compared. Veil 2
    // and history 5 give 1.
    const bool zOk = in.veilIndex >= 0 && in.historyIndex >= 0 && in.veilIndex < in.historyIndex;
    const bool clearRoom =
        in.historyBounds.isEmpty() || in.engineRoom.isEmpty() || ! in.historyBounds.intersects (in.engineRoom);
    const auto& b = in.historyBounds;
    juce::String line;
    line << "agentMode=" << flag (in.agentMode) << " vis=" << flag (in.historyVisible) << " z_ok=" << flag (zOk)
         << " clearRoom=" << flag (clearRoom) << " bounds=" << b.getX() << " " << b.getY() << " " << b.getWidth() << " "
         << b.getHeight();
    return line;
}

juce::String lanesLine (const LanesLineInput& in)
{
    const auto& area = in.laneArea;
    int shown = 0, banded = 0, bleed = 0, barBleed = 0;
    for (const auto& lane : in.lanes)
    {
        // Lanes skipped here are the ones reported as "off", which is the total minus the shown
        // count.
        if (! lane.visible || lane.bounds.getWidth() <= 0)
            continue;
        ++shown;
        const int height = lane.bounds.getHeight();
        // The band is clipped to the lane, so the very large default bottom means the full height.
        // With height 60 and a band from 10 to that default, the drawn rows are 10 to 60 and the
        // lane counts as banded.
        const int top = std::max (lane.bandTop, 0);
        const int bottom = std::min (lane.bandBottom, height);
        if (top > 0 || bottom < height)
            ++banded;
        // One pixel of slack is allowed. With the area starting at 111, a lane at 100 drawn from
        // row 10 starts at 110 and does not bleed; from row 9 it does.
        if (lane.bounds.getY() + top < area.getY() - 1 || lane.bounds.getY() + bottom > area.getBottom() + 1)
            ++bleed;
    }
    // Bars are tested on all four sides, unlike lanes, which are tested only above and below. A
    // bar that sticks out on several sides still counts once.
    for (const auto& bar : in.visibleGroupBars)
        if (bar.getY() < area.getY() - 1 || bar.getBottom() > area.getBottom() + 1 || bar.getX() < area.getX() - 1 ||
            bar.getRight() > area.getRight() + 1)
            ++barBleed;

    const int count = (int)in.lanes.size();
    juce::String line;
    line << "lanes=" << count << " vis=" << shown << " off=" << (count - shown) << " banded=" << banded
         << " bleed=" << bleed << " barbleed=" << barBleed << " hist=" << flag (in.historyVisible)
         << " scale=" << juce::String (in.laneScale, 2);
    return line;
}

juce::String audStreamLine (int lanes, int modeled, bool auditioning, bool streaming)
{
    juce::String line;
    line << "lanes=" << lanes << " modeled=" << modeled << " auditioning=" << flag (auditioning)
         << " streaming=" << flag (streaming);
    return line;
}

juce::String songPickLine (bool first, bool latch1, bool second, bool latch2)
{
    juce::String line;
    line << "SONGPICK first=" << flag (first) << " latch1=" << flag (latch1) << " second=" << flag (second)
         << " latch2=" << flag (latch2);
    return line;
}

} // namespace vexadaw::selftest
