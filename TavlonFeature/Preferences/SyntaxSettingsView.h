#pragma once

#include <QtCore/QString>

#include <optional>

#include "Preferences/FailureAlert.h"
#include "Preferences/SettingsForm.h"
#include "Syntax/BuiltInLanguage.h"
#include "Syntax/GalleryCatalog.h"

class QToolButton;
class QVBoxLayout;

namespace tavlon {

class AlertPresenter;
class GalleryLoader;
class PanelRunner;
class SyntaxLanguageStore;
class SyntaxThemeStore;
class Workspace;
struct ThemeChoice;

// "Dark" or "Light", then the theme file's name, joined by " · ".
QString themeSubtitle(const ThemeChoice& choice);
// The first four extensions of a built-in language, each with its dot, joined by spaces.
QString builtInExtensionsPreview(BuiltInLanguage language);

// The Syntax pane: the user's own themes and languages with a minus button each (to the Trash,
// without asking), buttons that add one from a file and open its folder, and the themes and
// languages that come with Tavlon, folded away. Every failure of the stores shows as an alert.
// Each show reads both folders again.
class SyntaxSettingsView : public SettingsForm {
    Q_OBJECT
public:
    struct Services {
        SyntaxThemeStore& themes;
        SyntaxLanguageStore& languages;
        PanelRunner& panels;
        AlertPresenter& alerts;
        Workspace& workspace;
        // Outlives the pane, so that an install still arrives after the gallery closed.
        GalleryLoader& gallery;
    };

    explicit SyntaxSettingsView(Services services, QWidget* parent = nullptr);

    // The alert shown now, if any.
    const std::optional<FailureAlert>& failure() const { return failure_; }

    void addTheme();
    void addLanguage();
    // Opens the gallery sheet of the kind (a new sheet for each opening).
    void browseGallery(GalleryCatalog::Kind kind);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showThemes();
    void showLanguages();
    void fail(FailureAlert alert);

    Services services_;
    QVBoxLayout* userThemes_;
    QVBoxLayout* userLanguages_;
    QVBoxLayout* bundledThemes_;
    QToolButton* bundledThemesToggle_;
    std::optional<FailureAlert> failure_;
};

} // namespace tavlon
