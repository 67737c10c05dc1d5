#include "Support/ApplicationFolders.h"

#include <QtCore/QDir>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace tavlon {

namespace {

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
    const QString base = baseDirectoryOverride();
    const QString root = base.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tavlon")
        : base + QStringLiteral("/ApplicationSupport");
    return joined(root, sub);
}

QString ApplicationFolders::caches(const QString& sub)
{
    const QString base = baseDirectoryOverride();
    const QString root = base.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/dev.hollowmere.tavlon")
        : base + QStringLiteral("/Caches");
    return joined(root, sub);
}

std::expected<QString, QString> ApplicationFolders::privateTemporaryDirectory()
{
    const QString path = QDir::tempPath() + QStringLiteral("/tavlon-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::unexpected(QStringLiteral("%1 is not a folder owned by this user").arg(path));
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("Could not make %1 private").arg(path));
    return path;
}

} // namespace tavlon
