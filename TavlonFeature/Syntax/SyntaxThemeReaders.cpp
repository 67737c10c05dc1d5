// Reading colour themes: VS Code / shiki JSON (comments and trailing commas tolerated) and
// TextMate property lists, which are turned into the JSON shape first.
#include "Syntax/SyntaxTheme.h"
#include "Support/BlankTrimming.h"

#include "Syntax/BuiltInLanguage.h"
#include "Syntax/LanguageDefinition.h"
#include "Syntax/LenientJSONReader.h"
#include "Syntax/PropertyList.h"
#include "Syntax/StoreFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QLocale>

namespace tavlon {

namespace {

// Pairs a key of the JSON "colors" object with the member it fills, so that parseJSON can set the
// fields in one loop.
struct EditorColorKey {
    const char* key;
    std::optional<QColor> SyntaxTheme::*field;
};

// The size is written out: a new row needs it raised, and a size larger than the number of rows
// would leave a null key at the end. The accent is not here because it is chosen from several
// keys.
const std::array<EditorColorKey, 8> editorColorKeys { {
    { "editor.background", &SyntaxTheme::editorBackground },
    { "editor.foreground", &SyntaxTheme::editorForeground },
    { "editor.selectionBackground", &SyntaxTheme::selectionBackground },
    { "editor.lineHighlightBackground", &SyntaxTheme::lineHighlightBackground },
    { "editor.findMatchBackground", &SyntaxTheme::findMatch },
    { "editor.findMatchHighlightBackground", &SyntaxTheme::findMatchHighlight },
    { "editor.findMatchBorder", &SyntaxTheme::findMatchBorder },
    { "minimap.findMatchHighlight", &SyntaxTheme::findMatchMinimap },
} };

// In order of preference: parseJSON takes the first key whose colour can be read.
constexpr std::array<const char*, 5> accentKeys { "button.background", "focusBorder", "activityBarBadge.background",
    "activityBar.activeBorder", "progressBar.background" };

// Property-list keys of the global colours and the JSON "colors" keys they stand for.
constexpr std::array<std::pair<const char*, const char*>, 4> globalColorKeys { {
    { "background", "editor.background" },
    { "foreground", "editor.foreground" },
    { "selection", "editor.selectionBackground" },
    { "lineHighlight", "editor.lineHighlightBackground" },
} };

// Keeps a missing or non-string value apart from an empty string, which QJsonValue::toString alone
// would not.
std::optional<QString> stringValue(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// An empty array passes, since all_of holds for no elements. One element that is not an object
// fails the whole array.
bool isArrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& element) { return element.isObject(); });
}

QString trimmedBlanks(const QString& text) { return trimmedOf(text, isSpaceOrTab); }

// A name counts as written for people when it has an upper-case letter or an inner space: "Nord"
// and "one dark" are kept. Something like "github-dark" is taken for an identifier and dropped,
// and the display name is then made from fallbackName, not from the dropped name.
QString displayName(const QJsonValue& name, const QString& fallbackName)
{
    if (const auto text = stringValue(name)) {
        const QString trimmed = trimmedBlanks(*text);
        const bool hasUpperCase = std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isUpper(); });
        if (!trimmed.isEmpty() && (hasUpperCase || trimmed.contains(u' ')))
            return trimmed;
    }
    return humanizedIdentifier(fallbackName);
}

// Perceived brightness from 0 (black) to 1 (white); the weights add up to 1. Alpha plays no part.
// "#1e1e1e" gives 30 / 255, about 0.12.
double brightness(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF();
}

QColor opaque(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0f);
}

// Accepts one string or an array of strings, each of which may list several selectors: "comment,
// string" gives two. An array with any other element gives none at all, and so does a missing
// scope. trimmed() also removes line breaks, which lists spread over several lines leave around
// the pieces.
QStringList selectorsOf(const QJsonValue& scope)
{
    QStringList pieces;
    if (scope.isString()) {
        pieces = scope.toString().split(u',');
    } else if (scope.isArray()) {
        for (const QJsonValue& element : scope.toArray()) {
            if (!element.isString())
                return {};
            pieces += element.toString().split(u',');
        }
    }
    QStringList selectors;
    for (const QString& piece : pieces) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            selectors.append(trimmed);
    }
    return selectors;
}

