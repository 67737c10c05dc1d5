#pragma once

namespace tavlon {

class DiffViewModelStore;
struct ComparisonViewFactories;

// Makes reviews real in the windows: the model cache creates a GitReviewViewModel for each git
// changes or pairs review session and a file-history context for each file whose history a tab
// shows; the window host shows a review in a GitReviewView with its toolbar above it.
void installReviewComparisons(DiffViewModelStore& models, ComparisonViewFactories& views);

} // namespace tavlon
