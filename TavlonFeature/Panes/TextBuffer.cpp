#include "Panes/TextBuffer.h"

#include "Panes/TextUnits.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ranges>

namespace tavlon {

namespace {

// The classes a word move steps over: a run of one class is one word, spaces separate words.
enum class WordClass { space, word, punctuation };

WordClass wordClass(char32_t c)
{
    if (QChar::isSpace(c))
        return WordClass::space;
    return isWordCharacter(c) ? WordClass::word : WordClass::punctuation;
}

} // namespace

// The text as `replacePaneText` edits it when rows come or go: through the gap.
class TextBuffer::GapStorage final : public PaneTextStorage {
public:
    explicit GapStorage(TextBuffer& buffer)
        : buffer_(buffer)
    {
    }
    std::int64_t length() const override { return buffer_.length(); }
    QChar at(std::int64_t index) const override { return buffer_.at(index); }
    void replace(std::int64_t from, std::int64_t to, const QString& text) override
    {
        buffer_.replaceInGap(from, to, text);
    }
    void replaceRanges(std::span<const TextReplacement> ranges) override { buffer_.replaceRangesInGap(ranges); }

private:
    TextBuffer& buffer_;
};

TextBuffer::TextBuffer()
    : document_(std::make_shared<const PaneDocument>())
{
}

void TextBuffer::adopt(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned)
{
    document_ = document ? std::move(document) : std::make_shared<const PaneDocument>();
    owned_ = owned && owned.get() == document_.get() ? std::move(owned) : nullptr;
    gapStart_ = gapLength_ = 0;
    shiftFrom_ = shiftDelta_ = 0;
}

const PaneDocument& TextBuffer::document() const
{
    closeGap();
    applyShift();
    return *document_;
}

const std::shared_ptr<const PaneDocument>& TextBuffer::shared() const
{
    closeGap();
    applyShift();
    return document_;
}

const std::vector<std::int64_t>& TextBuffer::charStartOffsets() const
{
    applyShift();
    return document_->charStartOffsets;
}

PaneDocument& TextBuffer::mutableDocument()
{
    // Copy on the first edit, and whenever someone else still holds the document (two references are
    // ours: `document_` and `owned_`). A document anyone else holds is plain: it was handed out
    // through `shared()`, or adopted and never edited here.
    if (!owned_ || owned_.get() != document_.get() || owned_.use_count() > 2) {
        Q_ASSERT(isPlain());
        owned_ = std::make_shared<PaneDocument>(*document_);
        document_ = owned_;
        gapStart_ = gapLength_ = 0;
        shiftFrom_ = shiftDelta_ = 0;
    }
    return *owned_;
}

TextEdit TextBuffer::replace(std::int64_t from, std::int64_t to, const QString& text)
{
    from = clamped(from);
    to = std::clamp<std::int64_t>(to, from, length());
    PaneDocument& document = mutableDocument();
    // Inside one row and not at the text's end, no row comes or goes: the text changes in the gap
    // and the later row starts move with the pending shift.
    bool keepsRows = to < length() && startedRowCount() > 0 && !text.contains(u'\n');
    for (std::int64_t i = from; keepsRows && i < to; ++i)
        keepsRows = at(i) != u'\n';
    if (!keepsRows) {
        if (std::optional<TextEdit> edit = replaceKeepingRowCount(from, to, text))
            return *edit;
        applyShift();
        GapStorage storage(*this);
        return replacePaneText(document, storage, from, to, text);
    }
    const std::int64_t row = rowAt(from);
    replaceInGap(from, to, text);
    const std::int64_t delta = text.size() - (to - from);
    if (delta != 0) {
        moveShift(row + 1);
        shiftDelta_ += delta;
    }
    document.maxLineLength = std::max(document.maxLineLength, rowLength(row));
    TextEdit edit;
    edit.position = from;
    edit.removed = to - from;
    edit.added = text.size();
    edit.firstRow = row;
    return edit;
}

TextEdit TextBuffer::replace(std::span<const TextReplacement> ranges)
{
    if (ranges.empty())
        return {};
    PaneDocument& document = mutableDocument();
    if (ranges.size() == 1) {
        // One range (a single resolution): as the change of several ranges makes it, the edit its
        // only part.
        const std::int64_t from = clamped(ranges.front().from);
        const std::int64_t to = std::clamp<std::int64_t>(ranges.front().to, from, length());
        if (std::optional<TextEdit> edit = replaceKeepingRowCount(from, to, ranges.front().text)) {
            edit->parts = std::make_shared<const std::vector<TextEdit>>(std::vector<TextEdit> { *edit });
            return *edit;
        }
    }
    applyShift();
    GapStorage storage(*this);
    return replacePaneText(document, storage, ranges);
}

std::optional<TextEdit> TextBuffer::replaceKeepingRowCount(std::int64_t from, std::int64_t to, const QString& text)
{
    // Rows replaced by as many rows (a conflict by one side's lines of the same count) leave every
    // later row where it was: their starts join the pending shift rather than move one by one. The
    // rows of the text's end, where the row after the last line feed is decided, take the whole edit.
    const std::int64_t firstRow = rowAt(from);
    const std::int64_t eraseEnd = rowAt(to) + 1;
    if (to >= length() || eraseEnd + 1 >= startedRowCount() || text.count(u'\n') != eraseEnd - firstRow - 1)
        return std::nullopt;
    // The starts up to the row after the edited ones are exact while the edit reads them.
    moveShift(eraseEnd + 1);
    GapStorage storage(*this);
    const TextEdit edit = replacePaneText(*owned_, storage, from, to, text, { firstRow, eraseEnd, eraseEnd + 1 });
    shiftDelta_ += text.size() - (to - from);
    return edit;
}

void TextBuffer::replaceRangesInGap(std::span<const TextReplacement> ranges)
{
    // The gap walks over the ranges, filled with each range's text on the way: the text between two
    // ranges moves once, by the change in length before (or after) it. It walks from the end of the
    // stretch it stands nearer to, and is made wide enough first for the most the text grows at any
    // point of the walk, so that it never widens on the way.
    const std::int64_t first = ranges.front().from;
    const std::int64_t last = ranges.back().to;
    const bool forward = gapLength_ == 0 || std::abs(gapStart_ - first) <= std::abs(gapStart_ - last);
    std::int64_t growth = 0;
    std::int64_t most = 0;
    const auto grow = [&](const TextReplacement& range) {
        growth += range.text.size() - (range.to - range.from);
        most = std::max(most, growth);
    };
    if (forward) {
        std::ranges::for_each(ranges, grow);
        moveGap(first);
    } else {
        std::ranges::for_each(ranges | std::views::reverse, grow);
        moveGap(last);
    }
    widenGap(most);
    if (!forward) {
        // Ranges before the gap keep their places while the ones after them are replaced.
        for (const TextReplacement& range : ranges | std::views::reverse)
            replaceInGap(range.from, range.to, range.text);
        return;
    }
    std::int64_t shift = 0;
    for (const TextReplacement& range : ranges) {
        replaceInGap(range.from + shift, range.to + shift, range.text);
        shift += range.text.size() - (range.to - range.from);
    }
}

bool TextBuffer::prepareGap(std::int64_t index, std::int64_t units)
{
    // Only a document no one else holds (two references are ours) is changed in place.
    if (!owned_ || owned_.get() != document_.get() || owned_.use_count() > 2)
        return true;
    index = clamped(index);
    if (gapLength_ == 0) {
        // At the end the gap opens without moving any text.
        gapStart_ = length();
        widenGap(1);
    }
    if (gapStart_ == index)
        return true;
    const std::int64_t step = std::max<std::int64_t>(units, 1);
    moveGap(gapStart_ > index ? std::max(index, gapStart_ - step) : std::min(index, gapStart_ + step));
    return gapStart_ == index;
}

void TextBuffer::replaceInGap(std::int64_t from, std::int64_t to, const QString& text)
{
    // The removed units join the gap from whichever end it is nearer.
    const std::int64_t removed = to - from;
    if (gapLength_ > 0 && std::abs(gapStart_ - to) < std::abs(gapStart_ - from)) {
        moveGap(to);
        gapStart_ -= removed;
    } else {
        moveGap(from);
    }
    gapLength_ += removed;
    if (text.isEmpty())
        return;
    widenGap(text.size());
    std::copy_n(text.constData(), text.size(), owned_->text.data() + gapStart_);
    gapStart_ += text.size();
    gapLength_ -= text.size();
}

void TextBuffer::moveGap(std::int64_t index) const
{
    if (gapLength_ == 0 || index == gapStart_) {
        gapStart_ = index;
        return;
    }
    QChar* data = owned_->text.data();
    if (index < gapStart_)
        std::memmove(data + index + gapLength_, data + index, std::size_t(gapStart_ - index) * sizeof(QChar));
    else
        std::memmove(data + gapStart_, data + gapStart_ + gapLength_, std::size_t(index - gapStart_) * sizeof(QChar));
    gapStart_ = index;
}

void TextBuffer::widenGap(std::int64_t units)
{
    if (gapLength_ >= units)
        return;
    // Room for many keystrokes at once: a share of the text, at least a few thousand units.
    const std::int64_t extra = units - gapLength_ + std::clamp<std::int64_t>(length() / 64, 4096, 1 << 20);
    QString& storage = owned_->text;
    const std::int64_t tailStart = gapStart_ + gapLength_;
    const std::int64_t tailLength = storage.size() - tailStart;
    storage.resize(storage.size() + extra);
    QChar* data = storage.data();
    std::memmove(data + tailStart + extra, data + tailStart, std::size_t(tailLength) * sizeof(QChar));
    gapLength_ += extra;
}

void TextBuffer::closeGap() const
{
    if (gapLength_ == 0)
        return;
    const std::int64_t size = length();
    moveGap(size);
    owned_->text.resize(size);
    gapStart_ = gapLength_ = 0;
}

void TextBuffer::shiftStoredStarts(std::int64_t from, std::int64_t to, std::int64_t delta) const
{
    auto& starts = owned_->charStartOffsets;
    for (std::int64_t row = from; row < to; ++row)
        starts[static_cast<std::size_t>(row)] += delta;
}

void TextBuffer::moveShift(std::int64_t row) const
{
    row = std::clamp<std::int64_t>(row, 0, startedRowCount());
    if (shiftDelta_ == 0) {
        shiftFrom_ = row;
        return;
    }
    // Rows the shift stops covering take it into their stored starts; rows it starts covering give
    // it up.
    if (row > shiftFrom_)
        shiftStoredStarts(shiftFrom_, row, shiftDelta_);
    else if (row < shiftFrom_)
        shiftStoredStarts(row, shiftFrom_, -shiftDelta_);
    shiftFrom_ = row;
}

void TextBuffer::applyShift() const
{
    if (shiftDelta_ == 0)
        return;
    moveShift(startedRowCount());
    shiftDelta_ = 0;
}

RowKind TextBuffer::kindOf(std::int64_t row) const
{
    if (row < 0 || row >= static_cast<std::int64_t>(document_->rows.size()))
        return RowKind::context;
    return document_->rows[static_cast<std::size_t>(row)].kind();
}

std::int64_t TextBuffer::rowStart(std::int64_t row) const
{
    if (row < 0)
        return 0;
    if (row >= startedRowCount())
        return length();
    const std::int64_t stored = document_->charStartOffsets[static_cast<std::size_t>(row)];
    return std::min<std::int64_t>(stored + (row >= shiftFrom_ ? shiftDelta_ : 0), length());
}

std::int64_t TextBuffer::rowAt(std::int64_t index) const
{
    const auto& starts = document_->charStartOffsets;
    if (shiftDelta_ == 0)
        return rowAtOffset(starts, index);
    // The first row starting after `index`, over the shifted starts.
    std::int64_t low = 0;
    std::int64_t high = startedRowCount();
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        const std::int64_t start
            = starts[static_cast<std::size_t>(middle)] + (middle >= shiftFrom_ ? shiftDelta_ : 0);
        if (start <= index)
            low = middle + 1;
        else
            high = middle;
    }
    return std::max<std::int64_t>(0, low - 1);
}

