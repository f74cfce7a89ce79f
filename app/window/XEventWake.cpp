// The X headers come with JUCE's X11 classes; this file is compiled on its
// own (not in the window library's batch) so that their macros stay here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XEventWake.h"

namespace juce
{
// The framework's own hidden window (clipboard messages); its event loop
// reads and ignores any other event sent to it.
extern ::Window juce_messageWindowHandle;
} // namespace juce

namespace vexadaw
{
namespace
{
// The framework reads X events when the X connection's socket turns
// readable, and then drains Xlib's queue. Any call that waits for the X
// server's answer (XQueryPointer: the framework asks where the pointer is
// ten times a second while a global mouse listener is on, as the focus
// ring's is, and twenty times a second while a menu is open) reads every
// event that arrived before the answer into that queue. The socket is then
// empty, the loop is not woken, and a click or a key waits in the queue until
// some other X event arrives: on an idle window (the song stopped, nothing
// animating) that is the next move of the mouse, or seconds later. A click on
// a menu title opened nothing until then.
// This looks at Xlib's queue (no round trip) and, when events wait there,
// sends the loop's own hidden window an empty message: its arrival wakes the
// loop, which hands out the waiting events in order.
void releaseQueuedXEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return;
    auto& x = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x.xEventsQueued (display, QueuedAlready) == 0)
        return;
    XEvent nudge{};
    nudge.xclient.type = ClientMessage;
    nudge.xclient.display = display;
    nudge.xclient.window = juce::juce_messageWindowHandle;
    nudge.xclient.format = 32;
    x.xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &nudge);
    x.xFlush (display);
}
} // namespace

XEventWake::XEventWake (juce::Component& o)
    : juce::ComponentMovementWatcher (&o)
    , owner (o)
{
    componentPeerChanged();
}

XEventWake::~XEventWake()
{
    detach();
}

void XEventWake::componentPeerChanged()
{
    detach();
    peer = owner.getPeer();
    if (peer != nullptr)
        peer->addVBlankListener (this);
}

void XEventWake::detach()
{
    // A peer that went away took its list of listeners with it.
    if (peer != nullptr && juce::ComponentPeer::isValidPeer (peer))
        peer->removeVBlankListener (this);
    peer = nullptr;
}

void XEventWake::onVBlank()
{
    releaseQueuedXEvents();
}

} // namespace vexadaw
