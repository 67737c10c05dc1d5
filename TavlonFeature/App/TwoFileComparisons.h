#pragma once

namespace tavlon {

class DiffViewModelStore;
struct ComparisonViewFactories;

// Makes two-file comparisons real in the windows: the model cache creates a FileDiffViewModel
// for each two-file session, and the window host shows it in a FileDiffView.
void installTwoFileComparisons(DiffViewModelStore& models, ComparisonViewFactories& views);

} // namespace tavlon
