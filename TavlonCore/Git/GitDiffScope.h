#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include "Support/JsonDecoding.h"

namespace tavlon {

// Which changes of a repository a review shows. Persisted as {"kind", "ref"?, "base"?, "head"?}.
struct GitDiffScope {
    enum class Kind { workingTree, staged, vsRef, range };

    Kind kind = Kind::workingTree;
    QString ref;   // vsRef only
    QString base;  // range only
    QString head;  // range only

    static GitDiffScope workingTree() { return {}; }
    static GitDiffScope staged() { return {Kind::staged, {}, {}, {}}; }
    static GitDiffScope vsRef(const QString& ref) { return {Kind::vsRef, ref, {}, {}}; }
    static GitDiffScope range(const QString& base, const QString& head) { return {Kind::range, {}, base, head}; }

    // "Working Tree", "Staged", "vs <ref>", or "<base> .. <head>" with full commit ids shortened to 8.
    QString title() const;

    // Writes "kind" and only the payload keys of the case.
    QJsonObject toJson() const;
    // A missing or mistyped "kind" and a missing payload key are errors; an unknown kind is the working tree.
    static JsonDecoded<GitDiffScope> fromJson(const QJsonObject& object);

    bool operator==(const GitDiffScope&) const = default;
};

size_t qHash(const GitDiffScope& scope, size_t hashSeed = 0);

} // namespace tavlon
