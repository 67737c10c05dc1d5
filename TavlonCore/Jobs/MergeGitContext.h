#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

namespace tavlon {

// What git is doing around a conflicted three-way merge: the operation in progress, the current
// branch, the name of what is brought in, the first line of the merge message and the two
// commits involved. Read by running git in the folder of the merge's output file, with a small
// runner of its own (not the application's git layer). Nothing is ever reported: when anything
// needed is missing there is no context.
struct MergeGitContext {
    enum class Operation { merge, rebase, cherryPick };

    struct Commit {
        std::optional<QString> shortSHA;
        std::optional<QString> authorName;
        std::optional<QDateTime> authorDate; // UTC
        std::optional<QString> subject;

        // At least one field is present.
        bool hasDetails() const { return shortSHA || authorName || authorDate || subject; }
        bool operator==(const Commit&) const = default;
    };

    Operation operation = Operation::merge;
    std::optional<QString> currentBranch; // the branch of HEAD, or the short commit of a detached HEAD
    std::optional<QString> sourceBranch; // git's name for the incoming commit, cut before "~" or "^"
    std::optional<QString> description; // merges only: the first non-empty line of MERGE_MSG
    Commit head;
    Commit incoming;

    // "merge", "rebase", "cherryPick".
    static QString rawValue(Operation operation);
    static std::optional<Operation> operationFromRawValue(const QString& text);
    // "Conflict during Merge|Rebase|Cherry-pick".
    static QString conflictTitle(Operation operation);
    // "Merging", "Rebasing", "Cherry-picking".
    static QString progressVerb(Operation operation);

    // "Version from <currentBranch>" / "Version from <sourceBranch>", absent with their field.
    std::optional<QString> localCaption() const;
    std::optional<QString> incomingCaption() const;

    // Runs `program` (the application passes /usr/bin/env, which finds git on the search path)
    // as "git -C <folder of outputPath> …" several times and reads MERGE_MSG. Nothing when git is
    // missing, the folder is outside a working tree, or no merge, rebase or cherry-pick is in
    // progress; a later git failure only leaves its field absent. Blocks while git runs: call it
    // from a background task. Safe on any thread.
    static std::optional<MergeGitContext> load(
        const QString& outputPath, const QString& program = QStringLiteral("/usr/bin/env"));

    bool operator==(const MergeGitContext&) const = default;
};

size_t qHash(const MergeGitContext::Commit& commit, size_t hashSeed = 0);
size_t qHash(const MergeGitContext& context, size_t hashSeed = 0);

} // namespace tavlon
