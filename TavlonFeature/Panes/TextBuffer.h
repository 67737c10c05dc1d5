#pragma once

#include "Panes/PaneTextEdit.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowKind.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <memory>
#include <utility>

namespace tavlon {

// The text of a row text view and its row table, apart from drawing and input: a pane document
// shared with its owner until the first edit copies it, lookups between UTF-16 offsets and rows,
// the grapheme and word boundaries the caret moves by, and the one operation that changes the text
// (`replace`), which keeps the row table, folds and longest row in step (see `replacePaneText`).
// Main thread.
class TextBuffer {
public:
    TextBuffer();

    // Shows `document` (an empty one for none). `owned`, when given, is the same object, which the
    // buffer may then change in place while no one else holds it.
    void adopt(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned = nullptr);
    const PaneDocument& document() const { return *document_; }
    // The shown document; while a caller holds it, the next edit copies it first.
    const std::shared_ptr<const PaneDocument>& shared() const { return document_; }

    const QString& text() const { return document_->text; }
    std::int64_t length() const { return document_->text.size(); }
    std::int64_t rowCount() const { return document_->rowCount(); }
    // Rows with a start in the row table (the text of the rows that exist).
    std::int64_t startedRowCount() const { return std::int64_t(document_->charStartOffsets.size()); }
    // The kind of a row; context outside the rows.
    RowKind kindOf(std::int64_t row) const;
    // Where a row's text starts; 0 before the first row, the text's length after the last.
    std::int64_t rowStart(std::int64_t row) const;
    // Where a row's text ends, before its line feed.
    std::int64_t rowEnd(std::int64_t row) const;
    // Where the next row starts: past this row's line feed.
    std::int64_t nextRowStart(std::int64_t row) const;
    // The last row starting at or before a character; 0 before the first row or without rows.
    std::int64_t rowAt(std::int64_t index) const { return document_->rowAt(index); }
    QStringView rowText(std::int64_t row) const;
    std::int64_t clamped(std::int64_t index) const;
    // The caret never goes past the final line feed: there is no row after it.
    std::int64_t caretLimit() const;

    // Grapheme clusters inside a row; across a row's end one code unit at a time.
    std::int64_t nextGrapheme(std::int64_t index) const;
    std::int64_t previousGrapheme(std::int64_t index) const;
    // Word moves by the Windows and Linux rule: a run of word characters or of punctuation is a
    // word, spaces and line breaks separate words. Forward: past the rest of the word at `index`
    // and the spaces after it; back: past the spaces before `index` and the word before them.
    std::int64_t nextWordStart(std::int64_t index) const;
    std::int64_t previousWordStart(std::int64_t index) const;
    // The word of word characters around `index` inside its row; a single character that is not a
    // word character; empty at the row's end.
    std::pair<std::int64_t, std::int64_t> wordAround(std::int64_t index) const;

    // Replaces the characters from `from` up to `to` with `text` (line breaks already LF), copying
    // a shared document first. Answers what changed.
    TextEdit replace(std::int64_t from, std::int64_t to, const QString& text);

private:
    PaneDocument& mutableDocument();

    std::shared_ptr<const PaneDocument> document_;
    // The buffer's own copy once it was edited (the same object as `document_`).
    std::shared_ptr<PaneDocument> owned_;
};

} // namespace tavlon
