/*
 * Times repeated paints of a component and reduces the samples to a mean and two percentiles for
 * one printed line. timePaints yields milliseconds in run order; paintStats sorts its own copy,
 * which the index functions rely on.
 */
#include "PaintTiming.h"

#include "ShotWriter.h"

#include <algorithm>
#include <numeric>

namespace vexadaw::selftest
{

int p50Index (int count)
{
    return juce::jmax (0, count / 2);
}

int p95Index (int count)
{
    // For 30 samples 28.5 is cut to 28, giving index 27. One sample would give -1, hence the floor
    // of 0.
    return juce::jmax (0, (int)(count * 0.95) - 1);
}

PaintStats paintStats (std::vector<double> samples)
{
    PaintStats stats;
    stats.count = (int)samples.size();
    // Leaving here avoids a division by zero and an index of -1 below.
    if (samples.empty())
        return stats;
    std::sort (samples.begin(), samples.end());
    stats.mean = std::accumulate (samples.begin(), samples.end(), 0.0) / (double)samples.size();
    stats.p50 = samples[(size_t)juce::jmin (p50Index (stats.count), stats.count - 1)];
    stats.p95 = samples[(size_t)juce::jmin (p95Index (stats.count), stats.count - 1)];
    return stats;
}

juce::String perfLine (const juce::String& label, const PaintStats& s)
{
    return "PERF paint view=" + label + " mean=" + juce::String (s.mean, 2) + "ms p50=" + juce::String (s.p50, 2) +
           "ms p95=" + juce::String (s.p95, 2) + "ms n=" + juce::String (s.count);
}

std::vector<double> timePaints (juce::Component& component, int count)
{
    paintWhole (component);
    std::vector<double> samples;
    // A negative count would turn into a huge size in the cast; as 0 it reserves nothing, and the
    // loop does not run.
    samples.reserve ((size_t)juce::jmax (0, count));
    for (int i = 0; i < count; ++i)
    {
        // The two clock readings enclose the paint alone, so storing the sample is not timed.
        const auto start = juce::Time::getHighResolutionTicks();
        paintWhole (component);
        const auto end = juce::Time::getHighResolutionTicks();
        samples.push_back (juce::Time::highResolutionTicksToSeconds (end - start) * 1000.0);
    }
    return samples;
}

} // namespace vexadaw::selftest
