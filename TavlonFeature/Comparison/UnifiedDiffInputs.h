#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

#include "Settings/SettingChoices.h"

namespace tavlon {

class DiffSettings;
class FileDiffViewModel;

// What the comparison view hands the unified pane on every update: the model's counters and
// nonces, the current block and the display settings.
struct UnifiedDiffInputs {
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
    bool dimUnchangedLines = false;
    int tabWidth = 4;
    bool showsBlame = false;
    bool isLoadingBlame = false;
    std::int64_t blameGeneration = 0;
    std::int64_t searchGeneration = 0;
    std::int64_t lineRevealNonce = 0;

    // The inputs as the model and the settings give them now; theme and search counters are the
    // caller's (they come from the theme and the active search).
    static UnifiedDiffInputs current(const FileDiffViewModel& model, const DiffSettings& settings,
        std::int64_t themeGeneration = 0, std::int64_t searchGeneration = 0);

    friend bool operator==(const UnifiedDiffInputs&, const UnifiedDiffInputs&) = default;
};

} // namespace tavlon
