/*
 * Turns a selection handed over as MIME data into local files and opens them when there are
 * exactly two. fillSelection writes the two formats that selectedURLs reads: a URL list, and a
 * JSON array of path strings under a private type.
 */
#include "App/ServicesProvider.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>

#include "Sessions/FileURL.h"
#include "Support/Log.h"

namespace tavlon {

const QString ServicesProvider::wrongCountMessage = QStringLiteral("Select exactly two files or folders to compare.");
const QString ServicesProvider::fileNamesMimeType = QStringLiteral("application/x-tavlon-file-names");

ServicesProvider::ServicesProvider(OpenAction open)
    : open_(std::move(open))
{
}

QList<QUrl> ServicesProvider::selectedURLs(const QMimeData& selection)
{
    QList<QUrl> urls;
    if (selection.hasUrls()) {
        const QList<QUrl> listed = selection.urls();
        // One invalid or empty URL discards the whole list, and the file names are then tried
        // instead.
        const bool allValid = std::all_of(
            listed.begin(), listed.end(), [](const QUrl& url) { return url.isValid() && !url.isEmpty(); });
        if (allValid) {
            for (const QUrl& url : listed) {
                // Entries without a plain local path are skipped; the others are rebuilt from the
                // path alone.
                if (const std::optional<QString> path = plainLocalPath(url))
                    urls.append(QUrl::fromLocalFile(*path));
            }
        }
    }
    // File names are only a fallback and are never merged with usable URLs.
    if (!urls.isEmpty() || !selection.hasFormat(fileNamesMimeType))
        return urls;

    const QJsonDocument names = QJsonDocument::fromJson(selection.data(fileNamesMimeType));
    if (!names.isArray())
        return urls;
    const QJsonArray list = names.array();
    // A single entry that is not a string rejects the whole array.
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& value) { return value.isString(); }))
        return urls;
    for (const QJsonValue& name : list) {
        const QUrl url = QUrl::fromLocalFile(name.toString());
        if (plainLocalPath(url))
            urls.append(url);
    }
    return urls;
}

void ServicesProvider::fillSelection(QMimeData& selection, const QStringList& items, const QString& workingDirectory)
{
    // Requires "://" after the scheme, so "C:/a.txt" and "notes:old.txt" count as paths.
    static const QRegularExpression urlPattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QList<QUrl> urls;
    QJsonArray names;
    for (const QString& item : items) {
        // Relative paths are resolved against the given directory, not the process's own:
        // "../b.txt" in "/work/a" becomes "/work/b.txt". Empty items are dropped.
        if (urlPattern.match(item).hasMatch())
            urls.append(QUrl(item, QUrl::StrictMode));
        else if (!item.isEmpty())
            names.append(QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(item)));
    }
    if (!urls.isEmpty())
        selection.setUrls(urls);
    if (!names.isEmpty())
        selection.setData(fileNamesMimeType, QJsonDocument(names).toJson(QJsonDocument::Compact));
}

std::optional<QString> ServicesProvider::compareWithTavlon(const QMimeData& selection) const
{
    const QList<QUrl> urls = selectedURLs(selection);
    qCInfo(TAVLON_LOG("services")).noquote() << QStringLiteral("Service invoked with %1 file(s)").arg(urls.size());
    // Counts what is left after filtering, so three entries of which one has no plain local path
    // still open as a pair. The returned text is the error; none means the request was accepted.
    if (urls.size() != 2)
        return wrongCountMessage;
    if (open_)
        open_(urls);
    return std::nullopt;
}

} // namespace tavlon
