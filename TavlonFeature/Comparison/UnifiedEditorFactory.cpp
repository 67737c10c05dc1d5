/*
 * Makes the widget that shows a comparison: unified mode gets a new editor that follows the shared
 * syntax theme store, and other modes are forwarded to the wrapped factory.
 */
#include "Comparison/UnifiedEditorFactory.h"

#include "Comparison/UnifiedComparisonEditor.h"
#include "Syntax/SyntaxThemeStore.h"

namespace tavlon {

UnifiedEditorFactory::UnifiedEditorFactory(ComparisonEditorFactory& others)
    : others_(others)
{
}

QWidget* UnifiedEditorFactory::makeEditor(
    FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent)
{
    if (mode == DiffViewMode::unified) {
        auto* editor = new UnifiedComparisonEditor(model, settings, parent);
        SyntaxThemeStore& themes = SyntaxThemeStore::shared();
        // The signal brings only later changes, so the present generation is set first. With the
        // editor as context, the connection ends when it is destroyed.
        editor->setThemeGeneration(themes.generation());
        QObject::connect(&themes, &SyntaxThemeStore::generationChanged, editor,
            [editor](qint64 generation) { editor->setThemeGeneration(generation); });
        return editor;
    }
    return others_.makeEditor(model, settings, mode, parent);
}

UnifiedEditorFactory& UnifiedEditorFactory::shared()
{
    static UnifiedEditorFactory factory;
    return factory;
}

} // namespace tavlon
