#pragma once

// Large working buffers of the engine (texts, line records, interning tables, diff indexes) are
// read at random places; backed by 4 KiB pages, each of them costs a page fault per page when
// first written and a translation miss on most random reads. Asking for huge pages before the
// buffer is first written makes both rare.

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavlon {

namespace detail {

// Gives `advice` for the whole units of `unit` bytes inside [start, start + bytes); nothing when
// there is none.
inline void adviseWholeUnits([[maybe_unused]] const void* start, [[maybe_unused]] std::size_t bytes,
    [[maybe_unused]] std::uintptr_t unit, [[maybe_unused]] int advice)
{
#if defined(__linux__)
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + unit - 1) & ~(unit - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(unit - 1);
    if (from < to)
        ::madvise(reinterpret_cast<void*>(from), to - from, advice);
#endif
}

} // namespace detail

// Advises the kernel to back the whole huge pages inside [start, start + bytes) with huge pages.
// A hint only: ranges smaller than a huge page, and systems without them, are left as they are.
// Only worth calling before the range is first written.
inline void adviseHugePages(const void* start, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    detail::adviseWholeUnits(start, bytes, std::uintptr_t { 1 } << 21, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

// Maps in the pages inside [start, start + bytes) now, in one call, instead of one page fault per
// page as they are first written: for room about to be filled whole while the user waits (a fault
// costs more than writing its page). A hint only: kernels without it leave the range as it is.
inline void populateForWriting(const void* start, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    detail::adviseWholeUnits(start, bytes, 4096, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

// Makes room in `items` for `count` elements, advising huge pages for the new room before any of
// it is written.
template <typename T, typename Allocator> void reserveLarge(std::vector<T, Allocator>& items, std::size_t count)
{
    if (count <= items.capacity())
        return;
    items.reserve(count);
    adviseHugePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
}

// Makes room in `items` for `count` elements that are about to be written whole, on the calling
// thread, while the user waits: huge pages are advised and every page of the new room is mapped in
// with one call.
template <typename T, typename Allocator> void reserveWritten(std::vector<T, Allocator>& items, std::size_t count)
{
    if (count <= items.capacity())
        return;
    reserveLarge(items, count);
    populateForWriting(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
}

} // namespace tavlon
