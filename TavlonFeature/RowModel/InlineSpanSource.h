#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "RowModel/DiffPane.h"
#include "RowModel/RowKind.h"
#include "RowModel/RowRange.h"

namespace tavlon {

// A stretch of changed text inside one row's line, in UTF-16 code units from the line's start.
struct InlineSpan {
    std::int64_t start = 0;
    std::int64_t end = 0; // one past the last emphasised unit

    friend bool operator==(const InlineSpan&, const InlineSpan&) = default;
};

// The point in a row's line, in UTF-16 code units from its start, before which the other side
// inserted text (`added`, on a before-side row) or deleted text (`removed`, on an after-side row).
struct InlineCaret {
    std::int64_t offset = 0;
    RowKind kind = RowKind::added;

    friend bool operator==(const InlineCaret&, const InlineCaret&) = default;
};

// Answers, row by row while a pane draws, which words of the row changed and where the other side
// inserted or deleted text. Implementations compute on demand and may cache, so the calls are not
// const; they belong to the main thread. A row outside the rows, or one without inline changes,
// gives an empty list.
class InlineSpanSource {
public:
    virtual ~InlineSpanSource() = default;

    // The spans of `row` on `pane`, in increasing order.
    virtual std::vector<InlineSpan> spans(std::int64_t row, DiffPane pane) = 0;
    // The carets of `row` on `pane`, in increasing order of offset.
    virtual std::vector<InlineCaret> carets(std::int64_t row, DiffPane pane) = 0;
};

} // namespace tavlon

template <> struct std::hash<tavlon::InlineSpan> {
    std::size_t operator()(const tavlon::InlineSpan& span) const noexcept
    {
        std::size_t hash = std::hash<std::int64_t> {}(span.start);
        tavlon::detail::hashCombine(hash, std::hash<std::int64_t> {}(span.end));
        return hash;
    }
};

template <> struct std::hash<tavlon::InlineCaret> {
    std::size_t operator()(const tavlon::InlineCaret& caret) const noexcept
    {
        std::size_t hash = std::hash<std::int64_t> {}(caret.offset);
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(caret.kind));
        return hash;
    }
};
