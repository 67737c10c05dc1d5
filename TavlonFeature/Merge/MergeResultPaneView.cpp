#include "Merge/MergeResultPaneView.h"

#include "Merge/MergeGutterRulerView.h"
#include "Syntax/MergePalette.h"
#include "Merge/MergeResultController.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Panes/GutterDrawing.h"
#include "Panes/TextBuffer.h"
#include "Panes/WrappedRowMeasure.h"
#include "RowModel/RowMeasurer.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tavlon {

namespace {

struct MenuEntry {
    const char* title;
    Resolution resolution;
};

// The decision menu's resolutions, in order.
const std::vector<MenuEntry>& menuEntries()
{
    static const std::vector<MenuEntry> entries {
        { QT_TRANSLATE_NOOP("MergeResultPaneView", "Take Left"), Resolution::takeLocal() },
        { QT_TRANSLATE_NOOP("MergeResultPaneView", "Take Right"), Resolution::takeRemote() },
        { QT_TRANSLATE_NOOP("MergeResultPaneView", "Take Both (Left First)"), Resolution::takeBoth(true) },
        { QT_TRANSLATE_NOOP("MergeResultPaneView", "Take Both (Right First)"), Resolution::takeBoth(false) },
        { QT_TRANSLATE_NOOP("MergeResultPaneView", "Take Base"), Resolution::takeBase() },
    };
    return entries;
}

// The region holding a row (regions lie in row order); none past the last.
const MergeRegionLayout* regionAt(const std::vector<MergeRegionLayout>& regions, std::int64_t row)
{
    auto found = std::lower_bound(regions.begin(), regions.end(), row,
        [](const MergeRegionLayout& region, std::int64_t value) { return region.rows.upperBound <= value; });
    // Empty regions share their start row with the next one; the first that holds the row wins.
    for (; found != regions.end() && found->rows.lowerBound <= row; ++found) {
        if (found->rows.contains(row))
            return &*found;
    }
    return nullptr;
}

} // namespace

