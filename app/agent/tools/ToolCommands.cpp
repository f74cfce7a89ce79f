/*
 * Maps connector ids, dialog titles and file extensions to script names, and builds the argument
 * lists for running them; nothing here starts a process. A script name from the tables or from
 * importScriptForExtension goes into a command builder, which resolves it through toolScript in
 * the root's tools folder. Other helpers pick unused song file names and pass on the song's genre.
 * For a master export, planMasterExport computes the mutes on a copy of the song, and
 * masterExportCommand chooses the program that renders.
 */
#include "ToolCommands.h"

#include "core/ProjectRoot.h"

namespace vexadaw::tools
{

const std::vector<ImportChooser>& importChoosers()
{
    // The rows are built once and live until the program ends, so pointers handed out by
    // findImportChooser stay valid.
    static const std::vector<ImportChooser> rows{
        { "in_als", "Import Ableton Live set", "*.als", "als_import.py" },
        { "in_flp", "Import FL Studio project", "*.flp", "flp_import.py" },
        { "in_dawproject", "Import DAWproject", "*.dawproject", "dawproject_import.py" },
        { "in_rpp", "Import REAPER project", "*.rpp;*.RPP", "reaper_bridge.py" },
        { "in_audio", "Import any song as editable stems", "*.mp3;*.wav;*.flac;*.m4a", "stems_import.py" },
    };
    return rows;
}

const ImportChooser* findImportChooser (const juce::String& connectorOrTitle)
{
    for (const auto& row : importChoosers())
        if (connectorOrTitle == row.connector || connectorOrTitle == row.title)
            return &row;
    return nullptr;
}

juce::String connectorScript (const juce::String& connector)
{
    if (const auto* row = findImportChooser (connector))
        return row->script;
    if (const auto* tool = findExportTool (connector))
        return tool->script;
    // This connector has no row in either table, so its script is matched here. An unknown
    // connector gives an empty string.
    if (connector == "in_rekordbox")
        return "rekordbox_import.py";
    return {};
}

juce::String toolUnavailableReason (const juce::File& script)
{
    // Only a small script that contains the exit call below is taken for a placeholder. An empty
    // result means no such sign was found, which is also the answer for a script that does not
    // exist.
    if (! script.existsAsFile() || script.getSize() > 16 * 1024)
        return {};
    const auto text = script.loadFileAsString();
    if (! text.contains ("sys.exit(69)"))
        return {};
    // REASON = ("first part " "second part"): the literals, joined, up to
    // the parenthesis that closes them (a reason may hold "(.flp)" itself).
    const int start = text.indexOf ("REASON = (");
    juce::String reason;
    if (start >= 0)
    {
        // The scan starts 10 characters on, just past "REASON = (". Spaces and line breaks between
        // literals are skipped, and a literal is consumed as a whole, so a parenthesis inside
        // quotes is never seen as the closing one. ("needs " "a (.flp) reader") becomes: needs a
        // (.flp) reader.
        for (int i = start + 10; i < text.length();)
        {
            const auto c = text[i];
            if (c == ')')
                break;
            if (c != '"')
            {
                ++i;
                continue;
            }
            const int close = text.indexOfChar (i + 1, '"');
            // A literal without a closing quote makes the text unreliable, so the parts gathered
            // so far are dropped and the general message is used.
            if (close < 0)
            {
                reason.clear();
                break;
            }
            reason << text.substring (i + 1, close);
            i = close + 1;
        }
    }
    return reason.isNotEmpty() ? reason : juce::String ("not available in this build");
}

const std::vector<ExportTool>& exportTools()
{
    // The last column is the mode word placed before the file arguments; it is empty for scripts
    // that take none.
    static const std::vector<ExportTool> rows{
        { "out_als", "als_export.py", ".als", "" },
        { "out_dawproject", "dawproject_export.py", ".dawproject", "" },
        { "out_rpp", "reaper_bridge.py", ".rpp", "export" },
    };
    return rows;
}

const ExportTool* findExportTool (const juce::String& connector)
{
    for (const auto& row : exportTools())
        if (connector == row.connector)
            return &row;
    return nullptr;
}

juce::String importScriptForExtension (const juce::String& extension)
{
    const auto ext = extension.toLowerCase();
    if (ext == "als")
        return "als_import.py";
    if (ext == "flp")
        return "flp_import.py";
    if (ext == "rpp")
        return "reaper_bridge.py";
    if (ext == "dawproject")
        return "dawproject_import.py";
    if (ext == "musicxml" || ext == "mxl" || ext == "xml")
        return "musicxml_import.py";
    return {};
}

juce::File toolScript (const juce::File& root, const juce::String& script)
{
    return root.getChildFile ("tools").getChildFile (script);
}

juce::String importLabel (const juce::String& script, const juce::File& file)
{
    // als_import.py with demo.als gives "als_import: demo.als".
    return script.upToFirstOccurrenceOf (".", false, false) + ": " + file.getFileName();
}

juce::StringArray importCommand (const juce::String& python, const juce::File& root, const juce::String& script,
                                 const juce::File& source, const juce::File& outputSong, bool pickByEar)
{
    juce::StringArray args{ python, toolScript (root, script).getFullPathName() };
    // The same script serves import and export, so the direction has to come first among its
    // arguments.
    if (script == "reaper_bridge.py")
        args.add ("import");
    args.add (source.getFullPathName());
    // The stems importer names its own session from a bare song name.
    args.add (script == "stems_import.py" ? outputSong.getFileNameWithoutExtension() : outputSong.getFullPathName());
    if (pickByEar)
        args.addArray ({ "--instruments", "ear" });
    return args;
}

juce::StringArray midiImportCommand (const juce::String& python, const juce::File& root, const juce::File& source,
                                     const juce::File& outputSong)
{
    return { python, toolScript (root, "midi_bridge.py").getFullPathName(), "import", source.getFullPathName(),
             outputSong.getFullPathName() };
}

juce::StringArray rekordboxCommand (const juce::String& python, const juce::File& root, const juce::File& source)
{
    return { python, toolScript (root, "rekordbox_import.py").getFullPathName(), source.getFullPathName() };
}

juce::StringArray exportCommand (const juce::String& python, const juce::File& root, const juce::String& script,
                                 const juce::String& mode, const juce::File& songFile, const juce::File& target)
{
    juce::StringArray args{ python, toolScript (root, script).getFullPathName() };
    // An empty mode is left out, since adding it would pass an empty argument and shift the file
    // paths by one place.
    if (mode.isNotEmpty())
        args.add (mode);
    args.add (songFile.getFullPathName());
    args.add (target.getFullPathName());
    return args;
}

juce::String importedSongBase (const juce::String& name)
{
    // "My Song (2)" becomes "mysong2": lowering comes first, as capitals would otherwise be
    // removed.
    auto base = name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789_-");
    return base.isEmpty() ? juce::String ("imported") : base;
}

juce::File freeSongFile (const juce::File& songsFolder, const juce::String& base)
{
    auto candidate = songsFolder.getChildFile (base + ".json");
    // Tries base.json, then base_2.json up to base_98.json, and returns an empty file when all are
    // taken. Nothing is created here, so a second call made before the first result is written
    // returns the same name.
    for (int n = 2; candidate.exists(); ++n)
    {
        if (n > 98)
            return {};
        candidate = songsFolder.getChildFile (base + "_" + juce::String (n) + ".json");
    }
    return candidate;
}

juce::File importedSongFile (const juce::File& songsFolder, const juce::String& name)
{
    return freeSongFile (songsFolder, importedSongBase (name));
}

juce::String loopGenre (const Song& song)
{
    // The loop data may be something other than an object, and then there is no genre. Trimming
    // makes a genre of blanks count as none.
    return song.loop.isObject() ? song.loop.getProperty ("genre", {}).toString().trim() : juce::String();
}

juce::StringArray genreArguments (const Song& song)
{
    const auto genre = loopGenre (song);
    // The flag and its value are two separate arguments, so a genre with spaces needs no quoting.
    // Without a genre the list is empty, and the callers can add it unconditionally.
    return genre.isEmpty() ? juce::StringArray() : juce::StringArray{ "--genre", genre };
}

juce::StringArray autoMasterCommand (const juce::String& python, const juce::File& root, const juce::File& workingCopy,
                                     const Song& song)
{
    juce::StringArray args{ python, toolScript (root, "auto_master.py").getFullPathName(),
                            workingCopy.getFullPathName() };
    args.addArray (genreArguments (song));
    return args;
}

juce::StringArray masterCheckCommand (const juce::String& python, const juce::File& root, const juce::String& songName,
                                      const Song& song)
{
    juce::StringArray args{ python, toolScript (root, "master_report.py").getFullPathName(), songName };
    args.addArray (genreArguments (song));
    return args;
}

juce::StringArray chordVoteCommand (const juce::String& python, const juce::File& root, const juce::String& songName)
{
    return { python, toolScript (root, "chordvote.py").getFullPathName(), songName, "--all" };
}

juce::StringArray energyCommand (const juce::String& python, const juce::File& root, const juce::String& songName)
{
    return { python, toolScript (root, "energy_curve.py").getFullPathName(), songName };
}

MasterExportPlan planMasterExport (const Song& song, const std::set<int>& liveMuted, const std::set<int>& liveSoloed)
{
    MasterExportPlan plan;
    plan.song = song;
    const int count = (int)song.tracks.size();
    // Solo indices outside the track list are ignored; otherwise a leftover index would mute every
    // track.
    for (int i : liveSoloed)
        if (juce::isPositiveAndBelow (i, count))
            plan.anySoloed = true;

    for (int i = 0; i < count; ++i)
    {
        auto& track = plan.song.tracks[(size_t)i];
        // A solo on track 1 of three mutes tracks 0 and 2. A mute outranks a solo, so track 1 is
        // silent too when it is in liveMuted or already muted in the song.
        const bool mute = liveMuted.count (i) > 0 || track.muted || (plan.anySoloed && liveSoloed.count (i) == 0);
        // Set only when a track becomes muted that was not before; a muted track is never unmuted
        // here, so false means the copy has the same mutes as the song.
        if (mute && ! track.muted)
            plan.changed = true;
        track.muted = mute;
    }
    return plan;
}

MasterExportCommand masterExportCommand (const juce::File& root, const juce::String& songName,
                                         const juce::String& exportSongName, const juce::File& exportSongFile)
{
    MasterExportCommand c;
    const auto songs = root.getChildFile ("songs");
    const auto tool = toolScript (root, "export_master.py");
    // The presence of the script decides the route, and mastered tells the caller which one was
    // taken. Both outputs are named after songName, while the audio comes from the export song.
    if (tool.existsAsFile())
    {
        c.mastered = true;
        c.output = songs.getChildFile (songName + "_master.wav");
        c.args = { venvPython (root), tool.getFullPathName(), exportSongName, c.output.getFullPathName() };
        return c;
    }
    c.output = songs.getChildFile (songName + ".wav");
    const auto k4 = k4Program (root);
    // When k4Program gives no file, the bare name is used, which leaves locating the program to
    // whatever runs the command.
    c.args = { k4 != juce::File() ? k4.getFullPathName() : juce::String ("k4"), "render",
               exportSongFile.getFullPathName(), c.output.getFullPathName() };
    return c;
}

} // namespace vexadaw::tools
