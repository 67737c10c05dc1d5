#pragma once

#include "Panes/RowLayout.h"
#include "RowModel/LongRowWrap.h"

#include <QtGui/QTextLayout>

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;

namespace tavlon {

// The layout of a very long row (more than `LongRowWrap::shortestRow` code units: a minified file's
// one line). Where its lines break (it wraps) or where its pieces stand on its one line (it does
// not) comes from its characters' advances (`LongRowWrap`), with no shaping; only the lines or
// pieces that are drawn or asked about are shaped, each alone, and the last few hundred of them
// are kept. It holds no copy of the text: it reads the parts it needs through the settings'
// reader.
//
// An edit wraps the row again from two lines before it until a line starts where one started
// before (the lines from there on only move); past the lines wanted (those down to the bottom of
// the view) it stops where an old line starts, and `layOutMoreLines` goes on from there later.
// Unwrapped, an edit cuts again the pieces it touched and moves the others.
class LongRowLayout {
public:
    using CaretPlace = RowLayout::CaretPlace;
    using LineSpan = RowLayout::LineSpan;
    using LineRange = RowLayout::LineRange;
    using FormatSource = RowLayout::FormatSource;

    // How many shaped lines or pieces are kept.
    static constexpr std::size_t shapedLimit = 512;

    LongRowLayout(std::int64_t length, const RowLayout::Settings& settings);
    ~LongRowLayout();
    LongRowLayout(const LongRowLayout&) = delete;
    LongRowLayout& operator=(const LongRowLayout&) = delete;

    std::int64_t length() const { return length_; }
    bool wraps() const { return wraps_; }
    // The row moved to another place in the text.
    // The row moved: an edit before it, so its text is no longer an unchanging one.
    void setReader(LongRowWrap::Reader read)
    {
        settings_.text = std::move(read);
        settings_.fixedText = {};
    }

    int lineCount() const { return wraps_ ? int(lineTotal()) : 1; }
    std::vector<std::int64_t> lineStarts() const;
    std::vector<std::int64_t> pieceStarts() const { return starts(); }
    QString text() const;
    double naturalWidth() const;
    CaretPlace caretPlace(std::int64_t column) const;
    int lineOf(std::int64_t column) const { return wraps_ ? int(indexAt(std::clamp<std::int64_t>(column, 0, length_))) : 0; }
    std::int64_t cursorAt(int line, double x) const;
    // Only the lines `area` (relative to the row's origin) touches when it is given.
    std::vector<LineSpan> spans(std::int64_t from, std::int64_t to, const QRectF* area) const;
    std::pair<std::int64_t, std::int64_t> columnsIn(const QRectF& area) const;
    void draw(QPainter* painter, const QPointF& origin, const FormatSource& formats,
        const QList<QTextLayout::FormatRange>& selections, const QRectF& clip);

    bool edited(std::int64_t position, std::int64_t removed, std::int64_t added, const RowLayout::Settings& settings,
        int linesWanted);
    const std::optional<LineRange>& linesChangedByLastEdit() const { return lastEditLines_; }
    bool hasLinesToLayOut() const { return restFrom_.has_value(); }
    // Wrapped and every line wrapped for the text as it is now (no edit left lines to lay out
    // again): the lines are kept as the row's whole wrap (`LongRowWrap::keepWholeRowStarts`), for a
    // new text of the same row to take instead of wrapping it through again.
    // `sameText`, when given, is a new unchanging text found equal to the row's: the lines are kept
    // under it too (see `LongRowWrap::keepWholeRowStarts`).
    void keepLines(const LongRowWrap::FixedText& sameText = {}) const;
    // `to` is a new unchanging text its owner found equal to the row's (a new document of the lines
    // a pane shows): it takes the row's hash, worked out for the text the row was read from, and,
    // once the row was edited, its lines, instead of being read through again.
    void carryTo(const LongRowWrap::FixedText& to) const;
    std::optional<LineRange> layOutMoreLines(const RowLayout::Settings& settings, int lines);

    // How many lines or pieces are shaped now.
    std::size_t shapedCount() const { return shaped_.size(); }

private:
    struct Shaped {
        std::unique_ptr<QTextLayout> layout;
        QList<QTextLayout::FormatRange> formats;
        std::list<std::size_t>::iterator age;
    };

