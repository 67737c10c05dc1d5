#pragma once

#include "Comparison/ComparisonEditorFactory.h"

namespace tavlon {

// Makes the unified editor for the unified layout and hands the other layouts to another factory
// (the plain editors by default).
class UnifiedEditorFactory final : public ComparisonEditorFactory {
public:
    explicit UnifiedEditorFactory(ComparisonEditorFactory& others = ComparisonEditorFactory::plain());
    QWidget* makeEditor(FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent) override;
    // The unified editor over the plain ones.
    static UnifiedEditorFactory& shared();

private:
    ComparisonEditorFactory& others_;
};

} // namespace tavlon
