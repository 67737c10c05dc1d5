#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <utility>
#include <variant>

#include "Git/GitDiffScope.h"
#include "Git/PullRequestContext.h"
#include "Support/JsonDecoding.h"

namespace tavlon {

// What one tab compares. Every URL is a file URL kept as an absolute path (see FileURL.h) and
// held exactly as its creator made it: equality is textual, so a trailing "/" or a symbolic
// link on the way makes two requests differ.
struct ComparisonRequest {
    struct FileDiff {
        QString left;
        QString right;
        bool operator==(const FileDiff&) const = default;
    };
    // A three-way merge of local and remote against base, written to output. The output is
    // not an input: it need not exist before the merge is saved.
    struct Merge {
        QString base;
        QString local;
        QString remote;
        QString output;
        QUuid jobID;
        bool operator==(const Merge&) const = default;
    };
    struct FolderDiff {
        QString left;
        QString right;
        bool operator==(const FolderDiff&) const = default;
    };
    struct GitChanges {
        QString repo;
        GitDiffScope scope;
        std::optional<PullRequestContext> pullRequest;
        bool operator==(const GitChanges&) const = default;
    };
    // A review of the file pairs a manifest file lists.
    struct PairsReview {
        QString manifest;
        bool operator==(const PairsReview&) const = default;
    };

    // The alternatives' order is the cases' declaration order, which the hash uses.
    using Case = std::variant<FileDiff, Merge, FolderDiff, GitChanges, PairsReview>;
    Case value;

    static ComparisonRequest fileDiff(const QString& left, const QString& right)
    {
        return { FileDiff { left, right } };
    }
    static ComparisonRequest merge(
        const QString& base, const QString& local, const QString& remote, const QString& output, const QUuid& jobID)
    {
        return { Merge { base, local, remote, output, jobID } };
    }
    static ComparisonRequest folderDiff(const QString& left, const QString& right)
    {
        return { FolderDiff { left, right } };
    }
    static ComparisonRequest gitChanges(const QString& repo, const GitDiffScope& scope,
        const std::optional<PullRequestContext>& pullRequest = std::nullopt)
    {
        return { GitChanges { repo, scope, pullRequest } };
    }
    static ComparisonRequest pairsReview(const QString& manifest) { return { PairsReview { manifest } }; }

    // A folderDiff when both paths are existing folders (links followed), else a fileDiff of
    // them; each path in its fileURLPath form (absolute, "/" after an existing folder), as tickets
    // name them, so the same two items always make the same request.
    static ComparisonRequest forItems(const QString& left, const QString& right);

    // The case's values, or null for another case. Only on a request that outlives the pointer:
    // asking a temporary would hand out a pointer into a request about to be destroyed.
    template <class C> const C* as() const& { return std::get_if<C>(&value); }
    template <class C> const C* as() const&& = delete;
    bool isFolderDiff() const { return as<FolderDiff>() != nullptr; }

    // (left, right); merges show local and remote, single-input cases their one input twice.
    std::pair<QString, QString> sideURLs() const;
    // What must exist for the comparison to open, in order.
    QList<QString> inputURLs() const;
    // Every input names an existing item of any kind (links followed).
    bool filesExist() const;

    QString title() const;
    // Whether a caller's title should replace title(): when the side names differ, and always
    // for a pairs review.
    bool prefersLabelTitle() const;

    // One member named after the case, holding the payload; "pullRequest" only when present.
    QJsonObject toJson() const;
    // Exactly one case member is required (others are ignored). URLs must be local "file:" URLs.
    static JsonDecoded<ComparisonRequest> fromJson(const QJsonObject& object);

    bool operator==(const ComparisonRequest&) const = default;
};

size_t qHash(const ComparisonRequest& request, size_t hashSeed = 0);

} // namespace tavlon
