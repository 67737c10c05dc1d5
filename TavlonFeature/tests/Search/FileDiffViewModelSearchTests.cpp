// The two-file comparison as a search host: its sources by state, layout and unsaved edits, the
// reveal of a hit in a shut fold, the boxes it hands its panes, and a review's linked search.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../Comparison/ComparisonModelFixture.h"
#include "Comparison/FileDiffViewModel.h"

using namespace tavlon;
using tavlon::testing::ComparisonModelTest;
using tavlon::testing::waitUntil;

namespace {

class HostTest : public ComparisonModelTest {
protected:
    // Shows the model's search with a query and waits for its run.
    void searchFor(FileDiffViewModel& model, const QString& query)
    {
        model.search().show();
        model.search().setQuery(query);
        settle(model);
    }
    static void settle(FileDiffViewModel& model)
    {
        QCoreApplication::processEvents(); // the coalesced refresh after field changes
        ASSERT_TRUE(waitUntil([&] { return !model.search().isRunning(); }));
    }
    static std::vector<QString> labels(const std::vector<SearchSource>& sources)
    {
        std::vector<QString> result;
        for (const SearchSource& source : sources)
            result.push_back(source.label);
        return result;
    }
};

// A review's controller: one file's two sides as it reads them, under file number 2.
class ReviewHost : public QObject, public SearchHost {
public:
    std::vector<SearchSource> sources;
    std::vector<SearchSource> searchSources() override { return sources; }
    void revealSearchHit(const SearchHit&) override {}
};

} // namespace

TEST_F(HostTest, SourcesFollowStateLayoutAndUnsavedEdits)
{
    auto unloaded = makeModel(folder.write("a.txt", "x\n"), folder.write("b.txt", "y\n"));
    EXPECT_TRUE(unloaded->searchSources().empty()); // loading
    auto binary = loadedModel(QByteArray("\x00\x01", 2), "text\n");
    ASSERT_EQ(binary->state().kind(), ComparisonState::Kind::binary);
    EXPECT_TRUE(binary->searchSources().empty());
    auto failed = makeModel(folder.filePath("missing-left.txt"), folder.write("c.txt", "z\n"));
    ASSERT_TRUE(loadAndWait(*failed) || true);
    ASSERT_NE(failed->state().kind(), ComparisonState::Kind::ready);
    EXPECT_TRUE(failed->searchSources().empty());

    auto model = loadedModel("same\nold\n", "same\nnew\n");
    EXPECT_EQ(labels(model->searchSources()), (std::vector<QString> { "A", "B" }));
    EXPECT_EQ(model->searchSources()[0].text, model->rawLeftDocument()->text);
    EXPECT_EQ(model->searchSources()[1].rowStarts(), model->rawRightDocument()->charStartOffsets);
    // The table is the document's own, not a copy made for every run.
    EXPECT_EQ(&model->searchSources()[1].rowStarts(), &model->rawRightDocument()->charStartOffsets);

    model->setViewMode(DiffViewMode::fluid);
    ASSERT_EQ(model->searchSources().size(), 2u);
    EXPECT_EQ(model->searchSources()[0].text, model->rawFluidLeftDocument()->text);
    EXPECT_EQ(model->searchSources()[1].text, model->rawFluidRightDocument()->text);

    model->setViewMode(DiffViewMode::unified);
    ASSERT_EQ(labels(model->searchSources()), (std::vector<QString> { "Unified" }));
    EXPECT_EQ(model->searchSources()[0].panel, SearchPanel::center);

    // Unsaved edits: that pane is left out; in the unified layout, everything is.
    model->setDirty(true, DiffPane::left);
    EXPECT_TRUE(model->searchSources().empty());
    model->setViewMode(DiffViewMode::blocks);
    ASSERT_TRUE(waitForLoad(*model)); // a dirty comparison loads again on a change of layout
    EXPECT_EQ(labels(model->searchSources()), (std::vector<QString> { "B" }));
}

