#include "console/LargePageHeap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VEXA_OTHER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VEXA_OTHER_ALLOCATOR 1
#endif

#if defined(__GLIBC__) && defined(__linux__) && ! defined(VEXA_OTHER_ALLOCATOR)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define VEXA_LARGE_PAGE_HEAP 1
#endif

namespace vexadaw::console
{
void useLargePagesForTheHeap()
{
#if VEXA_LARGE_PAGE_HEAP
    constexpr std::uintptr_t hugePage = (std::uintptr_t)2 << 20;
    mallopt (M_MMAP_THRESHOLD, 8 << 20);
    mallopt (M_TRIM_THRESHOLD, 256 << 20);
    mallopt (M_TOP_PAD, 64 << 20);

    // Grow the heap now: a block larger than what is free at its top makes
    // it take the block and the 64 MB of padding. Freed, the block goes back
    // to that free top. (volatile: the pair would otherwise be optimised
    // away.)
    void* volatile grown = std::malloc (1 << 20);

    if (grown == nullptr)
        return;

    const auto freeFrom = (std::uintptr_t)grown;
    std::free (grown);
    const auto end = (std::uintptr_t)sbrk (0);

    // Only whole 2 MB ranges on a 2 MB boundary get a huge page, so the free
    // top up to the first boundary is taken by a block that is never used
    // or freed (address space only: its pages are never touched) and later
    // blocks start on the boundary.
    const auto firstBoundary = (freeFrom + hugePage - 1) & ~(hugePage - 1);

    if (end <= firstBoundary + hugePage)
        return;

    if (firstBoundary - freeFrom > 64)
    {
        [[maybe_unused]] void* volatile skipped = std::malloc (firstBoundary - freeFrom);
    }

    // Only a request: refused (huge pages off, an old kernel), the heap keeps
    // ordinary pages.
    madvise ((void*)firstBoundary, end - firstBoundary, MADV_HUGEPAGE);
#endif
}
} // namespace vexadaw::console
