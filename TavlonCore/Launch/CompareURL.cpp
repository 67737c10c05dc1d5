#include "Launch/CompareURL.h"

#include <QtCore/QDir>

namespace tavlon {

namespace {

QString absoluteItemPath(const QString& path, const QString& workingDirectory)
{
    const QDir base(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory);
    QString absolute = QDir::isAbsolutePath(path) ? path : base.absoluteFilePath(path);
    while (absolute.size() > 1 && absolute.endsWith(QLatin1Char('/')))
        absolute.chop(1);
    return absolute;
}

} // namespace

QUrl compareURL(const QString& first, const QString& second, const QString& workingDirectory)
{
    // QUrlQuery would read "%41" in a value as an escape and hand over "A": the values are
    // encoded here, and the query is taken as it is.
    const auto encoded = [&](const QString& path) {
        return QString::fromLatin1(QUrl::toPercentEncoding(absoluteItemPath(path, workingDirectory), "/"));
    };
    QUrl url;
    url.setScheme(QStringLiteral("tavlon"));
    url.setHost(QStringLiteral("compare"));
    url.setQuery(QStringLiteral("a=%1&b=%2").arg(encoded(first), encoded(second)), QUrl::StrictMode);
    return url;
}

} // namespace tavlon
