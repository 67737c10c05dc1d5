#include "Support/Trash.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/FileSystemCalls.h"
#include "Support/SystemError.h"

namespace tavlon {

namespace {

// A name "<name>.trashinfo" must fit in the 255 bytes a name may have.
constexpr qsizetype longestEntryName = 255 - 10;

// `path` with empty and "." components dropped and each ".." taking the one before it, as
// QDir::cleanPath does with text; nothing when it is not absolute or names no item ("/", "/..").
std::optional<QByteArray> cleanedAbsolute(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return std::nullopt;
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return '/' + parts.join('/');
}

// Makes a folder of the Trash with mode 0700 when it is missing. Answers the errno of a failure;
// a link or a file where the folder should be is one (ENOTDIR). `owner` is the owner it must have.
std::optional<int> makeTrashFolder(const QByteArray& path, std::optional<uid_t> owner = std::nullopt)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    if (owner && info.st_uid != *owner)
        return EPERM;
    return std::nullopt;
}

// The same for a Trash at the top of a file system, which must be the user's own.
bool isOwnTrashFolder(const QByteArray& path)
{
    return !makeTrashFolder(path, ::geteuid());
}

std::expected<QByteArray, QString> homeTrash()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return std::unexpected(QStringLiteral("No Trash folder is available."));
    const QString trash = dataHome + QStringLiteral("/Trash");
    if (!QFileInfo(trash).isDir()) {
        QDir().mkpath(dataHome);
        ::mkdir(QFile::encodeName(trash).constData(), 0700);
    }
    if (!QFileInfo(trash).isDir())
        return std::unexpected(QStringLiteral("No Trash folder is available at %1.").arg(trash));
    return QFile::encodeName(trash);
}

// The Trash of the file system that `realFolder` (a path without links) lies on, `device`, for a
// user whose home Trash is elsewhere: at the top of that file system, the highest folder above
// `realFolder` on the same device. "<top>/.Trash/<uid>" when "<top>/.Trash" is a folder with the
// sticky bit, not a link (one made by the administrator for every user); else "<top>/.Trash-<uid>".
// Each is made when missing and used only when it is the user's own folder.
std::optional<QByteArray> topTrash(const QByteArray& realFolder, dev_t device, QByteArray& top)
{
    top = realFolder;
    while (top != "/") {
        const QByteArray parent = folderOf(top);
        struct stat info { };
        if (::stat(parent.constData(), &info) != 0 || info.st_dev != device)
            break;
        top = parent;
    }
    const QByteArray root = top == "/" ? QByteArray() : top;
    const QByteArray user = QByteArray::number(::geteuid());
    struct stat shared { };
    const QByteArray sharedTrash = root + "/.Trash";
    if (::lstat(sharedTrash.constData(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)
        && isOwnTrashFolder(sharedTrash + '/' + user))
        return sharedTrash + '/' + user;
    if (isOwnTrashFolder(root + "/.Trash-" + user))
        return root + "/.Trash-" + user;
    return std::nullopt;
}

// The name of the item in the Trash: its own name, or with " <number>" before its extension when
// that is taken; cut so that its ".trashinfo" fits in a name, where a UTF-8 sequence starts.
QByteArray entryName(const QByteArray& name, int number)
{
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray counter = number > 1 ? ' ' + QByteArray::number(number) : QByteArray();
    const qsizetype room = longestEntryName - extension.size() - counter.size();
    if (stem.size() > room) {
        qsizetype cut = qMax<qsizetype>(room, 1);
        while (cut > 1 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.truncate(cut);
    }
    const QByteArray whole = stem + counter + extension;
    return whole.size() > longestEntryName ? whole.left(longestEntryName) : whole;
}

// Moves `item` into the Trash folder `trash` under a name of its own there, its entry in "info"
// naming `infoPath` (the item's old path, absolute or relative to the top of its file system).
// The entry is created first (O_EXCL: the name is ours then) and flushed, and the item renamed
// without replacing anything; a failed move takes its entry back. Answers where the item went, or
// the errno of a failure.
std::expected<TrashedItem, int> moveInto(const QByteArray& trash, const QByteArray& item, const QByteArray& infoPath)
{
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    for (const QByteArray& folder : { files, info }) {
        if (const std::optional<int> failure = makeTrashFolder(folder))
            return std::unexpected(*failure);
    }
    const QByteArray name = item.mid(item.lastIndexOf('/') + 1);
    const QByteArray entry = "[Trash Info]\nPath=" + trashInfoPathValue(infoPath) + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
    for (int number = 1; number < 10000; ++number) {
        const QByteArray trashedName = entryName(name, number);
        const QByteArray infoFile = info + '/' + trashedName + ".trashinfo";
        const int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(errno);
        }
        const bool written = writeAllBytes(fd, entry) && ::fsync(fd) == 0;
        const int writeFailure = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.constData());
            return std::unexpected(writeFailure);
        }
        syncFolder(info);
        const QByteArray trashed = files + '/' + trashedName;
        if (renameWithoutReplacing(item, trashed) == 0) {
            syncFolder(files);
            return TrashedItem { trashed, infoFile };
        }
        const int failure = errno;
        ::unlink(infoFile.constData());
        if (failure != EEXIST)
            return std::unexpected(failure);
    }
    return std::unexpected(EEXIST);
}

} // namespace

