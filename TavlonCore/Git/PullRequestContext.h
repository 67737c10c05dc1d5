#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

#include "Support/JsonDecoding.h"

namespace tavlon {

// Ties a git review to one GitHub pull request. Persisted inside comparison requests and job
// tickets as {"repo", "number", "headSHA", "ghPath"?}.
struct PullRequestContext {
    QString repo;                   // "owner/name"
    qint64 number = 0;
    QString headSHA;
    std::optional<QString> ghPath;  // the gh executable, when one was recorded

    // "ghPath" is written only when present, never as null.
    QJsonObject toJson() const;
    // Fails when "repo", "number" or "headSHA" is missing or mistyped, or "ghPath" is not a string
    // that passes checkGhPath.
    static JsonDecoded<PullRequestContext> fromJson(const QJsonObject& object);

    // A gh path is run as a program, so one that comes from outside (a ticket, a stored comparison, the
    // launcher's "--pr-gh") must name gh and nothing else: an absolute path whose last component is "gh",
    // without NUL or line breaks. Returns why `path` is refused, or nothing. Textual only.
    static std::optional<QString> ghPathProblem(const QString& path);
    // Why `repo` cannot name a repository in a GitHub API path: it must be "owner/name", each part
    // of ASCII letters, digits, "-", "_" and "." and not a dot segment. None when it can.
    static std::optional<QString> repoProblem(const QString& repo);

    bool operator==(const PullRequestContext&) const = default;
};

size_t qHash(const PullRequestContext& context, size_t hashSeed = 0);

} // namespace tavlon
