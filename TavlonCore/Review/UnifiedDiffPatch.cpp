#include "Review/UnifiedDiffPatch.h"

#include "Git/GitHunk.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <utility>

namespace tavlon {

namespace {

using Line = UnifiedDiffPatch::Line;
using Hunk = UnifiedDiffPatch::Hunk;
using File = UnifiedDiffPatch::File;

const QString devNull = QStringLiteral("/dev/null");

// One name of a header line as git (and GNU diff, for a name with a space or a byte it will not
// print) writes it: C-quoted from `from` (a double quote) to its closing quote. Octal escapes are
// bytes of the name's UTF-8 form; the other escapes are \a \b \f \n \r \t \v, \" and \\. Nothing
// when no closing quote ends the name.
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
                bytes += text.sliced(i, 1).toUtf8(); // \" and \\ (and \? of a C quoting)
        }
        run = i + 1;
    }
    return std::nullopt;
}

// A name after "rename from " and its kin: C-quoted when the tool had to quote it, else as written.
QString headerName(QStringView text)
{
    if (text.startsWith(u'"')) {
        if (const auto quoted = readQuoted(text, 0); quoted && quoted->end == text.size())
            return quoted->name;
    }
    return text.toString();
}

// The name of a "--- " or "+++ " line and the time stamp after it. A quoted name ends at its
// closing quote, a bare one at the first tab (git follows a name holding a space with a tab; diff
// follows every name with a tab and its time stamp).
struct StampedName {
    QString name;
    QString stamp;
};

StampedName stampedName(QStringView text)
{
    if (text.startsWith(u'"')) {
        if (const auto quoted = readQuoted(text, 0)) {
            QStringView rest = text.sliced(quoted->end);
            if (rest.startsWith(u'\t'))
                rest = rest.sliced(1);
            return { quoted->name, rest.toString() };
        }
    }
    const qsizetype tab = text.indexOf(u'\t');
    if (tab < 0)
        return { text.toString(), {} };
    return { text.first(tab).toString(), text.sliced(tab + 1).toString() };
}

// diff -N stands in an empty file for one that is missing and gives it the epoch as its time,
// in the local zone ("1970-01-01 00:00:00.000000000 +0000", "1970-01-01 01:00:00 +0100").
bool isEpochStamp(const QString& stamp)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)(?:\.(\d+))?(?: ([+-])(\d\d)(\d\d))?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(stamp);
    if (!match.hasMatch())
        return false;
    if (match.capturedLength(7) > 0 && match.captured(7).count(QLatin1Char('0')) != match.capturedLength(7))
        return false;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return false;
    const qint64 days = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    qint64 seconds
        = days * 86400 + match.captured(4).toInt() * 3600 + match.captured(5).toInt() * 60 + match.captured(6).toInt();
    if (match.capturedLength(8) > 0) {
        const qint64 offset = match.captured(9).toInt() * 3600 + match.captured(10).toInt() * 60;
        seconds -= match.captured(8) == QLatin1String("-") ? -offset : offset;
    }
    return seconds == 0;
}

// What the reader collects before it names anything: one file's part of the text, an "Only in"
// line or a "Binary files … differ" line of diff -r, in the order they end in the text. Names
// stay as written (unquoted) until every file is known.
struct Entry {
    enum class Kind { file, onlyIn, binaryLine };
    Kind kind = Kind::file;
    QString text; // the rest of an "Only in " or "Binary files " line

