#include "Panes/DiffTextView.h"

#include "Panes/TextUnits.h"
#include "RowModel/DiffPalette.h"
#include "RowModel/PaneDocument.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextOption>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

bool isChangeKind(RowKind kind)
{
    return kind == RowKind::removed || kind == RowKind::added || kind == RowKind::changed;
}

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

} // namespace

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
    const qreal c = hovered ? chevronWidth + 4 : 0;

    const QRectF pill(
        std::round(rect.center().x() - (w + c) / 2 - 9), std::round(rect.center().y() - 8), std::round(w + c + 18), 16);

    const QColor rule = DiffPalette::separator().resolved(appearance);
    const QColor ink = DiffPalette::secondaryInk().resolved(appearance);
    painter.save();
    QPen dashed(rule, 1 / scale);
    dashed.setDashPattern({ 3 * scale, 3 * scale });
    dashed.setDashOffset(0);
    painter.setPen(dashed);
    const qreal y = pixelAligned(rect.center().y(), scale);
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    painter.restore();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(pill, 8, 8);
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
    painter.drawText(QPointF(x, std::round(pill.center().y() - t / 2) + metrics.ascent()), label);
    painter.restore();
}

DiffTextView::DiffTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , font_(defaultFont())
{
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    layoutAhead_ = std::make_unique<LayoutAhead>(*this, this);
    estimateWork_.setSingleShot(true);
    estimateWork_.setInterval(0);
    connect(&estimateWork_, &QTimer::timeout, this, [this] { estimateNextChunk(); });
    setUpEditing();
    updateScrollBars();
}

DiffTextView::~DiffTextView() = default;

// --- content ----------------------------------------------------------------------------------------

void DiffTextView::setDocument(const PaneDocument& document, std::optional<RowGeometry> geometry, UndoHistory history)
{
    auto owned = std::make_shared<PaneDocument>(document);
    adoptDocument(owned, owned, std::move(geometry), history);
}

void DiffTextView::setDocument(
    std::shared_ptr<const PaneDocument> document, std::optional<RowGeometry> geometry, UndoHistory history)
{
    adoptDocument(std::move(document), nullptr, std::move(geometry), history);
}

void DiffTextView::adoptDocument(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned,
    std::optional<RowGeometry> geometry, UndoHistory history)
{
    if (history == UndoHistory::clear)
        undoStack_->clear();
    buffer_.adopt(std::move(document), std::move(owned));
    anchor_ = position_ = 0;
    goalX_.reset();
    preedit_.clear();
    preeditRow_ = -1;
    ++typingBreaks_;
    laidOutRows_ = 0;
    searchHighlights_.clear();
    currentSearchHit_.reset();
    clearLayouts();
    measuredWidth_ = 0;
    restartColumnEstimate();
    setFolds(buffer_.folds());
    rowGeometry_ = geometry ? std::move(*geometry) : RowGeometry::fixed(lineHeight_, buffer_.rowCount());
    updateScrollBars();
    viewport()->update();
    layoutAhead_->textDidChange(0, buffer_.length(), buffer_.length());
    Q_EMIT selectionChanged();
}

void DiffTextView::setContent(QString text, std::vector<DisplayRow> rows, std::vector<std::int64_t> charStartOffsets,
    std::vector<LineEnding> lineEndings, std::int64_t maxLineLength)
{
    auto document = std::make_shared<PaneDocument>();
    document->text = std::move(text);
    document->rows = std::move(rows);
    document->charStartOffsets = std::move(charStartOffsets);
    document->lineEndings = std::move(lineEndings);
    if (maxLineLength < 0) {
        maxLineLength = 0;
        for (std::int64_t row = 0; row < document->rowCount(); ++row)
            maxLineLength = std::max(maxLineLength, document->rowLength(row));
    }
    document->maxLineLength = maxLineLength;
    std::shared_ptr<const PaneDocument> shown = document;
    adoptDocument(std::move(shown), std::move(document), rowGeometry_, UndoHistory::clear);
}

