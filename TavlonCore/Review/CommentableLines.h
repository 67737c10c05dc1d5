#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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
// changed) with up to three unchanged rows before and after it; a row that is neither changed nor
// unchanged (a filler) stops the look outwards.
LineSet lines(std::span<const DisplayRow> rows);

} // namespace CommentableLines

} // namespace tavlon
