#pragma once

#include <QtCore/QSize>

namespace tavlon {

// The size of a settings pane: the General, Folders, Integration and Syntax panes are exactly
// this size; the Notifications pane is this wide and at least this high.
struct SettingsMetrics {
    static constexpr int width = 560;
    static constexpr int height = 520;
    static constexpr QSize size() { return { width, height }; }
};

} // namespace tavlon
