/*
 * Turns clock tick times into tempo changes: tick adds up intervals, converts each full group of
 * 24 into an estimate and hands out a tempo once the estimates settle. State carries over between
 * calls, so ticks must arrive in time order.
 */
#include "ClockFollower.h"

#include <cmath>

namespace vexadaw
{

std::optional<double> ClockFollower::tick (double nowMs)
{
    std::optional<double> apply;

    if (lastTickMs >= 0.0)
    {
        const double dt = nowMs - lastTickMs;
        if (dt > 1.0 && dt < 200.0)
        {
            intervalSumMs += dt;
            if (++ticksInGroup == 24)
            {
                // 24 intervals of 20 ms sum to 480 ms, which gives 125 BPM.
                const double bpm = 60000.0 / intervalSumMs;
                ticksInGroup = 0;
                intervalSumMs = 0.0;
                const double diff = std::abs (bpm - estimateBpm);
                estimateBpm = bpm;
                // The very first estimate is compared with 0, so that group never counts as
                // agreement.
                if (diff <= 1.0)
                {
                    ++stableCount;
                    if (stableCount >= 2 && std::abs (bpm - appliedBpm) > 0.5 && bpm >= minBpm && bpm <= maxBpm)
                    {
                        appliedBpm = bpm;
                        apply = bpm;
                    }
                }
                else
                {
                    stableCount = 0;
                }
            }
        }
        else
        {
            // A gap or a burst: the group would measure nonsense.
            ticksInGroup = 0;
            stableCount = 0;
            intervalSumMs = 0.0;
        }
    }

    lastTickMs = nowMs;
    return apply;
}

} // namespace vexadaw
