/*
 * Resolves a track's colour from its text, or from a fixed palette by position when the text fails
 * the check; trackColour hands the track's own text to trackColourFor.
 */
#include "look/TrackColour.h"

#include "song/Song.h"

namespace
{
bool isHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

juce::Colour trackPaletteColour (int index)
{
    static constexpr juce::uint32 colours[] = { 0xff7aa2f7, 0xff81c995, 0xfff8b48a, 0xffe8837b, 0xffc792ea,
                                                0xff6cd9d3, 0xfff2d97f, 0xff8bd45f, 0xffef8fb7, 0xff9aa7ff };
    // C++ remainders keep the sign: -1 stays -1, then becomes 9, the last entry.
    const auto i = ((index % 10) + 10) % 10;
    return juce::Colour (colours[i]);
}

juce::Colour trackColourFor (const juce::String& colourText, int index)
{
    const auto text = colourText.trim();
    bool wellFormed = text.length() == 7 && text[0] == '#';
    // The length test above guarantees that positions 1 to 6 exist.
    for (int i = 1; wellFormed && i < 7; ++i)
        wellFormed = isHexDigit (text[i]);
    if (wellFormed)
        return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32)text.substring (1).getHexValue32()));
    return trackPaletteColour (index);
}

juce::Colour trackColour (const vexadaw::SongTrack& track, int index)
{
    return trackColourFor (track.color, index);
}
