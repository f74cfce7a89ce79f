// Kept apart from the tests: the X headers' macros clash with the window's.
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vexadaw::test
{
namespace
{
template <typename Send>
bool withDisplay (Send&& send)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    send (display);
    // Once XSync returns the server has carried the requests out: the events
    // they made are on their way to the windows' connections.
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace

bool xtestMove (juce::Point<int> screen)
{
    return withDisplay ([&] (Display* d) { XTestFakeMotionEvent (d, -1, screen.x, screen.y, CurrentTime); });
}

bool xtestClick()
{
    return withDisplay (
        [] (Display* d)
        {
            XTestFakeButtonEvent (d, 1, True, CurrentTime);
            XTestFakeButtonEvent (d, 1, False, CurrentTime);
        });
}

} // namespace vexadaw::test
