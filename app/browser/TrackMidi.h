#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The bytes of a format-1 Standard MIDI File (960 ticks a quarter note, one
    track) holding the track's notes on channel 1 and the song's base tempo
    (below 20 BPM written as 20). Notes shorter than 0.05 beats last 0.05
    beats; velocities are kept within 1..127. Events are sorted by tick, and
    at one tick note-offs come before note-ons, so a repeated note is never
    cut off by the end of the one before it. Running status is used. Pure. */
juce::MemoryBlock trackMidiBytes (const Song& song, const SongTrack& track);

/** Writes trackMidiBytes() to the file through a temporary file beside it
    that is checked and then renamed over the file; false (and the file left
    as it was) when anything fails. */
bool writeTrackMidi (const Song& song, const SongTrack& track, const juce::File& file);

/** A track name reduced to a-z, A-Z, 0-9, "_" and "-" with ".mid" added
    ("Lead Synth #2" -> "LeadSynth2.mid"); "track.mid" when nothing is left. */
juce::String trackMidiFileName (const juce::String& trackName);

/** The private folder that drag-out files are written to: "vexadaw-drag-"
    and the user id inside the system's temporary folder, created with mode
    0700 and refused (an invalid File) when it exists but is not a folder
    owned by this user with no access for others. */
juce::File dragOutFolder();

/** The MIDI file of a track's context drag leaving the window: the first
    track named exactly trackName that has notes, written to
    trackMidiFileName() in dragOutFolder(); an invalid File when there is no
    such track or the file cannot be written. */
juce::File dragOutTrackMidi (const Song& song, const juce::String& trackName);

} // namespace vexadaw
