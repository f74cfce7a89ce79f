#pragma once

#include "song/Song.h"

namespace vexadaw::tools
{

/** What joining an imported song's lanes into the current song did. */
struct JoinOutcome
{
    int joined = 0;           ///< tracks appended
    bool grew = false;        ///< the song's length grew to hold them
    double importedBpm = 0.0; ///< the imported song's tempo
};

/** Appends every imported track that has a note or an audio clip to the
    current song (empty tracks are skipped). A taken name becomes the first
    free of name + "_2", "_3", ...; clips without a source tempo of their own
    take the imported song's tempo, so they are warped to the current one;
    the song grows (to whole bars, through its own metre map) when the
    joined material ends past it. */
JoinOutcome joinLanes (Song& current, const Song& imported);

} // namespace vexadaw::tools
