#pragma once

namespace tavlon {

// Keeps glibc's allocator from holding on to what a closed comparison freed. Called once at start,
// before the first comparison. glibc otherwise raises the size from which it maps a block on its
// own to the largest block freed so far, and its trim threshold to twice that: once a large
// comparison has closed, the next one's texts and row tables come from the heaps of the threads
// that build them, and tens of megabytes freed at the top of a thread's heap stay with the process
// (releaseFreedMemory() does not reach a thread heap's top), more with every open and close. The
// size is fixed at the largest glibc would choose itself (32 MiB), so blocks are still reused from
// the heaps while a comparison is open, and the trim threshold keeps its 128 KiB default, so the
// top of a thread's heap goes back when it is freed.
void configureMemoryRelease();

// Hands memory that large frees left inside the allocator back to the system, on a pool thread
// (the walk over the heap takes a while after a big comparison). Called when comparisons close:
// the allocator otherwise keeps the freed pages of their smaller blocks. Work that was running
// meanwhile (a closed comparison's cancelled load still ending) frees its part later: the last of
// it to end hands memory back once more.
void releaseFreedMemory();

// Hands what the allocator holds freed back to the system at once, on the calling thread. For
// work that has just freed a large working set and is about to build its results: those freed
// blocks sit inside the heaps of the threads that used them (every block under the size fixed
// above comes from a heap), and nothing but a trim gives their pages back, so the results would
// otherwise be built on top of them. Takes a few milliseconds after a long comparison's load.
void releaseFreedMemoryNow();

// Held by background work while it runs (BackgroundTaskSlot's tasks hold one each), so that a
// release asked for meanwhile is made again when the last such work has ended and freed its
// results. Any thread.
class FreeingWork {
public:
    FreeingWork();
    ~FreeingWork();
    FreeingWork(const FreeingWork&) = delete;
    FreeingWork& operator=(const FreeingWork&) = delete;
};

} // namespace tavlon
