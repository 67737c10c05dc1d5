#pragma once

#include "Syntax/TokenClass.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <array>
#include <optional>
#include <vector>

namespace tavlon {

struct DynamicColor;

// One colour per token class (plain first); a class without a colour keeps the text's own.
using TokenColorTable = std::array<std::optional<QColor>, tokenClassCount>;

// A colour theme: its identity, its optional editor colours, and one foreground colour per
// token class that its scope rules colour. Read from VS Code / shiki JSON files and TextMate
// property lists; never changed afterwards.
struct SyntaxTheme {
    enum class Appearance { dark, light };
    enum class Source { bundled, user };

    // One scope rule of a theme file, kept only while the theme is read.
    struct Rule {
        // A dot-separated scope name ("entity.name.function").
        QString selector;
        // The position of the file's entry that the rule came from; one entry's selectors share it.
        int order = 0;
        QColor foreground;
        // Carried as written; no colour or font decision reads it.
        std::optional<QString> fontStyle;
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    struct ScopeRow {
        TokenClass kind;
        std::vector<QString> scopes;
    };

    QString name;
    // The lower-cased base name of the theme's file: the key the store keeps it under.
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
    TokenColorTable resolvedColors {};
    Source source = Source::bundled;
    std::optional<QString> filePath;

    bool operator==(const SyntaxTheme&) const = default;

    // Which scope names stand for which class, in resolution order; plain has no row.
    static const std::vector<ScopeRow>& scopeTable();
    // One colour per class from the rules: the most specific matching selector (whole components;
    // a later entry wins equal specificity; selectors with a space match nothing).
    static TokenColorTable resolveColors(const std::vector<Rule>& rules);
    // The built-in colour of every class, light and dark; none for plain.
    static const std::array<std::optional<DynamicColor>, tokenClassCount>& defaultTokenColors();

    // Theme files larger than this are not read.
    static constexpr qint64 maximumFileBytes = 4 * 1024 * 1024;

    // The theme in a file, the readers tried in the order its extension suggests; none when the
    // file holds no theme. Readers never fail otherwise.
    static std::optional<SyntaxTheme> parse(const QString& filePath, Source source);
    static std::optional<SyntaxTheme> parseJSONData(const QByteArray& data, const QString& fallbackName);
    static std::optional<SyntaxTheme> parseTmTheme(const QByteArray& data, const QString& fallbackName);
    static std::optional<SyntaxTheme> parseJSON(const QJsonObject& object, const QString& fallbackName);
    static std::vector<Rule> parseRules(const QJsonObject& object);
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (blanks around it ignored) as an sRGB colour; an
// unreadable alpha pair gives an opaque colour, anything else unreadable none.
std::optional<QColor> parseHexColor(const std::optional<QString>& text);

} // namespace tavlon
