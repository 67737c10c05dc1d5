#include "Git/GitFileLocation.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include "Git/GitProcess.h"
#include "Support/FilePaths.h"

namespace tavlon {

namespace {

// The root "/" counts as the first component.
QStringList components(const QString& path)
{
    QStringList result = { QStringLiteral("/") };
    result += path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return result;
}

// The file's path as the system reaches it: its folder's real path (links resolved and ".." taken
// after them, as git's "-C" does when it enters the folder), then the file's name, itself resolved
// when it is a link. A ".." read off the text first would name another file when a link comes
// before it ("link/../a.txt" is "a.txt" beside the link's target, not beside the link).
QString reachedPath(const QString& folder, const QString& file)
{
    if (const QString real = QFileInfo(file).canonicalFilePath(); !real.isEmpty())
        return real;
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString name = QFileInfo(file).fileName();
    if (realFolder.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return resolvedPath(file);
    return (realFolder == QLatin1String("/") ? QString() : realFolder) + QLatin1Char('/') + name;
}

} // namespace

QString GitFileLocation::fileName() const
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

std::optional<GitFileLocation> GitFileLocation::resolve(const QString& filePath, ProcessRunner& runner)
{
    if (filePath.isEmpty())
        return std::nullopt;
    // Made absolute without reading ".." off the text: the folder is the one the system enters.
    QString file = QDir::isAbsolutePath(filePath) ? filePath : QDir::currentPath() + QLatin1Char('/') + filePath;
    while (file.size() > 1 && file.endsWith(QLatin1Char('/')))
        file.chop(1);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash <= 0 ? QStringLiteral("/") : file.left(slash);
    if (!QFileInfo(folder).isDir())
        return std::nullopt;

    const GitProcess::Result result
        = GitProcess(folder, runner).run({ QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel") });
    if (!result.succeeded())
        return std::nullopt;
    const QString topFolder = QString::fromUtf8(result.standardOutput).trimmed();
    if (topFolder.isEmpty())
        return std::nullopt;

    const QStringList top = components(resolvedPath(topFolder));
    const QStringList inside = components(reachedPath(folder, file));
    if (top.size() >= inside.size() || inside.mid(0, top.size()) != top)
        return std::nullopt;
    return GitFileLocation { topFolder, inside.mid(top.size()).join(QLatin1Char('/')) };
}

size_t qHash(const GitFileLocation& location, size_t hashSeed)
{
    return qHashMulti(hashSeed, location.repository, location.path);
}

} // namespace tavlon
