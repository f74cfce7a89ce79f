#include "RackRules.h"

#include "look/Palette.h"
#include "plugins/guard/PluginGuard.h"

#include <cmath>
#include <sstream>

namespace vexadaw::rack
{

juce::String songKeyFor (const juce::String& kind, const juce::String& id)
{
    if (kind == "eq")
    {
        static const std::pair<const char*, const char*> keys[] = {
            { "Low-pass freq", "loFreq" },  { "Low-pass gain", "loGain" }, { "Mid freq 1", "midFreq" },
            { "Mid gain 1", "midGain" },    { "Mid Q 1", "midQ" },         { "Mid freq 2", "midFreq2" },
            { "Mid gain 2", "midGain2" },   { "Mid Q 2", "midQ2" },        { "High-pass freq", "hiFreq" },
            { "High-pass gain", "hiGain" },
        };
        for (auto& [engineId, key] : keys)
            if (id == engineId)
                return key;
        return {};
    }
    if (kind == "comp")
    {
        if (id == "output gain")
            return "outputDb";
        if (id == "threshold" || id == "ratio" || id == "attack" || id == "release")
            return id;
        return {};
    }
    return id;
}

double songValueFor (const juce::String& kind, const juce::String& key, double v)
{
    if (kind != "comp")
        return v;
    if (key == "threshold")
        return v > 1.0e-5 ? juce::jmax (-100.0, 20.0 * std::log10 (v)) : -100.0;
    if (key == "ratio")
        return v > 0.01 ? 1.0 / v : 100.0;
    return v;
}

juce::String generalNumber (double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

juce::String knobValueText (double value, double span)
{
    return span <= 20.0 ? juce::String (value, 2) : generalNumber (value);
}

juce::String displayNameFor (const juce::String& id, const juce::String& kind)
{
    auto name = id.startsWith ("vst3:") ? id.substring (5) : (id.isEmpty() ? kind : id);
    return name.startsWith ("fx_") ? name.substring (3) : name;
}

juce::Colour fxTintColour (const juce::String& n)
{
    auto has = [&] (std::initializer_list<const char*> words)
    {
        for (auto* w : words)
            if (n.contains (w))
                return true;
        return false;
    };
    if (has ({ "filter" }))
        return Palette::accent;
    if (has ({ "eq" }))
        return juce::Colour (0xfff2d97f);
    if (has ({ "reverb", "delay" }))
        return Palette::violet;
    if (has ({ "comp", "trim", "truepeak", "brickwall", "limiter" }))
        return Palette::green;
    if (has ({ "saturate", "transient" }))
        return juce::Colour (0xfff8b48a);
    if (has ({ "widen", "pump", "retune" }))
        return Palette::gold;
    return Palette::textFaint;
}

int moduleWidthFor (int k)
{
    return k == 0 ? 132 : k <= 2 ? 110 : k == 3 ? 158 : 206;
}

int dropTarget (int from, int gap)
{
    if (from < 0 || gap < 0 || gap == from || gap == from + 1)
        return -1;
    return from < gap ? gap - 1 : gap;
}

bool unquarantinePlugin (const juce::String& name)
{
    const auto list = readQuarantine();
    if (! list.isArray())
        return true;
    juce::Array<juce::var> names (*list.getArray());
    for (int i = names.size(); --i >= 0;)
        if (names[i].toString() == name)
            names.remove (i);
    if (names.size() == list.getArray()->size())
        return true;
    return writeQuarantine (names);
}

} // namespace vexadaw::rack
