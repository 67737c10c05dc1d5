#pragma once

#include <QtCore/QHash>
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "Git/GitCommit.h"

namespace tavlon {

// Which commit last changed one line of a blamed file.
struct BlameLine {
    QString sha; // 40 hexadecimal digits, or `uncommittedSHA()`
    int lineNumber = 0; // 1-based, in the blamed version; 0 where no blame record filled the entry

    // Forty "0": the hash git gives lines that are not committed yet.
    static const QString& uncommittedSHA();

    bool isUncommitted() const { return sha == uncommittedSHA(); }

    bool operator==(const BlameLine&) const = default;
};

size_t qHash(const BlameLine& line, size_t hashSeed = 0);

// The blame of one file: one entry per line and the commits the blame named, keyed by hash.
struct BlameResult {
    QList<BlameLine> lines; // element i describes line i + 1
    QHash<QString, GitCommit> commits; // by 40-character hash

    // The entry of a 0-based line index; nothing outside the file.
    std::optional<BlameLine> line(qsizetype index) const;

    // The commit of a 0-based line index; nothing outside the file, for an uncommitted line, or
    // when the blame did not describe the commit.
    std::optional<GitCommit> commit(qsizetype index) const;

    bool operator==(const BlameResult&) const = default;
};

} // namespace tavlon
