/*
 * Compares paths first by spelling, then by what stat reports for them.
 */
#include "Sessions/FileIdentity.h"

#include <QtCore/QFile>

#include <sys/stat.h>

#include "Support/FilePaths.h"

namespace tavlon {

std::optional<FileIdentity> FileIdentity::of(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity { std::uint64_t(status.st_dev), std::uint64_t(status.st_ino) };
}

bool isSameFile(const QString& a, const QString& b)
{
    if (standardizedPath(a) == standardizedPath(b))
        return true;
    // Two paths that cannot be examined both give none and would compare equal, so the first must
    // hold a value.
    const std::optional<FileIdentity> first = FileIdentity::of(a);
    return first && first == FileIdentity::of(b);
}

} // namespace tavlon
