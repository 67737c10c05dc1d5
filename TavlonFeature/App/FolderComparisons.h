#pragma once

namespace tavlon {

class DiffViewModelStore;
struct ComparisonViewFactories;

// Makes folder comparisons real in the windows: the model cache creates a FolderCompareViewModel
// for each folder session (outside-tool comparisons known from the store that holds the
// session), and the window host shows it in a FolderCompareView with its toolbar row above.
void installFolderComparisons(DiffViewModelStore& models, ComparisonViewFactories& views);

} // namespace tavlon
