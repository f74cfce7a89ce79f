#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Shows a file or folder with the desktop's opener (xdg-open), started
    with an argument list, never through a shell, and never running the
    target: a file that is executable is shown by opening its folder
    instead, and reveal() always opens the containing folder.

    Returns an empty text on success, else a status line for the user
    ("no desktop opener installed (xdg-open) - the file is at <path>" or why
    it could not start). The opener runs detached; nothing is waited for.
    Any thread. */
juce::String openWithDesktop (const juce::File& target);

/** Opens the folder that holds the file (for "show in file browser"). */
juce::String revealInFileBrowser (const juce::File& file);

/** The opener program found on PATH, or a non-existent file when none. */
juce::File findDesktopOpener();

} // namespace vexadaw
