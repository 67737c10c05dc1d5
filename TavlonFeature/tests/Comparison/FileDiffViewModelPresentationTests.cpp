#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QSettings>

#include <expected>

#include "ComparisonModelFixture.h"
#include "Jobs/PaneLabel.h"
#include "Review/PairsReviewScanner.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "Sessions/ScratchComparison.h"

using namespace tavlon;
using tavlon::testing::BaseDirectoryOverride;
using tavlon::testing::ComparisonModelTest;
using tavlon::testing::shownRowText;
using LineReveal = FileDiffViewModel::LineReveal;
using ScrollRequest = FileDiffViewModel::ScrollRequest;

namespace {

// Three separate changed lines.
const QByteArray threeChangesBefore = "a\nb\nc\nd\ne\nf\ng\nh\ni\n";
const QByteArray threeChangesAfter = "a\nB\nc\nd\nE\nf\ng\nH\ni\n";

constexpr char viewModeKey[] = "dev.hollowmere.tavlon.diff.viewMode";

class PresentationTest : public ComparisonModelTest {
protected:
    // Gives the model's panes these lines and marks the right pane edited.
    void editRightPane(FileDiffViewModel& model, const QStringList& rightLines)
    {
        model.setPaneContentProvider(
            [rightLines](DiffPane pane) { return pane == DiffPane::right ? rightLines : QStringList { "unused" }; },
            &editor);
        model.setDirty(true, DiffPane::right);
    }

    QObject editor;
};

// A deferred source's rows read a run of `rowsAtOnce` at a time, the runs put back together: the
// text and row starts the search reads it in when no match can leave a row.
SearchSource::Text readInRuns(const SearchSource& source, std::int64_t rowsAtOnce)
{
    SearchSource::Text whole;
    const SearchSource::Rows rows = source.opened();
    for (std::int64_t first = 0; first < rows.count; first += rowsAtOnce) {
        const SearchSource::Text run = rows.read(first, std::min(rows.count, first + rowsAtOnce), {});
        for (const std::int64_t start : run.rowStarts)
            whole.rowStarts.push_back(whole.text.size() + start);
        whole.text += run.text;
    }
    return whole;
}

} // namespace

TEST_F(PresentationTest, ChangingTheViewModeOfACleanComparisonScrollsToTheCurrentBlock)
{
    auto model = loadedModel(threeChangesBefore, threeChangesAfter);
    model->selectBlock(2, true);
    const std::int64_t nonce = model->scrollNonce();

    changes.clear();
    model->setViewMode(DiffViewMode::blocks);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(settings.defaults().contains(viewModeKey)) << "an equal mode writes no setting";

    model->setViewMode(DiffViewMode::unified);
    EXPECT_EQ(model->viewMode(), DiffViewMode::unified);
    EXPECT_EQ(settings.viewMode(), DiffViewMode::unified);
    EXPECT_EQ(settings.defaults().value(viewModeKey).toString(), QStringLiteral("unified"));
    EXPECT_EQ(count(Field::scrollRequest), 1);
    EXPECT_EQ(model->scrollRequest(), (ScrollRequest { 2, nonce + 1, false }));
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(count(Field::modelGeneration), 0);

    // Soft wrap of a clean comparison only re-lays out the editors.
    model->setSoftWrap(!model->softWrap());
    EXPECT_FALSE(model->isLoading());
}

TEST_F(PresentationTest, ChangingTheViewModeWithEditsComparesTheEditedTextAgainAndKeepsTheBlock)
{
    auto model = loadedModel(threeChangesBefore, threeChangesAfter);
    model->selectBlock(1, true);
    editRightPane(*model, { "a", "B", "c", "d", "E", "f", "g", "h", "i", "j" });

    model->setViewMode(DiffViewMode::fluid);
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(waitForLoad(*model));
    EXPECT_TRUE(model->builtFromEditedText());
    EXPECT_EQ(model->changeBlockCount(), 3); // B, E and the added j
    EXPECT_EQ(model->currentBlockIndex(), 1);

    // Fewer blocks than the remembered index: the last one.
    model->selectBlock(2, true);
    editRightPane(*model, { "a", "B", "c", "d", "e", "f", "g", "h", "i" });
    model->setSoftWrap(!model->softWrap());
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(waitForLoad(*model));
    EXPECT_EQ(model->changeBlockCount(), 1);
    EXPECT_EQ(model->currentBlockIndex(), 0);
}

