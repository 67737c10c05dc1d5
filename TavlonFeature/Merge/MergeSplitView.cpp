#include "Merge/MergeSplitView.h"

#include "Merge/MergePalette.h"
#include "Merge/MergeViewModel.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Syntax/ThemePalette.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace tavlon {

namespace {

struct MenuEntry {
    const char* title;
    Resolution resolution;
};

// The conflict menu's resolutions, in order.
const std::vector<MenuEntry>& menuEntries()
{
    static const std::vector<MenuEntry> entries {
        { QT_TRANSLATE_NOOP("MergeSplitView", "Take Left"), Resolution::takeLocal() },
        { QT_TRANSLATE_NOOP("MergeSplitView", "Take Right"), Resolution::takeRemote() },
        { QT_TRANSLATE_NOOP("MergeSplitView", "Take Both (Left First)"), Resolution::takeBoth(true) },
        { QT_TRANSLATE_NOOP("MergeSplitView", "Take Both (Right First)"), Resolution::takeBoth(false) },
        { QT_TRANSLATE_NOOP("MergeSplitView", "Take Base"), Resolution::takeBase() },
    };
    return entries;
}

QWidget* column(QLabel* title, DiffPaneView* pane, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    title->setContentsMargins(6, 2, 6, 0);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    layout->addWidget(pane, 1);
    return widget;
}

// The rows of a side line range in a side model: the rows of its first and last lines, or the
// empty range where the lines would stand.
RowRange sideRows(const MergeSideModel& model, LineRange lines, bool remote)
{
    const auto row = [&](std::int64_t line) {
        return remote ? model.rowForRemoteLine(line) : model.rowForLocalLine(line);
    };
    if (lines.isEmpty()) {
        const std::int64_t before = lines.lowerBound > 0 ? row(lines.lowerBound - 1) + 1 : 0;
        return { before, before };
    }
    return { row(lines.lowerBound), row(lines.upperBound - 1) + 1 };
}

} // namespace