    void takeSettings(const RowLayout::Settings& settings);
    std::size_t indexAt(std::int64_t column) const;
    std::size_t pieceAtX(double x) const;
    std::int64_t endOf(std::size_t index) const;
    // The shaped line or piece, shaped now when it is not kept.
    QTextLayout& shaped(std::size_t index) const;
    void reshape(std::size_t index, QList<QTextLayout::FormatRange> formats);
    // The lines or pieces `area` touches: first and one past the last.
    std::pair<std::size_t, std::size_t> indicesIn(const QRectF& area) const;
    // Cuts [from, to) into pieces placed from `x` on.
    void cutPieces(std::int64_t from, std::int64_t to, double x, std::vector<std::int64_t>& starts,
        std::vector<double>& xs) const;
    // Where each piece from `first` on stands, read again (tabs move with the pen).
    void placeFrom(std::size_t first);
    // Lines [first, first + removed) are gone and `added` took their place: later shaped lines
    // move with them.
    void replaceShaped(std::size_t first, std::size_t removed, std::size_t added);
    // Wraps again from line `fromLine`, joining the old lines from `firstJoin` (whose starts are
    // in the new text already) on; `change` is the edit that made the new text.
    struct Change {
        std::int64_t position = 0;
        std::int64_t removed = 0;
        std::int64_t delta = 0;
    };
    LineRange rewrap(std::size_t fromLine, std::size_t firstJoin, const Change& change, std::int64_t oldLength,
        int linesWanted);
    bool editedUnwrapped(std::int64_t position, std::int64_t removed, std::int64_t added);
    // The row's whole wrap, found or kept: every line is known.
    void takeWholeWrap(std::shared_ptr<const std::vector<std::int64_t>> lines);
    // The lines after line `index` are guessed (see `guessedAfter_`) from its start on.
    void guessFrom(std::size_t index);
    // Wraps about `lines` lines from the last line known on, in place of the guesses they cover.
    std::optional<LineRange> wrapGuessed(int lines);

    RowLayout::Settings settings_;
    bool wraps_ = false;
    std::int64_t length_ = 0;
    LongRowWrap::Advances advances_;
    bool hasTabs_ = false;
    // Wrapped: where each line starts. Unwrapped: where each piece starts, and its x (one more, the
    // row's width, at the end). A row's whole wrap, taken from the kept rows or kept there, is
    // shared with them (tens of megabytes for a minified file's row) until something changes it:
    // `starts()` reads, `ownStarts()` makes the layout's own copy first.
    const std::vector<std::int64_t>& starts() const { return sharedStarts_ ? *sharedStarts_ : ownedStarts_; }
    std::vector<std::int64_t>& ownStarts();
    // Shares the starts the layout owns with the kept rows as the row's whole wrap.
    void keepOwnStarts(const LongRowWrap::FixedText& sameText) const;
    mutable std::vector<std::int64_t> ownedStarts_;
    mutable std::shared_ptr<const std::vector<std::int64_t>> sharedStarts_;
    // While lines are guessed, those after the starts written out: one every `guessStep_` code
    // units from `guessedFrom_` on, below the row's end. Eight bytes a line for every guess of a row
    // of tens of megabytes would be tens of megabytes more, just while its measure wraps it.
    std::int64_t guessedFrom_ = 0;
    std::int64_t guessStep_ = 0;
    // Wrapped lines or pieces: those written out and those guessed after them.
    std::size_t lineTotal() const { return starts().size() + std::size_t(guessesNotWritten()); }
    std::int64_t guessesNotWritten() const;
    // Where line or piece `index` starts, written out or guessed.
    std::int64_t startAt(std::size_t index) const;
    // The first line from `index` on that starts at or after `column`; `lineTotal()` when none.
    std::size_t firstLineFrom(std::size_t index, std::int64_t column) const;
    // Writes out the guessed lines up to `count` lines in all.
    void writeOutGuesses(std::size_t count);
    std::vector<double> xs_;
    // Lines that start where an edit stopped wrapping (the line before ends early there, and the
    // lines from there on are the old ones), ascending; the first of them.
    std::vector<std::size_t> seams_;
    std::optional<std::size_t> restFrom_;
    // Wrapped again piece by piece since the whole wrap the layout was made with.
    bool editedSinceWrapped_ = false;
    // While the row's whole wrap is not known: the last line whose start is known; the starts
    // after it are guesses (a line of digit widths each), which `layOutMoreLines` wraps a slice at a
    // time. The lines shown there meanwhile hold the right text, broken where the guess breaks it.
    std::optional<std::size_t> guessedAfter_;
    // `LongRowWrap::keptGeneration` when the kept rows were last looked in.
    std::uint64_t keptGeneration_ = 0;
    std::optional<LineRange> lastEditLines_;
    mutable std::unordered_map<std::size_t, Shaped> shaped_;
    mutable std::list<std::size_t> ages_;
};

} // namespace tavlon
