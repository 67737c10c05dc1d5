#include "Support/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/ApplicationFolders.h"
#include "Support/SystemError.h"

namespace tavlon {

namespace {

// Closes a descriptor it still owns and removes the temporary file it names unless released.
class TemporaryFile {
public:
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
    int fd = -1;
    QByteArray path;
};

QByteArray uniqueSuffix()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(8, Qt::Uninitialized);
    for (char& c : suffix)
        c = alphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof alphabet - 1))];
    return suffix;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Best effort: the rename has happened; a file system that cannot sync folders still has it.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Writes `bytes` over `target` (a native path, final component not followed) through a unique
// temporary file beside it. `newFileMode` is the mode of a new file, or nothing for what the
// umask allows.
// Answers the errno of the step that failed.
std::optional<int> replaceFile(const QByteArray& target, const QByteArray& bytes, std::optional<mode_t> newFileMode)
{
    std::optional<mode_t> mode = newFileMode;
    struct stat existing { };
    if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 0777;

    TemporaryFile temporary;
    for (int attempt = 0; attempt < 64 && temporary.fd < 0; ++attempt) {
        const QByteArray candidate = target + '.' + uniqueSuffix() + ".tmp";
        const int fd
            = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode.value_or(0666));
        if (fd >= 0) {
            temporary.fd = fd;
            temporary.path = candidate;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    if (temporary.fd < 0)
        return EEXIST;
    // The umask may have taken bits that the target had.
    if (mode && ::fchmod(temporary.fd, *mode) != 0)
        return errno;
    if (!writeAll(temporary.fd, bytes) || ::fsync(temporary.fd) != 0)
        return errno;
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0)
        return errno;
    // rename(2) replaces the target in one step.
    if (::rename(temporary.path.constData(), target.constData()) != 0)
        return errno;
    temporary.path.clear();

    const qsizetype slash = target.lastIndexOf('/');
    syncFolder(slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : "."));
    return std::nullopt;
}

// The file a chain of symbolic links ends at; the path itself when it is none.
QString followedLinks(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            return current;
        current = QDir::cleanPath(QDir(info.absolutePath()).absoluteFilePath(target));
    }
    return current;
}

} // namespace

std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t newFileMode)
{
    const QFileInfo target(path);
    if (auto made = ApplicationFolders::makePrivatePath(target.absolutePath()); !made)
        return std::unexpected(made.error());
    if (const std::optional<int> failure
        = replaceFile(QFile::encodeName(target.absoluteFilePath()), bytes, newFileMode)) {
        return std::unexpected(
            QStringLiteral("Could not write %1: %2").arg(target.absoluteFilePath(), systemErrorText(*failure)));
    }
    return {};
}

std::expected<void, QString> writeUserFileAtomically(const QString& path, const QByteArray& bytes)
{
    if (const std::optional<int> failure = replaceFile(QFile::encodeName(followedLinks(path)), bytes, std::nullopt))
        return std::unexpected(systemErrorText(*failure));
    return {};
}

std::expected<void, QString> writeJsonAtomically(const QString& path, const QJsonDocument& document)
{
    return writeFileAtomically(path, document.toJson(QJsonDocument::Indented));
}

} // namespace tavlon
