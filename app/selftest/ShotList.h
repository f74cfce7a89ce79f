#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace vexadaw::selftest
{

/** One shot of the default suite: the name VEXADAW_SNAP_ONLY selects it
    by, the PNG file it writes and the named view it is taken from. */
struct Shot
{
    juce::String name, file, view;
};

/** The standard shots of the suite, in the order they are taken. */
const std::vector<Shot>& defaultShots();

/** The shots VEXADAW_SNAP_ONLY selects: all of them when `only` is empty,
    else the one whose name equals it exactly (case-sensitive), else none. */
std::vector<Shot> shotsToTake (const juce::String& only);

/** The two extra piano-roll shots (VEXADAW_SNAP_TOWER), taken right after
    the "roll" shot and only with it. */
const std::vector<Shot>& towerShots();

/** Every name `MainComponent::snapScene` knows; any other text shows the
    arrangement. */
const juce::StringArray& viewNames();

/** A probe value of `count` comma-separated numbers; no value when the list
    has another number of items. Items that are not numbers read as 0. */
std::optional<std::vector<double>> numberList (const juce::String& value, int count);

/** The marquee of VEXADAW_SNAP_MARQUEE ("x1,y1,x2,y2"), normalised so that
    corners given in any order give the same rectangle. */
std::optional<juce::Rectangle<int>> marqueeFromValue (const juce::String& value);

} // namespace vexadaw::selftest
