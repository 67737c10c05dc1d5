#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "RowModel/CollapsePlan.h"
#include "RowModel/DisplayRow.h"

namespace tavlon {

// Which lines of one pane of a pull-request file may carry an inline review comment: the changed
// lines and up to three unchanged lines on each side of every run of them, as the pull request's
// diff shows them. GitHub refuses a comment anywhere else.
namespace CommentableLines {

// A set of 0-based lines of one pane, kept sorted.
class LineSet {
public:
    // A range of consecutive lines, both ends included.
    struct Run {
        std::int64_t first = 0;
        std::int64_t last = 0;
        bool operator==(const Run&) const = default;
    };

    LineSet() = default;
    // The lines, in any order and with repeats.
    explicit LineSet(std::vector<std::int64_t> lines);

    bool contains(std::int64_t line) const;
    // The run of consecutive commentable lines that holds `line`; nothing when the line is not
    // commentable. A range comment must stay inside one run: across two, GitHub refuses it.
    std::optional<Run> run(std::int64_t line) const;
    bool empty() const { return lines_.empty(); }
    std::size_t size() const { return lines_.size(); }
    const std::vector<std::int64_t>& values() const { return lines_; }

    bool operator==(const LineSet&) const = default;

private:
    std::vector<std::int64_t> lines_;
};

// One pass over a pane's rows in display order: every run of changed rows (removed, added or
// changed) with up to three unchanged rows before and after it, as the pull request's diff
// (`git diff -U3`) shows them on this side. The filler rows that pad a change where the other
// side has more lines belong to the change: they join its run and add no line, so the unchanged
// lines after a change that this side shows shorter, and those around lines only added on the
// other side, count as the diff counts them. The three rows of a fold band (`folds`, the pane's
// folded unchanged lines, in row order) and a source row of kind filler stop the look outwards.
// `changesWithoutRows` are the rows just before which a change lies that has no row in this pane
// (the fluid layout pads nothing): its unchanged lines around count as well.
LineSet lines(std::span<const DisplayRow> rows, std::span<const FoldRow> folds = {},
    std::span<const std::int64_t> changesWithoutRows = {});

} // namespace CommentableLines

} // namespace tavlon
