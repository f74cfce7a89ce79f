/*
 * Builds numbered test songs and reads the number back; the index travels in the first track's
 * name, so it survives saving and parsing.
 */
#include "SessionTestSongs.h"

namespace vexadaw::testing
{

Song versionSong (int index)
{
    Song song;
    song.bpm = 60 + index % 150;
    song.lengthBars = 8;
    SongTrack track;
    track.name = "v" + juce::String (index);
    track.source.id = "piano";
    // Index 7 gives 27 notes and index 205 gives 25.
    for (int i = 0; i < 20 + index % 200; ++i)
    {
        SongNote note;
        note.pitch = 36 + i % 48;
        note.start = i * 0.25;
        note.len = 0.25;
        track.notes.push_back (note);
    }
    song.tracks.push_back (track);
    return song;
}

int versionOf (const Song& song)
{
    if (song.tracks.empty() || ! song.tracks[0].name.startsWith ("v"))
        return -1;
    return song.tracks[0].name.substring (1).getIntValue();
}

} // namespace vexadaw::testing
