#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vexadaw::selftest
{

/** The figures of one paint-timing run, in milliseconds. */
struct PaintStats
{
    double mean = 0.0, p50 = 0.0, p95 = 0.0;
    int count = 0;
};

/** The index of the 50th and 95th percentile in `count` sorted samples:
    count / 2 and trunc(count x 0.95) - 1 (never below 0). */
int p50Index (int count);
int p95Index (int count);

/** Mean, p50 and p95 of the samples (sorted here); zeros without samples. */
PaintStats paintStats (std::vector<double> samplesMs);

/** "PERF paint view=<label> mean=<ms>ms p50=<ms>ms p95=<ms>ms n=<count>",
    two decimals each. */
juce::String perfLine (const juce::String& label, const PaintStats&);

/** Paints the component's whole area once untimed (font and image caches),
    then `count` times timed with the high-resolution clock, each into a new
    image at scale 1. Message thread. */
std::vector<double> timePaints (juce::Component&, int count);

} // namespace vexadaw::selftest
