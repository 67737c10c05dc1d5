#include "Support/Trash.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>

namespace tavlon {

namespace {

std::expected<void, QString> ensureHomeTrash()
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
    return {};
}

} // namespace

std::expected<void, QString> moveToTrash(const QString& path)
{
    if (auto trash = ensureHomeTrash(); !trash)
        return trash;
    QFile item(path);
    if (!item.moveToTrash())
        return std::unexpected(item.errorString());
    return {};
}

} // namespace tavlon
