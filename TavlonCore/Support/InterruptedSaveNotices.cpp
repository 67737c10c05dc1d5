/*
 * Picks out a file's leftover backups that this object has not reported yet, logs them and joins
 * them into one notice.
 */
#include "Support/InterruptedSaveNotices.h"

#include <QtCore/QFileInfo>

#include "Support/AtomicFile.h"
#include "Support/Log.h"

namespace tavlon {

std::optional<QString> InterruptedSaveNotices::newNotice(const QString& path)
{
    QStringList found;
    for (const QString& backup : interruptedSaveBackups(path)) {
        if (!told_.contains(backup))
            found.append(backup);
    }
    if (found.isEmpty())
        return std::nullopt;
    // Remembered by backup path, so asking again for the same file gives nothing until another
    // backup turns up; with one told and one new, only the new one is named.
    told_.append(found);
    const QString name = QFileInfo(path).fileName();
    QStringList quoted;
    for (const QString& backup : found) {
        qCWarning(TAVLON_LOG("AtomicFile")).noquote()
            << QStringLiteral("%1 holds the text of %2 from before a save that did not finish").arg(backup, name);
        quoted.append(QStringLiteral("\u201C%1\u201D").arg(backup));
    }
    return QStringLiteral("A save of \u201C%1\u201D was interrupted before it finished. The text the file had before "
                          "that save is kept in %2.")
        .arg(name, quoted.join(QStringLiteral(", ")));
}

} // namespace tavlon
