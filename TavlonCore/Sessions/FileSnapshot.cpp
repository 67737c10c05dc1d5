/*
 * Fills a snapshot from a single stat call; each early return leaves the default state, with
 * nothing half filled.
 */
#include "Sessions/FileSnapshot.h"

#include <QtCore/QFile>

#include <sys/stat.h>

namespace tavlon {

FileSnapshot::FileSnapshot(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return;
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return;
    *this = FileSnapshot(status);
}

// Seconds and nanoseconds join into one number: 2 s and 500000000 ns give 2.5.
FileSnapshot::FileSnapshot(const struct stat& status)
    : exists(true)
    , modified(double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9)
    , size(std::int64_t(status.st_size))
    , inode(std::uint64_t(status.st_ino))
{
}

} // namespace tavlon
