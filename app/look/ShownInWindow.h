#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** Whether a component and every parent up to its window are visible: what
    Component::isShowing() says apart from asking the window system whether
    the window is minimised, which on X11 is a round trip to the server. For
    what a timer does many times a second (a minimised window's panels then
    keep ticking, which shows nothing and costs little). Message thread. */
inline bool isShownInWindow (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return component.getTopLevelComponent()->isOnDesktop();
}

} // namespace vexadaw
