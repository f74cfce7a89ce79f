/*
 * Keeps sets of track indices in step with the track list; the set functions build a new set and
 * move it over the caller's.
 */
#include "arrange/SetShift.h"

namespace vexadaw
{

void shiftSetAfterRemove (int removed, std::set<int>& indices)
{
    std::set<int> shifted;
    for (const auto a : indices)
        if (a != removed)
            shifted.insert (a > removed ? a - 1 : a);
    indices = std::move (shifted);
}

void shiftSetAfterInsert (int at, std::set<int>& indices)
{
    std::set<int> shifted;
    for (const auto a : indices)
        shifted.insert (a > at ? a + 1 : a);
    indices = std::move (shifted);
}

int remapIndexAfterMove (int from, int to, int a)
{
    if (a == from)
        return to;
    // Moving 1 to 3: index 3 closes up to 2 and stays there, while 4 closes to 3 and steps back to
    // 4.
    const int closed = a > from ? a - 1 : a;
    return closed >= to ? closed + 1 : closed;
}

void remapIndicesAfterMove (int from, int to, std::set<int>& indices)
{
    std::set<int> moved;
    for (const auto a : indices)
        moved.insert (remapIndexAfterMove (from, to, a));
    indices = std::move (moved);
}

} // namespace vexadaw
