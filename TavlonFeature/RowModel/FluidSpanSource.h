#pragma once

#include <memory>

#include "RowModel/AlignmentMap.h"
#include "RowModel/InlineSpanSource.h"

namespace tavlon {

// Answers for the rows of the fluid panes by asking a source that counts the side-by-side rows of
// an alignment. A fluid pane shows its file line after line without fillers, so its row r is line
// r of its file; that line's side-by-side row holds the line and its partner, whose comparison is
// the one to show. A line the alignment has no row for gets nothing. Immutable; keeps its base and
// the alignment alive.
class FluidSpanSource final : public InlineSpanSource {
public:
    FluidSpanSource(std::shared_ptr<InlineSpanSource> base, std::shared_ptr<const AlignmentMap> alignment);

    std::vector<InlineSpan> spans(std::int64_t row, DiffPane pane) override;
    std::vector<InlineCaret> carets(std::int64_t row, DiffPane pane) override;

    const std::shared_ptr<InlineSpanSource>& base() const { return base_; }

private:
    const std::shared_ptr<InlineSpanSource> base_;
    const std::shared_ptr<const AlignmentMap> alignment_;
};

} // namespace tavlon
