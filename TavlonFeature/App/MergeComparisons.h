#pragma once

namespace tavlon {

class DiffViewModelStore;
struct ComparisonViewFactories;

// Makes merges real in the windows: the model cache creates a MergeViewModel for each merge
// session, and the window host shows it in a MergeView.
void installMerges(DiffViewModelStore& models, ComparisonViewFactories& views);

} // namespace tavlon
