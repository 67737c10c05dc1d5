#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

namespace tavlon {

// One colour theme as the diff palette reads it: its identity and its optional editor colours,
// each absent when the theme does not set it.
struct SyntaxTheme {
    enum class Appearance { dark, light };

    QString name;
    QString id;
    Appearance appearance = Appearance::light;
    std::optional<QColor> editorBackground;
    std::optional<QColor> editorForeground;
    std::optional<QColor> selectionBackground;
    std::optional<QColor> lineHighlightBackground;
    std::optional<QColor> findMatch;
    std::optional<QColor> findMatchHighlight;
    std::optional<QColor> findMatchBorder;
    std::optional<QColor> findMatchMinimap;
    std::optional<QColor> accent;

    bool operator==(const SyntaxTheme&) const = default;
};

} // namespace tavlon
