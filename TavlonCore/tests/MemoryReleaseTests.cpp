#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QThreadPool>

#include <cstring>
#include <memory>
#include <thread>
#include <atomic>
#include <chrono>
#include <unistd.h>
#include <vector>

#include "Support/BackgroundTask.h"
#include "Support/MemoryRelease.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

namespace tavlon {
namespace {

// Resident memory of this process in MiB (each test runs in a process of its own).
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// A block written through, so that every page of it is resident.
std::unique_ptr<char[]> touchedBlock(std::size_t bytes)
{
    std::unique_ptr<char[]> block(new char[bytes]);
    std::memset(block.get(), 1, bytes);
    return block;
}

TEST(MemoryRelease, WhatAClosedComparisonsThreadsFreedGoesBackToTheSystem)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "glibc's allocator only";
#else
    configureMemoryRelease();
    // An earlier comparison's large text, freed: glibc would from then on take blocks up to its
    // size from the heaps of the threads that ask.
    touchedBlock(24 << 20).reset();
    const double before = residentMegabytes();
    ASSERT_GT(before, 0);

    // The next comparison's texts and tables, built and freed on a worker thread, then the trim
    // that closing a comparison runs.
    std::thread([] {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 32; ++i)
            blocks.push_back(touchedBlock(1 << 20));
    }).join();
    releaseFreedMemory();
    tavlon::workPool()->waitForDone();

    EXPECT_LT(residentMegabytes() - before, 12.0) << "32 MiB were built and freed";
#endif
}

TEST(MemoryRelease, AThreadHandsWhatItFreedBackBeforeBuildingItsResults)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "glibc's allocator only";
#else
    configureMemoryRelease();
    double built = 0, freed = 0, released = 0;
    // A load's working set, freed under what it keeps (allocated after it), on a thread of its own.
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> working;
        for (int i = 0; i < 32; ++i)
            working.push_back(touchedBlock(1 << 20));
        const std::unique_ptr<char[]> kept = touchedBlock(64 << 10);
        built = residentMegabytes();
        working.clear();
        freed = residentMegabytes();
        releaseFreedMemoryNow();
        released = residentMegabytes();
    }).join();
    ASSERT_GT(built, 0);
    // Freeing alone leaves the pages with the thread's heap; the release hands them back at once,
    // on the calling thread.
    EXPECT_GT(freed, built - 12.0) << "the heap kept the freed working set";
    EXPECT_LT(released, built - 20.0) << "32 MiB were freed before the release";
#endif
}

TEST(MemoryRelease, ACancelledLoadThatEndsAfterTheCloseGivesItsResultBackToo)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "glibc's allocator only";
#else
    configureMemoryRelease();
    // The load runs on a pool of its own, so that waiting for the global pool waits for the trim only.
    QThreadPool loads;
    QObject owner;
    BackgroundTaskSlot slot(&owner, &loads);
    std::atomic<bool> built { false };
    std::atomic<bool> mayEnd { false };
    // Allocated after the result, so that the result, once freed, lies inside the worker's heap
    // where only a release reaches it.
    std::unique_ptr<char[]> above;
    const double before = residentMegabytes();
    ASSERT_GT(before, 0);

    slot.start(
        [&](const CancelFlag&) {
            std::vector<std::unique_ptr<char[]>> result;
            for (int i = 0; i < 32; ++i)
                result.push_back(touchedBlock(1 << 20));
            above = touchedBlock(64 << 10);
            built = true;
            while (!mayEnd)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return result;
        },
        [](std::vector<std::unique_ptr<char[]>>) { FAIL() << "a cancelled load is never delivered"; });
    ASSERT_TRUE(testing::waitUntil([&] { return built.load(); }));

    // The comparison closes while its load still runs: cancelled, memory released at once.
    slot.cancel();
    releaseFreedMemory();
    tavlon::workPool()->waitForDone();
    // Then the load ends and frees its 32 MiB.
    mayEnd = true;
    loads.waitForDone();

    EXPECT_LT(residentMegabytes() - before, 12.0) << "32 MiB were built and freed after the release";
    above.reset();
#endif
}

} // namespace
} // namespace tavlon