// A layout gets its documents when it is shown, the same as a load of every layout gives, and only
// the shown layout keeps its documents: a switch lets go of the others (nothing else holds them),
// and showing a layout again builds them again, however often the user goes back and forth.
TEST_F(PresentationTest, ALayoutGetsItsDocumentsWhenShownAndOnlyTheShownOneKeepsThem)
{
    auto model = loadedModel(threeChangesBefore, threeChangesAfter + "j\n");
    ComparisonLoadInput input;
    input.leftPath = model->leftURL();
    input.rightPath = model->rightURL();
    const ComparisonLoadOutcome all = ComparisonLoad::compute(input);
    ASSERT_TRUE(all.left && all.fluidLeft && all.unifiedDocument);

    ASSERT_TRUE(model->leftDocument() && model->rightDocument());
    EXPECT_FALSE(model->fluidLeftDocument() || model->fluidRightDocument() || model->unifiedDocument());
    // Nor are the rows of their maps: the outlines give the folds and counts.
    EXPECT_FALSE(model->fluidMap() || model->unifiedMap());
    const std::int64_t rows = model->maxRowCount();
    EXPECT_EQ(rows, all.unifiedDocument->rowCount()) << "the unified layout's rows count before it is built";
    const std::optional<SyntaxLanguage> language = model->documentLanguage();

    const auto expectOnly = [&](DiffViewMode shown) {
        SCOPED_TRACE(static_cast<int>(shown));
        const bool blocks = shown == DiffViewMode::blocks;
        const bool fluid = shown == DiffViewMode::fluid;
        const bool unified = shown == DiffViewMode::unified;
        EXPECT_EQ(bool(model->rawLeftDocument()) && bool(model->rawRightDocument()), blocks);
        EXPECT_EQ(bool(model->leftDocument()) || bool(model->rightDocument()), blocks);
        EXPECT_EQ(bool(model->rawFluidLeftDocument()) && bool(model->rawFluidRightDocument()), fluid);
        EXPECT_EQ(bool(model->fluidLeftDocument()) || bool(model->fluidRightDocument()), fluid);
        EXPECT_EQ(bool(model->rawUnifiedDocument()), unified);
        EXPECT_EQ(bool(model->unifiedDocument()), unified);
        if (blocks) {
            EXPECT_EQ(*model->leftDocument(), *all.left);
            EXPECT_EQ(*model->rightDocument(), *all.right);
        } else if (fluid) {
            EXPECT_EQ(*model->fluidLeftDocument(), *all.fluidLeft);
            EXPECT_EQ(*model->fluidRightDocument(), *all.fluidRight);
            // The fluid rows are the unfolded documents' alone: no map is kept beside them.
            EXPECT_EQ(model->rawFluidLeftDocument()->rows, all.fluidMap->leftRows);
            EXPECT_EQ(model->rawFluidRightDocument()->rows, all.fluidMap->rightRows);
        } else {
            EXPECT_EQ(*model->unifiedDocument(), *all.unifiedDocument);
            ASSERT_TRUE(model->unifiedMap());
            EXPECT_EQ(model->unifiedMap()->rows, all.unifiedMap->rows);
        }
        EXPECT_EQ(model->maxRowCount(), rows);
        EXPECT_EQ(model->documentLanguage(), language);
        EXPECT_FALSE(model->fluidMap()) << "no fluid map beside the fluid documents, nor once the layout is left";
    };

    const std::weak_ptr<const PaneDocument> blocksLeft = model->rawLeftDocument();
    changes.clear();
    model->setViewMode(DiffViewMode::fluid);
    expectOnly(DiffViewMode::fluid);
    EXPECT_TRUE(blocksLeft.expired()) << "the blocks layout's text is let go, not kept beside the fluid one";
    EXPECT_FALSE(model->unifiedMap()) << "a layout's map is built when it is first shown";
    EXPECT_EQ(count(Field::modelGeneration), 0) << "the shown layout's panes are not reloaded";
    EXPECT_EQ(count(Field::rawLeftDocument), 1) << "letting go of a layout's documents is announced";
    EXPECT_EQ(count(Field::leftDocument), 1);

    for (const DiffViewMode mode : { DiffViewMode::unified, DiffViewMode::blocks, DiffViewMode::unified,
             DiffViewMode::fluid, DiffViewMode::blocks }) {
        model->setViewMode(mode);
        expectOnly(mode);
    }

    // A load started in one layout and applied in another builds the documents of the one shown
    // and keeps no other layout's.
    auto reloaded = makeModel(model->leftURL(), model->rightURL());
    reloaded->setViewMode(DiffViewMode::blocks);
    reloaded->load();
    reloaded->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(waitForLoad(*reloaded));
    ASSERT_TRUE(reloaded->unifiedDocument());
    EXPECT_EQ(*reloaded->unifiedDocument(), *all.unifiedDocument);
    EXPECT_FALSE(reloaded->fluidLeftDocument() || reloaded->fluidMap() || reloaded->rawLeftDocument()
        || reloaded->leftDocument());
    EXPECT_EQ(reloaded->documentLanguage(), language);
    ASSERT_TRUE(reloaded->unifiedMap() && reloaded->unifiedHighlighter());
    EXPECT_EQ(reloaded->unifiedMap()->rows, all.unifiedMap->rows);

    // A load in the blocks layout drops the maps the last load's layouts built.
    model->setViewMode(DiffViewMode::blocks);
    model->load();
    ASSERT_TRUE(waitForLoad(*model));
    EXPECT_FALSE(model->fluidMap() || model->unifiedMap() || model->unifiedHighlighter());
    EXPECT_EQ(model->maxRowCount(), rows);
    // A unified line lookup builds the map it reads.
    for (std::size_t row = 0; row < all.unifiedMap->rows.size(); ++row) {
        if (const std::optional<std::int32_t> line = all.unifiedMap->rows[row].bLine) {
            EXPECT_EQ(model->unifiedRow(*line, DiffPane::right), static_cast<std::int64_t>(row)) << *line;
        }
    }
    EXPECT_TRUE(model->unifiedMap());
}

