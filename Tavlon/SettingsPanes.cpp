#include "SettingsPanes.h"

#include "OrbAppsViews.h"
#include "Preferences/PreferencePanes.h"

namespace tavlon {

QWidget* makeSettingsPane(SettingsNavigator::Tab tab)
{
    switch (tab) {
    case SettingsNavigator::Tab::apps:
        // The maker's other applications, Tavlon's own entry left out.
        return new orb::OrbAppsTab(QStringLiteral("tavlon"));
    default:
        return makePreferencePane(tab, PreferenceServices::shared());
    }
}

} // namespace tavlon
