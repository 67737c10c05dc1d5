#include "Support/AtomicFile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "Support/ApplicationFolders.h"
#include "Support/FileSystemCalls.h"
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
    // The unique part of its name.
    QByteArray suffix;
};

QByteArray uniqueSuffix()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(8, Qt::Uninitialized);
    for (char& c : suffix)
        c = alphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof alphabet - 1))];
    return suffix;
}

bool isUniqueSuffix(QByteArrayView suffix)
{
    return suffix.size() == 8
        && std::ranges::all_of(suffix, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// What marks a temporary file as one of ours: a file of the user's may have any other name,
// "<name>.20261216.tmp" included, and is never taken for one.
constexpr QByteArrayView temporaryMark = ".tavlon-save-";
constexpr QByteArrayView temporaryEnd = ".tmp";
// The longest name most file systems take.
constexpr qsizetype longestName = 255;

// The part of `base` a temporary name holds: all of it, or as much as leaves room for the rest of
// the name, cut where a UTF-8 sequence starts.
QByteArrayView temporaryStem(QByteArrayView base)
{
    const qsizetype room = longestName - 1 - temporaryMark.size() - 8 - temporaryEnd.size();
    if (base.size() <= room)
        return base;
    qsizetype cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        --cut;
    return base.first(cut);
}

// The name of a temporary file for a save of the file named `base`: hidden, and saying whose it
// is: ".<base>.tavlon-save-XXXXXXXX.tmp".
QByteArray temporaryName(QByteArrayView base, QByteArrayView suffix)
{
    return '.' + temporaryStem(base).toByteArray() + temporaryMark.toByteArray() + suffix.toByteArray()
        + temporaryEnd.toByteArray();
}

// Whether `name` is one of the temporary names a save of `base` uses. Names without the mark,
// such as the "<base>.XXXXXXXX.tmp" of earlier versions, are not.
bool isTemporaryNameOf(QByteArrayView name, QByteArrayView base)
{
    const QByteArray prefix = '.' + temporaryStem(base).toByteArray() + temporaryMark.toByteArray();
    return name.size() == prefix.size() + 8 + temporaryEnd.size() && name.startsWith(prefix)
        && name.endsWith(temporaryEnd) && isUniqueSuffix(name.sliced(prefix.size(), 8));
}

// The paths of the entries of `folder` whose names `wanted` takes; none when it cannot be read.
// The folder is read whole before any of them is touched.
std::vector<QByteArray> pathsIn(const QByteArray& folder, const std::function<bool(QByteArrayView)>& wanted)
{
    std::vector<QByteArray> paths;
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return paths;
    while (const dirent* entry = ::readdir(directory)) {
        if (wanted(entry->d_name))
            paths.emplace_back(folder + '/' + entry->d_name);
    }
    ::closedir(directory);
    return paths;
}

// A save of ours holds a lock on its temporary file from creation to rename. One that was killed
// (kill -9, a crash, a power loss) left its file behind unlocked: such files of ours, beside the
// target, carrying our mark and named for the target, are removed before the next save of it.
void removeLeftovers(const QByteArray& target)
{
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1);
    const auto named = [&base](QByteArrayView name) { return isTemporaryNameOf(name, base); };
    for (const QByteArray& candidate : pathsIn(folderOf(target), named)) {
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
    const QByteArray folder = folderOf(target) + '/';
    const QByteArrayView base = QByteArrayView(target).sliced(target.lastIndexOf('/') + 1);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray suffix = uniqueSuffix();
        const QByteArray candidate = folder + temporaryName(base, suffix);
        const int fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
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
        temporary.suffix = suffix;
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

enum class Outcome { written, needsWriteInPlace, changed };

// What a checked save of a user's file asks right before it replaces the file, and the path its
// steps are reported under.
struct ReplaceCheck {
    const QString& path;
    const std::function<bool()>& unchanged;
    // Receives the replaced file's state as the save left it, when given.
    struct stat* written = nullptr;

    // The last thing before the file is replaced: false keeps the file as it is.
    bool allowsReplacing() const
    {
        reachSaveStep(SaveStep::replacing, path);
        return !unchanged || unchanged();
    }
};

std::mutex saveStepMutex;
// Shared, so that a save calls the observer it took even while a test sets another.
std::shared_ptr<const SaveStepObserver> saveStepObserver;

// Writes `bytes` over `target` (a native path, final component not followed) through a unique
// temporary file beside it, renamed over the target. `newFileMode` is the mode of a new file, or
// nothing for what the umask allows. With `original` (the target's state, opened at `originalFd`),
// the new file keeps the target's owner, group, mode and extended attributes; when it cannot,
// or the folder takes no new file, the answer is that the target must be written in place.
// Answers the errno of the step that failed.
std::expected<Outcome, int> replaceFile(const QByteArray& target, QByteArrayView bytes,
    std::optional<mode_t> newFileMode, const struct stat* original = nullptr, int originalFd = -1,
    const ReplaceCheck* check = nullptr)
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
    if (!writeAllBytes(temporary.fd, bytes))
        return std::unexpected(errno);
    if (check)
        reachSaveStep(SaveStep::written, check->path);
    if (::fsync(temporary.fd) != 0)
        return std::unexpected(errno);
    if (check) {
        reachSaveStep(SaveStep::synced, check->path);
        // The new file as it will stand under the target's name (no one else writes the temporary
        // file, and a rename changes none of what a snapshot of it holds): once renamed, the target
        // is anyone's to write again. Taken before the last check, which leaves the rename alone.
        if (check->written && ::fstat(temporary.fd, check->written) != 0)
            return std::unexpected(errno);
        // Another program may have written the target while the bytes went to the disk: it is
        // looked at once more, and then only the rename is left.
        if (!check->allowsReplacing())
            return Outcome::changed;
    }
    // rename(2) replaces the target in one step; the file stays open (and locked) until then.
    if (::rename(temporary.path.constData(), target.constData()) != 0)
        return std::unexpected(errno);
    if (check)
        reachSaveStep(SaveStep::replaced, check->path);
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
        if (!writeAllBytes(to, QByteArray::fromRawData(buffer, got)))
            return false;
        offset += got;
    }
}

bool overwrite(int fd, QByteArrayView bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAllBytes(fd, bytes) && ::ftruncate(fd, bytes.size()) == 0
        && ::fsync(fd) == 0;
}

// Puts the bytes of `copy` back into `fd`, which then holds exactly them.
bool overwriteFrom(int fd, int copy)
{
    struct stat info { };
    return ::fstat(copy, &info) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && copyAll(copy, fd)
        && ::ftruncate(fd, info.st_size) == 0 && ::fsync(fd) == 0;
}

constexpr QByteArrayView backupInfix = ".tavlon-backup-";

// The length of the digest of a file's path that starts the names of its backups in the
// lasting folder.
constexpr qsizetype digestLength = 16;

// The name a backup of `target` has in the lasting folder, before its backup ending: a digest of
// the file's path, so that the file finds its backups there again, and the file's own name.
QByteArray keptBackupBase(const QByteArray& target)
{
    const QByteArray digest = QCryptographicHash::hash(target, QCryptographicHash::Sha256).toHex().left(digestLength);
    // Cut so that the backup's name stays within the 255 bytes a name may have.
    return digest + '-' + target.mid(target.lastIndexOf('/') + 1).left(200);
}

// Flushes `folder` and the two folders above it, which may just have been made for it, so that
// a power loss cannot take the folder with the backup in it.
void syncFolderAndParents(QByteArray folder)
{
    for (int level = 0; level < 3 && folder.size() > 1; ++level) {
        syncFolder(folder);
        folder = folderOf(folder);
    }
}

// Where the backup of a file goes when its own folder cannot hold it (a read-only folder, a full
// file system): the lasting folder of interrupted saves, which a restart does not clear; made
// private and flushed first when `make` is set.
std::optional<QByteArray> keptBackupPath(const QByteArray& target, bool make)
{
    const QString folder = interruptedSavesFolder();
    if (make) {
        if (!ApplicationFolders::ensurePrivateFolder(folder))
            return std::nullopt;
        syncFolderAndParents(QFile::encodeName(folder));
    }
    return QFile::encodeName(folder) + '/' + keptBackupBase(target);
}

// Whether `name` is a backup of a file whose name (or name in the lasting folder) is `base`:
// "<base>.tavlon-backup-XXXXXXXX".
bool isBackupNameOf(QByteArrayView name, QByteArrayView base)
{
    return name.size() == base.size() + backupInfix.size() + 8 && name.startsWith(base)
        && name.sliced(base.size()).startsWith(backupInfix) && isUniqueSuffix(name.last(8));
}

// Whether `name` is a backup that earlier versions put into the private temporary folder when a
// file's own folder could not hold it: "<digest>-<name>.tavlon-backup-XXXXXXXX".
bool isEarlierKeptBackupName(QByteArrayView name)
{
    const qsizetype infix = name.lastIndexOf(backupInfix);
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    return name.size() > digestLength + 1 && name[digestLength] == '-'
        && std::ranges::all_of(name.first(digestLength), hex) && infix > digestLength
        && isUniqueSuffix(name.sliced(infix + backupInfix.size()));
}

// The backup of a file's old bytes that an in-place save keeps until the new bytes are on the
// disk. It stays open and locked for as long as the save runs, so that nobody takes it for the
// leftover of a save that was killed.
struct Backup {
    int fd = -1;
    QByteArray path;
};

// Errors after which the backup is tried in the next place: the folder takes no new file, has no
// room for it, or the file's name is too long to take the backup's ending.
bool triesElsewhere(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT
        || error == ENAMETOOLONG;
}

// Copies the old bytes of `fd` into a backup beside `target` (or in the lasting folder of
// interrupted saves when its folder cannot hold one), flushed to the disk and then given its
// backup name. Until that rename the copy has a temporary's name, and a copy cut short by a crash
// is removed like any leftover temporary: only a whole copy ever carries the backup name. Answers
// the errno of the failed step.
std::expected<Backup, int> backUp(int fd, const QByteArray& target)
{
    int failure = 0;
    for (const bool beside : { true, false }) {
        const std::optional<QByteArray> place = beside ? std::optional(target) : keptBackupPath(target, true);
        if (!place)
            break;
        const QByteArray& base = *place;
        removeLeftovers(base);
        TemporaryFile copy;
        if (const std::optional<int> created = createTemporary(base, privateFileMode, copy)) {
            failure = *created;
            if (triesElsewhere(failure))
                continue;
            return std::unexpected(failure);
        }
        if (!copyAll(fd, copy.fd) || ::fsync(copy.fd) != 0) {
            failure = errno;
            if (triesElsewhere(failure))
                continue;
            return std::unexpected(failure);
        }
        // The temporary ".<base>.tavlon-save-XXXXXXXX.tmp" becomes "<base>.tavlon-backup-XXXXXXXX".
        const QByteArray name = base + backupInfix.toByteArray() + copy.suffix;
        if (renameWithoutReplacing(copy.path, name) != 0) {
            failure = errno;
            if (triesElsewhere(failure) || failure == EEXIST)
                continue;
            return std::unexpected(failure);
        }
        copy.path.clear();
        syncFolder(folderOf(name));
        return Backup { std::exchange(copy.fd, -1), name };
    }
    return std::unexpected(failure);
}

void removeBackup(Backup& backup)
{
    ::unlink(backup.path.constData());
    syncFolder(folderOf(backup.path));
    ::close(std::exchange(backup.fd, -1));
}

// Writes `bytes` into the target itself, so that it stays the same file: same owner, group, mode,
// links and attributes. That is what a save must do where a new file renamed over it could not
// keep them: another user's file, a file with several hard links, a writable file in a folder that
// takes no new file. The old bytes are first copied into a backup (see backUp) and flushed, so
// that whenever the save stops, by a failure or a kill, the old text is whole in the file or in
// the backup. The backup goes once the new bytes are flushed, or once the old ones are put back
// after a failed write; the answer is then the errno of the failed step. A backup that could not
// be put back stays, and the error names it.
std::expected<CheckedWrite, QString> writeInPlace(
    int fd, const QByteArray& target, QByteArrayView bytes, const ReplaceCheck* check)
{
    struct stat before { };
    if (::fstat(fd, &before) != 0)
        return std::unexpected(systemErrorText(errno));
    const std::expected<Backup, int> made = backUp(fd, target);
    if (!made)
        return std::unexpected(systemErrorText(made.error()));
    Backup backup = *made;
    if (check) {
        reachSaveStep(SaveStep::synced, check->path);
        // As before a rename: a write of another program while the backup was made is not lost.
        if (!check->allowsReplacing()) {
            removeBackup(backup);
            return CheckedWrite::changed;
        }
    }
    // Room for the longer contents is taken before any old byte is overwritten, without changing
    // the file's length: a file cut short at any moment never ends in zeros.
    if (bytes.size() > before.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size()) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        const int failure = errno;
        removeBackup(backup);
        return std::unexpected(systemErrorText(failure));
    }
    if (overwrite(fd, bytes)) {
        // The file as this save left it, before another program can write it again.
        if (check && check->written && ::fstat(fd, check->written) != 0)
            *check->written = {};
        if (check)
            reachSaveStep(SaveStep::replaced, check->path);
        removeBackup(backup);
        return CheckedWrite::written;
    }
    const int failure = errno;
    if (overwriteFrom(fd, backup.fd)) {
        removeBackup(backup);
        return std::unexpected(systemErrorText(failure));
    }
    ::close(backup.fd);
    return std::unexpected(QStringLiteral("%1; the previous contents are kept in %2")
                               .arg(systemErrorText(failure), QFile::decodeName(backup.path)));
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

std::expected<void, QString> writeNewFileAtomically(const QString& path, QByteArrayView bytes, mode_t mode)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const auto failed = [] { return std::unexpected(systemErrorText(errno)); };
    removeLeftovers(target);
    TemporaryFile temporary;
    if (const std::optional<int> failure = createTemporary(target, mode, temporary))
        return std::unexpected(systemErrorText(*failure));
    // The umask may have taken bits of the mode.
    if (::fchmod(temporary.fd, mode) != 0 || !writeAllBytes(temporary.fd, bytes) || ::fsync(temporary.fd) != 0)
        return failed();
    if (renameWithoutReplacing(temporary.path, target) != 0)
        return failed();
    temporary.path.clear();
    if (::close(std::exchange(temporary.fd, -1)) != 0)
        return failed();
    syncFolder(folderOf(target));
    return {};
}

