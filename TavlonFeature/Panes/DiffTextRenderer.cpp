/*
 * Lays out and paints the rows of one diff pane, and tells where characters are on screen and
 * which character is at a point. Layouts are built when first asked for and held in a cache
 * limited by size, with the order of use in a list beside it; painting, hit tests and caret places
 * share them. The buffer must hold the new text before textDidChange runs, which carries whatever
 * is kept by row number through the edit. Painting goes in layers from the row fills to the
 * insertion point. Document coordinates include textInset_, while the tops in geometry_ do not.
 */
#include "Panes/DiffTextRenderer.h"

#include "Panes/LayoutAhead.h"
#include "Syntax/DiffPalette.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextOption>

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

// A context or filler row answers false, which keeps inline spans off it and, in automatic mode,
// its line-ending mark as well.
bool isChangeKind(RowKind kind)
{
    return kind == RowKind::removed || kind == RowKind::added || kind == RowKind::changed;
}

// Whether a character's box lies in a drawn area. A box may have no width (the last unit of a
// character made of several, a zero-width character), which a rectangle's own test never counts as
// meeting anything; its place still does.
bool meets(const QRectF& box, const QRectF& area)
{
    // The horizontal tests include equality so that a box without width counts; the vertical ones
    // do not, so a row ending at y 20 does not meet an area that starts at 20.
    return box.left() <= area.right() && box.right() >= area.left() && box.top() < area.bottom()
        && box.bottom() > area.top();
}

// The no-break space looks like a plain space and the others (zero-width space, non-joiner,
// joiner, word joiner, byte order mark) draw nothing by themselves, so a small box has to show
// where they are.
bool isBoxedInvisible(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x00A0 || u == 0x200B || u == 0x200C || u == 0x200D || u == 0x2060 || u == 0xFEFF;
}

QFont defaultFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    return font;
}

