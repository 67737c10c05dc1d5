#pragma once

#include "Syntax/SyntaxTheme.h"

#include <QtCore/QString>

#include <optional>

namespace tavlon {

// One entry of the theme menus: a loaded theme, or the default choice (system colours with the
// built-in token colours), which has no appearance and no file.
struct ThemeChoice {
    QString id;
    QString name;
    std::optional<SyntaxTheme::Appearance> appearance;
    bool isUserInstalled = false;
    std::optional<QString> filePath;

    friend bool operator==(const ThemeChoice&, const ThemeChoice&) = default;
};

} // namespace tavlon