MergeSplitView::MergeSplitView(MergeViewModel& model, DiffSettings& settings, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
{
    setObjectName(QStringLiteral("tavlon.merge.editor"));
    const double size = settings.fontSize();
    const auto family = settings.resolvedFontFamily();
    local_ = new DiffPaneView(DiffPane::left, size, family, this);
    result_ = new DiffPaneView(DiffPane::right, size, family, this);
    remote_ = new DiffPaneView(DiffPane::right, size, family, this);
    local_->setObjectName(QStringLiteral("tavlon.merge.localPane"));
    result_->setObjectName(QStringLiteral("tavlon.merge.resultPane"));
    remote_->setObjectName(QStringLiteral("tavlon.merge.remotePane"));
    result_->setEditable(true);
    localTitle_ = new QLabel(this);
    resultTitle_ = new QLabel(this);
    remoteTitle_ = new QLabel(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    localColumn_ = column(localTitle_, local_, this);
    remoteColumn_ = column(remoteTitle_, remote_, this);
    layout->addWidget(localColumn_, 1);
    layout->addWidget(column(resultTitle_, result_, this), 1);
    layout->addWidget(remoteColumn_, 1);

    DiffTextView* resultText = result_->textView();
    resultText->setBehindTextPainter(
        [this](QPainter& painter, const QRectF& rect, std::int64_t first, std::int64_t last) {
            paintBands(painter, rect, first, last);
        });
    resultText->setFormatProvider([this](std::int64_t row) {
        QList<QTextLayout::FormatRange> ranges;
        MergeResultController* controller = model_.controller();
        if (!controller)
            return ranges;
        for (const RowRange& rows : controller->unresolvedConflictRows()) {
            if (rows.contains(row)) {
                QTextLayout::FormatRange range;
                range.start = 0;
                range.length = static_cast<int>(result_->textView()->document()->rowLength(row));
                range.format.setForeground(MergePalette::unresolvedText().current());
                ranges.append(range);
                break;
            }
        }
        return ranges;
    });
    resultText->onRowClicked = [this](std::int64_t row) {
        if (const auto decision = decisionAtRow(row))
            model_.setCurrentDecision(*decision);
    };
    resultText->menuProvider = [this](QPoint point) -> QMenu* {
        DiffTextView* text = result_->textView();
        const QPointF document(point.x() + text->horizontalScrollBar()->value(), point.y() + text->verticalOffset());
        return decisionMenu(text->row(text->characterIndex(document)));
    };
    connect(resultText->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { resultScrolled(); });
    connect(local_->textView()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { sideScrolled(false); });
    connect(remote_->textView()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { sideScrolled(true); });
    connect(resultText, &DiffTextView::textEdited, this, [this] { rebuildAnchors(); });
    connect(resultText, &DiffTextView::rowGeometryChanged, this, [this] { rebuildAnchors(); });

    connect(&model_, &MergeViewModel::modelGenerationChanged, this, [this] { reload(); });
    connect(&model_, &MergeViewModel::revealRequested, this, [this] { revealCurrentDecision(); });
    connect(&model_, &MergeViewModel::changed, this, [this] {
        if (shownMode_ != model_.viewMode())
            reload();
        localTitle_->setText(model_.localSideTitle());
        remoteTitle_->setText(model_.remoteSideTitle());
        result_->textView()->viewport()->update();
        markCurrentDecision();
        rebuildAnchors();
    });
    QPointer<MergeSplitView> self(this);
    model_.selectedSideLines = [self](bool remote) {
        return self ? self->selectedSideLines(remote) : std::vector<ComposedLine> {};
    };
    reload();
}

MergeSplitView::~MergeSplitView()
{
    if (MergeResultController* controller = model_.controller(); controller && controller->textView() == result_->textView())
        controller->detachView();
    model_.selectedSideLines = nullptr;
}

void MergeSplitView::reload()
{
    MergeResultController* controller = model_.controller();
    const std::shared_ptr<const MergePayload>& payload = model_.sharedPayload();
    if (!controller || !payload)
        return;
    const DiffViewMode mode = model_.viewMode();
    const bool unified = mode == DiffViewMode::unified;
    const bool fluid = mode == DiffViewMode::fluid;
    localColumn_->setVisible(!unified);
    remoteColumn_->setVisible(!unified);
    localTitle_->setText(model_.localSideTitle());
    remoteTitle_->setText(model_.remoteSideTitle());
    resultTitle_->setText(model_.outputFileName());

    const bool newGeneration = shownGeneration_ != model_.modelGeneration();
    if (newGeneration || shownMode_ != mode) {
        // The documents stay in the payload; the panes share them.
        const MergeSideModel& sides = fluid ? payload->fluidSideModel : payload->sideModel;
        local_->load(std::shared_ptr<const PaneDocument>(payload, fluid ? &payload->fluidLocalDocument : &payload->localDocument),
            false, false);
        remote_->load(
            std::shared_ptr<const PaneDocument>(payload, fluid ? &payload->fluidRemoteDocument : &payload->remoteDocument),
            false, false);
        if (newGeneration) {
            highlighter_ = std::make_unique<MergeSideInlineHighlighter>(model_.whitespace(), controller->base(),
                controller->local(), controller->remote(), payload->localToBase, payload->remoteToBase, &sides);
        } else {
            highlighter_->setActiveModel(&sides);
        }
        local_->textView()->setHighlighter(highlighter_.get());
        remote_->textView()->setHighlighter(highlighter_.get());
    }
    if (newGeneration) {
        controller->attachView(result_->textView(), [this](std::shared_ptr<const PaneDocument> document) {
            result_->load(std::move(document), model_.softWrap(), false);
        });
        shownGeneration_ = model_.modelGeneration();
    }
    shownMode_ = mode;
    rebuildAnchors();
    markCurrentDecision();
}

void MergeSplitView::releaseDocuments()
{
    if (MergeResultController* controller = model_.controller(); controller && controller->textView() == result_->textView())
        controller->detachView();
    const auto empty = std::make_shared<const PaneDocument>();
    local_->textView()->setHighlighter(nullptr);
    remote_->textView()->setHighlighter(nullptr);
    local_->load(empty, false, false);
    remote_->load(empty, false, false);
    result_->load(empty, false, false);
    highlighter_.reset();
    shownGeneration_ = -1;
}

std::optional<std::int64_t> MergeSplitView::decisionAtRow(std::int64_t row) const
{
    MergeResultController* controller = model_.controller();
    if (!controller)
        return std::nullopt;
    for (const MergeRegionLayout& region : controller->regionLayouts()) {
        if (region.decisionID && region.rows.contains(row))
            return region.decisionID;
    }
    return std::nullopt;
}

void MergeSplitView::paintBands(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow)
{
    MergeResultController* controller = model_.controller();
    if (!controller)
        return;
    DiffTextView* text = result_->textView();
    const RowGeometry& geometry = text->rowGeometry();
    const double inset = text->textInsetHeight();
    const auto& regions = controller->regionLayouts();
    auto region = std::lower_bound(regions.begin(), regions.end(), firstRow,
        [](const MergeRegionLayout& layout, std::int64_t row) { return layout.rows.upperBound <= row; });
    for (; region != regions.end() && region->rows.lowerBound <= lastRow; ++region) {
        const auto fill = MergePalette::fillColor(region->role);
        if (!fill || region->rows.isEmpty())
            continue;
        const double top = geometry.top(region->rows.lowerBound) + inset;
        const double bottom = geometry.top(region->rows.upperBound) + inset;
        painter.fillRect(QRectF(rect.left(), top, rect.width(), bottom - top), fill->current());
    }
    const auto current = model_.currentDecisionID();
    const auto rows = current ? controller->rows(*current) : std::nullopt;
    if (!rows)
        return;
    const double top = geometry.top(rows->lowerBound) + inset;
    const double bottom = geometry.top(rows->upperBound) + inset;
    const QColor emphasis = MergePalette::currentDecisionFill().current();
    if (!rows->isEmpty())
        painter.fillRect(QRectF(rect.left(), top, rect.width(), bottom - top), emphasis);
    // Strokes along the top and the bottom; an empty decision is a single line where it stands.
    QColor stroke = MergePalette::changeInk().current();
    stroke.setAlphaF(0.55f);
    painter.fillRect(QRectF(rect.left(), top, rect.width(), 1), stroke);
    if (!rows->isEmpty())
        painter.fillRect(QRectF(rect.left(), bottom - 1, rect.width(), 1), stroke);
}

void MergeSplitView::markCurrentDecision()
{
    MergeResultController* controller = model_.controller();
    const MergePayload* payload = model_.payload();
    const auto current = model_.currentDecisionID();
    if (!controller || !payload || !current) {
        local_->textView()->setCurrentBlockRows(std::nullopt);
        remote_->textView()->setCurrentBlockRows(std::nullopt);
        return;
    }
    const auto index = controller->segmentIndex(*current);
    if (!index)
        return;
    const MergeSegmentModel& segment = controller->segments()[*index];
    const MergeSideModel& sides = model_.viewMode() == DiffViewMode::fluid ? payload->fluidSideModel : payload->sideModel;
    local_->textView()->setCurrentBlockRows(sideRows(sides, segment.localRange, false));
    remote_->textView()->setCurrentBlockRows(sideRows(sides, segment.remoteRange, true));
    result_->textView()->viewport()->update();
}

void MergeSplitView::revealCurrentDecision()
{
    markCurrentDecision();
    MergeResultController* controller = model_.controller();
    const auto current = model_.currentDecisionID();
    if (!controller || !current)
        return;
    const auto rows = controller->rows(*current);
    if (!rows)
        return;
    DiffTextView* text = result_->textView();
    const double y = text->rowGeometry().top(rows->lowerBound) - text->viewport()->height() / 3.0;
    text->scrollToY(std::max(0.0, y));
    // The sides follow through the scroll synchronisation.
    resultScrolled();
}

std::vector<ComposedLine> MergeSplitView::selectedSideLines(bool remote) const
{
    MergeResultController* controller = model_.controller();
    const auto current = model_.currentDecisionID();
    if (!controller || !current)
        return {};
    const auto index = controller->segmentIndex(*current);
    if (!index)
        return {};
    const LineRange range = remote ? controller->segments()[*index].remoteRange : controller->segments()[*index].localRange;
    DiffTextView* text = (remote ? remote_ : local_)->textView();
    const std::int64_t from = std::min(text->selectionAnchor(), text->selectionPosition());
    const std::int64_t to = std::max(text->selectionAnchor(), text->selectionPosition());
    const std::int64_t firstRow = text->row(from);
    // A selection ending at the start of a row does not take that row.
    std::int64_t lastRow = text->row(to);
    if (to > from && lastRow > firstRow && text->document()->rowStart(lastRow) == to)
        --lastRow;
    std::vector<ComposedLine> lines;
    const auto& rows = text->rows();
    for (std::int64_t row = firstRow; row <= lastRow && row < static_cast<std::int64_t>(rows.size()); ++row) {
        const auto line = rows[static_cast<std::size_t>(row)].line();
        if (line && *line >= range.lowerBound && *line < range.upperBound)
            lines.push_back({ remote ? ComposedLine::Source::remote : ComposedLine::Source::local, *line });
    }
    return lines;
}

QMenu* MergeSplitView::decisionMenu(std::int64_t row)
{
    MergeResultController* controller = model_.controller();
    const auto decision = decisionAtRow(row);
    if (!controller || !decision)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tavlon.merge.decisionMenu"));
    const std::int64_t id = *decision;
    const auto current = controller->currentResolution(id);
    QPointer<MergeSplitView> self(this);
    const auto choose = [self, id](const Resolution& resolution) {
        if (!self || !self->model_.controller())
            return;
        self->model_.setCurrentDecision(id);
        self->model_.controller()->resolve(id, resolution);
    };
    for (const MenuEntry& entry : menuEntries()) {
        QAction* action = menu->addAction(tr(entry.title));
        action->setCheckable(true);
        action->setChecked(current == entry.resolution);
        connect(action, &QAction::triggered, this, [choose, resolution = entry.resolution] { choose(resolution); });
    }
    menu->addSeparator();
    const auto [isAuto, automatic] = controller->autoInfo(id);
    if (isAuto) {
        QAction* restore = menu->addAction(tr("Restore Auto-merge"));
        restore->setEnabled(current != automatic);
        connect(restore, &QAction::triggered, this, [self, id] {
            if (self && self->model_.controller())
                self->model_.controller()->restoreAutoMerge(id);
        });
    } else {
        QAction* reopen = menu->addAction(tr("Revert to Unresolved"));
        reopen->setEnabled(current != Resolution::unresolved());
        connect(reopen, &QAction::triggered, this, [choose] { choose(Resolution::unresolved()); });
    }
    if (current && current->kind() == Resolution::Kind::composed) {
        QAction* clear = menu->addAction(tr("Clear Merged Lines"));
        connect(clear, &QAction::triggered, this, [self, id] {
            if (self && self->model_.controller())
                self->model_.controller()->clearRegion(id);
        });
    }
    return menu;
}

// --- scroll synchronisation --------------------------------------------------------------------------

void MergeSplitView::rebuildAnchors()
{
    anchors_.clear();
    MergeResultController* controller = model_.controller();
    const MergePayload* payload = model_.payload();
    if (!controller || !payload)
        return;
    const MergeSideModel& sides = model_.viewMode() == DiffViewMode::fluid ? payload->fluidSideModel : payload->sideModel;
    const auto offsets = MergeResultRenderer::sideOffsets(controller->segments());
    const auto& regions = controller->regionLayouts();
    const RowGeometry& resultGeometry = result_->textView()->rowGeometry();
    const RowGeometry& localGeometry = local_->textView()->rowGeometry();
    const RowGeometry& remoteGeometry = remote_->textView()->rowGeometry();
    anchors_.reserve(regions.size() + 1);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const MergeSegmentModel& segment = controller->segments()[i];
        const bool unchanged = segment.kind.kind == MergeRegionKind::Case::unchanged;
        const std::int64_t localLine = unchanged ? segment.baseRange.lowerBound + offsets[i].local : segment.localRange.lowerBound;
        const std::int64_t remoteLine
            = unchanged ? segment.baseRange.lowerBound + offsets[i].remote : segment.remoteRange.lowerBound;
        anchors_.push_back({ resultGeometry.top(regions[i].rows.lowerBound),
            localGeometry.top(sideRows(sides, { localLine, localLine }, false).lowerBound),
            remoteGeometry.top(sideRows(sides, { remoteLine, remoteLine }, true).lowerBound) });
    }
    anchors_.push_back({ resultGeometry.top(controller->rowCount()),
        localGeometry.top(static_cast<std::int64_t>(sides.leftRows.size())),
        remoteGeometry.top(static_cast<std::int64_t>(sides.rightRows.size())) });
}

double MergeSplitView::mapRow(const std::vector<Anchor>& anchors, double Anchor::* from, double Anchor::* to, double y)
{
    if (anchors.empty())
        return y;
    if (y <= anchors.front().*from)
        return anchors.front().*to + (y - anchors.front().*from);
    // The last anchor at or above y, and the one after it.
    auto next = std::upper_bound(
        anchors.begin(), anchors.end(), y, [from](double value, const Anchor& anchor) { return value < anchor.*from; });
    if (next == anchors.end())
        return anchors.back().*to + (y - anchors.back().*from);
    const Anchor& a = *(next - 1);
    const Anchor& b = *next;
    const double span = b.*from - a.*from;
    if (span <= 0)
        return a.*to;
    return a.*to + (y - a.*from) / span * (b.*to - a.*to);
}

void MergeSplitView::resultScrolled()
{
    if (syncing_ || model_.viewMode() == DiffViewMode::unified)
        return;
    syncing_ = true;
    const double y = result_->textView()->verticalOffset();
    local_->textView()->scrollToY(std::max(0.0, mapRow(anchors_, &Anchor::result, &Anchor::local, y)));
    remote_->textView()->scrollToY(std::max(0.0, mapRow(anchors_, &Anchor::result, &Anchor::remote, y)));
    syncing_ = false;
}

void MergeSplitView::sideScrolled(bool remote)
{
    if (syncing_ || model_.viewMode() == DiffViewMode::unified)
        return;
    syncing_ = true;
    const double y = (remote ? remote_ : local_)->textView()->verticalOffset();
    const double resultY = mapRow(anchors_, remote ? &Anchor::remote : &Anchor::local, &Anchor::result, y);
    result_->textView()->scrollToY(std::max(0.0, resultY));
    DiffPaneView* other = remote ? local_ : remote_;
    other->textView()->scrollToY(
        std::max(0.0, mapRow(anchors_, &Anchor::result, remote ? &Anchor::local : &Anchor::remote, resultY)));
    syncing_ = false;
}

} // namespace tavlon
