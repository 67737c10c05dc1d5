#include "Support/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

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

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
}

// Whether `name` is one of the temporary names a save of `base` uses: "<base>.XXXXXXXX.tmp".
bool isTemporaryNameOf(QByteArrayView name, QByteArrayView base)
{
    constexpr qsizetype suffixLength = 1 + 8 + 4;
    if (name.size() != base.size() + suffixLength || !name.startsWith(base) || !name.endsWith(".tmp")
        || name[base.size()] != '.')
        return false;
    for (const char c : name.sliced(base.size() + 1, 8)) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// A save of ours holds a lock on its temporary file from creation to rename. One that was killed
// (kill -9, a crash, a power loss) left its file behind unlocked: such files of ours, beside the
// target and named like its temporaries, are removed before the next save of it.
void removeLeftovers(const QByteArray& target)
{
    const QByteArray folder = folderOf(target);
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1);
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return;
    std::vector<QByteArray> candidates;
    while (const dirent* entry = ::readdir(directory)) {
        if (isTemporaryNameOf(entry->d_name, base))
            candidates.emplace_back(folder + '/' + entry->d_name);
    }
    ::closedir(directory);
    for (const QByteArray& candidate : candidates) {
        const int fd = ::open(candidate.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info { };
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(candidate.constData());
        ::close(fd);
    }
}

// Creates the temporary file for a save of `target` beside it, locked (see removeLeftovers).
// Answers the errno of the step that failed.
std::optional<int> createTemporary(const QByteArray& target, mode_t mode, TemporaryFile& temporary)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray candidate = target + '.' + uniqueSuffix() + ".tmp";
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno != EEXIST)
                return errno;
            continue;
        }
        struct stat info { };
        // A removal of leftovers may have taken the file between its creation and the lock.
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        temporary.fd = fd;
        temporary.path = candidate;
        return std::nullopt;
    }
    return EEXIST;
}

// Gives the temporary file what the file it replaces had besides its bytes: owner and group, the
// mode (after the owner: a change of owner clears set-id bits), and every extended attribute,
// access control lists included. False when one of them cannot be kept.
bool copyMetadata(int from, int to, const struct stat& original)
{
    if ((original.st_uid != ::geteuid() || original.st_gid != ::getegid())
        && ::fchown(to, original.st_uid, original.st_gid) != 0)
        return false;
    if (::fchmod(to, original.st_mode & 07777) != 0)
        return false;
    const ssize_t listLength = ::flistxattr(from, nullptr, 0);
    if (listLength < 0)
        return errno == ENOTSUP;
    QByteArray names(listLength, Qt::Uninitialized);
    const ssize_t listed = ::flistxattr(from, names.data(), size_t(names.size()));
    if (listed < 0)
        return false;
    names.truncate(listed);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t valueLength = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (valueLength < 0)
            return false;
        QByteArray value(valueLength, Qt::Uninitialized);
        const ssize_t read = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        if (read < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0) != 0)
            return false;
    }
    return true;
}

enum class Outcome { written, needsWriteInPlace };

// Writes `bytes` over `target` (a native path, final component not followed) through a unique
// temporary file beside it, renamed over the target. `newFileMode` is the mode of a new file, or
// nothing for what the umask allows. With `original` (the target's state, opened at `originalFd`),
// the new file keeps the target's owner, group, mode and extended attributes; when it cannot,
// or the folder takes no new file, the answer is that the target must be written in place.
// Answers the errno of the step that failed.
std::expected<Outcome, int> replaceFile(const QByteArray& target, const QByteArray& bytes,
    std::optional<mode_t> newFileMode, const struct stat* original = nullptr, int originalFd = -1)
{
    std::optional<mode_t> mode = newFileMode;
    struct stat existing { };
    if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 0777;

    removeLeftovers(target);
    TemporaryFile temporary;
    if (const std::optional<int> failure = createTemporary(target, mode.value_or(0666), temporary)) {
        if (original && (*failure == EACCES || *failure == EPERM))
            return Outcome::needsWriteInPlace;
        return std::unexpected(*failure);
    }
    if (original) {
        if (!copyMetadata(originalFd, temporary.fd, *original))
            return Outcome::needsWriteInPlace;
    } else if (mode && ::fchmod(temporary.fd, *mode) != 0) {
        // The umask may have taken bits that the target had.
        return std::unexpected(errno);
    }
    if (!writeAll(temporary.fd, bytes) || ::fsync(temporary.fd) != 0)
        return std::unexpected(errno);
    // rename(2) replaces the target in one step; the file stays open (and locked) until then.
    if (::rename(temporary.path.constData(), target.constData()) != 0)
        return std::unexpected(errno);
    temporary.path.clear();
    const int fd = std::exchange(temporary.fd, -1);
    if (::close(fd) != 0)
        return std::unexpected(errno);
    syncFolder(folderOf(target));
    return Outcome::written;
}

