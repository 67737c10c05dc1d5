#include "Review/UnifiedDiffPatch.h"

#include "Git/GitHunk.h"
#include "Git/GitPathBytes.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavlon {

namespace {

using Line = UnifiedDiffPatch::Line;
using Hunk = UnifiedDiffPatch::Hunk;
using File = UnifiedDiffPatch::File;

const QString devNull = QStringLiteral("/dev/null");

// One name of a header line as git (and GNU diff, for a name with a space or a byte it will not
// print) writes it: C-quoted from `from` (a double quote) to its closing quote. Octal escapes are
// bytes of the name's UTF-8 form; the other escapes are \a \b \f \n \r \t \v, \" and \\. Every
// byte is kept, as GitPathBytes keeps it (a name that is not UTF-8, a leading byte order mark).
// Nothing when no closing quote ends the name.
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
            bytes += GitPathBytes::encode(text.sliced(run, i - run));
            return QuotedName { GitPathBytes::decode(bytes), i + 1 };
        }
        if (c != QLatin1Char('\\'))
            continue;
        bytes += GitPathBytes::encode(text.sliced(run, i - run));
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
                bytes += GitPathBytes::encode(text.sliced(i, 1)); // \" and \\ (and \? of a C quoting)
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
    bool modeChanged = false; // "old mode" and "new mode" lines: a change even without hunks
    bool isBinary = false;
    qsizetype hunkCount = 0;
    bool oldSideHasLines = false; // a hunk header gives the old side lines
    bool newSideHasLines = false;
    QList<Hunk> hunks; // with their lines, unless a sink takes the lines
    bool oldNoNewline = false;
    bool newNoNewline = false;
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

// The prefixes one git command put before every name of its patch: --src-prefix before each old
// name, --dst-prefix before each new one ("a/" and "b/"; the mnemonic "c/", "i/", "w/" and "o/";
// any pair of the user's; none with --no-prefix). Git's own pairs always differ between the sides.
struct Prefixes {
    QString source;
    QString destination;

    bool operator==(const Prefixes&) const = default;
};

// The old and new name an entry writes with their prefixes: on its "--- " and "+++ " lines, or, for
// a side those lines leave out or give as /dev/null, in its "diff --git" header (which names an
// added or deleted file on both sides). None when the header cannot be split.
struct WrittenNames {
    std::optional<QString> oldName;
    std::optional<QString> newName;
};

// The two halves of a bare header "<old> <new>" that hold `oldName` or `newName` as written on the
// entry's other lines (a name may hold spaces: the side already known tells where the split is).
std::optional<std::pair<QString, QString>> splitAround(
    QStringView header, const std::optional<QString>& oldName, const std::optional<QString>& newName)
{
    if (oldName && header.size() > oldName->size() && header.startsWith(*oldName) && header[oldName->size()] == u' ')
        return std::pair { *oldName, header.sliced(oldName->size() + 1).toString() };
    if (newName && header.size() > newName->size() && header.endsWith(*newName)
        && header[header.size() - newName->size() - 1] == u' ')
        return std::pair { header.first(header.size() - newName->size() - 1).toString(), *newName };
    return std::nullopt;
}

WrittenNames writtenNames(const Entry& entry, const std::optional<GitHeader>& header)
{
    WrittenNames names { entry.minusName, entry.plusName };
    if (names.oldName && names.newName && *names.oldName != devNull && *names.newName != devNull)
        return names;
    const auto real = [](const std::optional<QString>& name) { return name && *name != devNull ? name : std::nullopt; };
    std::optional<std::pair<QString, QString>> halves;
    if (entry.gitHeader && !entry.gitHeader->startsWith(u'"') && !entry.gitHeader->endsWith(u'"'))
        halves = splitAround(*entry.gitHeader, real(names.oldName), real(names.newName));
    if (!halves && header)
        halves = std::pair { header->oldName, header->newName };
    if (!halves)
        return {};
    if (!names.oldName || *names.oldName == devNull)
        names.oldName = halves->first;
    if (!names.newName || *names.newName == devNull)
        names.newName = halves->second;
    return names;
}

// What one entry says of its patch's prefixes. A rename or a copy tells them exactly: its own
// names stand on lines of their own. A header naming one path twice tells that both sides have
// the same prefix, which for git's own prefixes means none. Two names that differ on a change of one
// file tell that the prefixes differ: they are what comes before the longest run of last
// components the two names share ("a/" and "b/" for "a/src/x" and "b/src/x"; "a/b/" and "c/" for
// "a/b/x" and "c/x").
struct PrefixEvidence {
    enum class Kind { nothing, renamed, sameTwice, differing };
    Kind kind = Kind::nothing;
    Prefixes prefixes;
};