std::vector<std::int64_t> TextBuffer::rowsAt(std::span<const std::int64_t> indices) const
{
    if (shiftDelta_ == 0)
        return rowsAtOffsets(document_->charStartOffsets, indices);
    std::vector<std::int64_t> rows;
    rows.reserve(indices.size());
    for (const std::int64_t index : indices)
        rows.push_back(rowAt(index));
    return rows;
}

QChar TextBuffer::at(std::int64_t index) const
{
    const QChar* data = document_->text.constData();
    return index < gapStart_ ? data[index] : data[index + gapLength_];
}

QString TextBuffer::mid(std::int64_t from, std::int64_t count) const
{
    from = clamped(from);
    const std::int64_t to = std::clamp<std::int64_t>(from + std::max<std::int64_t>(count, 0), from, length());
    const QChar* data = document_->text.constData();
    if (gapLength_ == 0 || to <= gapStart_)
        return QString(data + from, qsizetype(to - from));
    if (from >= gapStart_)
        return QString(data + from + gapLength_, qsizetype(to - from));
    QString copied;
    copied.reserve(qsizetype(to - from));
    copied.append(data + from, qsizetype(gapStart_ - from));
    copied.append(data + gapStart_ + gapLength_, qsizetype(to - gapStart_));
    return copied;
}

