#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tavlon {

// Which file a path leads to: its device and inode, symbolic links followed. The names of one
// file (hard links, symbolic links, one path spelled two ways) share it, so a write through one
// of them changes what every other one shows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // None when the path cannot be examined (it does not exist, among other reasons).
    static std::optional<FileIdentity> of(const QString& path);

    bool operator==(const FileIdentity&) const = default;
};

// Whether two paths name one file: the same path once "." and ".." steps and repeated slashes
// are gone, or the same device and inode.
bool isSameFile(const QString& a, const QString& b);

} // namespace tavlon