// `written` is `name` behind a prefix: the prefix, or none.
std::optional<QString> prefixBefore(const QString& written, const QString& name)
{
    if (!written.endsWith(name))
        return std::nullopt;
    return written.first(written.size() - name.size());
}

PrefixEvidence prefixEvidence(const Entry& entry, const std::optional<GitHeader>& header)
{
    if (!entry.gitHeader)
        return {};
    const std::optional<QString>& from = entry.renamedFrom ? entry.renamedFrom : entry.copiedFrom;
    const std::optional<QString>& to = entry.renamedFrom ? entry.renamedTo : entry.copiedTo;
    if (from && to) {
        const auto tell = [&](const QString& oldName, const QString& newName) -> std::optional<Prefixes> {
            const auto source = prefixBefore(oldName, *from);
            const auto destination = prefixBefore(newName, *to);
            if (source && destination)
                return Prefixes { *source, *destination };
            return std::nullopt;
        };
        if (entry.minusName && entry.plusName && *entry.minusName != devNull && *entry.plusName != devNull) {
            if (const auto told = tell(*entry.minusName, *entry.plusName))
                return { PrefixEvidence::Kind::renamed, *told };
        }
        if (header) {
            if (const auto told = tell(header->oldName, header->newName))
                return { PrefixEvidence::Kind::renamed, *told };
        }
        // Bare names may hold spaces: every split of a bare header of a usual length is tried.
        const QStringView written = *entry.gitHeader;
        if (written.startsWith(u'"') || written.endsWith(u'"') || written.size() > 8192)
            return {};
        for (qsizetype space = written.indexOf(u' '); space > 0; space = written.indexOf(u' ', space + 1)) {
            if (const auto told = tell(written.first(space).toString(), written.sliced(space + 1).toString()))
                return { PrefixEvidence::Kind::renamed, *told };
        }
        return {};
    }
    const QStringView written = *entry.gitHeader;
    const qsizetype half = written.size() / 2;
    if (written.size() % 2 == 1 && written[half] == u' ' && written.first(half) == written.sliced(half + 1)
        && !(entry.minusName && entry.plusName && *entry.minusName != devNull && *entry.plusName != devNull
            && *entry.minusName != *entry.plusName))
        return { PrefixEvidence::Kind::sameTwice, {} };
    const WrittenNames names = writtenNames(entry, header);
    if (!names.oldName || !names.newName || *names.oldName == devNull || *names.newName == devNull)
        return {};
    if (*names.oldName == *names.newName)
        return { PrefixEvidence::Kind::sameTwice, {} };
    const QStringView before = *names.oldName;
    const QStringView after = *names.newName;
    qsizetype shared = 0; // characters of the longest run of whole last components both end with
    for (qsizetype length = 1; length <= std::min(before.size(), after.size()); ++length) {
        if (before[before.size() - length] != after[after.size() - length])
            break;
        const qsizetype oldAt = before.size() - length;
        const qsizetype newAt = after.size() - length;
        if ((oldAt == 0 || before[oldAt - 1] == u'/') && (newAt == 0 || after[newAt - 1] == u'/'))
            shared = length;
    }
    if (shared == 0 || before[before.size() - shared] == u'/')
        return {};
    return { PrefixEvidence::Kind::differing,
        { before.first(before.size() - shared).toString(), after.first(after.size() - shared).toString() } };
}

