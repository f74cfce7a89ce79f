#pragma once

// Test helper: waiting for a child process to end without reaping it.
// Header-only; the test links vexa_agent_link.

#include "agent/link/SidecarRecord.h"

#include <juce_core/juce_core.h>

namespace vexadaw::test
{
/** Waits up to a minute until the child has ended without being reaped:
    a zombie. */
inline bool becomesZombie (int pid)
{
    for (int waited = 0; waited < 60000; waited += 10)
    {
        if (processState (pid) == 'Z')
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}
} // namespace vexadaw::test
