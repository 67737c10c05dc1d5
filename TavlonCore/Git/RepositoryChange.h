#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <optional>

namespace tavlon {

// What changed in a watched repository between two confirmed readings, and one sentence for the user.
struct RepositoryChange {
    enum class Operation { merge, rebase, cherryPick };

    QStringList changedPaths;  // new in the status, or with another staging state; in the newer status's order
    QStringList settledPaths;  // in the older status, gone from the newer one; ascending by code point
    bool headMoved = false;    // HEAD names another commit than before
    std::optional<Operation> operationStarted;  // in progress now and not before

    // Compares two outputs of "status --porcelain -z" (as text) by path and staging state only: a
    // file that goes from modified to deleted in the working tree, both unstaged, is no change.
    static RepositoryChange derive(const QString& olderStatus, const QString& newerStatus, bool headMoved,
                                   std::optional<Operation> operationStarted);

    // This change followed by `later`: paths changed in either (a path that settled and then changed
    // again counts as changed), head moved in either, and this change's started operation first.
    RepositoryChange merged(const RepositoryChange& later) const;

    bool isEmpty() const;
    qsizetype fileCount() const { return changedPaths.size() + settledPaths.size(); }

    // "A rebase is in progress", "The branch moved", "The repository changed", "1 file changed",
    // "3 files committed", "2 files no longer changed", "4 files moved".
    QString summary() const;

    // "merge", "rebase", "cherryPick"; any other text gives no operation.
    static QString rawValue(Operation operation);
    static std::optional<Operation> operationFromRawValue(QStringView text);
    // "A merge", "A rebase", "A cherry-pick".
    static QString phrase(Operation operation);

    bool operator==(const RepositoryChange&) const = default;
};

} // namespace tavlon