namespace {

std::expected<CheckedWrite, QString> writeUserFile(const QString& path, QByteArrayView bytes, const ReplaceCheck* check)
{
    const QByteArray target = QFile::encodeName(followedLinks(path));
    struct stat original { };
    if (::stat(target.constData(), &original) != 0) {
        if (errno != ENOENT)
            return std::unexpected(systemErrorText(errno));
        // A new file.
        const auto written = replaceFile(target, bytes, std::nullopt, nullptr, -1, check);
        if (!written)
            return std::unexpected(systemErrorText(written.error()));
        return *written == Outcome::changed ? CheckedWrite::changed : CheckedWrite::written;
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
        const auto written = replaceFile(target, bytes, std::nullopt, &original, fd, check);
        if (!written)
            return std::unexpected(systemErrorText(written.error()));
        if (*written == Outcome::written)
            return CheckedWrite::written;
        if (*written == Outcome::changed)
            return CheckedWrite::changed;
    }
    if (!writable)
        return std::unexpected(systemErrorText(EACCES));
    removeLeftovers(target);
    return writeInPlace(fd, target, bytes, check);
}

} // namespace

std::expected<void, QString> writeUserFileAtomically(const QString& path, QByteArrayView bytes)
{
    const auto written = writeUserFile(path, bytes, nullptr);
    if (!written)
        return std::unexpected(written.error());
    return {};
}

