/*
 * Builds the plain editor for a comparison and keeps its text views in step with the model and the
 * settings. The constructor lays out one view for the unified mode or two in a splitter for the
 * other modes, then connects the change signals. A settings change runs applySettings, which
 * restyles the views and ends in reload; a document change in the model goes straight to reload.
 * Both work on the same list of views, whose length and order are fixed at construction.
 */
#include "Comparison/ComparisonEditorFactory.h"

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSplitter>

#include <cmath>

#include "Comparison/FileDiffViewModel.h"
#include "Panes/DiffTextView.h"
#include "Syntax/DiffPalette.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

class PlainFactory final : public ComparisonEditorFactory {
public:
    QWidget* makeEditor(FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent) override
    {
        return new PlainComparisonEditor(model, settings, mode, parent);
    }
};

} // namespace

// The one factory is created on the first call and lives until the program ends. It holds no
// state, so all callers can share it, and none may delete it.
ComparisonEditorFactory& ComparisonEditorFactory::plain()
{
    static PlainFactory factory;
    return factory;
}

PlainComparisonEditor::PlainComparisonEditor(
    FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , settings_(settings)
    , mode_(mode)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (mode == DiffViewMode::unified) {
        auto* view = new DiffTextView(this);
        view->setObjectName(QStringLiteral("tavlon.diff.unifiedPane"));
        views_.append(view);
        layout->addWidget(view);
    } else {
        auto* splitter = new QSplitter(Qt::Horizontal, this);
        // Dragging the handle cannot shrink a pane to nothing, so both sides stay visible.
        splitter->setChildrenCollapsible(false);
        // Left must be added first, because reload takes index 0 as the left side and index 1 as
        // the right.
        for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
            auto* view = new DiffTextView(splitter);
            view->setPane(pane);
            view->setObjectName(pane == DiffPane::left ? QStringLiteral("tavlon.diff.pane.left")
                                                       : QStringLiteral("tavlon.diff.pane.right"));
            views_.append(view);
            splitter->addWidget(view);
        }
        layout->addWidget(splitter);
    }
    // Only these fields trigger a reload, so a new model field that the panes draw from must be
    // added to the test.
    connect(&model_, &FileDiffViewModel::changed, this, [this](FileDiffViewModel::Field field) {
        using Field = FileDiffViewModel::Field;
        if (field == Field::modelGeneration || field == Field::leftDocument || field == Field::rightDocument
            || field == Field::fluidLeftDocument || field == Field::fluidRightDocument
            || field == Field::unifiedDocument)
            reload();
    });
    connect(&settings_, &DiffSettings::fontSizeChanged, this, &PlainComparisonEditor::applySettings);
    connect(&settings_, &DiffSettings::fontFamilyChanged, this, &PlainComparisonEditor::applySettings);
    connect(&settings_, &DiffSettings::tabWidthChanged, this, &PlainComparisonEditor::applySettings);
    connect(&settings_, &DiffSettings::dimUnchangedLinesChanged, this, &PlainComparisonEditor::applySettings);
    connect(&settings_, &DiffSettings::invisiblesChanged, this, &PlainComparisonEditor::applySettings);
    // This also does the first load through reload, so it has to follow the creation of the views.
    applySettings();
}

void PlainComparisonEditor::applySettings()
{
    const QFont font = editorFont(settings_.resolvedFontFamily(), settings_.fontSize());
    // Rounds up to a whole number, so a spacing of 16.3 gives rows of 17 and the font's lines are
    // never squeezed.
    const double lineHeight = std::ceil(QFontMetricsF(font).lineSpacing());
    for (DiffTextView* view : views_) {
        view->setEditorFont(font);
        view->setLineHeight(lineHeight);
        view->setTabWidth(settings_.tabWidth());
        view->setDimUnchangedLines(settings_.dimUnchangedLines());
        view->setInvisiblesMode(settings_.invisibles());
    }
    reload();
}

void PlainComparisonEditor::reload()
{
    if (mode_ == DiffViewMode::unified) {
        DiffTextView* view = views_.first();
        if (const auto& document = model_.unifiedDocument()) {
            view->setContent(document->text, document->rows, document->charStartOffsets, document->lineEndings,
                document->maxLineLength);
            view->setFolds(document->folds);
        } else {
            view->setContent({}, {}, {}, {});
        }
        // The view gets a raw pointer, so the member keeps the shared ownership for as long as the
        // view draws with it.
        highlighter_ = model_.unifiedHighlighter();
        view->setHighlighter(highlighter_.get());
        return;
    }
    const bool fluid = mode_ == DiffViewMode::fluid;
    // Each side falls back on its own: in fluid mode with only the right fluid document present,
    // the left pane shows its ordinary document.
    const auto& left = fluid && model_.fluidLeftDocument() ? model_.fluidLeftDocument() : model_.leftDocument();
    const auto& right = fluid && model_.fluidRightDocument() ? model_.fluidRightDocument() : model_.rightDocument();
    views_[0]->setDocument(left);
    views_[1]->setDocument(right);
    highlighter_ = model_.highlighter();
    for (DiffTextView* view : views_)
        view->setHighlighter(highlighter_.get());
}

} // namespace tavlon
