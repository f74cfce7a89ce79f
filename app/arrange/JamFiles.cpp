/*
 * Builds the command lines for the band and ear tools, picks the beat and moment an armed jam
 * starts, names kept takes and reads the band's event lines. The functions hold no state and start
 * no process themselves. Both command lines name the same human.jsonl in the jam folder, as --out
 * for the ear tool and as --human for the band tool, so the two paths must stay equal. An armed
 * jam takes its beat from armBeat, and armedJamDue tests that beat against the playhead.
 */
#include "JamFiles.h"

#include "core/JsonText.h"

#include <cmath>

namespace vexadaw::jam
{

juce::File folder (const juce::File& root)
{
    return root.getChildFile ("songs").getChildFile (".jamlive_ipc");
}

juce::StringArray bandCommand (const juce::String& python, const juce::File& root, const juce::String& genre,
                               const juce::String& vibe, const Song* playingSong)
{
    juce::StringArray args{ python,      root.getChildFile ("tools/jam_live.py").getFullPathName(),
                            genre,       vibe,
                            "--phrases", "0",
                            "--name",    "_jamlive",
                            "--human",   folder (root).getChildFile ("human.jsonl").getFullPathName(),
                            "--follow",  "0.6" };
    if (playingSong != nullptr && ! playingSong->tracks.empty())
    {
        args.addArray ({ "--bpm", juce::String (playingSong->bpm, 2) });
        if (playingSong->key.isNotEmpty())
            args.addArray ({ "--key", playingSong->key });
    }
    return args;
}

juce::StringArray earCommand (const juce::String& python, const juce::File& root, const juce::File& earFile,
                              double jamBpm, double offsetBeat, double jamLengthSeconds)
{
    // A 30 second jam gives 42.0, and a 4 second jam is raised to 10 first and gives 22.0.
    const double maxSeconds = jamLengthSeconds > 0.0 ? std::max (jamLengthSeconds, 10.0) + 12.0 : 3600.0;
    return { python,
             root.getChildFile ("tools/audio_follow.py").getFullPathName(),
             earFile.getFullPathName(),
             "--record",
             "default",
             "--bpm",
             juce::String (jamBpm, 2),
             "--offset-beat",
             juce::String (offsetBeat, 3),
             "--out",
             folder (root).getChildFile ("human.jsonl").getFullPathName(),
             "--max-sec",
             juce::String (maxSeconds, 1) };
}

juce::String chooseGenre (const juce::String& jamGenreBox, const juce::String& mainGenreBox)
{
    if (jamGenreBox.isNotEmpty())
        return jamGenreBox;
    auto main = mainGenreBox.trim();
    if (main == "(auto)")
        main = {};
    return main.isNotEmpty() ? main : juce::String ("house");
}

double armBeat (const Song& song, double playheadBeat)
{
    // The tiny subtraction keeps a playhead a rounding error past a bar line on that bar. With
    // bars at beats 8 and 12, a playhead at 7.97 finds 8, only 0.03 ahead, and so gets 12.
    const double bar = std::ceil (song.barAtBeat (playheadBeat) - 1.0e-9);
    double start = song.barToBeat (bar);
    if (start - playheadBeat < 0.05)
        start = song.barToBeat (bar + 1.0);
    return start;
}

bool armedJamDue (double armedBeat, bool playing, double playheadBeat)
{
    // A negative armedBeat means nothing is armed. For beat 16 the jam is due from 15.98 on, and
    // also below 11.5, where the playhead has jumped back too far to wait for.
    return armedBeat >= 0.0 &&
           (! playing || playheadBeat < 0.0 || playheadBeat + 0.02 >= armedBeat || playheadBeat < armedBeat - 4.5);
}

juce::File nextKeptTake (const juce::File& songsFolder, const juce::String& genre)
{
    juce::String g;
    // Dropping separators and dots keeps the name inside songsFolder: "Drum & Bass" becomes
    // "drumbass".
    for (auto c : genre.toLowerCase())
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            g += juce::String::charToString (c);
    for (int n = 1; n <= 99; ++n)
    {
        auto f = songsFolder.getChildFile ("jam_" + g + "_" + juce::String (n) + ".json");
        if (! f.exists())
            return f;
    }
    return {};
}

bool isKeepableResult (const juce::File& result, const juce::File& root)
{
    // existsAsFile follows links, so a link is refused by its own test.
    if (result == juce::File() || ! result.existsAsFile() || result.isSymbolicLink())
        return false;
    const auto parent = result.getParentDirectory();
    return parent == root.getChildFile ("songs") || parent == folder (root);
}

double BandEvent::num (const char* key, double fallback) const
{
    const auto v = json.getProperty (key, {});
    // Strings are not converted: "120" in quotes gives the fallback.
    return v.isDouble() || v.isInt() || v.isInt64() ? (double)v : fallback;
}

juce::String BandEvent::text (const char* key, const juce::String& fallback) const
{
    const auto v = json.getProperty (key, {});
    return v.isString() ? v.toString() : fallback;
}

bool BandEvent::flag (const char* key) const
{
    const auto v = json.getProperty (key, {});
    return v.isBool() ? (bool)v : (v.isInt() || v.isDouble() ? (double)v != 0.0 : false);
}

BandEvent parseBandEvent (const juce::String& line)
{
    BandEvent e;
    juce::var json;
    // On failure json stays unset too, so the getters return their defaults.
    if (parseJsonText (line.trim(), json).failed() || ! json.isObject())
        return e;
    e.json = json;
    e.ev = json.getProperty ("ev", {}).toString();
    return e;
}

} // namespace vexadaw::jam
