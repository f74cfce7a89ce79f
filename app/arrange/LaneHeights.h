#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vexadaw
{

/** Lane heights by track name, kept per user in one JSON object
    ({"Drums": 60, "Bass": 44}) so that a height follows its track through
    reordering and rebuilds. Heights are pixels from 22 to 320. */
using LaneHeights = std::map<juce::String, int>;

/** vexadaw/lane_heights.json in the user's application-data folder. */
juce::File laneHeightsFile();

/** Reads the file: each property's value as an integer clamped to 22..320
    (a value that is not a number counts as 0 and becomes 22). A missing or
    unreadable file, or one that is not a JSON object, gives no heights. */
LaneHeights loadLaneHeights (const juce::File& file);

/** Replaces the file with the heights on one line (UTF-8, no byte-order
    mark), through a temporary file, creating the folder when missing. A
    failure leaves the old file as it was. */
juce::Result saveLaneHeights (const juce::File& file, const LaneHeights& heights);

} // namespace vexadaw