QStringView TextBuffer::view(std::int64_t from, std::int64_t to) const
{
    from = clamped(from);
    to = std::clamp<std::int64_t>(to, from, length());
    if (gapLength_ > 0 && from < gapStart_ && to > gapStart_) {
        // The gap goes to the nearer end of the range, costing at most the range's length.
        moveGap(gapStart_ - from < to - gapStart_ ? from : to);
    }
    const QChar* data = document_->text.constData();
    const std::int64_t offset = gapLength_ > 0 && from >= gapStart_ ? gapLength_ : 0;
    return QStringView(data + from + offset, qsizetype(to - from));
}

bool TextBuffer::equals(QStringView other) const
{
    return other.size() == length() && holdsAt(0, other);
}

bool TextBuffer::holdsAt(std::int64_t from, QStringView other) const
{
    const auto count = std::int64_t(other.size());
    if (from < 0 || from + count > length())
        return false;
    const QChar* data = document_->text.constData();
    // The part before the gap, then the part after it.
    const std::int64_t split = gapLength_ > 0 ? std::clamp<std::int64_t>(gapStart_ - from, 0, count) : count;
    return QStringView(data + from, qsizetype(split)) == other.first(qsizetype(split))
        && QStringView(data + from + split + gapLength_ * (split < count ? 1 : 0), qsizetype(count - split))
        == other.sliced(qsizetype(split));
}

