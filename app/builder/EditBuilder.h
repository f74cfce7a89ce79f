#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <memory>

namespace vexadaw
{

/** Derives a complete engine edit from a song, from nothing: tempo and metre
    (at engine beats through the meter map), the master chain (the slots, then
    a level meter and the listening tap), one audio track per song track in
    order (source at index 0, effect slots, sends, then volume-and-pan and the
    meter; mute), then one track per return bus (bus j at index track count +
    j, named "bus:" + id, an aux return at index 0, its effect slots, its
    gain), then the modulators and the song automation.

    The new edit's undo history is empty.

    Never fails as a whole: each problem with a track, lane, modulator or slot
    becomes one warning line ("<track name>: <problem>" or a song-level line),
    in the order met, each ending with a line feed. When `warnings` is given
    it receives them (empty when there were none); the edit is the same either
    way.

    role: 0 builds for editing, 1 for rendering. With VEXADAW_PERF set, prints
    the build's phase times on standard output; VEXADAW_FX_DEBUG and
    VEXADAW_GRID_DEBUG print the master chain and the time signatures on
    standard error.

    Runs on the caller's thread (the one that will own the edit); touches only
    the edit it creates. The program's plug-in types must be registered with
    the engine first. */
std::unique_ptr<engine::Edit> buildEdit (engine::Engine&, const Song&, int role, juce::String* warnings = nullptr);

} // namespace vexadaw
