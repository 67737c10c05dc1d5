#pragma once

#include "Panes/PaneTextEdit.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowKind.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tavlon {

// The text of a row text view and its row table, apart from drawing and input: a pane document
// shared with its owner until the first edit copies it, lookups between UTF-16 offsets and rows,
// the grapheme and word boundaries the caret moves by, and the one operation that changes the text
// (`replace`), which keeps the row table, folds and longest row in step (see `replacePaneText`).
//
// Edits cost what they change, not the length of the document: once the buffer owns its document,
// the text keeps a gap at the last edit point (typing fills it, deleting widens it, and an edit
// elsewhere moves it there, costing the distance), and the row starts after the last edited row
// are kept unshifted with one pending shift, which the next edit elsewhere moves to its own row
// (again costing the distance); so do those of rows replaced by as many rows. Edits that add or
// remove rows still move the later entries of the row table. Everything read through the buffer sees the edited text; `document()`, `text()` and
// `charStartOffsets()` hand out the plain forms, closing the gap or applying the pending shift
// first (cost: the distance to the end), so callers ask for them when they need the whole text, not
// on every keystroke. Main thread.
class TextBuffer {
public:
    TextBuffer();

    // Shows `document` (an empty one for none). `owned`, when given, is the same object, which the
    // buffer may then change in place while no one else holds it.
    void adopt(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned = nullptr);
    // The shown document as one string and exact row starts.
    const PaneDocument& document() const;
    // The shown document; while a caller holds it, the next edit copies it first.
    const std::shared_ptr<const PaneDocument>& shared() const;
    // The shown document while no edit changes it in place (the next one copies it first); else null.
    std::shared_ptr<const PaneDocument> unchanging() const { return owned_ ? nullptr : document_; }
    const QString& text() const { return document().text; }
    // The row starts, all shifted.
    const std::vector<std::int64_t>& charStartOffsets() const;

    // Read without closing the gap or applying the shift.
    const std::vector<DisplayRow>& rows() const { return document_->rows; }
    const std::vector<LineEnding>& lineEndings() const { return document_->lineEndings; }
    const std::vector<FoldRow>& folds() const { return document_->folds; }
    std::int64_t maxLineLength() const { return document_->maxLineLength; }
    std::int64_t length() const { return std::int64_t(document_->text.size()) - gapLength_; }
    std::int64_t rowCount() const { return document_->rowCount(); }
    // Rows with a start in the row table (the text of the rows that exist).
    std::int64_t startedRowCount() const { return std::int64_t(document_->charStartOffsets.size()); }
    // The kind of a row; context outside the rows.
    RowKind kindOf(std::int64_t row) const;
    // Where a row's text starts; 0 before the first row, the text's length after the last.
    std::int64_t rowStart(std::int64_t row) const;
    // Where a row's text ends, before its line feed.
    std::int64_t rowEnd(std::int64_t row) const;
    std::int64_t rowLength(std::int64_t row) const { return rowEnd(row) - rowStart(row); }
    // Where the next row starts: past this row's line feed.
    std::int64_t nextRowStart(std::int64_t row) const;
    // The last row starting at or before a character; 0 before the first row or without rows.
    std::int64_t rowAt(std::int64_t index) const;
    // `rowAt` of each of `indices`, in one sweep where they ascend.
    std::vector<std::int64_t> rowsAt(std::span<const std::int64_t> indices) const;
    // One code unit; `index` inside the text.
    QChar at(std::int64_t index) const;
    // A copy of the characters from `from`, `count` of them (clamped into the text).
    QString mid(std::int64_t from, std::int64_t count) const;
    // The characters from `from` up to `to` (clamped) as one view, valid until the next call that
    // edits or reads another range through the buffer (the gap may move out of the way).
    QStringView view(std::int64_t from, std::int64_t to) const;
    // A row's text without its line feed, as `view`.
    QStringView rowText(std::int64_t row) const;
    // Whether the text is `other`, compared on either side of the gap where it is (nothing moves).
    bool equals(QStringView other) const;
    // Whether the characters from `from` on are `other` (the text may go on after it), compared
    // as `equals` compares.
    bool holdsAt(std::int64_t from, QStringView other) const;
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
    // Replaces separate ranges at once (see the `replacePaneText` of ranges): the text between them
    // moves once, the row table is rewritten once from the first range's row on. Answers the whole
    // stretch, with each range in its `parts`.
    TextEdit replace(std::span<const TextReplacement> ranges);

    // A row that is not the file's (a filler), by the offset of its line feed from some point, so
    // that the row can be given back with the text it ends.
    struct FillerBreak {
        std::int64_t offset = 0;
        DisplayRow row;
        LineEnding ending = LineEnding::none;
    };
    // The filler rows whose line feeds lie from `from` up to `to`, offsets counted from `from`.
    std::vector<FillerBreak> fillerBreaks(std::int64_t from, std::int64_t to) const;
    // Makes the rows ended by the line feeds at `from` + each offset the filler rows they were (an
    // edit that puts removed text back ends those rows with new context rows of its own).
    void restoreFillerBreaks(std::int64_t from, std::span<const FillerBreak> breaks);

    // Moves the gap up to `units` code units of text toward `index` (opening one at the end of the
    // text first where there is none), so that an edit there later moves little text: an edit
    // anywhere moves the gap to itself, at the cost of the distance. Only a document the buffer may
    // change in place has a gap; answers whether nothing is left to move (also when there is no
    // such document). The text read through the buffer stays the same.
    bool prepareGap(std::int64_t index, std::int64_t units);

private:
    class GapStorage;

    PaneDocument& mutableDocument();
    // Moves the gap so that it starts at `index` (costs the distance it moves).
    void moveGap(std::int64_t index) const;
    // Makes room for `units` more code units in the gap.
    void widenGap(std::int64_t units);
    void replaceInGap(std::int64_t from, std::int64_t to, const QString& text);
    void replaceRangesInGap(std::span<const TextReplacement> ranges);
    // An edit of whole rows that leaves as many rows, where it can keep the later row starts
    // pending; nothing when it cannot (nothing changed then).
    std::optional<TextEdit> replaceKeepingRowCount(std::int64_t from, std::int64_t to, const QString& text);
    // Rows `from` up to `to` get `delta` added to their stored starts.
    void shiftStoredStarts(std::int64_t from, std::int64_t to, std::int64_t delta) const;
    // Moves the pending shift so that it begins at `row`.
    void moveShift(std::int64_t row) const;
    void closeGap() const;
    void applyShift() const;
    // The buffer keeps no gap and no pending shift, as a shared document must.
    bool isPlain() const { return gapLength_ == 0 && shiftDelta_ == 0; }

    std::shared_ptr<const PaneDocument> document_;
    // The buffer's own copy once it was edited (the same object as `document_`); the only one the
    // gap and the pending shift live in.
    std::shared_ptr<PaneDocument> owned_;
    // The gap in `owned_->text`: `gapLength_` units from `gapStart_`, not part of the text.
    mutable std::int64_t gapStart_ = 0;
    mutable std::int64_t gapLength_ = 0;
    // Row starts from `shiftFrom_` on are stored `shiftDelta_` units short of where they are.
    mutable std::int64_t shiftFrom_ = 0;
    mutable std::int64_t shiftDelta_ = 0;
};

} // namespace tavlon
