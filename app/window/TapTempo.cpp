/*
 * Derives a tempo from a short list of press times, oldest first, which each press extends and
 * trims.
 */
#include "TapTempo.h"

namespace vexadaw
{

TapTempo::Result TapTempo::press (double nowMs)
{
    if (! times.empty() && nowMs - times.back() > restartAfterMs)
        times.clear();
    times.push_back (nowMs);
    if (times.size() > maxPresses)
        times.erase (times.begin());

    Result result;
    result.presses = (int)times.size();
    if (times.size() >= 3)
    {
        // The gaps add up to last minus first: presses at 0, 500 and 1000 ms give 1000 / 2 = 500
        // ms, so 120 bpm.
        const double meanInterval = (times.back() - times.front()) / (double)(times.size() - 1);
        if (meanInterval > 0.0)
            result.bpm = juce::jlimit (40.0, 220.0, 60000.0 / meanInterval);
    }
    return result;
}

juce::String TapTempo::statusText (const Result& r)
{
    if (! r.bpm)
        return "tap: keep going (" + juce::String (r.presses) + "/3)";
    return "tap -> " + juce::String (*r.bpm, 1) + " bpm";
}

} // namespace vexadaw
