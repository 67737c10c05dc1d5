/*
 * Translates job tickets and their results between JSON bytes and C++ values, and derives the file
 * names and URLs by which a job is found. Decoding runs from decode to fromJson, which checks one
 * key after another and returns the first error it meets, so a caller gets either a complete
 * ticket or no ticket. Encoding goes the other way through toJson. Both directions take the text
 * of enum values from the name tables below, whose order has to follow the enums in the header.
 * Nothing here opens a ticket file, but building a URL looks at the disk to see whether a path is
 * a folder.
 */
#include "Jobs/JobTicket.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QRegularExpression>

#include <array>

namespace tavlon {

namespace {

using Error = JobTicketDecodeError;

// The position of a name is the numeric value of its Mode: "folder" stands at index 2, as
// Mode::folder does. A mode added to the enum needs its name at the same position here, because
// toString indexes the table directly.
const std::array<QLatin1StringView, 6> modeNames {
    QLatin1StringView("diff"),
    QLatin1StringView("merge"),
    QLatin1StringView("folder"),
    QLatin1StringView("review"),
    QLatin1StringView("pairs"),
    QLatin1StringView("patch"),
};

// In the order of JobTicket::Role, under the same rule as modeNames.
const std::array<QLatin1StringView, 6> roleNames {
    QLatin1StringView("left"),
    QLatin1StringView("right"),
    QLatin1StringView("base"),
    QLatin1StringView("local"),
    QLatin1StringView("remote"),
    QLatin1StringView("output"),
};

const std::array<QLatin1StringView, 2> statusNames {
    QLatin1StringView("merged"),
    QLatin1StringView("aborted"),
};

// Finds the name by a linear search and casts its index to the enum, so "remote" in roleNames
// gives index 4 and Role::remote. The comparison is exact: "Merge" or a name with a space around
// it gives none.
template <class Enum, std::size_t N>
std::optional<Enum> enumFromString(const std::array<QLatin1StringView, N>& names, QStringView text)
{
    for (std::size_t index = 0; index < N; ++index) {
        if (text == names[index])
            return static_cast<Enum>(index);
    }
    return std::nullopt;
}

// Only a missing key keeps its own kind; every other JSON error is reported as a wrong type.
// Unaccepted values are detected in this file and go through invalidValue instead.
Error fromJsonError(const JsonDecodeError& error)
{
    return { error.kind == JsonDecodeError::Kind::keyNotFound ? Error::Kind::keyNotFound : Error::Kind::typeMismatch,
        error.key, {} };
}

Error invalidValue(const QString& key, const QString& detail)
{
    return { Error::Kind::invalidValue, key, detail };
}

// Unwraps a JsonDecoded value or returns its error, translated, from the enclosing function.
#define TAVLON_TRY_JSON(variable, expression)                                                                          \
    auto variable = (expression);                                                                                      \
    if (!variable)                                                                                                     \
        return std::unexpected(fromJsonError(variable.error()));

// An optional nested object: absent or null is none; another type, or an object that does not decode, is an error.
template <class T> std::expected<std::optional<T>, Error> optionalObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<T> {};
    if (!value.isObject())
        return std::unexpected(Error { Error::Kind::typeMismatch, key, {} });
    auto decoded = T::fromJson(value.toObject());
    // The inner key is prefixed with the outer one, so an error at key "x" inside "reviewScope" is
    // reported as "reviewScope.x".
    if (!decoded)
        return std::unexpected(
            Error { fromJsonError(decoded.error()).kind, key + QLatin1Char('.') + decoded.error().key, {} });
    return std::optional<T> { *decoded };
}

// The JSON object maps each path to a role name. An empty object is accepted and gives an empty
// map, and two paths may carry the same role; path() then returns the first of them.
std::expected<QMap<QString, JobTicket::Role>, Error> decodeRoles(const QJsonObject& object)
{
    const QString key = QStringLiteral("roles");
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(Error { Error::Kind::keyNotFound, key, {} });
    if (!value.isObject())
        return std::unexpected(Error { Error::Kind::typeMismatch, key, {} });
    QMap<QString, JobTicket::Role> roles;
    const QJsonObject entries = value.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Names the single entry in errors, for example "roles./work/a.txt".
        const QString entryKey = key + QLatin1Char('.') + it.key();
        if (!it.value().isString())
            return std::unexpected(Error { Error::Kind::typeMismatch, entryKey, {} });
        const auto role = JobTicket::roleFromString(it.value().toString());
        if (!role)
            return std::unexpected(
                invalidValue(entryKey, QStringLiteral("\"%1\" is not a role").arg(it.value().toString())));
        roles.insert(it.key(), *role);
    }
    return roles;
}

