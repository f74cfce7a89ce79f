#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vexadaw
{

/** Effect slot -> engine plug-in. The slot's text decides the type, first
    match wins: id "vst3:" + name (a hosted VST3 plug-in from the known list),
    id "nam:" + path ("namCapture"), id "clap:" + path ("clapHost"), id
    "fx_retune" ("vexaRetune"), kind "eq" ("4bandEq"), kind "comp"
    ("compressor"), anything else "faustFx" with the id as its dsp.

    The plug-in is created in the edit but inserted nowhere. Null when the
    slot cannot be made: an unknown or quarantined VST3 name, a type the
    engine cannot create, or a refused slot. Refusals (the slot is never
    made, and `refusal` gets one line when given):
    - "vst3 slot without a plug-in name" for an empty "vst3:" name, which
      would otherwise match the first known plug-in;
    - "path outside the project and plug-in folders: " + path for a "nam:"
      or "clap:" file outside the project root and the CLAP folders.
    makeFxPlugin ignores `bypass`; makeFx disables a bypassed slot's plug-in.
    Thread that builds the edit. */
engine::Plugin::Ptr makeFxPlugin (engine::Edit&, const SongFx&, juce::String* refusal = nullptr);

/** The warning line for a source or effect plug-in built from `id` with
    `params`, empty when there is nothing to say (and for plug-ins other than
    the Faust voice and effect, the equaliser and the compressor):
    "unknown voice id: " + id (or "unknown effect id: ") when no Faust dsp
    could be built from the id, so that the track is silent (the effect passes
    its input through); else "unknown parameter of " + id + ": " + the names,
    in the map's order and separated by ", ", that no control of the dsp (no
    equaliser or compressor key) has; their values are ignored. Thread that
    builds the edit. */
juce::String slotProblem (const engine::Plugin&, const juce::String& id, const SongParams& params);
engine::Plugin::Ptr makeFx (engine::Edit&, const SongFx&, juce::String* refusal = nullptr);

/** Creates a hosted VST3 plug-in ("vst") from a description, restores the
    preset file (absolute, or relative to the project root) into the hosted
    instance when it can be read whole, and applies the parameters with
    applyVst3Params. Null when the plug-in cannot be created. Called inside
    the crash guard's flight record. */
engine::Plugin::Ptr createVst3Plugin (engine::Edit&, const juce::PluginDescription&, const juce::String& preset,
                                      const SongParams& params);

/** The first plug-in of the engine's known list whose name contains the
    text, ignoring case. */
std::unique_ptr<juce::PluginDescription> findKnownPlugin (engine::Engine&, const juce::String& nameText);

/** Sets hosted parameters by loose name: the key and each parameter's name
    (its first 64 characters) compared in lower case with letters and digits
    only; every parameter whose name equals or contains the key is set, in the
    map's and then the plug-in's order. The value goes through the
    parameter's text-to-value conversion of the value written with six
    decimals; when that gives 0 for a value that is not 0, the value limited
    to 0..1 is used. Keys of symbols only and values that are not finite are
    ignored. With VEXADAW_FX_DEBUG set, one "[fxdbg] param ..." line per set
    parameter goes to standard error. */
void applyVst3Params (juce::AudioPluginInstance&, const SongParams&);

/** An equaliser slot key: the engine parameter id and the range its value is
    clamped to. False for a key the equaliser does not take. */
bool equaliserParameterFor (const juce::String& key, juce::String& parameterID, float& low, float& high);

/** A compressor slot key: the engine parameter id and the value to set
    (threshold dB -> linear gain, ratio n:1 -> 1/n). False for other keys. */
bool compressorValueFor (const juce::String& key, double songValue, juce::String& parameterID, float& value);

/** Hands the slot's parameters to the plug-in: a SlotParamsReceiver takes
    them through its setParams; any other plug-in gets, for every name it has
    a parameter of, that parameter set (with notification). Other names are
    ignored. The own plug-in types take their slot parameters this way. */
void setOwnParams (engine::Plugin&, const SongParams&);

} // namespace vexadaw
