#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "Integrations/IntegrationInstaller.h"

namespace tavlon {

// "Compare with Tavlon" in the file managers of Linux desktops. No code of ours runs inside a
// file manager: three small action files call the file-manager helper (`tavlon-finder`) with the
// two selected items after "--":
// - Dolphin: the service menu "kio/servicemenus/tavlon-compare.desktop" in the data folder;
// - Files (Nautilus): the script "nautilus/scripts/Compare with Tavlon" in the data folder;
// - Thunar: our action in "Thunar/uca.xml" in the configuration folder, merged with the user's own.
// The helper's path is quoted for each format; no selected path is ever part of a shell text.
// A plain value; its operations write files, so callers run them off the main thread.
struct FileManagerActions {
    QString helperPath;      // this installation's tavlon-finder
    QString dataDirectory;   // XDG_DATA_HOME (default: the user's generic data location)
    QString configDirectory; // XDG_CONFIG_HOME (default: the user's generic configuration location)
    QStringList systemConfigDirectories; // XDG_CONFIG_DIRS (default: /etc/xdg), where Thunar's system uca.xml is

    // The actions of the installation whose application folder holds `helperPath`, in the user's folders.
    static FileManagerActions forHelper(const QString& helperPath);

    QString dolphinPath() const;
    QString nautilusPath() const;
    QString thunarPath() const;

    // Installed when all three actions exist and call this helper; outdated when some of ours
    // exist but not all, or call another helper; not installed when none of ours exists.
    IntegrationInstaller::State status() const;
    // Writes all three as user configuration files (writeUserConfigFile: a file kept as a link
    // stays one, and the file it leads to is written, keeping its mode; the service menu and the
    // script get the execute bit of their owner, which the file managers ask for). The user's uca.xml keeps everything of it
    // that is not ours byte for byte;
    // with no user file, it starts from the system's (the first Thunar/uca.xml in
    // systemConfigDirectories). A uca.xml that cannot be read as Thunar's is left as it is
    // and the install stops. Nothing is written when a service menu or script of the user's
    // (without our mark) is where ours go, or when the helper's path holds a control character
    // that Thunar's XML cannot hold.
    IntegrationInstaller::Result install() const;
    // Removes only what is ours; failures are ignored. The service menu and the script are taken
    // away, or emptied where they are kept as links (a link is never taken away). A uca.xml left as install found it in the
    // system's folder (or as an empty one) is removed, as it did not exist before, unless it is a
    // link: that is written through like any other.
    void uninstall() const;

    // The texts written (for status checks and tests).
    QString dolphinServiceMenu() const;
    QString nautilusScript() const;
    QString thunarCommand() const;
    QString thunarAction(const QString& indent) const; // our <action>, its lines indented as Thunar's own
    QString systemThunarPath() const;
};

} // namespace tavlon