    std::optional<QString> gitHeader; // the rest of a "diff --git " line
    std::optional<QString> minusName;
    std::optional<QString> plusName;
    bool minusEpoch = false;
    bool plusEpoch = false;
    std::optional<QString> renamedFrom;
    std::optional<QString> renamedTo;
    std::optional<QString> copiedFrom; // a copy shows the file it was copied from as its old side
    std::optional<QString> copiedTo;
    bool declaredAdded = false;
    bool declaredDeleted = false;
    bool isBinary = false;
    QList<Hunk> hunks;
    bool oldNoNewline = false;
    bool newNoNewline = false;
};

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
            && (!entry_.hunks.isEmpty() || entry_.isBinary || entry_.renamedFrom || entry_.copiedFrom
                || entry_.declaredAdded || entry_.declaredDeleted))
            entries_.append(std::move(entry_));
        entry_ = Entry {};
        hasFileOpen_ = false;
        hunk_.reset();
        lastTouchedOld_ = lastTouchedNew_ = false;
    }

    QList<Entry> takeEntries() { return std::move(entries_); }

private:
    void markNoNewline()
    {
        if (lastTouchedOld_)
            entry_.oldNoNewline = true;
        if (lastTouchedNew_)
            entry_.newNoNewline = true;
    }

    void feedHeader(const QString& line)
    {
        // Every header of diff ("diff -ruN", "diff -Naur", "diff -r -u", hg's "diff -r <rev>",
        // git's "diff --git") begins a file.
        if (line.startsWith(QLatin1String("diff -"))) {
            finishFile();
            hasFileOpen_ = true;
            if (line.startsWith(QLatin1String("diff --git ")))
                entry_.gitHeader = line.mid(11);
        } else if (line.startsWith(QLatin1String("new file mode"))) {
            entry_.declaredAdded = true;
        } else if (line.startsWith(QLatin1String("deleted file mode"))) {
            entry_.declaredDeleted = true;
        } else if (line.startsWith(QLatin1String("rename from "))) {
            entry_.renamedFrom = headerName(QStringView(line).sliced(12));
        } else if (line.startsWith(QLatin1String("rename to "))) {
            entry_.renamedTo = headerName(QStringView(line).sliced(10));
        } else if (line.startsWith(QLatin1String("copy from "))) {
            entry_.copiedFrom = headerName(QStringView(line).sliced(10));
        } else if (line.startsWith(QLatin1String("copy to "))) {
            entry_.copiedTo = headerName(QStringView(line).sliced(8));
        } else if (line.startsWith(QLatin1String("Binary files "))) {
            if (hasFileOpen_ && entry_.gitHeader) {
                entry_.isBinary = true;
            } else {
                // diff -r writes the line instead of a file's header and hunks: an entry of its own.
                finishFile();
                entries_.append(Entry { Entry::Kind::binaryLine, line.mid(13) });
            }
        } else if (line.startsWith(QLatin1String("Only in "))) {
            finishFile();
            entries_.append(Entry { Entry::Kind::onlyIn, line.mid(8) });
        } else if (line.startsWith(QLatin1String("GIT binary patch"))) {
            entry_.isBinary = true;
            hasFileOpen_ = true;
        } else if (line.startsWith(QLatin1String("--- "))) {
            // Two plain diffs one after the other: the second "--- " finishes the first file.
            if (hasFileOpen_ && entry_.minusName && (!entry_.hunks.isEmpty() || entry_.isBinary))
                finishFile();
            StampedName name = stampedName(QStringView(line).sliced(4));
            entry_.minusName = std::move(name.name);
            entry_.minusEpoch = isEpochStamp(name.stamp);
            hasFileOpen_ = true;
        } else if (line.startsWith(QLatin1String("+++ "))) {
            StampedName name = stampedName(QStringView(line).sliced(4));
            entry_.plusName = std::move(name.name);
            entry_.plusEpoch = isEpochStamp(name.stamp);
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
            entry_.hunks.append(std::move(*hunk_));
        hunk_.reset();
        remainingOld_ = remainingNew_ = 0;
    }

    QList<Entry> entries_;
    Entry entry_;
    bool hasFileOpen_ = false;
    std::optional<Hunk> hunk_;
    qint64 remainingOld_ = 0;
    qint64 remainingNew_ = 0;
    bool lastTouchedOld_ = false;
    bool lastTouchedNew_ = false;
    bool justCompletedHunk_ = false;
};

// ---- Names ----

using Components = QStringList;