void DiffTextView::setRowGeometry(RowGeometry geometry)
{
    rowGeometry_ = std::move(geometry);
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setLineHeight(double height)
{
    if (height == lineHeight_)
        return;
    lineHeight_ = height;
    clearLayouts();
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setEditorFont(const QFont& font)
{
    font_ = font;
    clearLayouts();
    measuredWidth_ = 0;
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setTabWidth(int digits)
{
    tabWidth_ = std::max(1, digits);
    clearLayouts();
    measuredWidth_ = 0;
    restartColumnEstimate();
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setWrapsLines(bool wraps)
{
    if (wraps == wraps_)
        return;
    wraps_ = wraps;
    laidOutRows_ = 0;
    clearLayouts();
    updateScrollBars();
    viewport()->update();
    layoutAhead_->schedule();
}

void DiffTextView::setFolds(const std::vector<FoldRow>& folds)
{
    folds_.clear();
    for (const FoldRow& fold : folds)
        for (std::int64_t row = fold.gapRows.lowerBound; row < fold.gapRows.upperBound; ++row)
            folds_.try_emplace(row, fold);
    if (folds_.empty() && hoveredFoldID_) {
        hoveredFoldID_.reset();
        viewport()->update();
    }
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->update();
}

void DiffTextView::setHiddenRows(std::vector<RowRange> rows)
{
    std::erase_if(rows, [](const RowRange& range) { return range.isEmpty(); });
    if (rows == hiddenRows_)
        return;
    hiddenRows_ = std::move(rows);
    viewport()->update();
}

std::int64_t DiffTextView::shownRow(std::int64_t row) const
{
    if (hiddenRows_.empty())
        return row;
    const auto after = std::upper_bound(hiddenRows_.begin(), hiddenRows_.end(), row,
        [](std::int64_t value, const RowRange& range) { return value < range.lowerBound; });
    if (after == hiddenRows_.begin())
        return row;
    const RowRange& range = *(after - 1);
    return range.contains(row) ? range.upperBound : row;
}

// --- decoration state ----------------------------------------------------------------------------

void DiffTextView::setPane(DiffPane pane)
{
    pane_ = pane;
    viewport()->update();
}

void DiffTextView::setDimUnchangedLines(bool dim)
{
    dimUnchangedLines_ = dim;
    viewport()->update();
}

void DiffTextView::setInvisiblesMode(InvisiblesMode mode)
{
    invisiblesMode_ = mode;
    viewport()->update();
}

void DiffTextView::setHighlighter(InlineSpanSource* source)
{
    highlighter_ = source;
    viewport()->update();
}

void DiffTextView::setInsertionMarkers(std::vector<InsertionMarker> markers)
{
    insertionMarkers_ = std::move(markers);
    viewport()->update();
}

void DiffTextView::setSearchHighlights(std::span<const SearchBox> boxes, std::optional<std::int64_t> current)
{
    searchHighlights_
        = SearchHighlight::resolve(boxes, buffer_.charStartOffsets(), buffer_.length());
    currentSearchHit_ = current;
    viewport()->update();
}

void DiffTextView::setCurrentBlockRows(std::optional<RowRange> rows)
{
    currentBlockRows_ = rows;
    viewport()->update();
}

void DiffTextView::setEmphasisConnectsAcross(bool connects)
{
    emphasisConnectsAcross_ = connects;
    viewport()->update();
}

void DiffTextView::setFlashStrength(double strength)
{
    flashStrength_ = std::clamp(strength, 0.0, 1.0);
    viewport()->update();
}

void DiffTextView::setDecorationsAreStale(bool stale)
{
    decorationsAreStale_ = stale;
    viewport()->update();
}

void DiffTextView::setBehindTextPainter(BehindTextPainter painter)
{
    behindTextPainter_ = std::move(painter);
    viewport()->update();
}

void DiffTextView::setFormatProvider(FormatProvider provider)
{
    formatProvider_ = std::move(provider);
    viewport()->update();
}

void DiffTextView::setMinimumDocumentHeight(double height)
{
    minimumDocumentHeight_ = height;
    updateScrollBars();
}

void DiffTextView::setRowPadding(std::unordered_map<std::int64_t, double> padding)
{
    rowPadding_ = std::move(padding);
}

// --- rows and layouts ------------------------------------------------------------------------------

DiffTextView::RowBand DiffTextView::band(std::int64_t row) const
{
    const double top = rowGeometry_.top(row);
    double height = lineHeight_;
    if (const auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout)) {
        if (row >= 0 && row < measured->rowCount())
            height = measured->height(row);
    } else if (const auto* fixed = std::get_if<RowGeometry::Fixed>(&rowGeometry_.layout)) {
        height = fixed->lineHeight;
    }
    return { top + textInset_.y(), height };
}

std::unique_ptr<QTextLayout> DiffTextView::buildLayout(std::int64_t row, bool keepsGlyphs) const
{
    const std::int64_t start = buffer_.rowStart(row);
    auto layout = std::make_unique<QTextLayout>(buffer_.mid(start, buffer_.rowEnd(row) - start), font_);
    if (row == preeditRow_ && !preedit_.isEmpty()) {
        // The input method's composition is shown underlined at the caret, outside the text.
        const int column = int(std::clamp<std::int64_t>(position_ - start, 0, buffer_.rowEnd(row) - start));
        layout->setPreeditArea(column, preedit_);
        QTextLayout::FormatRange underline;
        underline.start = column;
        underline.length = int(preedit_.size());
        underline.format.setFontUnderline(true);
        layout->setFormats({ underline });
    }
    QTextOption option;
    option.setWrapMode(wraps_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(tabWidth_ * digitWidth(font_));
    layout->setTextOption(option);
    layout->setCacheEnabled(keepsGlyphs);
    const double width = wraps_ ? std::max(1.0, viewport()->width() - 2 * textInset_.x()) : 1e9;
    layout->beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, index * lineHeight_ + (lineHeight_ - line.height()) / 2));
    }
    layout->endLayout();
    return layout;
}

QTextLayout& DiffTextView::layoutFor(std::int64_t row) const
{
    const auto found = layoutCache_.find(row);
    if (found != layoutCache_.end()) {
        layoutAges_.splice(layoutAges_.end(), layoutAges_, found->second.age);
        return *found->second.layout;
    }
    while (layoutCache_.size() >= layoutCacheLimit) {
        layoutCache_.erase(layoutAges_.front());
        layoutAges_.pop_front();
    }
    layoutAges_.push_back(row);
    auto& entry = layoutCache_[row];
    entry.layout = buildLayout(row, true);
    entry.age = std::prev(layoutAges_.end());
    noteMeasuredWidth(*entry.layout);
    return *entry.layout;
}

void DiffTextView::clearLayouts()
{
    layoutCache_.clear();
    layoutAges_.clear();
}

double DiffTextView::documentHeight() const
{
    const double rowsHeight
        = rowGeometry_.top(buffer_.rowCount()) + 2 * textInset_.y();
    return std::max(rowsHeight, minimumDocumentHeight_);
}

double DiffTextView::documentWidth() const
{
    if (wraps_)
        return viewport()->width();
    const double digit = digitWidth(font_);
    return 2 * textInset_.x() + std::max(measuredWidth_, double(estimatedColumns_) * digit) + 2 * digit;
}

namespace {

// East Asian wide and full-width characters (the blocks of Unicode's East Asian Width W and F):
// two columns of a monospace face.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

std::int64_t DiffTextView::monospaceColumns(QStringView row, int tabWidth)
{
    const std::int64_t tab = std::max(1, tabWidth);
    std::int64_t columns = 0;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row[i];
        if (c == u'\t') {
            columns = (columns / tab + 1) * tab;
        } else if (c.isHighSurrogate() && i + 1 < row.size() && row[i + 1].isLowSurrogate()) {
            columns += isWide(QChar::surrogateToUcs4(c, row[i + 1])) ? 2 : 1;
            ++i;
        } else {
            columns += isWide(c.unicode()) ? 2 : 1;
        }
    }
    return columns;
}

void DiffTextView::estimateColumns(std::int64_t first, std::int64_t last)
{
    // A row of n code units takes at most n × max(tab, 2) columns: rows that cannot beat the widest
    // one so far are not read.
    const std::int64_t most = std::max(tabWidth_, 2);
    last = std::min(last, buffer_.rowCount() - 1);
    for (std::int64_t row = std::max<std::int64_t>(first, 0); row <= last; ++row) {
        const std::int64_t start = buffer_.rowStart(row);
        const std::int64_t length = buffer_.rowEnd(row) - start;
        if (length * most <= estimatedColumns_)
            continue;
        estimatedColumns_ = std::max(estimatedColumns_, monospaceColumns(buffer_.view(start, start + length), tabWidth_));
    }
}

void DiffTextView::restartColumnEstimate()
{
    estimatedColumns_ = buffer_.maxLineLength();
    estimateNext_ = 0;
    if (buffer_.rowCount() > 0)
        estimateWork_.start();
    else
        estimateWork_.stop();
}

void DiffTextView::estimateNextChunk()
{
    // A few milliseconds a turn keep typing and scrolling smooth while a long document is read;
    // the rows in view were laid out by the paint and count already.
    constexpr std::int64_t rowsPerCheck = 4096;
    constexpr qint64 budgetNanoseconds = 4'000'000;
    const std::int64_t before = estimatedColumns_;
    QElapsedTimer clock;
    clock.start();
    const std::int64_t rows = buffer_.rowCount();
    while (estimateNext_ < rows) {
        const std::int64_t last = std::min(rows, estimateNext_ + rowsPerCheck) - 1;
        estimateColumns(estimateNext_, last);
        estimateNext_ = last + 1;
        if (clock.nsecsElapsed() > budgetNanoseconds)
            break;
    }
    if (estimatedColumns_ != before)
        updateScrollBars();
    if (estimateNext_ < rows)
        estimateWork_.start();
}

void DiffTextView::noteMeasuredWidth(const QTextLayout& layout) const
{
    if (wraps_)
        return;
    double width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = std::max(width, layout.lineAt(i).naturalTextWidth());
    if (width <= measuredWidth_)
        return;
    measuredWidth_ = width;
    if (widthUpdatePending_)
        return;
    widthUpdatePending_ = true;
    // Laying out happens while painting: the scroll range changes on the next turn of the loop.
    QMetaObject::invokeMethod(
        const_cast<DiffTextView*>(this),
        [this] {
            widthUpdatePending_ = false;
            const_cast<DiffTextView*>(this)->updateScrollBars();
        },
        Qt::QueuedConnection);
}

void DiffTextView::updateScrollBars()
{
    const QSize size = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(documentHeight())) - size.height()));
    verticalScrollBar()->setPageStep(size.height());
    verticalScrollBar()->setSingleStep(std::max(1, int(lineHeight_)));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(documentWidth())) - size.width()));
    horizontalScrollBar()->setPageStep(size.width());
    horizontalScrollBar()->setSingleStep(std::max(1, int(digitWidth(font_))));
}

