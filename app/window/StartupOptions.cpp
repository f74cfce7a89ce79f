/*
 * Turns the command line, environment texts, stored preferences and files under the root into the
 * values a start needs. Missing or out-of-range input gives a fallback, a clamped number or no
 * value rather than an error. environmentValue() returns the optional text that chooseFirstSong()
 * takes as its song variable, so "not set" stays distinct from "set to an empty text".
 */
#include "StartupOptions.h"

#include "core/OutsideFiles.h"
#include "core/UiPrefs.h"

#include <cstdlib>

namespace vexadaw
{

std::optional<juce::File> snapshotFolderFromCommandLine (const juce::String& commandLine,
                                                         const juce::File& workingFolder)
{
    juce::StringArray tokens;
    // The quote characters keep a path with spaces in one token but stay part of it, which is why
    // the folder is unquoted below.
    tokens.addTokens (commandLine, " \t\r\n", "\"'");
    tokens.removeEmptyStrings();

    const int at = tokens.indexOf ("--snapshot");
    if (at < 0)
        return std::nullopt;

    if (at + 1 >= tokens.size())
        return workingFolder.getChildFile ("ui_snap");

    return workingFolder.getChildFile (tokens[at + 1].unquoted());
}

juce::Rectangle<int> snapshotSize (const juce::String& value)
{
    if (! value.containsChar ('x'))
        return { 0, 0, 1680, 1020 };

    // Text without digits reads as 0 and is then raised to the minimum: "1920x1080" gives 1920 by
    // 1080, a lone "x" gives 640 by 400.
    const int w = juce::jlimit (640, 7680, value.upToFirstOccurrenceOf ("x", false, false).getIntValue());
    const int h = juce::jlimit (400, 4320, value.fromFirstOccurrenceOf ("x", false, false).getIntValue());
    return { 0, 0, w, h };
}

juce::String titleTempoText (double bpm)
{
    const double whole = std::round (bpm);
    // This close to a whole number, one decimal place would only add ".0": 119.96 becomes "120",
    // 119.94 becomes "119.9".
    if (std::abs (bpm - whole) < 0.05)
        return juce::String ((juce::int64)whole);
    return juce::String (bpm, 1);
}

// An unsaved "demo" at 97.5 in "Am" reads "● demo — 97.5bpm Am — VEXA DAW".
juce::String windowTitleText (const juce::String& songName, double bpm, const juce::String& key, bool unsaved)
{
    juce::String title;
    if (unsaved)
        title << juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x8f ")); // "● "
    title << (songName.isEmpty() ? juce::String ("VEXA DAW") : songName);
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")); // " — "
    if (bpm > 0.0)
        title << dash << titleTempoText (bpm) << "bpm";
    if (key.isNotEmpty())
        title << " " << key;
    title << dash << "VEXA DAW";
    return title;
}

juce::File chooseFirstSong (const juce::File& root, const juce::String& lastSong, bool snapshot,
                            std::optional<juce::String> songVariable)
{
    auto songs = root.getChildFile ("songs");
    auto candidate = songs.getChildFile ("demo_track.json");

    if (! snapshot && lastSong.isNotEmpty())
    {
        auto last = songs.getChildFile (lastSong + ".json");
        if (last.existsAsFile())
            candidate = last;
    }

    // Comes after the last song and so wins over it, in snapshot runs too.
    if (songVariable.has_value())
        candidate = songs.getChildFile (*songVariable + ".json");

    // Covers the variable's song as well: a name without a file leads to v1_test.json, not back to
    // the last song.
    if (! candidate.existsAsFile())
        candidate = songs.getChildFile ("v1_test.json");

    return candidate;
}

const juce::StringArray& builtInGenres()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const juce::StringArray genres{ "house",     "techno",    "trap", "synthwave", "dnb",       "dubstep",
                                           "ukgarage",  "amapiano",  "funk", "disco",     "jazz",      "gospel",
                                           "reggae",    "reggaeton", "lofi", "phonk",     "boombap",   "soul",
                                           "afrobeats", "salsa",     "rock", "blues",     "psytrance", "ambient" };
    return genres;
}

juce::StringArray genreNames (const juce::File& root)
{
    auto file = root.getChildFile ("agent/genres.json");
    if (file.existsAsFile())
    {
        juce::var parsed;
        // Only a failed read is reported; a file that parses to something other than a non-empty
        // array falls through to the built-in genres silently.
        if (auto read = readJsonFile (file, maxSettingsFileBytes, parsed); read.failed())
            reportOnce ("[ui] " + read.getErrorMessage() + " (built-in genres used)");
        else if (auto* array = parsed.getArray(); array != nullptr && ! array->isEmpty())
        {
            juce::StringArray names;
            for (const auto& element : *array)
                names.add (element.isString() ? element.toString() : juce::JSON::toString (element, true));
            return names;
        }
    }
    return builtInGenres();
}

std::optional<int> bufferSizeFromVariable (const juce::String& value)
{
    // getIntValue reads an optional sign and the leading digits, 0 without any.
    const int size = value.trim().getIntValue();
    // "128 frames" gives 128; "63", "-256" and "abc" give no value.
    if (size > 63)
        return size;
    return std::nullopt;
}

StartupPreferences readStartupPreferences (bool snapshot, bool clockFollowVariableSet)
{
    StartupPreferences p;
    // Snapshot runs skip the stored scale and keep the struct's defaults; the other preferences
    // are read either way.
    if (! snapshot)
    {
        p.uiScale = juce::jlimit (0.75, 1.75, uiPrefNumber ("uiScale", 1.0));
        // Compared after the clamp: a stored 3.0 becomes 1.75 and is applied, 1.004 is not.
        p.applyUiScale = std::abs (p.uiScale - 1.0) > 0.005;
    }
    p.click = uiPrefBool ("click", false);
    // The cast drops the fraction before the clamp, so 2.9 counts as 2.
    p.clickCountIn = juce::jlimit (0, 4, (int)uiPrefNumber ("clickCountIn", 0.0));
    p.clickGain = juce::jlimit (0.2, 1.0, uiPrefNumber ("clickGain", 0.6));
    p.clickRecOnly = uiPrefBool ("clickRecOnly", false);
    p.clickBars = uiPrefBool ("clickBars", true);
    p.jamGain = juce::jlimit (0.0, 1.5, uiPrefNumber ("jamGain", 1.0));
    p.seedSkeleton = uiPrefBool ("seedSkeleton", false);
    p.dockMore = uiPrefBool ("dockMore", false);
    p.jamGenre = uiPrefString ("jamGenre", "house");
    p.jamVibe = uiPrefString ("jamVibe", {});
    p.clockFollow = clockFollowVariableSet || uiPrefString ("clockFollow", {}) == "1";
    return p;
}

std::optional<juce::String> environmentValue (const char* name)
{
    if (const char* value = std::getenv (name))
        return juce::String (juce::CharPointer_UTF8 (value));
    return std::nullopt;
}

} // namespace vexadaw
