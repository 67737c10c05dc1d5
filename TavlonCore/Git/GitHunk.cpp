#include "Git/GitHunk.h"

#include <QtCore/QHash>

#include <limits>

namespace tavlon {

size_t qHash(const GitHunk& hunk, size_t hashSeed)
{
    return qHashMulti(hashSeed, hunk.id, hunk.header, hunk.patchText, hunk.oldRange.lowerBound, hunk.oldRange.upperBound,
        hunk.newRange.lowerBound, hunk.newRange.upperBound);
}

namespace {

// One side of a hunk header without its "-" or "+": "start[,count]".
GitLineRange parseRange(QStringView text)
{
    // Split at the first comma, dropping empty parts, so that "5," reads as a start without a count.
    QList<QStringView> parts;
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) {
        if (!text.isEmpty())
            parts.append(text);
    } else {
        if (comma > 0)
            parts.append(text.first(comma));
        if (comma + 1 < text.size())
            parts.append(text.sliced(comma + 1));
    }

    bool ok = false;
    qint64 start = parts.isEmpty() ? 0 : parts[0].toLongLong(&ok);
    if (!ok)
        start = 0;
    qint64 count = parts.size() < 2 ? 1 : parts[1].toLongLong(&ok);
    if (parts.size() >= 2 && !ok)
        count = 1;
    if (count <= 0)
        return { start, start };
    // A header with absurd numbers must not overflow: the end saturates.
    const qint64 end
        = start > std::numeric_limits<qint64>::max() - count ? std::numeric_limits<qint64>::max() : start + count;
    return { start, end };
}

bool startsWithHunkMarker(const QByteArray& bytes, qsizetype from)
{
    return bytes.size() - from >= 2 && bytes[from] == '@' && bytes[from + 1] == '@';
}

} // namespace

namespace GitPatch {

std::pair<GitLineRange, GitLineRange> parseHunkHeader(QStringView line)
{
    const QList<QStringView> pieces = line.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 3 || !pieces[1].startsWith(u'-') || !pieces[2].startsWith(u'+'))
        return {};
    return { parseRange(pieces[1].sliced(1)), parseRange(pieces[2].sliced(1)) };
}

namespace {

// Where the hunk's "@@" line starts and ends (after its line feed) in its patch.
std::pair<qsizetype, qsizetype> headerLine(const QByteArray& patchText)
{
    const qsizetype start = patchText.startsWith("@@") ? 0 : patchText.indexOf("\n@@") + 1;
    if (start == 0 && !patchText.startsWith("@@"))
        return { patchText.size(), patchText.size() };
    const qsizetype feed = patchText.indexOf('\n', start);
    return { start, feed < 0 ? patchText.size() : feed + 1 };
}

QByteArray rangeText(qint64 start, qint64 count)
{
    return QByteArray::number(start) + ',' + QByteArray::number(count);
}

} // namespace

QByteArrayView body(const QByteArray& patchText)
{
    return QByteArrayView(patchText).sliced(headerLine(patchText).second);
}

QByteArray alone(const GitHunk& hunk, bool reverse)
{
    const auto [start, end] = headerLine(hunk.patchText);
    const QByteArray line = hunk.patchText.sliced(start, end - start);
    const qsizetype close = line.indexOf("@@", 2);
    if (close < 0)
        return hunk.patchText;
    qint64 oldStart = hunk.oldRange.lowerBound;
    qint64 newStart = hunk.newRange.lowerBound;
    const qint64 oldCount = hunk.oldRange.count();
    const qint64 newCount = hunk.newRange.count();
    // An empty side names the line after which it lies, one less than where the other side starts.
    if (!reverse)
        newStart = oldCount == 0 ? oldStart + 1 : newCount == 0 ? oldStart - 1 : oldStart;
    else
        oldStart = newCount == 0 ? newStart + 1 : oldCount == 0 ? newStart - 1 : newStart;
    return hunk.patchText.first(start) + "@@ -" + rangeText(oldStart, oldCount) + " +" + rangeText(newStart, newCount)
        + ' ' + line.sliced(close) + hunk.patchText.sliced(end);
}

QList<GitHunk> parse(const QByteArray& diff)
{
    // Lines as [start, end) byte offsets, each with its line feed; a last line without one counts too.
    struct Line {
        qsizetype start;
        qsizetype end;
    };
    QList<Line> lines;
    for (qsizetype start = 0; start < diff.size();) {
        const qsizetype feed = diff.indexOf('\n', start);
        const qsizetype end = feed < 0 ? diff.size() : feed + 1;
        lines.append({ start, end });
        start = end;
    }

    // A change of type (a file replaced by a symbolic link, or the reverse) is two diffs of one
    // path: the old entry's deletion and the new one's creation. No hunk of it applies by itself.
    qsizetype fileDiffs = 0;
    for (const Line& line : lines) {
        if (diff.sliced(line.start, line.end - line.start).startsWith("diff --git "))
            ++fileDiffs;
    }
    if (fileDiffs > 1)
        return {};

    qsizetype first = 0;
    while (first < lines.size() && !startsWithHunkMarker(diff, lines[first].start))
        ++first;
    if (first == lines.size())
        return {};

    const QByteArray fileHeader = diff.first(lines[first].start);
    QList<GitHunk> hunks;
    for (qsizetype index = first; index < lines.size();) {
        qsizetype next = index + 1;
        while (next < lines.size() && !startsWithHunkMarker(diff, lines[next].start))
            ++next;

        QByteArray headerLine = diff.sliced(lines[index].start, lines[index].end - lines[index].start);
        while (!headerLine.isEmpty() && (headerLine.front() == '\r' || headerLine.front() == '\n'))
            headerLine.remove(0, 1);
        while (!headerLine.isEmpty() && (headerLine.back() == '\r' || headerLine.back() == '\n'))
            headerLine.chop(1);

        GitHunk hunk;
        hunk.id = hunks.size();
        hunk.header = QString::fromUtf8(headerLine);
        std::tie(hunk.oldRange, hunk.newRange) = parseHunkHeader(hunk.header);
        const qsizetype bodyEnd = next < lines.size() ? lines[next].start : diff.size();
        hunk.patchText = fileHeader + diff.sliced(lines[index].start, bodyEnd - lines[index].start);
        hunks.append(std::move(hunk));
        index = next;
    }
    return hunks;
}

} // namespace GitPatch

} // namespace tavlon
