#pragma once

#include <cstddef>
#include <vector>

namespace vexadaw::faustTables
{
/** The one copy of a class table holding exactly these values (bit for bit).
    Every table oscillator of every generated class reads the same 65,536-value
    sine: one copy of it, instead of one per class, stays in the cache while a
    song's voices take turns. The copy lives until the program ends and is
    never written again. Thread-safe. */
const float* share (std::vector<float> values);

/** share() of the `size` values that fill (float*) writes. */
template <typename Fill>
const float* share (int size, Fill&& fill)
{
    std::vector<float> values ((std::size_t)size);
    fill (values.data());
    return share (std::move (values));
}
} // namespace vexadaw::faustTables
