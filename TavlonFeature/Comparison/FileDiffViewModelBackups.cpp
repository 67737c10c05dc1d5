/*
 * Queues what the backup check reports for a path and signals it; the queue keeps notices until
 * they are taken.
 */
#include "Comparison/FileDiffViewModel.h"

namespace tavlon {

std::vector<FileDiffViewModel::InterruptedSaveNotice> FileDiffViewModel::takeInterruptedSaveNotices()
{
    // Empties the queue, so no notice is handed out twice.
    return std::exchange(interruptedSaveNotices_, {});
}

void FileDiffViewModel::lookForInterruptedSaves(const QString& path, DiffPane pane)
{
    std::optional<QString> message = backupNotices_.newNotice(path);
    if (!message)
        return;
    // Queued before the signal, so a directly connected slot already finds it.
    interruptedSaveNotices_.push_back({ pane, std::move(*message) });
    emit interruptedSavesFound();
}

} // namespace tavlon
