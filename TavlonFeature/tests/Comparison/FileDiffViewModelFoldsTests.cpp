#include <gtest/gtest.h>

#include <memory>

#include "ComparisonModelFixture.h"
#include "RowModel/CollapsedSpanSource.h"
#include "RowModel/DiffDocumentBuilder.h"

using namespace tavlon;
using tavlon::testing::ComparisonModelTest;

namespace {

// 60 lines with lines 20 and 40 changed: with three rows of context every layout has three
// foldable runs (ids 0, 1, 2): rows 0..<17, 24..<37 and 44..<60 of the side-by-side panes.
std::vector<std::int64_t> ids(const std::vector<FoldRow>& folds)
{
    std::vector<std::int64_t> result;
    for (const FoldRow& fold : folds)
        result.push_back(fold.id);
    return result;
}

std::vector<std::int64_t> ids(const std::vector<OpenFold>& folds)
{
    std::vector<std::int64_t> result;
    for (const OpenFold& fold : folds)
        result.push_back(fold.id);
    return result;
}

class FoldsTest : public ComparisonModelTest {
protected:
    FoldsTest() { settings.setCollapseContext(3); }

    // The sixty-line comparison, folded by default.
    std::unique_ptr<FileDiffViewModel> foldedModel()
    {
        settings.setCollapseUnchanged(CollapseDefault::always);
        auto model = loadedModel(sixtyLines(), sixtyLinesChanged());
        EXPECT_TRUE(model->collapseUnchanged());
        return model;
    }
};

} // namespace

TEST_F(FoldsTest, TheAutomaticDefaultFoldsFrom800RowsWhenAQuarterIsHidden)
{
    // `added` new lines on top of `unchanged` shared lines: the longest document has
    // added + unchanged rows, and one run of all the unchanged rows hides unchanged - 3 of them.
    struct Case {
        int added;
        int unchanged;
        bool folds;
    };
    const Case cases[] = {
        { 597, 203, true }, // 800 rows, 200 hidden
        { 596, 203, false }, // 799 rows
        { 598, 202, false }, // 800 rows, 199 hidden
    };
    settings.setCollapseContext(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        const QByteArray shared = numberedLines("same", 0, c.unchanged);
        auto model = loadedModel(shared, numberedLines("new", 0, c.added) + shared);
        EXPECT_EQ(model->rawMaxRowCount(), c.added + c.unchanged);
        EXPECT_EQ(model->plans().maxHiddenRowCount(), c.unchanged - 3);
        EXPECT_TRUE(model->didResolveCollapse());
        EXPECT_FALSE(model->isResolvingCollapse());
        EXPECT_EQ(model->collapseUnchanged(), c.folds);
        EXPECT_EQ(model->leftDocument()->folds.size(), c.folds ? 1u : 0u);
        EXPECT_EQ(model->hiddenLineCount(), c.folds ? c.unchanged : 0) << "a band hides every line of its run";
    }
}

TEST_F(FoldsTest, TheAlwaysAndNeverDefaultsAndTheDecisionBeingMadeOnce)
{
    settings.setCollapseUnchanged(CollapseDefault::always);
    // Nothing to fold: "always" still starts open.
    EXPECT_FALSE(loadedModel("a\n", "b\n")->collapseUnchanged());

    settings.setCollapseUnchanged(CollapseDefault::never);
    auto model = loadedModel(sixtyLines(), sixtyLinesChanged());
    EXPECT_FALSE(model->collapseUnchanged());
    EXPECT_EQ(model->plans().runIDs().size(), 3u);
    EXPECT_TRUE(model->leftDocument()->folds.empty());
    EXPECT_EQ(model->leftDocument()->openFolds.size(), 3u);

    // Later loads keep the default and the overrides, whatever the settings say by then.
    model->setFoldOpen(1, false);
    settings.setCollapseUnchanged(CollapseDefault::always);
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_FALSE(model->collapseUnchanged());
    EXPECT_EQ(model->overriddenFolds(), (std::set<std::int64_t> { 1 }));
    EXPECT_EQ(ids(model->leftDocument()->folds), (std::vector<std::int64_t> { 1 }));
}

