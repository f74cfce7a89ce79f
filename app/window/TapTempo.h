#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vexadaw
{

/** The "TAP" button's tempo: the mean interval of the last presses.

    A press more than 2000 ms after the previous one starts a new count; at
    most the last 7 presses count. From the third press on the tempo is
    60000 / mean interval, limited to 40..220 bpm. */
class TapTempo
{
public:
    static constexpr double restartAfterMs = 2000.0;
    static constexpr size_t maxPresses = 7;

    struct Result
    {
        int presses = 0;
        std::optional<double> bpm; ///< from the third press on
    };

    /** A press at a time in milliseconds (any steady clock). */
    Result press (double nowMs);

    /** "tap: keep going (n/3)" or "tap -> 120.0 bpm". */
    static juce::String statusText (const Result&);

private:
    std::vector<double> times;
};

} // namespace vexadaw
