#pragma once

namespace tavlon {

// Has the allocator map each large block (128 KiB and more: the texts and row tables of a
// comparison) on its own, so that it goes back to the system as soon as it is freed. Called once
// at start, before the first comparison. glibc otherwise raises that size to the largest block
// freed so far (up to 32 MiB): once a large comparison has closed, the next one's blocks come from
// the heaps of the threads that build them, and memory freed at the top of a thread's heap stays
// with the process (releaseFreedMemory() does not reach it), so every open and close of a large
// comparison left tens of megabytes behind.
void releaseLargeBlocksWhenFreed();

// Hands memory that large frees left inside the allocator back to the system, on a pool thread
// (the walk over the heap takes a while after a big comparison). Called when comparisons close:
// the allocator otherwise keeps the freed pages of their smaller blocks.
void releaseFreedMemory();

} // namespace tavlon
