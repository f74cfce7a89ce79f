#pragma once

#include <optional>

namespace vexadaw
{

/** Measures the tempo of an incoming MIDI clock (24 ticks per quarter note)
    and says when the song should take it.

    Ticks are grouped by 24; a group's tempo is 60000 / the sum of its
    intervals. A tempo is handed out only after three consecutive groups that
    each agree with the one before within 1 BPM, when it moved more than
    0.5 BPM since the last one handed out, and only inside 40..220 BPM. An
    interval of 1 ms or less, or of 200 ms or more, starts the group and the
    agreement again.

    Not thread-safe: one caller at a time (the MIDI input router serialises
    the inputs that feed it). */
class ClockFollower
{
public:
    /** One clock tick at a time in milliseconds (any monotonic clock).
        Returns the tempo to apply, when this tick completes one. */
    std::optional<double> tick (double nowMs);

    double getEstimateBpm() const noexcept { return estimateBpm; }
    double getAppliedBpm() const noexcept { return appliedBpm; }

    static constexpr double minBpm = 40.0, maxBpm = 220.0;

private:
    double lastTickMs = -1.0;
    double intervalSumMs = 0.0;
    int ticksInGroup = 0;
    double estimateBpm = 0.0;
    double appliedBpm = 0.0;
    int stableCount = 0;
};

} // namespace vexadaw