// A fold opened while another layout is shown is open in the documents a switch back builds.
TEST_F(PresentationTest, FoldsOpenedInOneLayoutShowInTheDocumentsBuiltAtASwitch)
{
    settings.setCollapseContext(3);
    settings.setCollapseUnchanged(CollapseDefault::always);
    auto model = loadedModel(sixtyLines(), sixtyLinesChanged());
    ASSERT_EQ(model->leftDocument()->folds.size(), 3u);
    const PaneDocument folded = *model->leftDocument();

    model->setViewMode(DiffViewMode::fluid);
    model->revealLine(30, DiffPane::left);
    ASSERT_EQ(model->fluidLeftDocument()->folds.size(), 2u);
    model->setViewMode(DiffViewMode::blocks);
    ASSERT_TRUE(model->leftDocument());
    EXPECT_EQ(model->leftDocument()->folds.size(), 2u);
    EXPECT_EQ(model->leftDocument()->rowCount(), folded.rowCount() + 13 - 3);

    model->setAllFoldsOpen(false);
    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(model->unifiedDocument());
    EXPECT_EQ(model->unifiedDocument()->folds.size(), 3u);
    model->setViewMode(DiffViewMode::blocks);
    EXPECT_EQ(*model->leftDocument(), folded);
}

// With folding off, a layout shown at a switch holds its whole documents once: the shown documents
// are the unfolded ones themselves, listing every run as an open fold, equal to the whole documents
// with their runs opened. Closing a fold folds a copy; opening it again shows the unfolded ones.
TEST_F(PresentationTest, ALayoutShownUnfoldedIsItsWholeDocumentsWithEveryRunOpen)
{
    settings.setCollapseContext(3);
    settings.setCollapseUnchanged(CollapseDefault::never);
    auto model = loadedModel(sixtyLines(), sixtyLinesChanged());
    ComparisonLoadInput input;
    input.leftPath = model->leftURL();
    input.rightPath = model->rightURL();
    const ComparisonLoadOutcome all = ComparisonLoad::compute(input);
    ASSERT_TRUE(all.fluidLeft && all.fluidRight && all.unifiedDocument);
    const CollapsePlans& plans = model->plans();
    ASSERT_EQ(plans.unified.runs().size(), 3u);

    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(model->unifiedDocument());
    EXPECT_EQ(model->unifiedDocument(), model->rawUnifiedDocument());
    EXPECT_EQ(*model->unifiedDocument(),
        DiffDocumentBuilder::collapsedUnified(*all.unifiedDocument, CollapsePlan::empty(), plans.unified.runs()));
    EXPECT_EQ(model->unifiedDocument()->openFolds.size(), 3u);

    const std::int64_t id = plans.unified.runs()[1].id;
    model->setFoldOpen(id, false);
    model->rebuildDocuments();
    ASSERT_NE(model->unifiedDocument(), model->rawUnifiedDocument());
    EXPECT_EQ(model->unifiedDocument()->folds.size(), 1u);
    EXPECT_EQ(model->unifiedDocument()->openFolds.size(), 2u);
    model->setFoldOpen(id, true);
    model->rebuildDocuments();
    EXPECT_EQ(model->unifiedDocument(), model->rawUnifiedDocument());
    EXPECT_EQ(model->unifiedDocument()->openFolds.size(), 3u);

    model->setViewMode(DiffViewMode::fluid);
    ASSERT_TRUE(model->fluidLeftDocument() && model->fluidRightDocument());
    EXPECT_EQ(model->fluidLeftDocument(), model->rawFluidLeftDocument());
    EXPECT_EQ(model->fluidRightDocument(), model->rawFluidRightDocument());
    EXPECT_EQ(*model->fluidLeftDocument(),
        DiffDocumentBuilder::collapsed(*all.fluidLeft, CollapsePlan::empty(), plans.fluidLeft.runs()));
    EXPECT_EQ(*model->fluidRightDocument(),
        DiffDocumentBuilder::collapsed(*all.fluidRight, CollapsePlan::empty(), plans.fluidRight.runs()));
    EXPECT_FALSE(model->fluidLeftDocument()->openFolds.empty());

    model->setViewMode(DiffViewMode::blocks);
    ASSERT_TRUE(model->leftDocument() && model->rightDocument() && all.left && all.right);
    EXPECT_EQ(model->leftDocument(), model->rawLeftDocument());
    EXPECT_EQ(model->rightDocument(), model->rawRightDocument());
    EXPECT_EQ(*model->leftDocument(), DiffDocumentBuilder::collapsed(*all.left, CollapsePlan::empty(), plans.blocksLeft.runs()));
    EXPECT_EQ(
        *model->rightDocument(), DiffDocumentBuilder::collapsed(*all.right, CollapsePlan::empty(), plans.blocksRight.runs()));
}

