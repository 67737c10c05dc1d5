#pragma once

#include "Comparison/ComparisonEditorFactory.h"

namespace tavlon {

// The comparison view's editors: the split editor for the side-by-side layouts and the unified pane
// for the unified layout, each kept with the model across layout and tab switches.
class SplitComparisonEditorFactory : public ComparisonEditorFactory {
public:
    QWidget* makeEditor(FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent) override;

    static SplitComparisonEditorFactory& shared();
};

} // namespace tavlon