// An entry's names without the prefixes `prefixes`, when its names read that way: every name it
// writes begins with its side's prefix, a rename's or copy's names are its own names behind them,
// and the two names of a change of one file agree. None otherwise.
std::optional<Names> namesUnder(const Entry& entry, const std::optional<GitHeader>& header, const Prefixes& prefixes)
{
    if (!entry.gitHeader)
        return std::nullopt;
    const std::optional<QString>& from = entry.renamedFrom ? entry.renamedFrom : entry.copiedFrom;
    const std::optional<QString>& to = entry.renamedFrom ? entry.renamedTo : entry.copiedTo;
    WrittenNames written { entry.minusName, entry.plusName };
    const auto real = [](const std::optional<QString>& name) { return name && *name != devNull ? name : std::nullopt; };
    // A bare header splits where the prefixes say: "<source><old> <destination><new>", with the
    // two names one name unless the entry renames or copies.
    const QStringView line = *entry.gitHeader;
    std::optional<std::pair<QString, QString>> halves;
    if (!line.startsWith(u'"') && !line.endsWith(u'"')) {
        if (from && to) {
            if (line == QString(prefixes.source + *from + QLatin1Char(' ') + prefixes.destination + *to))
                halves = std::pair { prefixes.source + *from, prefixes.destination + *to };
        } else {
            const qsizetype twice = line.size() - prefixes.source.size() - prefixes.destination.size() - 1;
            const qsizetype length = twice / 2;
            if (twice > 0 && twice % 2 == 0 && line.startsWith(prefixes.source)
                && line[prefixes.source.size() + length] == u' '
                && line.sliced(prefixes.source.size() + length + 1).startsWith(prefixes.destination)
                && line.sliced(prefixes.source.size(), length) == line.sliced(line.size() - length))
                halves = std::pair { line.first(prefixes.source.size() + length).toString(),
                    line.sliced(prefixes.source.size() + length + 1).toString() };
        }
        if (!halves)
            halves = splitAround(line, real(written.oldName), real(written.newName));
    }
    if (!halves && header)
        halves = std::pair { header->oldName, header->newName };
    if (!written.oldName || (*written.oldName == devNull && written.newName && *written.newName == devNull)) {
        if (!halves)
            return std::nullopt;
        written.oldName = halves->first;
    }
    if (!written.newName) {
        if (!halves)
            return std::nullopt;
        written.newName = halves->second;
    }
    const auto strip = [](const QString& name, const QString& prefix) -> std::optional<std::optional<QString>> {
        if (name == devNull)
            return std::optional<QString>();
        if (!name.startsWith(prefix) || name.size() == prefix.size())
            return std::nullopt;
        return std::optional<QString>(name.sliced(prefix.size()));
    };
    // An added or deleted file names its one side twice in its header (git diff --no-index of two
    // folders: that side's folder on both names): only that side's name counts.
    const auto oldName
        = entry.declaredAdded ? std::optional(std::optional<QString>()) : strip(*written.oldName, prefixes.source);
    const auto newName = entry.declaredDeleted ? std::optional(std::optional<QString>())
                                               : strip(*written.newName, prefixes.destination);
    if (!oldName || !newName)
        return std::nullopt;
    Names names { *oldName, *newName, true, true };
    // The names of rename and copy lines carry no prefix, except where a prefix ends with a tree's
    // folder (git diff --no-index of two folders: "a/old/" and "b/new/", the rename lines naming
    // "old/x" and "new/y"): that folder then comes off them, as git apply -p2 takes it off.
    const auto own = [](const QString& line, const std::optional<QString>& name, const QString& prefix) {
        return name && line.size() > name->size() && line.endsWith(*name)
            && line[line.size() - name->size() - 1] == u'/'
            && prefix.endsWith(QStringView(line).first(line.size() - name->size()));
    };
    if (from) {
        if (to && own(*from, *oldName, prefixes.source) && own(*to, *newName, prefixes.destination))
            return names;
        if ((*oldName && **oldName != *from) || (to && *newName && **newName != *to))
            return std::nullopt;
        names.oldName = from;
        if (to)
            names.newName = to;
    } else if (*oldName && *newName && **oldName != **newName) {
        return std::nullopt;
    }
    if (!names.oldName && !names.newName)
        return std::nullopt;
    return names;
}

// The prefixes of a patch's git headers, decided over the whole patch, as one git command writes one
// pair for all its files: a rename's or copy's names tell them; else two names of one file that
// differ tell a pair that differs (the widest such pair, as every file of the patch bears it); else
// a header that names one path twice tells that there are none, as git's own pairs never agree.
// Where entries tell different things (patches of several commands put together), the reading
// under which the most headers agree with their own "--- ", "+++ ", rename and copy lines holds.
// None when nothing tells: each header is then read by itself.
std::optional<Prefixes> patchPrefixes(const QList<Entry>& entries, const QList<std::optional<GitHeader>>& headers)
{
    QList<Prefixes> candidates;
    std::optional<Prefixes> widest;
    bool sameTwice = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PrefixEvidence evidence = prefixEvidence(entries[i], headers[i]);
        switch (evidence.kind) {
        case PrefixEvidence::Kind::renamed:
            if (!candidates.contains(evidence.prefixes) && candidates.size() < 8)
                candidates.append(evidence.prefixes);
            break;
        case PrefixEvidence::Kind::differing:
            if (!widest
                || evidence.prefixes.source.size() + evidence.prefixes.destination.size()
                    > widest->source.size() + widest->destination.size())
                widest = evidence.prefixes;
            break;
        case PrefixEvidence::Kind::sameTwice: sameTwice = true; break;
        case PrefixEvidence::Kind::nothing: break;
        }
    }
    if (widest && !candidates.contains(*widest))
        candidates.append(*widest);
    if (sameTwice && !candidates.contains(Prefixes {}))
        candidates.append(Prefixes {});
    if (candidates.size() <= 1)
        return candidates.isEmpty() ? std::nullopt : std::optional(candidates.front());
    std::optional<Prefixes> best;
    qsizetype bestAgreeing = -1;
    for (const Prefixes& prefixes : candidates) {
        qsizetype agreeing = 0;
        for (qsizetype i = 0; i < entries.size(); ++i)
            agreeing += namesUnder(entries[i], headers[i], prefixes).has_value() ? 1 : 0;
        if (agreeing > bestAgreeing) {
            best = prefixes;
            bestAgreeing = agreeing;
        }
    }
    return best;
}