// A switch to a layout whose documents all fold decodes only the rows the folds leave: the
// documents are what folding the unfolded documents gives, and the unfolded documents are built
// when something reads them (a search, every fold opened), equal to a full load's.
TEST_F(PresentationTest, FoldedDocumentsShownAtASwitchAreDecodedFoldedAndTheWholeTextFollowsWhenRead)
{
    settings.setCollapseContext(3);
    settings.setCollapseUnchanged(CollapseDefault::always);
    auto model = loadedModel(numberedLines("line", 0, 60) + "caf\u00e9 61\r\n",
        numberedLines("line", 0, 20) + "LINE 20\n" + numberedLines("line", 21, 40) + "LINE 40\n"
            + numberedLines("line", 41, 45) + numberedLines("line", 47, 60) + "caf\u00e9 61\r\n");
    ComparisonLoadInput input;
    input.leftPath = model->leftURL();
    input.rightPath = model->rightURL();
    const ComparisonLoadOutcome all = ComparisonLoad::compute(input);
    ASSERT_TRUE(all.left && all.fluidLeft && all.fluidRight);
    const PaneDocument foldedLeft = *model->leftDocument();
    const PaneDocument foldedRight = *model->rightDocument();
    ASSERT_FALSE(foldedLeft.folds.empty() || foldedRight.folds.empty());

    model->setViewMode(DiffViewMode::fluid);
    ASSERT_TRUE(model->fluidLeftDocument() && model->fluidRightDocument());
    EXPECT_EQ(*model->fluidLeftDocument(), DiffDocumentBuilder::collapsed(*all.fluidLeft, model->activePlans().fluidLeft, {}));
    EXPECT_EQ(
        *model->fluidRightDocument(), DiffDocumentBuilder::collapsed(*all.fluidRight, model->activePlans().fluidRight, {}));
    EXPECT_FALSE(model->rawFluidLeftDocument() || model->rawFluidRightDocument() || model->rawLeftDocument());

    // A search reads the whole text, hidden lines included, on its own thread: the unfolded
    // documents are not built for it, and the folded panes keep their map.
    const std::vector<SearchSource> sources = model->searchSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].loaded().text, all.fluidLeft->text);
    EXPECT_EQ(sources[0].loaded().rowStarts(), all.fluidLeft->charStartOffsets);
    EXPECT_EQ(sources[1].loaded().text, all.fluidRight->text);
    EXPECT_FALSE(model->rawFluidLeftDocument() || model->rawFluidRightDocument());
    EXPECT_TRUE(model->fluidMap());

    model->setViewMode(DiffViewMode::blocks);
    EXPECT_EQ(*model->leftDocument(), foldedLeft);
    EXPECT_EQ(*model->rightDocument(), foldedRight);
    EXPECT_FALSE(model->rawLeftDocument() || model->rawFluidLeftDocument());
    // Shown folded again, the fluid panes' rows come from a map built again, and leaving the
    // layout lets it go.
    model->setViewMode(DiffViewMode::fluid);
    ASSERT_TRUE(model->fluidMap() && model->fluidLeftDocument());
    EXPECT_EQ(*model->fluidLeftDocument(), DiffDocumentBuilder::collapsed(*all.fluidLeft, model->activePlans().fluidLeft, {}));
    model->setViewMode(DiffViewMode::blocks);
    EXPECT_FALSE(model->fluidMap());
    EXPECT_EQ(*model->leftDocument(), foldedLeft);
    // Every fold opened shows the whole text, from the unfolded documents built now; folding
    // again gives the panes back.
    model->setAllFoldsOpen(true);
    ASSERT_TRUE(model->rawLeftDocument() && model->leftDocument());
    EXPECT_EQ(*model->rawLeftDocument(), *all.left);
    EXPECT_EQ(model->leftDocument()->text, all.left->text);
    EXPECT_EQ(model->rightDocument()->rows, all.right->rows);
    model->setAllFoldsOpen(false);
    EXPECT_EQ(*model->leftDocument(), foldedLeft);
    EXPECT_EQ(*model->rightDocument(), foldedRight);

    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(model->unifiedDocument() && all.unifiedDocument);
    EXPECT_EQ(*model->unifiedDocument(),
        DiffDocumentBuilder::collapsedUnified(*all.unifiedDocument, model->activePlans().unified, {}));
    EXPECT_FALSE(model->rawUnifiedDocument() || model->rawLeftDocument());
    const std::vector<SearchSource> unifiedSources = model->searchSources();
    ASSERT_EQ(unifiedSources.size(), 1u);
    EXPECT_EQ(unifiedSources[0].loaded().text, all.unifiedDocument->text);
    EXPECT_EQ(unifiedSources[0].loaded().rowStarts(), all.unifiedDocument->charStartOffsets);
    EXPECT_FALSE(model->rawUnifiedDocument());
}

