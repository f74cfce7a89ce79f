// The song reader and writer on objects of many keys: a song whose top level
// and first track carry 50,000 and 200,000 unknown keys in random order.
// Reading and writing should grow about linearly with the key count.
// Then a song of 2,000,000 notes over 64 tracks written as its file is
// (songFileText, the single-line layout) beside the same text made from its
// JSON objects, the way it was made before. "--once" is the test command's
// smoke run: a tenth of the sizes, each timed once, the same checks.

#include "MedianTiming.h"

#include <song/SongReader.h>
#include <song/SongWriter.h>
#include <core/JsonText.h>

#include <cstring>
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

int main (int argc, char** argv)
{
    const bool once = argc > 1 && std::strcmp (argv[1], "--once") == 0;
    const int runs = once ? 1 : 3, scale = once ? 10 : 1;
    for (const int count : { 50000 / scale, 200000 / scale })
    {
        const auto text = songWithKeys (count);
        vexadaw::Song song;
        juce::String written;
        const auto label = juce::String (count) + " keys: ";
        reportMedianTime ((label + "read").toRawUTF8(), runs, [&] { vexadaw::parseSongText (text, song); });
        reportMedianTime ((label + "write").toRawUTF8(), runs, [&] { written = vexadaw::songToText (song); });
        std::printf ("  %d keys kept\n", song.extras.getDynamicObject()->getProperties().size());
    }

    vexadaw::Song big;
    for (int t = 0; t < 64; ++t)
    {
        vexadaw::SongTrack track;
        track.name = "t" + juce::String (t);
        for (int i = 0; i < 31250 / scale; ++i)
            track.notes.push_back ({ i * 0.125, 0.1, 36 + (t + i) % 12, 0.8, 1.0 });
        big.tracks.push_back (std::move (track));
    }
    juce::String fileText, fromObjects;
    const juce::String notes = once ? "200,000 notes: " : "2 M notes: ";
    // The compact text at any size (the smoke run's song is no bigger than
    // files that are written indented).
    reportMedianTime ((notes + "the file's text").toRawUTF8(), runs,
                      [&] { fileText = vexadaw::songFileText (big, 0); });
    reportMedianTime (
        (notes + "the same from JSON objects").toRawUTF8(), runs,
        [&] { fromObjects = vexadaw::toJsonText (vexadaw::songToJson (big), vexadaw::JsonLayout::singleLine); });
    std::printf ("  %s, %d bytes\n", fileText == fromObjects ? "the same text" : "DIFFERENT TEXTS",
                 (int)fileText.getNumBytesAsUTF8());
    return fileText == fromObjects ? 0 : 1;
}
