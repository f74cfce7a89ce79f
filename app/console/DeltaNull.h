#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::console
{
/** k4 delta-null: builds song A, applies the A-to-B delta to that live edit
    (track count changes allowed) and renders it to outputA; then builds song
    B from scratch and renders it to outputB, both as mixes with song B's mute
    flags. A caller compares the two files.

    Standard output: A's summary line, "[k4] delta applied class=<classes>
    ms=<x.xx>", the render line of output A, B's summary line, the render line
    of output B. Exit code: 0 both renders written and larger than 1000
    bytes; 1 a render failed (after a failed first render nothing more is
    done); 2 the delta was refused ("[k4] DELTA REFUSED"; no output file is
    written or deleted); 3 song A did not load, song B did not parse, or the
    rebuilt song B did not load. Creates its own engine with the denormal
    guard. Main thread. */
int deltaNull (const juce::File& songA, const juce::File& songB, const juce::File& outputA, const juce::File& outputB);
} // namespace vexadaw::console