// A long comparison whose unchanged runs fold is loaded without its whole text in any layout: the
// panes' folded documents are decoded from the files and equal the whole documents folded; the
// whole text is built when a search reads it or every fold is opened.
TEST_F(PresentationTest, ALongFoldedComparisonLoadsOnlyTheRowsItsFoldsLeave)
{
    settings.setCollapseContext(3);
    settings.setCollapseUnchanged(CollapseDefault::always);
    // Long lines: over 2 MiB together in few rows.
    const QByteArray prefix = "an unchanged line of a pair counted long " + QByteArray(70, 'x');
    const QByteArray left = numberedLines(prefix, 0, 5000) + "caf\xc3\xa9 one\r\n" + numberedLines(prefix, 5000, 10000);
    const QByteArray right = numberedLines(prefix, 0, 5000) + "caf\xc3\xa9 two\r\n" + numberedLines(prefix, 5000, 7500)
        + numberedLines(prefix, 7501, 10000) + "added\n";
    ASSERT_GT(left.size() + right.size(), comparisonProgressThreshold);
    for (const DiffViewMode layout : { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified }) {
        SCOPED_TRACE(static_cast<int>(layout));
        auto model = makeModel(folder.write("left.txt", left), folder.write("right.txt", right));
        model->setViewMode(layout);
        ASSERT_TRUE(loadAndWait(*model));
        ComparisonLoadInput input;
        input.leftPath = model->leftURL();
        input.rightPath = model->rightURL();
        const ComparisonLoadOutcome all = ComparisonLoad::compute(input);
        ASSERT_TRUE(all.left && all.fluidLeft && all.unifiedDocument);
        EXPECT_FALSE(model->rawLeftDocument() || model->rawFluidLeftDocument() || model->rawUnifiedDocument());

        const CollapsePlans& plans = model->activePlans();
        std::vector<QString> wholeTexts;
        switch (layout) {
        case DiffViewMode::blocks:
            ASSERT_TRUE(model->leftDocument() && model->rightDocument());
            EXPECT_EQ(*model->leftDocument(), DiffDocumentBuilder::collapsed(*all.left, plans.blocksLeft, {}));
            EXPECT_EQ(*model->rightDocument(), DiffDocumentBuilder::collapsed(*all.right, plans.blocksRight, {}));
            wholeTexts = { all.left->text, all.right->text };
            break;
        case DiffViewMode::fluid:
            ASSERT_TRUE(model->fluidLeftDocument() && model->fluidRightDocument());
            EXPECT_EQ(*model->fluidLeftDocument(), DiffDocumentBuilder::collapsed(*all.fluidLeft, plans.fluidLeft, {}));
            EXPECT_EQ(
                *model->fluidRightDocument(), DiffDocumentBuilder::collapsed(*all.fluidRight, plans.fluidRight, {}));
            wholeTexts = { all.fluidLeft->text, all.fluidRight->text };
            break;
        case DiffViewMode::unified:
            ASSERT_TRUE(model->unifiedDocument());
            EXPECT_EQ(
                *model->unifiedDocument(), DiffDocumentBuilder::collapsedUnified(*all.unifiedDocument, plans.unified, {}));
            wholeTexts = { all.unifiedDocument->text };
            break;
        }

        // A search reads the whole text, hidden lines included (on its own thread: the unfolded
        // documents are not built for it).
        const std::vector<SearchSource> sources = model->searchSources();
        ASSERT_EQ(sources.size(), wholeTexts.size());
        // Read a few rows at a time, as a literal search reads it, it is the same text; and a
        // search of it finds what a search of the whole text finds.
        for (std::size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(i);
            const SearchSource loaded = sources[i].loaded();
            EXPECT_EQ(loaded.text, wholeTexts[i]);
            ASSERT_TRUE(sources[i].isDeferred());
            const SearchSource::Text runs = readInRuns(sources[i], 7);
            EXPECT_EQ(runs.text, loaded.text);
            EXPECT_EQ(runs.rowStarts, loaded.rowStarts());
            for (const QString query : { QStringLiteral("CAF\u00c9"), QStringLiteral("x 75") }) {
                const auto found = SearchController::search(query, {}, { sources[i] }, {}, 7);
                EXPECT_FALSE(found.hits.empty());
                EXPECT_EQ(found, SearchController::search(query, {}, { loaded }));
            }
        }
        EXPECT_FALSE(model->rawLeftDocument() || model->rawFluidLeftDocument() || model->rawUnifiedDocument());

        // Every fold opened shows the whole text (the folds it may close again aside).
        model->setAllFoldsOpen(true);
        if (layout == DiffViewMode::blocks) {
            ASSERT_TRUE(model->leftDocument() && model->rightDocument());
            EXPECT_EQ(model->leftDocument()->text, all.left->text);
            EXPECT_EQ(model->rightDocument()->rows, all.right->rows);
        }
    }
}

