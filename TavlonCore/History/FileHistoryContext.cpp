#include "History/FileHistoryContext.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include "Git/GitCommit.h"

namespace tavlon {

namespace {

QStringList standardComponents(const QString& filePath)
{
    return QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Splits at LF, keeping empty pieces; an LF right after a CR belongs to a CR LF pair and does
// not split.
QStringList lfPieces(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\n') || (i > 0 && text.at(i - 1) == QLatin1Char('\r')))
            continue;
        pieces.append(text.mid(start, i - start));
        start = i + 1;
    }
    pieces.append(text.mid(start));
    return pieces;
}

} // namespace

std::optional<QString> FileHistoryContext::materializedSHA(const QString& filePath)
{
    if (filePath.isEmpty())
        return std::nullopt;
    const QStringList components = standardComponents(filePath);
    const qsizetype count = components.size();
    if (count < 4 || components.at(count - 4) != QLatin1String(rootFolderName))
        return std::nullopt;
    const QString& candidate = components.at(count - 2);
    if (!GitCommit::isFullSHA(candidate))
        return std::nullopt;
    return candidate;
}

std::optional<GitFileLocation> FileHistoryContext::locationOfMaterialized(const QString& filePath)
{
    if (!materializedSHA(filePath))
        return std::nullopt;
    const QStringList components = standardComponents(filePath);
    const QString revisionFolder = QLatin1Char('/') + components.mid(0, components.size() - 2).join(QLatin1Char('/'));
    QFile record(QDir(revisionFolder).filePath(QStringLiteral("location.txt")));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList pieces = lfPieces(QString::fromUtf8(record.readAll()));
    if (pieces.size() < 2 || pieces.at(0).isEmpty() || pieces.at(1).isEmpty())
        return std::nullopt;
    return GitFileLocation { pieces.at(0), pieces.at(1) };
}

} // namespace tavlon
