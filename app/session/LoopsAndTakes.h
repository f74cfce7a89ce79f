#pragma once

#include "SongSession.h"

namespace vexadaw
{

/** Material that enters the current song: recorded audio and MIDI, loops
    kept in the crate, loops placed as new tracks or dropped onto a lane.
    Each change records an undo snapshot, saves the song and calls the
    session's onSongEdited so that the engine follows.

    Message thread only. Files live under the session's project root:
    recorded audio in "songs/takes", kept loops in "songs/crate". */

/** A file the recorder wrote, with the song beats (quarter notes) of its
    clip's start and end, and the loop pass it holds (the clip's
    "recordedPass"; 0 without looping). */
struct RecordedAudio
{
    juce::File file;
    double startBeat = 0.0;
    double endBeat = 0.0;
    int pass = 0;
};

/** One MIDI note as the recorder holds it: beats from the clip start,
    velocity 0..127. */
struct RecordedNote
{
    double beat = 0.0;
    double length = 0.0;
    int pitch = 60;
    int velocity = 100;
};

/** A recorded MIDI clip: its start in song beats and its takes, one per
    loop pass (one take when recording did not loop). */
struct RecordedMidiClip
{
    double startBeat = 0.0;
    std::vector<std::vector<RecordedNote>> takes;
};

struct AudioHarvest
{
    int takes = 0;
    int earlierPasses = 0; ///< loop passes kept in "songs/takes" but not placed
    juce::String lastFile; ///< "songs/takes/<name>.wav"
    double lastLengthBeats = 0.0;
    juce::int64 lastBytes = 0;
};

/** A name usable as one file-name component: letters, digits, blanks and
    "-_()." kept, every other character (":" "/" "\\" and controls
    included) replaced by "_", a leading "." replaced too, at most 120
    characters. Never empty ("_"). */
juce::String legalNamePart (const juce::String& text);

/** The first free take file in the folder: song + "_" + track + "_take.wav",
    then "... (2).wav", "... (3).wav" and so on. Both names go through
    legalNamePart(), so the file always lies directly in the folder. */
juce::File freeTakeFile (const juce::File& takesFolder, const juce::String& song, const juce::String& track);

/** Adds recorded audio files to a track as clips (files over 127 bytes are
    copied into "songs/takes"; every recorder file whose copy succeeded or
    that was too small is deleted; one that could not be copied is kept).
    With loop recording only the last pass that holds audio becomes clips:
    the earlier passes are copied into "songs/takes" as well, so no pass is
    lost, but stay out of the song (they would all play at once). */
AudioHarvest harvestAudioTakes (SongSession& session, int trackIndex, const std::vector<RecordedAudio>& recorded,
                                bool loopRecording = false);

/** Adds recorded MIDI notes to a track; with loop recording and several
    passes the last pass becomes notes and the earlier ones are banked under
    the track's "takes". Returns the number of notes added. */
int harvestMidiTakes (SongSession& session, int trackIndex, const std::vector<RecordedMidiClip>& clips,
                      bool loopRecording);

/** The crate slug of a loop-lab prompt: a-z, 0-9 and blanks kept (capitals
    dropped), trimmed, blanks to "_", first 24 characters; "loop" when
    empty. */
juce::String crateSlug (const juce::String& prompt);

/** Keeps "songs/<loopName>.json" (and its ".wav") in "songs/crate" with a
    "_crate" record. Returns the crate file, or a default File when the loop
    does not parse or cannot be written (nothing is reported then). */
juce::File keepLoopInCrate (SongSession& session, const juce::String& loopName, const juce::String& prompt,
                            int cardIndex);

/** Appends the loop's tracks, tiled over the song, as new tracks. Refuses a
    loop file that does not parse ("[ui] bad loop file") and a loop whose
    length is not above 0 beats ("[ui] empty loop") or that would need more
    than 10,000 repetitions ("[ui] loop too short to tile"); the song is
    unchanged then. True when placed. */
bool placeLoop (SongSession& session, const juce::File& loopFile);

/** Drops one loop track's notes onto a lane from a beat on. False (song
    unchanged) for a track index out of range, a bad loop file or a loop
    without notes. */
bool placeLoopAt (SongSession& session, int trackIndex, const juce::File& loopFile, double beat);

} // namespace vexadaw
