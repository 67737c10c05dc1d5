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
    // Fails when "repo", "number" or "headSHA" is missing or mistyped, or "ghPath" is not a string.
    static JsonDecoded<PullRequestContext> fromJson(const QJsonObject& object);

    bool operator==(const PullRequestContext&) const = default;
};

size_t qHash(const PullRequestContext& context, size_t hashSeed = 0);

} // namespace tavlon
