#include "Panes/LineNumberRulerView.h"

#include "Panes/BlameCommitPopover.h"
#include "Panes/GutterDrawing.h"
#include "Panes/GutterReviewLayer.h"
#include "Panes/DiffTextView.h"
#include "Syntax/DiffPalette.h"
#include "Syntax/ThemePalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace tavlon {

LineNumberRulerView::LineNumberRulerView(DiffTextView* client, QWidget* parent)
    : QWidget(parent)
    , client_(client)
    , document_(std::make_shared<const PaneDocument>())
    , font_(gutter::defaultNumberFont())
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedWidth(int(thickness_));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    if (client) {
        // The gutter follows the text as it scrolls.
        connect(client->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    }
}

LineNumberRulerView::~LineNumberRulerView() = default;

// --- state ------------------------------------------------------------------------------------------

void LineNumberRulerView::setRows(std::shared_ptr<const PaneDocument> document)
{
    document_ = document ? std::move(document) : std::make_shared<const PaneDocument>();
}

void LineNumberRulerView::rowsDidChange()
{
    blameColumn_.rebuildRuns(blame_, document_->rows);
    if (review_)
        review_->rowsDidChange();
    update();
}

void LineNumberRulerView::setReviewBinding(std::shared_ptr<PaneReviewBinding> binding)
{
    review_ = binding ? std::make_unique<GutterReviewLayer>(*this, std::move(binding)) : nullptr;
    update();
}

void LineNumberRulerView::setFoldRows(std::unordered_set<std::int64_t> rows)
{
    foldRows_ = std::move(rows);
    update();
}

void LineNumberRulerView::setOpenFolds(std::vector<OpenFold> folds)
{
    openFolds_ = std::move(folds);
    foldControlsChanged();
}

void LineNumberRulerView::setClosedFolds(std::vector<FoldRow> folds)
{
    closedFolds_ = std::move(folds);
    foldControlsChanged();
}

void LineNumberRulerView::foldControlsChanged()
{
    if (foldControls_.update(openFolds_, closedFolds_))
        update();
}

void LineNumberRulerView::setLineHeight(double height)
{
    lineHeight_ = height;
    update();
}

void LineNumberRulerView::setRowGeometry(RowGeometry geometry)
{
    rowGeometry_ = std::move(geometry);
    update();
}

void LineNumberRulerView::setCurrentBlockRows(std::optional<RowRange> rows)
{
    currentBlockRows_ = rows;
    update();
}

void LineNumberRulerView::setPane(DiffPane pane)
{
    pane_ = pane;
    update();
}

void LineNumberRulerView::setEmphasisConnectsAcross(bool connects)
{
    emphasisConnectsAcross_ = connects;
    update();
}

void LineNumberRulerView::setDecorationsAreStale(bool stale)
{
    if (stale == decorationsAreStale_)
        return;
    decorationsAreStale_ = stale;
    update();
}

void LineNumberRulerView::setNumberFont(const QFont& font)
{
    font_ = font;
    update();
}

void LineNumberRulerView::setBlame(std::optional<BlameResult> blame)
{
    blame_ = std::move(blame);
}

// --- width ------------------------------------------------------------------------------------------

double LineNumberRulerView::thickness(
    std::span<const DisplayRow> rows, const QFont& font, bool showsBlame, double blameWidth)
{
    std::int64_t maxLine = 0;
    for (const DisplayRow& row : rows)
        if (const auto line = row.line())
            maxLine = std::max(maxLine, *line + 1);
    const int digits = std::max(3, gutter::decimalDigits(maxLine));
    const double w = QFontMetricsF(font).horizontalAdvance(QString(digits, u'8'));
    return std::ceil(w) + 14 + markerColumnWidth + (showsBlame ? blameWidth : 0);
}

void LineNumberRulerView::updateThickness()
{
    const double next = thickness(document_->rows, font_, blameColumn_.isShowing, blameColumn_.width);
    if (next == thickness_)
        return;
    const double delta = next - thickness_;
    thickness_ = next;
    setFixedWidth(int(std::ceil(thickness_)));
    // Keep the text where it is on screen: the text view narrows by the change, so its contents
    // scroll sideways by the same amount.
    if (client_) {
        if (QWidget* owner = parentWidget(); owner && owner->layout())
            owner->layout()->activate();
        QScrollBar* bar = client_->horizontalScrollBar();
        bar->setValue(bar->value() + int(std::round(delta)));
    }
    update();
}