TEST_F(PresentationTest, SelectingABlockPublishesARequestEvenForTheCurrentOne)
{
    auto model = loadedModel(threeChangesBefore, threeChangesAfter);
    model->selectBlock(1, true);
    const std::int64_t nonce = model->scrollNonce();

    changes.clear();
    model->selectBlock(1, true);
    EXPECT_EQ(model->scrollNonce(), nonce + 1);
    EXPECT_EQ(model->scrollRequest(), (ScrollRequest { 1, nonce + 1, true }));
    EXPECT_EQ(count(Field::scrollRequest), 1);
    EXPECT_EQ(count(Field::currentBlockIndex), 0);

    for (const std::int64_t index : { std::int64_t(-1), model->changeBlockCount() }) {
        model->selectBlock(index, true);
        EXPECT_EQ(model->scrollNonce(), nonce + 1) << index;
        EXPECT_EQ(model->currentBlockIndex(), 1) << index;
    }
}

TEST_F(PresentationTest, RevealingALineOpensOnlyTheFoldThatHidesIt)
{
    settings.setCollapseContext(3);
    settings.setCollapseUnchanged(CollapseDefault::always);
    // Lines 20 and 40 changed: folds 0 (rows 0..<17), 1 (24..<37) and 2 (44..<60) start closed.
    auto model = loadedModel(sixtyLines(), sixtyLinesChanged());
    ASSERT_EQ(model->leftDocument()->folds.size(), 3u);

    changes.clear();
    model->revealLine(30, DiffPane::left);
    EXPECT_EQ(model->overriddenFolds(), (std::set<std::int64_t> { 1 }));
    EXPECT_EQ(count(Field::modelGeneration), 1);
    ASSERT_TRUE(model->lineReveal());
    EXPECT_EQ(model->lineReveal()->pane, DiffPane::left);
    EXPECT_EQ(model->lineReveal()->row, 30 - 14);
    EXPECT_EQ(shownRowText(*model->leftDocument(), model->lineReveal()->row), QStringLiteral("line 30"));

    // A line in an open region rebuilds nothing.
    changes.clear();
    const std::int64_t nonce = model->lineRevealNonce();
    model->revealLine(21, DiffPane::right);
    EXPECT_EQ(count(Field::modelGeneration), 0);
    EXPECT_EQ(model->lineReveal(), (LineReveal { 21 - 14, DiffPane::right, nonce + 1 }));

    // A line no row shows does nothing.
    changes.clear();
    model->revealLine(60, DiffPane::left);
    EXPECT_TRUE(changes.isEmpty());

    // In the unified column a reveal is published on the left pane, through the unified plan.
    model->setViewMode(DiffViewMode::unified);
    model->revealLine(50, DiffPane::right);
    EXPECT_EQ(model->overriddenFolds(), (std::set<std::int64_t> { 1, 2 }));
    ASSERT_TRUE(model->lineReveal());
    EXPECT_EQ(model->lineReveal()->pane, DiffPane::left);
    EXPECT_EQ(shownRowText(*model->unifiedDocument(), model->lineReveal()->row), QStringLiteral("line 50"));
}