double DiffTextView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void DiffTextView::scrollToY(double y)
{
    verticalScrollBar()->setValue(int(std::round(y)));
}

QPointF DiffTextView::toDocument(QPointF viewportPoint) const
{
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QRectF DiffTextView::visibleRect() const
{
    return QRectF(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()), QSizeF(viewport()->size()));
}

Appearance DiffTextView::appearance() const
{
    return appearanceFor(palette());
}

qreal DiffTextView::scale() const
{
    const QWidget* top = window();
    if (!top || !top->windowHandle())
        return 2;
    return std::max<qreal>(1, top->devicePixelRatioF());
}

DiffTextView::InvisibleMark DiffTextView::invisibleMark(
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

QString DiffTextView::lineEndingMark(InvisiblesMode mode, RowKind kind, LineEnding ending, bool decorationsAreStale)
{
    if (decorationsAreStale || mode == InvisiblesMode::never)
        return {};
    if (mode == InvisiblesMode::automatic ? !isChangeKind(kind) : kind == RowKind::filler)
        return {};
    switch (ending) {
    case LineEnding::lf:
        return QStringLiteral("\u00AC");
    case LineEnding::crlf:
        return QStringLiteral("\u240D\u00AC");
    case LineEnding::cr:
        return QStringLiteral("\u240D");
    case LineEnding::none:
        break;
    }
    return {};
}

// --- lookups ----------------------------------------------------------------------------------------

std::int64_t DiffTextView::row(std::int64_t characterIndex) const
{
    return buffer_.rowAt(characterIndex);
}

std::optional<std::int64_t> DiffTextView::foldID(double y) const
{
    if (folds_.empty() || lineHeight_ <= 0 || (buffer_.rowCount() == 0))
        return std::nullopt;
    const std::int64_t row = rowGeometry_.rowAtY(y - textInset_.y());
    if (row < 0 || row >= buffer_.rowCount())
        return std::nullopt;
    const auto found = folds_.find(row);
    if (found == folds_.end())
        return std::nullopt;
    return found->second.id;
}

std::int64_t DiffTextView::characterIndex(QPointF point) const
{
    if ((buffer_.rowCount() == 0) || (buffer_.startedRowCount() == 0))
        return 0;
    const std::int64_t row = std::clamp<std::int64_t>(rowGeometry_.rowAtY(point.y() - textInset_.y()), 0,
        buffer_.startedRowCount() - 1);
    const std::int64_t start = buffer_.rowStart(row);
    const std::int64_t length = buffer_.rowEnd(row) - start;
    const QTextLayout& layout = layoutFor(row);
    if (layout.lineCount() == 0)
        return start;
    const int lineIndex
        = std::clamp(int(std::floor((point.y() - band(row).top) / lineHeight_)), 0, layout.lineCount() - 1);
    const int offset = layout.lineAt(lineIndex).xToCursor(point.x() - textInset_.x());
    return start + std::clamp<std::int64_t>(offset, 0, length);
}

std::vector<QRectF> DiffTextView::characterRects(std::int64_t row, std::int64_t from, std::int64_t to) const
{
    std::vector<QRectF> rects;
    if (row < 0 || row >= buffer_.startedRowCount() || to <= from)
        return rects;
    const QTextLayout& layout = layoutFor(row);
    const double top = band(row).top;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        const std::int64_t lineStart = line.textStart();
        const std::int64_t lineEnd = lineStart + line.textLength();
        const std::int64_t a = std::max(from, lineStart);
        const std::int64_t b = std::min(to, lineEnd);
        if (b <= a)
            continue;
        const double x1 = line.cursorToX(int(a));
        const double x2 = line.cursorToX(int(b));
        rects.emplace_back(
            textInset_.x() + std::min(x1, x2), top + index * lineHeight_, std::abs(x2 - x1), lineHeight_);
    }
    return rects;
}

