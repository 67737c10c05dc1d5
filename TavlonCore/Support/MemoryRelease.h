#pragma once

namespace tavlon {

// Hands memory that large frees left inside the allocator back to the system, on a pool thread
// (the walk over the heap takes a while after a big comparison). Called when comparisons close:
// the allocator otherwise keeps the freed pages of their texts and row tables, and the process
// stays as large as its largest comparison.
void releaseFreedMemory();

} // namespace tavlon