TEST_F(FoldsTest, FoldOverridesFlipTheDefaultAndTogglingTheDefaultClearsThem)
{
    auto model = foldedModel();
    EXPECT_EQ(ids(model->leftDocument()->folds), (std::vector<std::int64_t> { 0, 1, 2 }));
    EXPECT_EQ(model->leftDocument()->rowCount(), 60 - 37);

    const std::int64_t generation = model->modelGeneration();
    model->setFoldOpen(1, true);
    EXPECT_EQ(model->modelGeneration(), generation) << "setting a fold does not rebuild";
    EXPECT_TRUE(model->isFoldOpen(1));
    EXPECT_EQ(model->overriddenFolds(), (std::set<std::int64_t> { 1 }));
    model->rebuildDocuments();
    EXPECT_EQ(ids(model->leftDocument()->folds), (std::vector<std::int64_t> { 0, 2 }));
    EXPECT_EQ(ids(model->leftDocument()->openFolds), (std::vector<std::int64_t> { 1 }));

    // Closing it again matches the default: no override remains.
    model->setFoldOpen(1, false);
    EXPECT_TRUE(model->overriddenFolds().empty());
    model->setFoldOpen(0, true);

    changes.clear();
    model->setCollapseUnchanged(false);
    EXPECT_TRUE(model->overriddenFolds().empty());
    EXPECT_EQ(count(Field::modelGeneration), 1);
    for (const std::int64_t id : { 0, 1, 2 })
        EXPECT_TRUE(model->isFoldOpen(id)) << id;
    EXPECT_TRUE(model->leftDocument()->folds.empty());
    EXPECT_EQ(model->hiddenLineCount(), 0);

    // Writing the same default again rebuilds nothing.
    changes.clear();
    model->setCollapseUnchanged(false);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(FoldsTest, OpeningAndClosingAllFoldsRebuildsOnlyWhenSomethingChanges)
{
    auto model = foldedModel();
    changes.clear();
    model->setAllFoldsOpen(true);
    model->setAllFoldsOpen(true);
    EXPECT_EQ(count(Field::modelGeneration), 1);
    EXPECT_EQ(model->overriddenFolds(), (std::set<std::int64_t> { 0, 1, 2 }));
    EXPECT_TRUE(model->leftDocument()->folds.empty());
    EXPECT_EQ(model->maxRowCount(), model->rawMaxRowCount());

    model->setAllFoldsOpen(false);
    EXPECT_TRUE(model->overriddenFolds().empty());
    EXPECT_EQ(count(Field::modelGeneration), 2);
    EXPECT_EQ(model->leftDocument()->folds.size(), 3u);

    // Without runs there is nothing to open.
    auto small = loadedModel("a\n", "b\n");
    small->setAllFoldsOpen(!small->collapseUnchanged());
    EXPECT_TRUE(small->overriddenFolds().empty());
}

TEST_F(FoldsTest, AFoldIdAppliesToTheSameRunInAllFivePlans)
{
    auto model = foldedModel();
    model->setFoldOpen(2, true);
    model->rebuildDocuments();
    // Each layout's documents, built when it is shown, have the same fold open.
    model->setViewMode(DiffViewMode::fluid);
    for (const auto& document : { model->fluidLeftDocument(), model->fluidRightDocument() }) {
        EXPECT_EQ(ids(document->folds), (std::vector<std::int64_t> { 0, 1 }));
        EXPECT_EQ(ids(document->openFolds), (std::vector<std::int64_t> { 2 }));
    }
    model->setViewMode(DiffViewMode::unified);
    EXPECT_EQ(ids(model->unifiedDocument()->folds), (std::vector<std::int64_t> { 0, 1 }));
    EXPECT_EQ(ids(model->unifiedDocument()->openFolds), (std::vector<std::int64_t> { 2 }));
    model->setViewMode(DiffViewMode::blocks);
    for (const auto& document : { model->leftDocument(), model->rightDocument() }) {
        EXPECT_EQ(ids(document->folds), (std::vector<std::int64_t> { 0, 1 }));
        EXPECT_EQ(ids(document->openFolds), (std::vector<std::int64_t> { 2 }));
    }

    const CollapsePlans expected = model->plans().removingRuns({ 2 });
    EXPECT_EQ(model->activePlans(), expected);
    model->setViewMode(DiffViewMode::unified);
    EXPECT_EQ(&model->activePlan(DiffPane::right), &model->activePlans().unified);
    EXPECT_EQ(model->hiddenLineCount(), 17 + 13);
}

TEST_F(FoldsTest, ShownDocumentsFollowTheActivePlans)
{
    auto model = foldedModel();
    // Run 0 (rows 0..<17) shrinks to a band of three rows, so everything after it moves up 14.
    // (A copy: the switch below lets go of the blocks layout's documents.)
    const PaneDocument left = *model->leftDocument();
    EXPECT_EQ(left.rowText(3), QStringLiteral("line 17"));
    EXPECT_EQ(left.rowCount(), 60 - 14 - 10 - 13);
    EXPECT_EQ(model->hiddenLineCount(), 17 + 13 + 16);
    // The unified layout has the most rows, counted before its documents are built.
    const std::int64_t rows = model->maxRowCount();
    EXPECT_EQ(model->rawMaxRowCount(), 62);
    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(model->unifiedDocument());
    EXPECT_EQ(rows, model->unifiedDocument()->rowCount());
    EXPECT_EQ(model->maxRowCount(), rows);
    EXPECT_EQ(model->rawMaxRowCount(), 62);
    model->setViewMode(DiffViewMode::blocks);

    // The blocks sit on the shown rows, with their lengths kept.
    const std::vector<ChangeBlock> blocks = model->displayedBlocks(false);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].leftRows, (RowRange { 6, 7 }));
    EXPECT_EQ(blocks[1].rightRows, (RowRange { 16, 17 }));
    EXPECT_EQ(left.rowText(16), QStringLiteral("line 40"));
    EXPECT_EQ(model->rightDocument()->rowText(16), QStringLiteral("LINE 40"));
    EXPECT_EQ(model->displayedBlocks(true).size(), 2u);
    // Each block of either layout starts at the folded row of its first row, on both sides.
    for (const bool fluid : { false, true }) {
        const std::vector<ChangeBlock>& raw = fluid ? model->fluidOutline().blocks : model->alignment()->blocks;
        const CollapsePlan& leftPlan = fluid ? model->activePlans().fluidLeft : model->activePlans().blocksLeft;
        const CollapsePlan& rightPlan = fluid ? model->activePlans().fluidRight : model->activePlans().blocksRight;
        const std::vector<ChangeBlock> shown = model->displayedBlocks(fluid);
        ASSERT_EQ(shown.size(), raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            EXPECT_EQ(shown[i].leftRows, leftPlan.displayRows(raw[i].leftRows)) << fluid << " " << i;
            EXPECT_EQ(shown[i].rightRows, rightPlan.displayRows(raw[i].rightRows)) << fluid << " " << i;
            EXPECT_EQ(shown[i].hunk, raw[i].hunk);
        }
    }

    // With every fold open the blocks are those of the maps.
    model->setAllFoldsOpen(true);
    EXPECT_EQ(model->displayedBlocks(false), model->alignment()->blocks);
    EXPECT_EQ(model->displayedBlocks(true), model->fluidOutline().blocks);
}

