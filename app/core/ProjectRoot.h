#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The project root: the folder that holds the songs, the agent's files, the
    Python tools, instruments, kits and the plug-in scan files.

    When VEXADAW_ROOT is set, the folder it names (read on every call, so a
    change takes effect at once; a relative value is relative to the working
    folder; a folder that does not exist is returned unchanged). Otherwise the
    folder found by findProjectRoot() on the first call.

    Safe to call from any thread at any time; never reports an error. */
juce::File projectRoot();

/** Searches for the project root: the build-time root when it holds the
    marker agent/sidecar.py, else the first of up to eight folders starting at
    the executable's folder and walking up (a file-system root is not
    examined) that holds the marker, else the build-time root. */
juce::File findProjectRoot();

/** The search of findProjectRoot() with its inputs made explicit, for tests. */
juce::File findProjectRootFrom (const juce::File& buildTimeRoot, const juce::File& executableFolder);

/** The source tree's root on the build machine. */
juce::File buildTimeRoot();

/** True when the folder holds the root marker agent/sidecar.py (as a file). */
bool isProjectRoot (const juce::File& folder);

/** The Python interpreter for child processes: .venv/bin/python under the
    root, then .venv/Scripts/python.exe, then "python3" or "python" when one
    of them is on the PATH (a bare command name), else "python3". */
juce::String venvPython();

/** The same rule under a given root (a tool run for another project root). */
juce::String venvPython (const juce::File& root);

} // namespace vexadaw