template <class T> void insertIfGiven(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    // Tests whether a value was given, not what it is: a given false is written, and so stays
    // distinct from an absent one when the ticket is read back.
    if (value)
        object.insert(key, *value);
}

} // namespace

QString JobTicketDecodeError::description() const
{
    switch (kind) {
    case Kind::invalidJson:
        return QStringLiteral("The ticket is not valid JSON: %1.").arg(detail);
    case Kind::notAnObject:
        return QStringLiteral("The ticket is not a JSON object.");
    case Kind::keyNotFound:
        return QStringLiteral("The key \"%1\" is missing.").arg(key);
    case Kind::typeMismatch:
        return QStringLiteral("The key \"%1\" holds a value of the wrong type.").arg(key);
    case Kind::invalidValue:
        // Passing both arguments in one call fills the two places in a single pass, so a "%2"
        // inside a path taken from the ticket is not itself replaced.
        return QStringLiteral("The key \"%1\" holds an invalid value: %2.").arg(key, detail);
    }
    return {};
}

// A linear search by value, since the map is keyed by path. QMap iterates in key order, so when
// several paths share a role the smallest path wins.
std::optional<QString> JobTicket::path(Role role) const
{
    for (auto it = roles.begin(); it != roles.end(); ++it) {
        if (it.value() == role)
            return it.key();
    }
    return std::nullopt;
}

// Each call asks the disk again through jobURL, so the result for the same ticket can change when
// a role path comes to exist as a folder or ceases to.
QList<QUrl> JobTicket::roleURLs() const
{
    QList<QUrl> urls;
    urls.reserve(roles.size());
    for (auto it = roles.begin(); it != roles.end(); ++it)
        urls.append(jobURL(it.key()));
    return urls;
}

std::expected<JobTicket, JobTicketDecodeError> JobTicket::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(Error { Error::Kind::invalidJson, {}, parseError.errorString() });
    if (!document.isObject())
        return std::unexpected(Error { Error::Kind::notAnObject, {}, {} });
    return fromJson(document.object());
}

// The order of the checks decides which error is reported when several keys are bad. The macro
// tests whether decoding succeeded, not the value decoded, so a "wait" of false passes as a normal
// value.
std::expected<JobTicket, JobTicketDecodeError> JobTicket::fromJson(const QJsonObject& object)
{
    JobTicket ticket;

    TAVLON_TRY_JSON(version, json::requiredInteger(object, QStringLiteral("version")));
    ticket.version = *version;

    TAVLON_TRY_JSON(idText, json::requiredString(object, QStringLiteral("id")));
    // QUuid also reads braced forms; the ticket's id must be exactly the hyphenated 8-4-4-4-12 form.
    static const QRegularExpression uuidPattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!uuidPattern.match(*idText).hasMatch())
        return std::unexpected(invalidValue(QStringLiteral("id"), QStringLiteral("\"%1\" is not a UUID").arg(*idText)));
    // Hexadecimal digits of either case are accepted, but QUuid keeps only the value. The file
    // names built from it are in upper case whatever the ticket's spelling was.
    ticket.id = QUuid::fromString(*idText);

    TAVLON_TRY_JSON(modeText, json::requiredString(object, QStringLiteral("mode")));
    const auto mode = modeFromString(*modeText);
    if (!mode)
        return std::unexpected(
            invalidValue(QStringLiteral("mode"), QStringLiteral("\"%1\" is not a mode").arg(*modeText)));
    ticket.mode = *mode;

    auto roles = decodeRoles(object);
    if (!roles)
        return std::unexpected(roles.error());
    ticket.roles = std::move(*roles);

    TAVLON_TRY_JSON(wait, json::requiredBool(object, QStringLiteral("wait")));
    ticket.wait = *wait;

    TAVLON_TRY_JSON(createdText, json::requiredString(object, QStringLiteral("createdAt")));
    ticket.createdAt = parseDate(*createdText);
    // One invalid date stands for both failures, text of another form and a day or time that does
    // not exist.
    if (!ticket.createdAt.isValid())
        return std::unexpected(invalidValue(QStringLiteral("createdAt"),
            QStringLiteral("\"%1\" is not a date of the form 2025-03-01T09:30:00Z").arg(*createdText)));

    TAVLON_TRY_JSON(labelLeft, json::optionalString(object, QStringLiteral("labelLeft")));
    TAVLON_TRY_JSON(labelRight, json::optionalString(object, QStringLiteral("labelRight")));
    TAVLON_TRY_JSON(labelTitle, json::optionalString(object, QStringLiteral("labelTitle")));
    ticket.labelLeft = *labelLeft;
    ticket.labelRight = *labelRight;
    ticket.labelTitle = *labelTitle;

    // Errors from optionalObject are already translated and carry the prefixed key, so they are
    // returned as they are, without the macro.
    auto reviewScope = optionalObject<GitDiffScope>(object, QStringLiteral("reviewScope"));
    if (!reviewScope)
        return std::unexpected(reviewScope.error());
    ticket.reviewScope = *reviewScope;

    TAVLON_TRY_JSON(background, json::optionalBool(object, QStringLiteral("background")));
    ticket.background = *background;

    auto pullRequest = optionalObject<PullRequestContext>(object, QStringLiteral("pullRequest"));
    if (!pullRequest)
        return std::unexpected(pullRequest.error());
    ticket.pullRequest = *pullRequest;

    TAVLON_TRY_JSON(watch, json::optionalBool(object, QStringLiteral("watch")));
    ticket.watch = *watch;

    return ticket;
}

