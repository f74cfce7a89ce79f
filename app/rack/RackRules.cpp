/*
 * Holds the rack's decisions that need no component: how engine parameters map to song keys and
 * values, how names, colours and widths are chosen, and where a dropped module lands. A module
 * calls songKeyFor when it makes a knob and songValueFor at each edit, so the keys the first
 * returns must match those the second tests. Only unquarantinePlugin touches stored state.
 */
#include "RackRules.h"

#include "look/Palette.h"
#include "plugins/guard/PluginGuard.h"

#include <cmath>
#include <sstream>

namespace vexadaw::rack
{

// Ids are compared exactly, case included. For eq and comp an unknown id gives an empty key, and
// the module then makes no knob for it.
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
    // A gain of 0.5 becomes 20 * log10 (0.5) = -6.02 dB. The limit 0.00001 is itself -100 dB, so
    // the two branches meet without a jump.
    if (key == "threshold")
        return v > 1.0e-5 ? juce::jmax (-100.0, 20.0 * std::log10 (v)) : -100.0;
    // An engine ratio of 0.25 is stored as 4. The branches meet here too, as 1 / 0.01 is 100.
    if (key == "ratio")
        return v > 0.01 ? 1.0 / v : 100.0;
    return v;
}

juce::String generalNumber (double value)
{
    std::ostringstream out;
    // The stream's default precision does the rounding. Large values switch to an exponent:
    // 1234567 becomes 1.23457e+06.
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
    // Applied after the first prefix is gone, so "vst3:fx_Name" loses both and becomes "Name".
    return name.startsWith ("fx_") ? name.substring (3) : name;
}

FxLabel faustFxLabel (const juce::String& id)
{
    static const char* dynamics = "DYNAMICS";
    static const char* filters = "EQ + FILTER";
    static const char* space = "DELAY + REVERB";
    static const char* motion = "MODULATION";
    static const char* drive = "DRIVE + COLOUR";
    static const char* utility = "STEREO + UTILITY";
    struct Row
    {
        const char* id;
        const char* name;
        const char* family;
    };
    static const Row rows[] = {
        { "fx_bass_grit", "Bass Grit", drive },
        { "fx_bell", "Bell EQ", filters },
        { "fx_brickwall", "Brickwall Limiter", dynamics },
        { "fx_chorus", "Chorus", motion },
        { "fx_comp", "Compressor", dynamics },
        { "fx_crush", "Bit Crusher", drive },
        { "fx_deess", "De-esser", dynamics },
        { "fx_delay", "Stereo Delay", space },
        { "fx_djfilter", "DJ Filter", filters },
        { "fx_dubdelay", "Dub Delay", space },
        { "fx_filter", "Filter", filters },
        { "fx_flanger", "Flanger", motion },
        { "fx_gate", "Gate", dynamics },
        { "fx_hipass", "High-pass", filters },
        { "fx_match_eq", "Match EQ", filters },
        { "fx_ms_eq", "Mid/Side EQ", filters },
        { "fx_multiband", "Multiband Compressor", dynamics },
        { "fx_polarity", "Polarity Flip", utility },
        { "fx_pump", "Pump", dynamics },
        { "fx_reverb", "Reverb", space },
        { "fx_saturate", "Saturator", drive },
        { "fx_softclip", "Soft Clipper", drive },
        { "fx_transient", "Transient Shaper", dynamics },
        { "fx_tremolo", "Tremolo", motion },
        { "fx_trim", "Trim", utility },
        { "fx_truepeak", "True-peak Limiter", dynamics },
        { "fx_widen", "Stereo Widener", utility },
    };
    for (const auto& row : rows)
        if (id == row.id)
            return { row.name, row.family };

    // "fx_tape__wow" splits into "tape", an empty part and "wow"; dropping the empty part avoids a
    // double space. An id with no words left, such as "fx_", is shown as it stands.
    auto words = juce::StringArray::fromTokens (id.startsWith ("fx_") ? id.substring (3) : id, "_", {});
    words.removeEmptyStrings();
    for (auto& w : words)
        w = w.substring (0, 1).toUpperCase() + w.substring (1);
    return { words.isEmpty() ? id : words.joinIntoString (" "), "OTHER" };
}

// The first matching group wins, and a word counts anywhere in the name, so the order of the tests
// matters: "eq filter" takes the filter colour, not the eq one. "chorus" matches nothing and gets
// the faint default.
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

// Tied to the 48 px columns in Module::resized: two, three and four knobs end at x 99, 147 and
// 195, and each width adds 11. More knobs wrap into two rows of at most four columns, so 206 still
// holds them.
int moduleWidthFor (int k)
{
    return k == 0 ? 132 : k <= 2 ? 110 : k == 3 ? 158 : 206;
}

int dropTarget (int from, int gap)
{
    if (from < 0 || gap < 0 || gap == from || gap == from + 1)
        return -1;
    // Taking the module out shifts the later ones down by one: from 1 into gap 4 gives index 3,
    // while from 3 into gap 0 stays 0.
    return from < gap ? gap - 1 : gap;
}

bool unquarantinePlugin (const juce::String& name)
{
    const auto list = readQuarantine();
    if (! list.isArray())
        return true;
    juce::Array<juce::var> names (*list.getArray());
    // Runs backwards so that a removal does not shift entries still to be visited, which also
    // catches duplicates.
    for (int i = names.size(); --i >= 0;)
        if (names[i].toString() == name)
            names.remove (i);
    // With no match there is nothing to write, and that counts as success.
    if (names.size() == list.getArray()->size())
        return true;
    return writeQuarantine (names);
}

} // namespace vexadaw::rack