QByteArray trashInfoPathValue(QByteArrayView path)
{
    return path.toByteArray().toPercentEncoding("/");
}

std::expected<TrashedItem, QString> moveBytesToTrash(const QByteArray& path)
{
    const std::optional<QByteArray> item = cleanedAbsolute(path);
    if (!item)
        return std::unexpected(systemErrorText(EINVAL));
    struct stat itemInfo { };
    if (::lstat(item->constData(), &itemInfo) != 0)
        return std::unexpected(systemErrorText(errno));
    const QByteArray folder = folderOf(*item);
    struct stat folderInfo { };
    if (::stat(folder.constData(), &folderInfo) != 0)
        return std::unexpected(systemErrorText(errno));

    const std::expected<QByteArray, QString> home = homeTrash();
    if (!home)
        return std::unexpected(home.error());
    struct stat homeInfo { };
    std::expected<TrashedItem, int> moved = std::unexpected(EINVAL);
    if (::stat(home->constData(), &homeInfo) == 0 && homeInfo.st_dev == folderInfo.st_dev) {
        moved = moveInto(*home, *item, *item);
    } else {
        // Another file system: its own Trash, named relative to its top, so that the entry still
        // holds when the file system is mounted elsewhere.
        char* resolved = ::realpath(folder.constData(), nullptr);
        if (!resolved)
            return std::unexpected(systemErrorText(errno));
        const QByteArray realFolder(resolved);
        std::free(resolved);
        QByteArray top;
        const std::optional<QByteArray> trash = topTrash(realFolder, folderInfo.st_dev, top);
        if (!trash)
            return std::unexpected(
                QStringLiteral("No Trash folder is available on the disk of %1.").arg(QFile::decodeName(*item)));
        const QByteArray realItem = (realFolder == "/" ? QByteArray() : realFolder) + item->mid(item->lastIndexOf('/'));
        moved = moveInto(*trash, *item, realItem.mid(top == "/" ? 1 : top.size() + 1));
    }
    if (!moved)
        return std::unexpected(systemErrorText(moved.error()));
    return *moved;
}

std::expected<void, QString> putBackFromTrash(const TrashedItem& trashed, const QByteArray& path)
{
    if (renameWithoutReplacing(trashed.item, path) != 0)
        return std::unexpected(systemErrorText(errno));
    syncFolder(folderOf(path));
    ::unlink(trashed.entry.constData());
    return {};
}

std::expected<void, QString> moveToTrash(const QString& path)
{
    if (auto moved = moveBytesToTrash(QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))); !moved)
        return std::unexpected(moved.error());
    return {};
}

} // namespace tavlon
