#pragma once

namespace tavlon {

class DiffViewModelStore;
struct ComparisonViewFactories;

// Makes image comparisons real in the windows: a two-file tab with an image on either side (by
// its header, see ImageComparison::looksLikeImage) gets an ImageDiffViewModel from the model cache and is
// shown in an ImageDiffView with its toolbar row above.
void installImageComparisons(DiffViewModelStore& models, ComparisonViewFactories& views);

} // namespace tavlon