// --- geometry ---------------------------------------------------------------------------------------

bool LineNumberRulerView::hasClient() const
{
    return !client_.isNull();
}

double LineNumberRulerView::originY() const
{
    if (!client_)
        return 0;
    const QWidget* viewport = client_->viewport();
    const double viewportTop = mapFromGlobal(viewport->mapToGlobal(QPoint(0, 0))).y();
    return viewportTop - client_->verticalOffset() + client_->textInsetHeight();
}

double LineNumberRulerView::rowTop(std::int64_t row) const
{
    return textInset_ + rowGeometry_.top(row) + originY();
}

double LineNumberRulerView::rowHeight(std::int64_t row) const
{
    if (const auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout)) {
        if (row >= 0 && row < measured->rowCount())
            return measured->height(row);
        return lineHeight_;
    }
    return std::get<RowGeometry::Fixed>(rowGeometry_.layout).lineHeight;
}

double LineNumberRulerView::numberColumnRight() const
{
    return width() - markerColumnWidth - (blameColumn_.isShowing ? blameColumn_.width : 0) - 8;
}

double LineNumberRulerView::blameColumnX() const
{
    return width() - markerColumnWidth - blameColumn_.width;
}

std::optional<std::int64_t> LineNumberRulerView::row(QPointF point) const
{
    if (!hasClient() || document_->rows.empty())
        return std::nullopt;
    const double y = point.y() - textInset_ - originY();
    const std::int64_t found = rowGeometry_.rowAtY(y);
    // rowAtY clamps; a point above the first or below the last row finds none.
    if (y < 0 || y >= rowGeometry_.top(document_->rowCount()))
        return std::nullopt;
    if (found < 0 || found >= document_->rowCount())
        return std::nullopt;
    return found;
}

std::optional<QRectF> LineNumberRulerView::foldChipRect(std::int64_t row) const
{
    if (!foldControls_.control(row) || !hasClient() || row < 0 || row >= document_->rowCount())
        return std::nullopt;
    return QRectF(width() - markerColumnWidth, rowTop(row), markerColumnWidth, std::max(15.0, lineHeight_));
}

std::optional<BlameColumn::Run> LineNumberRulerView::blameRun(QPointF point) const
{
    if (!blameColumn_.isShowing || blameColumn_.runs().empty())
        return std::nullopt;
    if (!QRectF(blameColumnX(), 0, blameColumn_.width, height()).contains(point))
        return std::nullopt;
    const auto found = row(point);
    if (!found)
        return std::nullopt;
    return blameColumn_.run(*found);
}

// --- drawing ----------------------------------------------------------------------------------------

void LineNumberRulerView::drawSeparator(QPainter& painter, double top, double bottom)
{
    drawHairline(painter, *this, width(), top, bottom);
}

void LineNumberRulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect()).intersected(QRectF(rect()));
    if (!hasClient() || lineHeight_ <= 0 || document_->rows.empty()) {
        painter.fillRect(dirty, ThemePalette::shared().paneBackground.current());
        return;
    }
    painter.fillRect(dirty, ThemePalette::shared().paneBackground.current());
    const std::int64_t rowCount = document_->rowCount();
    const double origin = textInset_ + originY();
    const std::int64_t first = std::max<std::int64_t>(0, rowGeometry_.rowAtY(-origin));
    const std::int64_t last = std::min<std::int64_t>(rowGeometry_.rowAtY(height() - origin), rowCount - 1);
    if (last < first) {
        drawSeparator(painter, dirty.top(), dirty.bottom());
        return;
    }
    drawRowTints(painter, first, last);
    drawCurrentBlock(painter, dirty);
    drawNumbersAndChips(painter, first, last);
    if (blameColumn_.isShowing)
        drawBlame(painter, first, last);
    if (review_)
        review_->draw(painter, first, last);
}

void LineNumberRulerView::drawRowTints(QPainter& painter, std::int64_t first, std::int64_t last)
{
    const QColor wash = scaledAlpha(ThemePalette::shared().paneBackground.current(), 0.6);
    for (std::int64_t i = first; i <= last; ++i) {
        if (foldRows_.contains(i))
            continue;
        const RowKind kind = document_->rows[static_cast<std::size_t>(i)].kind();
        const QRectF band(0, rowTop(i), width(), rowHeight(i));
        if (const auto fill = DiffPalette::rowBackground(kind))
            painter.fillRect(band, fill->current());
        if (currentBlockRows_ && currentBlockRows_->contains(i))
            if (const auto tint = DiffPalette::rowTint(kind))
                painter.fillRect(band, tint->current());
        if (decorationsAreStale_ && kind != RowKind::context)
            painter.fillRect(band, wash);
    }
}

