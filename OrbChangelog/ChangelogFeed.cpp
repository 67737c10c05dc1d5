/*
 * Turns the changelog's JSON into versions, their sections and items, and formats a version's date
 * for a locale. decode() checks the outer object and hands each version to decodeEntry(), which
 * hands each section to decodeSection(). A Reader checks the required keys at each level. The
 * first problem ends the whole decoding with a message that says where it was found, so a caller
 * gets either the complete feed or an error. Keys that are not asked for are ignored.
 */
#include "ChangelogFeed.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <cmath>

namespace orb {

namespace {

// Reads one object of the feed; the first missing or mistyped key is the error.
class Reader {
public:
    explicit Reader(const QJsonObject& object, QString where) : object_(object), where_(std::move(where)) { }

    // An empty string passes, and null counts as the wrong type, not as missing. On failure `into`
    // keeps its value.
    bool string(const char* key, QString& into)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (!value.isString())
            return fail(key, value.isUndefined() ? "is missing" : "is not a string");
        into = value.toString();
        return true;
    }
    bool integer(const char* key, qint64& into)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        const double number = value.toDouble();
        if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > 9007199254740992.0)
            return fail(key, value.isUndefined() ? "is missing" : "is not a whole number");
        into = qint64(number);
        return true;
    }
    bool array(const char* key, QJsonArray& into)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (!value.isArray())
            return fail(key, value.isUndefined() ? "is missing" : "is not an array");
        into = value.toArray();
        return true;
    }
    const QString& error() const { return error_; }

private:
    // Returns false so that a caller can report and return in one step. Key "build", "is missing"
    // and "in version 1.2" give: "build" is missing in version 1.2.
    bool fail(const char* key, const char* what)
    {
        error_ = QStringLiteral("The changelog can't be read: \"%1\" %2 %3.").arg(QLatin1String(key), QLatin1String(what), where_);
        return false;
    }

    QJsonObject object_;
    QString where_;
    QString error_;
};

std::expected<ChangelogFeed::Section, QString> decodeSection(const QJsonValue& value, const QString& where)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("The changelog can't be read: a section %1 is not an object.").arg(where));
    Reader reader(value.toObject(), QStringLiteral("in a section %1").arg(where));
    ChangelogFeed::Section section;
    QJsonArray items;
    // The || stops at the first failure, so a later key can't overwrite its message.
    if (!reader.string("name", section.name) || !reader.string("type", section.type) || !reader.array("items", items))
        return std::unexpected(reader.error());
    for (const QJsonValue& item : items) {
        if (!item.isString())
            return std::unexpected(QStringLiteral("The changelog can't be read: an item %1 is not a string.").arg(where));
        section.items.append(item.toString());
    }
    return section;
}

std::expected<ChangelogFeed::Entry, QString> decodeEntry(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("The changelog can't be read: a version is not an object."));
    ChangelogFeed::Entry entry;
    Reader reader(value.toObject(), QStringLiteral("in a version"));
    if (!reader.string("version", entry.version))
        return std::unexpected(reader.error());
    // The version's name is known from here on, so a second reader over the same object can put it
    // in its messages.
    Reader named(value.toObject(), QStringLiteral("in version %1").arg(entry.version));
    QJsonArray sections;
    if (!named.integer("build", entry.build) || !named.string("date", entry.date) || !named.array("sections", sections))
        return std::unexpected(named.error());
    for (const QJsonValue& sectionValue : sections) {
        // The section's reader puts "in a section" in front of this, which reads "in a section of
        // version 1.2".
        auto section = decodeSection(sectionValue, QStringLiteral("of version %1").arg(entry.version));
        if (!section)
            return std::unexpected(section.error());
        entry.sections.append(std::move(*section));
    }
    return entry;
}

// The locale's abbreviated date: its short date format with the month written as an abbreviated
// name ("MMM") and a four-digit year, so en_US reads "Mar 4, 2025" and de_DE "4. März 2025".
QString abbreviatedDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression numericMonth(QStringLiteral("M{1,2}"));
    // Matches exactly two letters: the "yy" in "d.M.yy" is widened, while a "yyyy" is left alone.
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    format.replace(shortYear, QStringLiteral("yyyy"));
    if (!format.contains(QLatin1String("MMM"))) {
        // "MM" is taken as one match and becomes a single "MMM". For en_US, "M/d/yy" has become
        // "M/d/yyyy" above, turns into "MMM/d/yyyy" here and ends as "MMM d, yyyy".
        format.replace(numericMonth, QStringLiteral("MMM"));
        // "4/Mar/2025" reads better as "Mar 4, 2025" where the locale puts the month first.
        static const QRegularExpression monthFirst(QStringLiteral("^MMM[^dMy]+d{1,2}[^dMy]+yyyy$"));
        // Both patterns expect the four-digit year written above. An order that fits neither, such
        // as year first, keeps the locale's own separators.
        static const QRegularExpression dayFirst(QStringLiteral("^d{1,2}[^dMy]+MMM[^dMy]+yyyy$"));
        if (monthFirst.match(format).hasMatch())
            format = QStringLiteral("MMM d, yyyy");
        else if (dayFirst.match(format).hasMatch())
            format = QStringLiteral("d MMM yyyy");
    }
    return format;
}

} // namespace

QString ChangelogFeed::Entry::displayDate(const QLocale& locale) const
{
    // Parsed with the C locale, so the result doesn't depend on the user's settings. Text that is
    // no such date, "2025-02-30" for example, is shown as the feed wrote it.
    const QDate parsed = QLocale::c().toDate(date, QStringLiteral("yyyy-MM-dd"));
    if (!parsed.isValid())
        return date;
    return locale.toString(parsed, abbreviatedDateFormat(locale));
}

std::expected<ChangelogFeed, QString> ChangelogFeed::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(QStringLiteral("The changelog can't be read: %1.").arg(parseError.errorString()));
    if (!document.isObject())
        return std::unexpected(QStringLiteral("The changelog can't be read: it is not a JSON object."));
    Reader reader(document.object(), QStringLiteral("in the feed"));
    ChangelogFeed feed;
    QJsonArray versions;
    if (!reader.integer("schema", feed.schema) || !reader.string("app", feed.app) || !reader.array("versions", versions))
        return std::unexpected(reader.error());
    // An empty array is accepted and gives a feed without versions; the order of the versions is
    // kept.
    for (const QJsonValue& value : versions) {
        auto entry = decodeEntry(value);
        if (!entry)
            return std::unexpected(entry.error());
        feed.versions.append(std::move(*entry));
    }
    return feed;
}

} // namespace orb
