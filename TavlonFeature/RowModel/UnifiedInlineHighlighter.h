#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "DiffOptions.h"
#include "RowModel/InlineLineDiff.h"
#include "RowModel/LongPairDiffs.h"
#include "RowModel/InlineSpanSource.h"
#include "RowModel/UnifiedMap.h"
#include "TextFile.h"

namespace tavlon {

// The changed words and insertion carets of the unified column. Within a changed block the k-th
// removed line is diffed against the k-th added line; lines beyond the shorter side have no
// partner and no emphasis. Every row is diffed at most once for spans and once for carets. The
// pane argument is ignored: the column is one pane. Main thread only.
class UnifiedInlineHighlighter final : public InlineSpanSource {
public:
    // `longPairs`, when given, holds the long pairs compared already (with the load).
    UnifiedInlineHighlighter(DiffOptions::Whitespace whitespace, std::shared_ptr<const TextFile> before,
        std::shared_ptr<const TextFile> after, std::shared_ptr<const UnifiedMap> map,
        std::shared_ptr<const LongPairDiffs> longPairs = nullptr);
    UnifiedInlineHighlighter(DiffOptions::Whitespace whitespace, TextFile before, TextFile after, UnifiedMap map);

    std::vector<InlineSpan> spans(std::int64_t row, DiffPane pane) override;
    std::vector<InlineCaret> carets(std::int64_t row, DiffPane pane) override;

    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    const TextFile& before() const { return *before_; }
    const TextFile& after() const { return *after_; }
    const UnifiedMap& map() const { return *map_; }
    // How many inline diffs have run so far.
    std::int64_t inlineDiffCount() const { return inlineDiffCount_; }

private:
    struct LinePair {
        std::string_view before;
        std::string_view after;
        DiffPane side;
        std::int64_t beforeLine = 0;
        std::int64_t afterLine = 0;
    };
    // The row's line and its partner on the other side, when the row has one.
    std::optional<LinePair> partnered(std::int64_t row) const;
    // The spans and carets of both lines of a long pair, compared once for the two rows that show
    // it and for both questions.
    const detail::InlineSpansAndCarets& longPairDiff(const LinePair& lines);

    DiffOptions::Whitespace whitespace_;
    std::shared_ptr<const TextFile> before_;
    std::shared_ptr<const TextFile> after_;
    std::shared_ptr<const UnifiedMap> map_;
    std::shared_ptr<const LongPairDiffs> longPairs_;
    std::unordered_map<std::int64_t, std::vector<InlineSpan>> cache_;
    std::unordered_map<std::int64_t, std::vector<InlineCaret>> caretCache_;
    // Long pairs the load did not compare, by their before line.
    std::unordered_map<std::int64_t, detail::InlineSpansAndCarets> comparedPairs_;
    std::int64_t inlineDiffCount_ = 0;
};

} // namespace tavlon
