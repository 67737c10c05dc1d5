#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "RowModel/LongRowWrap.h"

class QPainter;

namespace tavlon {

class LongRowLayout;

// The layout of one row of a row text view. Most rows are one `QTextLayout`. A long row
// (minified JSON and scripts are single lines of megabytes) is laid out in pieces of about
// `pieceLength` code units (`unwrappedPieceLength` when it does not wrap), so that an edit lays
// out again only the pieces it touches and the pieces after it only move, and a paint draws only
// the pieces in view:
//   - a row that does not wrap is cut into pieces placed one after the other on its one line;
//     they are cut where laying the row out whole would place the same glyphs at the same places:
//     after a tab, a space or punctuation followed by a plain character (never inside a grapheme
//     cluster or a run that shapes together); a row whose tabs would not fall on the line's tab
//     stops is laid out whole;
//   - a row that wraps is cut into pieces of whole lines stacked one under the other: each piece
//     starts where a line of the whole row starts, and as lines are broken from their own start
//     onwards, its lines are the whole row's.
// A row that holds right-to-left text or direction marks (whose visual order depends on the whole
// line) is laid out whole. A very long row (see `LongRowWrap`) is wrapped and placed by its
// characters' advances, and only its lines or pieces in use are shaped (`LongRowLayout`).
//
// Colour ranges (syntax colours) are laid out with the text of each piece, asked for when a piece
// is first drawn and laid out again only when they change; the selection is drawn over them.
class RowLayout {
public:
    static constexpr std::int64_t pieceLength = 1024;
    // The pieces of a row that does not wrap are shorter: each is laid out alone, so a key typed
    // into the row lays out only a few hundred characters again.
    static constexpr std::int64_t unwrappedPieceLength = 256;
    // Rows up to this long are laid out whole.
    static constexpr std::int64_t longestWholeRow = 2 * pieceLength;
    static constexpr std::int64_t longestWholeUnwrappedRow = 2 * unwrappedPieceLength;

    // How a row is laid out: the font and text option (wrap mode and tab stops), the width a line
    // may take and the height each line is given.
    struct Settings {
        QFont font;
        QTextOption option;
        double lineWidth = 1e9;
        double lineHeight = 15;
        bool keepsGlyphs = true;
        // The input method's composition shown at a column (then the row is laid out whole).
        int preeditColumn = -1;
        QString preeditText;
        // The colour ranges of the row's characters from `from` up to `to` (offsets in the row;
        // ranges that reach outside are fine), laid out with the text from the start; none: they
        // come with the first draw. Used while laying out only, never kept.
        std::function<QList<QTextLayout::FormatRange>(std::int64_t from, std::int64_t to)> formats;
        // Reads the row's characters (offsets in the row); what a very long row reads its text
        // through, a part at a time. Kept by the layout: the owner gives a new one when the row moves.
        LongRowWrap::Reader text;
        // Where the row stands in a text no edit changes in place; empty for one that may change.
        LongRowWrap::FixedText fixedText;
    };

    using FormatSource = std::function<QList<QTextLayout::FormatRange>(std::int64_t from, std::int64_t to)>;

    // Lays out a row's text (without its line feed).
    RowLayout(QStringView text, const Settings& settings);
    // Lays out a very long row of `length` code units, read through the settings' reader.
    struct LongRow {
        std::int64_t length = 0;
    };
    RowLayout(LongRow row, const Settings& settings);
    // Whether rows of `length` code units are laid out as very long rows.
    static bool isLongRow(std::int64_t length) { return length > LongRowWrap::shortestRow; }
    ~RowLayout();
    RowLayout(const RowLayout&) = delete;
    RowLayout& operator=(const RowLayout&) = delete;

    bool isInPieces() const { return inPieces_; }
    // A very long row, read through its reader.
    bool isLong() const { return bool(long_); }
    // A long wrapped row whose lines are all wrapped for its text keeps them as its whole wrap (see
    // `LongRowLayout::keepLines`). `sameText`, when given, is a new unchanging text found equal to the
    // row's: it takes the row's hash and kept lines (see `LongRowLayout::carryTo`).
    void keepLongRowLines(const LongRowWrap::FixedText& sameText = {}) const;
    // The row now stands elsewhere in the text: how to read it there.
    void rowMoved(LongRowWrap::Reader read);
    // The layout of a row laid out whole; null for one in pieces.
    const QTextLayout* whole() const { return inPieces_ ? nullptr : pieces_.front().layout.get(); }
    // Where each piece starts in the row (none for a row laid out whole).
    std::vector<std::int64_t> pieceStarts() const;
    // The row's text as laid out.
    QString text() const;

