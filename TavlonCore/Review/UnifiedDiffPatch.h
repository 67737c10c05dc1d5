#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace tavlon {

// A unified diff in memory: every file a patch touches, in the order the files end in the text.
struct UnifiedDiffPatch {
    struct Line {
        enum class Kind { context, removed, added };
        Kind kind = Kind::context;
        QString text; // without its prefix and without a line break

        bool operator==(const Line&) const = default;
    };

    struct Hunk {
        qint64 oldStart = 0; // 1-based, as in the hunk header
        qint64 oldCount = 0;
        qint64 newStart = 0;
        qint64 newCount = 0;
        QList<Line> lines;

        bool operator==(const Hunk&) const = default;
    };

    struct File {
        enum class Status { added, deleted, modified, renamed };
        QString path;    // the new path (a deleted file: its old path)
        QString oldPath; // the old path (an added file: its path)
        Status status = Status::modified;
        QString renamedFrom; // the old path a `renamed` status carries
        bool isBinary = false;
        QList<Hunk> hunks;
        bool oldEndsWithoutNewline = false;
        bool newEndsWithoutNewline = false;

        bool operator==(const File&) const = default;
    };

    QList<File> files;

    bool operator==(const UnifiedDiffPatch&) const = default;
};

// Reads the output of git's diff, show and format-patch and of diff -u (also recursive), with or
// without git's extended headers. Never fails: foreign lines are skipped, a truncated hunk keeps
// what it has, and a text without a recognisable file gives no files. Lines end at line feeds; when
// every line feed of the text follows a carriage return (a patch made or mailed on Windows), those
// carriage returns belong to the line ends, otherwise a carriage return is line content.
UnifiedDiffPatch parseUnifiedDiff(const QString& text);

// The path after "--- " or "+++ ": a C-quoted name as git quotes it ("caf\303\251.txt" is
// café.txt), else the text up to its first tab; then one leading "a/" or "b/" removed ("/dev/null"
// stays). Quoted names are decoded the same way in the "diff --git", rename and copy lines.
QString cleanHeaderPath(const QString& text);

} // namespace tavlon
