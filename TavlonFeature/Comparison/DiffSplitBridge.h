#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

#include "Comparison/DiffSplitSource.h"
#include "Comparison/DiffSplitState.h"
#include "Comparison/DiffSplitTarget.h"

namespace tavlon {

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