std::int64_t TextBuffer::nextRowStart(std::int64_t row) const
{
    return row + 1 < startedRowCount() ? rowStart(row + 1) : length();
}

std::int64_t TextBuffer::rowEnd(std::int64_t row) const
{
    const std::int64_t start = rowStart(row);
    const std::int64_t next = nextRowStart(row);
    // The row's line feed is not part of its text.
    if (next > start && at(next - 1) == u'\n')
        return next - 1;
    return std::max(start, next);
}

QStringView TextBuffer::rowText(std::int64_t row) const
{
    return view(rowStart(row), rowEnd(row));
}

std::int64_t TextBuffer::clamped(std::int64_t index) const
{
    return std::clamp<std::int64_t>(index, 0, length());
}

std::int64_t TextBuffer::caretLimit() const
{
    const std::int64_t size = length();
    return size > 0 && at(size - 1) == u'\n' ? size - 1 : size;
}

std::int64_t TextBuffer::nextGrapheme(std::int64_t index) const
{
    const std::int64_t r = rowAt(index);
    const std::int64_t start = rowStart(r);
    const std::int64_t end = rowEnd(r);
    if (index >= end)
        return std::min(index + 1, length());
    const QStringView row = view(start, end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, row.data(), row.size());
    finder.setPosition(index - start);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? end : start + next;
}

std::int64_t TextBuffer::previousGrapheme(std::int64_t index) const
{
    const std::int64_t r = rowAt(index);
    const std::int64_t start = rowStart(r);
    const std::int64_t end = rowEnd(r);
    if (index <= start)
        return std::max<std::int64_t>(0, index - 1);
    if (index > end)
        return end;
    const QStringView row = view(start, end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, row.data(), row.size());
    finder.setPosition(index - start);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? start : start + previous;
}

// Steps over the grapheme clusters of a text, keeping the boundaries of the row it is in, so a walk
// along a long row reads the row once: inside a row by cluster, across a row's end one code unit at
// a time (as `nextGrapheme` and `previousGrapheme` step). A cluster's class for word moves is that of
// its first code point, so a word boundary never splits a surrogate pair, a letter from its
// combining marks or an emoji from its variation selector.
namespace {

class ClusterWalk {
public:
    explicit ClusterWalk(const TextBuffer& buffer)
        : buffer_(buffer)
    {
    }

    std::int64_t next(std::int64_t index)
    {
        enter(index);
        if (index >= end_)
            return std::min(index + 1, buffer_.length());
        finder_.setPosition(qsizetype(index - start_));
        const qsizetype next = finder_.toNextBoundary();
        return next < 0 ? end_ : start_ + next;
    }

    std::int64_t previous(std::int64_t index)
    {
        enter(index);
        if (index <= start_)
            return std::max<std::int64_t>(0, index - 1);
        if (index > end_)
            return end_;
        finder_.setPosition(qsizetype(index - start_));
        const qsizetype previous = finder_.toPreviousBoundary();
        return previous < 0 ? start_ : start_ + previous;
    }