TEST_F(FoldsTest, FoldLinesGivesTheRealLinesAFoldHides)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    // The addition gives the left blocks pane two filler rows (2 and 3).
    auto model = loadedModel("a\nb\nc\n", "a\nb\nX\nY\nc\n");
    ASSERT_TRUE(model->rawLeftDocument()->rows[2].isFiller());

    FoldRow fold;
    fold.hiddenRows = { 0, 5 };
    EXPECT_EQ(model->foldLines(DiffPane::left, fold, false), (QStringList { "a", "b", "c" }));
    EXPECT_EQ(model->foldLines(DiffPane::right, fold, false), (QStringList { "a", "b", "X", "Y", "c" }));
    fold.hiddenRows = { 3, 99 };
    EXPECT_EQ(model->foldLines(DiffPane::left, fold, false), (QStringList { "c" }));

    // The fluid layout's rows have no fillers; they are read whichever layout the model shows
    // (a pane still showing them while the model has switched asks for them), and their map is
    // built when it is missing.
    fold.hiddenRows = { 1, 3 };
    EXPECT_EQ(model->foldLines(DiffPane::left, fold, true), (QStringList { "b", "c" }));
    EXPECT_EQ(model->foldLines(DiffPane::right, fold, true), (QStringList { "b", "X" }));
    for (const DiffViewMode mode : { DiffViewMode::fluid, DiffViewMode::unified }) {
        model->setViewMode(mode);
        EXPECT_EQ(model->foldLines(DiffPane::left, fold, true), (QStringList { "b", "c" }));
        EXPECT_EQ(model->foldLines(DiffPane::left, fold, false), (QStringList { "b" }));
        if (mode == DiffViewMode::fluid)
            EXPECT_FALSE(model->fluidMap()) << "the fluid documents' own rows are read, no map built beside them";
    }
}

