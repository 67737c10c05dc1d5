/*
 * Takes a snapshot of a file comparison's state and display settings as the plain values that
 * UnifiedDiffBridge::update compares with its record of the last push. Nothing is pushed or
 * remembered here; the theme and search counters pass through from the caller.
 */
#include "Comparison/UnifiedDiffInputs.h"

#include "Comparison/FileDiffViewModel.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

UnifiedDiffInputs UnifiedDiffInputs::current(const FileDiffViewModel& model, const DiffSettings& settings,
    std::int64_t themeGeneration, std::int64_t searchGeneration)
{
    UnifiedDiffInputs inputs;
    inputs.fontSize = settings.fontSize();
    inputs.fontFamily = settings.fontFamily();
    inputs.generation = model.modelGeneration();
    // Without a request the nonce is 0, the value a new record starts with, so the bridge sees no
    // reveal to make.
    inputs.scrollNonce = model.scrollRequest() ? model.scrollRequest()->nonce : 0;
    inputs.currentBlock = model.currentBlockIndex();
    inputs.showLineNumbers = settings.showLineNumbers();
    inputs.syntaxEnabled = settings.syntaxHighlighting();
    inputs.themeGeneration = themeGeneration;
    inputs.softWrap = model.softWrap();
    inputs.invisiblesMode = settings.invisibles();
    inputs.dimUnchangedLines = settings.dimUnchangedLines();
    inputs.tabWidth = settings.tabWidth();
    inputs.showsBlame = model.showsBlame();
    inputs.isLoadingBlame = model.isLoadingBlame();
    inputs.blameGeneration = model.blameGeneration();
    inputs.searchGeneration = searchGeneration;
    inputs.lineRevealNonce = model.lineRevealNonce();
    return inputs;
}

} // namespace tavlon
