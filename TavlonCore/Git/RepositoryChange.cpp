/*
 * Works out what differs between two git status outputs, joins successive differences into one,
 * and words the result for the user. Each output is reduced to path and staging state; a path is
 * changed when it is new or its state differs, and settled when it is gone from the newer output.
 * Joining keeps a path in only one of the two lists, which the file count relies on, since it adds
 * their sizes.
 */
#include "Git/RepositoryChange.h"
#include "Support/RawValueEnum.h"
#include "Support/CodePointOrder.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>

#include "Git/GitStatus.h"

namespace tavlon {

// Both raw value conversions below read this table, so a new operation needs an entry here, a
// larger array size and a case in phrase(). The specialization has to stand before the first use
// of the table.
template <> struct RawValueTable<RepositoryChange::Operation> {
    static constexpr std::array<RawValueCase<RepositoryChange::Operation>, 3> cases { {
        { RepositoryChange::Operation::merge, "merge" },
        { RepositoryChange::Operation::rebase, "rebase" },
        { RepositoryChange::Operation::cherryPick, "cherryPick" },
    } };
};

RepositoryChange RepositoryChange::derive(const QString& olderStatus, const QString& newerStatus, bool headMoved,
                                          std::optional<Operation> operationStarted)
{
    QHash<QString, StagingState> older;
    for (const GitStatusEntry& entry : GitStatus::parseText(olderStatus))
        older.insert(entry.path, entry.staging);

    RepositoryChange change;
    QSet<QString> current;
    for (const GitStatusEntry& entry : GitStatus::parseText(newerStatus)) {
        current.insert(entry.path);
        const auto before = older.constFind(entry.path);
        // A path missing from the older status counts as changed, whatever its staging state is
        // now.
        if (before == older.cend() || *before != entry.staging)
            change.changedPaths.append(entry.path);
    }
    for (auto it = older.cbegin(); it != older.cend(); ++it) {
        if (!current.contains(it.key()))
            change.settledPaths.append(it.key());
    }
    // QHash iterates in no fixed order; sorting makes equal inputs give equal lists, which
    // operator== compares in order.
    std::sort(change.settledPaths.begin(), change.settledPaths.end(), precedesInCodePointOrder);
    change.headMoved = headMoved;
    change.operationStarted = operationStarted;
    return change;
}

RepositoryChange RepositoryChange::merged(const RepositoryChange& later) const
{
    RepositoryChange result;
    result.changedPaths = changedPaths;
    QSet<QString> changed(changedPaths.cbegin(), changedPaths.cend());
    for (const QString& path : later.changedPaths) {
        if (!changed.contains(path)) {
            changed.insert(path);
            result.changedPaths.append(path);
        }
    }

    // By now `changed` holds the changed paths of both sides, so a path that changed in either
    // never lands in the settled list, whichever came first. With "a" changed here and settled in
    // `later`, the result lists "a" as changed only.
    QSet<QString> settled;
    for (const QStringList* list : {&settledPaths, &later.settledPaths}) {
        for (const QString& path : *list) {
            if (settled.contains(path))
                continue;
            settled.insert(path);
            if (!changed.contains(path))
                result.settledPaths.append(path);
        }
    }

    result.headMoved = headMoved || later.headMoved;
    result.operationStarted = operationStarted ? operationStarted : later.operationStarted;
    return result;
}

bool RepositoryChange::isEmpty() const
{
    return changedPaths.isEmpty() && settledPaths.isEmpty() && !headMoved && !operationStarted;
}

QString RepositoryChange::summary() const
{
    // A started operation outranks the file counts and a moved head, which the sentence then
    // leaves out.
    if (operationStarted)
        return phrase(*operationStarted) + QStringLiteral(" is in progress");
    const qsizetype count = fileCount();
    if (count == 0)
        return headMoved ? QStringLiteral("The branch moved") : QStringLiteral("The repository changed");

    // With one changed and two settled paths the text is "3 files moved". Settled paths alone read
    // as "committed" when the head moved and as "no longer changed" when it did not.
    QString ending;
    if (!changedPaths.isEmpty())
        ending = settledPaths.isEmpty() ? QStringLiteral(" changed") : QStringLiteral(" moved");
    else
        ending = headMoved ? QStringLiteral(" committed") : QStringLiteral(" no longer changed");
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + ending;
}

QString RepositoryChange::rawValue(Operation operation)
{
    // The namespace is spelled out because the plain name would find this member and call itself
    // without end.
    return tavlon::rawValue(operation);
}

std::optional<RepositoryChange::Operation> RepositoryChange::operationFromRawValue(QStringView text)
{
    return fromRawValue<Operation>(text);
}

QString RepositoryChange::phrase(Operation operation)
{
    switch (operation) {
    case Operation::merge:
        return QStringLiteral("A merge");
    case Operation::rebase:
        return QStringLiteral("A rebase");
    case Operation::cherryPick:
        return QStringLiteral("A cherry-pick");
    }
    // Reached only by a value outside the enumeration. Having no default case lets the compiler
    // warn about an operation that was not given a phrase.
    return {};
}

} // namespace tavlon