#undef TAVLON_TRY_JSON

// QJsonObject keeps its keys sorted, so the order of the insertions below has no effect on the
// encoded text.
QJsonObject JobTicket::toJson() const
{
    QJsonObject rolesObject;
    for (auto it = roles.begin(); it != roles.end(); ++it)
        rolesObject.insert(it.key(), toString(it.value()));

    QJsonObject object {
        { QStringLiteral("version"), version },
        { QStringLiteral("id"), idString(id) },
        { QStringLiteral("mode"), toString(mode) },
        { QStringLiteral("roles"), rolesObject },
        { QStringLiteral("wait"), wait },
        { QStringLiteral("createdAt"), formatDate(createdAt) },
    };
    insertIfGiven(object, QStringLiteral("labelLeft"), labelLeft);
    insertIfGiven(object, QStringLiteral("labelRight"), labelRight);
    insertIfGiven(object, QStringLiteral("labelTitle"), labelTitle);
    if (reviewScope)
        object.insert(QStringLiteral("reviewScope"), reviewScope->toJson());
    insertIfGiven(object, QStringLiteral("background"), background);
    if (pullRequest)
        object.insert(QStringLiteral("pullRequest"), pullRequest->toJson());
    insertIfGiven(object, QStringLiteral("watch"), watch);
    return object;
}

QByteArray JobTicket::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

QString JobTicket::idString(const QUuid& id)
{
    // QUuid writes lower-case digits. The conversion matters on case-sensitive file systems, where
    // the two spellings would be different files.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString JobTicket::ticketFileName(const QUuid& id)
{
    return idString(id) + QStringLiteral(".json");
}

QString JobTicket::resultFileName(const QUuid& id)
{
    return idString(id) + QStringLiteral(".result.json");
}

// The last extension is "tmp", so isTicketFile rejects a result that is still being written, and
// the name differs from the finished result's until the rename.
QString JobTicket::temporaryResultFileName(const QUuid& id)
{
    return idString(id) + QStringLiteral(".result.json.tmp");
}

// Both tests are needed: "A.result.json" also has the extension "json" and is excluded only by its
// ending, while "A.result.json.tmp" already fails the first test. The comparison is
// case-sensitive, so "A.JSON" is not a ticket.
bool JobTicket::isTicketFile(const QString& fileName)
{
    // A name that is only ".json" is a hidden file without an extension.
    return extension(fileName) == QLatin1StringView("json") && !fileName.endsWith(QLatin1StringView(".result.json"));
}

// The returned view points into `fileName`, so the string must outlive it.
QStringView JobTicket::extension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Greater than zero covers two cases at once: -1 when there is no dot, and 0 when the only dot
    // starts the name. A name ending in a dot gives an empty extension.
    return dot > 0 ? QStringView(fileName).sliced(dot + 1) : QStringView();
}

std::optional<JobTicket::Mode> JobTicket::modeFromString(QStringView text)
{
    return enumFromString<Mode>(modeNames, text);
}

QString JobTicket::toString(Mode mode)
{
    return modeNames[static_cast<std::size_t>(mode)];
}

std::optional<JobTicket::Role> JobTicket::roleFromString(QStringView text)
{
    return enumFromString<Role>(roleNames, text);
}

