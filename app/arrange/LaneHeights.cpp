/*
 * Reads and writes the map from track name to lane height as a small JSON object, with a failed
 * read simply yielding an empty map. Loading forces each height into the range the lanes accept,
 * while saving writes the map as given.
 */
#include "arrange/LaneHeights.h"

#include "core/JsonText.h"
#include "core/SafePaths.h"

namespace vexadaw
{

juce::File laneHeightsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("vexadaw/lane_heights.json");
}

LaneHeights loadLaneHeights (const juce::File& file)
{
    LaneHeights heights;
    juce::String text;
    // The text is capped at 1 MiB (1 << 20 bytes); a larger file counts as unreadable.
    if (! file.existsAsFile() || readRegularTextFile (file, (juce::int64)1 << 20, text).failed())
        return heights;
    juce::var parsed;
    if (parseJsonText (text, parsed).failed())
        return heights;
    if (auto* object = parsed.getDynamicObject(); object != nullptr && ! parsed.isArray())
        for (const auto& property : object->getProperties())
        {
            const auto& v = property.value;
            // The double is limited before the cast, because converting one beyond int's range is
            // undefined: 1e12 becomes 1e9, then 320.
            const int px = v.isInt() || v.isInt64() || v.isDouble() || v.isBool()
                               ? (int)juce::jlimit (-1.0e9, 1.0e9, (double)v)
                               : 0;
            heights[property.name.toString()] = juce::jlimit (22, 320, px);
        }
    return heights;
}

juce::Result saveLaneHeights (const juce::File& file, const LaneHeights& heights)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, px] : heights)
        object->setProperty (name, px);
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create " + file.getParentDirectory().getFullPathName());
    return replaceFileWithJson (file, juce::var (object), JsonLayout::singleLine);
}

} // namespace vexadaw