// --- painting ---------------------------------------------------------------------------------------

void DiffTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    drawDocumentRect(painter, QRectF(event->rect()).translated(offset));
}

void DiffTextView::drawDocumentRect(QPainter& painter, const QRectF& rect)
{
    rowsLaidOutByLastPaint_ = 0;
    painter.fillRect(rect, ThemePalette::shared().paneBackground.resolved(appearance()));
    if (lineHeight_ <= 0 || (buffer_.rowCount() == 0)) {
        drawInsertionPoint(painter, rect); // an empty editable text still shows where typing goes
        return;
    }
    const double inset = textInset_.y();
    const auto rowCount = buffer_.rowCount();
    const std::int64_t firstRow = std::max<std::int64_t>(0, rowGeometry_.rowAtY(rect.top() - inset));
    const std::int64_t lastRow = std::min<std::int64_t>(rowCount - 1, rowGeometry_.rowAtY(rect.bottom() - inset));
    if (lastRow < firstRow)
        return;
    isDrawingWithoutText_ = layoutAhead_->ensureLayout(rect);
    const std::size_t cachedBefore = layoutCache_.size();

    drawDecorationsBehind(painter, rect, firstRow, lastRow);
    if (!isDrawingWithoutText_) {
        drawInlineSpans(painter, rect, firstRow, lastRow);
        drawCarets(painter, rect, firstRow, lastRow);
        drawSearchHits(painter, rect, firstRow, lastRow);
        if (invisiblesMode_ != InvisiblesMode::never)
            drawInvisibles(painter, rect, firstRow, lastRow);
        drawText(painter, rect, firstRow, lastRow);
    }
    drawBlockEmphasis(painter, rect);
    drawInsertionPoint(painter, rect);
    rowsLaidOutByLastPaint_ = static_cast<std::int64_t>(layoutCache_.size()) - static_cast<std::int64_t>(cachedBefore);
    isDrawingWithoutText_ = false;
}

void DiffTextView::drawDecorationsBehind(
    QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    const Appearance look = appearance();
    painter.save();
    if (decorationsAreStale_)
        painter.setOpacity(0.4);

    for (std::int64_t row = shownRow(firstRow); row <= lastRow; row = shownRow(row + 1)) {
        if (folds_.contains(row))
            continue;
        const RowBand b = band(row);
        const QRectF bandRect(rect.left(), b.top, rect.width(), b.height);
        const RowKind kind = buffer_.kindOf(row);
        if (const auto fill = DiffPalette::rowBackground(kind))
            painter.fillRect(bandRect, fill->resolved(look));
        if (currentBlockRows_ && currentBlockRows_->contains(row))
            if (const auto tint = DiffPalette::rowTint(kind))
                painter.fillRect(bandRect, tint->resolved(look));
    }

    if (behindTextPainter_)
        behindTextPainter_(painter, rect, firstRow, lastRow);

    const qreal pixel = scale();
    for (const InsertionMarker& marker : insertionMarkers_) {
        if (marker.row < firstRow || marker.row > lastRow + 1)
            continue;
        const auto ink = DiffPalette::insertionMarkerInk(marker.kind);
        if (!ink)
            continue;
        const double y = pixelAligned(rowGeometry_.top(std::max<std::int64_t>(0, marker.row)) + textInset_.y(), pixel);
        painter.fillRect(QRectF(rect.left(), y, rect.width(), 1 / pixel), ink->resolved(look));
    }

    if (!folds_.empty()) {
        const QRectF visible = visibleRect();
        for (std::int64_t row = shownRow(firstRow); row <= lastRow; row = shownRow(row + 1)) {
            const auto found = folds_.find(row);
            if (found == folds_.end())
                continue;
            const FoldRow& fold = found->second;
            const RowBand b = band(row);
            const QRectF foldBand(visible.left(), b.top, visible.width(), b.height);
            if (foldBand.width() <= 40)
                continue;
            const bool hovered = hoveredFoldID_ == fold.id;
            painter.fillRect(
                foldBand, (hovered ? DiffPalette::foldBandHover() : DiffPalette::foldBand()).resolved(look));
            if (row == fold.row)
                drawFoldBar(painter, hovered ? fold.expandCaption() : fold.caption(), hovered, foldBand, pixel);
        }
    }
    painter.restore();
}

