#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

#include "Preferences/SettingsWindow.h"

class QWidget;

namespace tavlon {

class AlertPresenter;
class GalleryLoader;
class DiffSettings;
class IntegrationModel;
class NotificationSettings;
class PanelRunner;
class SyntaxLanguageStore;
class SyntaxThemeStore;
class Workspace;

// What the settings panes edit and call on.
struct PreferenceServices {
    DiffSettings& settings;
    SyntaxThemeStore& themes;
    NotificationSettings& notifications;
    SettingsNavigator& navigator;
    PanelRunner& panels;
    Workspace& workspace;
    // Where the terminal chooser starts; none: the panel's own choice.
    std::optional<QString> applicationsFolder;
    // A new model for the Integration pane; none leaves that tab's placeholder.
    std::function<IntegrationModel*()> makeIntegrationModel;
    // The Syntax pane's language store, alerts and gallery; without them that tab keeps its placeholder.
    SyntaxLanguageStore* languages = nullptr;
    AlertPresenter* alerts = nullptr;
    GalleryLoader* gallery = nullptr;

    // The application's shared objects, and integrations of the running installation.
    static PreferenceServices shared();
};

// The pane of a settings tab built here; null for a tab whose pane comes from elsewhere.
QWidget* makePreferencePane(SettingsNavigator::Tab tab, const PreferenceServices& services);

} // namespace tavlon