// The rules of a JSON theme: "tokenColors", or the property-list form's "settings".
QJsonArray tokenRulesOf(const QJsonObject& object)
{
    // The first key that holds an array wins even when that array is empty; the two are not
    // joined.
    for (const char* key : { "tokenColors", "settings" }) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isArray())
            return value.toArray();
    }
    return {};
}

// How many files deep one "include" may lead to another (VS Code's own themes go two deep).
constexpr int maximumIncludeDepth = 4;

// A JSON theme `object` read from `path`, with the file its "include" names merged under it, as
// VS Code reads its own themes (Dark+ includes Dark (Visual Studio), which holds most token
// colours): the included file's colours and rules first, this file's colours replacing them and
// its rules after them, so that they win; this file's other keys ("name", "type") over the
// included one's. Only a regular file in the same folder is followed, never one already on the way
// (`chain`, canonical paths), and no deeper than maximumIncludeDepth. An include that can't be
// followed is left out, or, when `strict`, is the failure.
std::expected<QJsonObject, SyntaxTheme::IncludeFailure> withIncludes(
    QJsonObject object, const QString& path, QStringList& chain, bool strict)
{
    using Failure = SyntaxTheme::IncludeFailure;
    // take removes the key whatever its value, so no returned object still carries an "include",
    // and the merge below can't bring it back.
    const QJsonValue includeValue = object.take(QStringLiteral("include"));
    const auto include = stringValue(includeValue);
    if (!include)
        return object;
    const QFileInfo theme(path);
    // The one place where the two modes differ: lenient callers get this file's own object without
    // its include, strict ones get the reason.
    const auto fail = [&](Failure::Reason reason, qint64 size = 0) -> std::expected<QJsonObject, Failure> {
        if (!strict)
            return object;
        return std::unexpected(Failure { reason, theme.fileName(), *include, size });
    };
    // The chain already holds the starting file, so its size is 1 on the first call. Four includes
    // bring it to 5, and a fifth is refused because 5 > 4.
    if (chain.size() > maximumIncludeDepth)
        return fail(Failure::Reason::tooDeep);
    const QFileInfo named(theme.dir(), *include);
    if (!named.exists() && !named.isSymLink())
        return fail(Failure::Reason::notFound);
    // Resolves links and ".." so that the folder and loop tests below compare real locations. The
    // result is empty for a link whose target is gone, which is reported as not found.
    const QString included = named.canonicalFilePath();
    if (included.isEmpty())
        return fail(Failure::Reason::notFound);
    // The folder must be the very same one: a subfolder is refused too, as is a link here that
    // points to a file elsewhere.
    if (QFileInfo(included).absolutePath() != theme.canonicalPath())
        return fail(Failure::Reason::outsideFolder);
    // Holds just the files on the way down to this one, under their canonical paths, so a loop is
    // noticed even when it goes through a link with another name.
    if (chain.contains(included))
        return fail(Failure::Reason::loop);
    const QFileInfo file(included);
    if (!file.isFile())
        return fail(Failure::Reason::notAFile);
    // Tested before reading so that the failure can carry the size for its message.
    if (file.size() > SyntaxTheme::maximumFileBytes)
        return fail(Failure::Reason::tooLarge, file.size());
    const auto bytes = StoreFiles::readRegularFile(included, SyntaxTheme::maximumFileBytes);
    if (!bytes)
        return fail(Failure::Reason::unreadable);
    const auto document = LenientJSONReader::jsonObject(*bytes);
    if (!document || !document->isObject())
        return fail(Failure::Reason::unreadable);
    // The file must be on the chain before its own include is followed, or a file including itself
    // would not be noticed until the depth limit. It comes off again on success and failure alike,
    // leaving the caller's chain as it was.
    chain.append(included);
    const auto base = withIncludes(document->object(), included, chain, strict);
    chain.removeLast();
    if (!base)
        return base;

    QJsonObject merged = *base;
    // Colours are merged key by key, because inserting this file's "colors" as a whole would lose
    // the included ones. If the base sets "focusBorder" and "editor.background" and this file just
    // the latter, the result has the base's border and this file's background.
    QJsonObject colors = base->value(QStringLiteral("colors")).toObject();
    const QJsonObject ownColors = object.value(QStringLiteral("colors")).toObject();
    for (auto it = ownColors.begin(); it != ownColors.end(); ++it)
        colors.insert(it.key(), it.value());
    // The position in this array becomes Rule::order. With two base rules at 0 and 1, this file's
    // first rule gets 2 and wins against them at equal specificity.
    QJsonArray rules = tokenRulesOf(*base);
    for (const QJsonValue& rule : tokenRulesOf(object))
        rules.append(rule);
    // This also overwrites "colors" and "tokenColors" with this file's own, so the merged versions
    // must be inserted after the loop.
    for (auto it = object.begin(); it != object.end(); ++it)
        merged.insert(it.key(), it.value());
    // Rules from "settings" are already in the joined array; leaving the key would store them
    // twice in the resolved object.
    merged.remove(QStringLiteral("settings"));
    merged.insert(QStringLiteral("colors"), colors);
    merged.insert(QStringLiteral("tokenColors"), rules);
    return merged;
}

