#pragma once

#include "KitFiles.h"
#include "NoteRules.h"

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <memory>

namespace vexadaw
{

/** Builds a song track's source as the first plug-in (index 0) of its engine
    track, by the source kind (exact, case-sensitive):
    - "audio": no plug-in;
    - "spectral": a "spectralVoice" with "capture" = id (skipped silently when
      the type cannot be created); a capture the plug-in refuses gives
      SpectralVoicePlugin::captureProblem()'s line;
    - "faust": a "faustInstrument" with "dsp" = id and the source's params
      written to its controls (an id without a Faust class or a parameter
      that no control has gives slotProblem's line);
    - "sample": a "sampler" loaded with the kit named by the id (loadKit),
      which fills `kitMap` (also kept in the sampler, see kitNoteMapOf);
    - "vst3": the first known plug-in whose name contains the id, ignoring
      case, created inside the crash guard's flight record.
    Returns an empty text on success, else one line for the track's warning:
    "sampler unavailable", the kit loader's text, "vst3 source without a
    plug-in name", "vst3 not found in scan cache: " + id + " (run: k4
    scan-plugins)", "QUARANTINED after last-session crash: " + name + "
    (retry: delete " + quarantine file + ")", "could not instantiate " +
    name, "unknown source kind: " + kind. Thread that builds the edit. */
juce::String buildSource (engine::Engine&, engine::Edit&, engine::AudioTrack&, const SongTrack&, KitNoteMap& kitMap);

/** The kit note map that buildSource loaded into a sampler, read back from
    the sampler's state (kept there as the property "kitNoteMap" whenever the
    kit has velocity layers, so copies of the edit keep it too). Empty for any
    other plug-in and for a kit without layers. */
KitNoteMap kitNoteMapOf (const engine::Plugin&);

/** The kit-loading view of the engine's sampler plug-in; null for any other
    plug-in. */
std::unique_ptr<KitSampler> kitSamplerFor (engine::Plugin& sampler);

} // namespace vexadaw
