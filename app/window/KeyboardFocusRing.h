#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** The ring round the control that holds the keyboard focus, shown only
    while the user moves the focus with the keyboard: a focus change more
    than 400 ms after the last mouse press inside the window (Tab, the
    arrow keys of a focused control) shows it, and any mouse press hides it
    at once. A focus change that a click causes therefore shows nothing.

    Listens to the desktop's focus changes and mouse presses for as long as
    it lives; it only records the target and repaints the owner's old and
    new ring areas, which the owner's paintOverChildren draws while
    `isShown()`. Message thread only; the owner must outlive it. */
class KeyboardFocusRing : private juce::FocusChangeListener, private juce::MouseListener
{
public:
    explicit KeyboardFocusRing (juce::Component& owner);
    ~KeyboardFocusRing() override;

    bool isShown() const noexcept { return shown; }

    /** The area the ring covers in the owner's coordinates (empty when hidden). */
    juce::Rectangle<int> getArea() const noexcept { return area; }

private:
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent&) override;
    void show (juce::Component* target);
    void update();

    juce::Component& owner;
    juce::Component::SafePointer<juce::Component> target;
    juce::Rectangle<int> area;
    juce::uint32 lastMouseDownMs = 0;
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE (KeyboardFocusRing)
};

} // namespace vexadaw
