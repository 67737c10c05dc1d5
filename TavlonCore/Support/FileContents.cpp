/*
 * Reads from descriptors at given offsets and compares two files chunk by chunk, relying on the
 * read helper to return a short count only at the end of a file.
 */
#include "Support/FileContents.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavlon {

std::int64_t readFullyAt(int descriptor, char* buffer, std::int64_t size, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, buffer + done, static_cast<size_t>(size - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        // A read may give less than asked: with 100 wanted and 60 got, the next asks for 40 at
        // offset + 60.
        done += got;
    }
    return done;
}

ContentComparison compareFileContents(
    int left, int right, FileChunkBuffers& buffers, const std::function<bool()>& cancelled)
{
    const auto chunk = static_cast<std::int64_t>(FileChunkBuffers::chunkSize);
    for (std::int64_t offset = 0;; offset += chunk) {
        if (cancelled && cancelled())
            return ContentComparison::cancelled;
        const std::int64_t leftRead = readFullyAt(left, buffers.left.data(), chunk, offset);
        const std::int64_t rightRead = readFullyAt(right, buffers.right.data(), chunk, offset);
        if (leftRead < 0 || rightRead < 0)
            return ContentComparison::unreadable;
        // The counts are checked first, so memcmp never sees bytes left over from an earlier
        // chunk.
        if (leftRead != rightRead
            || std::memcmp(buffers.left.data(), buffers.right.data(), static_cast<size_t>(leftRead)) != 0)
            return ContentComparison::different;
        // Equal files of exactly one chunk end in a second round, where both reads give 0.
        if (leftRead < chunk)
            return ContentComparison::same;
    }
}

} // namespace tavlon