MergeResultPaneView::MergeResultPaneView(MergeResultController& controller, double fontSize,
    std::optional<QString> fontFamily, std::optional<SyntaxLanguage> language, bool syntaxEnabled, bool wrap,
    QWidget* parent)
    : QWidget(parent)
    , controller_(&controller)
    , fontSize_(fontSize)
    , fontFamily_(std::move(fontFamily))
    , wrapEnabled_(wrap)
    , syntaxLanguage_(std::move(language))
    , syntaxEnabled_(syntaxEnabled)
    , foldModel_(MergeFolds::empty())
{
    setObjectName(QStringLiteral("tavlon.merge.resultPane"));
    wrapMeasure_ = std::make_unique<WrappedRowMeasure>(this);
    wrapMeasure_->currentSnapshot = [this](const void*) {
        return WrappedRowMeasure::Snapshot { this, textGeneration_, textWidth(), fontSize_, fontFamily_, tabWidth_ };
    };
    // Counts measured at a width the text no longer has: the shown text is measured again.
    wrapMeasure_->remeasure = [this](const std::shared_ptr<const void>&) { measureWrappedRows(); };
    wrapMeasure_->onArrived = [this] { wrappedRowsArrived(); };
    lineHeight_ = DiffPaneView::lineHeight(editorFont(fontFamily_, fontSize_), fontSize_);

    textView_ = new DiffTextView(this);
    textView_->setObjectName(QStringLiteral("tavlon.merge.resultText"));
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setPane(DiffPane::right);
    textView_->setEditable(true);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    textView_->setWrapsLines(wrap);
    gutter_ = new MergeGutterRulerView(textView_, this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(gutter_);
    layout->addWidget(textView_, 1);

    rehighlightWork_ = new QTimer(this);
    rehighlightWork_->setSingleShot(true);
    rehighlightWork_->setInterval(rehighlightDelayMilliseconds);
    connect(rehighlightWork_, &QTimer::timeout, this, [this] {
        if (highlighter_)
            highlighter_->textDidChange();
    });

    QPointer<MergeResultPaneView> self(this);
    textView_->setBehindTextPainter(
        [self](QPainter& painter, const QRectF& rect, std::int64_t first, std::int64_t last) {
            if (self)
                self->paintBands(painter, rect, first, last);
        });
    // Unresolved conflicts show their placeholder text dimmed.
    textView_->setFormatProvider([self](std::int64_t row, std::int64_t, std::int64_t) {
        QList<QTextLayout::FormatRange> ranges;
        if (!self || !self->controller_)
            return ranges;
        const MergeRegionLayout* region = regionAt(self->controller_->regionLayouts(), row);
        if (!region || !region->kind.isConflict() || region->resolved)
            return ranges;
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = static_cast<int>(self->textView_->buffer().rowLength(row));
        range.format.setForeground(MergePalette::unresolvedText().current());
        ranges.append(range);
        return ranges;
    });
    textView_->onRowClicked = [self](std::int64_t row) {
        if (!self || !self->controller_ || !self->onSelectDecision)
            return;
        if (const MergeRegionLayout* region = regionAt(self->controller_->regionLayouts(), row); region && region->decisionID)
            self->onSelectDecision(*region->decisionID);
    };
    textView_->menuProvider = [self](QPoint point) -> QMenu* {
        if (!self)
            return nullptr;
        const double y = point.y() + self->textView_->verticalOffset();
        const auto decision = self->decisionAt(y);
        return decision ? self->decisionMenu(*decision) : nullptr;
    };
    textView_->onFoldClicked = [self](std::int64_t id, bool alt) {
        if (self && self->onOpenFolds)
            self->onOpenFolds({ id }, alt);
    };
    textView_->editGuard = [self](DiffTextView::EditRequest& request) {
        return !self || self->allowsEdit(request.from, request.to);
    };
    connect(textView_, &DiffTextView::selectionChanged, this, [this] { openFoldAtCaret(); });
    // Laying wrapped rows out may correct their heights (never those of folded rows): the gutter,
    // the highlighter and the owner follow.
    connect(textView_, &DiffTextView::rowGeometryChanged, this, [this] {
        rowGeometry_ = textView_->rowGeometry();
        gutter_->setRowGeometry(rowGeometry_);
        if (highlighter_)
            highlighter_->setRowGeometry(rowGeometry_);
        if (onLayoutChanged)
            onLayoutChanged();
    });
    gutter_->onSelectDecision = [self](std::int64_t id) {
        if (self && self->onSelectDecision)
            self->onSelectDecision(id);
    };
    gutter_->onToggleFold = [self](std::int64_t id, bool isOpen, bool all) {
        if (self && self->onToggleFold)
            self->onToggleFold(id, isOpen, all);
    };

    applyFont();
    controller.attachView(textView_, [this](std::shared_ptr<PaneDocument> document) {
        ++textGeneration_;
        textView_->takeDocument(std::move(document), RowGeometry::fixed(lineHeight_, 0));
    });
    controller.onModelChange = [self] {
        if (self)
            self->refreshLayout();
    };
    controller.onTextEdit = [self](const TextEdit& edit) {
        if (self)
            self->textWillChange(edit);
    };
    controller.onViewTextEdit = [self](const TextEdit& edit) {
        if (self)
            self->rowsEdited(edit);
    };
    refreshLayout();
    if (wrap)
        lastMeasuredWidth_ = -1;
    textView_->viewport()->installEventFilter(this);
}

MergeResultPaneView::~MergeResultPaneView()
{
    if (controller_) {
        controller_->onModelChange = nullptr;
        controller_->onTextEdit = nullptr;
        controller_->onViewTextEdit = nullptr;
        if (controller_->textView() == textView_)
            controller_->detachView();
    }
}

// --- font, wrap, syntax ----------------------------------------------------------------------------

void MergeResultPaneView::applyFont()
{
    textView_->setEditorFont(editorFont(fontFamily_, fontSize_));
    textView_->setLineHeight(lineHeight_);
    textView_->setTabWidth(std::max(tabWidth_, 1));
    gutter_->setNumberFont(editorFont(fontFamily_, DiffPaneView::gutterFontSize(fontSize_)));
    gutter_->setLineHeight(lineHeight_);
    gutter_->updateThickness();
    if (highlighter_)
        highlighter_->setLineHeight(lineHeight_);
}

void MergeResultPaneView::setFont(double size, std::optional<QString> family)
{
    if (size == fontSize_ && family == fontFamily_)
        return;
    fontSize_ = size;
    fontFamily_ = std::move(family);
    lineHeight_ = DiffPaneView::lineHeight(editorFont(fontFamily_, fontSize_), fontSize_);
    applyFont();
    if (wrapEnabled_)
        lastMeasuredWidth_ = -1;
    refreshLayout();
}

void MergeResultPaneView::setTabWidth(int columns)
{
    if (columns == tabWidth_)
        return;
    tabWidth_ = columns;
    applyFont();
    refreshLayout();
}

void MergeResultPaneView::setWrap(bool wrap)
{
    if (wrap == wrapEnabled_)
        return;
    wrapEnabled_ = wrap;
    textView_->setWrapsLines(wrap);
    textView_->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (wrap)
        lastMeasuredWidth_ = -1;
    refreshLayout();
    if (highlighter_)
        highlighter_->applyVisibleRows();
}

void MergeResultPaneView::setSyntaxEnabled(bool enabled)
{
    if (enabled == syntaxEnabled_)
        return;
    syntaxEnabled_ = enabled;
    if (highlighter_)
        highlighter_->update(textView_->text(), syntaxEnabled_ ? syntaxLanguage_ : std::nullopt);
}

void MergeResultPaneView::setHighlighter(std::unique_ptr<PaneHighlighting> highlighter)
{
    highlighter_ = std::move(highlighter);
    if (!highlighter_)
        return;
    highlighter_->setLineHeight(lineHeight_);
    highlighter_->setRowGeometry(rowGeometry_);
    highlighter_->update(textView_->text(), syntaxEnabled_ ? syntaxLanguage_ : std::nullopt);
}

void MergeResultPaneView::setShowLineNumbers(bool shows)
{
    if (shows == gutter_->showLineNumbers())
        return;
    gutter_->setShowLineNumbers(shows);
    if (wrapEnabled_)
        lastMeasuredWidth_ = -1;
    if (QLayout* box = layout())
        box->activate();
    refreshLayout();
}

void MergeResultPaneView::applyTheme()
{
    textView_->viewport()->update();
    gutter_->update();
    if (highlighter_)
        highlighter_->textDidChange();
}

// --- layout ----------------------------------------------------------------------------------------

double MergeResultPaneView::textWidth() const
{
    const double width = textView_->viewport()->width() > 1 ? textView_->viewport()->width() : 600;
    return std::max(1.0, width - 2 * textView_->textInsetWidth());
}

const std::vector<std::int64_t>& MergeResultPaneView::fragmentCounts() const
{
    return wrapMeasure_->counts();
}

bool MergeResultPaneView::isMeasuringInBackground() const
{
    return wrapMeasure_->isMeasuringInBackground();
}

RowMeasurer::Request MergeResultPaneView::measureRequest(double width) const
{
    RowMeasurer::Request request;
    request.fontFamily = fontFamily_;
    request.containerWidth = width;
    request.fontSize = fontSize_;
    request.lineHeight = lineHeight_;
    request.tabWidth = tabWidth_;
    // The text is edited in place: the shared cache's share of it would make the first key copy it.
    request.cached = false;
    return request;
}

void MergeResultPaneView::measureWrappedRows()
{
    // Until the layout gives the text view its width the text would be measured at one it is never
    // drawn at (a narrow one: on a minified file's line the dearest measure of all). The viewport's
    // first resize measures it at its own.
    if (!textView_->testAttribute(Qt::WA_Resized)) {
        measuredTextWidth_ = -1;
        wrapMeasure_->forget();
        wrapMeasure_->clearCounts();
        return;
    }
    measuredTextWidth_ = textWidth();
    const auto rows = static_cast<std::int64_t>(textView_->rows().size());
    if (rows <= 0 || width() <= 1) {
        wrapMeasure_->forget();
        wrapMeasure_->clearCounts();
        return;
    }
    const WrappedRowMeasure::Snapshot snapshot = wrapMeasure_->currentSnapshot(this);
    if (wrapMeasure_->holds(snapshot))
        return;
    // The job holds the document: the next edit copies the text rather than change it under the job.
    std::shared_ptr<const PaneDocument> document = textView_->document();
    RowMeasurer::Request request = measureRequest(snapshot.width);
    request.text = document->text;
    request.rowStarts = document->charStartOffsets;
    request.rowCount = rows;
    const auto screenRows = std::int64_t(std::ceil(textView_->viewport()->height() / lineHeight_));
    wrapMeasure_->measure(
        std::move(document), request, snapshot, WrappedRowMeasure::topRowOf(*textView_).row, screenRows);
}

void MergeResultPaneView::wrappedRowsArrived()
{
    if (onWrappedRowsMeasured) {
        onWrappedRowsMeasured();
        return;
    }
    const WrappedRowMeasure::TopRow top = WrappedRowMeasure::topRowOf(*textView_);
    applyGeometry();
    if (onLayoutChanged)
        onLayoutChanged();
    WrappedRowMeasure::keepTopRow(*textView_, top);
}

void MergeResultPaneView::refreshLayout()
{
    if (!controller_)
        return;
    if (wrapEnabled_) {
        measureWrappedRows();
    } else {
        wrapMeasure_->forget();
        wrapMeasure_->clearCounts();
    }
    if (wrapEnabled_ && width() > 1)
        lastMeasuredWidth_ = width();
    applyGeometry();
    if (onLayoutChanged)
        onLayoutChanged();
    if (highlighter_)
        rehighlightWork_->start();
}

void MergeResultPaneView::rowsEdited(const TextEdit& edit)
{
    // A change of several ranges is followed range by range: the rows between them kept theirs.
    if (followed_) {
        if (edit.parts)
            followed_->edits.insert(followed_->edits.end(), edit.parts->begin(), edit.parts->end());
        else
            followed_->edits.push_back(edit);
    }
    const WrappedRowMeasure::Snapshot before = wrapMeasure_->currentSnapshot(this);
    ++textGeneration_;
    // Counts still being measured, or of another width, are measured again at the next layout.
    if (!wrapEnabled_ || !wrapMeasure_->isComplete(before)) {
        wrapMeasure_->forget();
        return;
    }
    // Rows [first, first + removedRows] of the old text are rows [first, first + addedRows] now;
    // only those count again, the other rows keep their counts. The text view has just laid the
    // edited rows out at the width they are measured at: their lines are its lines (a long row's
    // layout wrapped again only near the edit), and no row's text is copied or wrapped again here.
    const auto rows = static_cast<std::int64_t>(textView_->rows().size());
    const std::int64_t oldRows = rows - edit.rowDelta();
    const std::int64_t first = std::clamp<std::int64_t>(edit.firstRow, 0, oldRows);
    const std::int64_t removed = std::min(edit.removedRows + 1, oldRows - first);
    const std::int64_t added = std::clamp<std::int64_t>(edit.addedRows + 1, 0, rows - first);
    std::vector<std::int64_t> counts;
    counts.reserve(static_cast<std::size_t>(added));
    if (edit.parts) {
        // Of a change of several ranges only the ranges' rows count again; the rows between them
        // keep their counts, read where they were.
        const std::vector<std::int64_t>& old = wrapMeasure_->counts();
        const std::vector<TextEdit>& parts = *edit.parts;
        std::size_t part = 0;
        std::int64_t shift = 0;
        for (std::int64_t row = first; row < first + added; ++row) {
            for (; part < parts.size() && parts[part].firstRow + parts[part].addedRows < row; ++part)
                shift += parts[part].rowDelta();
            const std::int64_t oldRow = row - shift;
            const bool kept = (part == parts.size() || row < parts[part].firstRow) && oldRow >= 0
                && oldRow < static_cast<std::int64_t>(old.size());
            counts.push_back(kept ? old[static_cast<std::size_t>(oldRow)] : textView_->laidOutLineCount(row));
        }
    } else {
        for (std::int64_t row = first; row < first + added; ++row)
            counts.push_back(textView_->laidOutLineCount(row));
    }
    wrapMeasure_->replaceRows(first, removed, counts, wrapMeasure_->currentSnapshot(this));
    if (static_cast<std::int64_t>(fragmentCounts().size()) != rows)
        wrapMeasure_->forget();
}

void MergeResultPaneView::setLevelledCounts(std::vector<std::int64_t> counts)
{
    if (counts == levelledCounts_)
        return;
    levelledCounts_ = std::move(counts);
    if (controller_)
        applyGeometry();
}

void MergeResultPaneView::applyGeometry()
{
    const auto rows = static_cast<std::int64_t>(textView_->rows().size());
    // After an edit away from every closed fold (a resolution, a key) the folds only moved with
    // their rows: reading thousands of them again from the text is not needed.
    std::optional<std::vector<ClosedFold>> moved = wrapEnabled_ ? std::nullopt : movedFolds(rows);
    if (moved && holdsFolds(*moved))
        closedFoldRows_ = std::move(*moved);
    else
        closedFoldRows_ = computeClosedFoldRows();
    const std::vector<std::int64_t>& counts = wrapMeasure_->counts();
    // Levelled counts of other rows (an edit since) wait for the owner's next ones.
    const bool levels = wrapEnabled_ && static_cast<std::int64_t>(levelledCounts_.size()) == rows;
    std::unordered_map<std::int64_t, double> padding;
    if (!wrapEnabled_ && !closedFoldRows_.empty() && followEdits(rows)) {
        // Only the edited rows changed height.
    } else if (wrapEnabled_ || !closedFoldRows_.empty()) {
        // A closed fold's first row is a band three lines tall, its other rows take no height.
        // The heights are handed over as they are (a table of offsets beside them would be as
        // large again, on a long result while it is shown).
        std::vector<double> heights;
        heights.reserve(static_cast<std::size_t>(rows));
        auto fold = closedFoldRows_.begin();
        for (std::int64_t row = 0; row < rows; ++row) {
            while (fold != closedFoldRows_.end() && fold->rows.upperBound <= row)
                ++fold;
            if (fold != closedFoldRows_.end() && fold->rows.contains(row)) {
                heights.push_back(row == fold->rows.lowerBound ? 3 * lineHeight_ : 0);
            } else {
                const auto at = static_cast<std::size_t>(row);
                const std::int64_t own = at < counts.size() ? std::max<std::int64_t>(counts[at], 1) : 1;
                const std::int64_t level = levels ? std::max(own, levelledCounts_[at]) : own;
                if (level > own)
                    padding.emplace(row, double(level - own) * lineHeight_);
                heights.push_back(double(level) * lineHeight_);
            }
        }
        rowGeometry_ = RowGeometry::measuredHeights(std::move(heights), lineHeight_);
    } else {
        rowGeometry_ = RowGeometry::fixed(lineHeight_, rows);
    }
    if (!wrapEnabled_ && !closedFoldRows_.empty()) {
        const auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout);
        followed_ = FollowedGeometry { closedFoldRows_, lineHeight_, {}, measured ? measured->version() : 0 };
    } else {
        followed_.reset();
    }
    // The text view lays a levelled row out as tall as the geometry says.
    textView_->setRowPadding(std::move(padding));
    textView_->setRowGeometry(rowGeometry_);
    gutter_->setRowGeometry(rowGeometry_);
    gutter_->setRowCount(rows);
    gutter_->updateThickness();
    updateFoldDecorations();
    gutter_->setRegions(controller_->sharedRegionLayouts());
    const double total = rowGeometry_.top(std::numeric_limits<std::int64_t>::max());
    textView_->setMinimumDocumentHeight(rows == 0 ? 0 : total + 2 * textView_->textInsetHeight());
    textView_->viewport()->update();
    if (highlighter_)
        highlighter_->setRowGeometry(rowGeometry_);
}