void LineNumberRulerView::drawCurrentBlock(QPainter& painter, const QRectF& dirty)
{
    if (!currentBlockRows_) {
        drawSeparator(painter, dirty.top(), dirty.bottom());
        return;
    }
    const double top = rowTop(currentBlockRows_->lowerBound);
    const double bottom = textInset_ + rowGeometry_.top(currentBlockRows_->upperBound) + originY();
    if (!(bottom >= dirty.top() && dirty.bottom() >= top)) {
        drawSeparator(painter, dirty.top(), dirty.bottom());
        return;
    }
    drawSeparator(painter, dirty.top(), top);
    drawSeparator(painter, bottom, dirty.bottom());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(scaledAlpha(ThemePalette::shared().accent.current(), 0.9), 1.5));
    painter.drawLine(QPointF(0, top), QPointF(width(), top));
    painter.drawLine(QPointF(0, bottom), QPointF(width(), bottom));
    // In the right pane of a connected presentation the outline stays open towards the ribbon.
    if (!(pane_ == DiffPane::right && emphasisConnectsAcross_))
        painter.drawLine(QPointF(0, top), QPointF(0, bottom));
    painter.restore();
}

void LineNumberRulerView::drawNumbersAndChips(QPainter& painter, std::int64_t first, std::int64_t last)
{
    const QFontMetricsF metrics(font_);
    const double right = numberColumnRight();
    const double chipX = width() - 20.5;
    painter.save();
    painter.setFont(font_);
    for (std::int64_t i = first; i <= last; ++i) {
        const DisplayRow& displayRow = document_->rows[static_cast<std::size_t>(i)];
        const double top = rowTop(i);
        const double chipY = top + (lineHeight_ - chipHeight) / 2;
        const QRectF chip(chipX, chipY, chipWidth, chipHeight);
        if (const auto line = displayRow.line()) {
            const RowKind kind = displayRow.kind();
            const QString number = QString::number(*line + 1);
            const double w = metrics.horizontalAdvance(number);
            const double h = metrics.height();
            const double x = right - w;
            const bool inBlock = currentBlockRows_ && currentBlockRows_->contains(i);
            if (inBlock) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath pill;
                pill.addRoundedRect(QRectF(x - 4, top + 1, w + 8, lineHeight_ - 2), 3, 3);
                painter.fillPath(pill, ThemePalette::shared().accent.current());
                painter.restore();
                painter.setPen(Qt::white);
            } else {
                const auto ink = DiffPalette::markerInk(kind);
                painter.setPen(ink ? ink->current() : DiffPalette::secondaryInk().current());
            }
            painter.drawText(QRectF(x, top + (lineHeight_ - h) / 2, w, h), Qt::AlignLeft | Qt::AlignTop, number);
            drawChangeChip(painter, kind, chip);
        }
        if (const auto control = foldControls_.control(i))
            foldControls_.draw(painter, *control, chip);
    }
    painter.restore();
}

