#pragma once

#include <QtCore/QSize>

namespace tavlon {

// The size of a settings pane at the window's default size; panes are at least this size and
// grow with the window.
struct SettingsMetrics {
    static constexpr int width = 560;
    static constexpr int height = 520;
    static constexpr QSize size() { return { width, height }; }
};

} // namespace tavlon
