#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHashFunctions>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <expected>
#include <optional>

#include "Git/GitDiffScope.h"
#include "Git/PullRequestContext.h"

namespace tavlon {

// Why the bytes of a ticket file are not a ticket. `key` names the offending key ("roles.<path>" for a
// role value); it is empty when the text as a whole is at fault.
struct JobTicketDecodeError {
    enum class Kind {
        invalidJson, // not JSON text at all
        notAnObject, // JSON, but not an object
        keyNotFound, // a required key is absent or null
        typeMismatch, // a value of the wrong JSON type
        invalidValue, // the right type, but not an accepted value (unknown mode, bad UUID or date, …)
    };
    Kind kind = Kind::invalidJson;
    QString key;
    QString detail;

    QString description() const;
    bool operator==(const JobTicketDecodeError&) const = default;
};

// The request that the `tavlon` launcher leaves in the jobs directory when git, jj or Tower starts it as a
// diff or merge tool. The launcher writes it; the job intake reads it and matches its role paths against
// the files opened with the application.
struct JobTicket {
    enum class Mode { diff, merge, folder, review, pairs, patch };
    enum class Role { left, right, base, local, remote, output };

    // The only format version the application handles. Other versions decode, then are skipped.
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QUuid id;
    Mode mode = Mode::diff;
    // Absolute path → the role of that path in the job. A path has exactly one role.
    QMap<QString, Role> roles;
    bool wait = false;
    QDateTime createdAt; // UTC, whole seconds
    std::optional<QString> labelLeft;
    std::optional<QString> labelRight;
    std::optional<QString> labelTitle;
    std::optional<GitDiffScope> reviewScope;
    std::optional<bool> background; // absent counts as false
    std::optional<PullRequestContext> pullRequest;
    std::optional<bool> watch; // absent counts as false

    // The first path (in the map's order) whose role is `role`.
    std::optional<QString> path(Role role) const;
    // The standardised file URLs of every path in `roles`, in the map's order.
    QList<QUrl> roleURLs() const;

    // Strict decoding: exact key names, null counts as absent, a wrong JSON type is an error, "mode" and
    // role values must be listed exactly, "id" must be a hyphenated UUID and "createdAt" of the form
    // 2025-03-01T09:30:00Z. Unknown keys are ignored. The version is not checked here.
    static std::expected<JobTicket, JobTicketDecodeError> decode(const QByteArray& bytes);
    static std::expected<JobTicket, JobTicketDecodeError> fromJson(const QJsonObject& object);
    // The mirror image of decoding; optional fields that are not given are left out.
    QJsonObject toJson() const;
    QByteArray encode() const;

    // The file names in the jobs directory, from the id's upper-case hyphenated form.
    static QString idString(const QUuid& id);
    static QString ticketFileName(const QUuid& id); // "<ID>.json"
    static QString resultFileName(const QUuid& id); // "<ID>.result.json"
    static QString temporaryResultFileName(const QUuid& id); // "<ID>.result.json.tmp"
    // Whether a file of the jobs directory is read as a ticket: extension exactly "json", and not a result.
    static bool isTicketFile(const QString& fileName);
    // What follows the last dot of a file name that does not start with it; empty when there is none.
    static QStringView extension(const QString& fileName);
    // The largest ticket read; a larger file in the jobs folder is not a ticket.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    static std::optional<Mode> modeFromString(QStringView text);
    static QString toString(Mode mode);
    static std::optional<Role> roleFromString(QStringView text);
    static QString toString(Role role);

    // "YYYY-MM-DDTHH:MM:SSZ"; anything else (fractions, offsets, out-of-range fields) gives an invalid date.
    static QDateTime parseDate(const QString& text);
    static QString formatDate(const QDateTime& date);

    bool operator==(const JobTicket&) const = default;
};

size_t qHash(const JobTicket& ticket, size_t hashSeed = 0);

// The application's answer to a ticket whose launcher waits.
struct JobResult {
    // merged: the job ended normally (a merge was saved, or any other comparison was shown and closed).
    // aborted: a merge ended without a saved result, or a merge ticket could not be turned into a comparison.
    enum class Status { merged, aborted };

    Status status = Status::merged;

    // {"status": "<value>"}, pretty-printed with sorted keys.
    QByteArray encode() const;
    // Accepts any JSON whitespace; anything but an object with a known "status" string is an error.
    static std::expected<JobResult, JobTicketDecodeError> decode(const QByteArray& bytes);

    static std::optional<Status> statusFromString(QStringView text);
    static QString toString(Status status);

    bool operator==(const JobResult&) const = default;
};

// The form in which opened files and ticket paths are compared: for a file URL, "." and ".." steps are
// removed and a URL naming an existing folder ends with "/"; symbolic links are not resolved. Other URLs
// are returned unchanged.
QUrl standardizedJobURL(const QUrl& url);
// A ticket path as a standardised file URL.
QUrl jobURL(const QString& path);

} // namespace tavlon
