#include "AsymmetricFence.h"

#if defined(__linux__) && ! defined(__SANITIZE_THREAD__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#define VEXADAW_HAS_MEMBARRIER 1
#endif

namespace vexadaw::engine
{

namespace
{
#if VEXADAW_HAS_MEMBARRIER
long membarrier (int command) noexcept
{
    return syscall (__NR_membarrier, command, 0u);
}

/** Registers the process for expedited private barriers; whether that worked. */
bool registerForBarriers() noexcept
{
    const long supported = membarrier (MEMBARRIER_CMD_QUERY);

    if (supported < 0 || (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0 ||
        (supported & MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0)
        return false;

    if (membarrier (MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0)
        return false;

    // A barrier that fails now would fail later, when nothing could fall back.
    return membarrier (MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
}
#else
bool registerForBarriers() noexcept
{
    return false;
}
#endif
} // namespace

bool AsymmetricFence::split = registerForBarriers();

void AsymmetricFence::heavy() noexcept
{
#if VEXADAW_HAS_MEMBARRIER
    // Registered, the call cannot fail; the full fence covers this thread's
    // own side either way.
    if (split)
        membarrier (MEMBARRIER_CMD_PRIVATE_EXPEDITED);
#endif
    std::atomic_thread_fence (std::memory_order_seq_cst);
}

} // namespace vexadaw::engine
