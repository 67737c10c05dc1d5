#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <expected>

namespace tavlon {

// The files the integrations write into other programs' configuration (Thunar's uca.xml,
// Dolphin's service menu, the Files script, Tower's list and launch script, a shell start-up
// file) are the user's, and many users keep them as links into a folder of dotfiles under version
// control. They are written the way the user's own files are saved (writeUserFileAtomically):
// through a final symbolic link, which stays a link, keeping the file's mode, owner and extended
// attributes. A missing folder of the file itself is made private to the user. A new file gets the
// umask's mode less the write bit of others (these files are run as the user's own commands). The
// error is a sentence that names the file. Blocking: run off the main thread.
std::expected<void, QString> writeUserConfigFile(const QString& path, const QByteArray& bytes);

// Takes away a configuration file that an uninstall leaves with nothing of the user's in it. A
// link is never taken away: it is the user's own arrangement, and `remaining` is written through
// it instead. Failures are ignored, as uninstalls ignore them.
void removeUserConfigFile(const QString& path, const QByteArray& remaining);

} // namespace tavlon
