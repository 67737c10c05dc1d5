#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "DiffOptions.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/InlineLineDiff.h"
#include "RowModel/LongPairDiffs.h"
#include "RowModel/InlineSpanSource.h"
#include "TextFile.h"

namespace tavlon {

// The changed words and insertion carets of the side-by-side panes, where row i of the left pane
// faces row i of the right pane. A row is diffed the first time either pane asks for it; both
// panes' answers are kept together, so a row runs at most one diff for spans and one for carets.
// Main thread only: the caches have no lock. The inputs never change; a new load makes a new
// highlighter.
class InlineHighlighter final : public InlineSpanSource {
public:
    // `longPairs`, when given, holds the long pairs compared already (with the load).
    InlineHighlighter(DiffOptions::Whitespace whitespace, std::shared_ptr<const TextFile> before,
        std::shared_ptr<const TextFile> after, std::shared_ptr<const AlignmentMap> alignment,
        std::shared_ptr<const LongPairDiffs> longPairs = nullptr);
    InlineHighlighter(DiffOptions::Whitespace whitespace, TextFile before, TextFile after, AlignmentMap alignment);

    std::vector<InlineSpan> spans(std::int64_t row, DiffPane pane) override;
    std::vector<InlineCaret> carets(std::int64_t row, DiffPane pane) override;

    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    const TextFile& before() const { return *before_; }
    const TextFile& after() const { return *after_; }
    const AlignmentMap& alignment() const { return *alignment_; }
    // How many inline diffs have run so far.
    std::int64_t inlineDiffCount() const { return inlineDiffCount_; }

private:
    struct LinePair {
        std::string_view before;
        std::string_view after;
        std::int64_t beforeLine = 0;
        std::int64_t afterLine = 0;
    };
    // The two lines that face each other on `row` when both are changed lines of their files.
    std::optional<LinePair> changedPair(std::int64_t row) const;
    // Compares the row's pair for both caches when it is a long one; false for any other row.
    bool comparedLongPair(std::int64_t row);

    DiffOptions::Whitespace whitespace_;
    std::shared_ptr<const TextFile> before_;
    std::shared_ptr<const TextFile> after_;
    std::shared_ptr<const AlignmentMap> alignment_;
    std::shared_ptr<const LongPairDiffs> longPairs_;
    std::unordered_map<std::int64_t, detail::InlineSpanPair> cache_;
    std::unordered_map<std::int64_t, detail::InlineCaretPair> caretCache_;
    std::int64_t inlineDiffCount_ = 0;
};

} // namespace tavlon
