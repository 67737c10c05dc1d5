/*
 * Picks the editor widget for a view mode: unified goes to the unified factory, every other mode
 * gets a new DiffSplitEditor wired to the syntax theme store.
 */
#include "Comparison/SplitComparisonEditorFactory.h"

#include "Comparison/DiffSplitEditor.h"
#include "Comparison/UnifiedEditorFactory.h"
#include "Syntax/SyntaxThemeStore.h"

namespace tavlon {

QWidget* SplitComparisonEditorFactory::makeEditor(
    FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent)
{
    if (mode == DiffViewMode::unified)
        return UnifiedEditorFactory::shared().makeEditor(model, settings, mode, parent);
    // A theme change re-pushes the panes so they repaint in the new colours.
    SyntaxThemeStore& themes = SyntaxThemeStore::shared();
    DiffSplitEditor::Hooks hooks;
    hooks.themeGeneration = [] { return SyntaxThemeStore::shared().generation(); };
    auto* editor = new DiffSplitEditor(model, settings, std::move(hooks), parent);
    // The editor is the connection's context, so the connection ends when the editor is destroyed.
    QObject::connect(&themes, &SyntaxThemeStore::generationChanged, editor, [editor] { editor->updateNow(); });
    return editor;
}

SplitComparisonEditorFactory& SplitComparisonEditorFactory::shared()
{
    // Made on the first call and shared from then on.
    static SplitComparisonEditorFactory factory;
    return factory;
}

} // namespace tavlon
