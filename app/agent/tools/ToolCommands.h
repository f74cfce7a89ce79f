#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace vexadaw::tools
{

/** The command lines of the outside Python tools that import songs from
    other programs and export the current song to them, the names of the
    songs they write, and the master export's copy of the song.

    Every command is an argument list (interpreter, script, arguments), never
    a shell string; the scripts live in tools/ under the project root.
    Pure functions, any thread. */

/** One importer reached through a file chooser. */
struct ImportChooser
{
    const char* connector; ///< the bay's tile id, e.g. "in_als"
    const char* title;     ///< the chooser's title
    const char* patterns;  ///< the chooser's file patterns
    const char* script;    ///< the script under tools/
};

/** The five importers that share the generic chooser (Ableton, FL Studio,
    DAWproject, REAPER, stems), in the bay's order. */
const std::vector<ImportChooser>& importChoosers();
/** The chooser row of a connector id or of a chooser title; null when none. */
const ImportChooser* findImportChooser (const juce::String& connectorOrTitle);

/** One exporter the bay and the Connectors menu run. */
struct ExportTool
{
    const char* connector;
    const char* script;
    const char* extension; ///< with the dot
    const char* mode;      ///< passed before the song file when not empty
};
const std::vector<ExportTool>& exportTools();
const ExportTool* findExportTool (const juce::String& connector);

/** The script under tools/ that a bay tile runs ("in_rekordbox" is
    rekordbox_import.py); empty for tiles that run no script of their own
    (the master, the MIDI file). */
juce::String connectorScript (const juce::String& connector);

/** Why a conversion tool cannot work in this build, read from the tool
    itself: a script that only says why it does not run (it exits with
    status 69, its REASON = ("..." "...") text the line it prints) gives that
    text; any other script, or none, gives an empty string. Reads at most
    16 KB. */
juce::String toolUnavailableReason (const juce::File& script);

/** The importer a dropped file's extension (lower case, no dot) goes to:
    "als_import.py", "flp_import.py", "reaper_bridge.py",
    "dawproject_import.py" or "musicxml_import.py"; empty for other kinds. */
juce::String importScriptForExtension (const juce::String& extension);

/** tools/<script> under the root. */
juce::File toolScript (const juce::File& root, const juce::String& script);

/** A job's label: the script up to its first "." + ": " + the file's name. */
juce::String importLabel (const juce::String& script, const juce::File& file);

/** An importer's arguments: python, the script, "import" for the REAPER
    bridge, the source file, the output song (its bare name for the stems
    importer, else its full path), and "--instruments" "ear" when asked. */
juce::StringArray importCommand (const juce::String& python, const juce::File& root, const juce::String& script,
                                 const juce::File& source, const juce::File& outputSong, bool pickByEar = false);

/** python, tools/midi_bridge.py, "import", the file, the output song. */
juce::StringArray midiImportCommand (const juce::String& python, const juce::File& root, const juce::File& source,
                                     const juce::File& outputSong);

/** python, tools/rekordbox_import.py, the collection file. */
juce::StringArray rekordboxCommand (const juce::String& python, const juce::File& root, const juce::File& source);

/** python, the script, the mode when not empty, the song file, the target. */
juce::StringArray exportCommand (const juce::String& python, const juce::File& root, const juce::String& script,
                                 const juce::String& mode, const juce::File& songFile, const juce::File& target);

/** The name an imported song is written under: lower case, only
    "abcdefghijklmnopqrstuvwxyz0123456789_-" kept, "imported" when nothing is
    left. */
juce::String importedSongBase (const juce::String& name);

/** The first song file of `base` that does not exist in the folder: base +
    ".json", then base + "_2.json" ... base + "_98.json". An empty file when
    every one of them exists: an existing song is never written over. */
juce::File freeSongFile (const juce::File& songsFolder, const juce::String& base);

/** freeSongFile of importedSongBase (name). */
juce::File importedSongFile (const juce::File& songsFolder, const juce::String& name);

/** The genre of a song's "_loop" record; empty when none. */
juce::String loopGenre (const Song& song);

/** "--genre" and the genre when the song's "_loop" carries one. */
juce::StringArray genreArguments (const Song& song);

/** The analysis tools: python, tools/auto_master.py, the working copy;
    tools/master_report.py, the song name; each with the genre arguments. */
juce::StringArray autoMasterCommand (const juce::String& python, const juce::File& root, const juce::File& workingCopy,
                                     const Song& song);
juce::StringArray masterCheckCommand (const juce::String& python, const juce::File& root, const juce::String& songName,
                                      const Song& song);
/** python, tools/chordvote.py, the song name, "--all". */
juce::StringArray chordVoteCommand (const juce::String& python, const juce::File& root, const juce::String& songName);
/** python, tools/energy_curve.py, the song name. */
juce::StringArray energyCommand (const juce::String& python, const juce::File& root, const juce::String& songName);

/** The song the master export renders: the current song with the user's
    live mutes and solos baked in as saved mutes. */
struct MasterExportPlan
{
    Song song;              ///< the copy (tracks muted for the export)
    bool changed = false;   ///< some track went from unmuted to muted
    bool anySoloed = false; ///< a track is live-soloed
};

/** Track i is muted for the export when it is live-muted, saved as muted,
    or some track is live-soloed and i is not. Indices at or past the track
    count (the buses) are ignored. */
MasterExportPlan planMasterExport (const Song& song, const std::set<int>& liveMuted, const std::set<int>& liveSoloed);

/** The master export's programs: the loudness-normalised master (the
    interpreter every tool runs with, venvPython: the project's .venv or else
    the system's python3; tools/export_master.py, the export song's name,
    songs/<song>_master.wav) when the tool exists, else k4's render of the
    export song file to songs/<song>.wav. */
struct MasterExportCommand
{
    juce::StringArray args;
    juce::File output;
    bool mastered = false;
};
MasterExportCommand masterExportCommand (const juce::File& root, const juce::String& songName,
                                         const juce::String& exportSongName, const juce::File& exportSongFile);

} // namespace vexadaw::tools
