/*
 * Turns the JSON bytes of a user language definition into a LanguageDefinition and derives labels,
 * file matches and a grammar from it. parse decodes strictly, retries on the text stripped by
 * LenientJSONReader, then normalises the id and extensions; matchScore relies on that form and
 * compares extensions as stored. makeGrammar starts from the spec of the basedOn language, or from
 * an empty one, and lays the definition's own rules over it.
 */
#include "Syntax/LanguageDefinition.h"

#include "Support/JsonDecoding.h"
#include "Syntax/BuiltInSpecs.h"
#include "Syntax/LenientJSONReader.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <limits>

namespace tavlon {

namespace {

// Space separators and the tab; line breaks are not blank here.
bool isBlankCharacter(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Empty text counts as blank, because all_of over no characters is true; an empty id thereby takes
// the fallback too.
bool isBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), isBlankCharacter);
}

// On failure the target keeps its value and the result is false, which lets callers chain reads
// with && or || and stop at the first that fails.
template <class T> bool decode(JsonDecoded<T> decoded, T& into)
{
    if (!decoded)
        return false;
    into = std::move(*decoded);
    return true;
}

// One strict pass over the bytes: a syntax error, a top level that is not an object or a single
// failed field rejects the whole definition. Values are taken as written; parse normalises them
// afterwards.
std::optional<LanguageDefinition> decodeDefinition(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    LanguageDefinition d;
    const bool ok = decode(json::requiredString(object, QStringLiteral("id")), d.id)
        && decode(json::optionalString(object, QStringLiteral("name")), d.name)
        && decode(json::optionalString(object, QStringLiteral("description")), d.description)
        && decode(json::optionalStringList(object, QStringLiteral("extensions")), d.extensions)
        && decode(json::optionalStringList(object, QStringLiteral("fileNames")), d.fileNames)
        && decode(json::optionalString(object, QStringLiteral("basedOn")), d.basedOn)
        && decode(json::optionalStringList(object, QStringLiteral("keywords")), d.keywords)
        && decode(json::optionalStringList(object, QStringLiteral("types")), d.types)
        && decode(json::optionalStringList(object, QStringLiteral("constants")), d.constants)
        && decode(json::optionalStringList(object, QStringLiteral("lineComments")), d.lineComments)
        && decode(json::optionalString(object, QStringLiteral("variablePrefix")), d.variablePrefix)
        && decode(json::optionalBool(object, QStringLiteral("atPrefix")), d.atPrefix)
        && decode(json::optionalBool(object, QStringLiteral("hashHex")), d.hashHex)
        && decode(json::optionalBool(object, QStringLiteral("capitalizedType")), d.capitalizedType)
        && decode(json::optionalBool(object, QStringLiteral("functionCalls")), d.functionCalls)
        && decode(json::optionalBool(object, QStringLiteral("caseInsensitiveKeywords")), d.caseInsensitiveKeywords)
        && decode(json::optionalBool(object, QStringLiteral("prose")), d.prose);
    if (!ok)
        return std::nullopt;

    const QJsonValue block = object.value(QStringLiteral("blockComment"));
    if (!block.isUndefined() && !block.isNull()) {
        if (!block.isObject())
            return std::nullopt;
        const QJsonObject blockObject = block.toObject();
        LanguageDefinition::BlockCommentSpec comment;
        if (!decode(json::requiredString(blockObject, QStringLiteral("open")), comment.open)
            || !decode(json::requiredString(blockObject, QStringLiteral("close")), comment.close)
            || !decode(json::optionalBool(blockObject, QStringLiteral("nests")), comment.nests))
            return std::nullopt;
        d.blockComment = comment;
    }
    const QJsonValue strings = object.value(QStringLiteral("strings"));
    if (!strings.isUndefined() && !strings.isNull()) {
        if (!strings.isArray())
            return std::nullopt;
        // An empty array ends up as a present but empty list, which makeGrammar treats like an
        // absent one, so the base language keeps its delimiters.
        std::vector<LanguageDefinition::StringSpec> specs;
        for (const QJsonValue& element : strings.toArray()) {
            if (!element.isObject())
                return std::nullopt;
            const QJsonObject stringObject = element.toObject();
            LanguageDefinition::StringSpec quoted;
            if (!decode(json::requiredString(stringObject, QStringLiteral("delimiter")), quoted.delimiter)
                || !decode(json::optionalBool(stringObject, QStringLiteral("multiline")), quoted.multiline)
                || !decode(json::optionalString(stringObject, QStringLiteral("escape")), quoted.escape))
                return std::nullopt;
            specs.push_back(std::move(quoted));
        }
        d.strings = std::move(specs);
    }
    return d;
}

