#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vexadaw::jam
{

/** The jam folder under the project root: songs/.jamlive_ipc. */
juce::File folder (const juce::File& root);

/** The band tool's command line (an argument list, never a shell string):
    python, tools/jam_live.py, genre, vibe, --phrases 0 --name _jamlive
    --human <human.jsonl> --follow 0.6, and with a playing song that has
    tracks --bpm <tempo> (and --key <key> when it has one). */
juce::StringArray bandCommand (const juce::String& python, const juce::File& root, const juce::String& genre,
                               const juce::String& vibe, const Song* playingSong);

/** The ear tool's command line: python, tools/audio_follow.py, the ear
    file, --record default --bpm --offset-beat --out <human.jsonl>
    --max-sec (jam length + 12, at least 22; 3600 when the length is not known). */
juce::StringArray earCommand (const juce::String& python, const juce::File& root, const juce::File& earFile,
                              double jamBpm, double offsetBeat, double jamLengthSeconds);

/** The jam's genre: the jam genre box's text, else the main genre box's
    trimmed text ("(auto)" counts as empty), else "house". */
juce::String chooseGenre (const juce::String& jamGenreBox, const juce::String& mainGenreBox);

/** The song beat an armed jam starts at: the start of the bar at or after
    the playhead, or of the following bar when that lies less than 0.05
    beats ahead. */
double armBeat (const Song& song, double playheadBeat);

/** Whether the main timer starts an armed jam now. */
bool armedJamDue (double armedBeat, bool playing, double playheadBeat);

/** The kept-take file for a genre: songs/jam_<g>_<n>.json with g the genre
    lower-cased and cut to a-z, _ and 0-9, and n the first of 1..99 that does
    not exist; an empty file when all 99 exist. */
juce::File nextKeptTake (const juce::File& songsFolder, const juce::String& genre);

/** A band's result may be kept only from the songs folder (not below it)
    or the jam folder: "done" names a path, and a path elsewhere must not
    make the program move a file of the user's. */
bool isKeepableResult (const juce::File& result, const juce::File& root);

/** One line of the band's live.jsonl, with the defaults of missing members. */
struct BandEvent
{
    juce::String ev;
    juce::var json;
    double num (const char* key, double fallback) const;
    juce::String text (const char* key, const juce::String& fallback = {}) const;
    bool flag (const char* key) const;
};
/** Parses a line; an empty ev for lines that are not JSON objects. */
BandEvent parseBandEvent (const juce::String& line);

} // namespace vexadaw::jam