std::optional<std::vector<MergeResultPaneView::ClosedFold>> MergeResultPaneView::movedFolds(
    std::int64_t rows, std::vector<RowRange>* edited) const
{
    if (!followed_)
        return std::nullopt;
    std::vector<ClosedFold> folds = followed_->folds;
    std::int64_t count = rows;
    for (auto edit = followed_->edits.rbegin(); edit != followed_->edits.rend(); ++edit)
        count -= edit->rowDelta();
    for (const TextEdit& edit : followed_->edits) {
        // Rows [first, first + removedRows] gave way to rows [first, first + addedRows], within the
        // rows there were and are.
        const std::int64_t first = std::clamp<std::int64_t>(edit.firstRow, 0, count);
        const std::int64_t removedEnd = first + std::min(edit.removedRows + 1, count - first);
        count += edit.rowDelta();
        // The folds are in row order: those before the edit stay, one reaching it ends the moving.
        const auto after = std::ranges::partition_point(
            folds, [&](const ClosedFold& fold) { return fold.rows.upperBound <= first; });
        if (after != folds.end() && after->rows.lowerBound < removedEnd)
            return std::nullopt;
        for (auto fold = after; fold != folds.end(); ++fold)
            fold->rows = { fold->rows.lowerBound + edit.rowDelta(), fold->rows.upperBound + edit.rowDelta() };
        if (edited) {
            // Rows edited earlier move with the later edits.
            for (RowRange& range : *edited)
                if (range.lowerBound >= removedEnd)
                    range = { range.lowerBound + edit.rowDelta(), range.upperBound + edit.rowDelta() };
            edited->push_back({ first, std::clamp<std::int64_t>(first + edit.addedRows + 1, first, count) });
        }
    }
    return folds;
}

