#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "DiffOptions.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/InlineLineDiff.h"
#include "TextFile.h"

namespace tavlon {

// The inline spans and carets of every long pair of a comparison (a changed line facing a changed
// line, one of them too long to compare word by word; see `detail::isLongPair`), by the pair's
// before and after line. Comparing a long pair costs up to seconds (two unrelated lines of many
// megabytes); it is done with the comparison's load, off the main thread, so that the panes never
// do it while drawing. Read-only once made; safe to share between threads.
class LongPairDiffs {
public:
    // The long pairs that face each other in the alignment's rows.
    static std::shared_ptr<const LongPairDiffs> compute(
        const TextFile& before, const TextFile& after, const AlignmentMap& alignment, DiffOptions::Whitespace whitespace);

    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    // The pair's spans and carets; none when it was not compared here.
    const detail::InlineSpansAndCarets* find(std::int64_t beforeLine, std::int64_t afterLine) const;
    std::size_t size() const { return pairs_.size(); }

private:
    DiffOptions::Whitespace whitespace_ = DiffOptions::Whitespace::exact;
    std::map<std::pair<std::int64_t, std::int64_t>, detail::InlineSpansAndCarets> pairs_;
};

} // namespace tavlon
