#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The preset tool that serves a plug-in, by brand: "tal_presets.py" for
    names holding "TAL", "odin_presets.py" for "Odin", "surgefx_presets.py"
    for "Effects", else "surge_presets.py". */
juce::String presetToolFor (const juce::String& pluginName);

/** The file an audition probe names: the last line of its trimmed output,
    or the whole trimmed output when the last line names no existing file.
    An invalid File when the output is empty. */
juce::File probeCandidate (const juce::String& output);

/** The answer of a preset tool: the JSON object from the first "{" on; a
    void var when there is none or it does not parse to an object. */
juce::var parsePresetAnswer (const juce::String& output);

/** A preset load on its way to a track. The track is named as well as
    numbered, so a result that arrives after the track was deleted or moved
    is not applied to whichever track took its place. */
struct PendingPreset
{
    int trackIndex = -1;
    juce::String trackName, plugin, preset;
};

/** The index of the track a pending preset belongs to: its index while the
    track there still has the name it had at the start; else the one track
    of that name (it moved); else -1 (deleted, or ambiguous). */
int pendingPresetTrack (const Song& song, const PendingPreset& pending);

/** Applies a preset tool's answer to a track: an "Effects" plug-in appends
    an effect slot "vst3:Surge XT Effects" with the preset of "use_as_fx";
    any other makes the track's source that plug-in with the answer's
    "preset" and numeric "params". */
void applyPresetAnswer (SongTrack& track, const juce::String& pluginName, const juce::var& answer);

/** A new track for a preset: named with the first 24 characters of the
    preset name, playing the plug-in at -6 dB, with one seed note. */
SongTrack makePresetTrack (const juce::String& pluginName, const juce::String& presetName);

} // namespace vexadaw