bool MergeResultPaneView::holdsFolds(const std::vector<ClosedFold>& folds) const
{
    const auto& held = folding_.folds();
    if (folds.size() != held.size() || !controller_)
        return false;
    const auto& spans = controller_->spans();
    const std::size_t segments = controller_->segments().size();
    for (std::size_t i = 0; i < held.size(); ++i) {
        const MergeResultFolding::Fold& fold = held[i];
        const auto segment = static_cast<std::size_t>(fold.id);
        if (folds[i].id != fold.id || fold.id < 0 || segment >= segments || segment >= spans.ranges.size())
            return false;
        const TextRange span = spans.range(segment);
        if (fold.characters.location < span.location || fold.characters.end() > span.end() || folds[i].rows.isEmpty())
            return false;
    }
    return true;
}

bool MergeResultPaneView::followEdits(std::int64_t rows)
{
    // Unwrapped, a row is one line tall, a closed fold's first row three and its other rows none.
    // The text view moves the rows after an edit and lays the edited rows out as it applies the
    // edit: when no edit touched a closed fold, and the folds are the ones laid out before, moved
    // with their rows, its geometry is the one a new layout would make, without a pass over every
    // row.
    const auto* measured = std::get_if<RowGeometry::Measured>(&textView_->rowGeometry().layout);
    if (!followed_ || !measured || followed_->lineHeight != lineHeight_ || !levelledCounts_.empty()
        || measured->rowCount() != rows)
        return false;
    std::vector<RowRange> edited;
    edited.reserve(followed_->edits.size());
    const std::optional<std::vector<ClosedFold>> folds = movedFolds(rows, &edited);
    if (!folds || *folds != closedFoldRows_)
        return false;
    // The edited rows are one line each, every fold is its band, and all rows together are as
    // tall as that makes them.
    for (const RowRange& range : edited)
        for (std::int64_t row = range.lowerBound; row < range.upperBound; ++row)
            if (measured->height(row) != lineHeight_)
                return false;
    // Heights the last layout made or checked for these very folds hold them still.
    if (measured->version() == followed_->version && *folds == followed_->folds) {
        rowGeometry_ = textView_->rowGeometry();
        return true;
    }
    std::int64_t foldedRows = 0;
    for (const ClosedFold& fold : *folds) {
        if (measured->top(fold.rows.upperBound) - measured->top(fold.rows.lowerBound) != 3 * lineHeight_
            || measured->height(fold.rows.lowerBound) != 3 * lineHeight_)
            return false;
        foldedRows += fold.rows.count();
    }
    if (measured->total() != double(rows - foldedRows) * lineHeight_ + double(folds->size()) * 3 * lineHeight_)
        return false;
    rowGeometry_ = textView_->rowGeometry();
    return true;
}

void MergeResultPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (wrapEnabled_ && std::abs(width() - lastMeasuredWidth_) > 0.5)
        remeasureKeepingTopRow();
}

void MergeResultPaneView::remeasureKeepingTopRow()
{
    // Rows measured at a new width move the rows below them: the row at the top stays there.
    const WrappedRowMeasure::TopRow top = WrappedRowMeasure::topRowOf(*textView_);
    refreshLayout();
    WrappedRowMeasure::keepTopRow(*textView_, top);
}

bool MergeResultPaneView::eventFilter(QObject* watched, QEvent* event)
{
    // The layout gives the text view its width only after the pane was resized (on first showing,
    // only once the text view is shown): rows measured at the text's earlier width are measured
    // again at the one they are drawn at.
    if (event->type() == QEvent::Resize && watched == textView_->viewport() && wrapEnabled_ && controller_
        && std::abs(textWidth() - measuredTextWidth_) > 0.5)
        remeasureKeepingTopRow();
    return QWidget::eventFilter(watched, event);
}

// --- folds -----------------------------------------------------------------------------------------

namespace {

// Line feeds before a character index, from the row table (every row but the first starts after
// one; the end of a text ending with a line feed has no row of its own). Read through the buffer,
// which keeps its text where the last edit left it.
std::int64_t lineFeedsBefore(const TextBuffer& buffer, std::int64_t index)
{
    std::int64_t feeds = buffer.startedRowCount() > 0 ? buffer.rowAt(index) : 0;
    const std::int64_t length = buffer.length();
    if (index >= length && length > 0 && buffer.at(length - 1) == u'\n')
        ++feeds;
    return feeds;
}

// Line feeds from `from` up to `to`: counted in the text where that is short (a fold starts and
// ends a few lines inside its segment, and thousands of folds are placed again after every edit),
// else the difference of the row table's counts.
std::int64_t lineFeedsBetween(const TextBuffer& buffer, std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t counted = 4096;
    if (to - from > counted || from < 0 || to > buffer.length())
        return lineFeedsBefore(buffer, to) - lineFeedsBefore(buffer, from);
    std::int64_t feeds = 0;
    for (std::int64_t index = from; index < to; ++index)
        feeds += buffer.at(index) == u'\n' ? 1 : 0;
    return feeds;
}

} // namespace

