/*
 * Turns the JSON bytes of a gallery catalog into typed values and answers simple queries on the
 * result. decode() checks the top-level fields, then hands the array elements one by one to
 * decodeItem(), which calls decodePreview() for the nested colours. The first failure ends the
 * work and travels back up as a JsonDecodeError, so no partly filled catalog gets out. The filter,
 * the search text and the swatches read the decoded fields and change nothing.
 */
#include "Syntax/GalleryCatalog.h"
#include "Support/WebAddress.h"

#include "Syntax/SyntaxTheme.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace tavlon {

namespace {

// For a value of the right JSON type whose content can't be used; a wrong JSON type goes through
// mismatch() instead. An empty key stands for the document as a whole.
JsonDecodeError corrupted(const QString& key, const QString& message = {})
{
    return { JsonDecodeError::Kind::dataCorrupted, key, message };
}

JsonDecodeError mismatch(const QString& key)
{
    return { JsonDecodeError::Kind::typeMismatch, key };
}

// Moves a decoded value into its field, or stores the error and returns false. The bool lets
// callers chain fields with &&: the chain stops at the first false, so error holds the first
// failure and the later fields are not even decoded.
template <class T> bool take(JsonDecoded<T> decoded, T& into, std::optional<JsonDecodeError>& error)
{
    if (!decoded) {
        error = decoded.error();
        return false;
    }
    into = std::move(*decoded);
    return true;
}

// The two layers of the result differ: an unexpected value is a decoding error, while an empty
// optional is a valid item without a preview.
JsonDecoded<std::optional<GalleryCatalog::Item::Preview>> decodePreview(const QJsonObject& item)
{
    const QJsonValue value = item.value(QStringLiteral("preview"));
    if (value.isUndefined() || value.isNull())
        return std::optional<GalleryCatalog::Item::Preview> {};
    if (!value.isObject())
        return std::unexpected(mismatch(QStringLiteral("preview")));
    const QJsonObject object = value.toObject();
    GalleryCatalog::Item::Preview preview;
    std::optional<JsonDecodeError> error;
    const bool ok = take(json::optionalString(object, QStringLiteral("background")), preview.background, error)
        && take(json::optionalString(object, QStringLiteral("foreground")), preview.foreground, error)
        && take(json::optionalString(object, QStringLiteral("keyword")), preview.keyword, error)
        && take(json::optionalString(object, QStringLiteral("string")), preview.string, error)
        && take(json::optionalString(object, QStringLiteral("comment")), preview.comment, error)
        && take(json::optionalString(object, QStringLiteral("function")), preview.function, error);
    // A false chain means that take() has set error, so dereferencing it here is valid. The same
    // holds for the other chains.
    if (!ok)
        return std::unexpected(*error);
    return std::optional<GalleryCatalog::Item::Preview>(std::move(preview));
}

JsonDecoded<GalleryCatalog::Item> decodeItem(const QJsonValue& value)
{
    // An element that is no object is reported under the array's key, without its index.
    if (!value.isObject())
        return std::unexpected(mismatch(QStringLiteral("items")));
    const QJsonObject object = value.toObject();
    GalleryCatalog::Item item;
    std::optional<QString> homepage;
    std::optional<JsonDecodeError> error;
    // The order of the chain decides which error is reported when several fields are bad: a
    // missing "id" hides a missing "file".
    const bool ok = take(json::requiredString(object, QStringLiteral("id")), item.id, error)
        && take(json::requiredString(object, QStringLiteral("name")), item.name, error)
        && take(json::requiredString(object, QStringLiteral("summary")), item.summary, error)
        && take(json::optionalString(object, QStringLiteral("author")), item.author, error)
        && take(json::optionalString(object, QStringLiteral("license")), item.license, error)
        && take(json::optionalString(object, QStringLiteral("homepage")), homepage, error)
        && take(json::requiredString(object, QStringLiteral("file")), item.file, error)
        && take(json::optionalInteger(object, QStringLiteral("bytes")), item.bytes, error)
        && take(json::optionalString(object, QStringLiteral("appearance")), item.appearance, error)
        && take(decodePreview(object), item.preview, error)
        && take(json::optionalStringList(object, QStringLiteral("extensions")), item.extensions, error)
        && take(json::optionalString(object, QStringLiteral("basedOn")), item.basedOn, error);
    if (!ok)
        return std::unexpected(*error);
    // Two outcomes to keep apart: a homepage that strict parsing rejects fails the item and with
    // it the catalog, while a valid one that isWebAddress() refuses just leaves the field empty.
    if (homepage) {
        const QUrl url(*homepage, QUrl::StrictMode);
        if (!url.isValid())
            return std::unexpected(corrupted(QStringLiteral("homepage")));
        // The browser opens it: never a local file or a custom scheme from a catalog.
        if (isWebAddress(url))
            item.homepage = url;
    }
    return item;
}

} // namespace