// An entry's names read by its own header alone, where the patch's prefixes are unknown or the
// entry does not bear them: a header whose names agree past their first folder, or that names one
// path twice, loses a folder off each name unless `prefixesCarried` says there are none, as git
// apply -p1 reads it.
Names gitNames(const Entry& entry, const std::optional<GitHeader>& header, bool prefixesCarried)
{
    Prefix prefix = header ? header->prefix : Prefix::unknown;
    if (prefix == Prefix::none && prefixesCarried && header->oldName.contains(QLatin1Char('/')))
        prefix = Prefix::one;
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

// `backup` is `name` with a suffix after a dot or a tilde ("x.c.orig", "x.c~", "x.c.~1~" for x.c):
// the copy a user or patch kept before changing the file.
bool isBackupOf(const QString& backup, const QString& name)
{
    if (backup.size() <= name.size() || !backup.startsWith(name))
        return false;
    const QStringView suffix = QStringView(backup).sliced(name.size());
    return (suffix.front() == u'.' || suffix.front() == u'~') && !suffix.contains(u'/');
}

// The folder and the name of an "Only in <folder>: <name>" line, split at its first ": ".
std::optional<std::pair<Components, QString>> onlyInParts(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1String(": "));
    if (at <= 0)
        return std::nullopt;
    QString name = text.mid(at + 2);
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return std::pair { components(QStringView(text).first(at)), std::move(name) };
}

// How plainly a tree's folder name says that it holds the older files (above 0) or the newer ones
// (below 0): "old", "orig", "before", "a", a backup's suffix; "new", "after", "b".
int oldness(const QString& folder)
{
    static const QStringList older { QStringLiteral("old"), QStringLiteral("orig"), QStringLiteral("original"),
        QStringLiteral("before"), QStringLiteral("a"), QStringLiteral("base"), QStringLiteral("prev"),
        QStringLiteral("previous"), QStringLiteral("from"), QStringLiteral("left"), QStringLiteral("pristine") };
    static const QStringList newer { QStringLiteral("new"), QStringLiteral("after"), QStringLiteral("b"),
        QStringLiteral("modified"), QStringLiteral("changed"), QStringLiteral("patched"), QStringLiteral("to"),
        QStringLiteral("right") };
    const QString name = folder.toLower();
    if (older.contains(name))
        return 1;
    if (newer.contains(name))
        return -1;
    for (const char* suffix : { ".orig", ".old", "-old", "_old", "~", ".bak", ".prev" }) {
        if (name.endsWith(QLatin1String(suffix)))
            return 1;
    }
    for (const char* suffix : { ".new", "-new", "_new" }) {
        if (name.endsWith(QLatin1String(suffix)))
            return -1;
    }
    return 0;
}

// Two names that differ only in their numbers ("linux-6.1" and "linux-6.10", "v1" and "v2"): which
// is lower, compared number by number. None when the names differ elsewhere or not at all.
std::optional<bool> isLowerVersion(QStringView first, QStringView second)
{
    const auto number = [](QStringView text, qsizetype& at) {
        const qsizetype start = at;
        while (at < text.size() && text[at].isDigit())
            ++at;
        QStringView digits = text.sliced(start, at - start);
        while (digits.size() > 1 && digits.front() == u'0')
            digits = digits.sliced(1);
        return digits;
    };
    std::optional<bool> lower;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < first.size() && j < second.size()) {
        if (first[i].isDigit() && second[j].isDigit()) {
            const QStringView one = number(first, i);
            const QStringView other = number(second, j);
            if (!lower && one != other)
                lower = one.size() != other.size() ? one.size() < other.size() : one < other;
            continue;
        }
        if (first[i] != second[j])
            return std::nullopt;
        ++i;
        ++j;
    }
    if (i < first.size() || j < second.size())
        return std::nullopt;
    return lower;
}

class Namer {
public:
    static constexpr qsizetype maximumTrees = 64;

