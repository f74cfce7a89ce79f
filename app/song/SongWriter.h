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

/** The text of a song file: songToJson() in the multi-line JSON layout
    (CR LF line ends, at most 15 decimals, see toJsonText()). Undo snapshots
    and comparisons use this text too. */
juce::String songToText (const Song& song);

/** Writes songToText() to the file as UTF-8 without a byte-order mark,
    through a temporary file beside it that is moved into place. False when
    the file cannot be replaced (missing folder, no permission, disk full);
    the previous file is then left as it was. No message is written; when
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
