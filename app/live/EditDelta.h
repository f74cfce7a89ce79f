#pragma once

#include "DeltaOperations.h"

#include "engine/VexaEngine.h"
#include "song/Song.h"

namespace vexadaw
{

/** The delta engine: brings a live edit that was built from one song (the
    old song) into the state of another (the new song) in place, without a
    rebuild, or refuses.

    Handled in place, with their class names: removed tracks
    ("trackremove"), a track's new name ("name"), track, bus and master
    levels, pans and mutes ("mix"), rewritten timeline notes ("notes"), Faust
    source parameters ("srcparam"), a replaced Faust source ("srcswap"),
    Faust effect parameters ("fxparam"), a replaced effect chain ("fxshape"),
    send levels ("send"), rewritten automation curves ("autocurve") and
    tracks added at the end ("trackadd"). Song keys that never reach the
    engine ("provenance", "_loop", "sections", a track's "color", "locked"
    and "groove") may differ freely. Everything else must be equal, or the
    delta is refused.

    All or nothing: every change is planned first as a deferred operation
    while the handled keys are removed from two comparison documents (the
    songs' JSON objects); the operations run only when the documents are
    then identical. A refusal leaves the edit exactly as it was. An applied
    delta leaves the edit rendering exactly as an edit built from the new
    song by buildEdit would (the builder's layout is assumed: song tracks
    first, then one track per bus; source at index 0, effects, sends, fader).

    Beyond the document comparison, a delta is refused when it cannot be
    made equal to a rebuild:
    - a rename, an added or a removed track whose old or new name a
      modulator's target or follower source names (modulators bind by track
      name when the edit is built);
    - a replaced source or effect chain on a track that a modulator names
      (its assignments sit on the plug-ins being replaced).

    Thread that owns the edit (message thread, or k4's main thread); the
    operations change the edit through the engine's calls, which bring the
    changes to the audio threads. */

/** Applies the delta. True: the edit now matches the new song, and `why`
    (when given) receives the class names joined with "+" in the order they
    were first planned, or "noop". False: refused; the edit and `why` are
    untouched. Track count changes are refused unless allowTrackCountChange.
    An applied delta leaves the edit's undo history empty (the song's history
    is the one to undo). */
bool applyEditDelta (engine::Edit&, const Song& oldSong, const Song& newSong, juce::String* why,
                     bool allowTrackCountChange);

//==============================================================================
// The planner's parts, public for the delta engine's tests.

/** Deferred operations and their class names, for one delta. */
struct DeltaPlan
{
    std::vector<DeltaOperation> operations;
    juce::StringArray classes;

    /** Appends a class name the first time it is added. */
    void addDeltaClass (const juce::String& name);
    void queue (DeltaOperation operation) { operations.push_back (std::move (operation)); }
};

/** True when any track slot, bus slot or master slot is "fx_retune". */
bool usesRetune (const Song&);

/** A Faust effect slot the engine updates in place: kind "faustfx", id not
    "vst3:", "nam:" or "clap:" and not "fx_retune". */
bool isPlainFaustFx (const SongFx&);

/** False when the new map lacks a key of the old map; otherwise appends
    every new or changed key with its new value, in key order. */
bool diffParams (const SongParams& oldParams, const SongParams& newParams, ParamChanges& changes);

/** The concatenated single-line JSON of every lane with that target, in
    lane order (empty when there is none). */
juce::String autoLaneJson (const std::vector<SongAuto>& lanes, const juce::String& target);

/** The FaustFxPlugins of a plug-in list, in chain order. */
juce::ReferenceCountedArray<engine::Plugin> faustFxChain (const engine::PluginList&);

using DropFunction = std::function<void (int)>;

/** Queues parameter updates of plain Faust slots whose only change is their
    parameters (plug-in c is the c-th plain Faust slot's). False when the
    lists differ in anything else, or a changed slot is not plain Faust, or
    the plug-in count does not match. drop(slotIndex) for every handled slot. */
bool planFxParams (DeltaPlan&, const std::vector<SongFx>& oldSlots, const std::vector<SongFx>& newSlots,
                   const juce::ReferenceCountedArray<engine::Plugin>& faustPlugins, const DropFunction& drop);

/** Whether the plug-in at a track's index 0 is the source the builder makes. */
using InstrumentCheck = std::function<bool (engine::Plugin&)>;

/** Queues a chain replacement when both slot lists hold only kinds the
    engine can map (plain Faust, "eq", "comp", "nam:", "clap:"), no lane
    targets "fx[", and the engine chain is exactly the old slots after a
    source that passes the check. drop(-1) when queued. */
bool planFxShape (DeltaPlan&, engine::Edit&, engine::AudioTrack&, const std::vector<SongFx>& oldSlots,
                  const std::vector<SongFx>& newSlots, const InstrumentCheck&, const std::vector<SongAuto>* oldLanes,
                  const std::vector<SongAuto>* newLanes, const DropFunction& drop);

/** What a lane target resolves to: a parameter (or none: nothing is built
    for it), the dB flag, and ok = false to refuse the delta. */
struct ResolvedTarget
{
    engine::AutomatableParameter::Ptr parameter;
    bool isDb = false;
    bool ok = true;
};

using TargetResolver = std::function<ResolvedTarget (const juce::String&)>;

/** Queues the reset of a level when a lane on it is removed; false when the
    target cannot be reset. */
using LevelReset = std::function<bool (const juce::String&)>;

/** Queues curve rewrites of every target whose lanes changed, and curve
    clears (with the level reset) for removed lanes. False to refuse. */
bool planAutoCurves (DeltaPlan&, engine::Edit&, const std::vector<SongAuto>& oldLanes,
                     const std::vector<SongAuto>& newLanes, const TargetResolver&, const LevelReset&,
                     const SharedSong& newSong, const DropFunction& drop);

} // namespace vexadaw