void MergeResultPaneView::applyFolds(const MergeFolds& folds, const std::unordered_set<std::int64_t>& closed)
{
    foldModel_ = folds;
    closedFoldIDs_ = closed;
    // Other folds: laid out anew, not moved from the last layout.
    followed_.reset();
    if (!controller_)
        return;
    const auto& layouts = controller_->regionLayouts();
    const auto& spans = controller_->spans();
    const TextBuffer& buffer = textView_->buffer();
    const std::int64_t length = buffer.length();
    const auto rowStart = [&](std::int64_t row) { return buffer.rowStart(row); };
    const auto rowOf = [&](std::int64_t index) { return buffer.rowAt(index); };
    std::vector<MergeResultFolding::Fold> list;
    for (const MergeFolds::Range& range : folds.foldRanges(layouts)) {
        const auto segment = static_cast<std::size_t>(range.segment);
        if (!closed.contains(range.segment) || segment >= spans.ranges.size())
            continue;
        // Whole rows: from the first hidden row's start up to and including the last one's line feed.
        std::int64_t from = spans.range(segment).location;
        const std::int64_t skipped = range.start - layouts[segment].rows.lowerBound;
        if (skipped > 0)
            from = rowStart(rowOf(from) + skipped);
        const std::int64_t count = range.end - range.start;
        const std::int64_t to = count > 0 ? rowStart(rowOf(from) + count) : from;
        if (from < length && to > from)
            list.push_back({ range.segment, { from, to - from } });
    }
    folding_.setFolds(std::move(list));
    refreshLayout();
}

