#pragma once

#include "Comparison/DiffViewMode.h"
#include "Git/BlameResult.h"
#include "RowModel/ChangeBlock.h"
#include "RowModel/DiffPane.h"
#include "RowModel/InlineSpanSource.h"
#include "RowModel/PaneDocument.h"
#include "Search/SearchBox.h"
#include "Settings/SettingChoices.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavlon {

// Everything the split editor shows of a comparison, as numbers and flags: generation counters
// stand for large things (documents, blame, search, review comments), nonces for one-off requests
// (a scroll to a block, a line reveal). Built anew from the model and the settings on every change.
struct DiffSplitState {
    // Soft wrap is never measured for comparisons with more rows than this.
    static constexpr std::int64_t maximumWrappedRows = 50000;
    static bool effectiveSoftWrap(bool softWrap, std::int64_t maxRowCount)
    {
        return softWrap && maxRowCount <= maximumWrappedRows;
    }

    DiffViewMode viewMode = DiffViewMode::blocks;
    double fontSize = 12;
    std::optional<QString> fontFamily;
    std::int64_t generation = 0;
    std::int64_t scrollNonce = 0;
    std::optional<std::int64_t> currentBlock;
    bool showLineNumbers = true;
    bool syntaxEnabled = true;
    std::int64_t themeGeneration = 0;
    bool softWrap = false;
    InvisiblesMode invisiblesMode = InvisiblesMode::automatic;
    bool dimUnchangedLines = true;
    std::int64_t reviewGeneration = 0;
    std::int64_t lineRevealNonce = 0;
    bool leftEditable = false;
    bool rightEditable = false;
    int tabWidth = 4;
    std::optional<DiffPane> emptySide;
    bool showsBlame = false;
    bool isLoadingBlame = false;
    std::int64_t blameGeneration = 0;
    std::int64_t searchGeneration = 0;

    friend bool operator==(const DiffSplitState&, const DiffSplitState&) = default;
};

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
    virtual std::shared_ptr<InlineSpanSource> highlighter() const = 0;
    virtual std::vector<ChangeBlock> displayedBlocks(bool fluid) const = 0;
    virtual bool builtFromEditedText() const = 0;
    virtual std::optional<ScrollRequest> scrollRequest() const = 0;
    virtual std::optional<LineReveal> lineReveal() const = 0;
    virtual std::optional<BlameResult> blame(DiffPane pane) const = 0;
    virtual std::vector<SearchBox> searchHighlights(DiffPane pane) const = 0;
    virtual std::optional<std::int64_t> currentSearchHit() const = 0;
    virtual std::optional<SearchHit> currentSearchHighlight() const = 0;
};

// What the bridge does to the split editor, one operation per kind of push.
class DiffSplitTarget {
public:
    virtual ~DiffSplitTarget() = default;
    struct Documents {
        std::shared_ptr<const PaneDocument> left;
        std::shared_ptr<const PaneDocument> right;
        std::shared_ptr<InlineSpanSource> highlighter;
        std::vector<ChangeBlock> blocks;
        bool fluid = false;
        bool wrap = false;
        bool syntaxEnabled = true;
        bool preservingScroll = false;
    };
    virtual void adoptEditorIfNeeded() = 0;
    virtual void setDimUnchangedLines(bool dim) = 0;
    virtual void setEmptySide(std::optional<DiffPane> side) = 0;
    // The edit and focus hooks that call the model, installed again whenever editability changes.
    virtual void installEditHooks() = 0;
    virtual void setEditable(bool left, bool right) = 0;
    virtual void setTabWidth(int width) = 0;
    virtual void setBlame(DiffPane pane, bool showing, std::optional<BlameResult> blame, bool loading) = 0;
    virtual void setLineNumbersVisible(bool visible) = 0;
    virtual void setInvisiblesMode(InvisiblesMode mode) = 0;
    virtual void setFonts(double size, const std::optional<QString>& family, std::shared_ptr<const PaneDocument> left,
        std::shared_ptr<const PaneDocument> right)
        = 0;
    virtual void setSyntaxEnabled(bool enabled) = 0;
    // Loads both panes, the blocks, markers, ribbon and change map, and realigns rows.
    virtual void loadDocuments(const Documents& documents) = 0;
    virtual void setCurrentBlock(std::optional<std::int64_t> index) = 0;
    virtual void revealBlock(std::int64_t index, bool flash) = 0;
    // A reveal that waits until the panes have a height; the block is made current at once.
    virtual void setPendingReveal(std::int64_t index, bool flash) = 0;
    virtual void redrawRulers() = 0;
    virtual void scrollToRow(std::int64_t row, DiffPane pane) = 0;
    virtual void setSearchHighlights(const std::vector<SearchBox>& left, const std::vector<SearchBox>& right,
        std::optional<std::int64_t> currentHit, std::optional<DiffSplitSource::SearchHit> current)
        = 0;
};

// Pushes a state into the split editor, doing only what differs from the last push it recorded,
// in a fixed order: host, dimming, empty side, editability, tab width, blame, line numbers,
// invisibles, fonts, documents, scroll and current block, review, line reveal, search. A scroll
// request that arrives with new documents is revealed after the next layout; on its own at once.
class DiffSplitBridge {
public:
    // What was last pushed; the initial values make the first update push fonts, documents, blame
    // and search.
    struct Record {
        std::int64_t generation = -1;
        DiffViewMode viewMode = DiffViewMode::blocks;
        std::int64_t scrollNonce = 0;
        double fontSize = -1;
        // Outer none: never pushed; inner none: the default font was pushed.
        std::optional<std::optional<QString>> fontFamily;
        std::optional<std::int64_t> currentBlock;
        bool showLineNumbers = true;
        bool syntaxEnabled = true;
        std::int64_t themeGeneration = 0;
        bool softWrap = false;
        InvisiblesMode invisiblesMode = InvisiblesMode::automatic;
        std::int64_t reviewGeneration = -1;
        std::int64_t lineRevealNonce = 0;
        bool leftEditable = false;
        bool rightEditable = false;
        int tabWidth = 4;
        bool showsBlame = false;
        bool isLoadingBlame = false;
        std::int64_t blameGeneration = -1;
        std::int64_t searchGeneration = -1;
    };

    // The pushes done when the split editor is created: line numbers, invisibles and tab width,
    // recorded.
    static void pushCreationSettings(const DiffSplitState& state, DiffSplitTarget& target, Record& record);
    static void update(
        const DiffSplitState& state, const DiffSplitSource& source, DiffSplitTarget& target, Record& record);

private:
    static void pushDocuments(
        const DiffSplitState& state, const DiffSplitSource& source, DiffSplitTarget& target, Record& record);
};

} // namespace tavlon
