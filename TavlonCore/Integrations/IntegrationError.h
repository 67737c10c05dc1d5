#pragma once

#include <QtCore/QString>

namespace tavlon {

// Why an install or uninstall of an outside integration failed. The description is a complete
// sentence for the user; there is no recovery suggestion.
struct IntegrationError {
    enum class Kind {
        cliLauncherMissing, // payload: the launcher's path
        cliPathOccupied, // payload: the link's path
        gitConfigFailed, // payload: the configuration key
        jjConfigFailed, // payload: the configuration key
        towerNotInstalled, // no payload
        fileSystem, // payload: the file system's own message, already a sentence
    };

    Kind kind = Kind::fileSystem;
    QString payload;

    static IntegrationError cliLauncherMissing(const QString& path) { return { Kind::cliLauncherMissing, path }; }
    static IntegrationError cliPathOccupied(const QString& path) { return { Kind::cliPathOccupied, path }; }
    static IntegrationError gitConfigFailed(const QString& key) { return { Kind::gitConfigFailed, key }; }
    static IntegrationError jjConfigFailed(const QString& key) { return { Kind::jjConfigFailed, key }; }
    static IntegrationError towerNotInstalled() { return { Kind::towerNotInstalled, {} }; }
    static IntegrationError fileSystem(const QString& message) { return { Kind::fileSystem, message }; }

    QString description() const;

    bool operator==(const IntegrationError&) const = default;
};

} // namespace tavlon
