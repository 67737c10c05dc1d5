/*
 * Converts between local paths and "file:" URLs, takes the last component of a path and compares
 * text. Two routes lead from URL to path: decodeFileURL refuses every host, while plainLocalPath
 * also admits "localhost" and hands the still-encoded path to plainAbsolutePath, which checks the
 * decoded bytes. Only fileURLPath looks at the disk; the other functions work on the text they are
 * given.
 */
#include "Sessions/FileURL.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace tavlon {

namespace {

// Runs of "/" as one: the same file on Linux, and a path that begins with "//" would otherwise
// become a URL whose first component is a host ("//tmp/x" gives "file://tmp/x").
QString withSingleSlashes(QString path)
{
    qsizetype out = 0;
    for (qsizetype in = 0; in < path.size(); ++in) {
        if (path.at(in) == QLatin1Char('/') && out > 0 && path.at(out - 1) == QLatin1Char('/'))
            continue;
        // `out` trails `in`, so the path is compacted in place: "/a//b" keeps four characters and
        // the truncate below cuts the fifth.
        path[out++] = path.at(in);
    }
    path.truncate(out);
    return path;
}

} // namespace

QString fileURLPath(const QString& path)
{
    QString absolute
        = withSingleSlashes(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
    // The answer depends on the disk at this moment: a path gains its "/" only once the folder
    // exists.
    if (!absolute.endsWith(QLatin1Char('/')) && QFileInfo(absolute).isDir())
        absolute += QLatin1Char('/');
    return absolute;
}

QString encodeFileURL(const QString& path)
{
    return QUrl::fromLocalFile(withSingleSlashes(path)).toString(QUrl::FullyEncoded);
}

std::optional<QString> decodeFileURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

std::optional<QString> plainAbsolutePath(const QByteArray& percentEncoded)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(percentEncoded);
    if (!bytes.startsWith('/') || bytes.contains('\0'))
        return std::nullopt;
    const QString path = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 come back as U+FFFD: the text would name another file.
    if (path.toUtf8() != bytes)
        return std::nullopt;
    // Decoding came first, so "/a/%2E%2E/b" is caught here too; whole components are compared, so
    // "/a..b" passes.
    for (const QStringView component : QStringView(path).split(QLatin1Char('/'))) {
        if (component == QLatin1String(".."))
            return std::nullopt;
    }
    return path;
}

std::optional<QString> plainLocalPath(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return std::nullopt;
    return plainAbsolutePath(url.path(QUrl::FullyEncoded).toUtf8());
}

QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    // Stops at one character, so "///" becomes "/" and not an empty name.
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const QString trimmed = path.left(end);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a "/" lastIndexOf gives -1, so the whole text is returned.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace tavlon