bool copyAll(int from, int to)
{
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, QByteArray::fromRawData(buffer, got)))
            return false;
        offset += got;
    }
}

bool overwrite(int fd, const QByteArray& bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, bytes) && ::ftruncate(fd, bytes.size()) == 0
        && ::fsync(fd) == 0;
}

// Writes `bytes` into the target itself, so that it stays the same file: same owner, group, mode,
// links and attributes. That is what a save must do where a new file renamed over it could not
// keep them: another user's file, a file with several hard links, a writable file in a folder that
// takes no new file. A copy of the old bytes is made first, in a private folder of ours, and put
// back when the write fails half-way; the answer is then the errno of the failed step, and the
// copy is kept (and named) only when putting it back failed too.
std::expected<void, QString> writeInPlace(int fd, const QByteArray& bytes)
{
    const auto folder = ApplicationFolders::privateTemporaryDirectory();
    if (!folder)
        return std::unexpected(folder.error());
    TemporaryFile copy;
    const QByteArray copyBase = QFile::encodeName(*folder) + "/saved-copy";
    if (const std::optional<int> failure = createTemporary(copyBase, privateFileMode, copy))
        return std::unexpected(systemErrorText(*failure));
    if (!copyAll(fd, copy.fd) || ::fsync(copy.fd) != 0)
        return std::unexpected(systemErrorText(errno));
    struct stat before { };
    if (::fstat(fd, &before) != 0)
        return std::unexpected(systemErrorText(errno));
    // Room for the longer contents is taken before any old byte is overwritten.
    if (bytes.size() > before.st_size) {
        const int reserved = ::posix_fallocate(fd, 0, bytes.size());
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
            [[maybe_unused]] const int restored = ::ftruncate(fd, before.st_size);
            return std::unexpected(systemErrorText(reserved));
        }
    }
    if (overwrite(fd, bytes))
        return {};
    const int failure = errno;
    QByteArray old;
    old.resize(before.st_size);
    if (::pread(copy.fd, old.data(), size_t(old.size()), 0) == before.st_size && overwrite(fd, old))
        return std::unexpected(systemErrorText(failure));
    const QString kept = QFile::decodeName(copy.path);
    copy.path.clear();
    return std::unexpected(
        QStringLiteral("%1; the previous contents are kept in %2").arg(systemErrorText(failure), kept));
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
    if (const auto written = replaceFile(QFile::encodeName(target.absoluteFilePath()), bytes, newFileMode);
        !written) {
        return std::unexpected(
            QStringLiteral("Could not write %1: %2").arg(target.absoluteFilePath(), systemErrorText(written.error())));
    }
    return {};
}

std::expected<void, QString> writeUserFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(followedLinks(path));
    struct stat original { };
    if (::stat(target.constData(), &original) != 0) {
        if (errno != ENOENT)
            return std::unexpected(systemErrorText(errno));
        // A new file.
        const auto written = replaceFile(target, bytes, std::nullopt);
        if (!written)
            return std::unexpected(systemErrorText(written.error()));
        return {};
    }
    // Never a device, a FIFO or a folder: opening some has effects, and a file renamed over one
    // would take its place.
    if (!S_ISREG(original.st_mode))
        return std::unexpected(QStringLiteral("It is not a regular file"));
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(target.constData(), O_RDWR | flags);
    const bool writable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(target.constData(), O_RDONLY | flags);
    if (fd < 0)
        return std::unexpected(systemErrorText(errno));
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &original) != 0)
        return std::unexpected(systemErrorText(errno));
    if (!S_ISREG(original.st_mode))
        return std::unexpected(QStringLiteral("It is not a regular file"));
    // A new file would split the links, or could not be given another user's ownership.
    const bool keepsTheFile = original.st_nlink > 1 || (original.st_uid != ::geteuid() && ::geteuid() != 0);
    if (!keepsTheFile) {
        const auto written = replaceFile(target, bytes, std::nullopt, &original, fd);
        if (!written)
            return std::unexpected(systemErrorText(written.error()));
        if (*written == Outcome::written)
            return {};
    }
    if (!writable)
        return std::unexpected(systemErrorText(EACCES));
    removeLeftovers(target);
    return writeInPlace(fd, bytes);
}

std::expected<void, QString> writeJsonAtomically(const QString& path, const QJsonDocument& document)
{
    return writeFileAtomically(path, document.toJson(QJsonDocument::Indented));
}

} // namespace tavlon
