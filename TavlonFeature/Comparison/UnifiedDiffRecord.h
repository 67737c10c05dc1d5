#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

#include "Settings/SettingChoices.h"

namespace tavlon {

// The values last pushed into the pane. The counters that must be pushed at once start at −1 and
// the font family starts unseen, so the first update loads the document and pushes blame and
// search, and records the font.
struct UnifiedDiffRecord {
    std::int64_t generation = -1;
    std::int64_t searchGeneration = -1;
    std::int64_t lineRevealNonce = 0;
    std::int64_t scrollNonce = 0;
    double fontSize = -1;
    std::optional<std::optional<QString>> fontFamily;
    std::optional<std::int64_t> currentBlock;
    bool showLineNumbers = true;
    bool syntaxEnabled = true;
    std::int64_t themeGeneration = 0;
    bool softWrap = false;
    InvisiblesMode invisiblesMode = InvisiblesMode::automatic;
    int tabWidth = 4;
    bool showsBlame = false;
    bool isLoadingBlame = false;
    std::int64_t blameGeneration = -1;

    friend bool operator==(const UnifiedDiffRecord&, const UnifiedDiffRecord&) = default;
};

} // namespace tavlon
