#pragma once

#include <memory>

#include "RowModel/CollapsePlan.h"
#include "RowModel/InlineSpanSource.h"

namespace tavlon {

// Answers for the rows of folded side panes by mapping each folded row to its unfolded row and
// asking a source that counts rows without folds. Immutable; keeps its base alive.
class CollapsedSpanSource final : public InlineSpanSource {
public:
    // `left` and `right`: the plans applied to the left and to the right pane.
    CollapsedSpanSource(std::shared_ptr<InlineSpanSource> base, CollapsePlan left, CollapsePlan right);

    std::vector<InlineSpan> spans(std::int64_t row, DiffPane pane) override;
    std::vector<InlineCaret> carets(std::int64_t row, DiffPane pane) override;

    const std::shared_ptr<InlineSpanSource>& base() const { return base_; }
    const CollapsePlan& left() const { return left_; }
    const CollapsePlan& right() const { return right_; }

private:
    std::int64_t sourceRow(std::int64_t row, DiffPane pane) const;

    const std::shared_ptr<InlineSpanSource> base_;
    const CollapsePlan left_;
    const CollapsePlan right_;
};

} // namespace tavlon
