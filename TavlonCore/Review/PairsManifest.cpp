/*
 * Writes review manifests to JSON and reads them back with checks. Decoding goes through take,
 * which moves a decoded value into its field or keeps the error, so reading stops at the first
 * field that fails. loadManifest runs the whole path: file bytes, JSON text, top-level object,
 * fromJson, then the schema number and the form of each path. Its failures come back as a
 * PairsManifestError, which words them for the user. The functions share no changing state, so
 * calls don't depend on each other.
 */
#include "Review/PairsManifest.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include "Support/PrivateFiles.h"

namespace tavlon {

namespace {

// Manifests list paths; one of this size already names hundreds of thousands of pairs.
constexpr qint64 maximumManifestSize = 64 * 1024 * 1024;

// Answers a bool so that calls can be chained with ||: the first failure ends the chain, and error
// then holds that failure alone. On failure, into keeps what it had.
template <class T> bool take(JsonDecoded<T>&& decoded, T& into, JsonDecodeError& error)
{
    if (!decoded) {
        error = decoded.error();
        return false;
    }
    into = std::move(*decoded);
    return true;
}

JsonDecoded<PairsManifest::Pair> decodePair(const QJsonObject& object)
{
    PairsManifest::Pair pair;
    JsonDecodeError error;
    if (!take(json::requiredString(object, QStringLiteral("left")), pair.left, error)
        || !take(json::requiredString(object, QStringLiteral("right")), pair.right, error)
        || !take(json::optionalString(object, QStringLiteral("name")), pair.name, error)
        || !take(json::optionalString(object, QStringLiteral("status")), pair.status, error)
        || !take(json::optionalString(object, QStringLiteral("path")), pair.path, error))
        return std::unexpected(error);
    return pair;
}

// An unset value leaves no key at all, not a null. A set but empty string is still written, so
// reading the object back gives the same optional.
void insertIfSet(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(QString::fromLatin1(key), *value);
}

} // namespace

QString PairsManifestError::errorDescription() const
{
    switch (kind) {
    case Kind::unreadable:
        return QStringLiteral("Tavlon couldn't read \u201C%1\u201D.").arg(text);
    case Kind::malformed:
        return QStringLiteral("That file isn't a review manifest Tavlon can read: %1").arg(text);
    case Kind::unsupportedSchema:
        return QStringLiteral("This manifest is written for a newer Tavlon (schema %1).").arg(schema);
    case Kind::relativePath:
        return QStringLiteral("A manifest has to use absolute paths \u2014 \u201C%1\u201D is relative.").arg(text);
    }
    return {};
}

std::optional<QString> PairsManifestError::recoverySuggestion() const
{
    if (kind == Kind::unsupportedSchema)
        return QStringLiteral("Update Tavlon, or have the tool that wrote it emit schema 1.");
    return std::nullopt;
}

QJsonObject PairsManifest::toJson() const
{
    QJsonArray pairArray;
    for (const Pair& pair : pairs) {
        QJsonObject object { { QStringLiteral("left"), pair.left }, { QStringLiteral("right"), pair.right } };
        insertIfSet(object, "name", pair.name);
        insertIfSet(object, "status", pair.status);
        insertIfSet(object, "path", pair.path);
        pairArray.append(object);
    }
    QJsonObject object { { QStringLiteral("schema"), schema }, { QStringLiteral("pairs"), pairArray } };
    insertIfSet(object, "title", title);
    insertIfSet(object, "subtitle", subtitle);
    insertIfSet(object, "labelA", labelA);
    insertIfSet(object, "labelB", labelB);
    return object;
}

JsonDecoded<PairsManifest> PairsManifest::fromJson(const QJsonObject& object)
{
    PairsManifest manifest;
    JsonDecodeError error;
    std::optional<qint64> schema;
    if (!take(json::optionalInteger(object, QStringLiteral("schema")), schema, error)
        || !take(json::optionalString(object, QStringLiteral("title")), manifest.title, error)
        || !take(json::optionalString(object, QStringLiteral("subtitle")), manifest.subtitle, error)
        || !take(json::optionalString(object, QStringLiteral("labelA")), manifest.labelA, error)
        || !take(json::optionalString(object, QStringLiteral("labelB")), manifest.labelB, error))
        return std::unexpected(error);
    // Any schema number is kept here as it was read; it is loadManifest that refuses the ones
    // above 1.
    manifest.schema = schema.value_or(1);
    const QJsonValue pairsValue = object.value(QStringLiteral("pairs"));
    if (pairsValue.isUndefined() || pairsValue.isNull())
        return manifest;
    if (!pairsValue.isArray())
        return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::typeMismatch, QStringLiteral("pairs") });
    // One pair that fails to decode fails the whole manifest; no pairs are skipped, so the list
    // keeps the array's length and order.
    for (const QJsonValue& value : pairsValue.toArray()) {
        auto pairObject = json::object(value, QStringLiteral("pairs"));
        if (!pairObject)
            return std::unexpected(pairObject.error());
        auto pair = decodePair(*pairObject);
        if (!pair)
            return std::unexpected(pair.error());
        manifest.pairs.append(std::move(*pair));
    }
    return manifest;
}

