#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** Keeps a window's X input flowing: a click or a key that Xlib has already
    read into its queue is handed out at the window's next vertical blank,
    not when the next X event happens to arrive (see the .cpp). Rides on the
    blanks of the component's window (no wakeups of its own) and follows the
    component onto a new window. Message thread only. */
class XEventWake final : private juce::ComponentMovementWatcher, private juce::ComponentPeer::VBlankListener
{
public:
    explicit XEventWake (juce::Component& owner);
    ~XEventWake() override;

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentPeerChanged() override;
    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}
    void onVBlank() override;
    void detach();

    juce::Component& owner;
    juce::ComponentPeer* peer = nullptr;

    JUCE_DECLARE_NON_COPYABLE (XEventWake)
};

} // namespace vexadaw
