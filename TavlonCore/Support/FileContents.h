#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavlon {

// Two files compared byte for byte, a chunk of each at a time, so that neither is ever held whole:
// the folder comparison's content compare and the byte comparison of two binary files.

// The room one comparison reads into; reused from pair to pair by a thread that compares many.
struct FileChunkBuffers {
    static constexpr std::size_t chunkSize = 262144;
    std::vector<char> left = std::vector<char>(chunkSize);
    std::vector<char> right = std::vector<char>(chunkSize);
};

enum class ContentComparison { same, different, unreadable, cancelled };

// Compares two open files from their first bytes to their ends (their read positions are neither
// used nor moved); stops at the first chunk that differs. `cancelled` is asked before each chunk.
ContentComparison compareFileContents(
    int left, int right, FileChunkBuffers& buffers, const std::function<bool()>& cancelled = {});

// Reads up to `size` bytes at `offset`, on until the file ends; the count read, or -1 when a read
// fails.
std::int64_t readFullyAt(int descriptor, char* buffer, std::int64_t size, std::int64_t offset);

} // namespace tavlon
