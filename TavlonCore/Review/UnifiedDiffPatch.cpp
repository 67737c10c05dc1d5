#include "Review/UnifiedDiffPatch.h"

#include "Git/GitHunk.h"

namespace tavlon {

namespace {

using Line = UnifiedDiffPatch::Line;
using Hunk = UnifiedDiffPatch::Hunk;
using File = UnifiedDiffPatch::File;

QString unquotePath(const QString& text)
{
    QString out;
    const QStringView inner = QStringView(text).mid(1, std::max<qsizetype>(text.size() - 2, 0));
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= inner.size())
            break; // a backslash at the very end is dropped
        const QChar escaped = inner[i];
        out += escaped == QLatin1Char('n') ? QChar(u'\n') : escaped == QLatin1Char('t') ? QChar(u'\t') : escaped;
    }
    return out;
}

class Parser {
public:
    void feed(const QString& line)
    {
        if (remainingOld_ > 0 || remainingNew_ > 0) {
            if (line.startsWith(QLatin1Char('\\'))) {
                markNoNewline();
                return;
            }
            if (line.startsWith(QLatin1Char('-')) && remainingOld_ > 0)
                return appendLine(Line::Kind::removed, line.mid(1));
            if (line.startsWith(QLatin1Char('+')) && remainingNew_ > 0)
                return appendLine(Line::Kind::added, line.mid(1));
            if (line.startsWith(QLatin1Char(' ')))
                return appendLine(Line::Kind::context, line.mid(1));
            if (line.isEmpty())
                return appendLine(Line::Kind::context, {});
            closeHunk(); // ends early; the line is a header line
        } else if (justCompletedHunk_ && line.startsWith(QLatin1Char('\\'))) {
            // The no-newline marker directly after the line that completed a hunk.
            justCompletedHunk_ = false;
            markNoNewline();
            return;
        }
        justCompletedHunk_ = false;
        feedHeader(line);
    }

    void finishFile()
    {
        closeHunk();
        if (hasFileOpen_ && (!hunks_.isEmpty() || isBinary_ || renamedFrom_ || declaredAdded_ || declaredDeleted_))
            record();
        *this = Parser { std::move(files_) };
    }

    QList<File> takeFiles() { return std::move(files_); }

    Parser() = default;

private:
    explicit Parser(QList<File>&& files) : files_(std::move(files)) { }

    void markNoNewline()
    {
        if (lastTouchedOld_)
            oldNoNewline_ = true;
        if (lastTouchedNew_)
            newNoNewline_ = true;
    }

    void feedHeader(const QString& line)
    {
        if (line.startsWith(QLatin1String("diff --git ")) || line.startsWith(QLatin1String("diff -r "))) {
            finishFile();
            hasFileOpen_ = true;
            if (line.startsWith(QLatin1String("diff --git "))) {
                const QString rest = line.mid(11);
                const qsizetype split = rest.lastIndexOf(QLatin1String(" b/"));
                if (split >= 0) {
                    QString old = rest.left(split);
                    if (old.startsWith(QLatin1String("a/")))
                        old.remove(0, 2);
                    headerOldPath_ = old;
                    headerNewPath_ = rest.mid(split + 3);
                }
            }
        } else if (line.startsWith(QLatin1String("new file mode"))) {
            declaredAdded_ = true;
        } else if (line.startsWith(QLatin1String("deleted file mode"))) {
            declaredDeleted_ = true;
        } else if (line.startsWith(QLatin1String("rename from "))) {
            renamedFrom_ = line.mid(12);
        } else if (line.startsWith(QLatin1String("rename to "))) {
            newPath_ = line.mid(10);
        } else if (line.startsWith(QLatin1String("Binary files ")) || line.startsWith(QLatin1String("GIT binary patch"))) {
            isBinary_ = true;
            hasFileOpen_ = true;
        } else if (line.startsWith(QLatin1String("--- "))) {
            // Two plain diffs one after the other: the second "--- " finishes the first file.
            if (hasFileOpen_ && oldPath_ && (!hunks_.isEmpty() || isBinary_))
                finishFile();
            oldPath_ = cleanHeaderPath(line.mid(4));
            hasFileOpen_ = true;
        } else if (line.startsWith(QLatin1String("+++ "))) {
            newPath_ = cleanHeaderPath(line.mid(4));
            hasFileOpen_ = true;
        } else if (line.startsWith(QLatin1String("@@ ")) || line.startsWith(QLatin1String("@@-"))) {
            if (!hasFileOpen_)
                return;
            const auto [oldRange, newRange] = GitPatch::parseHunkHeader(line);
            hunk_ = Hunk { oldRange.lowerBound, oldRange.count(), newRange.lowerBound, newRange.count(), {} };
            remainingOld_ = hunk_->oldCount;
            remainingNew_ = hunk_->newCount;
            lastTouchedOld_ = lastTouchedNew_ = false;
        }
    }