bool presentAndNotEmpty(const std::optional<QStringList>& list)
{
    return list && !list->isEmpty();
}

// Adds to the words already in the set, so a base language's words stay. Lower-casing must follow
// the spec's keywordsCaseInsensitive: with it, words are lower-cased before lookup, and a stored
// "SELECT" would never be found.
void addWords(WordSet& set, const std::optional<QStringList>& words, bool lowerCase)
{
    if (!words)
        return;
    for (const QString& word : *words)
        set.insert(lowerCase ? word.toLower() : word);
}

// Takes the first user-perceived character, not the first UTF-16 unit, so a surrogate pair or a
// letter with combining marks stays whole.
std::optional<QString> firstCharacterOf(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return CharacterText(*text).character(0).toString();
}

} // namespace

std::optional<LanguageDefinition> LanguageDefinition::parse(const QByteArray& data, const QString& fallbackID)
{
    std::optional<LanguageDefinition> decoded = decodeDefinition(data);
    if (!decoded)
        decoded = decodeDefinition(LenientJSONReader::stripCommentsAndTrailingCommas(data));
    if (!decoded)
        return std::nullopt;
    LanguageDefinition definition = std::move(*decoded);
    // The fallback is lower-cased as well: a blank id with the fallback "MyLang" gives "mylang".
    definition.id = (isBlank(definition.id) ? fallbackID : definition.id).toLower();
    if (definition.extensions) {
        QStringList normal;
        for (const QString& extension : *definition.extensions) {
            // Only leading dots go: "..Tar.GZ" becomes "tar.gz", while "." becomes empty and is
            // dropped.
            QString lowered = extension.toLower();
            qsizetype dots = 0;
            while (dots < lowered.size() && lowered[dots] == u'.')
                ++dots;
            lowered.remove(0, dots);
            if (!lowered.isEmpty())
                normal.append(lowered);
        }
        definition.extensions = normal;
    }
    // Tested after the extensions are normalised, so a list such as ["."] claims nothing. The id
    // can still be empty here when the fallback is.
    const bool claimsNothing = !presentAndNotEmpty(definition.extensions) && !presentAndNotEmpty(definition.fileNames);
    if (definition.id.isEmpty() || claimsNothing)
        return std::nullopt;
    return definition;
}

QString LanguageDefinition::displayName() const
{
    if (name && !isBlank(*name))
        return *name;
    return humanizedIdentifier(id);
}

std::optional<BuiltInLanguage> LanguageDefinition::basedOnLanguage() const
{
    if (!basedOn)
        return std::nullopt;
    return BuiltInLanguages::fromRawValue(basedOn->toLower());
}

