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

/** The k4 the window and its tools render with: the file VEXADAW_K4 names
    when set; else the k4 built beside the running program (the build tree's
    k4_artefacts/Release/k4 next to the program's own artefacts folder, or a
    k4 in the program's own folder); else app/build/k4_artefacts/Release/k4
    under the given project root. A non-existent File when none of them is a
    file (callers then run "k4" from the PATH, whose error names it). */
juce::File k4Program (const juce::File& root = projectRoot());

/** The search of k4Program() with its inputs made explicit, for tests: the
    value of VEXADAW_K4 (empty: unset), the running program's folder and the
    project root. */
juce::File k4ProgramFrom (const juce::String& fromEnvironment, const juce::File& executableFolder,
                          const juce::File& root);

/** The Python interpreter for child processes: .venv/bin/python under the
    root, then .venv/Scripts/python.exe, then "python3" or "python" when one
    of them is on the PATH (a bare command name), else "python3". */
juce::String venvPython();

/** The same rule under a given root (a tool run for another project root). */
juce::String venvPython (const juce::File& root);

} // namespace vexadaw
