#include "OwnedChildren.h"

namespace vexadaw
{

void OwnedChildren::teardown()
{
    if (sidecarWatchdogArmed && sidecar.isRunning())
        sidecar.waitForProcessToFinish (sidecarGraceMs);

    for (auto* child : { &sidecar, &jamBand, &micEar })
        if (child->isRunning())
        {
            child->kill();
            // Reap it: a killed child that is never waited for stays a zombie.
            child->waitForProcessToFinish (1000);
        }
}

} // namespace vexadaw