TEST_F(HostTest, ASearchRunsAgainAfterALayoutChangeAndAfterAnEdit)
{
    auto model = loadedModel("alpha\nbeta\n", "alpha\ngamma\n");
    searchFor(*model, "alpha");
    ASSERT_EQ(model->search().hits().size(), 2u);
    EXPECT_EQ(model->search().hits()[0].panel, SearchPanel::leading);

    model->setViewMode(DiffViewMode::unified);
    settle(*model);
    ASSERT_EQ(model->search().hits().size(), 1u); // one unified row shows the shared line
    EXPECT_EQ(model->search().hits()[0].panel, SearchPanel::center);

    model->setViewMode(DiffViewMode::blocks);
    settle(*model);
    model->setDirty(true, DiffPane::right);
    settle(*model);
    ASSERT_EQ(model->search().hits().size(), 1u);
    EXPECT_EQ(model->search().hits()[0].panel, SearchPanel::leading);
    EXPECT_EQ(model->searchHighlights(SearchPanel::trailing).size(), 0u);
}

TEST_F(HostTest, AHitInAShutFoldIsNotDrawnUntilSteppingOpensItsFold)
{
    settings.setCollapseContext(3);
    settings.setCollapseUnchanged(CollapseDefault::always);
    auto model = loadedModel(numberedLines("line", 0, 60), numberedLines("line", 0, 20) + "LINE 20\n"
            + numberedLines("line", 21, 60));
    ASSERT_TRUE(model->collapseUnchanged());
    // "line 5" lies in the first run (rows 0..<17), "LINE 20" is a change outside every run.
    SearchOptions caseSensitive;
    caseSensitive.caseSensitive = true;
    model->search().setOptions(caseSensitive);
    // Shown after the query is set: searched, not revealed, so the fold stays shut.
    model->search().setQuery("line 5\n");
    model->search().show();
    settle(*model);
    ASSERT_EQ(model->search().hits().size(), 2u);
    EXPECT_EQ(model->search().currentIndex(), 0);
    EXPECT_FALSE(model->isFoldOpen(0));
    EXPECT_TRUE(model->searchHighlights(SearchPanel::leading).empty());
    EXPECT_FALSE(model->currentSearchHighlight());

    const std::int64_t reveals = model->lineRevealNonce();
    model->search().step(+1); // the right pane's row 5
    const SearchHit hit = *model->search().currentHit();
    EXPECT_EQ(hit.row, 5);
    EXPECT_EQ(hit.panel, SearchPanel::trailing);
    EXPECT_TRUE(model->isFoldOpen(0));
    ASSERT_GT(model->lineRevealNonce(), reveals);
    EXPECT_EQ(model->lineReveal()->pane, DiffPane::right);
    EXPECT_EQ(model->lineReveal()->row, 5); // the fold is open: row 5 is shown as row 5
    settle(*model);
    const auto boxes = model->searchHighlights(hit.panel);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].row, 5);
    ASSERT_TRUE(model->currentSearchHighlight());
    EXPECT_EQ(model->currentSearchHighlight()->row, 5);

    // Boxes after a shut fold move up by the rows it hides; the changed row 20 is shown as row 7
    // (rows 0..<17 fold into 3) once the first fold is shut again.
    model->setFoldOpen(0, false);
    model->rebuildDocuments();
    searchFor(*model, "LINE 20");
    const auto moved = model->searchHighlights(SearchPanel::trailing);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].row, model->activePlan(DiffPane::right).displayRow(20));
    EXPECT_EQ(moved[0].row, 6);
}

