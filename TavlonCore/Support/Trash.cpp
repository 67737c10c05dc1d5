#include "Support/Trash.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <sys/stat.h>

#include <algorithm>

#include "Support/AtomicFile.h"
#include "Support/Log.h"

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

// A byte the Trash format never holds as it is in a "Path=" value, which is URL-escaped.
bool needsEscaping(char byte)
{
    const auto c = static_cast<unsigned char>(byte);
    return c <= 0x20 || c >= 0x7F;
}

// Qt writes the "Path=" of a ".trashinfo" as the plain path, where the format wants it URL-escaped
// as in a file: URL; a name holding "%", a space or a non-ASCII letter would come back under
// another name, or not at all. The value is escaped here when it is the item's old path (or, in
// the Trash of another volume, its end) as it is, or when it holds a byte only the plain form
// holds; a value already escaped is left as it is.
void escapeTrashInfoPath(const QString& trashedPath, const QString& originalPath)
{
    const QFileInfo trashed(trashedPath);
    const QDir files = trashed.dir();
    if (files.dirName() != QLatin1String("files"))
        return;
    const QString infoPath = QDir(files.absoluteFilePath(QStringLiteral("../info")))
                                 .filePath(trashed.fileName() + QStringLiteral(".trashinfo"));
    const QFileInfo infoFile(infoPath);
    if (!infoFile.isFile() || infoFile.isSymLink() || infoFile.size() > 64 * 1024)
        return;
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    bool changed = false;
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const QByteArray value = line.mid(5);
        const QString plain = QString::fromUtf8(value);
        const bool isPlain = plain == originalPath || originalPath.endsWith(QLatin1Char('/') + plain)
            || std::any_of(value.begin(), value.end(), needsEscaping);
        if (!isPlain)
            break;
        const QByteArray escaped = QUrl::toPercentEncoding(plain, "/");
        if (escaped != value) {
            line = "Path=" + escaped;
            changed = true;
        }
        break;
    }
    if (!changed)
        return;
    if (auto written = writeFileAtomically(infoPath, lines.join('\n')); !written)
        qCWarning(TAVLON_LOG("Trash")) << "The Trash entry" << infoPath
                                       << "keeps an unescaped path:" << written.error();
}

} // namespace

std::expected<void, QString> moveToTrash(const QString& path)
{
    if (auto trash = ensureHomeTrash(); !trash)
        return trash;
    const QString original = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QFile item(path);
    if (!item.moveToTrash())
        return std::unexpected(item.errorString());
    escapeTrashInfoPath(item.fileName(), original);
    return {};
}

} // namespace tavlon
