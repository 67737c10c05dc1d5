#include "Review/UnifiedDiffPatch.h"

#include "Git/GitHunk.h"

#include <algorithm>
#include <utility>

namespace tavlon {

namespace {

using Line = UnifiedDiffPatch::Line;
using Hunk = UnifiedDiffPatch::Hunk;
using File = UnifiedDiffPatch::File;

// One name of a header line as git writes it: C-quoted from `from` (a double quote) to its closing
// quote. Octal escapes are bytes of the name's UTF-8 form; the other escapes are git's \a \b \f
// \n \r \t \v \" and \\. Nothing when no closing quote ends the name.
struct QuotedName {
    QString name;
    qsizetype end = 0; // just past the closing quote
};

bool isOctalDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('7'); }

std::optional<QuotedName> readQuoted(QStringView text, qsizetype from)
{
    QByteArray bytes;
    qsizetype run = from + 1; // start of the characters not yet copied
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            bytes += text.sliced(run, i - run).toUtf8();
            return QuotedName { QString::fromUtf8(bytes), i + 1 };
        }
        if (c != QLatin1Char('\\'))
            continue;
        bytes += text.sliced(run, i - run).toUtf8();
        if (++i >= text.size())
            return std::nullopt;
        const QChar escaped = text[i];
        if (escaped >= QLatin1Char('0') && escaped <= QLatin1Char('3') && i + 2 < text.size() && isOctalDigit(text[i + 1])
            && isOctalDigit(text[i + 2])) {
            bytes += char(((escaped.unicode() - u'0') << 6) | ((text[i + 1].unicode() - u'0') << 3)
                | (text[i + 2].unicode() - u'0'));
            i += 2;
        } else {
            static constexpr std::pair<char16_t, char> named[]
                = { { u'a', '\a' }, { u'b', '\b' }, { u'f', '\f' }, { u'n', '\n' }, { u'r', '\r' }, { u't', '\t' },
                      { u'v', '\v' } };
            const auto found = std::find_if(
                std::begin(named), std::end(named), [&](const auto& entry) { return entry.first == escaped.unicode(); });
            if (found != std::end(named))
                bytes += found->second;
            else
                bytes += text.sliced(i, 1).toUtf8(); // \" and \\ (git writes no other escape)
        }
        run = i + 1;
    }
    return std::nullopt;
}

// A name after "rename from " and its kin: C-quoted when git had to quote it, else as written.
QString headerName(QStringView text)
{
    if (text.startsWith(u'"')) {
        if (const auto quoted = readQuoted(text, 0); quoted && quoted->end == text.size())
            return quoted->name;
    }
    return text.toString();
}

QStringView withoutPrefix(QStringView name, QStringView prefix)
{
    return name.startsWith(prefix) ? name.sliced(prefix.size()) : name;
}

// The two names of a "diff --git " line, without their "a/" and "b/". Either may be C-quoted; two
// bare names may hold spaces, and then git writes the same name twice (only a rename or a copy
// names two files, and those carry their names on lines of their own too).
std::optional<std::pair<QString, QString>> gitHeaderNames(QStringView rest)
{
    const auto pair = [](QStringView oldName, QStringView newName) {
        return std::pair { withoutPrefix(oldName, u"a/").toString(), withoutPrefix(newName, u"b/").toString() };
    };
    if (rest.startsWith(u'"')) {
        const auto first = readQuoted(rest, 0);
        if (!first || first->end >= rest.size() || rest[first->end] != u' ')
            return std::nullopt;
        return pair(first->name, headerName(rest.sliced(first->end + 1)));
    }
    if (rest.endsWith(u'"')) {
        for (qsizetype at = rest.lastIndexOf(u" \""); at > 0; at = rest.lastIndexOf(u" \"", at - 1)) {
            if (const auto second = readQuoted(rest, at + 1); second && second->end == rest.size())
                return pair(rest.first(at), second->name);
        }
    }
    if (rest.size() % 2 == 1) {
        const qsizetype half = rest.size() / 2;
        const QStringView oldName = rest.first(half);
        const QStringView newName = rest.sliced(half + 1);
        if (rest[half] == u' ' && withoutPrefix(oldName, u"a/") == withoutPrefix(newName, u"b/"))
            return pair(oldName, newName);
    }
    const qsizetype split = rest.lastIndexOf(u" b/");
    if (split < 0)
        return std::nullopt;
    return pair(rest.first(split), rest.sliced(split + 1));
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
        if (hasFileOpen_
            && (!hunks_.isEmpty() || isBinary_ || renamedFrom_ || copiedFrom_ || declaredAdded_ || declaredDeleted_))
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
                if (auto names = gitHeaderNames(QStringView(line).sliced(11))) {
                    headerOldPath_ = std::move(names->first);
                    headerNewPath_ = std::move(names->second);
                }
            }
        } else if (line.startsWith(QLatin1String("new file mode"))) {
            declaredAdded_ = true;
        } else if (line.startsWith(QLatin1String("deleted file mode"))) {
            declaredDeleted_ = true;
        } else if (line.startsWith(QLatin1String("rename from "))) {
            renamedFrom_ = headerName(QStringView(line).sliced(12));
        } else if (line.startsWith(QLatin1String("rename to "))) {
            newPath_ = headerName(QStringView(line).sliced(10));
        } else if (line.startsWith(QLatin1String("copy from "))) {
            copiedFrom_ = headerName(QStringView(line).sliced(10));
        } else if (line.startsWith(QLatin1String("copy to "))) {
            newPath_ = headerName(QStringView(line).sliced(8));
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
        const QString rawOld = oldPath_.value_or(
            renamedFrom_.value_or(copiedFrom_.value_or(headerOldPath_.value_or(newPath_.value_or(QString())))));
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
    std::optional<QString> copiedFrom_; // a copy shows the file it was copied from as its old side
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
    // git follows a quoted name, or a bare one holding a space, with a tab; diff -u follows every
    // name with a tab and a time stamp.
    const auto quoted = text.startsWith(QLatin1Char('"')) ? readQuoted(text, 0) : std::nullopt;
    QString path = quoted ? quoted->name : text.section(QLatin1Char('\t'), 0, 0);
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
