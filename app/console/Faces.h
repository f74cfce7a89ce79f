#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::console
{

/** k4 faces SONG FOLDER: paints the generated face of every Faust instrument
    and Faust effect on the song's tracks (not the buses, not the master) into
    FOLDER as "<track name>_<Faust id>.png", one "[faces] <file> <w>x<h>" line
    per face written and "[faces] wrote <n>" at the end. A name that would
    leave the folder ("/", "\", ":" and "..") has those characters replaced
    by "_". Returns 0 when a face was written, 1 when none was (or the folder
    cannot be made), the loader's code when the song does not parse. */
int renderFaces (const juce::File& songFile, const juce::File& folder);

/** The file name of a face: track name + "_" + id + ".png" with path
    separators, drive colons, control characters and ".." replaced by "_". */
juce::String faceFileName (const juce::String& trackName, const juce::String& id);

} // namespace vexadaw::console