    void appendLine(Line::Kind kind, const QString& text)
    {
        if (!hunk_)
            return;
        hunk_->lines.append({ kind, text });
        switch (kind) {
        case Line::Kind::context:
            --remainingOld_;
            --remainingNew_;
            lastTouchedOld_ = lastTouchedNew_ = true;
            break;
        case Line::Kind::removed:
            --remainingOld_;
            lastTouchedOld_ = true;
            lastTouchedNew_ = false;
            break;
        case Line::Kind::added:
            --remainingNew_;
            lastTouchedOld_ = false;
            lastTouchedNew_ = true;
            break;
        }
        if (remainingOld_ <= 0 && remainingNew_ <= 0) {
            closeHunk();
            justCompletedHunk_ = true;
        }
    }

    void closeHunk()
    {
        if (hunk_)
            hunks_.append(std::move(*hunk_));
        hunk_.reset();
        remainingOld_ = remainingNew_ = 0;
    }

    void record()
    {
        const auto devNull = [](std::optional<QString> name) -> std::optional<QString> {
            if (name && *name == QLatin1String("/dev/null"))
                return std::nullopt;
            return name;
        };
        const QString rawOld = oldPath_.value_or(renamedFrom_.value_or(headerOldPath_.value_or(newPath_.value_or(QString()))));
        std::optional<QString> oldName = devNull(rawOld);
        std::optional<QString> newName = devNull(newPath_.value_or(headerNewPath_.value_or(rawOld)));

        File file;
        if (!oldName || declaredAdded_) {
            file.status = File::Status::added;
        } else if (!newName || declaredDeleted_) {
            file.status = File::Status::deleted;
        } else if (renamedFrom_) {
            file.status = File::Status::renamed;
            file.renamedFrom = *renamedFrom_;
        } else if (*oldName != *newName) {
            file.status = File::Status::renamed;
            file.renamedFrom = *oldName;
        }
        if (file.status == File::Status::added || file.status == File::Status::deleted) {
            if (!newName)
                newName = oldName;
            if (!newName && !oldName)
                return;
        }
        if (!newName || newName->isEmpty())
            return;
        file.path = *newName;
        file.oldPath = oldName.value_or(*newName);
        file.isBinary = isBinary_;
        file.hunks = std::move(hunks_);
        file.oldEndsWithoutNewline = oldNoNewline_;
        file.newEndsWithoutNewline = newNoNewline_;
        files_.append(std::move(file));
    }

    QList<File> files_;
    std::optional<QString> oldPath_;
    std::optional<QString> newPath_;
    std::optional<QString> headerOldPath_;
    std::optional<QString> headerNewPath_;
    std::optional<QString> renamedFrom_;
    bool declaredAdded_ = false;
    bool declaredDeleted_ = false;
    bool isBinary_ = false;
    QList<Hunk> hunks_;
    bool oldNoNewline_ = false;
    bool newNoNewline_ = false;
    bool hasFileOpen_ = false;
    std::optional<Hunk> hunk_;
    qint64 remainingOld_ = 0;
    qint64 remainingNew_ = 0;
    bool lastTouchedOld_ = false;
    bool lastTouchedNew_ = false;
    bool justCompletedHunk_ = false;
};

} // namespace

QString cleanHeaderPath(const QString& text)
{
    QString path;
    if (text.startsWith(QLatin1Char('"'))) {
        path = unquotePath(text);
    } else {
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        path = tab < 0 ? text : text.left(tab);
    }
    if (path == QLatin1String("/dev/null"))
        return path;
    if (path.startsWith(QLatin1String("a/")) || path.startsWith(QLatin1String("b/")))
        path.remove(0, 2);
    return path;
}

UnifiedDiffPatch parseUnifiedDiff(const QString& text)
{
    QList<QStringView> lines = QStringView(text).split(u'\n');
    // Windows line ends: when every line feed follows a carriage return, the carriage returns
    // are part of the line ends.
    const qsizetype feeds = lines.size() - 1;
    bool crlf = feeds > 0;
    for (qsizetype i = 0; crlf && i < feeds; ++i)
        crlf = lines[i].endsWith(u'\r');
    Parser parser;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (crlf && i < feeds)
            line.chop(1);
        parser.feed(line.toString());
    }
    parser.finishFile();
    return UnifiedDiffPatch { parser.takeFiles() };
}

} // namespace tavlon
