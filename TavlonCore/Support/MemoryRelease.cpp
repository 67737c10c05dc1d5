#include "Support/MemoryRelease.h"
#include "Support/WorkPool.h"

#include <QtCore/QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavlon {

namespace {

// The largest value glibc's own adjustment reaches; setting it keeps it and the trim threshold from
// moving.
constexpr int largeBlockBytes = 32 * 1024 * 1024;

// Work running now, and whether a release was asked for while some ran.
std::atomic<int> freeingWork { 0 };
std::atomic<bool> releaseAfterWork { false };

void trimNow()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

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
    if (freeingWork.load() > 0)
        releaseAfterWork.store(true);
    workPool()->start(&trimNow);
#endif
}

void releaseFreedMemoryNow()
{
    trimNow();
}

FreeingWork::FreeingWork()
{
    freeingWork.fetch_add(1);
}

FreeingWork::~FreeingWork()
{
    if (freeingWork.fetch_sub(1) == 1 && releaseAfterWork.exchange(false))
        trimNow();
}

} // namespace tavlon