std::optional<QJsonObject> jsonThemeObject(const QByteArray& data, const QString& path)
{
    const auto document = LenientJSONReader::jsonObject(data);
    if (!document || !document->isObject())
        return std::nullopt;
    QStringList chain { QFileInfo(path).canonicalFilePath() };
    // Dereferenced without a test: an error arises just in strict mode, and the recursion passes
    // the same false along.
    return *withIncludes(document->object(), path, chain, false);
}

// The traditional format divides by 1024 but writes "MB", so the 4 * 1024 * 1024 limit shows as
// 4.0 and not 4.2. The decimal sign follows the user's locale.
QString dataSizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

// The file is read once and both readers get the same bytes. The extension settles just which one
// goes first, so a property list named ".json" or JSON named ".tmTheme" still loads through the
// second attempt.
std::optional<SyntaxTheme> SyntaxTheme::parse(const QString& filePath, Source source)
{
    const auto bytes = StoreFiles::readRegularFile(filePath, maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    const QString fallbackName = BuiltInLanguages::fileNameWithoutExtension(filePath);
    const bool propertyListFirst = BuiltInLanguages::pathExtension(filePath).toLower() == u"tmtheme";
    const auto parseJSONFile = [&]() -> std::optional<SyntaxTheme> {
        const auto object = jsonThemeObject(*bytes, filePath);
        return object ? parseJSON(*object, fallbackName) : std::nullopt;
    };
    std::optional<SyntaxTheme> theme = propertyListFirst ? parseTmTheme(*bytes, fallbackName) : parseJSONFile();
    if (!theme)
        theme = propertyListFirst ? parseJSONFile() : parseTmTheme(*bytes, fallbackName);
    if (theme) {
        // Must follow the reading, as parseJSON marks each theme bundled and knows no path.
        theme->source = source;
        theme->filePath = filePath;
    }
    return theme;
}

// Follows the same steps as parse but with strict includes, so what is stored matches what the
// reader would show. An empty optional means there is nothing to merge and is also the answer for
// a file that can't be read; the error is kept for an include that fails.
std::expected<std::optional<QJsonObject>, SyntaxTheme::IncludeFailure> SyntaxTheme::resolvedIncludes(
    const QString& filePath)
{
    const auto bytes = StoreFiles::readRegularFile(filePath, maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    // The reader's own order: a property list read as one includes nothing.
    const QString fallbackName = BuiltInLanguages::fileNameWithoutExtension(filePath);
    // A ".tmTheme" file that does not parse as a property list goes on to the JSON steps, as it
    // does in parse.
    if (BuiltInLanguages::pathExtension(filePath).toLower() == u"tmtheme" && parseTmTheme(*bytes, fallbackName))
        return std::nullopt;
    const auto document = LenientJSONReader::jsonObject(*bytes);
    if (!document || !document->isObject() || !document->object().contains(QStringLiteral("include")))
        return std::nullopt;
    QStringList chain { QFileInfo(filePath).canonicalFilePath() };
    auto resolved = withIncludes(document->object(), filePath, chain, true);
    if (!resolved)
        return std::unexpected(resolved.error());
    return std::optional<QJsonObject>(std::move(*resolved));
}

QString SyntaxTheme::IncludeFailure::description() const
{
    // Both names go into one arg call, which replaces the markers in a single pass. With chained
    // calls, a file name containing "%2" would be taken for a marker.
    const QString start = QStringLiteral("\u201c%1\u201d includes \u201c%2\u201d, ").arg(themeFile, include);
    switch (reason) {
    case Reason::notFound:
        return start + QStringLiteral("which isn't there.");
    case Reason::outsideFolder:
        return start + QStringLiteral("which isn't in the theme's own folder.");
    case Reason::notAFile:
        return start + QStringLiteral("which isn't a file.");
    case Reason::tooLarge:
        return start
            + QStringLiteral("which is too large (%1; the limit is %2).")
                  .arg(dataSizeText(size), dataSizeText(maximumFileBytes));
    case Reason::unreadable:
        return start + QStringLiteral("which isn't a theme Tavlon can read.");
    case Reason::loop:
        return start + QStringLiteral("which leads back to a file already included.");
    case Reason::tooDeep:
        return start + QStringLiteral("which goes past the %1 levels of includes Tavlon follows.").arg(maximumIncludeDepth);
    }
    // Each reason returns above; this serves a value outside the enumeration.
    return {};
}

QString SyntaxTheme::tooLargeText(const QString& fileName, qint64 size)
{
    return QStringLiteral("\u201c%1\u201d is too large for a theme (%2; the limit is %3).")
        .arg(fileName, dataSizeText(size), dataSizeText(maximumFileBytes));
}

// There is no path to resolve an include against, so one in the data is ignored and just the
// object's own colours and rules count.
std::optional<SyntaxTheme> SyntaxTheme::parseJSONData(const QByteArray& data, const QString& fallbackName)
{
    const auto document = LenientJSONReader::jsonObject(data);
    if (!document || !document->isObject())
        return std::nullopt;
    return parseJSON(document->object(), fallbackName);
}

// Rebuilds the list as a JSON theme and leaves the rest to parseJSON, so both formats share the
// same colour, rule and accent handling. Anything but a "settings" array of dictionaries is
// refused.
std::optional<SyntaxTheme> SyntaxTheme::parseTmTheme(const QByteArray& data, const QString& fallbackName)
{
    const auto list = PropertyList::read(data);
    if (!list || !list->isObject())
        return std::nullopt;
    const QJsonObject root = list->toObject();
    const QJsonValue settings = root.value(QStringLiteral("settings"));
    if (!isArrayOfObjects(settings))
        return std::nullopt;
    QJsonObject colors;
    QJsonArray rules;
    for (const QJsonValue& element : settings.toArray()) {
        const QJsonObject entry = element.toObject();
        const QJsonValue entrySettings = entry.value(QStringLiteral("settings"));
        // An entry with settings but no scope holds the editor's global colours, not a rule. One
        // lacking both goes to the rules, where parseRules drops it.
        if (!entry.contains(QStringLiteral("scope")) && entrySettings.isObject()) {
            const QJsonObject global = entrySettings.toObject();
            for (const auto& [listKey, jsonKey] : globalColorKeys) {
                const QString json = QString::fromLatin1(jsonKey);
                const QJsonValue value = global.value(QString::fromLatin1(listKey));
                // With several global entries the first string for a key wins, and later ones just
                // fill gaps. Global keys outside globalColorKeys are dropped.
                if (!colors.contains(json) && value.isString())
                    colors.insert(json, value);
            }
        } else {
            rules.append(entry);
        }
    }
    // No "type" is passed on, so the appearance of a property-list theme comes from the brightness
    // of its background.
    QJsonObject object { { QStringLiteral("colors"), colors }, { QStringLiteral("tokenColors"), rules } };
    if (root.value(QStringLiteral("name")).isString())
        object.insert(QStringLiteral("name"), root.value(QStringLiteral("name")));
    return parseJSON(object, fallbackName);
}

// The step that the JSON and property-list readers both end in. The order inside matters: the
// editor colours must be set before the appearance is guessed from the background, and the rules
// resolved before the accent falls back on them.
std::optional<SyntaxTheme> SyntaxTheme::parseJSON(const QJsonObject& object, const QString& fallbackName)
{
    SyntaxTheme theme;
    theme.id = fallbackName.toLower();
    theme.name = displayName(object.value(QStringLiteral("name")), fallbackName);
    const QJsonObject colors = object.value(QStringLiteral("colors")).toObject();
    for (const EditorColorKey& key : editorColorKeys)
        theme.*key.field = parseHexColor(stringValue(colors.value(QString::fromLatin1(key.key))));

    // An explicit "light" or "dark", in any letter case, decides. Any other type, or none, leaves
    // it to the background: "#ffffff" has brightness 1 and is light, "#1e1e1e" about 0.12 and is
    // dark. Without a readable background the theme counts as dark.
    const auto type = stringValue(object.value(QStringLiteral("type")));
    const QString kind = type ? type->toLower() : QString();
    if (kind == u"light")
        theme.appearance = Appearance::light;
    else if (kind == u"dark")
        theme.appearance = Appearance::dark;
    else
        theme.appearance = theme.editorBackground && brightness(*theme.editorBackground) > 0.5 ? Appearance::light
                                                                                               : Appearance::dark;

    const std::vector<Rule> rules = parseRules(object);
    // What tells a theme from other JSON: a background, a foreground or at least one usable rule.
    // The remaining editor colours alone don't count. Returning nothing is also what lets parse
    // try its other reader.
    if (!theme.editorBackground && !theme.editorForeground && rules.empty())
        return std::nullopt;
    theme.resolvedColors = resolveColors(rules);

    std::optional<QColor> accent;
    for (const char* key : accentKeys) {
        accent = parseHexColor(stringValue(colors.value(QString::fromLatin1(key))));
        if (accent)
            break;
    }
    // Without a usable key the accent is the theme's function colour, then its keyword colour.
    // With neither it stays empty.
    if (!accent)
        accent = theme.resolvedColors[std::size_t(rawValue(TokenClass::function))];
    if (!accent)
        accent = theme.resolvedColors[std::size_t(rawValue(TokenClass::keyword))];
    // Some of these keys may hold translucent colours; the accent keeps their red, green and blue
    // at full alpha.
    if (accent)
        theme.accent = opaque(*accent);
    // The default for callers that have no file; parse replaces it with the source it was given.
    theme.source = Source::bundled;
    return theme;
}

// Flattens the entries to one rule per selector. "settings" is used when "tokenColors" is not an
// array of objects; an empty "tokenColors" passes that test and gives no rules.
std::vector<SyntaxTheme::Rule> SyntaxTheme::parseRules(const QJsonObject& object)
{
    QJsonArray entries;
    if (isArrayOfObjects(object.value(QStringLiteral("tokenColors"))))
        entries = object.value(QStringLiteral("tokenColors")).toArray();
    else if (isArrayOfObjects(object.value(QStringLiteral("settings"))))
        entries = object.value(QStringLiteral("settings")).toArray();
    std::vector<Rule> rules;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        const QJsonValue settings = entry.value(QStringLiteral("settings"));
        if (!settings.isObject())
            continue;
        const QJsonObject values = settings.toObject();
        const auto foreground = parseHexColor(stringValue(values.value(QStringLiteral("foreground"))));
        // An entry that sets just a font style makes no rule, so it can't displace a broader rule
        // that has a colour.
        if (!foreground)
            continue;
        const auto fontStyle = stringValue(values.value(QStringLiteral("fontStyle")));
        // The order is the entry's index, counting skipped entries too: entry 3 with "comment,
        // string" gives two rules of order 3. An entry without selectors adds nothing.
        for (const QString& selector : selectorsOf(entry.value(QStringLiteral("scope"))))
            rules.push_back({ selector, int(i), *foreground, fontStyle });
    }
    return rules;
}

} // namespace tavlon
