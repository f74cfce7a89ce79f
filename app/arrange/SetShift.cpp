#include "arrange/SetShift.h"

namespace vexadaw
{

void shiftSetAfterRemove (int removed, std::set<int>& set)
{
    std::set<int> shifted;
    for (int i : set)
        if (i < removed)
            shifted.insert (i);
        else if (i > removed)
            shifted.insert (i - 1);
    set.swap (shifted);
}

void shiftSetAfterInsert (int at, std::set<int>& set)
{
    std::set<int> shifted;
    for (int i : set)
        shifted.insert (i > at ? i + 1 : i);
    set.swap (shifted);
}

} // namespace vexadaw