Components components(QStringView path)
{
    Components parts;
    for (QStringView part : path.split(u'/', Qt::SkipEmptyParts))
        parts.append(part.toString());
    return parts;
}

// `name` goes on below `root` (or is `root` itself when `orEqual`).
bool isBelow(const Components& name, const Components& root, bool orEqual = false)
{
    return (orEqual ? name.size() >= root.size() : name.size() > root.size())
        && std::equal(root.begin(), root.end(), name.begin());
}

// The folders two trees begin with, as one file's two names show them: what comes before the
// longest run of last components the names share ("old" and "new" for old/sub/x and new/sub/x,
// "tmp/v1" and "tmp/v2" for /tmp/v1/x and /tmp/v2/x). None when the names share no last
// component, or are one name.
struct Roots {
    Components oldRoot;
    Components newRoot;

    qsizetype size() const { return oldRoot.size() + newRoot.size(); }
    bool operator==(const Roots&) const = default;
};

std::optional<Roots> treeRoots(const QString& oldName, const QString& newName)
{
    const Components before = components(oldName);
    const Components after = components(newName);
    qsizetype shared = 0;
    while (shared < before.size() && shared < after.size()
        && before[before.size() - 1 - shared] == after[after.size() - 1 - shared])
        ++shared;
    if (shared == 0 || (shared == before.size() && shared == after.size()))
        return std::nullopt;
    return Roots { before.first(before.size() - shared), after.first(after.size() - shared) };
}

// Git's default prefixes, taken off a name when nothing better tells what the prefixes are.
QString withoutDefaultPrefix(const QString& name)
{
    if (name.startsWith(QLatin1String("a/")) || name.startsWith(QLatin1String("b/")))
        return name.mid(2);
    return name;
}

// How the names of a "diff --git" header begin: with no prefix (--no-prefix: both names are the
// same text), with one folder each that is not part of the name ("a/" and "b/", the mnemonic
// "i/", "w/", "c/" and "o/", --src-prefix and --dst-prefix), or unknown.
enum class Prefix { none, one, unknown };

// A name without its prefix. With the prefixes unknown (git diff --no-index of two folders names
// "a/old/x" and "b/new/x"), git's own reading holds: one folder comes off, as git apply -p1 takes it.
QString withoutPrefix(const QString& name, Prefix prefix)
{
    if (prefix == Prefix::none || name == devNull)
        return name;
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    return slash < 0 ? name : name.mid(slash + 1);
}

struct GitHeader {
    QString oldName; // as written, prefix included
    QString newName;
    Prefix prefix = Prefix::unknown;
};

Prefix prefixOf(const QString& oldName, const QString& newName)
{
    if (oldName == newName)
        return Prefix::none;
    const qsizetype oldSlash = oldName.indexOf(QLatin1Char('/'));
    const qsizetype newSlash = newName.indexOf(QLatin1Char('/'));
    if (oldSlash > 0 && newSlash > 0
        && QStringView(oldName).sliced(oldSlash + 1) == QStringView(newName).sliced(newSlash + 1))
        return Prefix::one;
    return Prefix::unknown;
}