TEST_F(HostTest, ALinkedReviewSearchDrawsItsFileOnceAndNothingOnEditedSides)
{
    auto model = loadedModel("keep me\nold\n", "keep me\nnew\n");
    ReviewHost review;
    SearchController reviewSearch;
    reviewSearch.setHost(&review);
    review.sources = { SearchSource(1, SearchPanel::leading, "A", "keep me\n"),
        SearchSource(2, SearchPanel::leading, "A", "keep me\nold\n"),
        SearchSource(2, SearchPanel::trailing, "B", "keep me\nnew\n") };
    model->setExternalSearch(FileDiffViewModel::ExternalSearch { &reviewSearch, 2 });
    reviewSearch.show();
    reviewSearch.setQuery("keep");
    ASSERT_TRUE(waitUntil([&] { return !reviewSearch.isRunning(); }));
    ASSERT_EQ(reviewSearch.hits().size(), 3u); // file 1 once, file 2 on both sides

    model->setViewMode(DiffViewMode::unified);
    const auto unified = model->searchHighlights(SearchPanel::center);
    ASSERT_EQ(unified.size(), 1u); // the shared line is one unified row
    EXPECT_EQ(unified[0].row, 0);
    EXPECT_EQ(unified[0].hit, 1); // the left file's hit (file 1's hit is index 0)
    EXPECT_TRUE(model->searchHighlights(SearchPanel::leading).empty());

    model->setViewMode(DiffViewMode::blocks);
    EXPECT_EQ(model->searchHighlights(SearchPanel::leading).size(), 1u);
    EXPECT_EQ(model->searchHighlights(SearchPanel::trailing).size(), 1u);
    reviewSearch.step(+1); // file 2, leading
    ASSERT_TRUE(model->currentSearchHighlight());
    EXPECT_EQ(model->currentSearchHighlight()->pane, DiffPane::left);
    reviewSearch.step(-1); // file 1: another file, drawn nowhere here
    EXPECT_FALSE(model->currentSearchHighlight());

    // A side with unsaved edits draws none of the review's boxes: their rows are lines of the
    // file as the review read it.
    model->setDirty(true, DiffPane::right);
    EXPECT_TRUE(model->searchHighlights(SearchPanel::trailing).empty());
    EXPECT_EQ(model->searchHighlights(SearchPanel::leading).size(), 1u);

    model->setExternalSearch(FileDiffViewModel::ExternalSearch { &reviewSearch, -1 });
    EXPECT_TRUE(model->searchHighlights(SearchPanel::leading).empty());
}

// Folded panes are searched from the text their unfolded documents would have, read for the run
// alone: the hits and boxes are those of the built documents, and the documents stay unbuilt.
TEST_F(HostTest, FoldedPanesAreSearchedAsTheirUnfoldedDocumentsWithoutBuildingThem)
{
    settings.setCollapseContext(2);
    settings.setCollapseUnchanged(CollapseDefault::always);
    // Lines only the right side has give the left blocks pane fillers; the query runs over a line
    // break, so its boxes read the row starts.
    auto model = loadedModel(numberedLines("line", 0, 40) + "tail x\n",
        numberedLines("line", 0, 10) + "new a\nnew b\n" + numberedLines("line", 10, 40) + "tail y\n");
    SearchOptions caseSensitive;
    caseSensitive.caseSensitive = true;
    model->search().setOptions(caseSensitive);
    const auto unfolded = [&](DiffViewMode mode) {
        switch (mode) {
        case DiffViewMode::blocks:
            return model->rawLeftDocument() != nullptr || model->rawRightDocument() != nullptr;
        case DiffViewMode::fluid:
            return model->rawFluidLeftDocument() != nullptr || model->rawFluidRightDocument() != nullptr;
        case DiffViewMode::unified:
            return model->rawUnifiedDocument() != nullptr;
        }
        return false;
    };
    for (const DiffViewMode mode : { DiffViewMode::fluid, DiffViewMode::unified, DiffViewMode::blocks }) {
        SCOPED_TRACE(static_cast<int>(mode));
        model->setViewMode(mode);
        searchFor(*model, "0\nline");
        ASSERT_FALSE(unfolded(mode));
        const std::vector<SearchHit> hits = model->search().hits();
        const auto boxes = model->search().boxesByPanel();
        ASSERT_GE(hits.size(), 4u);

        // Every fold opened: the unfolded documents are built, and their texts are searched.
        model->setAllFoldsOpen(true);
        settle(*model);
        ASSERT_TRUE(unfolded(mode));
        EXPECT_EQ(model->search().hits(), hits);
        EXPECT_EQ(model->search().boxesByPanel(), boxes);
        model->setAllFoldsOpen(false);
        settle(*model);
        searchFor(*model, "");
    }
}

namespace {

// What the panes of a comparison draw of its own search, checked against the documents they show:
// every box covers the query there, and so does the current hit's row.
struct DrawnSearch {
    FileDiffViewModel& model;
    QString query;

