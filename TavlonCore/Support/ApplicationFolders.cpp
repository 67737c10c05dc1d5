/*
 * Builds the paths of the application's folders and creates or checks the ones that must be
 * private. The data and cache paths come from the standard locations or from one shared override
 * base, while the private temporary path ignores that override. Asking for a location only
 * computes a string; folders are made by makePrivatePath, on which ensurePrivateFolder and,
 * through it, privateTemporaryDirectory rely.
 */
#include "Support/ApplicationFolders.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/SystemError.h"

namespace tavlon {

namespace {

// Guards overrideBase. Both accessors copy the string under the lock, so callers work on their own
// copy.
QMutex overrideMutex;
QString overrideBase;

QString joined(const QString& root, const QString& sub)
{
    return sub.isEmpty() ? root : root + QLatin1Char('/') + sub;
}

} // namespace

void ApplicationFolders::setBaseDirectoryOverride(const QString& base)
{
    QMutexLocker lock(&overrideMutex);
    overrideBase = base;
}

QString ApplicationFolders::baseDirectoryOverride()
{
    QMutexLocker lock(&overrideMutex);
    return overrideBase;
}

QString ApplicationFolders::applicationSupport(const QString& sub)
{
    // Read once, so that the test for empty and the path built from it agree even if another
    // thread changes the override in between.
    const QString base = baseDirectoryOverride();
    const QString root = base.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tavlon")
        : base + QStringLiteral("/ApplicationSupport");
    return joined(root, sub);
}

QString ApplicationFolders::caches(const QString& sub)
{
    const QString base = baseDirectoryOverride();
    const QString root = base.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/dev.hollowmere.tavlon")
                                        : base + QStringLiteral("/Caches");
    return joined(root, sub);
}

namespace {

QString privateTemporaryPath()
{
    // The user id keeps users of a shared temporary folder apart: user 1000 gets "tavlon-1000".
    return QDir::tempPath() + QStringLiteral("/tavlon-") + QString::number(::getuid());
}

} // namespace

QString ApplicationFolders::emptyPlaceholderLocation()
{
    return privateTemporaryPath() + QStringLiteral("/dev.hollowmere.tavlon.empty");
}

bool ApplicationFolders::isEmptyPlaceholder(const QString& path)
{
    return !path.isEmpty() && QDir::cleanPath(path) == emptyPlaceholderLocation();
}

std::expected<QString, QString> ApplicationFolders::privateTemporaryDirectory()
{
    const QString path = privateTemporaryPath();
    if (auto made = ensurePrivateFolder(path); !made)
        return std::unexpected(made.error());
    return path;
}

std::expected<void, QString> ApplicationFolders::makePrivatePath(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir().absoluteFilePath(folder));
    // Find the first missing folder from the top, then create the rest one by one.
    QStringList missing;
    // With only "/a" present, "/a/b/c" yields "/a/b", then "/a/b/c": prepending puts parents
    // first, as mkdir needs them.
    for (QString current = path; !current.isEmpty() && !QFileInfo::exists(current);) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        // The root is its own parent; without this stop the loop would not end.
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& each : missing) {
        // EEXIST is accepted because another process may have made the folder since the walk; the
        // check after the loop catches anything there that is not a folder.
        if (::mkdir(QFile::encodeName(each).constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(QStringLiteral("Could not create %1: %2").arg(each, systemErrorText(errno)));
    }
    if (!QFileInfo(path).isDir())
        return std::unexpected(QStringLiteral("%1 is not a folder").arg(path));
    return {};
}

bool ApplicationFolders::isOwnFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid();
}

std::expected<void, QString> ApplicationFolders::ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (auto made = makePrivatePath(path); !made)
            return made;
        // Fills `info` for the new folder, so that it passes the same checks as one that was
        // already there.
        if (::lstat(native.constData(), &info) != 0)
            return std::unexpected(QStringLiteral("Could not create %1: %2").arg(path, systemErrorText(errno)));
    }
    // lstat describes a link itself, so a link to a folder fails S_ISDIR here.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::unexpected(QStringLiteral("%1 is not a folder owned by this user").arg(path));
    // A folder with mode 0755 is narrowed to 0700; one already at 0700 skips the call.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("Could not make %1 private").arg(path));
    return {};
}

} // namespace tavlon
