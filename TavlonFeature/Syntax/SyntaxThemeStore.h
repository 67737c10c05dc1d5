#pragma once

#include "Syntax/DiffPalette.h"
#include "Syntax/SyntaxTheme.h"
#include "Syntax/ThemeChoice.h"

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <array>
#include <expected>
#include <optional>
#include <vector>

namespace tavlon {

class DiffSettings;
class Workspace;
namespace StoreFiles {
class FolderWatch;
}

// The colour themes: those shipped with the application (the "Themes" resource folder) and those
// the user installed ("Tavlon/Themes" under Application Support), the theme chosen for the dark
// and for the light appearance (kept in the settings), and the preview a theme menu shows while
// the pointer rests on an item. After every change it applies the active themes to the themed
// palette and the token colour table, and raises its generation, on which views repaint.
// Main thread.
class SyntaxThemeStore : public QObject {
    Q_OBJECT
public:
    struct InstallError {
        enum class Kind { unreadable, tooLarge, includeFailed, copyFailed, noThemesDirectory };
        Kind kind = Kind::unreadable;
        // unreadable and tooLarge: the file's name; includeFailed: what went wrong with which
        // include; copyFailed: the system's message.
        QString detail;
        // tooLarge: the bytes the theme would take.
        qint64 size = 0;

        QString description() const;
        QString recoverySuggestion() const;
        friend bool operator==(const InstallError&, const InstallError&) = default;
    };

    // Names no theme: the default of both settings, system colours with the built-in token colours.
    static const QString& defaultThemeID();
    static const ThemeChoice& defaultChoice();

    // Loads the themes and applies the active ones. `shippedFolder` holds the themes that ship.
    SyntaxThemeStore(DiffSettings& settings, std::optional<QString> themesDirectory, bool removesToTrash = true,
        QString shippedFolder = QStringLiteral(":/Themes"), QObject* parent = nullptr);
    ~SyntaxThemeStore() override;

    // The application's store, made on first use over the shared settings.
    static SyntaxThemeStore& shared();
    static std::optional<QString> defaultThemesDirectory();

    const QHash<QString, SyntaxTheme>& themes() const { return themes_; }
    const std::vector<ThemeChoice>& choices() const { return choices_; }
    qint64 generation() const { return generation_; }
    const std::optional<QString>& themesDirectory() const { return themesDirectory_; }

    // Set by a theme menu while the pointer rests on an item; apply to show it.
    const std::optional<QString>& previewDarkID() const { return previewDarkID_; }
    const std::optional<QString>& previewLightID() const { return previewLightID_; }
    void setPreviewDarkID(std::optional<QString> id) { previewDarkID_ = std::move(id); }
    void setPreviewLightID(std::optional<QString> id) { previewLightID_ = std::move(id); }

    // Loads every theme and rebuilds the choices; applies nothing.
    void reload();
    // Rebuilds the themed palette and the token colours from the active themes, raises the
    // generation.
    void applyActiveThemes();

    std::vector<ThemeChoice> userInstalledChoices() const;
    std::vector<ThemeChoice> shippedChoices() const;
    // The default choice, then the themes of that appearance.
    std::vector<ThemeChoice> choices(SyntaxTheme::Appearance appearance) const;

    // Copies a theme file into the themes folder; a JSON theme that includes other files is stored
    // as one file holding them all, as the reader merges them.
    std::expected<ThemeChoice, InstallError> install(const QString& filePath);
    // Bytes from the gallery under the file name its catalog gives.
    std::expected<ThemeChoice, InstallError> installDownloaded(const QByteArray& bytes, const QString& fileName);
    // Removes a user theme's file (to the Trash); a shipped theme or the default choice is kept.
    std::expected<void, QString> remove(const QString& id);
    void revealInFileManager(Workspace& workspace);

    void selectDarkTheme(const QString& id);
    void selectLightTheme(const QString& id);
    void endPreview();

    // The colour of every token class (plain first), as applied last; none for plain unless a
    // theme colours it.
    static const std::array<std::optional<DynamicColor>, tokenClassCount>& activeTokenColors();

signals:
    void themesChanged();
    void choicesChanged();
    void generationChanged(qint64 generation);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChoices();
    std::optional<SyntaxTheme> activeTheme(const std::optional<QString>& preview, const QString& chosen) const;

    DiffSettings& settings_;
    std::optional<QString> themesDirectory_;
    bool removesToTrash_ = true;
    QString shippedFolder_;
    QHash<QString, SyntaxTheme> themes_;
    std::vector<ThemeChoice> choices_;
    qint64 generation_ = 0;
    std::optional<QString> previewDarkID_;
    std::optional<QString> previewLightID_;
    // Themes copied into the folder by hand show without a restart.
    StoreFiles::FolderWatch* watch_ = nullptr;
};

} // namespace tavlon
