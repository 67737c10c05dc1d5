#include "Comparison/SplitComparisonEditorFactory.h"

#include "Comparison/DiffSplitEditor.h"
#include "Comparison/UnifiedEditorFactory.h"

namespace tavlon {

QWidget* SplitComparisonEditorFactory::makeEditor(
    FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent)
{
    if (mode == DiffViewMode::unified)
        return UnifiedEditorFactory::shared().makeEditor(model, settings, mode, parent);
    return new DiffSplitEditor(model, settings, {}, parent);
}

SplitComparisonEditorFactory& SplitComparisonEditorFactory::shared()
{
    static SplitComparisonEditorFactory factory;
    return factory;
}

} // namespace tavlon
