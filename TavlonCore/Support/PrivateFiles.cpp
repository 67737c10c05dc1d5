/*
 * Creates owner-only files and reads regular files within a size limit, using POSIX descriptors
 * directly. Writing makes a new file, fixes its mode, writes and flushes it, and removes it again
 * if one of these later steps fails. Both readers go through openRegularFile, which hands over an
 * open descriptor that the caller must close. System errors come back as text built from errno, so
 * that text has to be taken before a later system call changes it.
 */
#include "Support/PrivateFiles.h"

#include "Support/AtomicFile.h"
#include "Support/SystemError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlon {

namespace {

QString systemError()
{
    return systemErrorText(errno);
}

// Writes all of `bytes` to `descriptor` and flushes them to disk.
bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        // A return of 0 for a nonempty write counts as failure, since retrying it could loop
        // without progress.
        if (count <= 0)
            return false;
        written += count;
    }
    return ::fsync(descriptor) == 0;
}

} // namespace

std::expected<void, QString> writeNewPrivateFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, privateFileMode);
    if (descriptor < 0)
        return std::unexpected(QStringLiteral("Could not create %1: %2").arg(path, systemError()));
    // The mode given to open is narrowed by the umask only, never widened; set it outright all the same.
    const bool written = ::fchmod(descriptor, privateFileMode) == 0 && writeAll(descriptor, bytes);
    // Taken before close, which may overwrite errno; the text is used only if a step failed.
    const QString error = systemError();
    ::close(descriptor);
    // Removing the partial file also lets a later attempt at the same path succeed, since O_EXCL
    // refuses an existing name.
    if (!written) {
        ::unlink(native.constData());
        return std::unexpected(QStringLiteral("Could not write %1: %2").arg(path, error));
    }
    return {};
}

std::expected<int, QString> openRegularFile(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(systemError());
    struct stat info { };
    // The type is checked on the open descriptor rather than the path, so it describes the very
    // file that will be read.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return std::unexpected(QStringLiteral("Not a regular file"));
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

std::expected<QByteArray, QString> readRegularFilePrefix(const QString& path, qint64 count)
{
    const auto descriptor = openRegularFile(path);
    if (!descriptor)
        return std::unexpected(descriptor.error());
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(*descriptor, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    ::close(*descriptor);
    // The buffer was allocated uninitialised at count bytes, so a shorter file must be cut to what
    // was read.
    bytes.resize(total);
    return bytes;
}

std::expected<QByteArray, QString> readRegularFile(const QString& path, qint64 limit)
{
    const auto descriptor = openRegularFile(path);
    if (!descriptor)
        return std::unexpected(descriptor.error());
    struct stat info { };
    ::fstat(*descriptor, &info);
    if (info.st_size > limit) {
        ::close(*descriptor);
        return std::unexpected(QStringLiteral("Larger than %1 bytes").arg(limit));
    }
    // One byte more than allowed tells a file that grew past the limit since it was measured.
    QByteArray bytes(qsizetype(limit + 1 < info.st_size + 1 ? limit + 1 : info.st_size + 1), Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > limit)
                break;
            // With a limit of 100 and a file measured at 10, the buffer starts at 11; if the file
            // has grown and fills it, the new size is min(101, 22 + 4096) = 101, and a 101st byte
            // gets the file refused.
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, qint64(total) * 2 + 4096)));
        }
        const ssize_t count = ::read(*descriptor, bytes.data() + total, size_t(bytes.size() - total));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const QString error = systemError();
            ::close(*descriptor);
            return std::unexpected(error);
        }
        if (count == 0)
            break;
        total += count;
    }
    ::close(*descriptor);
    if (total > limit)
        return std::unexpected(QStringLiteral("Larger than %1 bytes").arg(limit));
    bytes.resize(total);
    return bytes;
}

} // namespace tavlon
