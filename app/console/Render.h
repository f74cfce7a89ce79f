#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

namespace vexadaw::console
{
/** k4 render: the mix of a song (every audio track but those of muted song
    tracks; return buses always) from 0 to the edit's length into a 24-bit
    WAV, or a MIDI file when the name ends in ".mid". Prints the render line,
    the SHA-256 line and, for an empty song, the empty line. Exit code: 0
    rendered (a file over 1000 bytes, or any file for a song of length 0),
    1 failed (also: the output path is the song's own path), 2 the song does
    not parse. */
int renderEdit (engine::Engine&, const juce::File& songFile, const juce::File& outputFile);

/** k4 render-stems: one WAV per audio track of the edit (muted ones too,
    buses last) named "NN_<track name>.wav" in the folder. Exit code 0, or 2
    when the song does not parse, 1 when the folder cannot be made. */
int renderStems (const juce::File& songFile, const juce::File& outputFolder);

/** The tracks of a mix: bit i set for audio track i unless it stands for a
    muted song track. */
juce::BigInteger mixTrackSet (engine::Edit&, const Song&);

/** A track name made safe as part of a file name: '/', '\\', NUL and control
    characters become '_', and a whole name "." or ".." becomes "_". */
juce::String stemSafeName (const juce::String& trackName);

/** "[k4] render_sha256=<64 hex digits> file=<name>" of a file. */
juce::String digestLine (const juce::File&);
} // namespace vexadaw::console
