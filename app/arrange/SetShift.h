#pragma once

#include <set>

namespace vexadaw
{

/** Removes `removed` from the set and lowers every larger element by one (an
    index set after the entry at `removed` was deleted). */
void shiftSetAfterRemove (int removed, std::set<int>& set);

/** Raises every element larger than `at` by one; `at` itself stays (an index
    set after an entry was inserted after `at`). */
void shiftSetAfterInsert (int at, std::set<int>& set);

} // namespace vexadaw
