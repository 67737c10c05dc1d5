/*
 * Reduces a theme's scope rules to one colour per token class, holds the built-in colours, and
 * reads hex colour text. resolveColors takes each row of scopeTable in turn, drops the rules whose
 * selector it can't use, and ranks the matching ones by component count and then by entry
 * position. The colour tables are indexed by the raw value of TokenClass, so they depend on its
 * numbering. Both static tables are built on the first call and handed out by reference.
 */
#include "Syntax/SyntaxTheme.h"

#include "Support/SrgbColor.h"
#include "Syntax/DiffPalette.h"

namespace tavlon {

namespace {

// Whole-component prefix: "entity.name" matches "entity.name.function", "entity.na" does not.
bool selectorMatches(const QString& selector, const QString& scope)
{
    // Matching runs one way: the selector must be the scope or an ancestor of it. A rule for
    // "string.quoted" therefore does not colour the string row, whose scope is just "string".
    return scope == selector
        || (scope.startsWith(selector) && scope.size() > selector.size() && scope[selector.size()] == u'.');
}

// The number of components of a selector; none when one of them is empty ("a..b", "keyword.").
std::optional<int> specificity(const QString& selector)
{
    if (selector.isEmpty())
        return std::nullopt;
    // split keeps empty parts, so "keyword." gives "keyword" and "" and is rejected below instead
    // of counting as two components.
    const QStringList components = selector.split(u'.');
    for (const QString& component : components) {
        if (component.isEmpty())
            return std::nullopt;
    }
    return int(components.size());
}

std::optional<int> hexDigit(QChar digit)
{
    const char16_t c = digit.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return std::nullopt;
}

// The view must hold at least two characters, as neither index is checked here. "7f" gives 7 * 16
// + 15 = 127.
std::optional<int> hexPair(QStringView pair)
{
    const auto high = hexDigit(pair[0]);
    const auto low = hexDigit(pair[1]);
    if (!high || !low)
        return std::nullopt;
    return *high * 16 + *low;
}

// Tabs are control characters in Unicode, not space separators, so they need a test of their own.
// Line breaks are not blanks here.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

const std::vector<SyntaxTheme::ScopeRow>& SyntaxTheme::scopeTable()
{
    static const std::vector<ScopeRow> table {
        { TokenClass::keyword, { QStringLiteral("keyword"), QStringLiteral("keyword.control") } },
        { TokenClass::string, { QStringLiteral("string") } },
        { TokenClass::comment, { QStringLiteral("comment") } },
        { TokenClass::number, { QStringLiteral("constant.numeric") } },
        { TokenClass::type, { QStringLiteral("entity.name.type"), QStringLiteral("support.type") } },
        { TokenClass::function, { QStringLiteral("entity.name.function"), QStringLiteral("support.function") } },
        { TokenClass::property,
            { QStringLiteral("variable.other.property"), QStringLiteral("support.type.property-name") } },
        { TokenClass::tag, { QStringLiteral("entity.name.tag") } },
        { TokenClass::attribute, { QStringLiteral("entity.other.attribute-name") } },
        { TokenClass::link, { QStringLiteral("markup.underline.link"), QStringLiteral("string.other.link") } },
        { TokenClass::heading, { QStringLiteral("markup.heading") } },
        { TokenClass::punctuationQuiet, { QStringLiteral("punctuation") } },
    };
    return table;
}

TokenColorTable SyntaxTheme::resolveColors(const std::vector<Rule>& rules)
{
    // Starts with no colour in any slot; a class that no rule matches stays that way, plain among
    // them.
    TokenColorTable colors {};
    for (const ScopeRow& row : scopeTable()) {
        const Rule* best = nullptr;
        int bestSpecificity = 0;
        for (const Rule& rule : rules) {
            // A selector with a space asks for nested scopes, and the table has single scope names
            // to compare with, no nesting.
            if (rule.selector.contains(u' '))
                continue;
            const auto ruleSpecificity = specificity(rule.selector);
            if (!ruleSpecificity)
                continue;
            const bool matches = std::any_of(row.scopes.begin(), row.scopes.end(),
                [&rule](const QString& scope) { return selectorMatches(rule.selector, scope); });
            if (!matches)
                continue;
            // On the keyword row "keyword.control" (2) beats "keyword" (1) wherever the two stand
            // in the file. With equal counts the higher order wins; selectors of one entry share
            // their order, so the first one seen is kept.
            if (!best || *ruleSpecificity > bestSpecificity
                || (*ruleSpecificity == bestSpecificity && rule.order > best->order)) {
                best = &rule;
                bestSpecificity = *ruleSpecificity;
            }
        }
        if (best)
            colors[std::size_t(rawValue(row.kind))] = best->foreground;
    }
    return colors;
}

const std::array<std::optional<DynamicColor>, tokenClassCount>& SyntaxTheme::defaultTokenColors()
{
    // Keyword, tag and heading share one colour, string and attribute another. Plain is not set
    // and so stays empty.
    static const auto colors = [] {
        const DynamicColor keyword(rgb(0.78, 0.20, 0.52), rgb(0.92, 0.48, 0.68));
        const DynamicColor string(rgb(0.72, 0.40, 0.14), rgb(0.87, 0.62, 0.40));
        std::array<std::optional<DynamicColor>, tokenClassCount> table {};
        const auto set
            = [&table](TokenClass kind, const DynamicColor& color) { table[std::size_t(rawValue(kind))] = color; };
        set(TokenClass::keyword, keyword);
        set(TokenClass::tag, keyword);
        set(TokenClass::heading, keyword);
        set(TokenClass::string, string);
        set(TokenClass::attribute, string);
        set(TokenClass::number, DynamicColor(rgb(0.49, 0.29, 0.72), rgb(0.75, 0.63, 0.93)));
        set(TokenClass::comment, DynamicColor(rgb(0.48, 0.52, 0.50), rgb(0.52, 0.56, 0.54)));
        set(TokenClass::type, DynamicColor(rgb(0.11, 0.46, 0.62), rgb(0.46, 0.78, 0.88)));
        set(TokenClass::function, DynamicColor(rgb(0.09, 0.51, 0.55), rgb(0.40, 0.74, 0.78)));
        set(TokenClass::property, DynamicColor(rgb(0.17, 0.41, 0.77), rgb(0.53, 0.71, 0.94)));
        set(TokenClass::link, DynamicColor(rgb(0.80, 0.38, 0.10), rgb(0.90, 0.58, 0.34)));
        set(TokenClass::punctuationQuiet, DynamicColor(rgb(0.44, 0.46, 0.50), rgb(0.60, 0.62, 0.66)));
        return table;
    }();
    return colors;
}

std::optional<QColor> parseHexColor(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QStringView trimmed = *text;
    while (!trimmed.isEmpty() && isBlank(trimmed.front()))
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && isBlank(trimmed.back()))
        trimmed.chop(1);
    if (!trimmed.startsWith(u'#'))
        return std::nullopt;
    const QStringView digits = trimmed.mid(1);
    QString pairs;
    switch (digits.size()) {
    case 3:
    case 4:
        // Short forms double each digit: "#f80" becomes "ff8800". After the switch pairs holds 6
        // or 8 characters, which hexPair below relies on.
        for (QChar digit : digits)
            pairs += QString(2, digit);
        break;
    case 6:
    case 8:
        pairs = digits.toString();
        break;
    default:
        return std::nullopt;
    }
    // Alpha starts at 1, so text without an alpha pair gives an opaque colour.
    std::array<double, 4> components { 0, 0, 0, 1 };
    for (int k = 0; k < int(pairs.size() / 2); ++k) {
        const auto value = hexPair(QStringView(pairs).mid(k * 2, 2));
        if (!value) {
            // Pairs 0 to 2 are red, green and blue, and a bad one rejects the whole text. Pair 3
            // is alpha, and a bad one leaves the 1 set above: "#102030zz" reads as opaque
            // "#102030".
            if (k < 3)
                return std::nullopt;
            continue;
        }
        components[std::size_t(k)] = *value / 255.0;
    }
    return QColor::fromRgbF(float(components[0]), float(components[1]), float(components[2]), float(components[3]));
}

} // namespace tavlon
