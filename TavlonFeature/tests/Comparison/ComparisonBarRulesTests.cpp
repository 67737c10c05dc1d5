/*
 * Checks the free functions that decide what the comparison bar says and shows, with plain values
 * and no widgets. Position and notice functions take counts and flags and return texts, lists of
 * candidate texts from long to short, or a yes or no. The staging tests turn a zero-based line
 * range into a git hunk, and the language tests merge two lists, sort them and look entries up by
 * id. Two helpers build the input values, and the tests share no state.
 */
#include <gtest/gtest.h>

#include "Comparison/ComparisonBarRules.h"

using namespace tavlon;
namespace Bar = tavlon::ComparisonBar;

namespace {

GitHunk hunkWithNewLines(qint64 id, qint64 lower, qint64 upper)
{
    GitHunk hunk;
    hunk.id = id;
    hunk.newRange = { lower, upper };
    return hunk;
}

Bar::LanguageEntry entry(
    const QString& id, const QString& name, SyntaxLanguage::Kind kind = SyntaxLanguage::Kind::builtIn)
{
    return { SyntaxLanguage { kind, id }, name };
}

TEST(ComparisonBarPositionTest, SummariesForEachCase)
{
    struct Case {
        std::int64_t count;
        // Zero-based index of the current change; the texts count from one, so index 1 of 2 reads
        // "Change 2 of 2". Without an index the text falls back to the count alone.
        std::optional<std::int64_t> current;
        const char* full;
        const char* shortForm;
    };
    const Case cases[] = {
        { 0, std::nullopt, "No differences", "0" }, { 1, std::nullopt, "1 Change", "1" },
        { 3, std::nullopt, "3 Changes", "3" }, { 2, 1, "Change 2 of 2", "2/2" },
        { 12345, 9999, "Change 10000 of 12345", "10000/12345" }, // no grouping separators
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(Bar::positionSummary(c.count, c.current), QString::fromUtf8(c.full));
        EXPECT_EQ(Bar::shortPositionSummary(c.count, c.current), QString::fromUtf8(c.shortForm));
    }
}

TEST(ComparisonBarPositionTest, ProgressTextLeadsTheFullCandidateOnly)
{
    // The progress text is joined to the longest candidate alone, so a label that runs short of
    // room drops the progress before it drops the position.
    EXPECT_EQ(Bar::positionCandidates(QStringLiteral("Reviewing 2 of 5"), 3, 0),
        (QList<QString> { QStringLiteral("Reviewing 2 of 5 \u00B7 Change 1 of 3"), QStringLiteral("Change 1 of 3"),
            QStringLiteral("1/3") }));
    EXPECT_EQ(Bar::positionCandidates(std::nullopt, 0, std::nullopt).first(), QStringLiteral("No differences"));
    // Either condition is enough: the flag, even with no changes, or a count of at least one.
    EXPECT_FALSE(Bar::canNavigateChanges(false, 0));
    EXPECT_TRUE(Bar::canNavigateChanges(true, 0));
    EXPECT_TRUE(Bar::canNavigateChanges(false, 1));
}

TEST(ComparisonBarNoticesTest, ThresholdsAndTexts)
{
    // The limit itself still wraps: 50000 gives no notice and 50001 does. With the first flag off,
    // the row count no longer matters.
    EXPECT_FALSE(Bar::showsWrapOffNotice(true, 50000));
    EXPECT_TRUE(Bar::showsWrapOffNotice(true, 50001));
    EXPECT_FALSE(Bar::showsWrapOffNotice(false, 50001));
    EXPECT_EQ(Bar::wrapOffHelp(), QStringLiteral("Soft wrap is skipped for files over 50000 lines."));
    EXPECT_TRUE(Bar::showsHighlightingOffNotice(true, true));
    EXPECT_FALSE(Bar::showsHighlightingOffNotice(false, true)); // highlighting switched off
    EXPECT_EQ(Bar::hiddenLinesCandidates(1234),
        (QList<QString> { QStringLiteral("1234 lines hidden"), QStringLiteral("1234 hidden") }));
    EXPECT_EQ(Bar::hiddenLinesHelp(1234), QStringLiteral("Show all 1234 hidden lines in this comparison"));
    // Comparing again writes nothing, and the help must not say it saves.
    EXPECT_FALSE(Bar::compareAgainHelp().contains(QStringLiteral("Save")));
    EXPECT_EQ(Bar::compareAgainHelp(), QStringLiteral("Compare the edited text again"));
}

TEST(ComparisonBarNoticesTest, PastedSidesFollowTheShownSides)
{
    const auto scratch = [](const QString& path) { return path.startsWith(QStringLiteral("/scratch/")); };
    EXPECT_EQ(Bar::pastedSides(true, "/scratch/left.txt", "/home/real.txt", false, scratch),
        (Bar::PastedSides { true, false }));
    // Swapped: the pasted original left file is shown on the right.
    EXPECT_EQ(Bar::pastedSides(true, "/scratch/left.txt", "/home/real.txt", true, scratch),
        (Bar::PastedSides { false, true }));
    // Both paths pass the scratch check here, yet neither side counts as pasted, because the first
    // flag is off.
    EXPECT_FALSE(Bar::pastedSides(false, "/scratch/left.txt", "/scratch/right.txt", false, scratch).any());
    EXPECT_EQ(Bar::replaceSideTitle(DiffPane::right), QStringLiteral("Open Right\u2026"));

    EXPECT_FALSE(Bar::showsCompareAgain(false, false, true, false));
    EXPECT_TRUE(Bar::showsCompareAgain(true, false, true, false));
    // This call and the next differ in the third argument alone, so that argument is what hides
    // the button here.
    EXPECT_FALSE(Bar::showsCompareAgain(false, true, true, true)); // pasted text
    EXPECT_TRUE(Bar::showsCompareAgain(false, true, false, true)); // not a two-file request
}

TEST(ComparisonBarApplyTest, HelpTexts)
{
    // Both flags are set, and the request to compare again wins over the text that offers to
    // apply.
    EXPECT_EQ(Bar::applyHelp(true, true, DiffPane::left),
        QStringLiteral("Compare again before applying \u2014 the changes on screen don't include your latest edits"));
    EXPECT_EQ(Bar::applyHelp(false, false, DiffPane::left), QStringLiteral("No change to apply"));
    EXPECT_EQ(Bar::applyHelp(false, true, DiffPane::left), QStringLiteral("Apply this change to the left file (Alt+Left)"));
    EXPECT_EQ(
        Bar::applyHelp(false, true, DiffPane::right), QStringLiteral("Apply this change to the right file (Alt+Right)"));
}

TEST(ComparisonBarStagingTest, HunkOfALineRange)
{
    const QList<GitHunk> hunks { hunkWithNewLines(0, 3, 6), hunkWithNewLines(1, 8, 12), hunkWithNewLines(2, 10, 10),
        hunkWithNewLines(3, 20, 20) };
    struct Case {
        std::int64_t lower;
        std::int64_t upper;
        std::optional<qint64> hunk;
    };
    const Case cases[] = {
        { 4, 7, 0 }, // git lines 5…7 share line 5 with [3, 6)
        { 6, 7, std::nullopt }, // git line 7: between the hunks
        { 7, 9, 1 }, // git lines 8…9 reach [8, 12)
        { 9, 9, 1 }, // a pure deletion at git line 10 lies inside [8, 12): the first hunk wins
        { 19, 19, 3 }, // a pure deletion at git line 20: the hunk with no new lines there
        { 18, 20, 3 }, // git lines 19…20 hold the empty range's start 20
        { 30, 30, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lower << "..<" << c.upper);
        const auto found = Bar::stagingHunk(hunks, c.lower, c.upper);
        // Stops the test on a mismatch, since the comparison below dereferences the expected id
        // and must not do so when there is none.
        ASSERT_EQ(found.has_value(), c.hunk.has_value());
        if (found) {
            EXPECT_EQ(found->id, *c.hunk);
        }
    }
    EXPECT_FALSE(Bar::stagingHunk({}, 0, 3));
}

TEST(ComparisonBarStagingTest, HelpTexts)
{
    EXPECT_EQ(Bar::stageHelp(true), QStringLiteral("Stage this hunk"));
    EXPECT_EQ(Bar::stageHelp(false), QStringLiteral("This change is already staged"));
    // Partly staged or not, the help says what the control does (the staged hunk is found under the
    // change either way).
    for (const auto state : { std::optional<StagingState>(), std::optional(StagingState::partial), std::optional(StagingState::staged) }) {
        EXPECT_EQ(Bar::unstageHelp(state, true), QStringLiteral("Unstage this hunk"));
        EXPECT_EQ(Bar::unstageHelp(state, false), QStringLiteral("This change isn't staged"));
    }
}

TEST(ComparisonBarLanguageTest, OneListSortedByName)
{
    // The catalogue holds two functions, not lists. Both return their entries out of order, so the
    // sorted result can't come from the input order.
    Bar::LanguageCatalogue catalogue;
    catalogue.builtIn = [] {
        return QList<Bar::LanguageEntry> { entry("yaml", "YAML"), entry("c", "C"), entry("cpp", "C++"),
            entry("swift", "Swift"), entry("objectivec", "Objective-C") };
    };
    catalogue.installed = [] {
        return QList<Bar::LanguageEntry> { entry("nim", "nim", SyntaxLanguage::Kind::custom),
            entry("swift", "Swift Custom", SyntaxLanguage::Kind::custom) };
    };
    QStringList names;
    for (const Bar::LanguageEntry& language : Bar::sortedLanguages(catalogue))
        names.append(language.displayName);
    // "nim" between "C++" and "Objective-C" shows that case is ignored; by character code it would
    // come after "YAML". Both entries with the id "swift" stay, as merging doesn't drop
    // duplicates.
    EXPECT_EQ(names, (QStringList { "C", "C++", "nim", "Objective-C", "Swift", "Swift Custom", "YAML" }));
    // The first language in that order with the id wins.
    const auto sorted = Bar::sortedLanguages(catalogue);
    // Two entries have this id. "Swift" sorts before "Swift Custom", so the built-in one is found.
    EXPECT_EQ(Bar::languageForSelection("swift", sorted)->kind, SyntaxLanguage::Kind::builtIn);
    EXPECT_EQ(Bar::languageForSelection("", sorted), std::nullopt);
    EXPECT_EQ(Bar::languageForSelection("gone", sorted), std::nullopt);
    // Neither function is set in a default catalogue, and the result is an empty list.
    EXPECT_TRUE(Bar::sortedLanguages({}).isEmpty());
}

TEST(ComparisonBarLanguageTest, AutomaticTitleAndTooltipName)
{
    const QList<Bar::LanguageEntry> languages { entry("yaml", "YAML") };
    const std::optional<SyntaxLanguage> yaml = SyntaxLanguage { SyntaxLanguage::Kind::builtIn, "yaml" };
    const std::optional<SyntaxLanguage> ruby = SyntaxLanguage { SyntaxLanguage::Kind::builtIn, "ruby" };
    EXPECT_EQ(Bar::automaticLanguageTitle(std::nullopt, yaml, std::nullopt, languages), "Automatic (YAML)");
    // "ruby" has no entry in the list, so its title doesn't depend on finding one there.
    EXPECT_EQ(Bar::automaticLanguageTitle(std::nullopt, std::nullopt, ruby, languages), "Automatic (Ruby)");
    // With a language in the first argument, the automatic entry no longer names the detected one.
    EXPECT_EQ(Bar::automaticLanguageTitle(yaml, yaml, std::nullopt, languages), "Automatic");
    EXPECT_EQ(Bar::automaticLanguageTitle(std::nullopt, std::nullopt, std::nullopt, languages), "Automatic");
    EXPECT_EQ(Bar::effectiveLanguageName(std::nullopt, std::nullopt, languages), "Plain Text");
    EXPECT_EQ(Bar::effectiveLanguageName(std::nullopt, yaml, languages), "YAML");
    EXPECT_EQ(Bar::languageSelection(yaml), "yaml");
    EXPECT_EQ(Bar::languageSelection(std::nullopt), "");
}

} // namespace