void LineNumberRulerView::drawChangeChip(QPainter& painter, RowKind kind, const QRectF& chip)
{
    if (kind != RowKind::removed && kind != RowKind::added && kind != RowKind::changed)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF mid = chip.center();
    if (kind == RowKind::changed) {
        QPainterPath tilde;
        tilde.moveTo(mid.x() - 0.3 * chipWidth, mid.y());
        tilde.cubicTo(QPointF(mid.x() - 0.15 * chipWidth, mid.y() - 1.4),
            QPointF(mid.x() - 0.15 * chipWidth, mid.y() - 1.4), mid);
        tilde.cubicTo(QPointF(mid.x() + 0.15 * chipWidth, mid.y() + 1.4),
            QPointF(mid.x() + 0.15 * chipWidth, mid.y() + 1.4), QPointF(mid.x() + 0.3 * chipWidth, mid.y()));
        painter.setPen(
            QPen(DiffPalette::markerInk(RowKind::changed)->current(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tilde);
    } else {
        QPainterPath body;
        body.addRoundedRect(chip, 3.5, 3.5);
        painter.fillPath(body, DiffPalette::chipFill(kind)->current());
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        const double dx = chipWidth / 2 - 4.5;
        painter.drawLine(QPointF(mid.x() - dx, mid.y()), QPointF(mid.x() + dx, mid.y()));
        if (kind == RowKind::added) {
            const double dy = chipHeight / 2 - 4.5;
            painter.drawLine(QPointF(mid.x(), mid.y() - dy), QPointF(mid.x(), mid.y() + dy));
        }
    }
    painter.restore();
}

void LineNumberRulerView::drawBlame(QPainter& painter, std::int64_t first, std::int64_t last)
{
    const double x = blameColumnX();
    if (blameColumn_.isLoading && blameColumn_.runs().empty()) {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(9.5);
        painter.save();
        painter.setFont(font);
        painter.setPen(scaledAlpha(DiffPalette::secondaryInk().current(), 0.6));
        const QFontMetricsF metrics(font);
        painter.drawText(QPointF(x + 8, rowTop(first) + 1 + metrics.ascent()),
            metrics.elidedText(readingBlameText(), Qt::ElideRight, blameColumn_.width - 16));
        painter.restore();
        return;
    }
    for (const BlameColumn::Run& run : blameColumn_.runs(first, last)) {
        const std::int64_t start = run.rows.lowerBound;
        const double y = rowTop(std::max(start, first));
        const bool hovered = blameColumn_.hovered == start;
        if (hovered) {
            const double runTop = rowTop(start);
            const double runBottom = textInset_ + rowGeometry_.top(std::min(last + 1, run.rows.upperBound)) + originY();
            painter.fillRect(QRectF(x, runTop, blameColumn_.width, std::max(runBottom - runTop, lineHeight_)),
                DiffPalette::foldBand().current());
        }
        if (start >= first)
            painter.fillRect(QRectF(x + 6, y, blameColumn_.width - 12, 1), DiffPalette::separator().current());
        run.draw(painter, hovered, x, blameColumn_.width, y, lineHeight_);
    }
}

QString LineNumberRulerView::readingBlameText()
{
    return QStringLiteral("Reading blame\u2026");
}

// --- pointer ----------------------------------------------------------------------------------------

void LineNumberRulerView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (review_ && (event->buttons() & Qt::LeftButton) && review_->mouseDragged(point))
        return;
    std::optional<std::int64_t> foldHover;
    if (!foldControls_.controls().empty())
        if (const auto r = row(point))
            if (const auto control = foldControls_.control(*r))
                if (const auto chip = foldChipRect(*r); chip && chip->contains(point))
                    foldHover = control->id;
    if (foldHover != foldControls_.hovered) {
        foldControls_.hovered = foldHover;
        update();
    }
    setCursor(foldHover ? Qt::PointingHandCursor : Qt::ArrowCursor);

    std::optional<std::int64_t> blameHover;
    if (const auto run = blameRun(point))
        blameHover = run->rows.lowerBound;
    if (blameHover != blameColumn_.hovered) {
        blameColumn_.hovered = blameHover;
        update();
    }
    if (review_) {
        review_->mouseMoved(point);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void LineNumberRulerView::leaveEvent(QEvent* event)
{
    if (foldControls_.hovered) {
        foldControls_.hovered.reset();
        update();
    }
    if (blameColumn_.hovered) {
        blameColumn_.hovered.reset();
        update();
    }
    if (review_)
        review_->mouseLeft();
    QWidget::leaveEvent(event);
}

void LineNumberRulerView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (!foldControls_.controls().empty())
        if (const auto r = row(point))
            if (const auto control = foldControls_.control(*r))
                if (const auto chip = foldChipRect(*r); chip && chip->contains(point)) {
                    if (onToggleFold)
                        onToggleFold(control->id, control->isOpen, event->modifiers() & Qt::AltModifier);
                    return;
                }
    if (const auto run = blameRun(point)) {
        // A run without a commit (uncommitted lines) ignores the click.
        if (run->commit)
            BlameCommitPopover::show(*run, point.y(), this, blameColumnX(), onOpenBlameCommit, blameColumn_.width);
        return;
    }
    if (review_ && event->button() == Qt::LeftButton
        && review_->mousePressed(point, event->modifiers() & Qt::ShiftModifier))
        return;
    QWidget::mousePressEvent(event);
}

void LineNumberRulerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (review_ && event->button() == Qt::LeftButton && review_->mouseReleased())
        return;
    QWidget::mouseReleaseEvent(event);
}

} // namespace tavlon
