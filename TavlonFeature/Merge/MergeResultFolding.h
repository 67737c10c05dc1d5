#pragma once

#include "Merge/SegmentSpans.h"
#include "Panes/PaneTextEdit.h"

#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace tavlon {

// The closed folds of the merge result pane as character ranges of the result text. The text of a
// fold stays in place; the pane draws its first row as a band three lines tall and its other rows
// with no height. Folds move with edits before them; an edit that reaches into a fold removes it,
// and the removed folds are reported so that the pane can ask its owner to open them.
class MergeResultFolding {
public:
    struct Fold {
        std::int64_t id = 0; // the index of the unchanged segment
        TextRange characters;
        friend bool operator==(const Fold&, const Fold&) = default;
    };

    // Replaces the folds (any order); answers whether the sorted list changed.
    bool setFolds(std::vector<Fold> folds);
    const std::vector<Fold>& folds() const { return folds_; }

    // The fold holding a character index.
    const Fold* fold(std::int64_t containing) const;
    // The folds a character range touches; an empty range at p: the folds holding p.
    std::vector<Fold> folds(TextRange intersecting) const;

    // At `position`, `removed` units of the old text gave way to `added` units: insertions at a
    // fold's first character move it, at its end leave it; an edit reaching inside removes it.
    // Answers the ids of the removed folds.
    std::set<std::int64_t> adjustForEdit(std::int64_t position, std::int64_t removed, std::int64_t added);
    // The same for edits one after the other, in text order (each in the text the ones before it
    // left), in one pass over the folds.
    std::set<std::int64_t> adjustForEdits(std::span<const TextEdit> edits);

private:
    std::vector<Fold> folds_;
};

} // namespace tavlon