QString JobTicket::toString(Role role)
{
    return roleNames[static_cast<std::size_t>(role)];
}

QDateTime JobTicket::parseDate(const QString& text)
{
    // The pattern fixes the shape and the digit counts, which leaves toInt nothing to fail on.
    // Ranges are left to QDate and QTime: "2025-02-30T09:30:00Z" matches here but is refused below
    // because the day does not exist.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const auto field = [&match](int index) { return match.capturedView(index).toInt(); };
    const QDate date(field(1), field(2), field(3));
    const QTime time(field(4), field(5), field(6));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QString JobTicket::formatDate(const QDateTime& date)
{
    // The conversion to UTC has to come first because the "Z" is literal text: 10:30 at offset
    // +01:00 is written as 09:30:00Z. Milliseconds are dropped, so only a date in whole seconds
    // compares equal after being written and read back.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Mixes in the same fields that the defaulted operator== compares, so equal tickets hash equally.
// A field left out of the comparison must be left out here too. The roles are visited in key
// order, which makes the hash independent of the order of insertion.
size_t qHash(const JobTicket& ticket, size_t hashSeed)
{
    hashSeed = qHashMulti(hashSeed, ticket.version, ticket.id, static_cast<int>(ticket.mode), ticket.wait, ticket.createdAt);
    for (auto it = ticket.roles.begin(); it != ticket.roles.end(); ++it)
        hashSeed = qHashMulti(hashSeed, it.key(), static_cast<int>(it.value()));
    // Whether a value is present is hashed before the value itself, so an absent "background" and
    // a given false feed different input to the hash.
    const auto optional = [&hashSeed](const auto& value) {
        hashSeed = qHashMulti(hashSeed, value.has_value());
        if (value)
            hashSeed = qHashMulti(hashSeed, *value);
    };
    optional(ticket.labelLeft);
    optional(ticket.labelRight);
    optional(ticket.labelTitle);
    optional(ticket.reviewScope);
    optional(ticket.background);
    optional(ticket.pullRequest);
    optional(ticket.watch);
    return hashSeed;
}

QByteArray JobResult::encode() const
{
    return QJsonDocument(QJsonObject { { QStringLiteral("status"), toString(status) } })
        .toJson(QJsonDocument::Indented);
}

// Goes through the same stages as JobTicket::decode and shares its error type. Keys other than
// "status" are ignored.
std::expected<JobResult, JobTicketDecodeError> JobResult::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(Error { Error::Kind::invalidJson, {}, parseError.errorString() });
    if (!document.isObject())
        return std::unexpected(Error { Error::Kind::notAnObject, {}, {} });
    auto text = json::requiredString(document.object(), QStringLiteral("status"));
    if (!text)
        return std::unexpected(fromJsonError(text.error()));
    const auto status = statusFromString(*text);
    if (!status)
        return std::unexpected(
            invalidValue(QStringLiteral("status"), QStringLiteral("\"%1\" is not a status").arg(*text)));
    return JobResult { *status };
}

std::optional<JobResult::Status> JobResult::statusFromString(QStringView text)
{
    return enumFromString<Status>(statusNames, text);
}

QString JobResult::toString(Status status)
{
    return statusNames[static_cast<std::size_t>(status)];
}

QUrl standardizedJobURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return url;
    // Works on the text of the path alone: "/work/a/../b" becomes "/work/b" whether or not
    // "/work/a" exists.
    QUrl standardized = url.adjusted(QUrl::NormalizePathSegments);
    // Folders opened with the application arrive with a trailing slash on some systems and without on
    // others; ticket paths never carry one. Both sides end a folder's URL with "/" so they compare equal.
    const QString path = standardized.path();
    // A path that already ends with a slash skips the disk check. QFileInfo follows symbolic
    // links, so a link to a folder also gets the slash, though its path is not replaced by the
    // target's. A path that does not exist yet gets none. Since path() decodes and setPath()
    // expects decoded text, a "%" in a folder name survives.
    if (!path.endsWith(QLatin1Char('/')) && QFileInfo(standardized.toLocalFile()).isDir())
        standardized.setPath(path + QLatin1Char('/'));
    return standardized;
}

// fromLocalFile takes the whole text as a path, so a "#" or "?" in a file name does not start a
// fragment or query.
QUrl jobURL(const QString& path)
{
    return standardizedJobURL(QUrl::fromLocalFile(path));
}

} // namespace tavlon
