#include "OwnedChildren.h"

namespace vexadaw
{

void OwnedChildren::teardown()
{
    if (sidecarWatchdogArmed)
        sidecar.stopWithin (sidecarGraceMs);
    else
        sidecar.kill();

    jamBand.kill();
    micEar.kill();
}

} // namespace vexadaw
