#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** When a file was last written, in milliseconds since 1970, or 0 when it
    does not exist. juce::File::getLastModificationTime() keeps only whole
    seconds on Linux, so two writes in one second look the same and a file
    written just after a moment can look older than it: use this wherever a
    file's time is compared with a clock or with its time from before. Any
    thread. */
juce::int64 fileModifiedMs (const juce::File& file);

} // namespace vexadaw
