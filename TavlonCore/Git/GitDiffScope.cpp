/*
 * Gives a diff scope its display title, its JSON form and its hash, and reads it back from JSON.
 * title(), toJson() and fromJson() each branch on the kind, so a new kind needs a case in all
 * three. The key and kind strings in toJson() and fromJson() have to stay in step, since they are
 * the persisted form.
 */
#include "Git/GitDiffScope.h"

#include "Git/GitCommit.h"

namespace tavlon {

namespace {

QString shown(const QString& revision)
{
    // Only full commit ids are cut, so a branch or tag name in a range title stays whole.
    return GitCommit::isFullSHA(revision) ? revision.left(8) : revision;
}

} // namespace

QString GitDiffScope::title() const
{
    switch (kind) {
    case Kind::workingTree:
        return QStringLiteral("Working Tree");
    case Kind::staged:
        return QStringLiteral("Staged");
    case Kind::vsRef:
        return QStringLiteral("vs ") + ref;
    case Kind::range:
        return shown(base) + QStringLiteral(" .. ") + shown(head);
    }
    return {};
}

QJsonObject GitDiffScope::toJson() const
{
    switch (kind) {
    case Kind::workingTree:
        return { { QStringLiteral("kind"), QStringLiteral("workingTree") } };
    case Kind::staged:
        return { { QStringLiteral("kind"), QStringLiteral("staged") } };
    case Kind::vsRef:
        return { { QStringLiteral("kind"), QStringLiteral("vsRef") }, { QStringLiteral("ref"), ref } };
    case Kind::range:
        return { { QStringLiteral("kind"), QStringLiteral("range") }, { QStringLiteral("base"), base },
            { QStringLiteral("head"), head } };
    }
    return {};
}

JsonDecoded<GitDiffScope> GitDiffScope::fromJson(const QJsonObject& object)
{
    const auto kind = json::requiredString(object, QStringLiteral("kind"));
    if (!kind)
        return std::unexpected(kind.error());
    if (*kind == QLatin1String("staged"))
        return staged();
    if (*kind == QLatin1String("vsRef")) {
        const auto ref = json::requiredString(object, QStringLiteral("ref"));
        if (!ref)
            return std::unexpected(ref.error());
        return vsRef(*ref);
    }
    if (*kind == QLatin1String("range")) {
        const auto base = json::requiredString(object, QStringLiteral("base"));
        if (!base)
            return std::unexpected(base.error());
        const auto head = json::requiredString(object, QStringLiteral("head"));
        if (!head)
            return std::unexpected(head.error());
        return range(*base, *head);
    }
    // "workingTree" has no test of its own and lands here together with the unknown kinds.
    return workingTree();
}

size_t qHash(const GitDiffScope& scope, size_t hashSeed)
{
    // Hashes the same four fields that the defaulted operator== compares, so equal scopes get
    // equal hashes.
    return qHashMulti(hashSeed, static_cast<int>(scope.kind), scope.ref, scope.base, scope.head);
}

} // namespace tavlon