void DiffTextView::drawText(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    const Appearance look = appearance();
    painter.save();
    painter.setPen(ThemePalette::shared().text.resolved(look));
    const std::int64_t selectionStart = std::min(anchor_, position_);
    const std::int64_t selectionEnd = std::max(anchor_, position_);
    QTextCharFormat selectionFormat;
    selectionFormat.setBackground(palette().color(QPalette::Active, QPalette::Highlight));
    selectionFormat.setForeground(palette().color(QPalette::Active, QPalette::HighlightedText));
    const bool dims = dimUnchangedLines_ && !decorationsAreStale_;
    const auto offsetCount = buffer_.startedRowCount();
    for (std::int64_t row = shownRow(firstRow); row <= lastRow && row < offsetCount; row = shownRow(row + 1)) {
        if (folds_.contains(row))
            continue;
        const std::int64_t start = buffer_.rowStart(row);
        const std::int64_t end = buffer_.rowEnd(row);
        QVector<QTextLayout::FormatRange> formats;
        if (formatProvider_)
            formats = formatProvider_(row);
        if (selectionEnd > selectionStart && selectionStart < end && selectionEnd > start) {
            const std::int64_t a = std::max(selectionStart, start) - start;
            const std::int64_t b = std::min(selectionEnd, end) - start;
            if (b > a)
                formats.push_back({ int(a), int(b - a), selectionFormat });
        }
        const bool composing = row == preeditRow_ && !preedit_.isEmpty();
        if (end == start && formats.isEmpty() && !composing)
            continue;
        const QTextLayout& layout = layoutFor(row);
        const bool dimmed = dims && row < buffer_.rowCount()
            && !buffer_.rows()[static_cast<std::size_t>(row)].isFiller()
            && buffer_.kindOf(row) == RowKind::context;
        const QPointF origin(textInset_.x(), band(row).top);
        painter.setOpacity(dimmed ? 0.5 : 1.0);
        layout.draw(&painter, origin, formats, rect);
        if (dimmed && selectionEnd > selectionStart && selectionStart <= end && selectionEnd > start) {
            // The selection of a dimmed row is drawn again at full strength over the faded text.
            QRegion selected;
            const std::int64_t from = std::max(selectionStart, start) - start;
            for (const QRectF& r : characterRects(row, from, std::min(selectionEnd, end) - start))
                selected += r.toAlignedRect();
            if (!selected.isEmpty()) {
                painter.save();
                painter.setOpacity(1.0);
                painter.setClipRegion(selected, Qt::IntersectClip);
                layout.draw(&painter, origin, formats, rect);
                painter.restore();
            }
        }
    }
    painter.restore();
}

void DiffTextView::drawInlineSpans(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    if (decorationsAreStale_ || !highlighter_)
        return;
    const Appearance look = appearance();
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
        const QColor fill = DiffPalette::inlineSpanFill(kind, current)->resolved(look);
        for (const InlineSpan& span : spans) {
            if (span.end <= span.start)
                continue;
            for (const QRectF& box : characterRects(row, span.start, span.end)) {
                if (!box.intersects(rect))
                    continue;
                QPainterPath path;
                path.addRoundedRect(box.adjusted(0, 1, 0, -1), 3, 3);
                painter.fillPath(path, fill);
            }
        }
    }
    painter.restore();
}

