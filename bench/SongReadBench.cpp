// The song reader and writer on objects of many keys: a song whose top level
// and first track carry 50,000 and 200,000 unknown keys in random order.
// Reading and writing should grow about linearly with the key count.
// Then a song of 2,000,000 notes over 64 tracks written as its file is
// (songFileText, the single-line layout) beside the same text made from its
// JSON objects, the way it was made before.

#include "MedianTiming.h"

#include <song/SongReader.h>
#include <song/SongWriter.h>
#include <core/JsonText.h>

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

    vexadaw::Song big;
    for (int t = 0; t < 64; ++t)
    {
        vexadaw::SongTrack track;
        track.name = "t" + juce::String (t);
        for (int i = 0; i < 31250; ++i)
            track.notes.push_back ({ i * 0.125, 0.1, 36 + (t + i) % 12, 0.8, 1.0 });
        big.tracks.push_back (std::move (track));
    }
    juce::String fileText, fromObjects;
    reportMedianTime ("2 M notes: the file's text", 3, [&] { fileText = vexadaw::songFileText (big); });
    reportMedianTime (
        "2 M notes: the same from JSON objects", 3,
        [&] { fromObjects = vexadaw::toJsonText (vexadaw::songToJson (big), vexadaw::JsonLayout::singleLine); });
    std::printf ("  %s, %d bytes\n", fileText == fromObjects ? "the same text" : "DIFFERENT TEXTS",
                 (int)fileText.getNumBytesAsUTF8());
    return fileText == fromObjects ? 0 : 1;
}
