#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The main window's reader of ears.jsonl: decides whether the xrun/CPU
    warning chip shows. Message thread only.

    At construction the file's current size is the baseline, so only lines
    written afterwards count. Each poll looks at the file only when its size
    changed: a shrunk file resets the baseline (its xrun count is forgotten),
    a grown one has its last 500 bytes read and the newest line that parses as
    a JSON object with "xruns" used ("cpu" defaults to 0). A larger xrun count
    than the one seen before adds the difference to the fresh count and shows
    the chip for 8000 ms; the first count seen only sets the baseline. A CPU
    load above 0.85 shows the chip; it hides again once its time has passed
    and the load is 0.85 or less, which also resets the fresh count. Lines
    that do not parse are ignored. */
class EarsChipReader
{
public:
    explicit EarsChipReader (const juce::File& earsFile, bool debug = false);

    /** One poll at a time of the millisecond counter; true when the chip's
        look changed (show, hide or a new fresh count), so it should repaint. */
    bool poll (juce::uint32 nowMs);

    bool isChipShown() const noexcept { return chipShown; }
    int getFreshXruns() const noexcept { return freshXruns; }
    double getCpuLoad() const noexcept { return cpuLoad; }
    /** Until when (millisecond counter) fresh xruns show. */
    juce::uint32 getShowUntil() const noexcept { return showUntil; }

private:
    juce::File file;
    juce::int64 lastSize = 0;
    int lastXruns = -1, freshXruns = 0;
    double cpuLoad = 0.0;
    juce::uint32 showUntil = 0;
    bool chipShown = false, debug = false;
};

} // namespace vexadaw