std::expected<CheckedWrite, QString> writeCheckedUserFile(
    const QString& path, QByteArrayView bytes, const std::function<bool()>& unchanged, struct stat* written)
{
    const ReplaceCheck check { path, unchanged, written };
    return writeUserFile(path, bytes, &check);
}

void setSaveStepObserver(SaveStepObserver observer)
{
    const std::lock_guard lock(saveStepMutex);
    saveStepObserver = observer ? std::make_shared<const SaveStepObserver>(std::move(observer)) : nullptr;
}

void reachSaveStep(SaveStep step, const QString& path)
{
    std::shared_ptr<const SaveStepObserver> observer;
    {
        const std::lock_guard lock(saveStepMutex);
        observer = saveStepObserver;
    }
    if (observer)
        (*observer)(step, path);
}

QStringList interruptedSaveBackups(const QString& path)
{
    const QByteArray target = QFile::encodeName(followedLinks(path));
    std::vector<std::pair<QByteArray, QByteArray>> places { { folderOf(target), target.mid(target.lastIndexOf('/') + 1) } };
    if (const std::optional<QByteArray> kept = keptBackupPath(target, false))
        places.emplace_back(folderOf(*kept), kept->mid(kept->lastIndexOf('/') + 1));
    QStringList found;
    for (const auto& [folder, base] : places) {
        const auto named = [&base](QByteArrayView name) { return isBackupNameOf(name, base); };
        for (const QByteArray& candidate : pathsIn(folder, named)) {
            const int fd = ::open(candidate.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                // Another user's backup that this one may not read still holds text of the file.
                if (errno == EACCES)
                    found.append(QFile::decodeName(candidate));
                continue;
            }
            struct stat info { };
            // A save still running holds its backup locked.
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0)
                found.append(QFile::decodeName(candidate));
            ::close(fd);
        }
    }
    found.sort();
    return found;
}