    int lineCount() const;
    // Where each of the row's lines starts (offsets in the row); none when a line's look depends
    // on more than its own text (right-to-left text, whose order follows the whole row).
    std::vector<std::int64_t> lineStarts() const;
    // The widest line's natural width.
    double naturalWidth() const;
    // The line a caret at `column` stands on, and its x.
    struct CaretPlace {
        int line = 0;
        double x = 0;
    };
    CaretPlace caretPlace(int column) const;
    // The line a caret at `column` stands on (a very long row finds it without shaping anything).
    int lineOf(std::int64_t column) const;
    // The column nearest to `x` on a line.
    int cursorAt(int line, double x) const;
    // The extent of the characters from `from` up to `to` on each line they cover: the line and the
    // left and right x.
    struct LineSpan {
        int line = 0;
        double left = 0;
        double right = 0;
    };
    // A very long row gives the spans of the lines `area` (relative to the row's origin) touches only,
    // when it is given.
    std::vector<LineSpan> spans(std::int64_t from, std::int64_t to, const QRectF* area = nullptr) const;
    // The columns of the characters that may show in `area` (relative to the row's origin): those
    // of the lines or pieces it touches, glyphs reaching a little past their place included.
    std::pair<std::int64_t, std::int64_t> columnsIn(const QRectF& area) const;
    // Draws the row at `origin`, only what `clip` touches: its text in the colours `formats` gives
    // (asked once, for the columns in view) and the `selections` over it (offsets in the row).
    void draw(QPainter* painter, const QPointF& origin, const FormatSource& formats,
        const QList<QTextLayout::FormatRange>& selections, const QRectF& clip);

    // The row's text changed inside it (no line feed added or removed): at `position` (in the row),
    // `removed` units gave way to `added`; `text` is the new row (a very long row reads what it
    // needs through the settings' reader instead, and is given none). A row in pieces lays out again
    // the lines the change touches and moves the rest; answers false when the row must be laid out
    // whole again (it was laid out whole, or the new text cannot be cut).
    // Lines past the first `linesWanted` of the row (those below the view) may be left as they were
    // (then `hasLinesToLayOut`), to be laid out again by `layOutMoreLines`.
    bool edited(QStringView text, std::int64_t position, std::int64_t removed, std::int64_t added,
        const Settings& settings, int linesWanted = std::numeric_limits<int>::max());
    // The row's lines, first to last, that look different after the last edit taken in place: every
    // line whose text changed; to the row's last line (old or new) when the row gained or lost lines.
    struct LineRange {
        int first = 0;
        int last = 0;
    };
    const std::optional<LineRange>& linesChangedByLastEdit() const { return lastEditLines_; }
    // Of the lines of a stretch of a row (each line's start, in the old text and the new; the
    // stretch ends at `oldEnd` and `newEnd`), the first and last that look different after a change
    // at `position` where `removed` units gave way to `change` more: lines before the change that
    // start and end where they did hold the same text, as do lines after it that moved with the
    // text. Line numbers count from the stretch's first line.
    static LineRange changedLines(const std::vector<std::int64_t>& was, std::int64_t oldEnd,
        const std::vector<std::int64_t>& now, std::int64_t newEnd, std::int64_t oldLength, std::int64_t position,
        std::int64_t removed, std::int64_t change);
    // Whether an edit left lines to lay out again: after an edit that moved every later line
    // break, the lines past the view keep the old breaks until laid out again. Until then, where a
    // line left so starts, the line before it ends early.
    bool hasLinesToLayOut() const;
    // Lays out about `lines` more of the lines an edit left, with `text` the row as it is now (none
    // for a very long row); answers the lines that look different (none: nothing was left).
    std::optional<LineRange> layOutMoreLines(QStringView text, const Settings& settings, int lines);

    // The best place to cut `text` between `from` and `to` (both allowed), where the pieces on
    // either side shape as the whole does; -1 when there is none.
    static std::int64_t bestCut(QStringView text, std::int64_t from, std::int64_t to);
    // The ranges that fall inside [from, from + length), as offsets from `from`.
    static QList<QTextLayout::FormatRange> rangesInside(
        const QList<QTextLayout::FormatRange>& ranges, std::int64_t from, std::int64_t length);

private:
    // Rows up to this long are laid out whole (as they wrap or not).
    std::int64_t longestWhole() const { return wraps_ ? longestWholeRow : longestWholeUnwrappedRow; }
    struct Piece {
        std::int64_t start = 0;
        std::int64_t length = 0;
        // Unwrapped pieces: where the piece starts on the row's line, and its width.
        double x = 0;
        double width = 0;
        // Wrapped pieces: the row's line the piece's first line is, and how many of the layout's
        // lines are the piece's (the layout may hold text past the piece).
        int line = 0;
        int lines = 1;
        // A wrapped piece may keep the end of an older piece's layout, shared with it: the layout's
        // line that is the piece's first, and where the piece's text starts in the layout.
        int skip = 0;
        std::int64_t offset = 0;
        // The piece starts where an edit stopped laying out lines again: the piece before ends
        // early, and the lines from here on are still to be laid out again.
        bool rest = false;
        bool hasTab = false;
        std::shared_ptr<QTextLayout> layout;
        // The colour ranges laid out with the piece (offsets in the piece); none asked for yet
        // while `hasFormats` is false.
        QList<QTextLayout::FormatRange> formats;
        bool hasFormats = false;
    };

