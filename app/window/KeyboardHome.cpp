#include "KeyboardHome.h"

namespace vexadaw
{

KeyboardHome::KeyboardHome (juce::Component& o)
    : owner (o)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardHome::~KeyboardHome()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

bool KeyboardHome::isLost (const juce::Component* focused, const juce::Component& owner)
{
    if (focused == nullptr)
        return true;
    // The top-level window around the owner holds it: keys stop there.
    if (focused->isParentOf (&owner))
        return true;
    if (! owner.isParentOf (focused))
        return false; // another window's control, or the owner itself
    return ! focused->isShowing() || focused->getWidth() <= 0 || focused->getHeight() <= 0;
}

void KeyboardHome::check()
{
    // The cheap tests first: the timer calls this many times a second.
    if (! isLost (juce::Component::getCurrentlyFocusedComponent(), owner) || ! owner.isShowing() ||
        ! owner.getWantsKeyboardFocus())
        return;
    // An open pop-up menu is modal too.
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    if (auto* peer = owner.getPeer(); peer != nullptr && peer->isFocused())
        owner.grabKeyboardFocus();
}

} // namespace vexadaw
