#pragma once

#include <QtCore/QString>

#include "Comparison/DiffSplitSource.h"
#include "Settings/SettingChoices.h"

namespace tavlon {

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
    // Loads both panes, the blocks, markers, ribbon and change map, and realigns rows. The
    // documents are the target's: a long comparison's blocks move in rather than being copied.
    virtual void loadDocuments(Documents documents) = 0;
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

} // namespace tavlon
