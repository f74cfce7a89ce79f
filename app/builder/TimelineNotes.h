#pragma once

#include "NoteRules.h"

#include "engine/VexaEngine.h"
#include "song/Song.h"

namespace vexadaw
{

/** The timeline MIDI of a song track: what the edit builder writes into a
    track's one MIDI clip, and what a later note rewrite of a live edit must
    write so that it sounds the same. Thread that owns the edit. */

/** Edit time in seconds at which the builder's timeline clips end: the song's
    total beats plus 4 engine beats, through the edit's tempo sequence. */
double timelineClipEnd (engine::Edit&, const Song&);

/** Writes the track's notes into the note list (which is not cleared first):
    notes that fail their chance are left out, a kit note with layers in
    `kitMap` plays its layer's sampler note in turn, velocities go through
    noteVelocity, and start and length pass through the song's swing and
    meter map into engine beats from the clip start (the clip starts at 0). */
void writeTimelineNotes (engine::MidiList&, const Song&, const SongTrack&, const KitNoteMap& kitMap);

} // namespace vexadaw