TEST_F(FoldsTest, AChangedContextTakesEffectAtTheNextLoad)
{
    auto model = foldedModel();
    const CollapsePlans before = model->plans();
    settings.setCollapseContext(0);
    model->rebuildDocuments();
    EXPECT_EQ(model->plans(), before);

    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_NE(model->plans(), before);
    EXPECT_EQ(model->plans().blocksLeft.runs().front().rows, (RowRange { 0, 20 }));
}

TEST_F(FoldsTest, SpanSourcesAreTheRawHighlightersUntilAFoldIsClosed)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    // Line 40 becomes three lines, so the fluid panes have fewer rows above the last fold than the
    // side-by-side panes and their plans differ.
    auto model = loadedModel(sixtyLines(),
        numberedLines("line", 0, 20) + "LINE 20\n" + numberedLines("line", 21, 40) + "NEW\nNEW\nNEW\n"
            + numberedLines("line", 41, 60));
    EXPECT_EQ(model->highlighter(), model->rawHighlighter());
    // The unified span source comes with the unified map, when that layout is first shown.
    EXPECT_FALSE(model->unifiedHighlighter());
    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(model->rawUnifiedHighlighter());
    EXPECT_EQ(model->unifiedHighlighter(), model->rawUnifiedHighlighter());
    model->setViewMode(DiffViewMode::blocks);

    model->setAllFoldsOpen(false);
    auto blocks = std::dynamic_pointer_cast<CollapsedSpanSource>(model->highlighter());
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->base(), model->rawHighlighter());
    EXPECT_EQ(blocks->left(), model->activePlans().blocksLeft);
    EXPECT_EQ(blocks->right(), model->activePlans().blocksRight);
    // Shown row 6 is raw row 20, the first change.
    EXPECT_EQ(model->highlighter()->spans(6, DiffPane::right), model->rawHighlighter()->spans(20, DiffPane::right));
    auto unified = std::dynamic_pointer_cast<CollapsedSpanSource>(model->unifiedHighlighter());
    ASSERT_TRUE(unified);
    EXPECT_EQ(unified->left(), model->activePlans().unified);

    // The fluid layout maps its rows through its own plans, also when it is entered later.
    ASSERT_NE(model->activePlans().fluidLeft, model->activePlans().blocksLeft);
    model->setViewMode(DiffViewMode::fluid);
    auto fluid = std::dynamic_pointer_cast<CollapsedSpanSource>(model->highlighter());
    ASSERT_TRUE(fluid);
    EXPECT_EQ(fluid->left(), model->activePlans().fluidLeft);
    EXPECT_EQ(fluid->right(), model->activePlans().fluidRight);
}