std::vector<MergeResultPaneView::ClosedFold> MergeResultPaneView::computeClosedFoldRows() const
{
    std::vector<ClosedFold> closed;
    if (folding_.folds().empty() || !controller_)
        return closed;
    const auto& layouts = controller_->regionLayouts();
    const auto& spans = controller_->spans();
    const TextBuffer& buffer = textView_->buffer();
    for (const MergeResultFolding::Fold& fold : folding_.folds()) {
        const auto segment = static_cast<std::size_t>(fold.id);
        if (fold.id < 0 || segment >= layouts.size() || segment >= spans.ranges.size())
            continue;
        const TextRange span = spans.range(segment);
        if (fold.characters.location < span.location || fold.characters.end() > span.end())
            continue;
        const RowRange rows = layouts[segment].rows;
        const std::int64_t first = rows.lowerBound + lineFeedsBetween(buffer, span.location, fold.characters.location);
        const std::int64_t end = rows.upperBound - lineFeedsBetween(buffer, fold.characters.end(), span.end());
        if (first < end)
            closed.push_back({ fold.id, { first, end } });
    }
    return closed;
}

void MergeResultPaneView::updateFoldDecorations()
{
    std::vector<FoldRow> bands;
    std::vector<RowRange> hidden;
    std::unordered_set<std::int64_t> closedIDs;
    for (const ClosedFold& fold : closedFoldRows_) {
        FoldRow row;
        row.row = fold.rows.lowerBound;
        row.gapRows = { fold.rows.lowerBound, fold.rows.lowerBound + 1 };
        row.hiddenRows = fold.rows;
        row.lineCount = fold.rows.count();
        row.id = fold.id;
        bands.push_back(row);
        hidden.push_back({ fold.rows.lowerBound + 1, fold.rows.upperBound });
        closedIDs.insert(fold.id);
    }
    std::vector<OpenFold> open;
    if (!foldModel_.candidates.empty() && controller_) {
        for (const MergeFolds::Range& range : foldModel_.foldRanges(controller_->regionLayouts())) {
            if (closedIDs.contains(range.segment) || closedFoldIDs_.contains(range.segment))
                continue;
            open.push_back({ { range.start, range.end }, range.end - range.start, range.segment });
        }
    }
    textView_->setFolds(bands);
    textView_->setHiddenRows(std::move(hidden));
    gutter_->setFolds(bands, open);
}

bool MergeResultPaneView::allowsEdit(std::int64_t from, std::int64_t to)
{
    const auto touched = folding_.folds(TextRange { std::min(from, to), std::abs(to - from) });
    if (touched.empty())
        return true;
    std::set<std::int64_t> ids;
    for (const auto& fold : touched)
        ids.insert(fold.id);
    if (onOpenFolds)
        onOpenFolds(ids, false);
    return false;
}

void MergeResultPaneView::openFoldAtCaret()
{
    if (folding_.folds().empty() || textView_->selectionAnchor() != textView_->selectionPosition())
        return;
    if (const auto* fold = folding_.fold(textView_->selectionPosition()); fold && onOpenFolds)
        onOpenFolds({ fold->id }, false);
}

void MergeResultPaneView::textWillChange(const TextEdit& edit)
{
    const std::set<std::int64_t> touched = edit.parts ? folding_.adjustForEdits(*edit.parts)
                                                      : folding_.adjustForEdit(edit.position, edit.removed, edit.added);
    if (!touched.empty())
        askToOpen(touched);
}

void MergeResultPaneView::askToOpen(const std::set<std::int64_t>& ids)
{
    // After the edit that touched them has been processed.
    QPointer<MergeResultPaneView> self(this);
    QTimer::singleShot(0, this, [self, ids] {
        if (self && self->onOpenFolds)
            self->onOpenFolds(ids, false);
    });
}

// --- decisions -------------------------------------------------------------------------------------

void MergeResultPaneView::setCurrentDecisionID(std::optional<std::int64_t> id)
{
    if (id == currentDecisionID_)
        return;
    currentDecisionID_ = id;
    gutter_->setCurrentDecisionID(id);
    textView_->viewport()->update();
    // A resolution or typing comes next there, most likely: the text makes room for it meanwhile.
    if (id && controller_)
        if (const std::optional<RowRange> rows = controller_->rows(*id))
            textView_->prepareEditAt(textView_->buffer().rowStart(rows->lowerBound));
}