// These words also form the catalog's file name on the server and the name of the cache file, and
// decode() compares "kind" with its own literals, so a changed or added word has to be changed
// there too.
QString GalleryCatalog::rawValue(Kind kind)
{
    return kind == Kind::themes ? QStringLiteral("themes") : QStringLiteral("languages");
}

JsonDecoded<GalleryCatalog> GalleryCatalog::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A syntax error has no key to blame, so the parser's own text goes along as the message.
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(corrupted(QString(), parseError.errorString()));
    if (!document.isObject())
        return std::unexpected(mismatch(QString()));
    const QJsonObject object = document.object();
    GalleryCatalog catalog;
    QString kind;
    std::optional<JsonDecodeError> error;
    const bool ok = take(json::requiredInteger(object, QStringLiteral("schema")), catalog.schema, error)
        && take(json::requiredString(object, QStringLiteral("kind")), kind, error)
        && take(json::optionalString(object, QStringLiteral("updated")), catalog.updated, error);
    if (!ok)
        return std::unexpected(*error);
    if (kind == u"themes")
        catalog.kind = Kind::themes;
    else if (kind == u"languages")
        catalog.kind = Kind::languages;
    else
        return std::unexpected(corrupted(QStringLiteral("kind")));
    const QJsonValue items = object.value(QStringLiteral("items"));
    // Null counts as missing here, as for the optional keys, but "items" is required. An empty
    // array is accepted and gives a catalog without items.
    if (items.isUndefined() || items.isNull())
        return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::keyNotFound, QStringLiteral("items") });
    if (!items.isArray())
        return std::unexpected(mismatch(QStringLiteral("items")));
    for (const QJsonValue& value : items.toArray()) {
        auto item = decodeItem(value);
        if (!item)
            return std::unexpected(item.error());
        catalog.items.push_back(std::move(*item));
    }
    return catalog;
}

std::vector<GalleryCatalog::Item> GalleryCatalog::itemsForAppearance(const std::optional<QString>& appearance) const
{
    if (!appearance)
        return items;
    std::vector<Item> matching;
    // Compares optional with optional, so an item without an appearance doesn't match a requested
    // one: asking for "dark" drops it along with the "light" items.
    std::copy_if(items.begin(), items.end(), std::back_inserter(matching),
        [&appearance](const Item& item) { return item.appearance == appearance; });
    return matching;
}

// Absent fields still take part in the join as empty strings. Name "A", summary "B" and id "c"
// alone give "a b c" followed by two spaces.
QString GalleryCatalog::Item::searchText() const
{
    QStringList parts { name, summary, id, author.value_or(QString()), basedOn.value_or(QString()) };
    if (extensions)
        parts += *extensions;
    return parts.join(u' ').toLower();
}

// Colours that are absent or don't parse are skipped, so the list holds none to five entries and a
// position doesn't tell the role: with just string and comment readable, string comes first.
QList<QColor> GalleryCatalog::Item::Preview::swatchColors() const
{
    QList<QColor> colors;
    for (const auto* text : { &keyword, &string, &function, &comment, &foreground }) {
        if (const auto color = parseHexColor(*text))
            colors.append(*color);
    }
    return colors;
}

} // namespace tavlon
