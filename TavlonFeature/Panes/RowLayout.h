#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace tavlon {

// The layout of one row of a row text view. Most rows are one `QTextLayout`. A long row that does
// not wrap (minified JSON and scripts are single lines of megabytes) is laid out in pieces of about
// `pieceLength` code units placed one after the other, so that an edit lays out again only the
// piece it falls in and the pieces after it only move, and a paint draws only the pieces in view.
//
// Pieces are cut where laying the row out whole would place the same glyphs at the same places:
// after a tab, a space or punctuation followed by a plain character (never inside a grapheme
// cluster or a run that shapes together). A row that holds right-to-left text or direction marks
// (whose visual order depends on the whole line), or whose tabs would not fall on the line's tab
// stops, is laid out whole.
class RowLayout {
public:
    static constexpr std::int64_t pieceLength = 1024;
    // Rows up to this long are laid out whole.
    static constexpr std::int64_t longestWholeRow = 2 * pieceLength;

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
    };

    // Lays out a row's text (without its line feed).
    RowLayout(QStringView text, const Settings& settings);
    ~RowLayout();
    RowLayout(const RowLayout&) = delete;
    RowLayout& operator=(const RowLayout&) = delete;

    bool isInPieces() const { return !whole_; }
    // The layout of a row laid out whole; null for one in pieces.
    const QTextLayout* whole() const { return whole_.get(); }
    // Where each piece starts in the row (none for a row laid out whole).
    std::vector<std::int64_t> pieceStarts() const;
    // The row's text as laid out.
    QString text() const;

    int lineCount() const;
    // The widest line's natural width.
    double naturalWidth() const;
    // The line a caret at `column` stands on, and its x.
    struct CaretPlace {
        int line = 0;
        double x = 0;
    };
    CaretPlace caretPlace(int column) const;
    // The column nearest to `x` on a line.
    int cursorAt(int line, double x) const;
    // The extent of the characters from `from` up to `to` on each line they cover: the line and the
    // left and right x.
    struct LineSpan {
        int line = 0;
        double left = 0;
        double right = 0;
    };
    std::vector<LineSpan> spans(std::int64_t from, std::int64_t to) const;
    // Draws the row with its formats (offsets in the row) at `origin`, only what `clip` touches.
    void draw(QPainter* painter, const QPointF& origin, const QList<QTextLayout::FormatRange>& formats,
        const QRectF& clip) const;

    // The row's text changed inside it (no line feed added or removed): at `position` (in the row),
    // `removed` units gave way to `added`; `text` is the new row. A row in pieces lays out again
    // the pieces the change touches and moves the rest; answers false when the row must be laid out
    // whole again (it was laid out whole, or the new text cannot be cut).
    bool edited(QStringView text, std::int64_t position, std::int64_t removed, std::int64_t added,
        const Settings& settings);

private:
    struct Piece {
        std::int64_t start = 0;
        std::int64_t length = 0;
        double x = 0;
        double width = 0;
        bool hasTab = false;
        std::unique_ptr<QTextLayout> layout;
    };

    // Lays out [from, to) of `text` as pieces; false when a piece holds text that needs the whole
    // line.
    static bool layOutPieces(
        QStringView text, std::int64_t from, std::int64_t to, const Settings& settings, std::vector<Piece>& into);
    // Places the pieces from `first` on after the one before them; false when a piece with tabs
    // would not start on a tab stop.
    bool placePieces(std::size_t first, const Settings& settings);
    std::size_t pieceAt(std::int64_t column) const;
    std::size_t pieceAtX(double x) const;

    std::unique_ptr<QTextLayout> whole_;
    std::vector<Piece> pieces_;
};

} // namespace tavlon