// East Asian wide and full-width characters (the blocks of Unicode's East Asian Width W and F):
// two columns of a monospace face.
bool isWide(char32_t c)
{
    // Both ends of a range belong to it: U+4E2D falls in 4E00 to 9FFF and counts as two columns,
    // U+00E9 falls in none and counts as one.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

// Draws a pill 16 high in the middle of `rect` over a dashed rule that runs the whole width.
// `scale` is the number of device pixels in a logical one, used to keep the rule one device pixel
// high.
void drawFoldBar(QPainter& painter, const QString& label, bool hovered, const QRectF& rect, qreal scale)
{
    const Appearance appearance = appearanceFor(QGuiApplication::palette());
    QFont font = QGuiApplication::font();
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const qreal w = metrics.horizontalAdvance(label);
    const qreal t = metrics.height();
    constexpr qreal chevronWidth = 8;
    constexpr qreal chevronHeight = 5;
    // The chevron takes its width and a gap of 4. It counts in the pill's width, so chevron and
    // label are centred together, and the label moves when the bar is hovered.
    const qreal c = hovered ? chevronWidth + 4 : 0;

    // A label 100 wide centred at x 300 gives a pill from 241, 118 wide (9 of padding at each
    // end); hovered, it starts at 235 and is 130 wide. Rounding puts the edges on whole logical
    // pixels.
    const QRectF pill(
        std::round(rect.center().x() - (w + c) / 2 - 9), std::round(rect.center().y() - 8), std::round(w + c + 18), 16);

    const QColor rule = DiffPalette::separator().resolved(appearance);
    const QColor ink = DiffPalette::secondaryInk().resolved(appearance);
    // The dashed rule, one device pixel high: a fill with a tile of one dash and one gap, three
    // pixels each, from the bar's left edge. (A dashed pen makes a span of each dash, and a row of
    // a hundred spans is handed to the global thread pool.)
    const qreal y = pixelAligned(rect.center().y(), scale);
    // At scale 2 a dash is 6 device pixels and the tile 12 wide. At least 1 keeps the tile from
    // being an empty image at a very small scale.
    const int dash = std::max(1, int(std::lround(3 * scale)));
    QImage tile(2 * dash, 1, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    for (int x = 0; x < dash; ++x)
        tile.setPixelColor(x, 0, rule);
    // The tile was made in device pixels; without its ratio the dashes would come out `scale`
    // times too long.
    tile.setDevicePixelRatio(scale);
    painter.save();
    // A brush pattern otherwise starts at the painter's origin, and the dashes would shift against
    // the bar when its left edge moves. The save and restore around it keep the origin from later
    // fills.
    painter.setBrushOrigin(QPointF(rect.left(), y));
    painter.fillRect(QRectF(rect.left(), y, rect.width(), 1 / scale), QBrush(tile));
    painter.restore();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(pill, 8, 8);
    // The pane's background goes first to cover the dashed rule behind the pill, so that a
    // translucent band colour painted next does not let it through.
    painter.fillPath(body, ThemePalette::shared().paneBackground.resolved(appearance));
    painter.fillPath(body, DiffPalette::foldBand().resolved(appearance));
    painter.setPen(QPen(rule, 1));
    painter.drawPath(body);

    qreal x = pill.left() + 9;
    if (hovered) {
        const qreal top = std::round(pill.center().y() - chevronHeight / 2);
        QPainterPath chevron;
        chevron.moveTo(x, top);
        chevron.lineTo(x + chevronWidth / 2, top + chevronHeight);
        chevron.lineTo(x + chevronWidth, top);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(chevron);
        x += chevronWidth + 4;
    }
    painter.setFont(font);
    painter.setPen(ink);
    // drawText takes the baseline, so the ascent is added to the top of the centred line of text.
    painter.drawText(QPointF(x, std::round(pill.center().y() - t / 2) + metrics.ascent()), label);
    painter.restore();
}

// Starts no work: the idle estimate is first set going by setTabWidth, documentDidChange or a long
// edit. With an interval of zero the timer fires once the event loop has handled what is waiting,
// so each chunk gets a turn of its own.
DiffTextRenderer::DiffTextRenderer(const TextBuffer& buffer, const RowGeometry& geometry)
    : buffer_(buffer)
    , geometry_(geometry)
    , font_(defaultFont())
{
    estimateWork_.setSingleShot(true);
    estimateWork_.setInterval(0);
    // The connection has no context object but ends with the timer, which is a member, so the
    // captured `this` is not used after the renderer is gone.
    QObject::connect(&estimateWork_, &QTimer::timeout, [this] { estimateNextChunk(); });
}

DiffTextRenderer::~DiffTextRenderer() = default;

// --- settings -----------------------------------------------------------------------------------------

void DiffTextRenderer::setFont(const QFont& font)
{
    // Layouts and their measured widths belong to the old font. The estimate is counted in columns
    // and stays: contentWidth multiplies it by the digit width of the font in use.
    font_ = font;
    clearLayouts();
    measuredWidth_ = 0;
}

void DiffTextRenderer::setTabWidth(int digits)
{
    // Unlike a new font, a new tab width changes how many columns a row takes, so the estimate
    // starts again too. Widths below 1 count as 1.
    tabWidth_ = std::max(1, digits);
    clearLayouts();
    measuredWidth_ = 0;
    restartColumnEstimate();
}

// Answers whether anything changed, which tells the caller that row heights have to be worked out
// again.
bool DiffTextRenderer::setWrapsLines(bool wraps)
{
    if (wraps == wraps_)
        return false;
    wraps_ = wraps;
    // Heights found under the other mode no longer hold, so layOutCharacters has to go through the
    // rows from the top.
    laidOutRows_ = 0;
    // Recorded here so that viewportWidthDidChange does not take the same width for a change and
    // throw the new layouts away.
    wrapWidth_ = viewportWidth ? viewportWidth() : 0.0;
    clearLayouts();
    return true;
}

// The line height is among the settings a layout is built with, so cached ones cannot be kept.
// Setting the same height again costs nothing and answers false.
bool DiffTextRenderer::setLineHeight(double height)
{
    if (height == lineHeight_)
        return false;
    lineHeight_ = height;
    clearLayouts();
    return true;
}

void DiffTextRenderer::setFolds(const std::vector<FoldRow>& folds)
{
    folds_ = FoldBands(folds);
}

// The ranges must be sorted, and must neither overlap nor touch, because shownRow looks at a
// single range: with 3 to 5 and 5 to 8 it would answer 5 for row 3, which is hidden itself.
bool DiffTextRenderer::setHiddenRows(std::vector<RowRange> rows)
{
    // Empty ranges hide nothing; dropping them before the comparison keeps them from passing for a
    // change.
    std::erase_if(rows, [](const RowRange& range) { return range.isEmpty(); });
    if (rows == hiddenRows_)
        return false;
    hiddenRows_ = std::move(rows);
    return true;
}

// The highlights must be sorted by row, as drawSearchHits finds its first one by binary search.
// `current` is compared with a highlight's `hit`, not with its place in the list, so highlights
// sharing that number are all drawn as current.
void DiffTextRenderer::setSearchHighlights(std::vector<SearchHighlight> highlights, std::optional<std::int64_t> current)
{
    searchHighlights_ = std::move(highlights);
    currentSearchHit_ = current;
}

void DiffTextRenderer::setFlashStrength(double strength)
{
    // Scales the flash in drawBlockEmphasis: 0 paints none, 0.5 an alpha of 0.08 and 1 the full
    // 0.16.
    flashStrength_ = std::clamp(strength, 0.0, 1.0);
}

void DiffTextRenderer::setComposition(Composition composition)
{
    // The composed text is part of its row's layout. The old row has to be forgotten before the
    // assignment, while its number is still known, or it would go on showing the old composition;
    // the new row is forgotten after it.
    if (composition_.isActive())
        forgetLayout(composition_.row);
    composition_ = std::move(composition);
    if (composition_.isActive())
        forgetLayout(composition_.row);
}

// --- layouts ------------------------------------------------------------------------------------------

void DiffTextRenderer::forgetLayout(std::int64_t row)
{
    const auto found = layoutCache_.find(row);
    if (found == layoutCache_.end())
        return;
    // The cache entry holds the iterator to its place in layoutAges_, so the list is cut first.
    // The two containers must name the same rows, or layoutFor would evict rows that are not
    // there.
    layoutAges_.erase(found->second.age);
    layoutCache_.erase(found);
}

// Works from a buffer that already has the new text. The order matters: the old line starts are
// copied first, then the layout is patched, dropped or renumbered, then the estimate, folds and
// laid-out count follow. `visibleBottom` limits how many lines of a patched row are laid out at
// once.
void DiffTextRenderer::textDidChange(const TextEdit& edit, double visibleBottom)
{
    // Layouts of the edited rows go; later rows keep theirs under their new numbers.
    const std::int64_t lastOld = edit.firstRow + edit.removedRows;
    // Rows firstRow to lastOld were touched and those after them move by delta. With firstRow 10,
    // two rows removed and none added, the layouts of 10 to 12 go and row 13 becomes row 11.
    const std::int64_t delta = edit.rowDelta();
    // Where the edited row's lines started, to tell which of them the edit changed.
    lastRowEdit_.reset();
    // Lines can be compared for an edit inside one row only. The composed row is left out because
    // its layout holds text that the buffer does not have.
    if (delta == 0 && edit.removedRows == 0 && edit.addedRows == 0 && edit.firstRow != composition_.row) {
        // A long row's layout tells itself which of its lines the edit changed.
        if (const auto found = layoutCache_.find(edit.firstRow);
            found != layoutCache_.end() && !found->second.layout->isInPieces()) {
            const std::int64_t start = buffer_.rowStart(edit.firstRow);
            // The buffer gives the new length, so the old one is worked back: a row now 42 long in
            // which 3 characters were replaced by 5 was 42 - 5 + 3 = 40.
            RowEdit rowEdit { edit.firstRow, edit.position - start, edit.removed, edit.added,
                buffer_.rowEnd(edit.firstRow) - start - edit.added + edit.removed,
                found->second.layout->lineStarts() };
            if (!rowEdit.oldLineStarts.empty())
                lastRowEdit_ = std::move(rowEdit);
        }
    }
    // A long row's layout takes an edit inside it in place, and measures the row's new width.
    const bool laidOutInPlace = delta == 0 && relayOutInPlace(edit, visibleBottom);
    // The layout is still in the cache after being patched, so layoutFor does not build it again.
    // With the lines stored here, linesChangedByLastEdit answers without comparing line starts.
    if (laidOutInPlace)
        lastRowEdit_ = RowEdit { .row = edit.firstRow, .linesInPlace = layoutFor(edit.firstRow).linesChangedByLastEdit() };
    if (delta == 0) {
        // An unchanged row count does not mean a single row: two row breaks replaced by two others
        // touch three rows, and all three layouts go. The rows after them keep both number and
        // layout.
        if (!laidOutInPlace)
            for (std::int64_t row = edit.firstRow; row <= lastOld; ++row)
                forgetLayout(row);
    } else {
        // The map is filled anew because changing keys in place could run into a row not yet
        // moved. The list keeps its nodes and has its numbers rewritten, so the order of use
        // survives.
        std::unordered_map<std::int64_t, CachedLayout> moved;
        moved.reserve(layoutCache_.size());
        for (auto it = layoutAges_.begin(); it != layoutAges_.end();) {
            const std::int64_t row = *it;
            if (row >= edit.firstRow && row <= lastOld) {
                layoutCache_.erase(row);
                it = layoutAges_.erase(it);
                continue;
            }
            // Rows above the edit keep their number; those below the last old row shift.
            const std::int64_t newRow = row > lastOld ? row + delta : row;
            *it = newRow;
            auto& entry = moved[newRow];
            entry.layout = std::move(layoutCache_[row].layout);
            // A long row's layout reads its text through a reader bound to a row number. Left with
            // the old one, it would read the text of another row.
            if (newRow != row && entry.layout->isLong())
                entry.layout->rowMoved(rowReader(newRow));
            // The list node itself has not moved, so its iterator is good for the new entry.
            entry.age = it;
            ++it;
        }
        layoutCache_ = std::move(moved);
    }
    if (delta != 0 && !rowPadding_.empty()) {
        // Padding stays with its row; rows that merged keep the larger one.
        std::unordered_map<std::int64_t, double> moved;
        for (const auto& [row, padding] : rowPadding_) {
            // A row seen for the first time starts at 0. If two rows with paddings of 6 and 10
            // merge into one, it ends up with 10 whichever comes first.
            double& kept = moved[edit.mapRow(row)];
            kept = std::max(kept, padding);
        }
        rowPadding_ = std::move(moved);
    }
    // The rows of an edit are read now up to a chunk of the idle estimate; the idle estimate reads
    // those of a longer one (a whole document rewritten) a few milliseconds a turn.
    const std::int64_t readNow = std::min<std::int64_t>(edit.addedRows, columnEstimateChunk - 1);
    // The range includes its last row, so at most columnEstimateChunk rows are read here, and an
    // edit that adds no row reads just its own. A row laid out in place has had its width measured
    // already.
    if (!laidOutInPlace)
        estimateColumns(edit.firstRow, edit.firstRow + readNow);
    // Rows the idle estimate has not reached moved with the edit: it goes on where they are now.
    if (estimateNext_ > edit.firstRow)
        estimateNext_ = std::max<std::int64_t>(edit.firstRow, estimateNext_ + delta);
    if (!laidOutInPlace && readNow < edit.addedRows) {
        // With a chunk of C rows, firstRow to firstRow + C - 1 were read above and the idle
        // estimate goes on at firstRow + C, or earlier if it had not come that far.
        estimateNext_ = std::min(estimateNext_, edit.firstRow + readNow + 1);
        estimateWork_.start();
    }
    if (delta != 0)
        refreshFolds();
    // The count shifts with the rows but does not fall below the edited one: 100 rows laid out
    // become 95 when 5 are removed at row 20, and 20 when 90 are.
    if (laidOutRows_ > edit.firstRow)
        laidOutRows_ = std::max<std::int64_t>(edit.firstRow, laidOutRows_ + delta);
}

// Answers whether the cached layout took the edit. On false the caller drops the layout: the edit
// crossed rows, the row is being composed, it has no cached layout in pieces, or the layout itself
// declined.
bool DiffTextRenderer::relayOutInPlace(const TextEdit& edit, double visibleBottom)
{
    if (edit.removedRows != 0 || edit.addedRows != 0 || edit.firstRow == composition_.row)
        return false;
    const auto found = layoutCache_.find(edit.firstRow);
    if (found == layoutCache_.end() || !found->second.layout->isInPieces())
        return false;
    const std::int64_t start = buffer_.rowStart(edit.firstRow);
    // The row's lines down to a few past the bottom of the view.
    const double linesToBottom = lineHeight_ > 0 ? (visibleBottom - band(edit.firstRow).top) / lineHeight_ : 0.0;
    const int linesWanted = std::isfinite(linesToBottom) && linesToBottom < 1e9
        ? std::max(0, int(std::ceil(linesToBottom))) + 3
        : std::numeric_limits<int>::max();
    RowLayout& layout = *found->second.layout;
    // A long row is passed no text, since it reads the parts it needs through the reader in its
    // settings.
    if (!layout.edited(layout.isLong() ? QStringView() : buffer_.rowText(edit.firstRow), edit.position - start,
            edit.removed, edit.added, layoutSettings(edit.firstRow, true), linesWanted))
        return false;
    // layoutFor notes the width of a layout when it builds one; this layout was changed without
    // being built, so its width is noted here.
    noteMeasuredWidth(layout);
    return true;
}

// An edit in place may stop a few lines past the view. This tells whether some cached row still
// has lines to do, which layOutMoreLines takes up.
bool DiffTextRenderer::hasLinesToLayOut() const
{
    return std::ranges::any_of(
        layoutCache_, [](const auto& entry) { return entry.second.layout->hasLinesToLayOut(); });
}

// Works on one row a call, the first with lines left in the cache's own unordered sequence, and
// answers which of its lines changed. No value means that no cached row has lines left.
std::optional<DiffTextRenderer::MoreLines> DiffTextRenderer::layOutMoreLines(int lines)
{
    for (auto& [row, entry] : layoutCache_) {
        if (!entry.layout->hasLinesToLayOut())
            continue;
        std::optional<LineRange> changed;
        // A row without text in the buffer, or one being composed, is not continued in place;
        // `changed` stays empty and the row is forgotten below.
        if (row < buffer_.startedRowCount() && row != composition_.row)
            changed = entry.layout->layOutMoreLines(
                entry.layout->isLong() ? QStringView() : buffer_.rowText(row), layoutSettings(row, true), lines);
        if (changed)
            return MoreLines { row, *changed };
        // The row cannot be laid out in place any more: it is laid out anew when next drawn.
        const std::int64_t forgotten = row;
        // The number was copied beforehand because `row` refers to the key inside the cache, which
        // dies with the entry.
        forgetLayout(forgotten);
        // A range from the first line to half the largest int stands for the whole row, and leaves
        // room to add to its end without overflow.
        return MoreLines { forgotten, { 0, std::numeric_limits<int>::max() / 2 } };
    }
    return std::nullopt;
}

// Drops what refers to the old text. The composition is cleared directly, without setComposition,
// as all layouts go anyway. Folds and hidden rows stay until setFolds and setHiddenRows replace
// them.
void DiffTextRenderer::documentDidChange()
{
    composition_ = {};
    laidOutRows_ = 0;
    searchHighlights_.clear();
    currentSearchHit_.reset();
    clearLayouts();
    measuredWidth_ = 0;
    restartColumnEstimate();
}

// Lines that do not wrap are the same at any width, so only wrapped text answers true, and then
// the heights of its rows have to be found again from the first row.
bool DiffTextRenderer::viewportWidthDidChange()
{
    const double width = viewportWidth ? viewportWidth() : 0.0;
    if (!wraps_ || width == wrapWidth_)
        return false;
    wrapWidth_ = width;
    clearLayouts();
    laidOutRows_ = 0;
    return true;
}

double DiffTextRenderer::rowsHeight() const
{
    // The top of the row after the last one is the bottom of the text: 10 rows 20 high with an
    // inset of 4 give 200 + 8 = 208.
    return geometry_.top(buffer_.rowCount()) + 2 * textInset_.y();
}

double DiffTextRenderer::contentWidth() const
{
    if (wraps_)
        return viewportWidth ? viewportWidth() : 0.0;
    const double digit = digitWidth(font_);
    // The wider of the measured and the estimated width counts, with two digits of room at the
    // end. With an inset of 5, a measured width of 700 and 100 columns 8 wide, it is 10 + 800 + 16
    // = 826.
    return 2 * textInset_.x() + std::max(measuredWidth_, double(estimatedColumns_) * digit) + 2 * digit;
}

// The index is clamped into its row, and the place comes from the row's layout, so a wrapped row
// puts the caret on the right line. Asking for it may lay the row out.
QRectF DiffTextRenderer::caretRect(std::int64_t index) const
{
    if ((buffer_.startedRowCount() == 0))
        return QRectF(textInset_.x(), textInset_.y(), 1, lineHeight_);
    const std::int64_t r = buffer_.rowAt(index);
    const std::int64_t start = buffer_.rowStart(r);
    int column = int(std::clamp<std::int64_t>(index - start, 0, buffer_.rowEnd(r) - start));
    const RowLayout& layout = layoutFor(r);
    // While composing, the caret stands inside the composed text, which the layout holds and the
    // buffer does not: column 10 with the composition's cursor at 2 is column 12 of the layout.
    if (r == composition_.row && composition_.isActive() && index == composition_.caret)
        column += composition_.cursor;
    const RowLayout::CaretPlace place = layout.caretPlace(column);
    return QRectF(textInset_.x() + place.x, band(r).top + place.line * lineHeight_, 1, lineHeight_);
}

// --- drawing ------------------------------------------------------------------------------------------

void DiffTextRenderer::draw(QPainter& painter, const QRectF& rect, const Frame& frame)
{
    rowsLaidOutByLastDraw_ = 0;
    painter.fillRect(rect, ThemePalette::shared().paneBackground.resolved(frame.appearance));
    if (lineHeight_ <= 0 || (buffer_.rowCount() == 0)) {
        drawInsertionPoint(painter, rect, frame); // an empty editable text still shows where typing goes
        return;
    }
    const double inset = textInset_.y();
    const auto rowCount = buffer_.rowCount();
    // The area may reach above the first row or below the last, so both ends are clamped; rowAtY
    // is asked without the inset, which geometry_ does not know.
    const std::int64_t firstRow = std::max<std::int64_t>(0, geometry_.rowAtY(rect.top() - inset));
    const std::int64_t lastRow = std::min<std::int64_t>(rowCount - 1, geometry_.rowAtY(rect.bottom() - inset));
    if (lastRow < firstRow)
        return;
    // When this answers true, the frame leaves out whatever needs a row's layout and paints the
    // fills, folds and block outline alone, so that this paint does not have to lay the rows out
    // itself.
    isDrawingWithoutText_ = frame.layoutAhead && frame.layoutAhead->ensureLayout(rect);
    const std::size_t cachedBefore = layoutCache_.size();

    // The order of the calls is the order of the layers: spans, carets, search hits and invisible
    // marks lie under the text, the block outline and the insertion point over it.
    drawDecorationsBehind(painter, rect, frame, firstRow, lastRow);
    if (!isDrawingWithoutText_) {
        drawInlineSpans(painter, rect, frame, firstRow, lastRow);
        drawCarets(painter, rect, frame, firstRow, lastRow);
        drawSearchHits(painter, rect, frame, firstRow, lastRow);
        if (invisiblesMode_ != InvisiblesMode::never)
            drawInvisibles(painter, rect, frame, firstRow, lastRow);
        drawText(painter, rect, frame, firstRow, lastRow);
    }
    drawBlockEmphasis(painter, rect, frame);
    drawInsertionPoint(painter, rect, frame);
    rowsLaidOutByLastDraw_ = static_cast<std::int64_t>(layoutCache_.size()) - static_cast<std::int64_t>(cachedBefore);
    // Cleared because drawInsertionPoint reads it too, and a later draw of an empty document calls
    // that before the flag is set again.
    isDrawingWithoutText_ = false;
}

void DiffTextRenderer::drawInsertionPoint(QPainter& painter, const QRectF& rect, const Frame& frame)
{
    if (isDrawingWithoutText_ || !frame.insertionPoint)
        return;
    const QRectF caret = caretRect(*frame.insertionPoint);
    // The caret is drawn 1.5 wide from a rounded x and can stick out of its own rectangle a
    // little, so the area is widened by 1 on both sides.
    if (!caret.intersects(rect.adjusted(-1, 0, 1, 0)))
        return;
    painter.fillRect(QRectF(std::round(caret.left()), caret.top() + 1, 1.5, caret.height() - 2),
        ThemePalette::shared().text.resolved(frame.appearance));
}

// Sorts the character first, then lets mode and row kind decide. Automatic mode shows marks in a
// changed row just inside its inline spans, and in removed or added rows shows tabs and boxes but
// no spaces; other rows show none. A space inside a changed span gets its dot, the same space in
// an added row does not.
DiffTextRenderer::InvisibleMark DiffTextRenderer::invisibleMark(
    InvisiblesMode mode, RowKind kind, QChar character, bool insideSpan)
{
    InvisibleMark mark = InvisibleMark::none;
    if (character == u'\t')
        mark = InvisibleMark::tab;
    else if (character == u' ')
        mark = InvisibleMark::space;
    else if (isBoxedInvisible(character))
        mark = InvisibleMark::box;
    switch (mode) {
    case InvisiblesMode::never:
        return InvisibleMark::none;
    case InvisiblesMode::always:
        return mark;
    case InvisiblesMode::automatic:
        break;
    }
    if (kind == RowKind::changed)
        return insideSpan ? mark : InvisibleMark::none;
    if (kind == RowKind::removed || kind == RowKind::added)
        return mark == InvisibleMark::space ? InvisibleMark::none : mark;
    return InvisibleMark::none;
}

// Offsets count from the row's start and are clamped, so reading past the end gives less text. The
// start is looked up at each call, which keeps the reader right when text above changes length,
// but not when the row gets another number. It must not outlive the renderer.
LongRowWrap::Reader DiffTextRenderer::rowReader(std::int64_t row) const
{
    return [this, row](std::int64_t from, std::int64_t to) {
        const std::int64_t start = buffer_.rowStart(row);
        const std::int64_t length = buffer_.rowEnd(row) - start;
        return buffer_.view(start + std::clamp<std::int64_t>(from, 0, length), start + std::clamp<std::int64_t>(to, 0, length));
    };
}

// Used both to build a layout and to patch one, so that a row edited in place comes out with the
// same font, tabs and wrapping as one built anew.
RowLayout::Settings DiffTextRenderer::layoutSettings(std::int64_t row, bool keepsGlyphs) const
{
    RowLayout::Settings settings;
    settings.text = rowReader(row);
    // Handed over just when the buffer has such a document, together with the row's start in it;
    // otherwise the layout has the reader alone.
    if (auto document = buffer_.unchanging())
        settings.fixedText = { std::move(document), buffer_.rowStart(row) };
    settings.font = font_;
    settings.option.setWrapMode(wraps_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    settings.option.setTabStopDistance(tabWidth_ * digitWidth(font_));
    // A viewport of 600 with an inset of 5 leaves 590 for a line. At least 1 keeps the width
    // positive when the view is narrower than its insets or its width is not known; 1e9 stands for
    // no limit.
    settings.lineWidth
        = wraps_ ? std::max(1.0, (viewportWidth ? viewportWidth() : 0.0) - 2 * textInset_.x()) : 1e9;
    settings.lineHeight = lineHeight_;
    settings.keepsGlyphs = keepsGlyphs;
    // A layout kept for drawing is laid out with its colours from the start.
    if (keepsGlyphs && formatProvider_)
        settings.formats = [this, row](std::int64_t from, std::int64_t to) { return formatProvider_(row, from, to); };
    if (row == composition_.row && composition_.isActive()) {
        // The input method's composition is shown underlined at the caret, outside the text.
        const std::int64_t start = buffer_.rowStart(row);
        // The column counts from the row's start and is clamped, so a caret outside the row still
        // gives a column within it.
        settings.preeditColumn
            = int(std::clamp<std::int64_t>(composition_.caret - start, 0, buffer_.rowEnd(row) - start));
        settings.preeditText = composition_.text;
    }
    return settings;
}

// Does not touch the cache. `keepsGlyphs` is true for a layout that will be drawn and false when
// just its line count is wanted.
std::unique_ptr<RowLayout> DiffTextRenderer::buildLayout(std::int64_t row, bool keepsGlyphs) const
{
    // A very long row is read a part at a time: asking for all of it would close the buffer's gap.
    if (const std::int64_t length = buffer_.rowLength(row); RowLayout::isLongRow(length))
        return std::make_unique<RowLayout>(RowLayout::LongRow { length }, layoutSettings(row, keepsGlyphs));
    return std::make_unique<RowLayout>(buffer_.rowText(row), layoutSettings(row, keepsGlyphs));
}

// Answers the cached layout or builds it. The reference lasts until the row is evicted or
// forgotten, so it should not be held while other rows are asked for.
RowLayout& DiffTextRenderer::layoutFor(std::int64_t row) const
{
    const auto found = layoutCache_.find(row);
    if (found != layoutCache_.end()) {
        // Moves the row to the end of the list, as the one used last. Splicing keeps the node, so
        // the stored iterator stays right.
        layoutAges_.splice(layoutAges_.end(), layoutAges_, found->second.age);
        return *found->second.layout;
    }
    // The front of the list is the row unused for longest. Making room before the new row is added
    // means the new row cannot be the one pushed out.
    while (layoutCache_.size() >= layoutCacheLimit) {
        layoutCache_.erase(layoutAges_.front());
        layoutAges_.pop_front();
    }
    layoutAges_.push_back(row);
    auto& entry = layoutCache_[row];
    entry.layout = buildLayout(row, true);
    // Storing the place in the list lets a later hit or removal do without a search.
    entry.age = std::prev(layoutAges_.end());
    // This may call onContentWidthChanged while `entry` is still in use, so a handler must not
    // clear or evict the layouts.
    noteMeasuredWidth(*entry.layout);
    return *entry.layout;
}

// Each entry of `sameRows` pairs a row shown now with a row of `loaded`. A long row with a partner
// is given the loaded document and its row's start there; one without is told to keep its lines
// with nothing to go by. Other rows are passed over.
void DiffTextRenderer::keepLongRowLines(
    const std::shared_ptr<const PaneDocument>& loaded, std::span<const SameTextRow> sameRows) const
{
    for (const auto& [row, cached] : layoutCache_) {
        if (!cached.layout || !cached.layout->isLong())
            continue;
        const auto same = std::ranges::find(sameRows, row, &SameTextRow::shown);
        // `sameRows` may name a row that the loaded document does not have, negative or past its
        // end, and rowStart must not be asked for it.
        if (loaded && same != sameRows.end() && same->loaded >= 0 && same->loaded < loaded->rowCount())
            cached.layout->keepLongRowLines({ loaded, loaded->rowStart(same->loaded) });
        else
            cached.layout->keepLongRowLines();
    }
}

// The two are cleared together, as cache entries hold iterators into the list. References got from
// layoutFor end here.
void DiffTextRenderer::clearLayouts()
{
    layoutCache_.clear();
    layoutAges_.clear();
}

// Raises estimatedColumns_ and does not lower it, so a widest row that is cut short goes on
// counting until the estimate restarts. `last` is included, and both ends are clamped to the
// document.
void DiffTextRenderer::estimateColumns(std::int64_t first, std::int64_t last)
{
    // A row of n code units takes at most n × max(tab, 2) columns: rows that cannot beat the widest
    // one so far are not read.
    const std::int64_t most = std::max(tabWidth_, 2);
    last = std::min(last, buffer_.rowCount() - 1);
    for (std::int64_t row = std::max<std::int64_t>(first, 0); row <= last; ++row) {
        const std::int64_t start = buffer_.rowStart(row);
        const std::int64_t length = buffer_.rowEnd(row) - start;
        // With tabs of 4, a row of 30 code units takes at most 120 columns and is skipped once the
        // estimate is 120 or more. This also skips empty rows.
        if (length * most <= estimatedColumns_)
            continue;
        // A very long row is not read: one column a code unit, until its layout measures it.
        if (RowLayout::isLongRow(length)) {
            estimatedColumns_ = std::max(estimatedColumns_, length);
            continue;
        }
        estimatedColumns_ = std::max(estimatedColumns_, monospaceColumns(buffer_.view(start, start + length), tabWidth_));
    }
}

// Begins with the longest line's length as a first guess, which the idle turns raise for tabs and
// wide characters. An empty document stops a turn already waiting.
void DiffTextRenderer::restartColumnEstimate()
{
    estimatedColumns_ = buffer_.maxLineLength();
    estimateNext_ = 0;
    if (buffer_.rowCount() > 0)
        estimateWork_.start();
    else
        estimateWork_.stop();
}

// Reads on from estimateNext_ until the time is up or the rows end, then asks for another turn if
// some are left.
void DiffTextRenderer::estimateNextChunk()
{
    // A few milliseconds a turn keep typing and scrolling smooth while a long document is read;
    // the rows in view were laid out by the paint and count already.
    constexpr std::int64_t rowsPerCheck = columnEstimateChunk;
    constexpr qint64 budgetNanoseconds = 4'000'000;
    const std::int64_t before = estimatedColumns_;
    QElapsedTimer clock;
    clock.start();
    // Read anew each turn, since the document may have become shorter in between; the loop then
    // does not run and no further turn is started.
    const std::int64_t rows = buffer_.rowCount();
    while (estimateNext_ < rows) {
        const std::int64_t last = std::min(rows, estimateNext_ + rowsPerCheck) - 1;
        estimateColumns(estimateNext_, last);
        estimateNext_ = last + 1;
        // The clock is looked at after a chunk, so each turn with rows left gets at least one
        // chunk done, however slow it is.
        if (clock.nsecsElapsed() > budgetNanoseconds)
            break;
    }
    // Told once a turn and just when the estimate grew. The argument is false for an estimated
    // width, while noteMeasuredWidth passes true for a measured one.
    if (estimatedColumns_ != before && onContentWidthChanged)
        onContentWidthChanged(false);
    if (estimateNext_ < rows)
        estimateWork_.start();
}

// Keeps the greatest width seen, so a row that gets shorter does not narrow the content; setFont,
// setTabWidth and documentDidChange start it again from 0. Wrapped lines do not widen the content
// and are not noted.
void DiffTextRenderer::noteMeasuredWidth(const RowLayout& layout) const
{
    if (wraps_)
        return;
    const double width = layout.naturalWidth();
    if (width <= measuredWidth_)
        return;
    measuredWidth_ = width;
    if (onContentWidthChanged)
        onContentWidthChanged(true);
}

// Counts the columns a row would take on a fixed grid, without laying it out. With tabs of 4, two
// letters, a tab and a letter take 5: the tab goes from column 2 to 4.
std::int64_t DiffTextRenderer::monospaceColumns(QStringView row, int tabWidth)
{
    const std::int64_t tab = std::max(1, tabWidth);
    std::int64_t columns = 0;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row[i];
        if (c == u'\t') {
            columns = (columns / tab + 1) * tab;
        } else if (c.isHighSurrogate() && i + 1 < row.size() && row[i + 1].isLowSurrogate()) {
            // A surrogate pair is one character, so both halves are read together and the second
            // is stepped over. Half a pair on its own falls to the last branch and counts as one
            // column.
            columns += isWide(QChar::surrogateToUcs4(c, row[i + 1])) ? 2 : 1;
            ++i;
        } else {
            columns += isWide(c.unicode()) ? 2 : 1;
        }
    }
    return columns;
}

// Automatic mode marks the line endings of changed, removed and added rows; the always mode marks
// those of all rows but filler. Stale decorations give no mark, nor does a row without an ending.
QString DiffTextRenderer::lineEndingMark(InvisiblesMode mode, RowKind kind, LineEnding ending, bool decorationsAreStale)
{
    if (decorationsAreStale || mode == InvisiblesMode::never)
        return {};
    if (mode == InvisiblesMode::automatic ? !isChangeKind(kind) : kind == RowKind::filler)
        return {};
    switch (ending) {
    case LineEnding::lf:
        return QStringLiteral("\u00AC");
    // The carriage return is "⇤" (back to the line's start): the control picture "␍" is in
    // none of the fonts a Linux desktop is sure to have.
    case LineEnding::crlf:
        return QStringLiteral("\u21E4\u00AC");
    case LineEnding::cr:
        return QStringLiteral("\u21E4");
    case LineEnding::none:
        break;
    }
    return {};
}

// Takes a y in document coordinates, so the inset is taken off before geometry_ is asked. A point
// outside the rows, or on a row that belongs to no fold, gives no value.
std::optional<std::int64_t> DiffTextRenderer::foldID(double y) const
{
    if (folds_.empty() || lineHeight_ <= 0 || (buffer_.rowCount() == 0))
        return std::nullopt;
    const std::int64_t row = geometry_.rowAtY(y - textInset_.y());
    if (row < 0 || row >= buffer_.rowCount())
        return std::nullopt;
    const FoldRow* fold = folds_.find(row);
    if (!fold)
        return std::nullopt;
    return fold->id;
}

std::int64_t DiffTextRenderer::characterIndex(QPointF point) const
{
    if ((buffer_.rowCount() == 0) || (buffer_.startedRowCount() == 0))
        return 0;
    // A point above the text counts for the first row and one below it for the last row that has
    // text, so dragging outside the rows still finds a character.
    const std::int64_t row = std::clamp<std::int64_t>(geometry_.rowAtY(point.y() - textInset_.y()), 0,
        buffer_.startedRowCount() - 1);
    const std::int64_t start = buffer_.rowStart(row);
    const std::int64_t length = buffer_.rowEnd(row) - start;
    const RowLayout& layout = layoutFor(row);
    if (layout.lineCount() == 0)
        return start;
    const int lineIndex
        = std::clamp(int(std::floor((point.y() - band(row).top) / lineHeight_)), 0, layout.lineCount() - 1);
    const int offset = layout.cursorAt(lineIndex, point.x() - textInset_.x());
    // The layout of a composed row has more characters than the buffer; clamping keeps the answer
    // inside the row's own text.
    return start + std::clamp<std::int64_t>(offset, 0, length);
}

std::vector<QRectF> DiffTextRenderer::characterRects(
    std::int64_t row, std::int64_t from, std::int64_t to, const QRectF* clip) const
{
    std::vector<QRectF> rects;
    if (row < 0 || row >= buffer_.startedRowCount() || to <= from)
        return rects;
    const double top = band(row).top;
    // The layout knows neither the inset nor the row's place, so the clip is moved into its
    // coordinates.
    const std::optional<QRectF> area
        = clip ? std::optional<QRectF>(clip->translated(-textInset_.x(), -top)) : std::nullopt;
    for (const RowLayout::LineSpan& span : layoutFor(row).spans(from, to, area ? &*area : nullptr))
        rects.emplace_back(
            textInset_.x() + span.left, top + span.line * lineHeight_, span.right - span.left, lineHeight_);
    return rects;
}

// Tells which lines of a wrapped row hold an inline change, as runs in rising order that do not
// touch. Empty while decorations are stale, as the spans may not fit the text any more.
std::vector<DiffTextRenderer::LineRange> DiffTextRenderer::inlineChangeLines(std::int64_t row) const
{
    std::vector<LineRange> runs;
    if (decorationsAreStale_ || !highlighter_ || row < 0 || row >= buffer_.startedRowCount()
        || !isChangeKind(buffer_.kindOf(row)))
        return runs;
    const RowLayout& layout = layoutFor(row);
    std::vector<std::pair<std::int64_t, std::int64_t>> places;
    // The last character counts, not the end: a span 10 to 20 whose next line starts at 20 ends at
    // 19 and does not claim that line.
    for (const InlineSpan& span : highlighter_->spans(row, pane_))
        if (span.end > span.start)
            places.emplace_back(span.start, span.end - 1);
    if (buffer_.kindOf(row) == RowKind::changed)
        for (const InlineCaret& caret : highlighter_->carets(row, pane_))
            places.emplace_back(caret.offset, caret.offset);
    // Sorted by start, the places can be joined in one pass that looks at the last run alone.
    std::ranges::sort(places);
    for (const auto& [from, to] : places) {
        const int first = layout.lineOf(from);
        const int last = std::max(first, layout.lineOf(to));
        if (!runs.empty() && first <= runs.back().last + 1)
            runs.back().last = std::max(runs.back().last, last);
        else
            runs.push_back({ first, last });
    }
    return runs;
}

void DiffTextRenderer::drawDecorationsBehind(
    QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow)
{
    const Appearance look = frame.appearance;
    painter.save();
    // Fades fills, markers and fold bands together until the decorations fit the text again; the
    // restore at the end takes the opacity back.
    if (decorationsAreStale_)
        painter.setOpacity(0.4);

    // Fills stop a little outside the area drawn: a long wrapped row's band is thousands of pixels
    // tall, and Qt spreads a tall fill over threads even where the clip shows a few lines of it.
    const QRectF area = rect.adjusted(-2, -2, 2, 2);
    // Going through shownRow at the start and at each step passes over a run of hidden rows at
    // once.
    for (std::int64_t row = shownRow(firstRow); row <= lastRow; row = shownRow(row + 1)) {
        if (folds_.contains(row))
            continue;
        const RowBand b = band(row);
        const QRectF bandRect = QRectF(rect.left(), b.top, rect.width(), b.height).intersected(area);
        const RowKind kind = buffer_.kindOf(row);
        if (const auto fill = DiffPalette::rowBackground(kind))
            painter.fillRect(bandRect, fill->resolved(look));
        if (currentBlockRows_ && currentBlockRows_->contains(row))
            if (const auto tint = DiffPalette::rowTint(kind))
                painter.fillRect(bandRect, tint->resolved(look));
    }

    if (behindTextPainter_)
        behindTextPainter_(painter, rect, firstRow, lastRow);

    const qreal pixel = frame.scale;
    for (const InsertionMarker& marker : insertionMarkers_) {
        // A marker lies on the top edge of its row, so the one for the row after the last drawn
        // row is on that row's bottom edge and still has to be drawn.
        if (marker.row < firstRow || marker.row > lastRow + 1)
            continue;
        const auto ink = DiffPalette::insertionMarkerInk(marker.kind);
        if (!ink)
            continue;
        // Aligned to a device pixel and one device pixel high, so the line stays sharp at any
        // scale.
        const double y = pixelAligned(geometry_.top(std::max<std::int64_t>(0, marker.row)) + textInset_.y(), pixel);
        painter.fillRect(QRectF(rect.left(), y, rect.width(), 1 / pixel), ink->resolved(look));
    }

    if (!folds_.empty()) {
        const QRectF& visible = frame.visible;
        // Folds take a second pass so that their bands lie over the markers and over what
        // behindTextPainter_ drew.
        for (std::int64_t row = shownRow(firstRow); row <= lastRow; row = shownRow(row + 1)) {
            const FoldRow* found = folds_.find(row);
            if (!found)
                continue;
            const FoldRow& fold = *found;
            const RowBand b = band(row);
            // The band spans the visible width, not the area drawn, so the label keeps its place
            // in the middle of the view when only a part is redrawn.
            const QRectF foldBand(visible.left(), b.top, visible.width(), b.height);
            if (foldBand.width() <= 40)
                continue;
            const bool hovered = hoveredFoldID_ == fold.id;
            painter.fillRect(foldBand.intersected(area),
                (hovered ? DiffPalette::foldBandHover() : DiffPalette::foldBand()).resolved(look));
            // Rows found in the same fold all get the band, but the bar is drawn once, on the
            // fold's own row.
            if (row == fold.row)
                drawFoldBar(painter, hovered ? fold.expandCaption() : fold.caption(), hovered, foldBand, pixel);
        }
    }
    painter.restore();
}

void DiffTextRenderer::drawText(
    QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow)
{
    const Appearance look = frame.appearance;
    painter.save();
    painter.setPen(ThemePalette::shared().text.resolved(look));
    const std::int64_t selectionStart = frame.selectionStart;
    const std::int64_t selectionEnd = frame.selectionEnd;
    QTextCharFormat selectionFormat;
    selectionFormat.setBackground(frame.selectionBackground);
    selectionFormat.setForeground(frame.selectionText);
    // Stale decorations cannot tell which rows are unchanged, so nothing is dimmed then.
    const bool dims = dimUnchangedLines_ && !decorationsAreStale_;
    const auto offsetCount = buffer_.startedRowCount();
    for (std::int64_t row = shownRow(firstRow); row <= lastRow && row < offsetCount; row = shownRow(row + 1)) {
        if (folds_.contains(row))
            continue;
        const std::int64_t start = buffer_.rowStart(row);
        const std::int64_t end = buffer_.rowEnd(row);
        // The colours are asked for the part of the row in view only (a long row's pieces).
        RowLayout::FormatSource colours;
        if (formatProvider_)
            colours = [this, row](std::int64_t from, std::int64_t to) { return formatProvider_(row, from, to); };
        QList<QTextLayout::FormatRange> selected;
        if (selectionEnd > selectionStart && selectionStart < end && selectionEnd > start) {
            // Turns the selection into offsets within the row: for a row from 100 to 140 and a
            // selection from 90 to 120 that is 0 to 20.
            const std::int64_t a = std::max(selectionStart, start) - start;
            const std::int64_t b = std::min(selectionEnd, end) - start;
            if (b > a)
                selected.push_back({ int(a), int(b - a), selectionFormat });
        }
        const bool composing = row == composition_.row && composition_.isActive();
        // An empty row is laid out just when a composition is shown in it.
        if (end == start && selected.isEmpty() && !composing)
            continue;
        RowLayout& layout = layoutFor(row);
        // The row number is checked first because rows() is indexed with it.
        const bool dimmed = dims && row < buffer_.rowCount()
            && !buffer_.rows()[static_cast<std::size_t>(row)].isFiller()
            && buffer_.kindOf(row) == RowKind::context;
        const QPointF origin(textInset_.x(), band(row).top);
        // Set for each row, so that a dimmed row does not fade the next one.
        painter.setOpacity(dimmed ? 0.5 : 1.0);
        layout.draw(&painter, origin, colours, selected, rect);
        if (dimmed && selectionEnd > selectionStart && selectionStart <= end && selectionEnd > start) {
            // The selection of a dimmed row is drawn again at full strength over the faded text.
            QRegion selectedRegion;
            const std::int64_t from = std::max(selectionStart, start) - start;
            // Aligning outwards to whole pixels keeps the clip from cutting the edges of the
            // selected glyphs.
            for (const QRectF& r : characterRects(row, from, std::min(selectionEnd, end) - start, &rect))
                selectedRegion += r.toAlignedRect();
            if (!selectedRegion.isEmpty()) {
                painter.save();
                painter.setOpacity(1.0);
                // The same row is drawn a second time within the selected boxes alone, so the rest
                // stays faded. Intersecting keeps a clip that the painter had before.
                painter.setClipRegion(selectedRegion, Qt::IntersectClip);
                layout.draw(&painter, origin, colours, selected, rect);
                painter.restore();
            }
        }
    }
    painter.restore();
}

void DiffTextRenderer::drawInlineSpans(
    QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow)
{
    if (decorationsAreStale_ || !highlighter_)
        return;
    const Appearance look = frame.appearance;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto offsetCount = buffer_.startedRowCount();
    for (std::int64_t row = shownRow(firstRow); row <= lastRow; row = shownRow(row + 1)) {
        const RowKind kind = buffer_.kindOf(row);
        if (!isChangeKind(kind) || folds_.contains(row))
            continue;
        const std::vector<InlineSpan> spans = highlighter_->spans(row, pane_);
        if (spans.empty() || row >= offsetCount)
            continue;
        const bool current = currentBlockRows_ && currentBlockRows_->contains(row);
        // Used without a test for a missing colour, so the palette must have a fill for each kind
        // that isChangeKind accepts.
        const QColor fill = DiffPalette::inlineSpanFill(kind, current)->resolved(look);
        for (const InlineSpan& span : spans) {
            if (span.end <= span.start)
                continue;
            for (const QRectF& box : characterRects(row, span.start, span.end, &rect)) {
                if (!box.intersects(rect))
                    continue;
                QPainterPath path;
                // Leaves a pixel free above and below, so that fills on neighbouring lines stay
                // apart.
                path.addRoundedRect(box.adjusted(0, 1, 0, -1), 3, 3);
                painter.fillPath(path, fill);
            }
        }
    }
    painter.restore();
}

// Draws an upright stroke with short bars at its ends at single offsets of changed rows, where
// there is no range of characters to fill.
void DiffTextRenderer::drawCarets(
    QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow)
{
    if (decorationsAreStale_ || !highlighter_)
        return;
    const Appearance look = frame.appearance;
    const qreal pixel = frame.scale;
    const auto offsetCount = buffer_.startedRowCount();
    for (std::int64_t row = shownRow(firstRow); row <= lastRow; row = shownRow(row + 1)) {
        if (buffer_.kindOf(row) != RowKind::changed || folds_.contains(row))
            continue;
        const std::vector<InlineCaret> carets = highlighter_->carets(row, pane_);
        if (carets.empty() || row >= offsetCount)
            continue;
        const std::int64_t length = buffer_.rowEnd(row) - buffer_.rowStart(row);
        for (const InlineCaret& caret : carets) {
            const auto ink = DiffPalette::chipFill(caret.kind);
            if (!ink || !isChangeKind(caret.kind))
                continue;
            std::optional<QRectF> box;
            double x = 0;
            // The place is sought in three steps: the left edge of the character at the offset,
            // else the right edge of the last character, else the text's left edge in an empty
            // row. In a row of 5 characters, offset 5 stands at the right edge of character 4.
            if (caret.offset >= 0 && caret.offset < length) {
                const auto rects = characterRects(row, caret.offset, caret.offset + 1);
                if (!rects.empty()) {
                    box = rects.front();
                    x = box->left();
                }
            }
            if (!box && length > 0) {
                const auto rects = characterRects(row, length - 1, length);
                if (!rects.empty()) {
                    box = rects.front();
                    x = box->right();
                }
            }
            if (!box) {
                const RowBand b = band(row);
                x = textInset_.x();
                box = QRectF(x, b.top, 1, b.height);
            }
            if (!box->intersects(rect))
                continue;
            x = pixelAligned(x, pixel);
            const double top = box->top() + 1;
            const double bottom = box->bottom() - 1;
            painter.save();
            const QColor color = ink->resolved(look);
            painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(QPointF(x, top), QPointF(x, bottom));
            painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(QPointF(x - 2.5, top), QPointF(x + 2.5, top));
            painter.drawLine(QPointF(x - 2.5, bottom), QPointF(x + 2.5, bottom));
            painter.restore();
        }
    }
}

void DiffTextRenderer::drawSearchHits(
    QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow)
{
    if (searchHighlights_.empty())
        return;
    const Appearance look = frame.appearance;
    const ThemePalette& theme = ThemePalette::shared();
    const QColor hitColor = theme.searchHit.resolved(look);
    const QColor currentColor = theme.currentSearchHit.resolved(look);
    const QColor border = theme.searchHitBorder.resolved(look);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Jumps to the first highlight at or after the first row drawn, so a long list of hits above
    // the view costs little.
    auto it = std::lower_bound(searchHighlights_.begin(), searchHighlights_.end(), firstRow,
        [](const SearchHighlight& highlight, std::int64_t row) { return highlight.row < row; });
    for (; it != searchHighlights_.end() && it->row <= lastRow; ++it) {
        // Fold bands and hidden rows show no text, so hits in them are not drawn; a row that
        // shownRow sends elsewhere is hidden.
        if (it->length <= 0 || folds_.contains(it->row) || shownRow(it->row) != it->row)
            continue;
        const bool isCurrent = currentSearchHit_ && *currentSearchHit_ == it->hit;
        const std::int64_t start = buffer_.rowStart(it->row);
        // A highlight's location counts from the start of the document: location 120 with length 4
        // in a row starting at 100 is 20 to 24 within the row.
        for (const QRectF& box :
            characterRects(it->row, it->location - start, it->location + it->length - start, &rect))
            SearchHighlight::drawHit(
                painter, box, QPointF(), isCurrent ? currentColor : hitColor, isCurrent, border, rect);
    }
    painter.restore();
}

void DiffTextRenderer::drawInvisibles(
    QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow)
{
    const Appearance look = frame.appearance;
    const QColor ink = ThemePalette::shared().secondaryText.resolved(look);
    const QFontMetricsF metrics(font_);
    const bool always = invisiblesMode_ == InvisiblesMode::always;
    if (invisiblesMode_ == InvisiblesMode::never)
        return;
    painter.save();
    painter.setFont(font_);
    painter.setPen(ink);
    // Centres the mark on a point in both directions, so an arrow stands in the middle of a tab
    // however wide the tab is.
    auto drawMark = [&](const QString& mark, QPointF center) {
        const double width = metrics.horizontalAdvance(mark);
        painter.drawText(QPointF(center.x() - width / 2, center.y() - metrics.height() / 2 + metrics.ascent()), mark);
    };
    const auto offsetCount = buffer_.startedRowCount();
    for (std::int64_t row = shownRow(firstRow); row <= lastRow && row < offsetCount; row = shownRow(row + 1)) {
        if (folds_.contains(row))
            continue;
        const RowKind kind = buffer_.kindOf(row);
        const std::int64_t start = buffer_.rowStart(row);
        const std::int64_t length = buffer_.rowEnd(row) - start;
        std::vector<InlineSpan> spans;
        // The spans make a difference only to changed rows in automatic mode; elsewhere the list
        // stays empty and is not asked for.
        if (!always && kind == RowKind::changed && highlighter_)
            spans = highlighter_->spans(row, pane_);
        // A long row in pieces: only the characters of the pieces in view are read.
        std::int64_t firstOffset = 0;
        std::int64_t endOffset = length;
        // The length is tested first, so rows that cannot be in pieces are not laid out here just
        // to find out.
        if (const RowLayout* layout = length > RowLayout::longestWholeRow ? &layoutFor(row) : nullptr;
            layout && layout->isInPieces()) {
            const auto [from, to] = layout->columnsIn(rect.translated(-textInset_.x(), -band(row).top));
            firstOffset = std::max<std::int64_t>(0, from);
            endOffset = std::min<std::int64_t>(length, to);
        }
        for (std::int64_t offset = firstOffset; offset < endOffset; ++offset) {
            const QChar c = buffer_.at(start + offset);
            if (c != u'\t' && c != u' ' && !isBoxedInvisible(c))
                continue;
            const bool insideSpan = std::any_of(spans.begin(), spans.end(),
                [&](const InlineSpan& span) { return span.start <= offset && offset < span.end; });
            const InvisibleMark kindOfMark = invisibleMark(invisiblesMode_, kind, c, insideSpan);
            if (kindOfMark == InvisibleMark::none)
                continue;
            const auto rects = characterRects(row, offset, offset + 1);
            // Zero-width characters have boxes without width, which `meets` lets through and
            // QRectF::intersects would not.
            if (rects.empty() || !meets(rects.front(), rect))
                continue;
            const QRectF box = rects.front();
            if (kindOfMark == InvisibleMark::tab) {
                drawMark(QStringLiteral("\u25B8"), box.center());
            } else if (kindOfMark == InvisibleMark::space) {
                drawMark(QStringLiteral("\u00B7"), box.center());
            } else {
                // A row 16 high gets a box of 6.72, and one 20 high would get 8.4 and is held to
                // 8.
                const double side = std::min(8.0, 0.42 * box.height());
                QPainterPath path;
                path.addRoundedRect(
                    QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), 1.5, 1.5);
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(ink, 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(path);
                painter.restore();
            }
        }

        // The list of line endings may be shorter than the rows; a row past its end gets no mark.
        if (row >= static_cast<std::int64_t>(buffer_.lineEndings().size()))
            continue;
        const QString mark = lineEndingMark(
            invisiblesMode_, kind, buffer_.lineEndings()[static_cast<std::size_t>(row)], decorationsAreStale_);
        if (mark.isEmpty())
            continue;
        QRectF anchor;
        double x = 0;
        // The mark goes one pixel after the last character. An empty row has no character to
        // follow, so the mark starts at the text's left edge and a digit's width stands in for its
        // box.
        if (length > 0) {
            const auto rects = characterRects(row, length - 1, length);
            if (rects.empty())
                continue;
            anchor = rects.front();
            x = anchor.right() + 1;
        } else {
            const RowBand b = band(row);
            anchor = QRectF(textInset_.x(), b.top, digitWidth(font_), lineHeight_);
            x = anchor.left();
        }
        if (!meets(anchor, rect))
            continue;
        painter.drawText(QPointF(x, anchor.center().y() - metrics.height() / 2 + metrics.ascent()), mark);
    }
    painter.restore();
}

void DiffTextRenderer::drawBlockEmphasis(QPainter& painter, const QRectF& rect, const Frame& frame)
{
    if (!currentBlockRows_)
        return;
    // The range leaves out its upper bound: for rows 3 to 5 the outline runs from the top of row 3
    // to the top of row 5, which is the bottom of row 4.
    const double top = geometry_.top(currentBlockRows_->lowerBound) + textInset_.y();
    const double bottom = geometry_.top(currentBlockRows_->upperBound) + textInset_.y();
    // The outline spans the visible width, so partial redraws never leave a stray edge inside it.
    const QRectF& visible = frame.visible;
    const QRectF emphasis(visible.left(), top, visible.width(), bottom - top);
    if (emphasis.bottom() < rect.top() || emphasis.top() > rect.bottom())
        return;
    QColor accent = ThemePalette::shared().accent.resolved(frame.appearance);
    painter.save();
    // Only what falls in the area drawn (a block may be thousands of pixels tall; see the fills
    // behind the text).
    const QRectF area = rect.adjusted(-2, -2, 2, 2);
    if (flashStrength_ > 0) {
        QColor flash = accent;
        flash.setAlphaF(float(0.16 * flashStrength_));
        painter.fillRect(emphasis.intersected(area), flash);
    }
    accent.setAlphaF(0.9f);
    painter.setPen(QPen(accent, 1.5));
    // The top and bottom edges are drawn only if they lie in the area; a redraw in the middle of a
    // tall block paints neither.
    if (emphasis.top() >= area.top() && emphasis.top() <= area.bottom())
        painter.drawLine(emphasis.topLeft(), emphasis.topRight());
    if (emphasis.bottom() >= area.top() && emphasis.bottom() <= area.bottom())
        painter.drawLine(emphasis.bottomLeft(), emphasis.bottomRight());
    // A left pane whose block connects across leaves its right side open. Otherwise the stroke is
    // moved in by 0.75, half its width, to stay inside the view, and is cut to the area drawn.
    if (!(pane_ == DiffPane::left && emphasisConnectsAcross_)) {
        const double x = emphasis.right() - 0.75;
        painter.drawLine(QPointF(x, std::max(emphasis.top(), area.top())), QPointF(x, std::min(emphasis.bottom(), area.bottom())));
    }
    painter.restore();
}

// Where layOutCharacters has to go on from; the length of the text means that nothing is left to
// do.
std::int64_t DiffTextRenderer::firstUnlaidCharacter() const
{
    // Unwrapped rows are one line each: their places are known without laying anything out.
    if (!wraps_ || laidOutRows_ >= buffer_.startedRowCount())
        return buffer_.length();
    return buffer_.rowStart(laidOutRows_);
}

// Lays out the rows of the characters from `from` up to but without `to`, and answers the rows
// whose height differs from the one in geometry_, with the height they need. It does not change
// geometry_: that is left to the caller.
std::vector<std::pair<std::int64_t, double>> DiffTextRenderer::layOutCharacters(
    std::int64_t from, std::int64_t to, const QRectF& visible)
{
    std::vector<std::pair<std::int64_t, double>> corrected;
    if ((buffer_.startedRowCount() == 0) || to <= from)
        return corrected;
    const std::int64_t first = buffer_.rowAt(from);
    // `to` is not included, so the last character is the one before it; a slice ending at a row's
    // start does not draw that row in.
    const std::int64_t last = buffer_.rowAt(std::max(from, to - 1));
    // Rows within two screens of the view are laid out into the cache, ready to be drawn; rows
    // farther away are only measured, so that slicing never pushes out the layouts on screen.
    const std::int64_t warmFrom = geometry_.rowAtY(visible.top() - 2 * visible.height() - textInset_.y());
    // For a view from 1000 to 1600 the rows between -200 and 2800 are kept in the cache.
    const std::int64_t warmTo = geometry_.rowAtY(visible.bottom() + 2 * visible.height() - textInset_.y());
    for (std::int64_t r = first; r <= last; ++r) {
        // The owner's hidden rows are never drawn and keep the heights it gave them: a run of them
        // (a closed fold of thousands of rows between two screens of text) is stepped over at once.
        if (const std::int64_t shown = shownRow(r); shown != r) {
            // One less than the next shown row, as the loop's own step then lands on it.
            r = shown - 1;
            continue;
        }
        const bool warms = r >= warmFrom && r <= warmTo;
        // A row that does not wrap is one line, so there is no height to correct and laying it out
        // is just preparation for drawing.
        if (!wraps_ || lineHeight_ <= 0) {
            if (warms)
                layoutFor(r);
            continue;
        }
        // Fold bands keep the heights the owner gave them too.
        if (folds_.contains(r))
            continue;
        const double height = laidOutHeight(r, warms);
        // Differences of up to half a pixel are ignored, so rounding does not cause corrections
        // without end.
        if (std::abs(band(r).height - height) > 0.5)
            corrected.emplace_back(r, height);
    }
    // Counts all rows up to `last` as done, so slices are expected to follow on from
    // firstUnlaidCharacter. Repeating an earlier slice does not lower the count.
    laidOutRows_ = std::max(laidOutRows_, last + 1);
    return corrected;
}

// Lays the edited row out if it is not in the cache, so it is meant for a row about to be drawn.
// No value means that it is not known which lines changed.
std::optional<DiffTextRenderer::LineRange> DiffTextRenderer::linesChangedByLastEdit() const
{
    if (!lastRowEdit_ || lastRowEdit_->row >= buffer_.startedRowCount() || lastRowEdit_->row == composition_.row)
        return std::nullopt;
    const RowEdit& edit = *lastRowEdit_;
    if (edit.linesInPlace)
        return edit.linesInPlace;
    const std::vector<std::int64_t> now = layoutFor(edit.row).lineStarts();
    const std::vector<std::int64_t>& was = edit.oldLineStarts;
    if (now.empty())
        return std::nullopt;
    const std::int64_t change = edit.added - edit.removed;
    const LineRange lines = RowLayout::changedLines(
        was, edit.oldLength, now, edit.oldLength + change, edit.oldLength, edit.position, edit.removed, change);
    // A row that gained or lost lines moved every line after them.
    if (was.size() != now.size())
        return LineRange { lines.first, int(std::max(was.size(), now.size())) - 1 };
    return lines;
}

int DiffTextRenderer::laidOutLineCount(std::int64_t row, bool keepsLayout) const
{
    // A row already in the cache or wanted there soon is laid out into it; others only measured.
    int lineCount = 1;
    if (wraps_ && lineHeight_ > 0)
        lineCount = keepsLayout || layoutCache_.contains(row) ? layoutFor(row).lineCount()
                                                              : buildLayout(row, false)->lineCount();
    // At least one line, so that a row does not lose its height.
    return std::max(1, lineCount);
}

double DiffTextRenderer::laidOutHeight(std::int64_t row, bool keepsLayout) const
{
    const auto padded = rowPadding_.find(row);
    // Three lines of 20 with a padding of 6 are 66 high; a row without an entry has no padding.
    return laidOutLineCount(row, keepsLayout) * lineHeight_ + (padded == rowPadding_.end() ? 0.0 : padded->second);
}

// Answers in the coordinates of geometry_, so the inset that band adds is taken off again. The
// height is the one geometry_ has now, which counts as laid out once the row's correction has been
// applied.
std::optional<double> DiffTextRenderer::laidOutBottomOfCharacter(std::int64_t index) const
{
    if ((buffer_.startedRowCount() == 0))
        return std::nullopt;
    const RowBand b = band(buffer_.rowAt(index));
    return b.top - textInset_.y() + b.height;
}

// Answers the row itself if it is shown, else the first row after its hidden range: with 10 to 20
// hidden, 12 gives 20 and 20 gives 20. The answer may lie past the last row, so loops test it
// against their end.
std::int64_t DiffTextRenderer::shownRow(std::int64_t row) const
{
    if (hiddenRows_.empty())
        return row;
    // Finds the first range that begins after the row; the one before it is the only range that
    // can hold the row.
    const auto after = std::upper_bound(hiddenRows_.begin(), hiddenRows_.end(), row,
        [](std::int64_t value, const RowRange& range) { return value < range.lowerBound; });
    if (after == hiddenRows_.begin())
        return row;
    const RowRange& range = *(after - 1);
    return range.contains(row) ? range.upperBound : row;
}

// The row's top in document coordinates and its height, padding and wrapped lines included where
// heights are measured. A row outside the measured ones gets the plain line height.
DiffTextRenderer::RowBand DiffTextRenderer::band(std::int64_t row) const
{
    const double top = geometry_.top(row);
    double height = lineHeight_;
    if (const auto* measured = std::get_if<RowGeometry::Measured>(&geometry_.layout)) {
        if (row >= 0 && row < measured->rowCount())
            height = measured->height(row);
    } else if (const auto* fixed = std::get_if<RowGeometry::Fixed>(&geometry_.layout)) {
        height = fixed->lineHeight;
    }
    return { top + textInset_.y(), height };
}
} // namespace tavlon