    Namer(QList<Entry> entries, QStringList commands)
        : entries_(std::move(entries))
        , commands_(std::move(commands))
    {
        QList<std::optional<GitHeader>> headers;
        headers.reserve(entries_.size());
        for (const Entry& entry : entries_)
            headers.append(entry.gitHeader ? readGitHeader(*entry.gitHeader) : std::nullopt);
        const std::optional<Prefixes> prefixes = patchPrefixes(entries_, headers);
        const bool prefixesCarried = !prefixes || *prefixes != Prefixes {};

        names_.reserve(entries_.size());
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            Names names;
            switch (entry.kind) {
            case Entry::Kind::file:
                if (entry.gitHeader) {
                    std::optional<Names> under;
                    if (prefixes)
                        under = namesUnder(entry, headers[i], *prefixes);
                    names = under ? *under : gitNames(entry, headers[i], prefixesCarried);
                }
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
        // A diff -r whose trees differ only in files one of them holds: its "Only in" lines name the
        // trees by themselves.
        if (roots_.isEmpty()) {
            if (auto roots = onlyInRoots())
                onlyInRoots_.append(std::move(*roots));
        }
    }

    QList<UnifiedDiffReader::File> files()
    {
        QList<UnifiedDiffReader::File> files;
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            if (std::optional<File> file = entries_[i].kind == Entry::Kind::onlyIn
                    ? listedOnly(entries_[i].text)
                    : named(std::move(entries_[i]), names_[i]))
                files.append({ i, std::move(*file) });
        }
        return files;
    }

private:
    // The two trees as the "Only in" lines name them. The folders all lines share are where the
    // trees sit; the next folder tells the two trees apart, and each tree is what its lines share
    // from there, less the folders both trees hold below it ("old/sub" and "new/sub" are old and
    // new, as for the names of a file in both trees). A tree only one side names stands alone, the
    // older or the newer by its name.
    std::optional<Roots> onlyInRoots() const
    {
        QList<Components> folders;
        QSet<QString> seen;
        for (const Entry& entry : entries_) {
            if (entry.kind != Entry::Kind::onlyIn)
                continue;
            auto parts = onlyInParts(entry.text);
            if (!parts || parts->first.isEmpty())
                continue;
            if (const QString folder = parts->first.join(QLatin1Char('/')); !seen.contains(folder)) {
                seen.insert(folder);
                folders.append(std::move(parts->first));
            }
        }
        if (folders.isEmpty())
            return std::nullopt;
        qsizetype shared = folders.front().size();
        for (const Components& folder : folders) {
            qsizetype same = 0;
            while (same < shared && same < folder.size() && folder[same] == folders.front()[same])
                ++same;
            shared = same;
        }
        // A folder that is all the folders share is the one tree the lines name: a patch that only
        // adds files, or only removes some.
        const Components& any = folders.front();
        if (std::any_of(folders.begin(), folders.end(), [&](const Components& folder) { return folder.size() == shared; })) {
            const Components tree = any.first(shared);
            if (tree.isEmpty())
                return std::nullopt;
            // A folder that does not say it is the older: the files of a patch that only adds some.
            if (oldness(tree.last()) > 0)
                return Roots { tree, {} };
            return Roots { {}, tree };
        }
        // Otherwise the next folder tells two trees apart. Each tree, in the order the text first
        // names it: what its folders share.
        QList<Components> trees;
        for (const Components& folder : folders) {
            auto tree = std::find_if(
                trees.begin(), trees.end(), [&](const Components& known) { return known[shared] == folder[shared]; });
            if (tree == trees.end()) {
                if (trees.size() == 2)
                    return std::nullopt;
                trees.append(folder);
                continue;
            }
            qsizetype same = shared + 1;
            while (same < tree->size() && same < folder.size() && (*tree)[same] == folder[same])
                ++same;
            *tree = tree->first(same);
        }
        if (trees.size() != 2)
            return std::nullopt;
        Components first = trees[0];
        Components second = trees[1];
        while (first.size() > shared + 1 && second.size() > shared + 1 && first.last() == second.last()) {
            first.removeLast();
            second.removeLast();
        }
        if (firstIsOlder(first, second).value_or(true))
            return Roots { first, second };
        return Roots { second, first };
    }

    // Which of two trees holds the older files: the one a diff command line names first, else the
    // one whose name says so, else the lower version; none when nothing tells.
    std::optional<bool> firstIsOlder(const Components& first, const Components& second) const
    {
        for (const QString& command : commands_) {
            qsizetype firstAt = -1;
            qsizetype secondAt = -1;
            const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (qsizetype at = 1; at < words.size(); ++at) {
                const Components named = components(words[at]);
                if (firstAt < 0 && isBelow(named, first, true))
                    firstAt = at;
                else if (secondAt < 0 && isBelow(named, second, true))
                    secondAt = at;
            }
            if (firstAt >= 0 && secondAt >= 0)
                return firstAt < secondAt;
        }
        const QString& one = first.last();
        const QString& other = second.last();
        if (const int difference = oldness(one) - oldness(other))
            return difference > 0;
        if (isBackupOf(one, other) || isBackupOf(other, one))
            return isBackupOf(one, other);
        return isLowerVersion(one, other);
    }