// The two names of a "diff --git " line. Either may be C-quoted. Two bare names may hold spaces;
// git then writes one name twice, with a prefix each or none (only a rename or a copy names two
// files, and those carry their names on lines of their own too).
std::optional<GitHeader> readGitHeader(QStringView rest)
{
    const auto header = [](QString oldName, QString newName) {
        const Prefix prefix = prefixOf(oldName, newName);
        return GitHeader { std::move(oldName), std::move(newName), prefix };
    };
    if (rest.startsWith(u'"')) {
        const auto first = readQuoted(rest, 0);
        if (!first || first->end >= rest.size() || rest[first->end] != u' ')
            return std::nullopt;
        return header(first->name, headerName(rest.sliced(first->end + 1)));
    }
    if (rest.endsWith(u'"')) {
        for (qsizetype at = rest.lastIndexOf(u" \""); at > 0; at = rest.lastIndexOf(u" \"", at - 1)) {
            if (const auto second = readQuoted(rest, at + 1); second && second->end == rest.size())
                return header(rest.first(at).toString(), second->name);
        }
    }
    const qsizetype half = rest.size() / 2;
    if (rest.size() % 2 == 1 && rest[half] == u' ' && rest.first(half) == rest.sliced(half + 1))
        return GitHeader { rest.first(half).toString(), rest.first(half).toString(), Prefix::none };
    // "<p>/<name> <q>/<name>": the split whose two names agree past their first folder. The old
    // name's rest grows with the split while the new name's shrinks, so one split at most fits.
    if (const qsizetype oldSlash = rest.indexOf(u'/'); oldSlash > 0) {
        qsizetype newSlash = oldSlash;
        for (qsizetype space = rest.indexOf(u' ', oldSlash + 1); space > 0; space = rest.indexOf(u' ', space + 1)) {
            if (newSlash <= space && (newSlash = rest.indexOf(u'/', space + 1)) < 0)
                break;
            const qsizetype oldRest = space - oldSlash - 1;
            if (newSlash == space + 1 || oldRest != rest.size() - newSlash - 1)
                continue;
            if (rest.sliced(oldSlash + 1, oldRest) == rest.sliced(newSlash + 1))
                return GitHeader { rest.first(space).toString(), rest.sliced(space + 1).toString(), Prefix::one };
        }
    }
    if (const qsizetype split = rest.lastIndexOf(u" b/"); split > 0)
        return GitHeader { rest.first(split).toString(), rest.sliced(split + 1).toString(), Prefix::unknown };
    // Two names of one file in two folders (git diff --no-index with other prefixes): the first
    // split whose names end in the same name. Only for a line of names of a usual length.
    if (rest.size() <= 8192) {
        for (qsizetype space = rest.indexOf(u' '); space > 0; space = rest.indexOf(u' ', space + 1)) {
            const QStringView oldName = rest.first(space);
            const QStringView newName = rest.sliced(space + 1);
            const QStringView oldLast = oldName.sliced(oldName.lastIndexOf(u'/') + 1);
            if (!oldLast.isEmpty() && newName.sliced(newName.lastIndexOf(u'/') + 1) == oldLast)
                return GitHeader { oldName.toString(), newName.toString(), Prefix::unknown };
        }
    }
    return std::nullopt;
}

// One entry's two names before the tree folders are known; none stands for /dev/null or a side
// the entry does not name.
struct Names {
    std::optional<QString> oldName;
    std::optional<QString> newName;
    bool settled = false; // git's rename or copy lines, or a header that told its prefixes
    bool fromGit = false; // a git header's prefixes are off already
};

std::optional<QString> realName(std::optional<QString> name)
{
    if (name && *name == devNull)
        return std::nullopt;
    return name;
}

Names gitNames(const Entry& entry)
{
    const std::optional<GitHeader> header = readGitHeader(*entry.gitHeader);
    const Prefix prefix = header ? header->prefix : Prefix::unknown;
    Names names;
    if (entry.minusName)
        names.oldName = withoutPrefix(*entry.minusName, prefix);
    else if (header)
        names.oldName = withoutPrefix(header->oldName, prefix);
    if (entry.plusName)
        names.newName = withoutPrefix(*entry.plusName, prefix);
    else if (header)
        names.newName = withoutPrefix(header->newName, prefix);
    names.settled = prefix != Prefix::unknown;
    names.fromGit = true;
    if (entry.renamedFrom || entry.copiedFrom) {
        names.oldName = entry.renamedFrom ? entry.renamedFrom : entry.copiedFrom;
        names.settled = true;
    }
    if (entry.renamedTo || entry.copiedTo)
        names.newName = entry.renamedTo ? entry.renamedTo : entry.copiedTo;
    names.oldName = realName(names.oldName);
    names.newName = realName(names.newName);
    // Two different names without a rename line (git diff --no-index of two folders) are one
    // file in two trees, as in the output of diff -r.
    if (names.oldName && names.newName && *names.oldName != *names.newName && !entry.renamedFrom && !entry.copiedFrom)
        names.settled = false;
    return names;
}