QString LanguageDefinition::summaryLine() const
{
    QStringList parts;
    if (const auto base = basedOnLanguage())
        parts.append(QStringLiteral("Based on ") + BuiltInLanguages::displayName(*base));
    QStringList claims;
    if (fileNames)
        claims += *fileNames;
    if (extensions) {
        for (const QString& extension : *extensions)
            claims.append(QStringLiteral(".") + extension);
    }
    if (!claims.isEmpty())
        parts.append(claims.mid(0, 4).join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Lists count only when they hold something, but a switch counts by being present: hashHex set to
// false is a rule too, since it can turn off what the base language has on. basedOn and prose do
// not count.
bool LanguageDefinition::definesOwnRules() const
{
    return presentAndNotEmpty(keywords) || presentAndNotEmpty(types) || presentAndNotEmpty(constants)
        || presentAndNotEmpty(lineComments) || (strings && !strings->empty()) || blockComment.has_value()
        || variablePrefix.has_value() || atPrefix.has_value() || hashHex.has_value() || capitalizedType.has_value()
        || functionCalls.has_value() || caseInsensitiveKeywords.has_value();
}

// The merge differs by field: word lists are added to the base's, comment markers and string
// delimiters replace the base's, and switches override it only when present.
CLikeGrammar LanguageDefinition::makeGrammar() const
{
    LanguageSpec spec = LanguageSpec::empty();
    if (const auto base = basedOnLanguage()) {
        if (const LanguageSpec* builtIn = builtInSpec(*base))
            spec = *builtIn;
    }
    // Must come before addWords, which takes its lower-casing from the merged value.
    if (caseInsensitiveKeywords)
        spec.keywordsCaseInsensitive = *caseInsensitiveKeywords;
    addWords(spec.keywords, keywords, spec.keywordsCaseInsensitive);
    addWords(spec.types, types, spec.keywordsCaseInsensitive);
    addWords(spec.constants, constants, spec.keywordsCaseInsensitive);
    if (presentAndNotEmpty(lineComments))
        spec.lineComments = *lineComments;
    if (blockComment)
        spec.blockComment = LanguageSpec::BlockComment { blockComment->open, blockComment->close,
            blockComment->nests.value_or(false) };
    if (strings && !strings->empty()) {
        // The grammar takes the first delimiter that matches, so longer ones must stand first: ",
        // ', """ is reordered to """, ", '. The stable sort keeps the file's order among equal
        // lengths, and the copy leaves the definition unchanged.
        std::vector<StringSpec> ordered = *strings;
        std::stable_sort(ordered.begin(), ordered.end(), [](const StringSpec& a, const StringSpec& b) {
            return CharacterText(a.delimiter).size() > CharacterText(b.delimiter).size();
        });
        spec.strings.clear();
        for (const StringSpec& string : ordered)
            spec.strings.push_back(
                { string.delimiter, string.multiline.value_or(false), firstCharacterOf(string.escape) });
    }
    // An absent or empty prefix gives none here and so keeps the base's.
    if (const auto prefix = firstCharacterOf(variablePrefix))
        spec.variablePrefix = prefix;
    if (atPrefix)
        spec.atPrefix = *atPrefix;
    if (hashHex)
        spec.hashHex = *hashHex;
    if (capitalizedType)
        spec.capitalizedType = *capitalizedType;
    if (functionCalls)
        spec.functionCalls = *functionCalls;
    return CLikeGrammar(std::move(spec));
}

std::optional<std::int64_t> LanguageDefinition::matchScore(const QString& fileName) const
{
    const QString name = BuiltInLanguages::lastPathComponent(fileName).toLower();
    if (fileNames) {
        for (const QString& claimed : *fileNames) {
            if (claimed.toLower() == name)
                return std::numeric_limits<std::int64_t>::max();
        }
    }
    std::optional<std::int64_t> best;
    if (!extensions)
        return best;
    const int nameLength = CharacterText(name).size();
    for (const QString& extension : *extensions) {
        const int length = CharacterText(extension).size();
        // Something must stand before the dot: for "jake" (length 4), ".jake" has 5 characters and
        // 5 > 5 fails, while "a.jake" scores 4. With "ts" and "d.ts" both claimed, "x.d.ts" scores
        // 4, not 2.
        if (nameLength > length + 1 && name.endsWith(QStringLiteral(".") + extension))
            best = std::max<std::int64_t>(best.value_or(0), length);
    }
    return best;
}

QStringList identifierWords(const QString& identifier)
{
    QStringList words;
    const CharacterText characters(identifier);
    int start = 0;
    // Runs one step past the last character so that the end closes the last word. The size test
    // comes first in the condition below, which keeps is() from reading beyond the text.
    for (int i = 0; i <= characters.size(); ++i) {
        const bool separator
            = i == characters.size() || characters.is(i, u'-') || characters.is(i, u'_') || characters.is(i, u' ');
        if (!separator)
            continue;
        if (i > start)
            words.append(characters.slice(start, i).toString());
        start = i + 1;
    }
    return words;
}

QString humanizedIdentifier(const QString& identifier)
{
    QStringList words = identifierWords(identifier);
    if (words.isEmpty())
        return identifier;
    for (QString& word : words) {
        // This is a view into word, so both parts are copied out before the assignment replaces
        // it. The rest of the word keeps its case: "myLANG" becomes "MyLANG".
        const CharacterText characters(word);
        word = characters.character(0).toString().toUpper() + characters.slice(1, characters.size()).toString();
    }
    return words.join(u' ');
}

} // namespace tavlon
