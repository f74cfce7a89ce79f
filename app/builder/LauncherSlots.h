#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <functional>

namespace vexadaw
{

/** The launcher of a built edit: scenes, slots and follow actions. Message
    thread (the builder's). */

/** Makes the edit hold max(scene names, longest slot list) scenes with the
    song's names and, when there is at least one, launches on the bar.
    Returns a warning line (without line end) when the scenes exceed the
    edit's limit and were cut to it; else the empty text. */
juce::String buildLauncherScenes (engine::Edit&, const Song&);

/** Fills the engine track's clip slots from the song track's slots (as far
    as both reach): a MIDI clip of the slot's notes (chance, swing and
    velocity as for timeline notes, positions in the slot's beats), or a
    wave clip of the slot's audio file (missing files are skipped without a
    warning), each looping its first lengthBeats engine beats and carrying
    the slot's follow action. `resolve` turns a song's file path into a file. */
void buildLauncherSlots (engine::AudioTrack&, const Song&, const SongTrack&,
                         const std::function<juce::File (const juce::String&)>& resolve);

/** Replaces the clip's follow actions by those of a slot's follow text and
    chance (followActionsFor), with a duration of one loop. Any other text
    leaves the clip untouched. */
void setFollowAction (engine::Clip&, const juce::String& follow, double chance);

} // namespace vexadaw
