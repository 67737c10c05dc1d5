/*
 * Thin helpers over POSIX calls that finish partial writes, flush folders, split paths and rename
 * without replacing.
 */
#include "Support/FileSystemCalls.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tavlon {

bool writeAllBytes(int fd, QByteArrayView bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            // A signal came before any byte was written; nothing has moved, so the same write is
            // tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // For "/b" the slash is at 0, and left(0) would be empty, so the root is named outright.
    return slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
}

int renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // File systems that cannot refuse to replace: the name was just made unique, or checked.
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A plain rename replaces an existing target, so its presence is tested first and reported
        // with the errno RENAME_NOREPLACE would give.
        if (::access(to.constData(), F_OK) == 0) {
            errno = EEXIST;
            return -1;
        }
        renamed = ::rename(from.constData(), to.constData());
    }
    return renamed;
}

} // namespace tavlon
