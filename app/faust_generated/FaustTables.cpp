/*
 * Pools equal float tables under one lock: a linear search returns a stored match, otherwise the
 * new table is stored.
 */
#include "FaustTables.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace vexadaw::faustTables
{
const float* share (std::vector<float> values)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<const std::vector<float>>> kept;
    const std::scoped_lock hold (lock);

    for (const auto& table : kept)
        if (table->size() == values.size() &&
            std::memcmp (table->data(), values.data(), values.size() * sizeof (float)) == 0)
            return table->data();

    // Each table has its own heap allocation, so pointers already handed out stay valid when kept
    // grows.
    kept.push_back (std::make_unique<const std::vector<float>> (std::move (values)));
    return kept.back()->data();
}
} // namespace vexadaw::faustTables
