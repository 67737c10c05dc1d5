#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tavlon {

// A save that writes a file in place keeps a backup of its old text until the new text is on the
// disk; a save killed half-way leaves that backup (interruptedSaveBackups), which may be the only
// whole copy of the old text. A window that opens or saves a file asks this for what to tell the
// user: each backup is told once per holder, and nothing removes one.
class InterruptedSaveNotices {
public:
    // The notice for the backups of `path` not told before ("A save of “notes.txt” was
    // interrupted…", naming each backup's path); none when there is nothing new. Reads the file's
    // folder (and our private one), no file's contents.
    std::optional<QString> newNotice(const QString& path);

private:
    QStringList told_;
};

} // namespace tavlon
