#pragma once

#include "RowModel/PaneDocument.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tavlon {

// One change of a text view's text, as its listeners see it: at `position` (UTF-16), `removed`
// units of the old text were replaced by `added` units of new text. The edited range after the
// change is (position, added); the change in length is added − removed.
struct TextEdit {
    std::int64_t position = 0;
    std::int64_t removed = 0;
    std::int64_t added = 0;
    // Rows of the old text from `firstRow` up to `firstRow + removedRows` gave way to `addedRows`
    // new rows; every later row moved by addedRows − removedRows.
    std::int64_t firstRow = 0;
    std::int64_t removedRows = 0;
    std::int64_t addedRows = 0;
    // A change made of several separate replacements at once: the whole stretch from the first to
    // the last is the change above (what a listener that reads no further may take as changed), and
    // here each replacement as it happened, in text order, each in the text the earlier ones left.
    // Null for a change of one range.
    std::shared_ptr<const std::vector<TextEdit>> parts;

    std::int64_t changeInLength() const { return added - removed; }
    std::int64_t rowDelta() const { return addedRows - removedRows; }
    // Where a row of the old text is now: rows before the change stay, later rows move, and the
    // rows whose line feeds the change removed fold into the row that kept its line feed.
    std::int64_t mapRow(std::int64_t oldRow) const;

    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// One range of a change of several ranges: the characters from `from` up to `to` of the text as it
// is before the change give way to `text`.
struct TextReplacement {
    std::int64_t from = 0;
    std::int64_t to = 0;
    QString text;
};

// The text with CR LF and lone CR line breaks turned into LF, as pane text holds them.
QString normalizedLineBreaks(QString text);

// Replaces the characters from `from` up to `to` of a pane document's text with `text` (line breaks
// already LF) and keeps the row table in step without rescanning the text: only the removed range
// and the new text are searched for line feeds, later row starts are moved by the change in length.
//
// Rows follow the rule that a row's identity (its `DisplayRow` and line ending) travels with its
// line feed: a row whose line feed is removed disappears and the row after it keeps its own
// identity; a line feed that is inserted ends a new row, which is given `newRow` (or, with no
// value, a context row of the split row's line) and the split row's line ending. The text after the
// last line feed is a row only when it is not empty. Folds and open folds after the change move with
// their rows; the longest row grows when an edited row is longer. Returns what changed; `from` and
// `to` are clamped into the text.
TextEdit replacePaneText(PaneDocument& document, std::int64_t from, std::int64_t to, const QString& text);

// Where `replacePaneText` finds a document's characters when they are not kept as one string in
// `PaneDocument::text` (a text buffer keeps a gap at its edit point): the length, one code unit,
// and the replacement itself. The document's row starts must be exact when it is called.
class PaneTextStorage {
public:
    virtual ~PaneTextStorage() = default;
    virtual std::int64_t length() const = 0;
    virtual QChar at(std::int64_t index) const = 0;
    virtual void replace(std::int64_t from, std::int64_t to, const QString& text) = 0;
    // Replaces separate ranges, in text order and given in the text as it is before, all at once.
    virtual void replaceRanges(std::span<const TextReplacement> ranges) = 0;
};
TextEdit replacePaneText(
    PaneDocument& document, PaneTextStorage& storage, std::int64_t from, std::int64_t to, const QString& text);

// The rows an edit that keeps the number of rows covers, found by a caller whose row starts are
// exact only up to `laterStartsFrom` (from there on it keeps them stored short by a shift of its
// own): the row holding `from`, one past the row holding `to`, and the first row whose start is
// left as stored, for the caller to move by the change in length. The text must add as many line
// feeds as the range removes, `laterStartsFrom` must be past `eraseEnd` and below the row count
// (the range ends before the last row, so the row after the last line feed stays as it is).
struct KnownEditRows {
    std::int64_t firstRow = 0;
    std::int64_t eraseEnd = 0;
    std::int64_t laterStartsFrom = 0;
};
TextEdit replacePaneText(PaneDocument& document, PaneTextStorage& storage, std::int64_t from, std::int64_t to,
    const QString& text, const KnownEditRows& rows);

// Several separate ranges replaced in one pass over the text and the row table, with the result of
// replacing them one after the other (the last row after the text's end aside: ranges from the first
// that reaches the text's end on count as one), at the cost of one edit of the stretch they span
// rather than one per range. `ranges` are in text order, in the text as it is before, and may touch
// but not overlap (they are clamped so). The answer is the whole stretch, its `parts` the ranges.
TextEdit replacePaneText(PaneDocument& document, PaneTextStorage& storage, std::span<const TextReplacement> ranges);
TextEdit replacePaneText(PaneDocument& document, std::span<const TextReplacement> ranges);

} // namespace tavlon
