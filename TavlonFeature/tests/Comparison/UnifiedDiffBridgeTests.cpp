/*
 * Pushes a comparison model's state through its bridge into the unified pane, then checks what an
 * update loads, leaves alone and records. Most tests follow one path: load a pair of files, take
 * the model's bridge, make the pane in a window, snapshot the inputs and pass them to the bridge's
 * update. Whether the text was loaded again is judged by comparing the pane's text generation
 * before and after a step. Other tests go through the editor, its factory or the whole comparison
 * view, where one pane has to outlive changes of layout. A pane must have been made before its
 * state is read.
 */
#include <gtest/gtest.h>

#include "../Comparison/ComparisonModelFixture.h"
#include "Comparison/ComparisonEditorFactory.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/UnifiedComparisonEditor.h"
#include "Comparison/UnifiedDiffBridge.h"
#include "Comparison/UnifiedEditorFactory.h"
#include "Panes/UnifiedPaneView.h"
#include "Panes/SearchHighlight.h"
#include "Panes/UnifiedRulerView.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>

namespace tavlon {
namespace {

// Each test holds its model as a local, so the model and the pane it keeps are gone before the
// window, a member here, is destroyed.
class UnifiedDiffBridgeTests : public testing::ComparisonModelTest {
protected:
    // 200 lines with three changes: lines 20, 100 and 160 rewritten.
    std::unique_ptr<FileDiffViewModel> changedModel()
    {
        // Counting from 0, the unchanged runs are 0 to 19, 21 to 99, 101 to 159 and 161 to 199.
        // Both sides thus have 200 lines and differ in three separate places, which become the
        // blocks with indexes 0, 1 and 2.
        QByteArray right = numberedLines("line", 0, 20) + "changed 20\n" + numberedLines("line", 21, 100)
            + "changed 100\n" + numberedLines("line", 101, 160) + "changed 160\n" + numberedLines("line", 161, 200);
        auto model = loadedModel(numberedLines("line", 0, 200), right);
        model->setViewMode(DiffViewMode::unified);
        return model;
    }

    // The bridge of a model with its pane in a shown window.
    UnifiedDiffBridge& shownBridge(FileDiffViewModel& model)
    {
        UnifiedDiffBridge& bridge = UnifiedDiffBridge::of(model);
        // Set before the first update so that its read is counted. The single hit lies on row 3,
        // the row the tests look for in the change map.
        bridge.searchSource = [this] {
            ++searchReads;
            return UnifiedSearchState { { { 3, 0, 4, 0 } }, 0, 3 };
        };
        UnifiedPaneView* pane = bridge.pane(UnifiedDiffInputs::current(model, settings));
        pane->setParent(&window);
        // At 300 pixels high the pane cannot show 200 rows, so the scroll bar has a range and a
        // reveal can be seen as a value above 0.
        pane->setGeometry(0, 0, 600, 300);
        window.resize(600, 300);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        return bridge;
    }

    // Changes whenever the pane loads its text again.
    static std::uint64_t shownText(const UnifiedDiffBridge& bridge)
    {
        // Dereferences the cached pane, so the pane must exist: call this after shownBridge or
        // after an editor was made.
        return bridge.cachedPane()->textGeneration();
    }

