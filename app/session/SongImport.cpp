/*
 * Decides which file to open for a song the user chose: the file itself when it lies in the songs
 * folder, otherwise a new copy there. The copy is made only after the content has been read and
 * parsed, under a cleaned name that no song, pending take or journal entry uses.
 */
#include "session/SongImport.h"

#include "core/JsonText.h"
#include "core/SafePaths.h"
#include "session/SongSession.h"
#include "song/SongReader.h"

namespace vexadaw
{

bool isInSongsFolder (const juce::File& songsFolder, const juce::File& file)
{
    return isSameFile (file.getParentDirectory(), songsFolder);
}

juce::String safeSongName (const juce::String& text)
{
    juce::String name;
    for (auto c : text)
    {
        const bool keep =
            juce::CharacterFunctions::isLetterOrDigit (c) || c == ' ' || c == '-' || c == '_' || c == '(' || c == ')';
        name += keep ? c : (juce::juce_wchar)'_';
    }
    // The end is trimmed after the cut, which may itself leave a trailing blank. "../my song"
    // becomes "___my song" and then "my song".
    name = name.trimCharactersAtStart (" _").substring (0, 120).trimEnd();
    return name.isEmpty() ? juce::String ("imported") : name;
}

juce::String freeSongName (const juce::File& songsFolder, const juce::String& name)
{
    const auto journal = songsFolder.getChildFile (".journal");
    const auto journalNames = [&journal]
    {
        juce::StringArray names;
        for (const auto& f : journal.findChildFiles (juce::File::findFiles, false, "*.json"))
            names.add (f.getFileName());
        return names;
    }();
    const auto used = [&] (const juce::String& candidate)
    {
        if (songsFolder.getChildFile (candidate + ".json").exists() ||
            songsFolder.getChildFile ("_prop_" + candidate + ".json").exists())
            return true;
        // Entries left by a song that is gone count too: loadSong() recovers by name and could
        // restore them into the import. "a-2-1700.json" blocks "a-2" but not "a", since only
        // digits may follow the name.
        for (const auto& entry : journalNames)
            if (isJournalEntryOf (entry, candidate))
                return true;
        return false;
    };

    if (! used (name))
        return name;
    for (int n = 2;; ++n)
        if (const auto candidate = name + "-" + juce::String (n); ! used (candidate))
            return candidate;
}

SongFileToOpen songFileToOpen (const juce::File& songsFolder, const juce::File& chosen)
{
    SongFileToOpen result;
    // Nothing is read here, so a damaged song still opens by its own name and loadSong() can
    // recover it from the journal.
    if (isInSongsFolder (songsFolder, chosen))
    {
        result.file = chosen;
        return result;
    }

    const auto fail = [&] (const juce::String& reason)
    {
        result.error = "can't import " + chosen.getFileName() + ": " + reason;
        return result;
    };

    // One read: the bytes checked are the bytes copied.
    juce::MemoryBlock bytes;
    if (auto read = readRegularFile (chosen, maxSongFileBytes, bytes); read.failed())
        return fail (read.getErrorMessage());
    Song song;
    juce::String problem;
    if (! parseSongText (juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize()), song, &problem))
        return fail (problem.isNotEmpty() ? problem : juce::String ("not a song"));

    // Created only once the song has parsed, so a refused file leaves no new folder behind.
    if (! songsFolder.isDirectory() && ! songsFolder.createDirectory())
        return fail ("cannot create " + songsFolder.getFullPathName());
    const auto copy = songsFolder.getChildFile (
        freeSongName (songsFolder, safeSongName (chosen.getFileNameWithoutExtension())) + ".json");
    if (auto written = replaceFileContent (copy, bytes.getData(), bytes.getSize()); written.failed())
        return fail (written.getErrorMessage());

    result.file = copy;
    result.imported = true;
    return result;
}

} // namespace vexadaw