    // The shown document of a panel in the current layout.
    std::pair<QString, std::vector<std::int64_t>> shown(SearchPanel panel) const
    {
        switch (model.viewMode()) {
        case DiffViewMode::unified:
            if (panel != SearchPanel::center || !model.unifiedDocument())
                return {};
            return { model.unifiedDocument()->text, model.unifiedDocument()->charStartOffsets };
        case DiffViewMode::fluid:
        case DiffViewMode::blocks: {
            if (panel == SearchPanel::center)
                return {};
            const bool fluid = model.viewMode() == DiffViewMode::fluid;
            const auto& document = panel == SearchPanel::leading
                ? (fluid ? model.fluidLeftDocument() : model.leftDocument())
                : (fluid ? model.fluidRightDocument() : model.rightDocument());
            if (!document)
                return {};
            return { document->text, document->charStartOffsets };
        }
        }
        return {};
    }

    // Checks what is drawn now; gives the boxes drawn per panel.
    std::map<SearchPanel, std::size_t> drawn(const char* moment) const
    {
        SCOPED_TRACE(moment);
        std::map<SearchPanel, std::size_t> counts;
        for (const SearchPanel panel : { SearchPanel::leading, SearchPanel::center, SearchPanel::trailing }) {
            const auto [text, starts] = shown(panel);
            const std::vector<SearchBox> boxes = model.searchHighlights(panel);
            for (const SearchBox& box : boxes) {
                if (box.row >= static_cast<std::int64_t>(starts.size())) {
                    ADD_FAILURE() << "panel " << rawValue(panel) << ": a box on row " << box.row << " past the shown rows";
                    continue;
                }
                EXPECT_EQ(text.mid(starts[static_cast<std::size_t>(box.row)] + box.start, box.length), query)
                    << "panel " << rawValue(panel) << " row " << box.row;
            }
            counts[panel] = boxes.size();
        }
        if (const auto current = model.currentSearchHighlight()) {
            const SearchPanel panel = model.viewMode() == DiffViewMode::unified ? SearchPanel::center
                : current->pane == DiffPane::left                               ? SearchPanel::leading
                                                                                : SearchPanel::trailing;
            const auto [text, starts] = shown(panel);
            if (current->row >= static_cast<std::int64_t>(starts.size())) {
                ADD_FAILURE() << "the current hit on row " << current->row << " past the shown rows";
                return counts;
            }
            const std::int64_t begin = starts[static_cast<std::size_t>(current->row)];
            const std::int64_t end = current->row + 1 < static_cast<std::int64_t>(starts.size())
                ? starts[static_cast<std::size_t>(current->row) + 1]
                : text.size();
            EXPECT_TRUE(text.mid(begin, end - begin).contains(query)) << "the current hit's row " << current->row;
        }
        return counts;
    }

    // Once the run over the shown texts is in: every occurrence the shown documents hold.
    void complete(const char* moment) const
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !model.search().isRunning(); }));
        const auto counts = drawn(moment);
        for (const SearchPanel panel : { SearchPanel::leading, SearchPanel::center, SearchPanel::trailing })
            EXPECT_EQ(counts.at(panel), static_cast<std::size_t>(shown(panel).first.count(query)))
                << moment << ", panel " << rawValue(panel);
    }
};

} // namespace

// Every box the panes draw of the comparison's own search covers the query in the document the
// pane shows, and so does the current hit's row, at every moment: right after a change of layout,
// a swap, a reload with new text or an edit, before the run over the new texts has come in (the
// old run's rows would land on other text, or past the end), and once it has, when each pane
// draws every occurrence its document holds.
TEST_F(HostTest, ThePanesDrawOnlyHitsOfTheTextsTheyShow)
{
    const QString query = QStringLiteral("x one");
    auto model = loadedModel("x one\nkeep\nx one\n", "new 1\nnew 2\nkeep\nx one\nnew 3\nx one\n");
    const DrawnSearch search { *model, query };
    const auto drawn = [&](const char* moment) { return search.drawn(moment); };
    const auto complete = [&](const char* moment) { search.complete(moment); };

    searchFor(*model, query);
    complete("searched");
    model->search().step(+1);
    model->search().step(+1);

    model->setViewMode(DiffViewMode::fluid);
    drawn("just switched to fluid");
    complete("fluid");
    model->setViewMode(DiffViewMode::unified);
    drawn("just switched to unified");
    complete("unified");
    model->setViewMode(DiffViewMode::blocks);
    drawn("just switched to blocks");
    complete("blocks");

    model->swapSides();
    drawn("just swapped");
    ASSERT_TRUE(waitForLoad(*model));
    drawn("swapped sides loaded");
    complete("swapped");

    folder.write("left.txt", "x one x one\nnew 1\n");
    model->reloadFromDisk();
    ASSERT_TRUE(waitForLoad(*model));
    drawn("reloaded");
    complete("reloaded");

    // An edited pane is not searched: its boxes go at once, the other pane's stay.
    model->setDirty(true, DiffPane::right);
    const auto edited = drawn("just edited");
    EXPECT_EQ(edited.at(SearchPanel::trailing), 0u);
    EXPECT_GT(edited.at(SearchPanel::leading), 0u);
}

