#pragma once

#include "engine/VexaEngine.h"

#include <vector>

namespace vexadaw::console
{
/** k4 list-params: loads the song and writes "PARAMS_JSON " + one JSON array
    on one line: a row {"track","plugin","param","name","value","min","max"}
    per automatable parameter of every audio track's plug-ins (engine track
    order, buses included), then those of the master chain under the track
    name "master". With VEXADAW_FX_DEBUG set, one "[fxdbg] dump" line per
    plug-in goes to standard error. Exit code 0, or 2 when the song does not
    parse. Message thread. */
int listParams (const juce::File& songFile);

/** Appends one row per automatable parameter of the plug-ins to `rows`. */
void pluginParamsJson (juce::Array<juce::var>& rows, const juce::String& trackName, const engine::PluginList&);

/** One follow action of a launcher clip: the engine's action type name and
    its weight. */
struct LauncherFollowAction
{
    juce::String type;
    double weight = 1.0;
};

/** One clip slot of a track's launcher, in slot order. */
struct LauncherSlotRow
{
    juce::String trackName;
    bool hasClip = false;
    juce::String clipName;
    std::vector<LauncherFollowAction> followActions;
};

/** The engine's follow-action type name for its numeric value (0 "none" to
    26 "otherGroupAny"); empty outside that range. */
juce::String followActionTypeName (int type);

/** "trackNext w1 | globalStop w0.5"; "-" for no follow actions. Weights in
    the shortest general form with at most six significant digits. */
juce::String launcherFollowText (const std::vector<LauncherFollowAction>&);

/** The standard-output lines of list-launcher after the song summary: one
    "[launcher] track='T' clip='C' follow=F" per slot holding a clip, then
    "[launcher] total clips N". */
juce::StringArray launcherLines (const std::vector<LauncherSlotRow>&);

/** The launcher rows of a built edit: every clip slot of every audio track,
    in track and slot order. */
std::vector<LauncherSlotRow> launcherRowsOf (const engine::Edit&);

/** `k4 list-launcher`: builds the song on an engine named "k4" and prints
    launcherLines of its edit. Returns 0, or the loader's code when the song
    does not parse. Message thread. */
int listLauncher (const juce::File& songFile);

/** k4 list-programs: the program names of the first external plug-in with a
    live instance on the first audio track named exactly `trackName`:
    "[k4] '<plug-in>' programs: N" then "PROGRAMS_JSON " + a JSON array of the
    names, trimmed. Exit code 0; 1 no such track or no such plug-in (a line on
    standard error); 2 the song does not parse. Message thread. */
int listPrograms (const juce::File& songFile, const juce::String& trackName);

/** k4 capture-state: the same plug-in's state block, written byte for byte
    to `outputFile` (parent folders created; temporary file moved into
    place), then "[k4] captured N bytes of '<plug-in>' state -> <path>".
    Exit codes as listPrograms, and 1 with a line on standard error when the
    file cannot be written (an earlier file is then left as it was). */
int captureState (const juce::File& songFile, const juce::String& trackName, const juce::File& outputFile);
} // namespace vexadaw::console
