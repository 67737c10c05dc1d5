/*
 * Hosts the unified pane that the model's bridge owns, and keeps it up to date. Signals from the
 * model and settings, and a new theme generation, lead to scheduleRefresh, which gathers them into
 * one refresh on a later turn of the event loop; refresh hands a fresh set of inputs to the
 * bridge. The last two methods read and set the scroll position in lines of the left file.
 */
#include "Comparison/UnifiedComparisonEditor.h"

#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>

#include "Comparison/EditorViewport.h"
#include "Comparison/FileDiffViewModel.h"
#include "Comparison/UnifiedDiffBridge.h"
#include "Panes/DiffTextView.h"
#include "Panes/UnifiedPaneView.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

UnifiedComparisonEditor::UnifiedComparisonEditor(FileDiffViewModel& model, DiffSettings& settings, QWidget* parent)
    : QWidget(parent)
    , model_(&model)
    , settings_(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    UnifiedDiffBridge& bridge = UnifiedDiffBridge::of(model);
    pane_ = bridge.pane(UnifiedDiffInputs::current(model, settings_, themeGeneration_, model.searchGeneration()));
    layout->addWidget(pane_.data());
    // A pane given up by an earlier editor was hidden by that editor's destructor, so it must be
    // shown again.
    pane_->show();

    connect(&model, &FileDiffViewModel::changed, this, [this] { scheduleRefresh(); });
    connect(&settings, &DiffSettings::fontSizeChanged, this, [this] { scheduleRefresh(); });
    connect(&settings, &DiffSettings::fontFamilyChanged, this, [this] { scheduleRefresh(); });
    connect(&settings, &DiffSettings::dimUnchangedLinesChanged, this, [this] { scheduleRefresh(); });
    connect(&settings, &DiffSettings::showLineNumbersChanged, this, [this] { scheduleRefresh(); });
    connect(&settings, &DiffSettings::tabWidthChanged, this, [this] { scheduleRefresh(); });
    connect(&settings, &DiffSettings::syntaxHighlightingChanged, this, [this] { scheduleRefresh(); });
    connect(&settings, &DiffSettings::invisiblesChanged, this, [this] { scheduleRefresh(); });
    refresh();
}

UnifiedComparisonEditor::~UnifiedComparisonEditor()
{
    // The pane belongs to the model's bridge: take it out before this widget deletes its children.
    if (pane_ && pane_->parentWidget() == this) {
        // A pane whose parent is no longer this widget has been taken over elsewhere and is left
        // alone.
        pane_->hide();
        pane_->setParent(nullptr);
    }
}

UnifiedPaneView* UnifiedComparisonEditor::pane() const
{
    return pane_.data();
}

void UnifiedComparisonEditor::setThemeGeneration(std::int64_t generation)
{
    if (generation == themeGeneration_)
        return;
    themeGeneration_ = generation;
    scheduleRefresh();
}

void UnifiedComparisonEditor::scheduleRefresh()
{
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    // With this editor as context, the timer's call is dropped if the editor is destroyed first.
    // Ten signals in one turn still cause a single refresh.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void UnifiedComparisonEditor::refresh()
{
    // Cleared before the early return and the update, so a change signalled during the update can
    // schedule another refresh.
    refreshScheduled_ = false;
    if (!model_ || !pane_)
        return;
    UnifiedDiffBridge::of(*model_).update(
        UnifiedDiffInputs::current(*model_, settings_, themeGeneration_, model_->searchGeneration()));
}

namespace {

// The left file's line of a unified row, none for a row only the right file has.
EditorViewport::LineOfRow leftLineOfRow(const std::shared_ptr<const UnifiedDocument>& document)
{
    // The function holds its own share of the document, which keeps the rows alive as long as it
    // is in use. The row must lie within the document, as it is not checked.
    return [document](std::int64_t row) { return document->gutterRows[std::size_t(row)].aLine; };
}

} // namespace

std::optional<VisibleLines> UnifiedComparisonEditor::visibleLeftLines() const
{
    // Until the pane shows what the model asked for last (a change to reveal), it tells nothing.
    if (!pane_ || !pane_->loadedDocument() || refreshScheduled_ || pane_->pendingReveal())
        return std::nullopt;
    const std::shared_ptr<const UnifiedDocument>& document = pane_->loadedDocument();
    return EditorViewport::visibleLines(
        *pane_->textView(), document->rowCount(), EditorViewport::withFoldBands(document->folds, leftLineOfRow(document)));
}

void UnifiedComparisonEditor::placeLeftLineAtTop(std::int64_t line)
{
    if (!pane_ || !pane_->loadedDocument())
        return;
    // A reveal still waiting is dropped, since the line asked for here takes its place.
    pane_->setPendingReveal(std::nullopt);
    const std::shared_ptr<const UnifiedDocument>& document = pane_->loadedDocument();
    if (const std::optional<std::int64_t> row
        = EditorViewport::rowShowing(line, document->rowCount(), leftLineOfRow(document)))
        EditorViewport::scrollRowToTop(*pane_->textView(), *row);
}

} // namespace tavlon
