#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <functional>
#include <optional>

#include "Git/PullRequestContext.h"
#include "Review/PullRequestConversation.h"
#include "Support/BackgroundTask.h"

namespace tavlon {

class ProcessRunner;

// Why a conversation could not be loaded.
struct ConversationLoadError {
    enum class Kind { ghNotFound, apiError, processFailed, notAuthenticated, decodeFailed };
    Kind kind = Kind::decodeFailed;
    QString text; // the guidance (ghNotFound), gh's trimmed error (apiError), the reason (processFailed)

    bool operator==(const ConversationLoadError&) const = default;
};

// Loads a pull request's conversation with "gh pr view --json", the same way the review submitter
// runs gh: found by the locator, no prompts, a time-out, and a repository checked before it goes
// on gh's command line. Blocks while gh runs: never call it on the main thread.
struct PullRequestConversationLoader {
    PullRequestContext context;
    ProcessRunner* runner = nullptr; // none: the system's runner
    QStringList ghSearchPaths;
    std::function<std::optional<QString>()> shellProbe;
    int timeoutMilliseconds = 0; // 0: the locator's run time-out

    // The loader the review model uses: the system's runner, the default search paths and the
    // process-wide shell probe.
    static PullRequestConversationLoader makeDefault(const PullRequestContext& context);

    // `cancel`, when set, stops gh (the application is quitting, or a newer load took over); the
    // load then fails as processFailed.
    std::expected<PullRequestConversation, ConversationLoadError> loadConversation(const CancelFlag& cancel = nullptr) const;

    // gh's JSON turned into a conversation; strict: a value of an unexpected JSON type fails the
    // whole document, an absent or null key reads as none.
    static std::optional<PullRequestConversation> decode(const QByteArray& json);
    static std::optional<PullRequestConversation> decodeObject(const QJsonObject& top);
    // An RFC 3339 date-time ("2024-05-01T09:30:00Z", with or without a fraction of a second, with
    // Z or a numeric offset); none for anything else.
    static std::optional<QDateTime> parseDate(const QString& text);
    // "Approved", "Requested changes", "Commented", "Dismissed", else the state capitalised.
    static QString reviewStateLabel(const QString& upperCasedState);
};

} // namespace tavlon
