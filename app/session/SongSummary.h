#pragma once

#include "song/Song.h"

namespace vexadaw
{

/** The song information line: whole bars, " BARS | ", minutes ":" seconds
    (two digits), " | ", track count, " TRACKS" ("4 BARS | 0:08 | 3 TRACKS").
    The duration uses the tempo the song plays at: its bpm when that lies in
    20..400, else 120 (the builder keeps the edit's default then). Any
    thread. */
juce::String songInfoText (const Song& song);

/** The tempo field's text: at most six significant digits without trailing
    zeros, then " BPM" ("92.5 BPM"). */
juce::String tempoText (double bpm);

/** True for the companion files beside songs that are no songs: names
    ending in ".report.json" or ".refs.json" (case-sensitive). */
bool isSongSidecarFile (const juce::File& file);

/** The names (without extension) of the songs directly in the songs folder,
    in directory order: "*.json" files that are not takes ("_prop_"),
    companions or hidden files (an interrupted save leaves a hidden
    temporary file there). Empty when the folder does not exist. */
juce::StringArray listSongNames (const juce::File& songsFolder);

} // namespace vexadaw