TEST_F(PresentationTest, RevealingARowPublishesItAsItIs)
{
    auto model = loadedModel(threeChangesBefore, threeChangesAfter);
    const std::int64_t nonce = model->lineRevealNonce();
    model->revealRow(7, DiffPane::right);
    model->revealRow(7, DiffPane::right);
    EXPECT_EQ(model->lineReveal(), (LineReveal { 7, DiffPane::right, nonce + 2 }));
}

TEST_F(PresentationTest, UnifiedRowsAreTheFirstRowsShowingALine)
{
    auto unloaded = makeModel(folder.filePath("x"), folder.filePath("y"));
    EXPECT_FALSE(unloaded->unifiedRow(0, DiffPane::left));

    auto model = loadedModel("a\nb\nc\n", "a\nB\nc\n");
    // Rows: a, b (removed), B (added), c.
    EXPECT_EQ(model->unifiedRow(1, DiffPane::left), 1);
    EXPECT_EQ(model->unifiedRow(1, DiffPane::right), 2);
    EXPECT_EQ(model->unifiedRow(2, DiffPane::right), 3);
    EXPECT_FALSE(model->unifiedRow(3, DiffPane::left));
    model->setViewMode(DiffViewMode::fluid);
    EXPECT_EQ(model->displayRow(2, DiffPane::right), 2);
    EXPECT_FALSE(model->displayRow(3, DiffPane::right));
}

TEST_F(PresentationTest, PaneTitlesTellTheFilesApart)
{
    // Different names: the names.
    auto named = makeModel(folder.write("a.txt", "x"), folder.write("b.txt", "y"));
    EXPECT_EQ(named->paneTitles(), std::make_pair(QStringLiteral("a.txt"), QStringLiteral("b.txt")));

    // The same name in different folders: the captions name the folders.
    const QString one = folder.write("one/x.txt", "1");
    const QString two = folder.write("two/x.txt", "2");
    auto folders = makeModel(one, two);
    EXPECT_EQ(folders->paneTitles(), *PaneLabel::captions(one, two));
    EXPECT_TRUE(folders->leftTitle().contains(QStringLiteral("one")));
    EXPECT_TRUE(folders->rightTitle().contains(QStringLiteral("two")));

    // Paths that cannot be told apart: the name and the modification date.
    QFile file(one);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6)), QFileDevice::FileModificationTime));
    file.close();
    auto same = makeModel(one, one);
    EXPECT_TRUE(same->leftTitle().startsWith(QStringLiteral("x.txt \u00B7 "))) << same->leftTitle().toStdString();
    EXPECT_TRUE(same->leftTitle().contains(QStringLiteral("2021"))) << same->leftTitle().toStdString();
    EXPECT_EQ(same->rightTitle(), same->leftTitle());

    // Without a readable date there is no suffix.
    const QString missing = folder.filePath("missing.txt");
    EXPECT_EQ(makeModel(missing, missing)->leftTitle(), QStringLiteral("missing.txt"));
    // A name that holds a line break is shown on one line, as git quotes it.
    const QString broken = folder.filePath(QStringLiteral("new\nline.txt"));
    EXPECT_EQ(makeModel(broken, broken)->leftTitle(), QStringLiteral("\"new\\nline.txt\""));

    // The empty stand-in of an added file's old side has no caption.
    ComparisonSession added;
    added.id = QUuid::createUuid();
    added.request = ComparisonRequest::fileDiff(PairsReviewScanner::emptyPlaceholderPath(), folder.write("new.txt", "n\n"));
    added.origins = { SideOrigin::placeholder, SideOrigin::materialized };
    auto placeholder = makeModel(added);
    EXPECT_EQ(placeholder->paneTitles(), std::make_pair(QString(), QStringLiteral("new.txt")));
}

