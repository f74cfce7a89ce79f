#pragma once

namespace vexadaw::console
{
/** Sets up the C library's heap so that what k4 allocates from it lies in
    memory backed by 2 MB pages, where the system lets a program ask for them
    (Linux's transparent huge pages in "madvise" or "always" mode); call it
    first thing in main().

    Each first touch of a 4 KB page costs a page fault, and a render touches
    thousands of them: the song's parsed text and notes, the edit, the
    plug-ins, the render's blocks. Under a hypervisor a fault costs ten
    microseconds and more, which added up to milliseconds of every render
    spent before its first block. A 2 MB page is one fault.

    What it does: blocks of up to 8 MB come from the heap instead of a
    mapping of their own each, the heap grows 64 MB at a time and keeps what
    it has (up to 256 MB) instead of handing freed memory back, and the
    first 64 MB are advised as huge pages. Memory not touched stays
    untouched; a touched huge page counts whole towards the resident size.
    Without the C library's heap (another allocator, a sanitizer's) or
    without huge pages it changes nothing but the allocator's thresholds. */
void useLargePagesForTheHeap();
} // namespace vexadaw::console
