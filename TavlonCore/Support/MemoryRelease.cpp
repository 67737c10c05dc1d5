#include "Support/MemoryRelease.h"

#include <QtCore/QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavlon {

namespace {

// glibc's own starting value; setting it keeps it from moving.
constexpr int largeBlockBytes = 128 * 1024;

} // namespace

void releaseLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

} // namespace tavlon