// "X and Y differ": the split whose two names end alike (diff -r compares files of one name), else
// the first.
Names binaryLineNames(const QString& text)
{
    QStringView rest(text);
    if (rest.endsWith(u" differ"))
        rest.chop(7);
    std::optional<std::pair<QString, QString>> first;
    for (qsizetype at = rest.indexOf(u" and "); at >= 0; at = rest.indexOf(u" and ", at + 1)) {
        std::pair<QString, QString> split { headerName(rest.first(at)), headerName(rest.sliced(at + 5)) };
        if (!first)
            first = split;
        if (split.first.section(QLatin1Char('/'), -1) == split.second.section(QLatin1Char('/'), -1)) {
            first = std::move(split);
            break;
        }
    }
    if (!first)
        return {};
    return Names { realName(first->first), realName(first->second), false };
}

// Every side of one entry has no lines: nothing of it is in the text.
bool sideIsEmpty(const Entry& entry, bool newSide)
{
    return std::all_of(entry.hunks.begin(), entry.hunks.end(),
        [&](const Hunk& hunk) { return (newSide ? hunk.newCount : hunk.oldCount) == 0; });
}

class Namer {
public:
    static constexpr qsizetype maximumTrees = 64;

    explicit Namer(QList<Entry> entries)
        : entries_(std::move(entries))
    {
        names_.reserve(entries_.size());
        for (const Entry& entry : entries_) {
            Names names;
            switch (entry.kind) {
            case Entry::Kind::file:
                if (entry.gitHeader)
                    names = gitNames(entry);
                else
                    names = Names { realName(entry.minusName), realName(entry.plusName), false };
                break;
            case Entry::Kind::binaryLine:
                names = binaryLineNames(entry.text);
                break;
            case Entry::Kind::onlyIn:
                break;
            }
            // One patch shows the folders of a few trees; a text of many unrelated diffs keeps the
            // first ones, so that naming stays linear in the number of files.
            if (!names.settled && names.oldName && names.newName && roots_.size() < maximumTrees) {
                if (auto roots = treeRoots(*names.oldName, *names.newName); roots && !roots_.contains(*roots))
                    roots_.append(std::move(*roots));
            }
            names_.append(std::move(names));
        }
        // The shortest folders first: a file moved between folders of two trees keeps its move.
        std::stable_sort(roots_.begin(), roots_.end(),
            [](const Roots& one, const Roots& other) { return one.size() < other.size(); });
    }

    QList<File> files()
    {
        QList<File> files;
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            if (std::optional<File> file = entries_[i].kind == Entry::Kind::onlyIn
                    ? listedOnly(entries_[i].text)
                    : named(std::move(entries_[i]), names_[i]))
                files.append(std::move(*file));
        }
        return files;
    }

