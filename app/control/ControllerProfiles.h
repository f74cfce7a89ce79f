#pragma once

#include <juce_core/juce_core.h>

#include <regex>
#include <vector>

namespace vexadaw
{

/** One control of a controller profile: a note or a controller number
    range on a channel, and the action it runs. */
struct ControllerControl
{
    bool isNote = false; ///< "type" == "note"; anything else is a controller
    int channel = 0;     ///< "ch"; 0 matches every channel
    int low = -1;        ///< "num"
    int high = -1;       ///< "num_hi" (default: num)
    juce::String action;
};

/** A profile: the devices it claims (a case-insensitive ECMAScript
    expression searched anywhere in the device name) and their controls. */
struct ControllerProfile
{
    juce::String id;
    std::regex match;
    std::vector<ControllerControl> controls;
};

using ControllerProfiles = std::vector<ControllerProfile>;

/** Reads agent/controller_profiles.json ({"profiles": [...]}). A missing
    or broken file gives no profiles; a profile whose "match" does not
    compile is left out, the others load. */
ControllerProfiles loadControllerProfiles (const juce::File&);

/** The action a message maps to: empty when no profile claims the device,
    "consumed" when the first profile that claims it has no matching control,
    else the control's action (which may be empty: not mapped). Any thread:
    the list is read only. */
juce::String lookupControllerAction (const ControllerProfiles&, const juce::String& deviceName, bool isNoteOn,
                                     int channel, int number);

//==============================================================================
/** Actions that act like buttons ("transport.", "scene.", "select.",
    "jam.") run only for a value of 0.5 or more; the others for every value. */
bool isButtonAction (const juce::String& action);

/** The scene "scene.next" or "scene.prev" launches: from the scene the live
    grid launched last (-1: none, counted as 0), limited to the scenes. */
int sceneStepTarget (bool next, int lastLaunched, int numScenes);

/** The 1-based track number of a "fader.track.<n>" action, or 0. */
int faderTrackNumber (const juce::String& action);

/** The jam capture line of a pad note: start in beats with three decimals
    since the jam started, a fixed quarter-beat length, the note and the
    velocity (0..1) with two decimals. */
juce::String jamCaptureLine (double nowMs, double jamStartMs, double jamBpm, int note, double velocity);

} // namespace vexadaw