// The fluid panes show each file line after line, without fillers: a row there is a line of its
// file, not a row of the side-by-side layout. Each changed line is coloured against its partner
// whichever layout shows it, folded or not, and whichever layout was shown first.
TEST_F(FoldsTest, FluidPanesColourTheLinesTheyShow)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    // A removed line above a changed pair, and one added line above another: the fluid rows of
    // the changed lines are not their side-by-side rows.
    const QByteArray left = numberedLines("line", 0, 20) + "gone\nold word\n" + numberedLines("line", 20, 40)
        + "stays one\n" + numberedLines("line", 40, 60);
    const QByteArray right = numberedLines("line", 0, 20) + "new word\n" + numberedLines("line", 20, 40)
        + "brand new\nstays two\n" + numberedLines("line", 40, 60);
    for (const DiffViewMode first : { DiffViewMode::blocks, DiffViewMode::fluid }) {
        settings.setViewMode(first);
        auto model = loadedModel(left, right);
        const AlignmentMap& alignment = *model->alignment();
        const auto expectSpans = [&](const char* what) {
            for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
                const TextFile& file = pane == DiffPane::left ? *model->leftFile() : *model->rightFile();
                const CollapsePlan& plan = pane == DiffPane::left ? model->activePlans().fluidLeft
                                                                  : model->activePlans().fluidRight;
                // Fluid row r shows line r; with folds closed, shown rows map back through the plan.
                for (std::int64_t line = 0; line < std::int64_t(file.lines.size()); ++line) {
                    std::optional<std::int64_t> shownRow;
                    for (std::int64_t r = 0; r <= line && !shownRow; ++r)
                        if (plan.sourceRow(r) == line)
                            shownRow = r;
                    if (!shownRow)
                        continue;
                    const std::optional<std::int64_t> row = alignment.row(line, pane);
                    ASSERT_TRUE(row);
                    EXPECT_EQ(model->highlighter()->spans(*shownRow, pane), model->rawHighlighter()->spans(*row, pane))
                        << what << ", pane " << int(pane) << ", line " << line;
                    EXPECT_EQ(model->highlighter()->carets(*shownRow, pane), model->rawHighlighter()->carets(*row, pane))
                        << what << ", pane " << int(pane) << ", line " << line;
                }
            }
        };
        model->setViewMode(DiffViewMode::fluid);
        // "new word" is line 20 of the right file; beside the removed line it stands one row lower.
        EXPECT_EQ(model->highlighter()->spans(20, DiffPane::right), (std::vector<InlineSpan> { { 0, 3 } }));
        expectSpans("open");
        model->setAllFoldsOpen(false);
        ASSERT_FALSE(model->activePlans().fluidRight.runs().empty());
        expectSpans("folded");
        model->setViewMode(DiffViewMode::blocks);
        model->setAllFoldsOpen(true);
        // Back in the side-by-side layout its rows are the alignment's again.
        EXPECT_EQ(model->highlighter(), model->rawHighlighter());
    }
    // Too short to fold: both layouts have the same (empty) plans.
    settings.setViewMode(DiffViewMode::blocks);
    auto small = loadedModel("gone\nold word\n", "new word\n");
    ASSERT_TRUE(small->activePlans().blocksLeft.runs().empty() && small->activePlans().fluidLeft.runs().empty());
    EXPECT_EQ(small->highlighter()->spans(0, DiffPane::right), std::vector<InlineSpan> {});
    small->setViewMode(DiffViewMode::fluid);
    EXPECT_EQ(small->highlighter()->spans(0, DiffPane::right), (std::vector<InlineSpan> { { 0, 3 } }));
    EXPECT_EQ(small->highlighter()->spans(1, DiffPane::left), (std::vector<InlineSpan> { { 0, 3 } }));
}

TEST_F(FoldsTest, AFailedLoadEmptiesThePlans)
{
    auto model = foldedModel();
    folder.write("right.txt", QByteArray("bin\0ary", 7));
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_EQ(model->state().kind(), ComparisonState::Kind::binary);
    EXPECT_EQ(model->plans(), CollapsePlans {});
    EXPECT_EQ(model->activePlans(), CollapsePlans {});
    EXPECT_EQ(model->hiddenLineCount(), 0);
    EXPECT_EQ(model->maxRowCount(), 0);
    EXPECT_TRUE(model->displayedBlocks(false).empty());
    // Nothing to rebuild from.
    const std::int64_t generation = model->modelGeneration();
    model->rebuildDocuments();
    EXPECT_EQ(model->modelGeneration(), generation);
}

