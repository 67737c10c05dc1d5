/*
 * Builds the result pane's text by walking each segment through `visitSegmentLines`. `RowVisitor`
 * turns the visitor calls into single rows for a callback: `render` appends them to one text and
 * counts them, `resultLines` collects them as strings. Side offsets accompany the segments,
 * because an unchanged segment carries base lines alone and needs them to find the same line in
 * the local or remote text.
 */
#include "Merge/MergeResultRenderer.h"

#include "Merge/MergeSegmentLines.h"

namespace tavlon {

namespace {

bool contains(const TextFile& file, std::int64_t line)
{
    return line >= 0 && line < static_cast<std::int64_t>(file.lines.size());
}

// Both lines must exist, since nothing is checked here. The line break counts too, so a line that
// differs just in its break is not the same.
bool sameBytes(const TextFile& a, std::int64_t lineA, const TextFile& b, std::int64_t lineB)
{
    const LineRecord& x = a.lines[static_cast<std::size_t>(lineA)];
    const LineRecord& y = b.lines[static_cast<std::size_t>(lineB)];
    return x.ending() == y.ending() && a.contentBytes(x) == b.contentBytes(y);
}

// Collects the rows of one segment as the result pane shows them.
template <typename Row> struct RowVisitor {
    // The callback is copied into the visitor, but it captures by reference, so its rows still
    // reach the caller's variables. A row is either `text` or a line of `file`, never both; the
    // text pointer holds for the duration of the call.
    MergeTexts texts;
    Row row; // row(const QString* text, const TextFile* file, index)

    void line(const TextFile& file, std::int64_t index) { row(nullptr, &file, index); }
    void customText(const std::string& text)
    {
        for (const QString& piece : MergeResultRenderer::cutIntoLines(QString::fromStdString(text)))
            row(&piece, nullptr, 0);
    }
    void unresolved(const MergeSegmentModel& segment)
    {
        // Without base lines the decision still gets one empty row, so it has a place in the pane.
        if (segment.baseRange.isEmpty()) {
            const QString empty;
            row(&empty, nullptr, 0);
            return;
        }
        for (std::int64_t index = segment.baseRange.lowerBound; index < segment.baseRange.upperBound; ++index) {
            const MergeLineSource source = texts.baseLine(index);
            row(nullptr, source.file, source.line);
        }
    }
};

} // namespace

QString mergeLineText(const TextFile& file, std::int64_t line)
{
    // Line -1, which `MergeTexts::baseLine` returns for a line the excerpt does not keep, ends
    // here as an empty text.
    if (!contains(file, line))
        return {};
    const std::string_view bytes = file.contentBytes(file.lines[static_cast<std::size_t>(line)]);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

MergeLineSource MergeResultRenderer::unchangedLine(MergeTexts texts, std::int64_t baseLine, MergeSideOffsets offsets)
{
    if (const MergeBaseExcerpt* excerpt = texts.baseExcerpt) {
        // The excerpt told, when it was made, which text holds the bytes the whole base shows.
        if (baseLine < 0 || baseLine >= excerpt->baseLineCount())
            return { &texts.base, -1 };
        // The order decides the source: the remote text if the excerpt says so, then a kept base
        // line, and the local text for what is left. Kept lines have their own numbering in
        // `base`, while the side texts are reached through the offsets.
        if (excerpt->showsRemote(baseLine))
            return { &texts.remote, baseLine + offsets.remote };
        if (const auto kept = excerpt->keptLine(baseLine))
            return { &texts.base, *kept };
        return { &texts.local, baseLine + offsets.local };
    }
    if (contains(texts.base, baseLine)) {
        const std::int64_t localLine = baseLine + offsets.local;
        const std::int64_t remoteLine = baseLine + offsets.remote;
        // Local is compared first, so it wins when both sides differ from the base. A side line
        // outside its file is passed over rather than taken as a change.
        if (contains(texts.local, localLine) && !sameBytes(texts.base, baseLine, texts.local, localLine))
            return { &texts.local, localLine };
        if (contains(texts.remote, remoteLine) && !sameBytes(texts.base, baseLine, texts.remote, remoteLine))
            return { &texts.remote, remoteLine };
    }
    return { &texts.base, baseLine };
}

std::vector<MergeSideOffsets> MergeResultRenderer::sideOffsets(const std::vector<MergeSegmentModel>& segments)
{
    std::vector<MergeSideOffsets> offsets;
    offsets.reserve(segments.size());
    MergeSideOffsets current;
    for (const MergeSegmentModel& segment : segments) {
        offsets.push_back(current);
        advanceSideOffsets(current, segment);
    }
    return offsets;
}

QStringList MergeResultRenderer::cutIntoLines(const QString& text)
{
    // Splitting an empty text would give one empty piece, not zero lines.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    // "a\nb\n" splits into "a", "b" and "", and the last piece is no line. One piece at most goes,
    // so "a\n\n" keeps its empty second line.
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

QStringList MergeResultRenderer::resultLines(const MergeSegmentModel& segment, MergeTexts texts, MergeSideOffsets offsets)
{
    QStringList lines;
    const auto row = [&](const QString* text, const TextFile* file, std::int64_t index) {
        lines.append(text ? *text : mergeLineText(*file, index));
    };
    RowVisitor<decltype(row)> visitor { texts, row };
    visitSegmentLines(segment, texts, offsets, visitor);
    return lines;
}

MergeResultBuild MergeResultRenderer::render(const std::vector<MergeSegmentModel>& segments, MergeTexts texts)
{
    MergeResultBuild build;
    // The result is edited where it lies: room past its end lets the editor open a gap for typing
    // in it without moving it to a larger block first (whose fresh pages would all be touched).
    const std::size_t largest = std::max({ texts.base.bytes.size(), texts.local.bytes.size(), texts.remote.bytes.size() });
    // Counted in UTF-16 units, of which decoded UTF-8 never needs more than it has bytes. This is
    // no limit: a result that takes both sides may be longer, and the text then grows.
    build.text.reserve(static_cast<qsizetype>(largest + largest / 32 + 4096 + 64));
    build.spans.reserve(segments.size());
    build.segmentRowStart.reserve(segments.size());
    std::int64_t row = 0;
    const auto appendRow = [&](const QString* text, const TextFile* file, std::int64_t index) {
        if (text) {
            build.text.append(*text);
        } else if (contains(*file, index)) {
            const std::string_view bytes = file->contentBytes(file->lines[static_cast<std::size_t>(index)]);
            build.text.append(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        // Added even when the line is outside its file, so the row count and the number of line
        // feeds stay equal.
        build.text.append(u'\n');
        ++row;
    };
    RowVisitor<decltype(appendRow)> visitor { texts, appendRow };
    MergeSideOffsets offsets;
    for (const MergeSegmentModel& segment : segments) {
        // Recorded before the segment's rows are added: a segment without rows shares its start
        // with the next one.
        build.segmentRowStart.push_back(row);
        const auto start = static_cast<std::int64_t>(build.text.size());
        visitSegmentLines(segment, texts, offsets, visitor);
        // Start and length in UTF-16 units, the last line feed included. Rows "ab" and "c"
        // starting at 10 give { 10, 5 }; a segment without rows has length 0.
        build.spans.push_back({ start, static_cast<std::int64_t>(build.text.size()) - start });
        advanceSideOffsets(offsets, segment);
    }
    build.rowCount = row;
    return build;
}

} // namespace tavlon
