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
        // Named by the patch alone (diff's "Only in <folder>: <name>"): a file or folder on one side
        // whose contents the patch does not hold.
        bool isListedOnly = false;
        QList<Hunk> hunks;
        bool oldEndsWithoutNewline = false;
        bool newEndsWithoutNewline = false;

        bool operator==(const File&) const = default;
    };

    QList<File> files;

    bool operator==(const UnifiedDiffPatch&) const = default;
};

// Reads the output of git's diff, show and format-patch and of diff -u (also recursive, with its
// "Binary files … differ" and "Only in …" lines), with or without git's extended headers. Never
// fails: foreign lines are skipped, a truncated hunk keeps what it has, and a text without a
// recognisable file gives no files. Lines end at line feeds; when every line feed of the text
// follows a carriage return (a patch made or mailed on Windows), those carriage returns belong to
// the line ends, otherwise a carriage return is line content.
//
// Names are the files' names within their trees: a git header tells whether its names carry a
// prefix ("a/", "i/", any other with --src-prefix) or none (--no-prefix), and the prefix is taken
// off; names of other diffs lose the folders the two trees begin with ("old/x" and "new/x" name x),
// the same folders for every file of one patch, so a rename is only ever a real change of name.
UnifiedDiffPatch parseUnifiedDiff(const QString& text);

} // namespace tavlon
