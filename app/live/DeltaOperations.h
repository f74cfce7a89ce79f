#pragma once

#include "builder/NoteRules.h"
#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vexadaw
{

class FaustInstrumentPlugin;
class FaustFxPlugin;

/** The in-place changes of a live edit that the delta engine queues.

    Each factory returns a self-contained operation: it holds the engine
    objects it works on (reference-counted, so they outlive a track deleted
    by an earlier operation) and copies of the song values it writes, and
    does not depend on either song when it runs. Operations report nothing:
    an engine call that does not create its object (a clip, a track, a
    plug-in) ends that operation's work. Every operation creates engine
    objects with the edit builder's own rules, so that an applied delta
    leaves the edit as a rebuild from the new song would.

    Created and run on the thread that owns the edit; the Edit and Engine
    references must stay valid until the operation has run. */
using DeltaOperation = std::function<void()>;

/** Parameter changes: (parameter name, new value) in key order. */
using ParamChanges = std::vector<std::pair<juce::String, float>>;

/** The new song of one delta, shared by its operations; the song must
    outlive them. */
using SharedSong = std::shared_ptr<const Song>;

DeltaOperation deleteTrackOperation (engine::Edit&, engine::AudioTrack::Ptr);
DeltaOperation renameOperation (engine::AudioTrack::Ptr, const juce::String& newName);

/** Fader of a track, bus or the master, in dB (the fader law maps it); a
    level that is not finite returns the fader to its default, as a fresh
    build leaves it. */
DeltaOperation levelOperation (engine::VolumeAndPanPlugin::Ptr, float gainDb);

/** Pan -1..1; a value outside is limited and one that is not finite is 0,
    as the builder does. */
DeltaOperation panOperation (engine::VolumeAndPanPlugin::Ptr, double pan);
DeltaOperation muteOperation (engine::AudioTrack::Ptr, bool muted);
/** Send gain in dB; one that is not finite returns to the default. */
DeltaOperation sendLevelOperation (engine::AuxSendPlugin::Ptr, float gainDb);
DeltaOperation clipDeletionOperation (engine::MidiClip::Ptr);

/** Rewrites the timeline notes of song track trackIndex into the clip
    (cleared first), or into a new clip from 0 to the builder's clip end on
    the engine track when no clip is given. kitMap: the map the track's
    sampler was loaded with (empty for other sources). */
DeltaOperation noteRewriteOperation (engine::Edit&, engine::AudioTrack::Ptr, engine::MidiClip::Ptr, SharedSong,
                                     int trackIndex, KitNoteMap kitMap);

/** Writes changed values into a Faust instrument's or effect's controls and
    parameters (FaustInstrumentPlugin::setZoneValue, as the builder does). */
DeltaOperation sourceParamOperation (engine::Plugin::Ptr faustInstrument, ParamChanges);
DeltaOperation fxParamOperation (engine::Plugin::Ptr faustFx, ParamChanges);

/** Deletes the old instrument and builds the new Faust source at index 0
    with the builder's source rule. */
DeltaOperation sourceSwapOperation (engine::Engine&, engine::Edit&, engine::AudioTrack::Ptr,
                                    engine::Plugin::Ptr oldInstrument, SongSource newSource);

/** Deletes the old chain's plug-ins and makes the new slots with the
    builder's slot rule (makeFxPlugin, bypassed slots disabled), inserting
    each made plug-in right after the previous one, starting after the
    source (or at the start for a track whose list opens with its fader), so
    that the plug-ins stay ahead of the sends as in a built track. */
DeltaOperation chainReplacementOperation (engine::Edit&, engine::AudioTrack::Ptr,
                                          juce::ReferenceCountedArray<engine::Plugin> oldChain,
                                          std::vector<SongFx> newSlots);

/** Clears the parameter's curve and writes the lanes with the builder's
    automation rule (writeAutomationPoints; dB values through the fader law
    when isDb). */
DeltaOperation curveRewriteOperation (engine::Edit&, engine::AutomatableParameter::Ptr, std::vector<SongAuto> lanes,
                                      bool isDb, SharedSong);
DeltaOperation curveClearOperation (engine::AutomatableParameter::Ptr);

/** Builds song tracks firstAdded.. of the song as new engine tracks, each
    inserted after the previous one, the first after `after`: name, source,
    effects, sends (bus numbers as the builder gives them), fader and pan,
    timeline notes, mute. */
DeltaOperation trackCreationOperation (engine::Engine&, engine::Edit&, SharedSong, int firstAdded,
                                       engine::AudioTrack::Ptr after);

/** Inserts an effect or send at index, but never past the track's fader:
    the builder's insertion rule. */
void insertBeforeFader (engine::AudioTrack&, const engine::Plugin::Ptr&, int index);

} // namespace vexadaw
