#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <vector>

namespace vexadaw
{

/** Parameter paths, automation lanes, modulator rates and the retune grid.
    Called by the edit builder on its thread. */

/** The engine's fader position of a level in dB: e^((dB - 6) / 20) above
    -100 dB, else 0. */
float faderPosition (double dB);

/** The plug-ins of one built track that parameter paths address. `effects`
    has one entry per effect slot, null where the slot made no plug-in. */
struct TrackPlugins
{
    engine::Plugin* volume = nullptr;
    engine::Plugin* source = nullptr;
    std::vector<engine::Plugin::Ptr> effects;
};

/** The parameter of a track path: "gainDb" (volume, isDb set), "pan",
    "fx[N].name" (effect slot N), "source.name". None, with the reason set,
    for "fx index out of range: " + path, "unknown automation target: " +
    path and the reasons of findParamByName. The caller clears isDb first. */
engine::AutomatableParameter::Ptr resolveAutomationTarget (const juce::String& path, const TrackPlugins& plugins,
                                                           bool& isDb, juce::String& reason);

/** A plug-in's parameter whose id equals the name, else the first whose
    name contains it ignoring case (an empty name matches nothing). None with the reason "no plugin for
    target" (no plug-in) or "param not found: " + name + " on " + plug-in
    name. */
engine::AutomatableParameter::Ptr findParamByName (juce::String& reason, engine::Plugin* plugin,
                                                   const juce::String& name);

/** Writes a lane's points, in lane order, onto the parameter's automation
    curve: each at the edit time (seconds) of the engine beat of its song beat,
    with its curvature, and its value as given, or through the fader law when
    isDb (decibels onto the volume fader). Values are not clamped or sorted
    here; the curve keeps points of one time in order. A point whose beat,
    value or curvature is not a finite number is left out. Message thread.
    Returns the number of points left out. */
int writeAutomationPoints (engine::Edit& edit, const Song& song, engine::AutomatableParameter& parameter,
                           const SongAuto& lane, bool isDb);

/** The LFO rate of a modulator before limiting: with a sync text "x/d" and d
    above 0, bpm / 60 * d * 0.25 (so "1/4" is one cycle per beat), else
    rateHz. */
double lfoRateHz (double bpm, const juce::String& sync, double rateHz);

/** Reads a key text ("A minor", "F#", "Bb maj", "Dm"): root 0..11 (C = 0) and
    minor. Returns false, leaving root and minor untouched, for an empty text
    or one that does not start with a note name A to G. */
bool retuneKeyFromSong (const juce::String& key, int& root, bool& minor);

/** The retune grid: one 12-bit pitch-class mask per half beat of the song
    (ceil(2 * totalBeats) + 8 cells), from the declared chords where there are
    some, else from the weights of the notes of every pitched track other than
    the retune track; joined with ",". */
juce::String computeRetuneGrid (const Song& song, const juce::String& retuneTrackName);

} // namespace vexadaw
