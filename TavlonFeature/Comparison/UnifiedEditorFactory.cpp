#include "Comparison/UnifiedEditorFactory.h"

#include "Comparison/UnifiedComparisonEditor.h"

namespace tavlon {

UnifiedEditorFactory::UnifiedEditorFactory(ComparisonEditorFactory& others)
    : others_(others)
{
}

QWidget* UnifiedEditorFactory::makeEditor(
    FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent)
{
    if (mode == DiffViewMode::unified)
        return new UnifiedComparisonEditor(model, settings, parent);
    return others_.makeEditor(model, settings, mode, parent);
}

UnifiedEditorFactory& UnifiedEditorFactory::shared()
{
    static UnifiedEditorFactory factory;
    return factory;
}

} // namespace tavlon
