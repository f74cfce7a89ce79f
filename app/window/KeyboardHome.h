#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** Keeps the keyboard with the window: whenever the control holding the
    focus is deleted, hidden (itself or a parent), shrunk to nothing, or the
    focus falls to the top-level window itself (which passes no key to its
    content), the owner takes the focus back, so its key bindings (Ctrl+Z,
    Space, ...) keep working. Nothing is taken while another window (a
    dialog, another program) has the keyboard, while a modal component (a pop-up
    menu too) runs.

    Listens to the desktop's focus changes for as long as it lives; check()
    also runs from the owner's timer, for a focused control that went away
    without a focus change (shrunk to nothing, moved out of its parent).
    The owner must want the keyboard focus. Message thread only; the owner
    must outlive it. */
class KeyboardHome : private juce::FocusChangeListener
{
public:
    explicit KeyboardHome (juce::Component& owner);
    ~KeyboardHome() override;

    /** True when the focused control cannot take keys any more (see above). */
    static bool isLost (const juce::Component* focused, const juce::Component& owner);

    /** Gives the keys back to the owner when they are lost. */
    void check();

private:
    void globalFocusChanged (juce::Component*) override { check(); }

    juce::Component& owner;

    JUCE_DECLARE_NON_COPYABLE (KeyboardHome)
};

} // namespace vexadaw
