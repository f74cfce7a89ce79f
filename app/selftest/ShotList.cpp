/*
 * Holds the fixed tables of shots and view names and turns probe texts into numbers and
 * rectangles. Each table is built on the first call and returned by reference, so callers share
 * one copy that is not rebuilt. shotsToTake copies its choice out of the default table, and
 * marqueeFromValue leaves the item count to numberList.
 */
#include "ShotList.h"

namespace vexadaw::selftest
{

const std::vector<Shot>& defaultShots()
{
    static const std::vector<Shot> shots{
        { "main", "main.png", "arrange" },     { "agent", "agent_mode.png", "agent" },
        { "morph", "morph_out.png", "morph" }, { "live", "live.png", "live" },
        { "mix", "mix.png", "mix" },           { "score", "score.png", "score" },
        { "roll", "roll.png", "roll" },        { "history", "history.png", "history" },
        { "rack", "rack.png", "rack" },        { "rackmaster", "rack_master.png", "rackmaster" },
        { "tune", "tune.png", "tune" },        { "sounds", "sounds.png", "sounds" },
        { "bay", "bay.png", "bay" },
    };
    return shots;
}

std::vector<Shot> shotsToTake (const juce::String& only)
{
    std::vector<Shot> chosen;
    // The name is compared, not the view: main gives the shot of the arrange view, while arrange
    // gives an empty list, as do the tower names.
    for (const auto& shot : defaultShots())
        if (only.isEmpty() || shot.name == only)
            chosen.push_back (shot);
    return chosen;
}

const std::vector<Shot>& towerShots()
{
    static const std::vector<Shot> shots{
        { "rolltop", "roll_top.png", "rolltop" },
        { "rollbot", "roll_bottom.png", "rollbot" },
    };
    return shots;
}

const juce::StringArray& viewNames()
{
    static const juce::StringArray names{ "arrange", "agent",   "morph",      "live",    "mix",
                                          "score",   "rack",    "rackmaster", "history", "roll",
                                          "rolltop", "rollbot", "tune",       "sounds",  "bay" };
    return names;
}

std::optional<std::vector<double>> numberList (const juce::String& value, int count)
{
    juce::StringArray items;
    // Empty items count: "1,,3" has three items with 0 in the middle, and a trailing comma adds
    // one more. Empty text has none.
    items.addTokens (value, ",", {});
    if (items.size() != count)
        return std::nullopt;
    std::vector<double> numbers;
    for (const auto& item : items)
        numbers.push_back (item.trim().getDoubleValue());
    return numbers;
}

std::optional<juce::Rectangle<int>> marqueeFromValue (const juce::String& value)
{
    const auto n = numberList (value, 4);
    if (! n)
        return std::nullopt;
    // The casts cut off fractions: "30.7,40,10,5" gives the corners 30,40 and 10,5, so the
    // rectangle starts at 10,5 and is 20 wide and 35 high.
    const int x1 = (int)(*n)[0], y1 = (int)(*n)[1], x2 = (int)(*n)[2], y2 = (int)(*n)[3];
    return juce::Rectangle<int> (juce::jmin (x1, x2), juce::jmin (y1, y2), std::abs (x2 - x1), std::abs (y2 - y1));
}

} // namespace vexadaw::selftest