void DiffTextView::drawCarets(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    if (decorationsAreStale_ || !highlighter_)
        return;
    const Appearance look = appearance();
    const qreal pixel = scale();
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

void DiffTextView::drawSearchHits(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    if (searchHighlights_.empty())
        return;
    const Appearance look = appearance();
    const ThemePalette& theme = ThemePalette::shared();
    const QColor hitColor = theme.searchHit.resolved(look);
    const QColor currentColor = theme.currentSearchHit.resolved(look);
    const QColor border = theme.searchHitBorder.resolved(look);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    auto it = std::lower_bound(searchHighlights_.begin(), searchHighlights_.end(), firstRow,
        [](const SearchHighlight& highlight, std::int64_t row) { return highlight.row < row; });
    for (; it != searchHighlights_.end() && it->row <= lastRow; ++it) {
        if (it->length <= 0 || folds_.contains(it->row) || shownRow(it->row) != it->row)
            continue;
        const bool isCurrent = currentSearchHit_ && *currentSearchHit_ == it->hit;
        const std::int64_t start = buffer_.rowStart(it->row);
        for (const QRectF& box : characterRects(it->row, it->location - start, it->location + it->length - start))
            SearchHighlight::drawHit(
                painter, box, QPointF(), isCurrent ? currentColor : hitColor, isCurrent, border, rect);
    }
    painter.restore();
}

void DiffTextView::drawInvisibles(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    const Appearance look = appearance();
    const QColor ink = ThemePalette::shared().secondaryText.resolved(look);
    const QFontMetricsF metrics(font_);
    const bool always = invisiblesMode_ == InvisiblesMode::always;
    if (invisiblesMode_ == InvisiblesMode::never)
        return;
    painter.save();
    painter.setFont(font_);
    painter.setPen(ink);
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
        if (!always && kind == RowKind::changed && highlighter_)
            spans = highlighter_->spans(row, pane_);
        for (std::int64_t offset = 0; offset < length; ++offset) {
            const QChar c = buffer_.at(start + offset);
            if (c != u'\t' && c != u' ' && !isBoxedInvisible(c))
                continue;
            const bool insideSpan = std::any_of(spans.begin(), spans.end(),
                [&](const InlineSpan& span) { return span.start <= offset && offset < span.end; });
            const InvisibleMark kindOfMark = invisibleMark(invisiblesMode_, kind, c, insideSpan);
            if (kindOfMark == InvisibleMark::none)
                continue;
            const auto rects = characterRects(row, offset, offset + 1);
            if (rects.empty() || !rects.front().intersects(rect))
                continue;
            const QRectF box = rects.front();
            if (kindOfMark == InvisibleMark::tab) {
                drawMark(QStringLiteral("\u25B8"), box.center());
            } else if (kindOfMark == InvisibleMark::space) {
                drawMark(QStringLiteral("\u00B7"), box.center());
            } else {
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

        if (row >= static_cast<std::int64_t>(buffer_.lineEndings().size()))
            continue;
        const QString mark = lineEndingMark(
            invisiblesMode_, kind, buffer_.lineEndings()[static_cast<std::size_t>(row)], decorationsAreStale_);
        if (mark.isEmpty())
            continue;
        QRectF anchor;
        double x = 0;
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
        if (!anchor.intersects(rect))
            continue;
        painter.drawText(QPointF(x, anchor.center().y() - metrics.height() / 2 + metrics.ascent()), mark);
    }
    painter.restore();
}

void DiffTextView::drawBlockEmphasis(QPainter& painter, const QRectF& rect)
{
    if (!currentBlockRows_)
        return;
    const double top = rowGeometry_.top(currentBlockRows_->lowerBound) + textInset_.y();
    const double bottom = rowGeometry_.top(currentBlockRows_->upperBound) + textInset_.y();
    // The outline spans the visible width, so partial redraws never leave a stray edge inside it.
    const QRectF visible = visibleRect();
    const QRectF emphasis(visible.left(), top, visible.width(), bottom - top);
    if (emphasis.bottom() < rect.top() || emphasis.top() > rect.bottom())
        return;
    QColor accent = ThemePalette::shared().accent.resolved(appearance());
    painter.save();
    if (flashStrength_ > 0) {
        QColor flash = accent;
        flash.setAlphaF(float(0.16 * flashStrength_));
        painter.fillRect(emphasis, flash);
    }
    accent.setAlphaF(0.9f);
    painter.setPen(QPen(accent, 1.5));
    painter.drawLine(emphasis.topLeft(), emphasis.topRight());
    painter.drawLine(emphasis.bottomLeft(), emphasis.bottomRight());
    if (!(pane_ == DiffPane::left && emphasisConnectsAcross_)) {
        const double x = emphasis.right() - 0.75;
        painter.drawLine(QPointF(x, emphasis.top()), QPointF(x, emphasis.bottom()));
    }
    painter.restore();
}

// --- layout ahead -----------------------------------------------------------------------------------

std::int64_t DiffTextView::firstUnlaidCharacter() const
{
    // Unwrapped rows are one line each: their places are known without laying anything out.
    if (!wraps_ || laidOutRows_ >= buffer_.startedRowCount())
        return buffer_.length();
    return buffer_.rowStart(laidOutRows_);
}

void DiffTextView::layOutCharacters(std::int64_t from, std::int64_t to)
{
    if ((buffer_.startedRowCount() == 0) || to <= from)
        return;
    const std::int64_t first = row(from);
    const std::int64_t last = row(std::max(from, to - 1));
    std::vector<std::pair<std::int64_t, double>> corrected;
    // Rows within two screens of the view are laid out into the cache, ready to be drawn; rows
    // farther away are only measured, so that slicing never pushes out the layouts on screen.
    const QRectF visible = visibleRect();
    const std::int64_t warmFrom = rowGeometry_.rowAtY(visible.top() - 2 * visible.height() - textInset_.y());
    const std::int64_t warmTo = rowGeometry_.rowAtY(visible.bottom() + 2 * visible.height() - textInset_.y());
    for (std::int64_t r = first; r <= last; ++r) {
        const bool warms = r >= warmFrom && r <= warmTo;
        if (!wraps_ || lineHeight_ <= 0) {
            if (warms)
                layoutFor(r);
            continue;
        }
        // The owner's hidden rows and fold bands keep the heights it gave them.
        if (folds_.contains(r) || shownRow(r) != r)
            continue;
        const auto cached = layoutCache_.find(r);
        const int lineCount
            = cached != layoutCache_.end() || warms ? layoutFor(r).lineCount() : buildLayout(r, false)->lineCount();
        const auto padded = rowPadding_.find(r);
        const double height
            = std::max(1, lineCount) * lineHeight_ + (padded == rowPadding_.end() ? 0.0 : padded->second);
        if (std::abs(band(r).height - height) > 0.5)
            corrected.emplace_back(r, height);
    }
    laidOutRows_ = std::max(laidOutRows_, last + 1);
    if (!corrected.empty())
        applyRowHeights(corrected);
}

void DiffTextView::applyRowHeights(const std::vector<std::pair<std::int64_t, double>>& heights)
{
    const auto rowCount = buffer_.rowCount();
    const std::int64_t topRow = rowGeometry_.rowAtY(verticalOffset() - textInset_.y());
    const double topBefore = rowGeometry_.top(topRow);
    auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout);
    if (!measured || measured->rowCount() != rowCount) {
        // One line per row so far (or a geometry of other rows): measured from here on.
        std::vector<double> offsets(static_cast<std::size_t>(rowCount + 1));
        for (std::int64_t row = 0; row <= rowCount; ++row)
            offsets[static_cast<std::size_t>(row)] = rowGeometry_.top(row);
        rowGeometry_ = RowGeometry::measured(offsets, lineHeight_);
        measured = &std::get<RowGeometry::Measured>(rowGeometry_.layout);
    }
    measured->lineHeight = lineHeight_;
    // Each row's new height moves the rows below it: O(log n) a row.
    for (const auto& [row, height] : heights)
        measured->setHeight(row, height);
    updateScrollBars();
    // The row at the top of the view stays where it was on screen.
    const double shiftAboveTop = rowGeometry_.top(topRow) - topBefore;
    if (shiftAboveTop != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::round(shiftAboveTop)));
    viewport()->update();
    Q_EMIT rowGeometryChanged();
}

