#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QFileInfo>

#include "Support/AtomicFile.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

const QLoggingCategory& log() { return TAVLON_LOG("FileDiffViewModel"); }

} // namespace

std::vector<FileDiffViewModel::InterruptedSaveNotice> FileDiffViewModel::takeInterruptedSaveNotices()
{
    return std::exchange(interruptedSaveNotices_, {});
}

void FileDiffViewModel::lookForInterruptedSaves(const QString& path, DiffPane pane)
{
    QStringList found;
    for (const QString& backup : interruptedSaveBackups(path)) {
        if (!reportedBackups_.contains(backup))
            found.append(backup);
    }
    if (found.isEmpty())
        return;
    reportedBackups_.append(found);
    const QString name = QFileInfo(path).fileName();
    for (const QString& backup : found)
        qCWarning(log()).noquote() << QStringLiteral("%1 holds the text of %2 from before a save that did not finish")
                                          .arg(backup, name);
    QStringList quoted;
    for (const QString& backup : found)
        quoted.append(QStringLiteral("\u201C%1\u201D").arg(backup));
    const QString message = QStringLiteral(
        "A save of \u201C%1\u201D was interrupted before it finished. The text the file had before that save is "
        "kept in %2.")
                                .arg(name, quoted.join(QStringLiteral(", ")));
    interruptedSaveNotices_.push_back({ pane, message });
    emit interruptedSavesFound();
}

} // namespace tavlon
