// The song reader and writer on objects of many keys: a song whose top level
// and first track carry 50,000 and 200,000 unknown keys in random order.
// Reading and writing should grow about linearly with the key count.

#include "MedianTiming.h"

#include <song/SongReader.h>
#include <song/SongWriter.h>

#include <random>
#include <string>

namespace
{
juce::String songWithKeys (int count)
{
    std::mt19937 random (1);
    std::string text = R"({"bpm": 120, "tracks": [{"name": "a", "notes": []}])";
    for (int i = 0; i < count; ++i)
        text += ", \"k" + std::to_string (random()) + "\": " + std::to_string (i);
    return juce::String::fromUTF8 (text.c_str()) + "}";
}
} // namespace

int main()
{
    for (const int count : { 50000, 200000 })
    {
        const auto text = songWithKeys (count);
        vexadaw::Song song;
        juce::String written;
        const auto label = juce::String (count) + " keys: ";
        reportMedianTime ((label + "read").toRawUTF8(), 3, [&] { vexadaw::parseSongText (text, song); });
        reportMedianTime ((label + "write").toRawUTF8(), 3, [&] { written = vexadaw::songToText (song); });
        std::printf ("  %d keys kept\n", song.extras.getDynamicObject()->getProperties().size());
    }
    return 0;
}
