#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

#include "Settings/DiffViewMode.h"
#include "RowModel/DiffPane.h"
#include "Settings/SettingChoices.h"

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

} // namespace tavlon
