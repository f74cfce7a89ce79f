#pragma once

#include <set>

namespace vexadaw
{

/** Index sets that follow the track list when a track is removed, inserted
    or moved (live mute and solo, the selected tracks). */

/** Removes `removed` from the set and lowers every larger index by one. */
void shiftSetAfterRemove (int removed, std::set<int>& indices);

/** Raises every index larger than `at` by one (`at` itself stays). */
void shiftSetAfterInsert (int at, std::set<int>& indices);

/** Where index `a` lands when the track at `from` moves to index `to`
    (its index after the move): the moved one becomes `to`, the others
    close the gap and then make room. */
int remapIndexAfterMove (int from, int to, int a);

/** remapIndexAfterMove applied to every element. */
void remapIndicesAfterMove (int from, int to, std::set<int>& indices);

} // namespace vexadaw