TEST_F(PresentationTest, LabelsAndTitlesFollowTheSwap)
{
    const QString left = folder.write("a.txt", threeChangesBefore);
    const QString right = folder.write("b.txt", threeChangesAfter);
    auto model = makeModel(left, right, ComparisonLabels::make(QStringLiteral("Mine")));
    EXPECT_EQ(model->paneTitles(), std::make_pair(QStringLiteral("Mine"), QStringLiteral("b.txt")));

    auto titled = makeModel(
        left, right, ComparisonLabels::make(QStringLiteral("Base"), QStringLiteral("Ours"), QStringLiteral("Review")));
    EXPECT_EQ(titled->comparisonTitle(), QStringLiteral("Base .. Ours"));
    auto named = makeModel(left, right,
        ComparisonLabels::make(QStringLiteral("Base"), QStringLiteral("Ours"), QStringLiteral("Review")),
        QStringLiteral("Tab"));
    EXPECT_EQ(named->comparisonTitle(), QStringLiteral("Review  Base .. Ours"));
    EXPECT_FALSE(makeModel(left, right)->comparisonTitle());

    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_TRUE(loadAndWait(*titled));
    model->swapSides();
    titled->swapSides();
    EXPECT_EQ(model->paneTitles(), std::make_pair(QStringLiteral("b.txt"), QStringLiteral("Mine")));
    EXPECT_EQ(titled->comparisonTitle(), QStringLiteral("Ours .. Base"));
    EXPECT_EQ(model->leftURL(), right);
    ASSERT_TRUE(waitForLoad(*model));
    ASSERT_TRUE(waitForLoad(*titled));
}

TEST_F(PresentationTest, SwappingKeepsEditsWithTheirSideAndTheCurrentBlock)
{
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(
        folder.write("a.txt", threeChangesBefore), folder.write("b.txt", threeChangesAfter));
    session.origins = { SideOrigin::userNamed, SideOrigin::snapshot };
    auto model = makeModel(session);
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_TRUE(model->canSwapSides());
    model->selectBlock(1, true);
    editRightPane(*model, { "a", "B", "c", "d", "E", "f", "g", "H", "i", "edited" });

    model->swapSides();
    EXPECT_TRUE(model->isSwapped());
    EXPECT_EQ(model->origin(DiffPane::left), SideOrigin::snapshot);
    EXPECT_EQ(model->shownOrigins(), (SideOrigins { SideOrigin::snapshot, SideOrigin::userNamed }));
    ASSERT_TRUE(waitForLoad(*model));

    // The edited original right side now shows in the left pane, still dirty.
    EXPECT_EQ(model->leftDocument()->text, QStringLiteral("a\nB\nc\nd\nE\nf\ng\nH\ni\nedited\n"));
    EXPECT_EQ(model->rightDocument()->rowText(1), QStringLiteral("b"));
    EXPECT_TRUE(model->isOriginalRightDirty());
    EXPECT_FALSE(model->isOriginalLeftDirty());
    EXPECT_TRUE(model->hasUnsavedEdits());
    EXPECT_TRUE(model->pendingRightData());
    EXPECT_FALSE(model->pendingLeftData());
    EXPECT_EQ(model->currentBlockIndex(), 1);
}

TEST_F(PresentationTest, OnlyTwoFileComparisonsSwap)
{
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::folderDiff(folder.path(), folder.path());
    auto model = makeModel(session);
    EXPECT_FALSE(model->canSwapSides());
    model->swapSides();
    EXPECT_FALSE(model->isSwapped());
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(PresentationTest, TheEmptySideHintNamesTheOneEmptyFile)
{
    struct Case {
        QByteArray left;
        QByteArray right;
        std::optional<DiffPane> expected;
    };
    const Case cases[] = {
        { "", "x\n", DiffPane::left },
        { "x\n", "", DiffPane::right },
        { "", "", std::nullopt },
        { "x\n", "y\n", std::nullopt },
    };
    for (const Case& c : cases) {
        auto model = loadedModel(c.left, c.right);
        EXPECT_EQ(model->emptySide(), c.expected) << c.left.constData() << "|" << c.right.constData();
    }
    // Before the files are read nothing counts as empty.
    EXPECT_FALSE(makeModel(folder.filePath("left.txt"), folder.filePath("none"))->emptySide());

    // A scratch comparison starts empty on purpose.
    const BaseDirectoryOverride base(folder.filePath("base"));
    const std::expected<ComparisonRequest, QString> scratch = ScratchComparison::make({}, QStringLiteral("text"));
    ASSERT_TRUE(scratch);
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = *scratch;
    auto model = makeModel(session);
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_TRUE(model->leftFile()->lines.empty());
    EXPECT_FALSE(model->emptySide());
}
