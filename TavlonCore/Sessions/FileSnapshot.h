#pragma once

#include <QtCore/QUrl>

#include <cstdint>
#include <optional>

struct stat;

namespace tavlon {

// What the file system says about one file: whether it could be examined, its modification time,
// size and inode. Two snapshots differ when any of the four differs; that is what "the file changed
// on disk" means for the file change monitor and for owners that track a file themselves. File
// contents are never read.
struct FileSnapshot {
    // The path could be examined.
    bool exists = false;
    // Last modification, seconds since 1970-01-01 00:00 UTC: whole seconds plus nanoseconds / 1e9.
    std::optional<double> modified;
    // Size in bytes.
    std::optional<std::int64_t> size;
    // The file's serial (inode) number.
    std::optional<std::uint64_t> inode;

    FileSnapshot() = default;
    // Examines the URL's path with stat(2), which follows symbolic links. A URL that is not a local
    // file, or a path that cannot be examined for any reason, gives a snapshot that does not exist
    // and has the other three fields absent; otherwise all four are present.
    explicit FileSnapshot(const QUrl& url);
    // The file as `status` (from stat(2) or fstat(2)) describes it.
    explicit FileSnapshot(const struct stat& status);

    bool operator==(const FileSnapshot&) const = default;
};

} // namespace tavlon
