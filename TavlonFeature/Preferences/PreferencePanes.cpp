/*
 * Gathers the application's shared stores, panels and folders into one bundle and builds a
 * settings pane from it for the tab asked for. Most of the bundle is references and bare pointers,
 * so what they name must outlive the panes. A null from the pane maker isn't an error: the
 * settings window puts a placeholder in that tab.
 */
#include "Preferences/PreferencePanes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

#include "Preferences/FolderSettingsView.h"
#include "Preferences/GeneralSettingsView.h"
#include "Preferences/IntegrationSettingsView.h"
#include "Preferences/NotificationSettingsView.h"
#include "Preferences/SyntaxSettingsView.h"
#include "Reveal/SystemWorkspace.h"
#include "Review/NotificationSettings.h"
#include "Settings/DiffSettings.h"
#include "Syntax/GalleryLoader.h"
#include "Syntax/SyntaxLanguageStore.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Chrome/AlertPresenter.h"
#include "Chrome/OpenPanels.h"

namespace tavlon {

namespace {

// The system's applications folder (the last of the desktop's list), where terminals usually
// have their entries.
std::optional<QString> systemApplicationsFolder()
{
    // Walked from the end, skipping folders that aren't on disk: of ~/.local/share/applications
    // and /usr/share/applications the second is returned, or the first when the second is missing.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (QDir(*it).exists())
            return *it;
    return std::nullopt;
}

} // namespace

PreferenceServices PreferenceServices::shared()
{
    // The values are matched to the struct's members by position, so a member added or moved there
    // needs the same change here.
    return { DiffSettings::shared(), SyntaxThemeStore::shared(), NotificationSettings::shared(),
        SettingsNavigator::shared(), PanelRunner::standard(), SystemWorkspace::shared(), systemApplicationsFolder(),
        [] {
            // The install tree: the application, the launcher and the file-manager helper share its "bin".
            const QDir bin(QCoreApplication::applicationDirPath());
            // cleanPath folds the ".." as text: /opt/tavlon/bin/.. becomes /opt/tavlon.
            return new IntegrationModel(IntegrationInstaller(QDir::cleanPath(bin.filePath(QStringLiteral("..")))),
                FileManagerActions::forHelper(bin.filePath(QStringLiteral("tavlon-finder"))));
        },
        &SyntaxLanguageStore::shared(), &AlertPresenter::standard(),
        // One loader for the whole run: installs outlive the gallery sheets and the settings window.
        [] {
            // Unlike the model lambda above, which is stored for later, this one is called on the
            // spot; the static keeps later calls on the same loader.
            static auto* loader = new GalleryLoader;
            return loader;
        }() };
}

QWidget* makePreferencePane(SettingsNavigator::Tab tab, const PreferenceServices& services)
{
    switch (tab) {
    case SettingsNavigator::Tab::general:
        return new GeneralSettingsView(services);
    case SettingsNavigator::Tab::notifications:
        return new NotificationSettingsView(services.notifications);
    case SettingsNavigator::Tab::folders:
        return new FolderSettingsView(services.settings);
    case SettingsNavigator::Tab::integration:
        // Calling an empty std::function throws, hence the test first.
        return services.makeIntegrationModel ? new IntegrationSettingsView(services.makeIntegrationModel()) : nullptr;
    case SettingsNavigator::Tab::syntax:
        // The pane takes these as references, so they are checked before they are dereferenced.
        if (!services.languages || !services.alerts || !services.gallery)
            return nullptr;
        return new SyntaxSettingsView({ services.themes, *services.languages, services.panels, *services.alerts,
            services.workspace, *services.gallery });
    case SettingsNavigator::Tab::apps:
        return nullptr;
    }
    return nullptr;
}

} // namespace tavlon