// Only the last extension goes: "/tmp/review.v2.json" shows as "review.v2". A dot at position 0
// doesn't start an extension, so ".json" stays ".json" and the title isn't left empty.
QString PairsManifest::displayTitle(const std::optional<QString>& title, const QString& manifestPath)
{
    if (auto shown = nonBlank(title))
        return *shown;
    const QString name = QFileInfo(manifestPath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // A single character of content is enough, and the text then goes back with its outer spaces:
    // " a " stays " a ", while a space and a tab give none.
    for (QChar c : *text) {
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return text;
    }
    return std::nullopt;
}

std::expected<PairsManifest, PairsManifestError> loadManifest(const QString& manifestPath)
{
    using Kind = PairsManifestError::Kind;
    const auto bytes = readRegularFile(manifestPath, maximumManifestSize);
    if (!bytes)
        return std::unexpected(PairsManifestError { Kind::unreadable, QFileInfo(manifestPath).fileName() });
    // Qt's reader drops a byte order mark that begins a string, where in a file's name it is a
    // character of the name ("\uFEFFa.txt" is not "a.txt"): each one past the file's own first
    // bytes is read as its escape, which keeps it. Outside a string it would not be JSON anyway.
    QByteArray text = *bytes;
    static constexpr char mark[] = "\xEF\xBB\xBF";
    // The search starts at byte 1, so a mark at byte 0 stays for Qt to drop as the file's own.
    // Each replacement turns three bytes into the six of the escape, and the search goes on past
    // them: a mark at 10 is replaced and the next search starts at 16. Finding nothing gives -1,
    // which ends the loop.
    for (qsizetype at = text.indexOf(mark, 1); at > 0; at = text.indexOf(mark, at + 6))
        text.replace(at, 3, "\\ufeff");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(PairsManifestError { Kind::malformed, parseError.errorString() });
    if (!document.isObject())
        return std::unexpected(PairsManifestError { Kind::malformed, QStringLiteral("The top level is not an object.") });
    auto manifest = PairsManifest::fromJson(document.object());
    if (!manifest)
        return std::unexpected(PairsManifestError { Kind::malformed, manifest.error().description() });
    if (manifest->schema > 1)
        return std::unexpected(PairsManifestError { Kind::unsupportedSchema, {}, manifest->schema });
    // Only the leading slash is tested, so "~/a.txt" counts as relative. Whether the files exist
    // isn't asked here: the review scanner accepts a side that is missing.
    for (const PairsManifest::Pair& pair : manifest->pairs) {
        if (!pair.left.startsWith(QLatin1Char('/')))
            return std::unexpected(PairsManifestError { Kind::relativePath, pair.left });
        if (!pair.right.startsWith(QLatin1Char('/')))
            return std::unexpected(PairsManifestError { Kind::relativePath, pair.right });
    }
    return *manifest;
}

} // namespace tavlon
