#pragma once

#include "Syntax/TokenClass.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <array>
#include <expected>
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
    // "“name” is too large for a theme (5.0 MB; the limit is 4.0 MB)."
    static QString tooLargeText(const QString& fileName, qint64 size);

    // Why a file that a JSON theme's "include" chain names can't be read with it.
    struct IncludeFailure {
        enum class Reason { notFound, outsideFolder, notAFile, tooLarge, unreadable, loop, tooDeep };
        Reason reason = Reason::notFound;
        // The file of the chain whose "include" fails, by name, and the include as written.
        QString themeFile;
        QString include;
        // tooLarge: the included file's size.
        qint64 size = 0;
        QString description() const;
        friend bool operator==(const IncludeFailure&, const IncludeFailure&) = default;
    };
    // The JSON object the reader makes of a theme file together with every file its "include"
    // chain names (the chain itself gone), for storing as one file; none when the reader follows
    // no include for it (no "include", a property list, not a theme). Unlike the reader, which
    // leaves out an include it can't follow, this fails on the first one.
    static std::expected<std::optional<QJsonObject>, IncludeFailure> resolvedIncludes(const QString& filePath);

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
