#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <QtCore/QByteArrayView>

#include <memory>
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
// recognisable file gives no files. A change of a file's mode alone is a modified file without
// hunks. Lines end at line feeds; when every line feed of the text follows a carriage return (a
// patch made or mailed on Windows), those carriage returns belong to the line ends, otherwise a
// carriage return is line content. The text is UTF-8: a byte order mark
// at its start is dropped, and a sequence that is not UTF-8 reads as U+FFFD. A series of mails
// (format-patch) is read as git am splits it: each mail's headers and message, from its "From "
// line to where its patch begins, belong to no file, whatever hunk headers or diffs they quote.
//
// Names are the files' names within their trees, every byte kept (a name that is not UTF-8 holds
// GitPathBytes' escapes; a leading byte order mark stays). One git command writes one pair of
// prefixes for all its headers ("a/" and "b/", the mnemonic "i/", "w/", "c/", "o/", any pair given
// with --src-prefix and --dst-prefix, or none with --no-prefix), so the pair is decided over the
// whole patch and taken off every name that bears it: a rename's or copy's own names tell it; else
// two differing names of one file tell a differing pair; else a header naming one path twice tells
// that there is none, as git's own pairs always differ. Where headers tell different things, the
// reading under which the most headers agree with their "--- ", "+++ ", rename and copy lines
// holds; where none tells anything, a header is read as git apply -p1 reads it. Names of other
// diffs lose the folders the two trees begin with ("old/x" and "new/x" name x), the same folders
// for every file of one patch (git diff --no-index of two folders too, its renames and the files
// it adds and removes), so a rename is only ever a real change of name. A
// plain diff of a file and its backup ("x.c.orig" and "x.c") changes the file. "Only in" lines
// alone name their trees: the two folders they name (the older told by a diff command line that
// names both, else by names such as "old" and "new", "x.orig" and "x", or "v1" and "v2").
UnifiedDiffPatch parseUnifiedDiff(const QString& text);

// The text of a piece of a patch as the reader reads it: UTF-8, U+FFFD for each sequence that is not,
// a byte order mark kept as the character it is (only the text's own first one is dropped).
QString unifiedDiffText(QByteArrayView bytes);

// Takes the lines of every hunk as the reader reads them, in place of the hunks that would keep
// them: a patch larger than memory should hold is written out as it is read.
class UnifiedDiffLineSink {
public:
    virtual ~UnifiedDiffLineSink() = default;
    // A hunk of the entry numbered `entry` begins (its header; its lines follow). Entries are
    // numbered from 0 in the order they end in the text, as UnifiedDiffReader::File::entry names them.
    virtual void hunkBegan(qsizetype entry, const UnifiedDiffPatch::Hunk& hunk) = 0;
    // One line of that hunk, without its prefix and line end, as the text holds it (UTF-8 or not).
    virtual void hunkLine(UnifiedDiffPatch::Line::Kind kind, QByteArrayView text) = 0;
    // The entry's last hunk was read: whether each side's last line lacks its final newline.
    virtual void entryEnded(bool oldEndsWithoutNewline, bool newEndsWithoutNewline) = 0;
};

// The reader of parseUnifiedDiff, fed a piece at a time (a patch too large to hold twice is read
// from its file in slices). With a sink, hunks keep their headers but hand their lines to the sink.
class UnifiedDiffReader {
public:
    // A file of the patch and the entry of the text it was read from.
    struct File {
        qsizetype entry = 0;
        UnifiedDiffPatch::File file;
    };

    explicit UnifiedDiffReader(UnifiedDiffLineSink* sink = nullptr);
    ~UnifiedDiffReader();
    UnifiedDiffReader(const UnifiedDiffReader&) = delete;
    UnifiedDiffReader& operator=(const UnifiedDiffReader&) = delete;

    // Reads bytes of the text, in order, in pieces of any size.
    void read(QByteArrayView bytes);
    // The text ended: its files, named.
    QList<File> finish();

    // Whether every line feed of a text follows a carriage return; the reader must be told before it
    // reads. Fed the whole text in pieces; answers false as soon as one line feed does not.
    class LineEnds {
    public:
        void read(QByteArrayView bytes);
        bool areWindows() const { return feeds_ > 0 && !bare_; }
        bool isSettled() const { return bare_; }

    private:
        qint64 feeds_ = 0;
        bool bare_ = false;
        char last_ = 0;
    };
    void setWindowsLineEnds(bool windows) { windows_ = windows; }

private:
    void feedLine(QByteArrayView line, bool ended);

    class Parser;
    std::unique_ptr<Parser> parser_;
    QByteArray partial_; // the start of a line that the next piece ends
    bool windows_ = false;
    bool started_ = false;
};

} // namespace tavlon