private:
    void placeInTrees(Names& names) const
    {
        if (names.oldName && names.newName) {
            if (names.settled)
                return;
            if (*names.oldName == *names.newName)
                return;
            const Components before = components(*names.oldName);
            const Components after = components(*names.newName);
            if (before == after) {
                names.oldName = names.newName = before.join(QLatin1Char('/'));
                return;
            }
            for (const Roots& roots : roots_) {
                if (isBelow(before, roots.oldRoot) && isBelow(after, roots.newRoot)) {
                    names.oldName = before.sliced(roots.oldRoot.size()).join(QLatin1Char('/'));
                    names.newName = after.sliced(roots.newRoot.size()).join(QLatin1Char('/'));
                    return;
                }
            }
            if (names.oldName->startsWith(QLatin1String("a/")) && names.newName->startsWith(QLatin1String("b/"))) {
                names.oldName = names.oldName->mid(2);
                names.newName = names.newName->mid(2);
            }
            return;
        }
        // One name: the other side is /dev/null (or the entry is a file git adds or deletes in
        // a diff of two folders).
        std::optional<QString>& name = names.oldName ? names.oldName : names.newName;
        if (!name)
            return;
        if (roots_.isEmpty() && !names.fromGit) {
            name = withoutDefaultPrefix(*name);
            return;
        }
        const Components parts = components(*name);
        for (const Roots& roots : roots_) {
            const Components& root = names.oldName ? roots.oldRoot : roots.newRoot;
            if (!root.isEmpty() && isBelow(parts, root)) {
                name = parts.sliced(root.size()).join(QLatin1Char('/'));
                return;
            }
        }
    }

    std::optional<File> named(Entry&& entry, Names names) const
    {
        placeInTrees(names);
        // diff -N: a side with the epoch as its time and no lines is a missing file.
        const bool plain = entry.kind == Entry::Kind::file && !entry.gitHeader;
        const bool epochAdded = plain && entry.minusEpoch && !entry.hunks.isEmpty() && sideIsEmpty(entry, false);
        const bool epochDeleted = plain && entry.plusEpoch && !entry.hunks.isEmpty() && sideIsEmpty(entry, true);
        std::optional<QString>& oldName = names.oldName;
        std::optional<QString>& newName = names.newName;

        File file;
        if (!oldName || entry.declaredAdded || epochAdded) {
            file.status = File::Status::added;
        } else if (!newName || entry.declaredDeleted || epochDeleted) {
            file.status = File::Status::deleted;
        } else if (entry.renamedFrom) {
            file.status = File::Status::renamed;
            file.renamedFrom = *oldName;
        } else if (*oldName != *newName) {
            file.status = File::Status::renamed;
            file.renamedFrom = *oldName;
        }
        if (file.status == File::Status::added) {
            if (!newName)
                newName = oldName;
            oldName = newName;
        } else if (file.status == File::Status::deleted) {
            if (!oldName)
                oldName = newName;
            newName = oldName;
        }
        if (!newName || newName->isEmpty())
            return std::nullopt;
        file.path = *newName;
        file.oldPath = *oldName;
        file.isBinary = entry.isBinary || entry.kind == Entry::Kind::binaryLine;
        file.hunks = std::move(entry.hunks);
        file.oldEndsWithoutNewline = entry.oldNoNewline;
        file.newEndsWithoutNewline = entry.newNoNewline;
        return file;
    }

    // "Only in <folder>: <name>": added when the folder lies in the new tree, deleted when in the
    // old one; left out when the patch shows neither tree's folder.
    std::optional<File> listedOnly(const QString& text) const
    {
        for (qsizetype at = text.indexOf(QLatin1String(": ")); at > 0; at = text.indexOf(QLatin1String(": "), at + 1)) {
            const Components folder = components(QStringView(text).first(at));
            const QString name = text.mid(at + 2);
            if (name.isEmpty() || name.contains(QLatin1Char('/')))
                continue;
            for (const Roots& roots : roots_) {
                const bool inOld = isBelow(folder, roots.oldRoot, true);
                const bool inNew = isBelow(folder, roots.newRoot, true);
                if (!inOld && !inNew)
                    continue;
                const bool added = inNew && (!inOld || roots.newRoot.size() > roots.oldRoot.size());
                const Components& root = added ? roots.newRoot : roots.oldRoot;
                Components path = folder.sliced(root.size());
                path.append(name);
                File file;
                file.status = added ? File::Status::added : File::Status::deleted;
                file.path = file.oldPath = path.join(QLatin1Char('/'));
                file.isListedOnly = true;
                return file;
            }
        }
        return std::nullopt;
    }

    QList<Entry> entries_;
    QList<Names> names_;
    QList<Roots> roots_;
};

} // namespace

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
    return UnifiedDiffPatch { Namer(parser.takeEntries()).files() };
}

} // namespace tavlon
