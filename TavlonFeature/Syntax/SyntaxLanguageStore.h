#pragma once

#include "Syntax/LanguageDefinition.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <expected>
#include <optional>
#include <vector>

namespace tavlon {

class LanguageChangeNotifier;
class Workspace;
namespace StoreFiles {
class FolderWatch;
}

// The user's language definitions, one JSON file each in a folder of their own ("Tavlon/Languages"
// under Application Support for the shared store). It reads the folder into the installed list
// and the process-wide registry that detection uses, installs files the user picks or the gallery
// downloads, removes them to the Trash, and tells the application when the definitions changed.
// Main thread.
class SyntaxLanguageStore : public QObject {
    Q_OBJECT
public:
    struct Installed {
        LanguageDefinition definition;
        QString filePath;
        friend bool operator==(const Installed&, const Installed&) = default;
    };

    struct InstallError {
        enum class Kind { unreadable, copyFailed, noLanguagesDirectory };
        Kind kind = Kind::unreadable;
        // unreadable: the file's name; copyFailed: the system's message.
        QString detail;

        QString description() const;
        QString recoverySuggestion() const;
        friend bool operator==(const InstallError&, const InstallError&) = default;
    };

    // Definition files larger than this are not read.
    static constexpr qint64 maximumDefinitionBytes = 4 * 1024 * 1024;

    // Over a folder (none: the store has no folder). Nothing is read until the first reload.
    explicit SyntaxLanguageStore(std::optional<QString> languagesDirectory, LanguageChangeNotifier* notifier = nullptr,
        QObject* parent = nullptr);

    // The application's store, made and loaded on first use.
    static SyntaxLanguageStore& shared();
    static std::optional<QString> defaultLanguagesDirectory();

    const std::optional<QString>& languagesDirectory() const { return languagesDirectory_; }
    const std::vector<Installed>& installed() const { return installed_; }
    qint64 generation() const { return generation_; }
    bool hasLoadedOnce() const { return hasLoadedOnce_; }

    // Reads the folder again, replaces the installed list and the registry, raises the generation
    // and, after the first load, tells the application when the definitions changed.
    void reload();
    std::expected<Installed, InstallError> install(const QString& filePath);
    // Bytes from the gallery under the file name its catalog gives.
    std::expected<Installed, InstallError> installDownloaded(const QByteArray& bytes, const QString& fileName);
    // Moves the definition's file to the Trash; an id nothing has is ignored.
    std::expected<void, QString> remove(const QString& id);
    void revealInFileManager(Workspace& workspace);
    bool isInstalled(const QString& id) const;

signals:
    void installedChanged();
    void generationChanged(qint64 generation);

private:
    std::vector<Installed> loadDefinitions() const;

    std::optional<QString> languagesDirectory_;
    LanguageChangeNotifier* notifier_;
    std::vector<Installed> installed_;
    qint64 generation_ = 0;
    bool hasLoadedOnce_ = false;
    // Definitions copied into the folder by hand show without a restart, once the store has loaded.
    StoreFiles::FolderWatch* watch_ = nullptr;
};

} // namespace tavlon
