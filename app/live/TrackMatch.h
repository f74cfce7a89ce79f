#pragma once

#include "song/Song.h"

#include <vector>

namespace vexadaw
{

/** Which engine track of an edit built from `before` each engine track of an
    edit built from `after` continues (the builder's layout: song tracks,
    then one per bus): its index in the old edit, or -1 for a new track.

    A song track keeps its identity when it moves: tracks are paired, in
    this order, by the identity both songs give it (SongTrack::trackId, when
    it names one track in each), where the same name stands at the same place (a name no
    other track of either song has), where the whole track is unchanged,
    where a name is unique among the tracks not yet paired, and finally
    where both stand at the same place (a track edited where it is). A bus
    continues the old bus of the same id. Each old track continues at most
    once. */
std::vector<int> matchTracks (const Song& before, const Song& after);

} // namespace vexadaw
