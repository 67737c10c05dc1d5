#include "Support/MemoryRelease.h"

#include <QtCore/QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavlon {

namespace {

// The largest value glibc's own adjustment reaches; setting it keeps it and the trim threshold from
// moving.
constexpr int largeBlockBytes = 32 * 1024 * 1024;

} // namespace

void configureMemoryRelease()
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