    // Lays out [from, to) of `text` as unwrapped pieces; false when a piece holds text that needs
    // the whole line.
    static bool layOutPieces(
        QStringView text, std::int64_t from, std::int64_t to, const Settings& settings, std::vector<Piece>& into);
    // Places the pieces from `first` on after the one before them; false when a piece with tabs
    // would not start on a tab stop.
    bool placePieces(std::size_t first, const Settings& settings);
    // How a stretch of a row is laid out again: the first part is `firstSpan` long (after an edit
    // only the lines up to a few after it are needed); once `linesWanted` lines are laid out, the
    // stretch stops at the next join, as if the text ended there.
    struct Stretch {
        std::span<const std::int64_t> joins;
        std::int64_t firstSpan = pieceLength;
        int linesWanted = std::numeric_limits<int>::max();
    };
    // Lays out `text` from `from` (the start of one of its wrapped lines) as wrapped pieces, up
    // to its end or to the first of the stretch's `joins` (ascending) where a line starts: from
    // there on the lines are the ones laid out before. Answers where it stopped; -1 when the text
    // needs the whole line. `leftRest` is set when the stretch stopped short.
    static std::int64_t layOutWrappedPieces(QStringView text, std::int64_t from, const Settings& settings,
        std::vector<Piece>& into, const Stretch& stretch, bool* leftRest = nullptr);
    bool editedWrapped(QStringView text, std::int64_t position, std::int64_t removed, std::int64_t added,
        const Settings& settings, int linesWanted);
    // A line of a piece.
    struct LinePlace {
        std::size_t piece = 0;
        int line = 0;
    };
    // A change of the text: at `position`, `removed` units gave way to `delta` more (or fewer).
    struct Change {
        std::int64_t position = 0;
        std::int64_t removed = 0;
        std::int64_t delta = 0;
    };
    // Lays the row out again from its line `fromLine` (which starts at the same place in the old
    // text and the new), joining the old lines again from the line `joinsFrom` on; answers the
    // lines that look different, none when the row has to be laid out whole.
    std::optional<LineRange> relayOut(QStringView text, int fromLine, LinePlace joinsFrom, const Change& change,
        const Settings& settings, std::int64_t firstSpan, int linesWanted);
    // Where the row's line starts.
    std::int64_t lineStartAt(int line) const;
    // A piece's `i`th line, and how many of its lines its layout holds.
    static QTextLine lineOf(const Piece& piece, int i) { return piece.layout->lineAt(piece.skip + i); }
    static int linesOf(const Piece& piece) { return std::min(piece.lines, piece.layout->lineCount() - piece.skip); }
    // Where the piece's `i`th line starts in the row.
    static std::int64_t lineStart(const Piece& piece, int i)
    {
        return piece.start + lineOf(piece, i).textStart() - piece.offset;
    }
    // Numbers the wrapped pieces' lines from `first` on.
    void numberLines(std::size_t first);
    std::size_t pieceAt(std::int64_t column) const;
    std::size_t pieceAtX(double x) const;
    std::size_t pieceAtLine(int line) const;
    // The pieces `area` (relative to the row's origin) touches: first and one past the last.
    std::pair<std::size_t, std::size_t> piecesIn(const QRectF& area) const;
    // Lays the piece out again with its colour ranges when they changed.
    void applyFormats(Piece& piece, QList<QTextLayout::FormatRange> formats);
    // What the piece's layout is given: its colour ranges, and a composition's underline.
    QList<QTextLayout::FormatRange> layoutFormats(const Piece& piece) const;

    std::optional<LineRange> lastEditLines_;
    std::unique_ptr<LongRowLayout> long_;
    bool inPieces_ = false;
    bool wraps_ = false;
    Settings settings_;
    std::vector<Piece> pieces_;
};

} // namespace tavlon
