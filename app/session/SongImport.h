#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Opening a song file the user chose from anywhere (a file dropped on the
    window, File > Open).

    The program addresses a song by its name alone: its file is
    "songs/<name>.json", and its journal, takes and recovery all hang off that
    name. A song file from elsewhere (~/Downloads, another project, a
    subfolder of songs/) therefore never opens in place: it is imported as a
    copy under songs/ with a name no song uses yet, and the copy is what
    opens, so autosaves, takes and recovery can never write into the user's
    original or into another song of the same name.

    Pure file work; any thread, but the caller serialises imports into one
    songs folder (two at once could pick the same free name). */

/** What to open for a chosen song file. */
struct SongFileToOpen
{
    juce::File file;       ///< the chosen file itself, or its new copy under songs/
    bool imported = false; ///< `file` is a copy; the chosen file was only read
    juce::String error;    ///< not empty: nothing to open, and why (one line)
};

/** A file that lies directly in songsFolder opens as it is. Any other file
    is read (a regular file of at most maxSongFileBytes that parses as a song
    with tracks), its bytes are written to songsFolder under
    freeSongName (safeSongName (its name without extension)) + ".json"
    through a temporary file moved into place, and the copy is returned. The
    chosen file is never written, moved or deleted. On failure nothing is
    left behind and `error` reads "can't import <file name>: <reason>". */
SongFileToOpen songFileToOpen (const juce::File& songsFolder, const juce::File& chosen);

/** True when the file's folder is songsFolder itself (links followed). */
bool isInSongsFolder (const juce::File& songsFolder, const juce::File& file);

/** A song name made of any text: letters, digits, blanks, "-", "_", "(" and
    ")" kept, every other character (path separators and dots included)
    replaced by "_", blanks and "_" trimmed from the start (names that start
    with "_" or "." are the program's own files), at most 120 characters;
    "imported" when nothing is left. */
juce::String safeSongName (const juce::String& text);

/** The first of name, name-2, name-3, ... that nothing in songsFolder uses
    yet: no song file "<n>.json", no pending take "_prop_<n>.json" and no
    journal entry of that name in "songs/.journal". */
juce::String freeSongName (const juce::File& songsFolder, const juce::String& name);

} // namespace vexadaw