// Folds opened and shut, all at once or one at a time, in every layout, and steps that open the
// fold hiding their hit: at every moment each box drawn covers the query in the shown (folded)
// document, and once the run is in, every occurrence the shown documents hold is drawn and none
// that a shut fold hides.
TEST_F(HostTest, FoldsOpeningAndClosingMoveTheDrawnHitsWithTheirRows)
{
    settings.setCollapseContext(2);
    settings.setCollapseUnchanged(CollapseDefault::always);
    auto model = loadedModel(numberedLines("line", 0, 40) + "tail x\n",
        numberedLines("line", 0, 12) + "new a\nnew b\n" + numberedLines("line", 12, 30) + "line 3x\n"
            + numberedLines("line", 30, 40) + "tail y\n");
    const DrawnSearch search { *model, QStringLiteral("line 3") };
    searchFor(*model, search.query);
    for (const DiffViewMode mode : { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified }) {
        SCOPED_TRACE(static_cast<int>(mode));
        model->setViewMode(mode);
        search.complete("layout");
        model->setAllFoldsOpen(true);
        search.drawn("just opened");
        search.complete("all open");
        model->setAllFoldsOpen(false);
        search.drawn("just shut");
        search.complete("all shut");
        // Each step reveals its hit, opening the fold that hides it.
        for (int step = 0; step < 6; ++step) {
            model->search().step(+1);
            search.drawn("stepped");
            ASSERT_TRUE(model->currentSearchHighlight()) << "a revealed hit is shown";
            search.complete("stepped, searched");
        }
        model->setAllFoldsOpen(false);
        search.complete("shut again");
    }
}

// A step taken after a change of layout, before the run over the new layout's texts has come in,
// moves among the hits of the old layout: revealing one would scroll to its row number in the new
// layout, where other text (or nothing) stands, and open whatever fold hides that row. It is not
// revealed; once the run is in, steps reveal the new hits.
TEST_F(HostTest, AStepBeforeTheRunOverANewLayoutRevealsNoStaleRow)
{
    settings.setCollapseContext(1);
    settings.setCollapseUnchanged(CollapseDefault::always);
    // Blocks rows of the right side's hits lie past the fluid right pane's folded run start.
    auto model = loadedModel(numberedLines("line", 0, 12) + "x one\n",
        "new 1\nnew 2\nnew 3\n" + numberedLines("line", 0, 12) + "x one\n");
    searchFor(*model, "x one");
    ASSERT_EQ(model->search().hits().size(), 2u);
    const std::set<std::int64_t> overridden = model->overriddenFolds();
    const std::int64_t reveals = model->lineRevealNonce();

    model->setViewMode(DiffViewMode::fluid);
    model->search().step(+1);
    model->search().step(+1);
    EXPECT_EQ(model->lineRevealNonce(), reveals);
    EXPECT_EQ(model->overriddenFolds(), overridden);

    settle(*model);
    model->search().step(+1);
    ASSERT_GT(model->lineRevealNonce(), reveals);
    const SearchHit hit = *model->search().currentHit();
    const auto& document = hit.panel == SearchPanel::leading ? model->fluidLeftDocument() : model->fluidRightDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(tavlon::testing::shownRowText(*document, model->lineReveal()->row), "x one");
}
