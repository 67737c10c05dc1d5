#pragma once

#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeSideAligner.h"
#include "Merge/MergeSideModel.h"
#include "RowModel/InlineSpanSource.h"
#include "TextFile.h"

#include <unordered_map>

namespace tavlon {

// The word-level emphasis inside changed side lines: each side line the hunk pairing paired with a
// base line is compared with it once, and the spans are kept per line (line numbers do not depend
// on the arrangement, so the caches survive switching between blocks and fluid).
class MergeSideInlineHighlighter : public InlineSpanSource {
public:
    MergeSideInlineHighlighter(DiffOptions::Whitespace whitespace, MergeTexts texts, const MergeLineMap& localToBase,
        const MergeLineMap& remoteToBase, const MergeSideModel* activeModel);

    // The rows the side panes show now.
    void setActiveModel(const MergeSideModel* model) { activeModel_ = model; }

    std::vector<InlineSpan> spans(std::int64_t row, DiffPane pane) override;
    std::vector<InlineCaret> carets(std::int64_t, DiffPane) override { return {}; }

private:
    std::vector<InlineSpan> lineSpans(const TextFile& side, const MergeLineMap& toBase, std::int64_t line) const;

    DiffOptions::Whitespace whitespace_;
    MergeTexts texts_;
    const MergeLineMap& localToBase_;
    const MergeLineMap& remoteToBase_;
    const MergeSideModel* activeModel_;
    std::unordered_map<std::int64_t, std::vector<InlineSpan>> localCache_;
    std::unordered_map<std::int64_t, std::vector<InlineSpan>> remoteCache_;
};

} // namespace tavlon
