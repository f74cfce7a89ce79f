#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

class VexaDawApp;

/** The scenes of a snapshot run ("vexadaw --snapshot [FOLDER]"): picks the
    one scene the environment asks for (the hook table of
    selftest/SnapHooks.h; the default shot suite when none), schedules its
    steps on the message loop, and asks the application to quit when the
    scene ends. Every step asks the application for its current window-less
    main component; a scene whose panels have not landed says "[pending]"
    on standard output and still quits.

    State lines go to standard output, one per line:
    "[snapshot] <file> <W>x<H>" for every shot written into `folder`,
    "[pending] ..." for a view or probe that cannot be taken yet, and the
    scene's own lines ("[a11y] ...", "PERF paint ...", "[face] ...",
    "NOTETOGGLE ...", "[many] ...", "HOTPLUG_ARMED ..."). Message thread. */
void runSnapshotScenes (VexaDawApp&, const juce::File& folder);

} // namespace vexadaw
