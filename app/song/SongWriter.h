#pragma once

#include "Song.h"

namespace vexadaw
{

/** Writing songs. The writer is sparse: values equal to what the reader
    would assume when a key is missing are left out, and every key the reader
    kept in Song::extras and SongTrack::extras is put back after the known
    keys, in its order. Members are written in a fixed order, so the same
    song always gives the same text.

    Any thread, on a Song the caller owns. */

/** The JSON object of a song file. Never fails. */
juce::var songToJson (const Song& song);

/** A track's notes as songToJson() writes them: a JSON array. */
juce::var trackNotesToJson (const std::vector<SongNote>& notes);

/** songToJson() with the value of each track's notes given: where `notes[i]`
    is an array it stands for track i's notes (made by trackNotesToJson() from
    notes equal to the track's), so that versions of a song can share the
    arrays of the tracks they have in common. */
juce::var songToJson (const Song& song, const std::vector<juce::var>& notes);

/** The text of a song file: songToJson() in the multi-line JSON layout
    (CR LF line ends, at most 15 decimals, see toJsonText()). Undo snapshots
    and comparisons use this text too. */
juce::String songToText (const Song& song);

/** Songs with more notes and automation points than this are written in the
    single-line layout: the multi-line one spends about 120 bytes on a note,
    which would take a song of a few million notes past maxSongFileBytes. */
constexpr int compactSongEvents = 200000;

/** The notes (of tracks and of slots) and automation points of a song. */
size_t countSongEvents (const Song& song);

/** The text of a song's file: songToText() for a song of at most
    `compactAbove` events, else songToJson() in the single-line layout (about
    half the bytes; the reader reads both). */
juce::String songFileText (const Song& song, int compactAbove = compactSongEvents);

/** Why a song file text cannot be written: "the song is too large to save
    (N bytes, the limit is M bytes)" when it is longer than `limit`, which a
    reader would refuse, else empty. */
juce::String songFileTextProblem (const juce::String& text, juce::int64 limit);

/** Writes songFileText() to the file as UTF-8 without a byte-order mark,
    through a temporary file beside it that is moved into place. False when
    the file cannot be replaced (missing folder, no permission, disk full) or
    the text is larger than maxSongFileBytes (songFileTextProblem()); the
    previous file is then left as it was. No message is written; when
    `error` is given it receives the reason. */
bool saveSongFile (const Song& song, const juce::File& file, juce::String* error = nullptr);

/** Automation lanes as a JSON array of {"target", "points"}; points are
    {"beat", "v"} plus "curve" when it is not 0. */
juce::var automationToJson (const std::vector<SongAuto>& lanes);

/** A track or bus effect chain as a JSON array: "type" for a built-in
    processor or "id" for a "faustfx" slot, then "preset", "bypass" and
    "params" when they are set. */
juce::var fxListToJson (const std::vector<SongFx>& slots);

} // namespace vexadaw