std::optional<double> DiffTextView::laidOutBottomOfCharacter(std::int64_t index) const
{
    if ((buffer_.startedRowCount() == 0))
        return std::nullopt;
    const RowBand b = band(row(index));
    return b.top - textInset_.y() + b.height;
}

bool DiffTextView::isShownForLayout() const
{
    return isVisible() && window() && window()->isVisible();
}

void DiffTextView::redraw(const QRectF& rect)
{
    viewport()->update(rect.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).toAlignedRect());
}

// --- selection ----------------------------------------------------------------------------------------

void DiffTextView::setSelection(std::int64_t anchor, std::int64_t position)
{
    anchor_ = buffer_.clamped(anchor);
    position_ = buffer_.clamped(position);
    goalX_.reset();
    selectionDidChange(true);
}

QString DiffTextView::selectedText() const
{
    const std::int64_t start = std::min(anchor_, position_);
    const std::int64_t end = std::max(anchor_, position_);
    if (end <= start)
        return {};
    QString copied;
    const std::int64_t lastRow = row(end - 1);
    for (std::int64_t r = row(start); r <= lastRow; ++r) {
        // Fold bands of side panes hold no text of the file; the owner's hidden rows do.
        if (buffer_.kindOf(r) == RowKind::filler || (folds_.contains(r) && hiddenRows_.empty()))
            continue;
        const std::int64_t rowFirst = buffer_.rowStart(r);
        const std::int64_t rowLast = r + 1 < buffer_.startedRowCount()
            ? buffer_.rowStart(r + 1)
            : buffer_.length();
        const std::int64_t a = std::max(start, rowFirst);
        const std::int64_t b = std::min(end, rowLast);
        if (b > a)
            copied += buffer_.view(a, b);
    }
    return copied;
}

void DiffTextView::copy() const
{
    const QString copied = selectedText();
    if (!copied.isEmpty())
        QGuiApplication::clipboard()->setText(copied);
}

void DiffTextView::paste()
{
    // An image handler may take the clipboard first; otherwise its plain text replaces the
    // selection of an editable view, its line breaks made LF.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (onPasteImage && onPasteImage(data))
        return;
    if (!editable_ || !data || !data->hasText())
        return;
    const QString text = normalizedLineBreaks(data->text());
    if (text.isEmpty())
        return;
    userEdit(std::min(anchor_, position_), std::max(anchor_, position_), text, EditOrigin::paste, tr("Paste"));
}

std::pair<std::int64_t, std::int64_t> DiffTextView::unitAround(std::int64_t index, SelectionUnit unit) const
{
    const std::int64_t r = row(index);
    const std::int64_t start = buffer_.rowStart(r);
    const std::int64_t end = buffer_.rowEnd(r);
    std::int64_t a = index;
    std::int64_t b = index;
    if (unit == SelectionUnit::row) {
        a = start;
        b = r + 1 < buffer_.startedRowCount()
            ? buffer_.rowStart(r + 1)
            : buffer_.length();
    } else if (unit == SelectionUnit::word) {
        std::tie(a, b) = buffer_.wordAround(index);
    }
    return { a, b };
}

void DiffTextView::selectAround(std::int64_t index, SelectionUnit unit)
{
    const auto [a, b] = unitAround(index, unit);
    selectionUnit_ = unit;
    unitAnchorStart_ = a;
    unitAnchorEnd_ = b;
    setSelection(a, b);
}

// --- input ----------------------------------------------------------------------------------------------

void DiffTextView::mousePressEvent(QMouseEvent* event)
{
    pressReportsRow_ = false;
    pressedRow_.reset();
    if (event->button() == Qt::MiddleButton && editable_) {
        // Middle-click pastes the primary selection at the click, where the system has one.
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString text
            = clipboard->supportsSelection() ? normalizedLineBreaks(clipboard->text(QClipboard::Selection)) : QString();
        if (!text.isEmpty()) {
            const std::int64_t index = std::min(characterIndex(toDocument(event->position())), buffer_.caretLimit());
            placeCaret(index, index);
            if (userEdit(index, index, text, EditOrigin::paste, tr("Paste")))
                placeCaret(index + text.size(), index + text.size());
            setFocus(Qt::MouseFocusReason);
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPointF point = toDocument(event->position());
    if (onFoldClicked) {
        if (const auto id = foldID(point.y())) {
            onFoldClicked(*id, event->modifiers() & Qt::AltModifier);
            return;
        }
    }
    if ((event->modifiers() & Qt::AltModifier) && foldID(point.y())) {
        if (onExpandAllFolds)
            onExpandAllFolds();
        return;
    }
    const bool isTripleClick = lastDoubleClick_.isValid()
        && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval()
        && (event->position() - lastDoubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
    lastDoubleClick_.invalidate();
    const std::int64_t index = characterIndex(point);
    const std::int64_t selectionStart = std::min(anchor_, position_);
    const std::int64_t selectionEnd = std::max(anchor_, position_);
    if (!isTripleClick && !(event->modifiers() & Qt::ShiftModifier) && selectionStart < selectionEnd
        && index >= selectionStart && index < selectionEnd) {
        // A press inside the selection may start dragging it; a release without a drag places the caret.
        dragCandidate_ = true;
        dragStartPoint_ = event->position();
        return;
    }
    isSelecting_ = true;
    if (isTripleClick) {
        selectAround(index, SelectionUnit::row);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(anchor_, index);
    } else {
        selectionUnit_ = SelectionUnit::character;
        setSelection(index, index);
    }
    pressReportsRow_ = true;
    if (lineHeight_ > 0 && !(buffer_.rowCount() == 0))
        pressedRow_ = rowGeometry_.rowAtY(point.y() - textInset_.y());
}

void DiffTextView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = toDocument(event->position());
    if (dragCandidate_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position() - dragStartPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            dragCandidate_ = false;
            startDrag();
        }
        return;
    }
    if (isSelecting_ && (event->buttons() & Qt::LeftButton)) {
        // Dragging past the top or bottom edge scrolls the text along.
        const double y = event->position().y();
        if (y < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - int(std::max(1.0, lineHeight_)));
        else if (y > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::max(1.0, lineHeight_)));
        const std::int64_t index = characterIndex(toDocument(event->position()));
        if (selectionUnit_ == SelectionUnit::character) {
            setSelection(anchor_, index);
        } else {
            // Whole words or rows: the unit under the pointer joined with the one first clicked.
            const auto [a, b] = unitAround(index, selectionUnit_);
            if (a < unitAnchorStart_)
                setSelection(unitAnchorEnd_, a);
            else
                setSelection(unitAnchorStart_, std::max(b, unitAnchorEnd_));
        }
        return;
    }
    updateHover(point);
}

void DiffTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (isSelecting_)
        offerPrimarySelection();
    isSelecting_ = false;
    if (dragCandidate_) {
        dragCandidate_ = false;
        const std::int64_t index = characterIndex(toDocument(dragStartPoint_));
        setSelection(index, index);
        return;
    }
    if (event->button() == Qt::LeftButton && pressReportsRow_ && pressedRow_) {
        const std::int64_t clicked = *pressedRow_;
        if (clicked >= 0 && clicked < buffer_.rowCount() && onRowClicked)
            onRowClicked(clicked);
    }
    pressReportsRow_ = false;
    pressedRow_.reset();
}

void DiffTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    pressReportsRow_ = false;
    pressedRow_.reset();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = toDocument(event->position());
    isSelecting_ = true;
    selectAround(characterIndex(point), SelectionUnit::word);
    offerPrimarySelection();
    lastDoubleClick_.start();
    lastDoubleClickPoint_ = event->position();
}

void DiffTextView::updateHover(QPointF documentPoint)
{
    const std::optional<std::int64_t> id = foldID(documentPoint.y());
    viewport()->setCursor(id ? Qt::PointingHandCursor : Qt::IBeamCursor);
    if (id == hoveredFoldID_)
        return;
    hoveredFoldID_ = id;
    viewport()->update();
    if (onFoldHover)
        onFoldHover(id);
}

void DiffTextView::setHoveredFoldID(std::optional<std::int64_t> id)
{
    if (id == hoveredFoldID_)
        return;
    hoveredFoldID_ = id;
    viewport()->update();
}

void DiffTextView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (!hoveredFoldID_)
        return;
    hoveredFoldID_.reset();
    viewport()->update();
    if (onFoldHover)
        onFoldHover(std::nullopt);
}

bool DiffTextView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        leaveEvent(event);
    return QAbstractScrollArea::viewportEvent(event);
}

void DiffTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuProvider ? menuProvider(event->pos()) : nullptr;
    if (!menu) {
        // Without an owner's menu the view offers the standard text actions (the editing ones only
        // while editable).
        menu = new QMenu(this);
        const bool hasSelection = anchor_ != position_;
        if (editable_) {
            QAction* undoAction = menu->addAction(tr("Undo"), this, [this] { undo(); });
            undoAction->setShortcut(QKeySequence::Undo);
            undoAction->setEnabled(undoStack_->canUndo());
            QAction* redoAction = menu->addAction(tr("Redo"), this, [this] { redo(); });
            redoAction->setShortcut(QKeySequence::Redo);
            redoAction->setEnabled(undoStack_->canRedo());
            menu->addSeparator();
            QAction* cutAction = menu->addAction(tr("Cut"), this, [this] { cut(); });
            cutAction->setShortcut(QKeySequence::Cut);
            cutAction->setEnabled(hasSelection);
        }
        QAction* copyAction = menu->addAction(tr("Copy"), this, [this] { copy(); });
        copyAction->setShortcut(QKeySequence::Copy);
        copyAction->setEnabled(hasSelection);
        if (editable_) {
            QAction* pasteAction = menu->addAction(tr("Paste"), this, [this] { paste(); });
            pasteAction->setShortcut(QKeySequence::Paste);
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            pasteAction->setEnabled(data && (data->hasText() || onPasteImage));
            menu->addSeparator();
        }
        QAction* selectAllAction
            = menu->addAction(tr("Select All"), this, [this] { setSelection(0, buffer_.length()); });
        selectAllAction->setShortcut(QKeySequence::SelectAll);
    }
    menu->exec(event->globalPos());
    menu->deleteLater();
}

void DiffTextView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        setSelection(0, buffer_.length());
        offerPrimarySelection();
        return;
    }
    if (event == QKeySequence::Paste) {
        paste();
        return;
    }
    // Read-only views move the caret and extend the selection too; only editing needs editable_.
    if (handleNavigationKey(event) || (editable_ && handleEditingKey(event)))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

void DiffTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
    if (onBecameFirstResponder)
        onBecameFirstResponder();
}

void DiffTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    restartCaretBlink();
}

void DiffTextView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    layoutAhead_->schedule();
}

void DiffTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (wraps_) {
        clearLayouts();
        laidOutRows_ = 0;
        layoutAhead_->schedule();
    }
    updateScrollBars();
}

void DiffTextView::scrollContentsBy(int dx, int dy)
{
    // A vertical step moves the pixels already drawn and repaints only the rows it exposes. Fold
    // bars and the block outline are placed on the visible width, so a sideways step repaints all.
    if (dx != 0)
        viewport()->update();
    else
        viewport()->scroll(0, dy);
}

} // namespace tavlon
