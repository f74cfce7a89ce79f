/*
 * Builds short texts that describe a song and its tempo, and lists the songs in a folder by file
 * name, leaving out helper files.
 */
#include "SongSummary.h"

#include <cmath>
#include <cstdio>

namespace vexadaw
{

juce::String songInfoText (const Song& song)
{
    const double beats = song.totalBeats();
    // The builder's tempo refuses anything outside 20..400 BPM, and the edit
    // then keeps its default tempo.
    const double bpm = song.bpm >= 20.0 && song.bpm <= 400.0 ? song.bpm : 120.0;
    const double raw = beats * 60.0 / bpm;
    // A damaged song may carry absurd lengths; the label must not overflow.
    constexpr double limit = 1.0e15;
    // Finiteness is tested first because clamping does not remove a NaN, and llround needs a value
    // that fits. For example, 250 beats at 120 BPM give 125 seconds, shown as 2:05.
    const auto seconds = (juce::int64)std::llround (std::isfinite (raw) ? juce::jlimit (0.0, limit, raw) : 0.0);
    const auto bars =
        (juce::int64) (std::isfinite (song.lengthBars) ? juce::jlimit (-limit, limit, song.lengthBars) : 0.0);

    return juce::String (bars) + " BARS | " + juce::String (seconds / 60) + ":" +
           juce::String (seconds % 60).paddedLeft ('0', 2) + " | " + juce::String ((int)song.tracks.size()) + " TRACKS";
}

juce::String tempoText (double bpm)
{
    char buffer[64];
    // %g drops trailing zeros and keeps six significant digits: 120.0 gives "120", 92.5 gives
    // "92.5".
    std::snprintf (buffer, sizeof (buffer), "%g", bpm);
    return juce::String (buffer) + " BPM";
}

bool isSongSidecarFile (const juce::File& file)
{
    auto name = file.getFileName();
    return name.endsWith (".report.json") || name.endsWith (".refs.json");
}

juce::StringArray listSongNames (const juce::File& songsFolder)
{
    juce::StringArray names;
    if (! songsFolder.isDirectory())
        return names;

    for (const auto& entry : juce::RangedDirectoryIterator (songsFolder, false, "*.json",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        // The pattern also matches names such as "x.report.json", so sidecar files are filtered
        // here. Names are added in the iterator's order, unsorted.
        const auto& f = entry.getFile();
        if (f.getFileName().startsWith ("_prop_") || isSongSidecarFile (f))
            continue;
        names.add (f.getFileNameWithoutExtension());
    }
    return names;
}

} // namespace vexadaw
