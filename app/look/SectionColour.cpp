#include "look/SectionColour.h"

#include "look/Palette.h"

#include <cstdint>
#include <cstdlib>

juce::Colour sectionColour (const juce::String& name)
{
    juce::String letters;
    for (auto c : name.toLowerCase())
        if (c >= 'a' && c <= 'z')
            letters += c;
    const auto& key = letters.isEmpty() ? name : letters;

    std::uint32_t h = 0; // 31 h + c over code points, wrapping as a 32-bit int does
    for (auto p = key.getCharPointer(); ! p.isEmpty(); ++p)
        h = 31u * h + (std::uint32_t)*p;

    // |h| in 64 bits: the most negative 32-bit hash still gives an index 0..4.
    const auto magnitude = std::llabs ((long long)(std::int32_t)h);
    const juce::Colour colours[] = { Palette::accent, Palette::green, Palette::violet, Palette::orange, Palette::gold };
    return colours[magnitude % 5];
}