    void placeInTrees(Names& names) const
    {
        if (names.oldName && names.newName) {
            if (names.settled || *names.oldName == *names.newName)
                return;
            placePair(names);
            // A plain diff of a file and its backup changes the file, as patch and git apply read it.
            if (!names.fromGit && isBackupOf(*names.oldName, *names.newName))
                names.oldName = names.newName;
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

    // Two names of one file, each with the folder of its tree.
    void placePair(Names& names) const
    {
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
    }

    std::optional<File> named(Entry&& entry, Names names) const
    {
        placeInTrees(names);
        // diff -N: a side with the epoch as its time and no lines is a missing file.
        const bool plain = entry.kind == Entry::Kind::file && !entry.gitHeader;
        const bool epochAdded = plain && entry.minusEpoch && entry.hunkCount > 0 && !entry.oldSideHasLines;
        const bool epochDeleted = plain && entry.plusEpoch && entry.hunkCount > 0 && !entry.newSideHasLines;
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
        const QList<Roots>& trees = roots_.isEmpty() ? onlyInRoots_ : roots_;
        for (qsizetype at = text.indexOf(QLatin1String(": ")); at > 0; at = text.indexOf(QLatin1String(": "), at + 1)) {
            const Components folder = components(QStringView(text).first(at));
            const QString name = text.mid(at + 2);
            if (name.isEmpty() || name.contains(QLatin1Char('/')))
                continue;
            for (const Roots& roots : trees) {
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
    QStringList commands_;
    QList<Names> names_;
    QList<Roots> roots_;
    QList<Roots> onlyInRoots_;
};

QString text(QByteArrayView bytes)
{
    return unifiedDiffText(bytes);
}

// A line's text that names files: every byte of a name is kept, UTF-8 or not, so that two files
// never read as one and a name turns back into its own bytes.
QString names(QByteArrayView bytes)
{
    return GitPathBytes::decode(bytes);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The "From " line that begins each mail of a mailbox, as git mailsplit knows it (format-patch
// writes "From <commit> Mon Sep 17 00:00:00 2001"): "From ", then a time whose last colon has
// digits around it, then a year past 90.
bool isMailboxFrom(QByteArrayView line)
{
    if (line.size() < 19 || !line.startsWith("From "))
        return false;
    const auto digit = [&](qsizetype at) { return at < line.size() && line[at] >= '0' && line[at] <= '9'; };
    qsizetype colon = line.size() - 2;
    while (colon >= 5 && line[colon] != ':')
        --colon;
    if (colon < 5 || !digit(colon - 4) || !digit(colon - 2) || !digit(colon - 1) || !digit(colon + 1) || !digit(colon + 2))
        return false;
    qsizetype at = colon + 3;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    qint64 year = 0;
    for (; digit(at) && year <= 90; ++at)
        year = year * 10 + (line[at] - '0');
    return year > 90;
}

// The "---" line with nothing after it but blanks, which format-patch writes between a commit's
// message and its summary of changes: never a line of a diff.
bool isMessageSeparator(QByteArrayView line)
{
    return line.startsWith("---") && std::all_of(line.begin() + 3, line.end(), isBlank);
}

// Where git am takes a mail's message to end and its patch to begin: at the separator, or at a
// diff's own first line ("diff -", "Index: ", "--- " and a name).
bool endsMessage(QByteArrayView line)
{
    return line.startsWith("diff -") || line.startsWith("Index: ")
        || (line.startsWith("---") && (line.size() == 3 || isBlank(line[3])));
}

} // namespace

// The reader's state while it reads: the entry being read, its open hunk, the entries finished.
class UnifiedDiffReader::Parser {
public:
    explicit Parser(UnifiedDiffLineSink* sink) : sink_(sink) { }

    void feed(QByteArrayView line)
    {
        if (remainingOld_ > 0 || remainingNew_ > 0) {
            const char first = line.isEmpty() ? '\0' : line.front();
            if (first == '\\') {
                markNoNewline();
                return;
            }
            if (first == '-' && remainingOld_ > 0)
                return appendLine(Line::Kind::removed, line.sliced(1));
            if (first == '+' && remainingNew_ > 0)
                return appendLine(Line::Kind::added, line.sliced(1));
            if (first == ' ')
                return appendLine(Line::Kind::context, line.sliced(1));
            if (line.isEmpty())
                return appendLine(Line::Kind::context, {});
            closeHunk(); // ends early; the line is a header line
        } else if (justCompletedHunk_ && line.startsWith('\\')) {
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
        if (sink_ && entry_.hunkCount > 0)
            sink_->entryEnded(entry_.oldNoNewline, entry_.newNoNewline);
        if (hasFileOpen_
            && (entry_.hunkCount > 0 || entry_.isBinary || entry_.renamedFrom || entry_.copiedFrom
                || entry_.declaredAdded || entry_.declaredDeleted || entry_.modeChanged))
            entries_.append(std::move(entry_));
        entry_ = Entry {};
        hasFileOpen_ = false;
        hunk_.reset();
        lastTouchedOld_ = lastTouchedNew_ = false;
    }

    QList<Entry> takeEntries() { return std::move(entries_); }
    QStringList takeCommands() { return std::move(commands_); }

private:
    void markNoNewline()
    {
        if (lastTouchedOld_)
            entry_.oldNoNewline = true;
        if (lastTouchedNew_)
            entry_.newNoNewline = true;
    }

    void feedHeader(QByteArrayView line)
    {
        // A mail of a series: its headers and the commit message are no part of any file, even
        // where the message quotes a hunk header or a diff, and the file before it has ended.
        if (isMailboxFrom(line)) {
            finishFile();
            inMessage_ = true;
            return;
        }
        if (inMessage_) {
            if (!endsMessage(line))
                return;
            inMessage_ = false;
        }
        if (isMessageSeparator(line)) {
            finishFile();
            return;
        }
        // Every header of diff ("diff -ruN", "diff -Naur", "diff -r -u", hg's "diff -r <rev>",
        // git's "diff --git") begins a file.
        if (line.startsWith("diff -")) {
            finishFile();
            hasFileOpen_ = true;
            if (line.startsWith("diff --git "))
                entry_.gitHeader = names(line.sliced(11));
            else if (commands_.size() < maximumCommands)
                commands_.append(names(line));
        } else if (line.startsWith("new file mode")) {
            entry_.declaredAdded = true;
        } else if (line.startsWith("deleted file mode")) {
            entry_.declaredDeleted = true;
        } else if (hasFileOpen_ && entry_.gitHeader && (line.startsWith("old mode ") || line.startsWith("new mode "))) {
            entry_.modeChanged = true;
        } else if (line.startsWith("rename from ")) {
            entry_.renamedFrom = headerName(names(line.sliced(12)));
        } else if (line.startsWith("rename to ")) {
            entry_.renamedTo = headerName(names(line.sliced(10)));
        } else if (line.startsWith("copy from ")) {
            entry_.copiedFrom = headerName(names(line.sliced(10)));
        } else if (line.startsWith("copy to ")) {
            entry_.copiedTo = headerName(names(line.sliced(8)));
        } else if (line.startsWith("Binary files ")) {
            if (hasFileOpen_ && entry_.gitHeader) {
                entry_.isBinary = true;
            } else {
                // diff -r writes the line instead of a file's header and hunks: an entry of its own.
                finishFile();
                entries_.append(Entry { Entry::Kind::binaryLine, names(line.sliced(13)) });
            }
        } else if (line.startsWith("Only in ")) {
            finishFile();
            entries_.append(Entry { Entry::Kind::onlyIn, names(line.sliced(8)) });
        } else if (line.startsWith("GIT binary patch")) {
            entry_.isBinary = true;
            hasFileOpen_ = true;
        } else if (line.startsWith("--- ")) {
            // Two plain diffs one after the other: the second "--- " finishes the first file.
            if (hasFileOpen_ && entry_.minusName && (entry_.hunkCount > 0 || entry_.isBinary))
                finishFile();
            const StampedName name = stampedName(names(line.sliced(4)));
            entry_.minusName = name.name;
            entry_.minusEpoch = isEpochStamp(name.stamp);
            hasFileOpen_ = true;
        } else if (line.startsWith("+++ ")) {
            const StampedName name = stampedName(names(line.sliced(4)));
            entry_.plusName = name.name;
            entry_.plusEpoch = isEpochStamp(name.stamp);
            hasFileOpen_ = true;
        } else if (line.startsWith("@@ ") || line.startsWith("@@-")) {
            if (!hasFileOpen_)
                return;
            const auto [oldRange, newRange] = GitPatch::parseHunkHeader(text(line));
            // A hunk still open here announced no lines at all: it is replaced, never told of.
            hunk_ = Hunk { oldRange.lowerBound, oldRange.count(), newRange.lowerBound, newRange.count(), {} };
            told_ = false;
            remainingOld_ = hunk_->oldCount;
            remainingNew_ = hunk_->newCount;
            lastTouchedOld_ = lastTouchedNew_ = false;
        }
    }

    void appendLine(Line::Kind kind, QByteArrayView line)
    {
        if (!hunk_)
            return;
        if (sink_) {
            tellHunk();
            sink_->hunkLine(kind, line);
        } else {
            hunk_->lines.append({ kind, text(line) });
        }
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

    // The sink learns of a hunk with its first line, or when it closes without any: the entry it
    // belongs to is the next one recorded, since an entry with a hunk always is.
    void tellHunk()
    {
        if (!told_)
            sink_->hunkBegan(entries_.size(), *hunk_);
        told_ = true;
    }

    void closeHunk()
    {
        if (hunk_) {
            if (sink_)
                tellHunk();
            ++entry_.hunkCount;
            entry_.oldSideHasLines = entry_.oldSideHasLines || hunk_->oldCount > 0;
            entry_.newSideHasLines = entry_.newSideHasLines || hunk_->newCount > 0;
            if (!sink_)
                entry_.hunks.append(std::move(*hunk_));
        }
        hunk_.reset();
        told_ = false;
        remainingOld_ = remainingNew_ = 0;
    }

    // The first "diff -…" lines other than git's, which diff -r writes naming both files: what
    // tells the older of two trees when nothing else does.
    static constexpr qsizetype maximumCommands = 64;

    UnifiedDiffLineSink* sink_;
    QList<Entry> entries_;
    QStringList commands_;
    Entry entry_;
    bool hasFileOpen_ = false;
    std::optional<Hunk> hunk_;
    bool told_ = false; // the sink knows of the open hunk
    qint64 remainingOld_ = 0;
    qint64 remainingNew_ = 0;
    bool lastTouchedOld_ = false;
    bool lastTouchedNew_ = false;
    bool justCompletedHunk_ = false;
    bool inMessage_ = false; // from a mail's "From " line to where its patch begins
};

QString unifiedDiffText(QByteArrayView bytes)
{
    // Stateless: a sequence cut short at the end is U+FFFD too, never held back for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

UnifiedDiffReader::UnifiedDiffReader(UnifiedDiffLineSink* sink)
    : parser_(std::make_unique<Parser>(sink))
{
}

UnifiedDiffReader::~UnifiedDiffReader() = default;

void UnifiedDiffReader::read(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const char* feed = static_cast<const char*>(std::memchr(bytes.data(), '\n', size_t(bytes.size())));
        if (!feed) {
            partial_.append(bytes);
            return;
        }
        const QByteArrayView line = bytes.first(feed - bytes.data());
        if (partial_.isEmpty()) {
            feedLine(line, true);
        } else {
            partial_.append(line);
            feedLine(partial_, true);
            partial_.clear();
        }
        bytes = bytes.sliced(line.size() + 1);
    }
}

QList<UnifiedDiffReader::File> UnifiedDiffReader::finish()
{
    // What follows the last line feed is a line too (an empty one when the text ends with one).
    feedLine(partial_, false);
    partial_ = {};
    parser_->finishFile();
    return Namer(parser_->takeEntries(), parser_->takeCommands()).files();
}

void UnifiedDiffReader::feedLine(QByteArrayView line, bool ended)
{
    if (!started_) {
        started_ = true;
        if (line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3);
    }
    if (windows_ && ended && line.endsWith('\r'))
        line.chop(1);
    parser_->feed(line);
}

void UnifiedDiffReader::LineEnds::read(QByteArrayView bytes)
{
    qsizetype from = 0;
    while (!bare_ && from < bytes.size()) {
        const char* feed = static_cast<const char*>(std::memchr(bytes.data() + from, '\n', size_t(bytes.size() - from)));
        if (!feed)
            break;
        const qsizetype at = feed - bytes.data();
        const char before = at > 0 ? bytes[at - 1] : last_;
        bare_ = before != '\r';
        ++feeds_;
        from = at + 1;
    }
    if (!bytes.isEmpty())
        last_ = bytes.back();
}

UnifiedDiffPatch parseUnifiedDiff(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    UnifiedDiffReader::LineEnds ends;
    ends.read(bytes);
    UnifiedDiffReader reader;
    reader.setWindowsLineEnds(ends.areWindows());
    reader.read(bytes);
    UnifiedDiffPatch patch;
    for (UnifiedDiffReader::File& file : reader.finish())
        patch.files.append(std::move(file.file));
    return patch;
}

} // namespace tavlon
