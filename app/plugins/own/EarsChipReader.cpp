/*
 * Turns the newest usable line of a growing log into a warning state. Each poll first lets an
 * expired warning go, then looks for new data, so the chip can hide while the file stands still.
 * The load from the last line used stays in force between polls and can hold the chip up.
 */
#include "EarsChipReader.h"
#include "EarsTapPlugin.h"
#include "core/JsonText.h"
#include "core/OutsideFiles.h"

#include <cstdio>

namespace vexadaw
{

EarsChipReader::EarsChipReader (const juce::File& earsFile, bool debugOutput)
    : file (earsFile)
    , lastSize (earsFile.getSize())
    , debug (debugOutput)
{
}

bool EarsChipReader::poll (juce::uint32 nowMs)
{
    bool changed = false;

    // Wrap-safe comparison of the millisecond counter.
    if (chipShown && (juce::int32) (nowMs - showUntil) >= 0 && cpuLoad <= 0.85)
    {
        chipShown = false;
        freshXruns = 0;
        changed = true;

        if (debug)
            std::printf ("EARSCHIP clear\n");
    }

    if (! file.existsAsFile())
        return changed;

    const auto size = file.getSize();

    if (size < lastSize)
    {
        // Makes whatever the shrunk file now holds count as new.
        lastSize = 0;
        lastXruns = -1;

        if (size == 0)
            return changed;
    }

    if (size == lastSize)
        return changed;

    lastSize = size;

    // The window may start in the middle of a line; that fragment normally fails to parse and is
    // skipped.
    const auto from = juce::jmax ((juce::int64)0, size - 500);
    juce::MemoryBlock tail;
    juce::int64 fileSize = 0;

    if (readRegularFileRange (file, from, size - from, tail, fileSize).failed())
        return changed;

    juce::StringArray lines;
    lines.addLines (tail.toString());

    for (int i = lines.size(); --i >= 0;)
    {
        juce::var parsed;
        parseJsonText (lines[i], parsed);
        auto* object = parsed.getDynamicObject();

        if (object == nullptr || ! object->hasProperty ("xruns"))
            continue;

        const int xruns = (int)object->getProperty ("xruns");
        cpuLoad = object->hasProperty ("cpu") ? (double)object->getProperty ("cpu") : 0.0;

        // A count going from 3 to 5 adds 2. A lower count adds nothing and just becomes the new
        // baseline.
        if (lastXruns >= 0 && xruns > lastXruns)
        {
            freshXruns += xruns - lastXruns;
            showUntil = nowMs + 8000;
            chipShown = true;
            changed = true;

            if (debug)
                std::printf ("EARSCHIP fresh=%d cpu=%.2f\n", freshXruns, cpuLoad);
        }

        lastXruns = xruns;
        break;
    }

    if (cpuLoad > 0.85 && ! chipShown)
    {
        chipShown = true;
        changed = true;
    }

    return changed;
}

} // namespace vexadaw
