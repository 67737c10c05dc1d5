#include "Panes/TextBuffer.h"

#include "Panes/TextUnits.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace tavlon {

namespace {

// The classes a word move steps over: a run of one class is one word, spaces separate words.
enum class WordClass { space, word, punctuation };

WordClass wordClass(QChar c)
{
    if (c.isSpace())
        return WordClass::space;
    return isWordCharacter(c) ? WordClass::word : WordClass::punctuation;
}

} // namespace

TextBuffer::TextBuffer()
    : document_(std::make_shared<const PaneDocument>())
{
}

void TextBuffer::adopt(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned)
{
    document_ = document ? std::move(document) : std::make_shared<const PaneDocument>();
    owned_ = owned && owned.get() == document_.get() ? std::move(owned) : nullptr;
}

PaneDocument& TextBuffer::mutableDocument()
{
    // Copy on the first edit, and whenever someone else still holds the document (two references are
    // ours: `document_` and `owned_`).
    if (!owned_ || owned_.get() != document_.get() || owned_.use_count() > 2) {
        owned_ = std::make_shared<PaneDocument>(*document_);
        document_ = owned_;
    }
    return *owned_;
}

TextEdit TextBuffer::replace(std::int64_t from, std::int64_t to, const QString& text)
{
    return replacePaneText(mutableDocument(), from, to, text);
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
    return std::min<std::int64_t>(document_->charStartOffsets[static_cast<std::size_t>(row)], length());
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
    if (next > start && document_->text.at(next - 1) == u'\n')
        return next - 1;
    return std::max(start, next);
}

QStringView TextBuffer::rowText(std::int64_t row) const
{
    const std::int64_t start = rowStart(row);
    return QStringView(document_->text).mid(start, rowEnd(row) - start);
}

std::int64_t TextBuffer::clamped(std::int64_t index) const
{
    return std::clamp<std::int64_t>(index, 0, length());
}

std::int64_t TextBuffer::caretLimit() const
{
    const std::int64_t size = length();
    return size > 0 && document_->text.at(size - 1) == u'\n' ? size - 1 : size;
}

std::int64_t TextBuffer::nextGrapheme(std::int64_t index) const
{
    const std::int64_t r = rowAt(index);
    const std::int64_t start = rowStart(r);
    const std::int64_t end = rowEnd(r);
    if (index >= end)
        return std::min(index + 1, length());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, document_->text.constData() + start, end - start);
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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, document_->text.constData() + start, end - start);
    finder.setPosition(index - start);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? start : start + previous;
}

std::int64_t TextBuffer::nextWordStart(std::int64_t index) const
{
    const QString& text = document_->text;
    const std::int64_t size = length();
    if (index < size && wordClass(text.at(index)) != WordClass::space) {
        const WordClass run = wordClass(text.at(index));
        while (index < size && wordClass(text.at(index)) == run)
            ++index;
    }
    while (index < size && wordClass(text.at(index)) == WordClass::space)
        ++index;
    return index;
}

std::int64_t TextBuffer::previousWordStart(std::int64_t index) const
{
    const QString& text = document_->text;
    while (index > 0 && wordClass(text.at(index - 1)) == WordClass::space)
        --index;
    if (index > 0) {
        const WordClass run = wordClass(text.at(index - 1));
        while (index > 0 && wordClass(text.at(index - 1)) == run)
            --index;
    }
    return index;
}

std::pair<std::int64_t, std::int64_t> TextBuffer::wordAround(std::int64_t index) const
{
    const std::int64_t r = rowAt(index);
    const std::int64_t start = rowStart(r);
    const std::int64_t end = rowEnd(r);
    std::int64_t a = index;
    std::int64_t b = index;
    if (index >= end)
        return { a, b };
    const QString& text = document_->text;
    if (!isWordCharacter(text.at(index)))
        return { index, index + 1 };
    while (a > start && isWordCharacter(text.at(a - 1)))
        --a;
    while (b < end && isWordCharacter(text.at(b)))
        ++b;
    return { a, b };
}

} // namespace tavlon
