/*
 * Chooses the script for a plug-in, reads what such a tool prints and writes the result into a
 * song track. No state is kept between calls: parsePresetAnswer turns text into a var,
 * pendingPresetTrack finds the target again by index and name, and applyPresetAnswer changes it.
 * That last step does not reject a void answer but sets the plug-in with an empty preset, so test
 * the parse result first.
 */
#include "PresetJobs.h"

#include "SoundMenus.h"
#include "core/JsonText.h"

namespace vexadaw
{

juce::String presetToolFor (const juce::String& plugin)
{
    if (plugin.contains ("TAL"))
        return "tal_presets.py";
    if (plugin.contains ("Odin"))
        return "odin_presets.py";
    if (plugin.contains ("Effects"))
        return "surgefx_presets.py";
    return "surge_presets.py";
}

juce::File probeCandidate (const juce::String& output)
{
    const auto trimmed = output.trim();
    if (trimmed.isEmpty())
        return {};
    auto candidate = trimmed.fromLastOccurrenceOf ("\n", false, false).trim();
    // The last line wins only if it is an existing file; otherwise the whole text is tried, which
    // covers a path that itself holds a line break. The file returned may still not exist.
    if (candidate.isEmpty() || ! juce::File::isAbsolutePath (candidate) || ! juce::File (candidate).existsAsFile())
        candidate = trimmed;
    if (! juce::File::isAbsolutePath (candidate))
        return {};
    return juce::File (candidate);
}

juce::var parsePresetAnswer (const juce::String& output)
{
    const int brace = output.indexOfChar ('{');
    if (brace < 0)
        return {};
    juce::var parsed;
    if (parseJsonText (output.substring (brace), parsed).failed() || ! parsed.isObject())
        return {};
    return parsed;
}

int pendingPresetTrack (const Song& song, const PendingPreset& pending)
{
    const int n = (int)song.tracks.size();
    if (pending.trackIndex >= 0 && pending.trackIndex < n &&
        song.tracks[(size_t)pending.trackIndex].name == pending.trackName)
        return pending.trackIndex;
    int found = -1;
    for (int i = 0; i < n; ++i)
    {
        if (song.tracks[(size_t)i].name != pending.trackName)
            continue;
        // A second match makes the name ambiguous: with tracks "bass", "lead", "bass", a pending
        // "bass" at index 1 gives -1.
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

void applyPresetAnswer (SongTrack& track, const juce::String& plugin, const juce::var& answer)
{
    if (plugin.contains ("Effects"))
    {
        SongFx fx;
        fx.id = "vst3:Surge XT Effects";
        const auto use = answer.getProperty ("use_as_fx", juce::var());
        const auto preset = use.getProperty ("preset", juce::var());
        fx.preset = preset.isString() ? preset.toString() : juce::String();
        track.fx.push_back (fx);
        // Returning here leaves the track's own source untouched.
        return;
    }
    track.source.kind = "vst3";
    track.source.id = plugin;
    track.source.params.clear();
    const auto preset = answer.getProperty ("preset", juce::var());
    track.source.preset = preset.isString() ? preset.toString() : juce::String();
    if (auto* params = answer.getProperty ("params", juce::var()).getDynamicObject())
        for (const auto& p : params->getProperties())
            if (p.value.isDouble() || p.value.isInt() || p.value.isInt64())
                track.source.params[p.name.toString()] = (float)(double)p.value;
}

SongTrack makePresetTrack (const juce::String& plugin, const juce::String& presetName)
{
    SongTrack track;
    track.name = presetName.substring (0, 24);
    track.source.kind = "vst3";
    track.source.id = plugin;
    track.gainDb = -6.0;
    track.notes.push_back (seedNote (0.0));
    return track;
}

} // namespace vexadaw
