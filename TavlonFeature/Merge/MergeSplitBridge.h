#pragma once

#include "Merge/MergeFolds.h"
#include "Merge/MergeSplitState.h"
#include "Panes/SearchBox.h"

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tavlon {

// What the bridge reads of the merge besides the state: whether it is loaded, the requests behind
// the nonces, the folds and the search boxes.
class MergeSplitSource {
public:
    virtual ~MergeSplitSource() = default;
    struct RowReveal {
        std::int64_t row = 0;
        int pane = 1; // 0 local, 1 result, 2 remote
    };
    struct SearchBoxes {
        std::vector<SearchBox> local;
        std::vector<SearchBox> result;
        std::vector<SearchBox> remote;
        std::optional<std::int64_t> current;
    };
    // The controller, both side models and the four documents are there.
    virtual bool isLoaded() const = 0;
    virtual std::optional<std::int64_t> revealDecision() const = 0;
    virtual std::optional<RowReveal> rowReveal() const = 0;
    virtual const MergeFolds& folds() const = 0;
    // The candidates whose folds are open.
    virtual std::unordered_set<std::int64_t> openFoldIDs() const = 0;
    virtual SearchBoxes searchBoxes() const = 0;
};

// What the bridge does to the merge editor, one operation per kind of push.
class MergeSplitTarget {
public:
    virtual ~MergeSplitTarget() = default;
    virtual void adoptEditorIfNeeded() = 0;
    virtual bool hasSplit() const = 0;
    // Removes the split view there is and builds one for the state (the source is loaded).
    virtual void buildSplit(const MergeSplitState& state) = 0;
    virtual void removeSplit() = 0;
    virtual void setShowLineNumbers(bool shows) = 0;
    virtual void setInvisiblesMode(InvisiblesMode mode) = 0;
    virtual void setDisplayMode(DiffViewMode mode) = 0;
    virtual void setWrapEnabled(bool wrap) = 0;
    virtual void setFont(double size, const std::optional<QString>& family) = 0;
    virtual void setSyntaxEnabled(bool enabled) = 0;
    virtual void applyTheme() = 0;
    virtual void requestReveal(std::int64_t decisionID) = 0;
    virtual void setCurrentDecision(std::optional<std::int64_t> id) = 0;
    virtual void setFolds(const MergeFolds& folds, const std::unordered_set<std::int64_t>& openFoldIDs) = 0;
    virtual void revealRow(std::int64_t row, int pane) = 0;
    virtual void setSearchBoxes(const MergeSplitSource::SearchBoxes& boxes) = 0;
};

// Pushes a state into the merge editor, doing only what differs from what it recorded last, in a
// fixed order: line numbers, invisibles, arrangement, wrap, font, syntax, theme, reveal or current
// decision, folds, search reveal, search. Only a new generation (a newly applied load) builds a new
// split view; while the merge is loading every update tries again.
class MergeSplitBridge {
public:
    // What was last pushed; the starting values make the first comparison differ from any real one.
    struct Record {
        std::int64_t generation = -1;
        std::int64_t revealNonce = 0;
        double fontSize = -1;
        // Outer none: no family recorded yet; inner none: the default font was recorded.
        std::optional<std::optional<QString>> fontFamily;
        std::optional<std::int64_t> currentDecisionID;
        bool syntaxEnabled = true;
        std::int64_t themeGeneration = 0;
        bool softWrap = false;
        bool showLineNumbers = true;
        DiffViewMode viewMode = DiffViewMode::blocks;
        InvisiblesMode invisiblesMode = InvisiblesMode::automatic;
        std::int64_t searchGeneration = -1;
        std::int64_t searchRevealNonce = 0;
        std::int64_t foldGeneration = -1;
    };

    static void update(
        const MergeSplitState& state, const MergeSplitSource& source, MergeSplitTarget& target, Record& record);

private:
    // Builds the split view when the merge is loaded; answers whether it did.
    static bool installSplit(
        const MergeSplitState& state, const MergeSplitSource& source, MergeSplitTarget& target, Record& record);
};

} // namespace tavlon
