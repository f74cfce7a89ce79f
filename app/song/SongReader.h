#pragma once

#include "Song.h"

namespace vexadaw
{

/** Reading song files. The reader is lenient: every key is optional, values
    of the wrong type fall back through the JSON value conversions (see
    jsonToNumber()), a few values are clamped, entries that make no sense are
    dropped, and keys it does not know are kept in Song::extras and
    SongTrack::extras so that a write puts them back.

    Values kept safe for the rest of the program: a tempo ("bpm") that is 0,
    negative, null or not a number reads as 120, any other tempo is clamped
    to 20..400; a meter numerator is clamped to 1..32 and a denominator other
    than 1, 2, 4, 8 or 16 reads as 4; a note pitch is clamped to 0..127; a
    number too large for a double reads as the key's default; a parameter value is limited to the float range;
    a master limiter (type "limiter", or id "master_limiter") without a
    "ceiling" parameter gets the ceiling -1.

    Any thread, on a Song the caller owns. */

/** Reads a song file into `song`. True when the file parsed and the song has
    at least one track.

    When the file cannot be read (also when it is no regular file or is
    larger than maxSongFileBytes), is empty or is not JSON (including text
    nested deeper than maxJsonDepth), the result is false and `song` is left
    untouched. Once the text has parsed, every field of `song` is assigned
    (lists emptied and refilled), also when the result is false because there
    are no tracks. When `error` is given it receives one line naming the
    reason of a false result (empty on success). */
bool parseSong (const juce::File& file, Song& song, juce::String* error = nullptr);

/** parseSong() for text already in memory (an undo snapshot, a test). */
bool parseSongText (const juce::String& text, Song& song, juce::String* error = nullptr);

/** parseSong() for a song file's bytes already read, decoded as the file
    would be (a UTF-8 byte-order mark dropped, UTF-16 with its mark read as
    such, other text that is not UTF-8 as Windows-1252). */
bool parseSongFileBytes (juce::MemoryBlock bytes, Song& song, juce::String* error = nullptr);

/** parseSong() for a parsed JSON value. */
bool parseSongJson (const juce::var& json, Song& song, juce::String* error = nullptr);

/** Appends the automation lanes of a JSON array to `lanes`; points may be
    objects {"beat", "v", "curve"} or arrays [beat, value, curve]. Lanes
    without a target or without points are dropped. */
void parseAutomation (const juce::var& array, std::vector<SongAuto>& lanes);

/** Appends the effect slots of a track or bus "fx" array to `slots`. */
void parseFxList (const juce::var& array, std::vector<SongFx>& slots);

/** Parameter values of a JSON object; anything else gives an empty map. */
SongParams parseParams (const juce::var& object);

/** Parses a chord symbol such as "Bbm7", "F#dim" or "C/E" (the part after
    the quality is ignored). Lower-case "m" and "min" are minor; upper-case
    "M", "maj", "Maj" and a leading "Δ" or "△" are major ("CM7" = "Cmaj7"). On success sets the root pitch class (C = 0)
   and the 12-bit mask of its pitch classes and returns true; a symbol that does not start with a letter A to G fails
   and leaves both untouched. */
bool parseChord (const juce::String& symbol, int& root, int& mask);

/** One element of a track's "notes" array as the reader reads it (missing
    members take the reader's defaults). */
SongNote readSongNote (const juce::var& element);

} // namespace vexadaw
