#pragma once

#include "engine/VexaEngine.h"
#include "session/LoopsAndTakes.h"

namespace vexadaw
{

/** What the transport recorded on one track, in song beats, ready for the
    session's harvest. */
struct RecordedTakes
{
    std::vector<RecordedMidiClip> midi; ///< at most one clip: its takes are the loop passes, in order
    std::vector<RecordedAudio> audio;
};

/** Takes the clips a recording added to the edit's track `trackIndex` out of
    the edit and returns their notes and files, placed through the song's
    metre map (notes in song beats from 0, so the clip starts at beat 0). The
    clips leave the edit because the song is what holds recorded material:
    once harvested, the song's notes reach the edit through the usual update,
    and a clip left behind would play them twice. Message thread. */
RecordedTakes takeRecordedClips (engine::Edit&, int trackIndex, const Song& meterSong,
                                 const juce::ReferenceCountedArray<engine::Clip>& recorded);

} // namespace vexadaw