std::optional<std::int64_t> MergeResultPaneView::decisionAt(double y) const
{
    if (!controller_ || lineHeight_ <= 0)
        return std::nullopt;
    const double offset = y - textView_->textInsetHeight();
    if (offset < 0 || offset > rowGeometry_.top(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    const MergeRegionLayout* region = regionAt(controller_->regionLayouts(), rowGeometry_.rowAtY(offset));
    return region ? region->decisionID : std::nullopt;
}

QMenu* MergeResultPaneView::decisionMenu(std::int64_t decisionID)
{
    if (!controller_ || !controller_->segmentIndex(decisionID))
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tavlon.merge.decisionMenu"));
    const std::int64_t id = decisionID;
    const auto current = controller_->currentResolution(id);
    const auto [isAuto, automatic] = controller_->autoInfo(id);
    QPointer<MergeResultController> controller(controller_);
    for (const MenuEntry& entry : menuEntries()) {
        QAction* action = menu->addAction(tr(entry.title));
        action->setCheckable(true);
        action->setChecked(current == entry.resolution);
        connect(action, &QAction::triggered, this, [controller, id, resolution = entry.resolution] {
            if (controller)
                controller->resolve(id, resolution);
        });
    }
    menu->addSeparator();
    if (isAuto) {
        QAction* restore = menu->addAction(tr("Restore Auto-merge"));
        restore->setEnabled(!(current && automatic && *current == *automatic));
        connect(restore, &QAction::triggered, this, [controller, id] {
            if (controller)
                controller->restoreAutoMerge(id);
        });
    } else {
        QAction* reopen = menu->addAction(tr("Revert to Unresolved"));
        reopen->setEnabled(current && *current != Resolution::unresolved());
        connect(reopen, &QAction::triggered, this, [controller, id] {
            if (controller)
                controller->resolve(id, Resolution::unresolved());
        });
    }
    if (current && current->kind() == Resolution::Kind::composed) {
        menu->addSeparator();
        QAction* clear = menu->addAction(tr("Clear Merged Lines"));
        connect(clear, &QAction::triggered, this, [controller, id] {
            if (controller)
                controller->clearRegion(id);
        });
    }
    return menu;
}

void MergeResultPaneView::setSearchHighlights(std::span<const SearchBox> boxes, std::optional<std::int64_t> current)
{
    textView_->setSearchHighlights(boxes, current);
}

void MergeResultPaneView::paintBands(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    if (!controller_ || lineHeight_ <= 0)
        return;
    const double inset = textView_->textInsetHeight();
    const auto& regions = controller_->regionLayouts();
    auto region = std::lower_bound(regions.begin(), regions.end(), firstRow,
        [](const MergeRegionLayout& layout, std::int64_t row) { return layout.rows.upperBound <= row; });
    for (; region != regions.end() && region->rows.lowerBound <= lastRow; ++region) {
        const auto fill = MergePalette::fillColor(region->role);
        if (!fill || region->rows.isEmpty())
            continue;
        const double top = rowGeometry_.top(region->rows.lowerBound) + inset;
        const double bottom = rowGeometry_.top(region->rows.upperBound) + inset;
        painter.fillRect(QRectF(rect.left(), top, rect.width(), bottom - top), fill->current());
    }
    if (!currentDecisionID_)
        return;
    const auto current = std::find_if(regions.begin(), regions.end(),
        [this](const MergeRegionLayout& layout) { return layout.decisionID == currentDecisionID_; });
    if (current == regions.end())
        return;
    const double top = rowGeometry_.top(current->rows.lowerBound) + inset;
    const double bottom = rowGeometry_.top(current->rows.upperBound) + inset;
    if (bottom < rect.top() || top > rect.bottom())
        return;
    const QRectF band(rect.left(), top, rect.width(), bottom - top);
    painter.fillRect(band, MergePalette::currentDecisionFill().current());
    // Open on the left toward the gutter; closed on the right only when the decision does not
    // reach the remote side (else the emphasis continues into the right ribbon).
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(scaledAlpha(ThemePalette::shared().accent.current(), 0.9), 1.5));
    const double right = textView_->visibleRect().right();
    painter.drawLine(QPointF(rect.left(), top), QPointF(right, top));
    painter.drawLine(QPointF(rect.left(), bottom), QPointF(right, bottom));
    if (!current->contributesRemote)
        painter.drawLine(QPointF(right - 0.75, top), QPointF(right - 0.75, bottom));
    painter.restore();
}

void MergeResultPaneView::releaseDocument()
{
    rehighlightWork_->stop();
    if (controller_) {
        controller_->onModelChange = nullptr;
        controller_->onTextEdit = nullptr;
        controller_->onViewTextEdit = nullptr;
        if (controller_->textView() == textView_)
            controller_->detachView();
    }
    controller_ = nullptr;
    ++textGeneration_;
    wrapMeasure_->forget();
    wrapMeasure_->clearCounts();
    folding_.setFolds({});
    closedFoldRows_.clear();
    textView_->setFolds({});
    textView_->setHiddenRows({});
    textView_->setDocument(std::make_shared<const PaneDocument>());
    gutter_->setRegions(nullptr);
    gutter_->setFolds({}, {});
}

} // namespace tavlon
