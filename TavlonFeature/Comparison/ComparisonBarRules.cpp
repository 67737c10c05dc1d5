/*
 * Computes the texts, tooltips and conditions of the comparison bar from plain values, holding no
 * state of its own. Position texts come as widest-first lists for a label to choose from. The
 * stage and unstage lookups match the change on screen against git hunks: stagingHunk() compares
 * line ranges directly, while stagedHunkOnScreen() first moves the lines from working-tree to
 * index numbering. The language functions work on the list that sortedLanguages() builds from a
 * catalogue, and turn an override into a menu value and back.
 */
#include "Comparison/ComparisonBarRules.h"
#include "Comparison/StagedHunkLookup.h"

#include <QtCore/QCollator>
#include <QtGui/QKeySequence>

#include <algorithm>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/CommandKeys.h"

namespace tavlon::ComparisonBar {

namespace {

QString number(std::int64_t value)
{
    return QString::number(value);
}

} // namespace

QString positionSummary(std::int64_t changeCount, std::optional<std::int64_t> currentIndex)
{
    if (changeCount <= 0)
        return QStringLiteral("No differences");
    if (!currentIndex)
        return number(changeCount) + (changeCount == 1 ? QStringLiteral(" Change") : QStringLiteral(" Changes"));
    return QStringLiteral("Change %1 of %2").arg(number(*currentIndex + 1), number(changeCount));
}

QString shortPositionSummary(std::int64_t changeCount, std::optional<std::int64_t> currentIndex)
{
    if (changeCount <= 0)
        return QStringLiteral("0");
    if (!currentIndex)
        return number(changeCount);
    return number(*currentIndex + 1) + QLatin1Char('/') + number(changeCount);
}

QString fullPositionText(const std::optional<QString>& progressText, const QString& summary)
{
    if (!progressText)
        return summary;
    return *progressText + QStringLiteral(" \u00B7 ") + summary;
}

QList<QString> positionCandidates(
    const std::optional<QString>& progressText, std::int64_t changeCount, std::optional<std::int64_t> currentIndex)
{
    const QString summary = positionSummary(changeCount, currentIndex);
    return { fullPositionText(progressText, summary), summary, shortPositionSummary(changeCount, currentIndex) };
}

QString highlightingOffHelp()
{
    return QStringLiteral("Syntax highlighting is skipped for files larger than 2 MB.");
}

QString wrapOffHelp()
{
    return QStringLiteral("Soft wrap is skipped for files over %1 lines.").arg(number(wrapRowLimit));
}

QList<QString> hiddenLinesCandidates(std::int64_t count)
{
    return { QStringLiteral("%1 lines hidden").arg(number(count)), QStringLiteral("%1 hidden").arg(number(count)) };
}

QString hiddenLinesHelp(std::int64_t count)
{
    return QStringLiteral("Show all %1 hidden lines in this comparison").arg(number(count));
}

QString compareAgainHelp()
{
    return QStringLiteral("Compare the edited text again");
}

PastedSides pastedSides(bool isFileDiffRequest, const QString& originalLeftPath, const QString& originalRightPath,
    bool isSwapped, const std::function<bool(const QString&)>& isScratch)
{
    // Without an isScratch callback no path can be recognised as pasted text, so neither side is
    // offered; calling an empty std::function would throw.
    if (!isFileDiffRequest || !isScratch)
        return {};
    const bool leftScratch = isScratch(originalLeftPath);
    const bool rightScratch = isScratch(originalRightPath);
    // The paths are in original order while the result is in shown order, so a swap exchanges the
    // answers: a pasted original left is reported as the right side.
    return isSwapped ? PastedSides { rightScratch, leftScratch } : PastedSides { leftScratch, rightScratch };
}

QString replaceSideTitle(DiffPane side)
{
    return side == DiffPane::left ? QStringLiteral("Open Left\u2026") : QStringLiteral("Open Right\u2026");
}

QString replaceSideHelp(DiffPane side)
{
    return side == DiffPane::left ? QStringLiteral("Compare against a file on the left instead of pasted text")
                                  : QStringLiteral("Compare against a file on the right instead of pasted text");
}

bool showsCompareAgain(bool leftDirty, bool rightDirty, bool isFileDiffRequest, bool involvesScratch)
{
    if (!leftDirty && !rightDirty)
        return false;
    return !(isFileDiffRequest && involvesScratch);
}

QString lineNumbersHelp(bool shown)
{
    return shown ? QStringLiteral("Hide Line Numbers") : QStringLiteral("Show Line Numbers");
}

QString softWrapHelp(bool softWrap)
{
    return softWrap ? QStringLiteral("Turn Off Soft Wrap") : QStringLiteral("Soft Wrap Lines");
}

QString collapseHelp(bool collapsed)
{
    return collapsed ? QStringLiteral("Show Unchanged Lines") : QStringLiteral("Hide Unchanged Lines");
}

QString applyTitle(DiffPane toward)
{
    return toward == DiffPane::left ? QStringLiteral("Apply Change to Left") : QStringLiteral("Apply Change to Right");
}

QString applyHelp(bool editedSinceLastCompare, bool hasChangeBlocks, DiffPane toward)
{
    if (editedSinceLastCompare)
        return QStringLiteral(
            "Compare again before applying \u2014 the changes on screen don't include your latest edits");
    if (!hasChangeBlocks)
        return QStringLiteral("No change to apply");
    return QStringLiteral("Apply this change to the %1 file (%2)")
        .arg(toward == DiffPane::left ? QStringLiteral("left") : QStringLiteral("right"),
            shortcutText(CommandKeys::applyChange(toward)));
}

std::optional<GitHunk> stagingHunk(const QList<GitHunk>& hunks, std::int64_t lower, std::int64_t upper)
{
    // git counts lines from one, so both ends move up by one: zero-based [4, 6) becomes [5, 7).
    // std::max turns a reversed range into an empty one at `lower` instead of letting hi fall
    // below lo.
    const std::int64_t lo = lower + 1;
    const std::int64_t hi = std::max(lower, upper) + 1;
    const bool selectionEmpty = lo == hi;
    for (const GitHunk& hunk : hunks) {
        const std::int64_t c = hunk.newRange.lowerBound;
        const std::int64_t d = hunk.newRange.upperBound;
        bool matches = false;
        if (c < d)
            matches = selectionEmpty ? (c <= lo && lo < d) : (c < hi && lo < d);
        else
            matches = (lo <= c && c < hi) || c == lo || c + 1 == lo;
        if (matches)
            return hunk;
    }
    return std::nullopt;
}

namespace {

// Where a one-based working-tree line stands in the index. Each unstaged hunk maps index lines
// (its old side) to working-tree lines (its new side); a line past a hunk moves by the hunk's
// difference in size, a line inside one keeps its place from the hunk's start. git writes the
// line before an empty side as that side's start.
std::int64_t indexLine(const QList<GitHunk>& unstaged, std::int64_t line)
{
    std::int64_t shift = 0;
    for (const GitHunk& hunk : unstaged) {
        const auto bounds = [](const GitLineRange& range) {
            // Moving an empty side to the line after its stated start gives both sides the same
            // half-open form: an old side of "4,0" becomes [5, 5).
            const std::int64_t start = range.isEmpty() ? range.lowerBound + 1 : range.lowerBound;
            return std::pair { start, std::max<std::int64_t>(start, range.upperBound) };
        };
        const auto [oldStart, oldEnd] = bounds(hunk.oldRange);
        const auto [newStart, newEnd] = bounds(hunk.newRange);
        if (line < newStart)
            break;
        if (line < newEnd)
            return std::min(oldStart + (line - newStart), oldEnd);
        shift = oldEnd - newEnd;
    }
    return line + shift;
}

} // namespace

std::optional<GitHunk> stagedHunkOnScreen(
    const QList<GitHunk>& unstaged, const QList<GitHunk>& staged, std::int64_t lower, std::int64_t upper)
{
    // `upper` is exclusive and zero-based, so it is already the one-based number of the last line.
    // With a shift of -2, [9, 11) gives first = 8 and end = 10; stagingHunk() then receives [7, 9)
    // and turns it back into [8, 10).
    const std::int64_t first = indexLine(unstaged, lower + 1);
    const std::int64_t end = upper > lower ? indexLine(unstaged, upper) + 1 : first;
    return stagingHunk(staged, first - 1, std::max(first, end) - 1);
}

QString stageHelp(bool hasStageableHunk)
{
    return hasStageableHunk ? QStringLiteral("Stage this hunk") : QStringLiteral("This change is already staged");
}

QString unstageHelp(std::optional<StagingState>, bool hasUnstageableHunk)
{
    // The staged hunk is found under the change whatever the file's staging state
    // (stagedHunkOnScreen), so the state no longer changes the help.
    return hasUnstageableHunk ? QStringLiteral("Unstage this hunk") : QStringLiteral("This change isn't staged");
}

LanguageCatalogue LanguageCatalogue::standard()
{
    // The lambda captures nothing, so both callbacks can carry a copy after standard() returns.
    // Each call asks SyntaxLanguage again instead of reusing a stored list.
    const auto entries = [](const std::vector<SyntaxLanguage>& languages) {
        QList<LanguageEntry> list;
        for (const SyntaxLanguage& language : languages)
            list.append({ language, language.displayName() });
        return list;
    };
    return { [entries] { return entries(SyntaxLanguage::allBuiltIn()); },
        [entries] { return entries(SyntaxLanguage::allInstalled()); } };
}

QList<LanguageEntry> sortedLanguages(const LanguageCatalogue& catalogue)
{
    QList<LanguageEntry> languages;
    if (catalogue.builtIn)
        languages += catalogue.builtIn();
    if (catalogue.installed)
        languages += catalogue.installed();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(languages.begin(), languages.end(), [&collator](const LanguageEntry& a, const LanguageEntry& b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    return languages;
}

QString displayName(const SyntaxLanguage& language, const QList<LanguageEntry>& languages)
{
    for (const LanguageEntry& entry : languages)
        if (entry.language.kind == language.kind && entry.language.identifier == language.identifier)
            return entry.displayName;
    // Falls back to the identifier alone, so a language listed under another kind still gets its
    // catalogue name; the first entry in list order wins.
    for (const LanguageEntry& entry : languages)
        if (entry.language.identifier == language.identifier)
            return entry.displayName;
    QString name = language.identifier;
    // An empty identifier has no first character to index, so it is returned as it is.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString automaticLanguageTitle(const std::optional<SyntaxLanguage>& override,
    const std::optional<SyntaxLanguage>& leftLanguage, const std::optional<SyntaxLanguage>& rightLanguage,
    const QList<LanguageEntry>& languages)
{
    if (override)
        return QStringLiteral("Automatic");
    const std::optional<SyntaxLanguage>& detected = leftLanguage ? leftLanguage : rightLanguage;
    if (!detected)
        return QStringLiteral("Automatic");
    return QStringLiteral("Automatic (%1)").arg(displayName(*detected, languages));
}

QString effectiveLanguageName(const std::optional<SyntaxLanguage>& leftLanguage,
    const std::optional<SyntaxLanguage>& rightLanguage, const QList<LanguageEntry>& languages)
{
    if (leftLanguage)
        return displayName(*leftLanguage, languages);
    if (rightLanguage)
        return displayName(*rightLanguage, languages);
    return QStringLiteral("Plain Text");
}

QString languageSelection(const std::optional<SyntaxLanguage>& override)
{
    return override ? override->identifier : QString();
}

std::optional<SyntaxLanguage> languageForSelection(const QString& value, const QList<LanguageEntry>& languages)
{
    if (value.isEmpty())
        return std::nullopt;
    for (const LanguageEntry& entry : languages)
        if (entry.language.identifier == value)
            return entry.language;
    return std::nullopt;
}

} // namespace tavlon::ComparisonBar