// A long comparison's loads make its plans and folded documents off the main thread for the fold
// state of the moment they start; what the user changes while one runs (a fold opened, the layout,
// the context) is what the panes show once it is applied, and a re-compare keeps the user's folds.
TEST_F(FoldsTest, ALongComparisonShowsTheFoldsAsTheyAreWhenItsLoadIsApplied)
{
    settings.setCollapseUnchanged(CollapseDefault::always);
    // Over 2 MiB together, lines 2,000 and 6,000 changed: three folds.
    const QByteArray prefix = "an unchanged line of a long pair " + QByteArray(90, 'x');
    const QByteArray left = numberedLines(prefix, 0, 10000);
    const QByteArray right = numberedLines(prefix, 0, 2000) + "caf\xc3\xa9\r\n" + numberedLines(prefix, 2001, 6000)
        + "changed\n" + numberedLines(prefix, 6001, 10000);
    ASSERT_GT(left.size() + right.size(), comparisonProgressThreshold);
    auto model = loadedModel(left, right);
    ComparisonLoadInput whole;
    whole.leftPath = model->leftURL();
    whole.rightPath = model->rightURL();
    const ComparisonLoadOutcome all = ComparisonLoad::compute(whole);
    ASSERT_TRUE(all.left && all.right && all.unifiedDocument);
    ASSERT_EQ(model->plans().runIDs(), (std::unordered_set<std::int64_t> { 0, 1, 2 }));
    // The shown documents are the whole ones folded under the model's plans and folds.
    const auto expectShown = [&](std::vector<std::int64_t> closed) {
        const std::unordered_set<std::int64_t> open
            = ComparisonLoad::openRunIDs(model->plans(), model->collapseUnchanged(), model->overriddenFolds());
        const CollapsePlans& plans = model->plans();
        const CollapsePlans active = plans.removingRuns(open);
        EXPECT_EQ(model->activePlans(), active);
        if (model->viewMode() == DiffViewMode::unified) {
            ASSERT_TRUE(model->unifiedDocument());
            EXPECT_EQ(ids(model->unifiedDocument()->folds), closed);
            EXPECT_EQ(*model->unifiedDocument(),
                DiffDocumentBuilder::collapsedUnified(
                    *all.unifiedDocument, active.unified, CollapsePlans::runs(plans.unified.runs(), open)));
            return;
        }
        ASSERT_TRUE(model->leftDocument() && model->rightDocument());
        EXPECT_EQ(ids(model->leftDocument()->folds), closed);
        EXPECT_EQ(*model->leftDocument(),
            DiffDocumentBuilder::collapsed(*all.left, active.blocksLeft, CollapsePlans::runs(plans.blocksLeft.runs(), open)));
        EXPECT_EQ(*model->rightDocument(),
            DiffDocumentBuilder::collapsed(*all.right, active.blocksRight, CollapsePlans::runs(plans.blocksRight.runs(), open)));
    };
    expectShown({ 0, 1, 2 });

    // A fold opened while a re-compare runs stays open.
    model->load();
    model->setFoldOpen(1, true);
    model->rebuildDocuments();
    ASSERT_TRUE(waitForLoad(*model));
    EXPECT_EQ(model->overriddenFolds(), (std::set<std::int64_t> { 1 }));
    expectShown({ 0, 2 });

    // A whitespace rule compares again with that fold still open.
    model->setWhitespace(DiffOptions::Whitespace::ignoreTrailing);
    ASSERT_TRUE(waitForLoad(*model));
    expectShown({ 0, 2 });

    // A context changed while a load runs is the one its plans have.
    model->load();
    settings.setCollapseContext(0);
    ASSERT_TRUE(waitForLoad(*model));
    EXPECT_EQ(model->plans(),
        CollapsePlans(all.alignment.get(), &all.fluidOutline, &all.unifiedOutline, 0, DiffSettings::collapseMinimumRun));
    expectShown({ 0, 2 });

    // A layout switched to while a load runs gets its own folded documents.
    model->load();
    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(waitForLoad(*model));
    expectShown({ 0, 2 });
    EXPECT_FALSE(model->rawLeftDocument() || model->rawUnifiedDocument());
}
