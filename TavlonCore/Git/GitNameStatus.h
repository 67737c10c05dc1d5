#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "Git/GitChangeStatus.h"

namespace tavlon {

// One changed file of a commit or a comparison, as "--name-status -z" lists it.
struct GitNameStatusRecord {
    GitChangeStatus status = GitChangeStatus::modified;  // never `untracked`
    QString path;                                        // the path after the change
    std::optional<QString> oldPath;                      // renames and copies only

    bool operator==(const GitNameStatusRecord&) const = default;
};

size_t qHash(const GitNameStatusRecord& record, size_t hashSeed = 0);

// Reads git's NUL-separated name-status output ("diff"/"log"/"show" with "--name-status -z").
// Pure functions of bytes; safe on any thread.
namespace GitNameStatus {

// The output split at every NUL byte, empty pieces dropped, each piece decoded as UTF-8 with
// U+FFFD for ill-formed bytes. Paths are neither unquoted nor trimmed.
QStringList fields(const QByteArray& output);

// The records in output order. A status field is followed by its path, or for "R…" and "C…" (with
// their similarity digits) by the old path and then the new one. A listing cut off inside a record
// ends before that record. Never fails.
QList<GitNameStatusRecord> parse(const QByteArray& output);

// "A" added, "D" deleted, "T" typeChanged, any other text modified ("R" and "C" included, which
// `parse` handles itself; "U", an unmerged path, and letters git may add later are modifications).
GitChangeStatus statusForLetter(QStringView letter);

} // namespace GitNameStatus

} // namespace tavlon
