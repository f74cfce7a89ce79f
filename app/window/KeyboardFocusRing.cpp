/*
 * Decides from focus changes and mouse presses whether a ring is due, and keeps its area in the
 * owner's coordinates. Both callbacks go through show(), which records the target, and update(),
 * which repaints the area.
 */
#include "KeyboardFocusRing.h"

#include "window/layout/Overlays.h"

namespace vexadaw
{

KeyboardFocusRing::KeyboardFocusRing (juce::Component& o)
    : owner (o)
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addFocusChangeListener (this);
    desktop.addGlobalMouseListener (this);
}

KeyboardFocusRing::~KeyboardFocusRing()
{
    // The desktop holds plain pointers to its listeners, so both must be removed before this
    // object goes.
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeGlobalMouseListener (this);
    desktop.removeFocusChangeListener (this);
}

void KeyboardFocusRing::globalFocusChanged (juce::Component* focused)
{
    if (focused != nullptr && focusRingShouldShow (juce::Time::getMillisecondCounter(), lastMouseDownMs))
        show (focused);
    else
        show (nullptr);
}

void KeyboardFocusRing::mouseDown (const juce::MouseEvent&)
{
    lastMouseDownMs = juce::Time::getMillisecondCounter();
    if (shown)
        show (nullptr);
}

void KeyboardFocusRing::show (juce::Component* focused)
{
    // A control of another window (a plug-in face, a dialog) gets no ring here.
    const bool inside = focused != nullptr && owner.isParentOf (focused);
    shown = inside;
    target = inside ? focused : nullptr;
    update();
}

void KeyboardFocusRing::update()
{
    juce::Rectangle<int> next;
    // A target that is deleted or not showing leaves the area empty, even while shown is still
    // true.
    if (shown && target != nullptr && target->isShowing())
        next = focusRingArea (owner.getLocalArea (target.getComponent(), target->getLocalBounds()));
    // The old area is repainted before it is overwritten, or the previous ring would stay on
    // screen.
    if (! area.isEmpty())
        owner.repaint (area);
    area = next;
    if (! area.isEmpty())
        owner.repaint (area);
}

} // namespace vexadaw
