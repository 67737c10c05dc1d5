#pragma once

#include "Comparison/DiffSplitState.h"
#include "Settings/DiffViewMode.h"
#include "Settings/SettingChoices.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tavlon {

// Everything the merge editor shows of a merge, as numbers and flags: counters stand for large
// things (the loaded merge, the folds, the search, the theme), nonces for one-off requests (reveal
// a decision, reveal a search row). Built anew from the model and the settings on every change of
// either.
struct MergeSplitState {
    double fontSize = 12;
    std::optional<QString> fontFamily;
    std::int64_t generation = 0;
    std::int64_t revealNonce = 0;
    std::optional<std::int64_t> currentDecisionID;
    bool syntaxEnabled = true;
    std::int64_t themeGeneration = 0;
    // Already forced off above `DiffSplitState::maximumWrappedRows` rows.
    bool softWrap = false;
    bool showLineNumbers = true;
    DiffViewMode viewMode = DiffViewMode::blocks;
    InvisiblesMode invisiblesMode = InvisiblesMode::automatic;
    std::int64_t searchGeneration = 0;
    std::int64_t searchRevealNonce = 0;
    std::int64_t foldGeneration = 0;

    friend bool operator==(const MergeSplitState&, const MergeSplitState&) = default;
};

} // namespace tavlon
