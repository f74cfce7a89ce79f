#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw::test
{

/** The pointer moved to a point of the screen as a mouse moves it (XTest,
    through an X connection of the test's own); returns once the X server has
    handed the motion to the windows. False without an X display. */
bool xtestMove (juce::Point<int> screen);

/** A click of the left button where the pointer is, as a mouse clicks; returns
    once the X server has handed the press and the release to the windows
    (they wait, unread, on the window's connection). */
bool xtestClick();

} // namespace vexadaw::test
