#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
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

// One changed file as "diff --raw -z --no-abbrev" lists it: its record and the objects of its sides.
struct GitRawRecord {
    GitNameStatusRecord record;
    QByteArray oldMode;    // "100644", "120000" (a symbolic link), "160000" (a submodule); "000000": no side
    QByteArray newMode;
    QByteArray oldObject;  // the full object id; all zeros where git names none (a side in the work tree)
    QByteArray newObject;

    // Whether an id is git's "no object" (all zeros).
    static bool isNone(const QByteArray& object);
    static bool isSubmodule(const QByteArray& mode) { return mode == "160000"; }
    // The mode of a side that does not exist (an added file's old side, an unmerged path's staged side).
    static constexpr const char* noMode = "000000";

    bool operator==(const GitRawRecord&) const = default;
};

// Reads git's NUL-separated name-status output ("diff"/"log"/"show" with "--name-status -z").
// Pure functions of bytes; safe on any thread.
namespace GitNameStatus {

// The output split at every NUL byte, empty pieces dropped, each piece decoded as UTF-8 with
// U+FFFD for ill-formed bytes and a leading byte order mark kept, or by `decode` where given (the review passes GitPathBytes::decode to
// keep the bytes of names that are not UTF-8). Paths are neither unquoted nor trimmed.
QStringList fields(const QByteArray& output, QString (*decode)(QByteArrayView) = nullptr);

// The records in output order. A status field is followed by its path, or for "R…" and "C…" (with
// their similarity digits) by the old path and then the new one. A merge's field of one letter per
// parent ("MM", "RM") is followed by the merged path only; its status is the first letter's, "R" and
// "C" there counting as modified. A listing cut off inside a record
// ends before that record. Never fails.
// `decode` as for `fields` (the commit log passes GitPathBytes::decode, so a name that is not UTF-8
// keeps its bytes and is shown apart from every other).
QList<GitNameStatusRecord> parse(const QByteArray& output, QString (*decode)(QByteArrayView) = nullptr);

// The records of a raw listing in output order: a ":<mode> <mode> <id> <id> <status>" field, then the
// path, or for "R…" and "C…" the old path and then the new one. Paths keep bytes that are not UTF-8
// (`GitPathBytes`), so that the files can be read under their real names. A listing cut off inside a record ends
// before that record; a field that is not a raw header is skipped. Never fails.
QList<GitRawRecord> parseRaw(const QByteArray& output);

// "A" added, "D" deleted, "T" typeChanged, any other text modified ("R" and "C" included, which
// `parse` handles itself; "U", an unmerged path, and letters git may add later are modifications).
GitChangeStatus statusForLetter(QStringView letter);

} // namespace GitNameStatus

} // namespace tavlon
