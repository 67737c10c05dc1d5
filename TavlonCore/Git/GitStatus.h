#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "Git/StagingState.h"

namespace tavlon {

// One file of git's short status.
struct GitStatusEntry {
    QString path;                    // for a rename or copy, the new path
    std::optional<QString> oldPath;  // for a rename or copy, the path the file came from
    StagingState staging = StagingState::unstaged;
    bool isUntracked = false;  // status letters "??"

    bool operator==(const GitStatusEntry&) const = default;
};

size_t qHash(const GitStatusEntry& entry, size_t hashSeed = 0);

// Reads the output of "status --porcelain -z": NUL-terminated records of two status letters (X, the
// index against HEAD; Y, the working tree against the index), a blank and the path; a rename or copy
// ("R" or "C" in either letter) is followed by one more field, the path it came from.
// Staging: "?" untracked and unstaged; "!" or a blank X unstaged; otherwise a blank Y staged and any
// other Y partial (conflicts such as "UU" or "AA" read as partial). Pure functions; any thread.
namespace GitStatus {

// The entries in output order. Fields are cut at every NUL byte (empty ones kept, and skipped as
// records) and decoded as UTF-8, a byte that is not UTF-8 kept as `GitPathBytes` keeps it (so the
// paths match the change scanner's). A field too short to be a record,
// or without the blank after the letters, is skipped. Paths are kept exactly as written.
QList<GitStatusEntry> parse(const QByteArray& output);

// The same, for output already decoded as text (cut at every NUL character).
QList<GitStatusEntry> parseText(const QString& output);

// Path to staging state, untracked files included (as unstaged); a path listed twice takes the
// state of its later record.
QHash<QString, StagingState> stagingByPath(const QByteArray& output);

} // namespace GitStatus

} // namespace tavlon
