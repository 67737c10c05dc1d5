/*
 * Lets the split editor be filled without knowing the comparison's model: the state carries only
 * counters and nonces, and the larger values behind them are fetched here through const calls.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Git/BlameResult.h"
#include "RowModel/ChangeBlock.h"
#include "RowModel/DiffPane.h"
#include "RowModel/InlineSpanSource.h"
#include "RowModel/PaneDocument.h"
#include "Panes/SearchBox.h"

namespace tavlon {

// What the bridge reads from the comparison besides the state: the shown documents and blocks,
// the requests behind the nonces, blame and search results.
class DiffSplitSource {
public:
    virtual ~DiffSplitSource() = default;
    struct ScrollRequest {
        std::int64_t blockIndex = 0;
        bool flash = false;
    };
    struct LineReveal {
        std::int64_t row = 0;
        DiffPane pane = DiffPane::left;
    };
    struct SearchHit {
        std::int64_t row = 0;
        DiffPane pane = DiffPane::left;
    };
    virtual std::shared_ptr<const PaneDocument> shownDocument(DiffPane pane, bool fluid) const = 0;
    // The text views keep only a raw pointer to this, so the receiver must hold the shared pointer
    // while they draw with it.
    virtual std::shared_ptr<InlineSpanSource> highlighter() const = 0;
    // Ask with the same fluid flag as shownDocument: documents and blocks are loaded together
    // under one flag.
    virtual std::vector<ChangeBlock> displayedBlocks(bool fluid) const = 0;
    virtual bool builtFromEditedText() const = 0;
    // None when nothing is requested; the state's scrollNonce is then 0.
    virtual std::optional<ScrollRequest> scrollRequest() const = 0;
    virtual std::optional<LineReveal> lineReveal() const = 0;
    virtual std::optional<BlameResult> blame(DiffPane pane) const = 0;
    virtual std::vector<SearchBox> searchHighlights(DiffPane pane) const = 0;
    virtual std::optional<std::int64_t> currentSearchHit() const = 0;
    virtual std::optional<SearchHit> currentSearchHighlight() const = 0;
};

} // namespace tavlon