    // The class of the cluster that starts at `index` (inside the text).
    WordClass classAt(std::int64_t index) const
    {
        const QChar c = buffer_.at(index);
        if (c.isHighSurrogate() && index + 1 < buffer_.length()) {
            const QChar low = buffer_.at(index + 1);
            if (low.isLowSurrogate())
                return wordClass(QChar::surrogateToUcs4(c, low));
        }
        return wordClass(c.unicode());
    }

    // The class of the cluster that ends at `index` (after the text's start).
    WordClass classBefore(std::int64_t index) { return classAt(previous(index)); }

private:
    void enter(std::int64_t index)
    {
        const std::int64_t r = buffer_.rowAt(index);
        if (r == row_)
            return;
        row_ = r;
        start_ = buffer_.rowStart(r);
        end_ = buffer_.rowEnd(r);
        text_ = buffer_.view(start_, end_).toString();
        finder_ = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, text_);
    }

    const TextBuffer& buffer_;
    std::int64_t row_ = -1;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    QString text_;
    QTextBoundaryFinder finder_;
};

} // namespace

std::vector<TextBuffer::FillerBreak> TextBuffer::fillerBreaks(std::int64_t from, std::int64_t to) const
{
    std::vector<FillerBreak> breaks;
    from = clamped(from);
    to = std::max(from, clamped(to));
    const std::vector<DisplayRow>& rows = document_->rows;
    const std::vector<LineEnding>& endings = document_->lineEndings;
    for (std::int64_t r = rowAt(from); r < startedRowCount() && rowStart(r) < to; ++r) {
        if (r >= std::int64_t(rows.size()) || !rows[std::size_t(r)].isFiller())
            continue;
        const std::int64_t end = rowEnd(r);
        if (end >= from && end < to && end < length() && at(end) == u'\n')
            breaks.push_back({ end - from, rows[std::size_t(r)],
                r < std::int64_t(endings.size()) ? endings[std::size_t(r)] : LineEnding::none });
    }
    return breaks;
}

void TextBuffer::restoreFillerBreaks(std::int64_t from, std::span<const FillerBreak> breaks)
{
    if (breaks.empty())
        return;
    PaneDocument& document = mutableDocument();
    for (const FillerBreak& filler : breaks) {
        const std::int64_t index = from + filler.offset;
        if (index < 0 || index >= length() || at(index) != u'\n')
            continue;
        const auto r = std::size_t(rowAt(index));
        if (r < document.rows.size())
            document.rows[r] = filler.row;
        if (r < document.lineEndings.size())
            document.lineEndings[r] = filler.ending;
    }
}

std::int64_t TextBuffer::nextWordStart(std::int64_t index) const
{
    const std::int64_t size = length();
    index = clamped(index);
    ClusterWalk walk(*this);
    if (index < size && walk.classAt(index) != WordClass::space) {
        const WordClass run = walk.classAt(index);
        while (index < size && walk.classAt(index) == run)
            index = walk.next(index);
    }
    while (index < size && walk.classAt(index) == WordClass::space)
        index = walk.next(index);
    return index;
}

std::int64_t TextBuffer::previousWordStart(std::int64_t index) const
{
    index = clamped(index);
    ClusterWalk walk(*this);
    while (index > 0 && walk.classBefore(index) == WordClass::space)
        index = walk.previous(index);
    if (index > 0) {
        const WordClass run = walk.classBefore(index);
        while (index > 0 && walk.classBefore(index) == run)
            index = walk.previous(index);
    }
    return index;
}

std::pair<std::int64_t, std::int64_t> TextBuffer::wordAround(std::int64_t index) const
{
    const std::int64_t r = rowAt(index);
    const std::int64_t start = rowStart(r);
    const std::int64_t end = rowEnd(r);
    if (index >= end)
        return { index, index };
    ClusterWalk walk(*this);
    // A point inside a cluster stands for the whole cluster.
    std::int64_t a = index > start ? walk.previous(walk.next(index)) : index;
    std::int64_t b = walk.next(a);
    if (walk.classAt(a) != WordClass::word)
        return { a, b };
    while (a > start && walk.classBefore(a) == WordClass::word)
        a = walk.previous(a);
    while (b < end && walk.classAt(b) == WordClass::word)
        b = walk.next(b);
    return { a, b };
}

} // namespace tavlon
