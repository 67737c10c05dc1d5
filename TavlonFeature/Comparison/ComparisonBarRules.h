#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "Git/GitHunk.h"
#include "Git/StagingState.h"
#include "RowModel/DiffPane.h"
#include "Syntax/SyntaxLanguage.h"

namespace tavlon {

// The texts and conditions of a two-file comparison's toolbar and bottom bar, apart from the
// widgets that show them, so that each rule can be checked by itself. Counts in texts are plain
// decimal integers without grouping. Pure functions; any thread.
namespace ComparisonBar {

// --- Position among the changes ------------------------------------------------------------------

// "No differences"; "3 Changes" / "1 Change" with none current; "Change 2 of 3".
QString positionSummary(std::int64_t changeCount, std::optional<std::int64_t> currentIndex);
// "0"; "3" with none current; "2/3".
QString shortPositionSummary(std::int64_t changeCount, std::optional<std::int64_t> currentIndex);
// "<progress> · <summary>", or the summary alone without a progress text.
QString fullPositionText(const std::optional<QString>& progressText, const QString& summary);
// The candidates the position text tries, widest first: the full text, the summary, the short
// summary (a narrower bar then shows nothing).
QList<QString> positionCandidates(
    const std::optional<QString>& progressText, std::int64_t changeCount, std::optional<std::int64_t> currentIndex);
// The steppers work with a host's own navigation, or when there is a change to step to.
inline bool canNavigateChanges(bool hasNavigationOverride, std::int64_t changeCount)
{
    return hasNavigationOverride || changeCount > 0;
}

// --- Notices ---------------------------------------------------------------------------------------

// Soft wrap and highlighting are skipped above these sizes.
inline constexpr std::int64_t wrapRowLimit = 50000;
inline bool showsHighlightingOffNotice(bool highlightingSetting, bool suppressedForSize)
{
    return highlightingSetting && suppressedForSize;
}
inline bool showsWrapOffNotice(bool softWrap, std::int64_t maxRowCount)
{
    return softWrap && maxRowCount > wrapRowLimit;
}
QString highlightingOffHelp();
QString wrapOffHelp();
// "12 lines hidden", "12 hidden": the label candidates before the bare ellipsis.
QList<QString> hiddenLinesCandidates(std::int64_t count);
QString hiddenLinesHelp(std::int64_t count);

// The compare-again button's help: comparing again reads the panes' edited text; nothing is
// written to disk.
QString compareAgainHelp();

// Which pasted-text sides offer a file instead, for the shown left and right sides. `isScratch`
// answers whether a path is a pasted-text file. Only a two-file request has them.
struct PastedSides {
    bool left = false;
    bool right = false;
    bool any() const { return left || right; }
    bool operator==(const PastedSides&) const = default;
};
PastedSides pastedSides(bool isFileDiffRequest, const QString& originalLeftPath, const QString& originalRightPath,
    bool isSwapped, const std::function<bool(const QString&)>& isScratch);
QString replaceSideTitle(DiffPane side);
QString replaceSideHelp(DiffPane side);
// The compare-again button shows while a side has unsaved edits, except for pasted text.
bool showsCompareAgain(bool leftDirty, bool rightDirty, bool isFileDiffRequest, bool involvesScratch);

// --- View controls -------------------------------------------------------------------------------

QString lineNumbersHelp(bool shown);
QString softWrapHelp(bool softWrap);
QString collapseHelp(bool collapsed);

// --- Apply and stage ---------------------------------------------------------------------------

QString applyTitle(DiffPane toward);
QString applyHelp(bool editedSinceLastCompare, bool hasChangeBlocks, DiffPane toward);

// The first hunk of `hunks` that belongs to the change on screen covering zero-based lines
// [lower, upper) of the working-tree file. In git's one-based numbering the selection is
// [lower + 1, max(lower, upper) + 1), empty for a change that only removes lines. A hunk with
// new lines [c, d) matches a non-empty selection it shares a line with, or an empty selection
// at a line it contains; a hunk with no new lines (c = d) matches when c lies in the selection
// or equals its start. So a pure deletion on screen finds its hunk.
std::optional<GitHunk> stagingHunk(const QList<GitHunk>& hunks, std::int64_t lower, std::int64_t upper);
QString stageHelp(bool hasStageableHunk);
QString unstageHelp(std::optional<StagingState> staging, bool hasUnstageableHunk);

// --- Syntax language menu --------------------------------------------------------------------------

// One language the menu offers.
struct LanguageEntry {
    SyntaxLanguage language;
    QString displayName;
    bool operator==(const LanguageEntry& other) const
    {
        return language.kind == other.language.kind && language.identifier == other.language.identifier
            && displayName == other.displayName;
    }
};

// Where the menu finds its languages: the built-in ones and the user's installed ones. Either
// may be absent (no languages of that kind yet).
struct LanguageCatalogue {
    std::function<QList<LanguageEntry>()> builtIn;
    std::function<QList<LanguageEntry>()> installed;

    // The built-in languages and the installed definitions as they are at each ask.
    static LanguageCatalogue standard();
};

// Built-in and installed languages in one list, by display name (case-insensitive, the locale's
// collation); languages with equal names keep built-in first.
QList<LanguageEntry> sortedLanguages(const LanguageCatalogue& catalogue);
// The display name of a language: its catalogue entry's name, else its identifier with the
// first letter upper-cased.
QString displayName(const SyntaxLanguage& language, const QList<LanguageEntry>& languages);
// "Automatic (YAML)" naming the detected language (left document first), or "Automatic" with an
// override or without a detected language.
QString automaticLanguageTitle(const std::optional<SyntaxLanguage>& override,
    const std::optional<SyntaxLanguage>& leftLanguage, const std::optional<SyntaxLanguage>& rightLanguage,
    const QList<LanguageEntry>& languages);
// The language the panes are painted with, or "Plain Text".
QString effectiveLanguageName(const std::optional<SyntaxLanguage>& leftLanguage,
    const std::optional<SyntaxLanguage>& rightLanguage, const QList<LanguageEntry>& languages);
// The picker's value: empty for automatic, else the override's identifier.
QString languageSelection(const std::optional<SyntaxLanguage>& override);
// The override a chosen value gives: automatic for empty text or an identifier no language has,
// else the first language in `languages` with that identifier.
std::optional<SyntaxLanguage> languageForSelection(const QString& value, const QList<LanguageEntry>& languages);

} // namespace ComparisonBar

} // namespace tavlon