    QWidget window;
    int searchReads = 0;
};

// A generation of -1 in the record means that nothing was pushed yet. The first update replaces it
// with the model's own numbers; a second one with equal inputs must neither load the text nor read
// the search again.
TEST_F(UnifiedDiffBridgeTests, theFirstUpdatePushesDocumentBlameAndSearchAndRecordsTheFont)
{
    auto model = changedModel();
    ASSERT_TRUE(model->unifiedDocument());
    UnifiedDiffBridge& bridge = shownBridge(*model);
    // Making the pane records only what it was made with.
    EXPECT_EQ(bridge.record().generation, -1);
    EXPECT_EQ(bridge.record().blameGeneration, -1);
    EXPECT_EQ(bridge.record().searchGeneration, -1);
    EXPECT_EQ(bridge.record().fontSize, -1);
    EXPECT_FALSE(bridge.record().fontFamily);

    const UnifiedDiffInputs inputs = UnifiedDiffInputs::current(*model, settings);
    bridge.update(inputs);
    UnifiedPaneView& pane = *bridge.cachedPane();
    EXPECT_EQ(pane.loadedDocument(), model->unifiedDocument());
    EXPECT_EQ(pane.blocks().size(), 3u);
    EXPECT_EQ(bridge.record().generation, model->modelGeneration());
    EXPECT_EQ(bridge.record().blameGeneration, model->blameGeneration());
    EXPECT_EQ(bridge.record().fontSize, settings.fontSize());
    // The family is optional twice over: an empty outer value means no font was recorded yet,
    // while an outer value holding an empty inner one means the settings name no family. One level
    // could not tell the two apart.
    EXPECT_EQ(bridge.record().fontFamily, std::optional<std::optional<QString>>(settings.fontFamily()));
    EXPECT_EQ(pane.fontSize(), settings.fontSize());
    EXPECT_EQ(searchReads, 1);
    EXPECT_EQ(pane.changeMap()->searchRows, (std::vector<std::int64_t> { 3 }));

    // The same inputs again push nothing.
    const std::uint64_t text = shownText(bridge);
    bridge.update(inputs);
    EXPECT_EQ(shownText(bridge), text);
    EXPECT_EQ(searchReads, 1);
}

// The cases share one set of inputs and are not undone, so each update differs from the one before
// by a single field. The fields that must not reload still have to reach the pane, which the
// checks after the loop confirm for dimming and line numbers.
TEST_F(UnifiedDiffBridgeTests, reloadsOnlyForContentThemeWrapTabWidthAndFont)
{
    auto model = changedModel();
    UnifiedDiffBridge& bridge = shownBridge(*model);
    UnifiedDiffInputs inputs = UnifiedDiffInputs::current(*model, settings);
    bridge.update(inputs);

    struct Case {
        const char* name;
        std::function<void(UnifiedDiffInputs&)> change;
        bool reloads;
    };
    const std::vector<Case> cases {
        { "theme", [](UnifiedDiffInputs& i) { ++i.themeGeneration; }, true },
        { "generation", [](UnifiedDiffInputs& i) { ++i.generation; }, true },
        { "wrap", [](UnifiedDiffInputs& i) { i.softWrap = !i.softWrap; }, true },
        { "tab width", [](UnifiedDiffInputs& i) { i.tabWidth += 1; }, true },
        { "font size", [](UnifiedDiffInputs& i) { i.fontSize += 1; }, true },
        { "dimming", [](UnifiedDiffInputs& i) { i.dimUnchangedLines = !i.dimUnchangedLines; }, false },
        { "invisibles", [](UnifiedDiffInputs& i) { i.invisiblesMode = InvisiblesMode::always; }, false },
        { "line numbers", [](UnifiedDiffInputs& i) { i.showLineNumbers = !i.showLineNumbers; }, false },
        { "syntax", [](UnifiedDiffInputs& i) { i.syntaxEnabled = !i.syntaxEnabled; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = shownText(bridge);
        c.change(inputs);
        bridge.update(inputs);
        // Compares against the expected flag, so a needless reload fails just as a missing one
        // does.
        EXPECT_EQ(shownText(bridge) != before, c.reloads);
    }
    EXPECT_TRUE(bridge.cachedPane()->textView()->dimUnchangedLines() == inputs.dimUnchangedLines);
    EXPECT_TRUE(bridge.cachedPane()->ruler()->isHidden() == !inputs.showLineNumbers);
    EXPECT_EQ(bridge.cachedPane()->tabWidth(), inputs.tabWidth);
    EXPECT_EQ(bridge.cachedPane()->fontSize(), inputs.fontSize);
}

TEST_F(UnifiedDiffBridgeTests, leavingTheUnifiedLayoutAndComingBackReloadsNothing)
{
    auto model = changedModel();
    UnifiedDiffBridge::of(*model).searchSource = [this] {
        ++searchReads;
        return UnifiedSearchState {};
    };
    auto* first = new UnifiedComparisonEditor(*model, settings, &window);
    UnifiedPaneView* pane = first->pane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->loadedDocument(), model->unifiedDocument());
    const std::uint64_t text = shownText(UnifiedDiffBridge::of(*model));
    // Qt deletes a widget's children along with it, so the pane survives this only if it is no
    // longer a child of the editor by then.
    delete first;

    // The pane outlives the editor: the model's bridge keeps it.
    ASSERT_EQ(UnifiedDiffBridge::of(*model).cachedPane(), pane);
    auto* second = new UnifiedComparisonEditor(*model, settings, &window);
    EXPECT_EQ(second->pane(), pane);
    EXPECT_EQ(pane->parentWidget(), second);
    EXPECT_EQ(shownText(UnifiedDiffBridge::of(*model)), text);
    // Still the one read made for the first editor: the second found the bridge's record up to
    // date.
    EXPECT_EQ(searchReads, 1);
    delete second;

    // The model's end takes the pane with it.
    QPointer<UnifiedPaneView> watched(pane);
    // The editor is deleted before this because it was built on a reference to the model. QPointer
    // turns null when its object is destroyed, whereas the raw pointer could no longer be
    // examined.
    model.reset();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(UnifiedDiffBridgeTests, aScrollRequestAloneRevealsAtOnceAndWithNewContentAfterLayout)
{
    auto model = changedModel();
    UnifiedDiffBridge& bridge = shownBridge(*model);
    bridge.update(UnifiedDiffInputs::current(*model, settings));
    UnifiedPaneView& pane = *bridge.cachedPane();

    // The second argument asks for a flash. The content is unchanged, so the row positions are
    // already known and the reveal needs no waiting.
    model->selectBlock(1, true);
    bridge.update(UnifiedDiffInputs::current(*model, settings));
    EXPECT_EQ(pane.ruler()->currentBlockRows(), pane.blocks()[1].rows);
    EXPECT_FALSE(pane.pendingReveal());
    EXPECT_TRUE(pane.isFlashing());
    EXPECT_GT(pane.textView()->verticalScrollBar()->value(), 0);

    model->selectBlock(2, false);
    UnifiedDiffInputs inputs = UnifiedDiffInputs::current(*model, settings);
    // Raising the generation by hand makes the bridge load the text again in the same update that
    // carries the scroll request. The reveal then has to wait, since the row positions of the new
    // text are not laid out yet.
    ++inputs.generation;
    bridge.update(inputs);
    ASSERT_TRUE(pane.pendingReveal());
    EXPECT_EQ(pane.pendingReveal()->index, 2);
    EXPECT_EQ(pane.ruler()->currentBlockRows(), pane.blocks()[2].rows);
    ASSERT_TRUE(testing::waitUntil([&] { return !pane.pendingReveal(); }, 1000));
    // Worked out after the wait, from the finished layout. It is rounded because a scroll bar
    // holds whole numbers.
    const double expected = UnifiedPaneView::revealY(
        pane.rowGeometry().top(pane.blocks()[2].rows.lowerBound), pane.textView()->viewport()->height());
    EXPECT_EQ(pane.textView()->verticalScrollBar()->value(), int(std::round(expected)));
}

TEST_F(UnifiedDiffBridgeTests, aLineRevealScrollsToTheRowAndCancelsThePendingBlockReveal)
{
    auto model = changedModel();
    UnifiedDiffBridge& bridge = shownBridge(*model);
    bridge.update(UnifiedDiffInputs::current(*model, settings));
    UnifiedPaneView& pane = *bridge.cachedPane();

    // Both requests are made before one update, so the bridge sees them together and the line has
    // to win over the block.
    model->selectBlock(0, false);
    model->revealRow(150, DiffPane::right);
    ASSERT_TRUE(model->lineReveal());
    UnifiedDiffInputs inputs = UnifiedDiffInputs::current(*model, settings);
    ++inputs.generation;
    bridge.update(inputs);
    EXPECT_FALSE(pane.pendingReveal());
    const double expected = UnifiedPaneView::revealY(
        pane.rowGeometry().top(model->lineReveal()->row), pane.textView()->viewport()->height());
    EXPECT_EQ(pane.textView()->verticalScrollBar()->value(), int(std::round(expected)));
    // Lets deferred work run: a block reveal left pending would now move the view from the
    // revealed line back to the first change near the top.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.textView()->verticalScrollBar()->value(), int(std::round(expected)));
}

TEST_F(UnifiedDiffBridgeTests, currentBlockChangesWithoutARequestOnlyMarkTheBlock)
{
    auto model = changedModel();
    UnifiedDiffBridge& bridge = shownBridge(*model);
    UnifiedDiffInputs inputs = UnifiedDiffInputs::current(*model, settings);
    bridge.update(inputs);
    UnifiedPaneView& pane = *bridge.cachedPane();
    // Set in the inputs and not through the model, so the scroll nonce stays the same. The ruler
    // must mark the block while the view stays at 0, although block 2 lies far below.
    inputs.currentBlock = 2;
    bridge.update(inputs);
    EXPECT_EQ(pane.ruler()->currentBlockRows(), pane.blocks()[2].rows);
    EXPECT_EQ(pane.textView()->verticalScrollBar()->value(), 0);
    inputs.currentBlock.reset();
    bridge.update(inputs);
    EXPECT_FALSE(pane.ruler()->currentBlockRows());
}

TEST_F(UnifiedDiffBridgeTests, withoutADocumentTheRequestsAreRecordedNotReplayed)
{
    // The model is made but not loaded, so it has no unified document to give the pane.
    auto model = makeModel(folder.write("l.txt", "a\n"), folder.write("r.txt", "b\n"));
    UnifiedDiffBridge& bridge = shownBridge(*model);
    UnifiedDiffInputs inputs = UnifiedDiffInputs::current(*model, settings);
    // With no text there is nothing to scroll, yet the nonce 5 is recorded. A later update
    // carrying the same nonce therefore does not count as a new request.
    inputs.scrollNonce = 5;
    inputs.currentBlock = 0;
    bridge.update(inputs);
    EXPECT_FALSE(bridge.cachedPane()->loadedDocument());
    EXPECT_EQ(bridge.record().scrollNonce, 5);
    EXPECT_EQ(bridge.record().currentBlock, 0);
    EXPECT_EQ(bridge.record().searchGeneration, inputs.searchGeneration);
}

TEST_F(UnifiedDiffBridgeTests, paneCallbacksActOnTheModel)
{
    auto model = changedModel();
    UnifiedDiffBridge& bridge = shownBridge(*model);
    bridge.update(UnifiedDiffInputs::current(*model, settings));
    UnifiedPaneView& pane = *bridge.cachedPane();

    // Kept to be compared for inequality: a changed nonce is what tells the bridge that a scroll
    // was asked for, even if the same block is chosen again.
    const std::int64_t nonce = model->scrollNonce();
    pane.onSelectBlock(1);
    EXPECT_EQ(model->currentBlockIndex(), 1);
    EXPECT_NE(model->scrollNonce(), nonce);
    ASSERT_TRUE(model->scrollRequest());
    EXPECT_TRUE(model->scrollRequest()->flash);

    // Nowhere to open a commit: the blame card offers no "Open Changeset"; with one, the next
    // update installs it.
    EXPECT_FALSE(pane.ruler()->blameColumn().onOpen);
    std::vector<QString> opened;
    model->onOpenCommit = [&](const GitCommit& commit) { opened.push_back(commit.sha); };
    bridge.update(UnifiedDiffInputs::current(*model, settings));
    // Asserted, not just expected, because the callback is called a few lines below.
    ASSERT_TRUE(pane.ruler()->blameColumn().onOpen);
    GitCommit commit;
    commit.sha = QStringLiteral("abc");
    pane.ruler()->blameColumn().onOpen(commit);
    EXPECT_EQ(opened, (std::vector<QString> { QStringLiteral("abc") }));
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

TEST_F(UnifiedDiffBridgeTests, thePaneHoldsTheSpanSourceItDrawsWithUntilItLoadsAgain)
{
    // Folded, the model's unified span source is a wrapper it makes anew at every rebuild: the
    // pane, which may paint before the bridge's next update, keeps drawing with the old one.
    settings.setCollapseUnchanged(CollapseDefault::always);
    // Made after the setting above, so that the model starts out folded; the next line makes sure
    // of it.
    auto model = changedModel();
    ASSERT_TRUE(model->collapseUnchanged());
    UnifiedDiffBridge& bridge = shownBridge(*model);
    bridge.update(UnifiedDiffInputs::current(*model, settings));
    UnifiedPaneView* pane = bridge.cachedPane();
    ASSERT_TRUE(model->unifiedHighlighter());
    EXPECT_EQ(pane->spanSource(), model->unifiedHighlighter());
    // Held weakly so that the test does not keep the source alive itself. Once the model has
    // replaced it, the pane's hold is what the checks below observe.
    const std::weak_ptr<InlineSpanSource> drawn = model->unifiedHighlighter();

    model->setAllFoldsOpen(true);
    ASSERT_NE(model->unifiedHighlighter(), drawn.lock()) << "the model made a new span source";
    // The comparison above would also pass with an expired pointer, since lock then gives null.
    // This check shows that the old source is still alive.
    EXPECT_FALSE(drawn.expired());
    EXPECT_EQ(pane->spanSource(), drawn.lock());
    pane->textView()->viewport()->repaint(); // draws its inline spans with it

    bridge.update(UnifiedDiffInputs::current(*model, settings));
    EXPECT_EQ(pane->spanSource(), model->unifiedHighlighter());
    // The update hands the pane the new source, and with that the last owner of the old one lets
    // go.
    EXPECT_TRUE(drawn.expired());
}

TEST_F(UnifiedDiffBridgeTests, theFactoryMakesTheUnifiedEditorOnlyForTheUnifiedLayout)
{
    auto model = changedModel();
    UnifiedEditorFactory factory;
    // Made without a parent, so the unique_ptr is the sole owner and deletes the editor.
    std::unique_ptr<QWidget> unified(factory.makeEditor(*model, settings, DiffViewMode::unified, nullptr));
    EXPECT_TRUE(qobject_cast<UnifiedComparisonEditor*>(unified.get()));
    std::unique_ptr<QWidget> blocks(factory.makeEditor(*model, settings, DiffViewMode::blocks, nullptr));
    EXPECT_TRUE(qobject_cast<PlainComparisonEditor*>(blocks.get()));
}

TEST_F(UnifiedDiffBridgeTests, theComparisonViewShowsTheUnifiedPaneAndKeepsItAcrossLayouts)
{
    auto model = changedModel();
    auto* view = new FileDiffView(*model, settings);
    QMainWindow main;
    main.setCentralWidget(view);
    main.resize(900, 500);
    main.setAttribute(Qt::WA_DontShowOnScreen);
    main.show();
    // The view takes up the model's layout when refreshed, so every change of view mode below is
    // followed by this call too.
    view->refresh();
    auto* editor = qobject_cast<UnifiedComparisonEditor*>(view->editor());
    ASSERT_TRUE(editor);
    auto* text = view->editor()->findChild<DiffTextView*>(QStringLiteral("tavlon.diff.unifiedPane"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), model->unifiedDocument()->text);
    UnifiedPaneView* pane = editor->pane();

    model->setViewMode(DiffViewMode::blocks);
    view->refresh();
    EXPECT_FALSE(qobject_cast<UnifiedComparisonEditor*>(view->editor()));
    EXPECT_EQ(UnifiedDiffBridge::of(*model).cachedPane(), pane);

    model->setViewMode(DiffViewMode::unified);
    view->refresh();
    ASSERT_TRUE(qobject_cast<UnifiedComparisonEditor*>(view->editor()));
    EXPECT_EQ(qobject_cast<UnifiedComparisonEditor*>(view->editor())->pane(), pane);
    // The main window owns its central widget. Deleting the view here removes it from the window,
    // which then does not delete it a second time.
    delete view;
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

TEST_F(UnifiedDiffBridgeTests, theCurrentChangeAndTheSearchHitsStayWhenNewMetricsLoadTheTextAgain)
{
    auto model = changedModel();
    UnifiedDiffBridge& bridge = shownBridge(*model);
    model->selectBlock(1, false);
    bridge.update(UnifiedDiffInputs::current(*model, settings));
    UnifiedPaneView& pane = *bridge.cachedPane();
    // Copied, not referenced, because loading the text again may replace the pane's blocks. New
    // metrics change the height of rows, not their numbers, so the same range must hold after
    // every case.
    const RowRange current = pane.blocks()[1].rows;
    ASSERT_EQ(pane.ruler()->currentBlockRows(), current);
    const std::vector<SearchHighlight> hits = pane.textView()->searchHighlights();
    ASSERT_EQ(hits.size(), 1u);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // These cases go through the real settings and a fresh snapshot, and they add up: the font
    // size case runs with the wider tabs still in place.
    for (const Case& c : { Case { "tab width", [&] { settings.setTabWidth(settings.tabWidth() + 2); } },
             Case { "font size", [&] { settings.setFontSize(settings.fontSize() + 1); } },
             Case { "font family", [&] { settings.setFontFamily(QStringLiteral("Monospace")); } } }) {
        SCOPED_TRACE(c.name);
        const std::uint64_t text = shownText(bridge);
        c.change();
        bridge.update(UnifiedDiffInputs::current(*model, settings));
        // Without a reload the marks would stay anyway and the checks below would prove nothing,
        // so the case stops here if the text was not loaded again.
        ASSERT_NE(shownText(bridge), text) << "the text was loaded again";
        EXPECT_EQ(pane.ruler()->currentBlockRows(), current);
        EXPECT_EQ(pane.changeMap()->currentBlock, std::optional<std::int64_t>(1));
        EXPECT_EQ(pane.textView()->searchHighlights(), hits) << "the search hits are drawn on the new layout";
    }
}

} // namespace
} // namespace tavlon
