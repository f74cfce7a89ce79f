#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The long-lived child processes the main component owns and ends at
    teardown: the producer's sidecar, the jam band and the mic ear. Other
    jobs' processes belong to their owners.

    teardown(): when the sidecar watchdog is armed (the sidecar was started
    since start-up) and the sidecar still runs, it gets up to
    sidecarGraceMs to end by itself; then all three are killed and reaped,
    so that none outlives the window. Killing a process that never ran is a
    no-op. Message thread. */
struct OwnedChildren
{
    static constexpr int sidecarGraceMs = 1500;

    juce::ChildProcess sidecar, jamBand, micEar;
    bool sidecarWatchdogArmed = false;

    void teardown();
};

} // namespace vexadaw