QStringList keepEarlierSaveCopies(const QString& from, const QString& keptIn)
{
    QStringList kept;
    const std::vector<QByteArray> copies = pathsIn(QFile::encodeName(from), [](QByteArrayView name) {
        return (name.startsWith("saved-copy.") && name.endsWith(".tmp")) || isEarlierKeptBackupName(name);
    });
    if (copies.empty() || !ApplicationFolders::ensurePrivateFolder(keptIn))
        return kept;
    const QByteArray destination = QFile::encodeName(keptIn);
    for (const QByteArray& oldPath : copies) {
        const QByteArray newPath = destination + oldPath.sliced(oldPath.lastIndexOf('/'));
        const int fd = ::open(oldPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const auto closing = qScopeGuard([fd] { ::close(fd); });
        struct stat info { };
        // A save still running holds its copy locked.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        if (renameWithoutReplacing(oldPath, newPath) == 0) {
            kept.append(QFile::decodeName(newPath));
            continue;
        }
        if (errno != EXDEV)
            continue;
        const int copy = ::open(newPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, privateFileMode);
        if (copy < 0)
            continue;
        const bool written = copyAll(fd, copy) && ::fsync(copy) == 0;
        ::close(copy);
        if (!written) {
            ::unlink(newPath.constData());
            continue;
        }
        ::unlink(oldPath.constData());
        kept.append(QFile::decodeName(newPath));
    }
    kept.sort();
    return kept;
}

QString interruptedSavesFolder()
{
    return ApplicationFolders::applicationSupport(QStringLiteral("Interrupted Saves"));
}

std::expected<void, QString> writeJsonAtomically(const QString& path, const QJsonDocument& document)
{
    return writeFileAtomically(path, document.toJson(QJsonDocument::Indented));
}

} // namespace tavlon
