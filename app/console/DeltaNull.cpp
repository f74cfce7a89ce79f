#include "console/DeltaNull.h"

#include "console/Render.h"
#include "console/SongLoading.h"
#include "core/SafePaths.h"
#include "live/EditDelta.h"
#include "song/SongReader.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace vexadaw::console
{
namespace
{
void writeOut (const juce::String& line)
{
    std::cout << line.toRawUTF8() << "\n" << std::flush;
}

/** Renders the mix of an edit with the song's mute flags; true when the
    renderer succeeded and left more than 1000 bytes. */
bool renderTo (engine::Edit& edit, const Song& song, const juce::File& output)
{
    if (output.existsAsFile())
        output.deleteFile();

    const auto tracks = mixTrackSet (edit, song);
    const double length = edit.getLength();
    const bool ok = ! tracks.isZero() && length > 0.0 &&
                    engine::Renderer::renderToFile ("render", output, edit, { 0.0, length }, tracks);
    const auto bytes = output.existsAsFile() ? output.getSize() : (juce::int64)0;
    writeOut ("[k4] renderToFile ok=" + juce::String (ok ? 1 : 0) + " bytes=" + juce::String (bytes) + " -> " +
              output.getFullPathName());
    return ok && bytes > 1000;
}
} // namespace

int deltaNull (const juce::File& songA, const juce::File& songB, const juce::File& outputA, const juce::File& outputB)
{
    // The stale-output deletion below would otherwise delete a song.
    for (auto& output : { outputA, outputB })
    {
        if (output == songA || output == songB || isSameFile (output, songA) || isSameFile (output, songB))
        {
            std::cerr << "[k4] ERROR: the output " << output.getFullPathName().toRawUTF8() << " is a song file\n"
                      << std::flush;
            return 1;
        }
        if (const auto problem = outputFileProblem (output, {}); problem.isNotEmpty() && ! output.isDirectory())
        {
            std::cerr << "[k4] ERROR: cannot write " << problem.toRawUTF8() << "\n" << std::flush;
            return 1;
        }
    }

    juce::ScopedNoDenormals noDenormals;
    auto engine = createStandardEngine();

    Song a;
    int errorCode = 0;
    auto edit = loadSongEdit (*engine, songA, a, errorCode);

    if (edit == nullptr)
        return 3;

    Song b;

    if (! readSongFile (songB, b))
        return 3;

    juce::String classes;
    const auto start = std::chrono::steady_clock::now();
    const bool applied = applyEditDelta (*edit, a, b, &classes, true);
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

    if (! applied)
    {
        writeOut ("[k4] DELTA REFUSED");
        return 2;
    }

    char msText[64];
    std::snprintf (msText, sizeof (msText), "%.2f", ms);
    writeOut ("[k4] delta applied class=" + classes + " ms=" + juce::String (msText));

    // Changes posted as messages take effect, and samplers of added kit
    // tracks get the same time to load as those of a freshly loaded song.
    waitForSamplers (*edit);

    if (! renderTo (*edit, b, outputA))
        return 1;

    Song rebuilt;
    auto fresh = loadSongEdit (*engine, songB, rebuilt, errorCode);

    if (fresh == nullptr)
        return 3;

    return renderTo (*fresh, rebuilt, outputB) ? 0 : 1;
}
} // namespace vexadaw::console
