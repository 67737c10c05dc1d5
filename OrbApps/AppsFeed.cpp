/*
 * Turns the bytes of a JSON feed into typed entries, or into a sentence that says why the feed was
 * refused. decode checks the outer object and passes each list item to decodeEntry, which has
 * formedURL check addresses and optionalText read the fields that may be absent. The first problem
 * refuses the whole feed, so a caller never gets a partial list. No state is kept between calls.
 */
#include "AppsFeed.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace orb {

namespace {

QString refused(const QString& why) { return QStringLiteral("The app list can't be read: %1.").arg(why); }

std::optional<QUrl> formedURL(const QString& text)
{
    // Strict mode refuses malformed text instead of repairing it. A relative address such as
    // "icons/a.png" is valid but has no scheme, so it is refused too.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// A text that may be absent or null (then empty); any other JSON type refuses the feed.
bool optionalText(const QJsonObject& object, const char* key, QString& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // `into` is left untouched here, so the result is empty only because callers pass a fresh
    // string.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

std::expected<AppsFeed::Entry, QString> decodeEntry(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(refused(QStringLiteral("an entry is not an object")));
    const QJsonObject object = value.toObject();
    AppsFeed::Entry entry;
    // Only the type is checked: an empty slug or name passes, while an empty address is refused by
    // formedURL below.
    for (const char* key : { "slug", "name", "url" }) {
        if (!object.value(QLatin1String(key)).isString())
            return std::unexpected(refused(QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key))));
    }
    // Read before the remaining checks because their messages name the entry by its slug.
    entry.slug = object.value(QStringLiteral("slug")).toString();
    entry.name = object.value(QStringLiteral("name")).toString();
    const auto url = formedURL(object.value(QStringLiteral("url")).toString());
    if (!url)
        return std::unexpected(refused(QStringLiteral("the address of %1 is not a URL").arg(entry.slug)));
    entry.url = *url;
    if (!optionalText(object, "tagline", entry.tagline) || !optionalText(object, "description", entry.description)
        || !optionalText(object, "color", entry.color))
        return std::unexpected(refused(QStringLiteral("a text of %1 has the wrong type").arg(entry.slug)));
    QString icon;
    if (!optionalText(object, "icon", icon))
        return std::unexpected(refused(QStringLiteral("the icon of %1 has the wrong type").arg(entry.slug)));
    // An absent icon and an empty one both leave `icon` empty, so the key is looked at again:
    // absent or null means no icon, while "" refuses the feed.
    if (object.contains(QStringLiteral("icon")) && !object.value(QStringLiteral("icon")).isNull()) {
        entry.icon = formedURL(icon);
        if (!entry.icon)
            return std::unexpected(refused(QStringLiteral("the icon of %1 is not a URL").arg(entry.slug)));
    }
    return entry;
}

} // namespace

std::expected<AppsFeed, QString> AppsFeed::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(refused(parseError.errorString()));
    if (!document.isObject())
        return std::unexpected(refused(QStringLiteral("it is not a JSON object")));
    const QJsonObject object = document.object();
    const QJsonValue schema = object.value(QStringLiteral("schema"));
    // A whole number that a 64-bit integer holds: 2^63 and beyond would be cast out of range.
    const double schemaNumber = schema.toDouble();
    if (!schema.isDouble() || std::floor(schemaNumber) != schemaNumber || schemaNumber < -0x1p63
        || schemaNumber >= 0x1p63)
        return std::unexpected(refused(QStringLiteral("\"schema\" is missing or not a whole number")));
    if (!object.value(QStringLiteral("apps")).isArray())
        return std::unexpected(refused(QStringLiteral("\"apps\" is missing or not a list")));
    AppsFeed feed;
    feed.schema = qint64(schemaNumber);
    // Entries keep the feed's order and repeated slugs are kept; an empty list gives a valid feed
    // without entries.
    for (const QJsonValue& value : object.value(QStringLiteral("apps")).toArray()) {
        auto entry = decodeEntry(value);
        if (!entry)
            return std::unexpected(entry.error());
        feed.apps.append(std::move(*entry));
    }
    return feed;
}

QList<AppsFeed::Entry> AppsFeed::excluding(const QList<Entry>& apps, const QString& slug)
{
    // Both sides are lowered, so "Orb" drops "orb" and "ORB" alike. Every match goes, and an empty
    // slug drops only entries whose slug is empty.
    const QString lowered = slug.toLower();
    QList<Entry> kept;
    for (const Entry& entry : apps) {
        if (entry.slug.toLower() != lowered)
            kept.append(entry);
    }
    return kept;
}

} // namespace orb
