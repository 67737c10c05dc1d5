#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tavlon {

class Workspace;

// One terminal application the user may pick to open folders in. `bundleID` is the key stored
// in the settings: it only ever selects a row of the table below (or an installed desktop
// entry of that identifier); the stored text itself is never run.
struct TerminalApp {
    QString bundleID;
    QString name;

    bool operator==(const TerminalApp&) const = default;

    // How a terminal is started at a folder: the program to look up on the search path and its
    // arguments, in which "{folder}" stands for the folder (as a whole word or a word's suffix).
    struct Launch {
        QString executable;
        QStringList arguments;
    };

    // The known terminals, in the order the settings offer them. The first row is the desktop's
    // default terminal ("x-terminal-emulator"), stored under the key "com.apple.Terminal" that
    // the settings hold by default.
    static const QList<TerminalApp>& known();
    static QString defaultBundleID();

    // How the known terminal with this key starts at a folder; none for an unknown key.
    static std::optional<Launch> launch(const QString& bundleID);
    // The program and arguments of a launch for `folder`, each argument a word of its own.
    static QStringList arguments(const Launch& launch, const QString& folder);

    // The known terminals whose program is on the search path, in table order.
    static QList<TerminalApp> installed(const Workspace& workspace);
    // The table's name for a known key; else the name of the desktop entry with that
    // identifier; else the key itself.
    static QString displayName(const QString& bundleID, const Workspace& workspace);
};

size_t qHash(const TerminalApp& app, size_t hashSeed = 0);

} // namespace tavlon
