#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

class QMimeData;

namespace tavlon {

// "Compare with Tavlon" for two items selected elsewhere: the desktop entry's action hands the
// selection over as mime data (the items it was given, or what was copied to the clipboard),
// and exactly two files or folders are passed on to be opened; the application parks them with
// the job intake, so that a launcher's ticket can still claim them.
//
// Main thread. Logs under "services".
class ServicesProvider {
public:
    using OpenAction = std::function<void(const QList<QUrl>&)>;

    // The message shown when the selection is not exactly two items.
    static const QString wrongCountMessage;
    // A list of file names, as a JSON array of strings: the form for selections that carry plain
    // paths rather than URLs.
    static const QString fileNamesMimeType;

    explicit ServicesProvider(OpenAction open);

    // The selection's file URLs, in order, or else its file names as file URLs; empty when it
    // holds neither. A list of URLs with any entry that is not a valid URL counts as no URLs.
    // Only local items with an absolute, plain path count (see plainLocalPath): one that would
    // name another file than the selection's is left out, so the count no longer fits.
    static QList<QUrl> selectedURLs(const QMimeData& selection);
    // Mime data for items given as arguments: entries with a URL scheme go into the URL list,
    // everything else into the file-name list (made absolute against `workingDirectory`).
    static void fillSelection(QMimeData& selection, const QStringList& items, const QString& workingDirectory);

    // The entry itself. With exactly two items, passes them to the open action and returns
    // nothing; otherwise returns the message to show and opens nothing. Whether the items exist
    // or what kind they are is not tested here.
    std::optional<QString> compareWithTavlon(const QMimeData& selection) const;

private:
    OpenAction open_;
};

} // namespace tavlon
