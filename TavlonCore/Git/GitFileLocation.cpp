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
    QString file = QFileInfo(filePath).absoluteFilePath();
    while (file.size() > 1 && file.endsWith(QLatin1Char('/')))
        file.chop(1);
    const QString folder = QFileInfo(file).absolutePath();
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
    const QStringList inside = components(resolvedPath(file));
    if (top.size() >= inside.size() || inside.mid(0, top.size()) != top)
        return std::nullopt;
    return GitFileLocation { topFolder, inside.mid(top.size()).join(QLatin1Char('/')) };
}

size_t qHash(const GitFileLocation& location, size_t hashSeed)
{
    return qHashMulti(hashSeed, location.repository, location.path);
}

} // namespace tavlon
