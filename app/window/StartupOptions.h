#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vexadaw
{

/** Start-up decisions of vexadaw, as pure functions of their inputs so that
    they can be checked with tables. Any thread. */

/** The snapshot folder named by the command line: "--snapshot" (exact,
    case-sensitive) followed by a folder (quotes removed; relative to
    `workingFolder`, an absolute path replaces it), or "ui_snap" when
    "--snapshot" is the last token. The next token is the folder whatever it
    looks like. No value when the option is absent. */
std::optional<juce::File> snapshotFolderFromCommandLine (const juce::String& commandLine,
                                                         const juce::File& workingFolder);

/** The snapshot component's size from VEXADAW_SNAP_SIZE ("WxH"): 1680 by
    1020 unless the value contains "x"; then the integer before the first "x"
    clamped to 640..7680 and the one after it clamped to 400..4320. */
juce::Rectangle<int> snapshotSize (const juce::String& snapSizeValue);

/** A tempo for the window title: the nearest whole number when it is less
    than 0.05 away, else one decimal place ("120", "119.9", "97.5"). */
juce::String titleTempoText (double bpm);

/** The window title: "● " while an edit waits to be saved, the song name (or
    "VEXA DAW"), " — " + tempo + "bpm" when the tempo is above 0, " " + key
    when there is a key, then " — VEXA DAW". */
juce::String windowTitleText (const juce::String& songName, double bpm, const juce::String& key, bool unsaved);

/** The first song: songs/demo_track.json; unless `snapshot`, the song the
    "lastSong" preference names when its file exists; with `songVariable`
    set (VEXADAW_SONG), songs/<value>.json whether or not it exists; and
    songs/v1_test.json when the candidate so far does not exist. The result
    may not exist: then no song is loaded. */
juce::File chooseFirstSong (const juce::File& root, const juce::String& lastSong, bool snapshot,
                            std::optional<juce::String> songVariable);

/** The genre names: agent/genres.json under the root as an array of texts
    (each element's text form), else the 24 built-in genres when the file is
    missing, does not parse, is not an array or is empty. The file is read by
    readJsonFile() (at most maxSettingsFileBytes); a refusal is reported on
    standard error once. */
juce::StringArray genreNames (const juce::File& root);

/** The built-in genres, in their order. */
const juce::StringArray& builtInGenres();

/** VEXADAW_BUFFER: an optional sign and the leading digits (0 without
    digits); a buffer size only when greater than 63. */
std::optional<int> bufferSizeFromVariable (const juce::String& value);

/** Start-up preferences with their clamps applied. */
struct StartupPreferences
{
    double uiScale = 1.0;      ///< "uiScale", 0.75..1.75
    bool applyUiScale = false; ///< differs from 1 by more than 0.005 (never in snapshot runs)
    bool click = false;        ///< "click"
    int clickCountIn = 0;      ///< "clickCountIn", 0..4
    double clickGain = 0.6;    ///< "clickGain", 0.2..1.0
    bool clickRecOnly = false; ///< "clickRecOnly"
    bool clickBars = true;     ///< "clickBars"
    double jamGain = 1.0;      ///< "jamGain", 0..1.5
    bool seedSkeleton = false; ///< "seedSkeleton"
    bool dockMore = false;     ///< "dockMore"
    juce::String jamGenre;     ///< "jamGenre", default "house"
    juce::String jamVibe;      ///< "jamVibe"
    bool clockFollow = false;  ///< VEXADAW_CLOCK_FOLLOW set, or "clockFollow" == "1"
};

/** Reads the start-up preferences from ui.json. Message thread. */
StartupPreferences readStartupPreferences (bool snapshot, bool clockFollowVariableSet);

/** The value of an environment variable, or no value when it is not set. */
std::optional<juce::String> environmentValue (const char* name);

} // namespace vexadaw
