// libFuzzer target for the song reader and writer: any input that reads as a
// song must write, read back and write again to the same text. Aborts (a
// finding) when the second read fails or the second write differs.

#include "core/JsonText.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

#include <cstdio>
#include <cstdlib>

using namespace vexadaw;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The same conversion a song file goes through when it is loaded.
    const auto text = juce::String::createStringFromData (data, (int)size);

    {
        Song first;
        if (parseSongText (text, first))
        {
            const auto written = songToText (first);
            Song second;
            juce::String error;
            if (! parseSongText (written, second, &error))
            {
                std::fprintf (stderr, "second read failed: %s\n", error.toRawUTF8());
                std::abort();
            }
            if (songToText (second) != written)
            {
                std::fprintf (stderr, "second write differs from the first\n");
                std::abort();
            }
        }
    }

    // Member names are pooled identifiers; without a message loop nothing
    // collects the unused ones, so memory would grow with every input.
    juce::StringPool::getGlobalPool().garbageCollect();
    return 0;
}
