#pragma once

#include "Preferences/SettingsWindow.h"

class QWidget;

namespace tavlon {

// The pane of each Settings tab that the application fills; null leaves the tab's placeholder.
QWidget* makeSettingsPane(SettingsNavigator::Tab tab);

} // namespace tavlon
