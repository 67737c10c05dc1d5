/*
 * Opens the path first, then checks type and size on the descriptor, and only then reads to the
 * end. Each failure returns at once with its kind, and bytes read before it are dropped.
 */
#include "Support/RegularFileRead.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlon {

std::expected<QByteArray, RegularFileReadError> readRegularFile(const QString& path, qint64 maximumBytes)
{
    using Kind = RegularFileReadError::Kind;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return std::unexpected(RegularFileReadError {
            error == ENOENT || error == ENOTDIR ? Kind::missing : Kind::unreadable,
            QString::fromLocal8Bit(std::strerror(error)) });
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat info {};
    // Asks the descriptor, not the path, so the file checked is the one read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        return std::unexpected(RegularFileReadError { Kind::unreadable, QString::fromLocal8Bit(std::strerror(errno)) });
    if (!S_ISREG(info.st_mode))
        return std::unexpected(RegularFileReadError { Kind::notRegularFile, {} });
    if (info.st_size > maximumBytes)
        return std::unexpected(RegularFileReadError { Kind::tooLarge, {} });

    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(RegularFileReadError { Kind::unreadable, QString::fromLocal8Bit(std::strerror(errno)) });
        }
        if (count == 0)
            break;
        // The size above was only a snapshot. Testing before the append keeps the result within
        // the cap; exactly maximumBytes still passes.
        if (bytes.size() + count > maximumBytes)
            return std::unexpected(RegularFileReadError { Kind::tooLarge, {} });
        bytes.append(buffer, count);
    }
    return bytes;
}

} // namespace tavlon
