#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#if JUCE_LINUX
#include <sys/mman.h>
#endif

namespace vexadaw::engine
{

/** A zero-filled block of memory for large buffers that a render fills as it
    goes (the chunk storage of a multi-threaded render), mapped on its own and, where
    the system lets a program ask for them (Linux's transparent huge pages in
    "madvise" or "always" mode), backed by 2 MB pages.

    The first touch of a 4 KB page costs a page fault, and megabytes of such
    buffers cost thousands of them during the render; under a hypervisor a
    fault costs ten microseconds and more. A 2 MB page is one fault. Where
    huge pages are off, the block is ordinary memory, filled with zeros on
    first touch as before.

    Threads: construct and destroy on one thread; the memory may be used from
    any. */
class LargePageBlock
{
public:
    LargePageBlock() = default;

    /** A block of at least `bytes` bytes (none when 0); throws
        std::bad_alloc when the system has no memory for it. */
    explicit LargePageBlock (size_t bytes) { allocate (bytes); }

    ~LargePageBlock() { release(); }

    LargePageBlock (LargePageBlock&& other) noexcept { swap (other); }

    LargePageBlock& operator= (LargePageBlock&& other) noexcept
    {
        LargePageBlock moved (std::move (other));
        swap (moved);
        return *this;
    }

    void* getData() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }

private:
    static constexpr size_t hugePage = (size_t)2 << 20;

    void* data = nullptr;
    size_t size = 0;
    void* mapping = nullptr;
    size_t mappingSize = 0;

    void swap (LargePageBlock& other) noexcept
    {
        std::swap (data, other.data);
        std::swap (size, other.size);
        std::swap (mapping, other.mapping);
        std::swap (mappingSize, other.mappingSize);
    }

    void allocate (size_t bytes)
    {
        if (bytes == 0)
            return;

#if JUCE_LINUX
        // Whole huge pages, and one more, so that the block can start on a
        // huge page's boundary: only whole aligned 2 MB ranges get one.
        const auto wholePages = (bytes + hugePage - 1) & ~(hugePage - 1);
        mappingSize = wholePages + hugePage;
        mapping = ::mmap (nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (mapping == MAP_FAILED)
        {
            mapping = nullptr;
            throw std::bad_alloc();
        }

        const auto start = ((size_t)mapping + hugePage - 1) & ~(hugePage - 1);
        data = (void*)start;
        size = bytes;
        // Only a request: refused (huge pages off, an old kernel), the block
        // keeps ordinary pages.
        ::madvise (data, wholePages, MADV_HUGEPAGE);
#else
        mapping = std::calloc (1, bytes);

        if (mapping == nullptr)
            throw std::bad_alloc();

        data = mapping;
        size = bytes;
#endif
    }

    void release() noexcept
    {
        if (mapping == nullptr)
            return;

#if JUCE_LINUX
        ::munmap (mapping, mappingSize);
#else
        std::free (mapping);
#endif
        mapping = data = nullptr;
        size = mappingSize = 0;
    }

    JUCE_DECLARE_NON_COPYABLE (LargePageBlock)
};

} // namespace vexadaw::engine
