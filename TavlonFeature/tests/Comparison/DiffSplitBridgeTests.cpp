/*
 * Tests how a state of the two-pane view becomes calls on its target, and how the editor carries
 * them to real panes. The BridgeFixture tests run DiffSplitBridge::update against a fake source
 * and a fake target that writes down the calls; a record kept between updates lets the bridge push
 * only what differs. The DiffSplitEditorTest cases load a model, put an editor on it and read back
 * panes, ribbon and rulers. Editor updates can be pending, so those tests call updateNow or wait
 * before they look. The split view stays with the model and outlives the editor that hosts it.
 */
#include "../Comparison/ComparisonModelFixture.h"
#include "../Comparison/MetricsChanges.h"

#include "Comparison/DiffSplitBridge.h"
#include "Comparison/DiffSplitEditor.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/FluidScrollMap.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/RibbonView.h"
#include "Panes/SearchHighlight.h"
#include "Panes/ScrollSyncCoordinator.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

namespace tavlon {
namespace {

// Answers from plain fields that a test sets between updates. The methods with fixed answers
// report nothing, so blame and search pushes seen by the target come from the state alone.
struct FakeSource : DiffSplitSource {
    // Empty but present documents by default. Resetting one of them to null is how a test plays
    // the absent case.
    std::shared_ptr<const PaneDocument> left = std::make_shared<const PaneDocument>();
    std::shared_ptr<const PaneDocument> right = std::make_shared<const PaneDocument>();
    // Three blocks, so indexes 0 to 2 are valid and 3 is the first one outside.
    std::vector<ChangeBlock> blocks = std::vector<ChangeBlock>(3);
    std::optional<ScrollRequest> request;
    std::optional<LineReveal> reveal;

    std::shared_ptr<const PaneDocument> shownDocument(DiffPane pane, bool) const override
    {
        return pane == DiffPane::left ? left : right;
    }
    std::shared_ptr<InlineSpanSource> highlighter() const override { return nullptr; }
    std::vector<ChangeBlock> displayedBlocks(bool) const override { return blocks; }
    bool builtFromEditedText() const override { return false; }
    std::optional<ScrollRequest> scrollRequest() const override { return request; }
    std::optional<LineReveal> lineReveal() const override { return reveal; }
    std::optional<BlameResult> blame(DiffPane) const override { return std::nullopt; }
    std::vector<SearchBox> searchHighlights(DiffPane) const override { return {}; }
    std::optional<std::int64_t> currentSearchHit() const override { return std::nullopt; }
    std::optional<SearchHit> currentSearchHighlight() const override { return std::nullopt; }
};

// Records every push as a line of text, in order.
struct FakeTarget : DiffSplitTarget {
    // Emptied by BridgeFixture::update before each run, so it holds the calls of the latest update
    // only.
    QStringList calls;
    // Calls that happen on every update, whatever changed.
    static bool isRoutine(const QString& call)
    {
        // Matched by prefix, because the dim call carries its value in the text.
        return call.startsWith(u"adopt") || call.startsWith(u"dim") || call.startsWith(u"emptySide");
    }
    // The calls without the routine ones, in their original order, so a test can compare the whole
    // list and notice an extra push as well as a missing one.
    QStringList pushes() const
    {
        QStringList result;
        for (const QString& call : calls)
            if (!isRoutine(call))
                result << call;
        return result;
    }

    void adoptEditorIfNeeded() override { calls << "adopt"; }
    // Booleans are written as 1 and 0, here and in the calls below.
    void setDimUnchangedLines(bool dim) override { calls << QStringLiteral("dim %1").arg(dim); }
    void setEmptySide(std::optional<DiffPane>) override { calls << "emptySide"; }
    void installEditHooks() override { calls << "editHooks"; }
    void setEditable(bool l, bool r) override { calls << QStringLiteral("editable %1 %2").arg(l).arg(r); }
    void setTabWidth(int w) override { calls << QStringLiteral("tab %1").arg(w); }
    // The pane is not written down, so a push for both sides reads as "blame" twice.
    void setBlame(DiffPane, bool, std::optional<BlameResult>, bool) override { calls << "blame"; }
    void setLineNumbersVisible(bool v) override { calls << QStringLiteral("lineNumbers %1").arg(v); }
    void setInvisiblesMode(InvisiblesMode) override { calls << "invisibles"; }
    void setFonts(double, const std::optional<QString>&, std::shared_ptr<const PaneDocument>,
        std::shared_ptr<const PaneDocument>) override
    {
        calls << "fonts";
    }
    void setSyntaxEnabled(bool e) override { calls << QStringLiteral("syntax %1").arg(e); }
    // Only the wrap flag is kept; which documents were loaded is not visible to these tests.
    void loadDocuments(Documents d) override { calls << QStringLiteral("load wrap=%1").arg(d.wrap); }
    void setCurrentBlock(std::optional<std::int64_t> i) override
    {
        // -1 in the text means that no block is current.
        calls << QStringLiteral("current %1").arg(i.value_or(-1));
    }
    void revealBlock(std::int64_t i, bool f) override { calls << QStringLiteral("reveal %1 %2").arg(i).arg(f); }
    void setPendingReveal(std::int64_t i, bool f) override { calls << QStringLiteral("pending %1 %2").arg(i).arg(f); }
    void redrawRulers() override { calls << "rulers"; }
    void scrollToRow(std::int64_t row, DiffPane) override { calls << QStringLiteral("row %1").arg(row); }
    void setSearchHighlights(const std::vector<SearchBox>&, const std::vector<SearchBox>&, std::optional<std::int64_t>,
        std::optional<DiffSplitSource::SearchHit>) override
    {
        calls << "search";
    }
};

// Holds the four arguments of the bridge together. The state is changed field by field between
// updates, and each expected list shows what that one change causes.
struct BridgeFixture : ::testing::Test {
    DiffSplitState state;
    FakeSource source;
    FakeTarget target;
    // Survives from one update to the next and is not cleared by update(). This is what the bridge
    // compares the state with.
    DiffSplitBridge::Record record;

    QStringList update()
    {
        target.calls.clear();
        DiffSplitBridge::update(state, source, target, record);
        return target.pushes();
    }
};

TEST_F(BridgeFixture, FirstUpdatePushesInOrderAndAnEqualStatePushesNothing)
{
    state.generation = 1;
    state.currentBlock = 2;
    // The order is part of the check: the current block and the search hits apply to loaded panes,
    // so they come after the load.
    EXPECT_EQ(update(), (QStringList { "blame", "blame", "fonts", "load wrap=0", "current 2", "search" }));
    // The routine calls come ahead of all others, the adoption of the editor first.
    EXPECT_EQ(target.calls.mid(0, 3), (QStringList { "adopt", "dim 1", "emptySide" }));
    // Nothing changed since the record was written, so only routine calls may remain.
    EXPECT_EQ(update(), QStringList());
}

TEST_F(BridgeFixture, ScrollNonceRevealsAtOnceOrAfterTheLoad)
{
    state.generation = 1;
    update();
    // The two values come back in the call text, the index and then the flag: { 1, true } gives
    // "reveal 1 1".
    source.request = DiffSplitSource::ScrollRequest { 1, true };
    state.scrollNonce = 5;
    state.currentBlock = 1;
    // The current block changed as well, yet no separate "current 1" is pushed beside the reveal.
    EXPECT_EQ(update(), (QStringList { "reveal 1 1" })) << "same generation: at once";

    source.request = DiffSplitSource::ScrollRequest { 2, false };
    state.scrollNonce = 6;
    state.currentBlock = 2;
    // A new generation in the same update as the new nonce: the panes are about to be loaded, so
    // the request is handed over as pending instead of being carried out on the old rows.
    state.generation = 2;
    EXPECT_EQ(update(), (QStringList { "load wrap=0", "current 2", "pending 2 0", "search" }))
        << "new generation: after the load";

    // A request outside the displayed blocks is not made pending during a load.
    source.request = DiffSplitSource::ScrollRequest { 3, false };
    // Index 3 with three blocks. The load and the current block go ahead as usual; only the
    // pending step is dropped.
    state.scrollNonce = 7;
    state.generation = 3;
    EXPECT_EQ(update(), (QStringList { "load wrap=0", "current 2", "search" }));

    // A new nonce without a request only records it; the current block follows on its own.
    source.request.reset();
    // The current block is still 2, already pushed by the last update, so there is nothing left to
    // send.
    state.scrollNonce = 8;
    EXPECT_EQ(update(), QStringList());
    state.currentBlock = 0;
    EXPECT_EQ(update(), (QStringList { "current 0" }));
}

TEST_F(BridgeFixture, AbsentDocumentsRecordTheScrollStateWithoutActing)
{
    // One missing document is enough to hold back the load, the current block and the reveal,
    // although the right one is present.
    source.left.reset();
    source.request = DiffSplitSource::ScrollRequest { 0, true };
    state.generation = 1;
    state.scrollNonce = 1;
    // The review generation is recorded only with documents, so the rulers are redrawn.
    EXPECT_EQ(update(), (QStringList { "blame", "blame", "fonts", "rulers", "search" }));
    // The nonce and the generation count as seen even though nothing was loaded or revealed for
    // them.
    EXPECT_EQ(record.scrollNonce, 1);
    EXPECT_EQ(record.generation, 1);
}

TEST_F(BridgeFixture, EditHooksFollowEditabilityChangesOnly)
{
    // Takes the first full push out of the way, so the lists below hold only the effect of each
    // change.
    update();
    state.themeGeneration = 0;
    EXPECT_FALSE(update().contains("editHooks")) << "both panes read-only: never installed";
    state.leftEditable = true;
    // The hooks must be in place before the pane becomes editable, or the first edits could go
    // unreported.
    EXPECT_EQ(update(), (QStringList { "editHooks", "editable 1 0" }));
    EXPECT_EQ(update(), QStringList());
    state.rightEditable = true;
    EXPECT_EQ(update(), (QStringList { "editHooks", "editable 1 1" }));
    state.leftEditable = false;
    state.rightEditable = false;
    // Going back to read-only is a change like any other and runs the same two steps.
    EXPECT_EQ(update(), (QStringList { "editHooks", "editable 0 0" }));
}

TEST_F(BridgeFixture, SettingsAndRequestsPushOnlyTheirOwnStep)
{
    // Brings the record up to date first. Every later field is then the only difference in its
    // update, and since the changes are kept, a step that failed to record its value would show up
    // again in the next list.
    update();
    // New metrics reload the panes, whose search hits are drawn again, as after a load.
    state.tabWidth = 8;
    EXPECT_EQ(update(), (QStringList { "tab 8", "search" }));
    state.showLineNumbers = false;
    EXPECT_EQ(update(), (QStringList { "lineNumbers 0" }));
    state.fontFamily = QStringLiteral("Mono");
    // Fonts count as metrics too, so the search hits follow them as they follow the tab width.
    EXPECT_EQ(update(), (QStringList { "fonts", "search" }));
    state.syntaxEnabled = false;
    EXPECT_EQ(update(), (QStringList { "syntax 0" }));
    state.themeGeneration = 1;
    // A new theme goes through a full load, which is why the current block is sent again, as -1
    // because none was chosen.
    EXPECT_EQ(update(), (QStringList { "load wrap=0", "current -1", "search" }));
    state.isLoadingBlame = true;
    // The loading flag alone sends blame to both panes, even though there is no result yet.
    EXPECT_EQ(update(), (QStringList { "blame", "blame" }));
    state.reviewGeneration = 3;
    EXPECT_EQ(update(), (QStringList { "rulers" }));
    source.reveal = DiffSplitSource::LineReveal { 40, DiffPane::right };
    // The nonce tells the bridge that there is a line to show; the row itself is read from the
    // source.
    state.lineRevealNonce = 1;
    EXPECT_EQ(update(), (QStringList { "row 40" }));
    state.searchGeneration = 2;
    EXPECT_EQ(update(), (QStringList { "search" }));
}

TEST(DiffSplitStateTests, SoftWrapIsOffAboveFiftyThousandRows)
{
    // The limit itself still wraps, and the first row above it does not. With wrapping switched
    // off, a small row count does not turn it on.
    EXPECT_TRUE(DiffSplitState::effectiveSoftWrap(true, 50000));
    EXPECT_FALSE(DiffSplitState::effectiveSoftWrap(true, 50001));
    EXPECT_FALSE(DiffSplitState::effectiveSoftWrap(false, 10));
}

// Adds a window and a ready-made editor to the model fixture, for tests that need panes with a
// real size and scroll range.
class DiffSplitEditorTest : public testing::ComparisonModelTest {
protected:
    // An editor of the model in a window shown off screen; declared after the model, it goes first.
    std::unique_ptr<DiffSplitEditor> shownEditor(FileDiffViewModel& model, QSize size)
    {
        // Set before show(), so the widgets are laid out and count as visible without appearing on
        // the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(size);
        // The window is the Qt parent, but the returned pointer owns the editor. That works
        // because a deleted child removes itself from its parent, and the test's local pointer
        // goes before the window member does.
        auto editor = std::make_unique<DiffSplitEditor>(model, settings, DiffSplitEditor::Hooks {}, &window);
        editor->resize(size);
        window.show();
        editor->show();
        return editor;
    }
    QWidget window;
};

TEST_F(DiffSplitEditorTest, EditorShowsTheModelsDocumentsAndKeepsOneSplitViewPerModel)
{
    // One differing line between two runs of forty equal ones, which gives exactly one block and
    // one mark in the change map.
    auto model = loadedModel(numberedLines("same", 0, 40) + "old\n" + numberedLines("tail", 0, 40),
        numberedLines("same", 0, 40) + "new\n" + numberedLines("tail", 0, 40));
    // Hides the fixture's window of the same name, so this test controls the lifetime of its own.
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(800, 400);
    // A bare pointer, because the test deletes this editor by hand while the window and the model
    // live on.
    auto* editor = new DiffSplitEditor(*model, settings, {}, &window);
    editor->resize(800, 400);
    window.show();
    DiffSplitView* split = editor->splitView();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->parentWidget(), editor);
    EXPECT_EQ(split->leftPane()->loadedDocument(), model->leftDocument());
    EXPECT_EQ(split->rightPane()->loadedDocument(), model->rightDocument());
    EXPECT_EQ(split->blocks.size(), 1u);
    EXPECT_EQ(split->changeMap()->marks.size(), 1u);

    // A block selected in the ribbon reaches the model, whose request reveals it after the update.
    split->ribbon()->onSelectBlock(0);
    EXPECT_EQ(model->currentBlockIndex(), 0);
    // The selection does not reach the panes directly. It goes from the ribbon to the model, and
    // only the next update brings it back to the ribbon.
    EXPECT_TRUE(editor->isUpdatePending());
    editor->updateNow();
    EXPECT_EQ(split->ribbon()->currentBlockIndex, 0);
    EXPECT_TRUE(split->isFlashing());

    // The host goes; the split view stays with the model and a new host shows the same one.
    delete editor;
    ASSERT_EQ(DiffSplitEditor::cachedSplitView(*model), split);
    // The editor has to let go of the split view before it dies, since Qt deletes the children
    // that a widget still has.
    EXPECT_EQ(split->parentWidget(), nullptr);
    auto* second = new DiffSplitEditor(*model, settings, {}, &window);
    second->resize(800, 400);
    second->show();
    EXPECT_EQ(second->splitView(), split);
    EXPECT_EQ(split->parentWidget(), second);
    EXPECT_EQ(split->ribbon()->currentBlockIndex, 0) << "nothing pushed again";
    // The hooks belong to the model, so a second editor must not install them again.
    EXPECT_EQ(DiffSplitEditor::modelHookInstallCount(*model), 1);

    // The model reads the pane text through the split view.
    EXPECT_TRUE(model->hasPaneContentProvider());

    // Settings reach the panes with the next update.
    settings.setTabWidth(8);
    // No updateNow here: the change of settings has to schedule its own update.
    EXPECT_TRUE(testing::waitUntil([&] { return split->leftPane()->tabWidth() == 8; }, 1000));

    // The model's end releases the split view.
    QPointer<DiffSplitView> watched(split);
    // The editor goes before the model, because it was built on a reference to it.
    delete second;
    model.reset();
    EXPECT_FALSE(watched);
}

TEST_F(DiffSplitEditorTest, EditHooksReportEditsToTheModel)
{
    auto model = loadedModel("a\nb\n", "a\nc\n");
    std::vector<DiffPane> edited;
    DiffSplitEditor::Hooks hooks;
    // Only the left pane may be edited, so a mix-up of the sides shows in both checks below.
    hooks.isEditable = [](DiffPane pane) { return pane == DiffPane::left; };
    hooks.paneTextDidChange = [&](DiffPane pane) { edited.push_back(pane); };
    DiffSplitEditor editor(*model, settings, hooks);
    DiffSplitView* split = editor.splitView();
    EXPECT_TRUE(split->leftPane()->isEditable());
    EXPECT_FALSE(split->rightPane()->isEditable());
    // Puts the insertion point at the very start, which turns the first line from "a" into "xa".
    split->leftPane()->textView()->setSelection(0, 0);
    EXPECT_TRUE(split->leftPane()->textView()->insertText(QStringLiteral("x")));
    // One insertion must give one report, and for the pane that was edited.
    EXPECT_EQ(edited, (std::vector<DiffPane> { DiffPane::left }));
    EXPECT_EQ(split->leftPane()->editedLines().value(0), QStringLiteral("xa"));
}

TEST_F(DiffSplitEditorTest, WithoutHooksTheModelRevertsThePaneAndReadsItsText)
{
    auto model = loadedModel("a\nb\n", "a\nc\n");
    DiffSplitEditor editor(*model, settings);
    DiffSplitView* split = editor.splitView();
    // Files in the temporary folder are not editable: the panes stay read-only and decline a revert.
    EXPECT_EQ(split->leftPane()->isEditable(), model->editState(DiffPane::left).isEditable);
    // The editor gives the model this function even when no hooks were passed. ASSERT, because
    // calling an empty std::function throws.
    ASSERT_TRUE(model->revertPane);
    // The result tells whether the pane took the revert, so it must match whether the pane is
    // editable.
    EXPECT_EQ(model->revertPane(DiffPane::left), split->leftPane()->isEditable());
    // The pane still shows its text after the declined revert, and the final line break adds no
    // third line.
    EXPECT_EQ(split->rightPane()->editedLines(), (QStringList { "a", "c" }));
}

TEST_F(DiffSplitEditorTest, TheModelsTeardownReleasesTheSplitView)
{
    auto model = loadedModel("a\n", "b\n");
    // Other editors keep objects of their own with the model.
    auto* other = new QObject(model.get());
    other->setObjectName(QStringLiteral("another editor's cache"));
    DiffSplitEditor editor(*model, settings);
    QPointer<DiffSplitView> split(editor.splitView());
    ASSERT_TRUE(split);
    // The editor is still alive here, so the release has to work while a host shows the split
    // view.
    model->tearDown();
    // The deletion may come only with later events, hence the wait instead of a direct check.
    EXPECT_TRUE(testing::waitUntil([&] { return !split; }, 1000));
    EXPECT_FALSE(DiffSplitEditor::cachedSplitView(*model));
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

TEST_F(DiffSplitEditorTest, FoldsOpeningInTheFluidLayoutLeaveThePanesSideBySide)
{
    // An insertion of forty lines on the right between long unchanged runs, which fold. With the
    // right pane scrolled into the insertion, opening the folds gives both panes new rows and the
    // fluid layout a new map: the left pane must stand where the new map puts it beside the right.
    QByteArray right = numberedLines("line", 0, 150);
    for (int i = 0; i < 40; ++i)
        right += "inserted " + QByteArray::number(i) + '\n';
    // The numbering goes on where it stopped, so the forty inserted lines are the only difference:
    // 340 lines on the right against 300 on the left.
    right += numberedLines("line", 150, 300);
    // Set before the model is loaded; three lines of context leave most of both long runs to be
    // folded.
    settings.setCollapseContext(3);
    auto model = loadedModel(numberedLines("line", 0, 300), right);
    model->setViewMode(DiffViewMode::fluid);
    model->setCollapseUnchanged(true);
    const auto editor = shownEditor(*model, QSize(800, 300));
    editor->updateNow();
    DiffSplitView* split = editor->splitView();
    ASSERT_TRUE(split);
    // Without folds at the start, opening them would change nothing and the loop below would prove
    // nothing.
    ASSERT_FALSE(split->leftPane()->loadedDocument()->folds.empty());
    DiffTextView& left = *split->leftPane()->textView();
    DiffTextView& rightText = *split->rightPane()->textView();
    // Builds a new map from the present row geometry on each call, so it gives the right answer
    // for the panes as they are now. A map kept from before a fold change would hold old rows.
    const auto leftWhereTheMapPutsIt = [&] {
        const FluidScrollMap map(model->displayedBlocks(true), left.rowGeometry(), rightText.rowGeometry());
        return ScrollSyncCoordinator::fluidTargetY(map, true, rightText.verticalOffset(), rightText.viewport()->height(),
            left.viewport()->height(), ScrollSyncCoordinator::documentHeight(left));
    };
    // The insertion's rows, scrolled to from the right.
    const ChangeBlock inserted = model->displayedBlocks(true).front();
    // Ten rows into the forty, well inside the insertion, where the two panes do not simply move
    // row for row.
    rightText.scrollToY(rightText.rowGeometry().top(inserted.rightRows.lowerBound + 10));
    // Checks the starting position too, so a failure in the loop comes from the fold change. One
    // pixel is allowed for rounding.
    ASSERT_NEAR(left.verticalOffset(), leftWhereTheMapPutsIt(), 1.0);

    // Opens, closes and opens again, because rows are added in one direction and removed in the
    // other, and the second opening starts from a state the loop itself made.
    for (const bool open : { true, false, true }) {
        SCOPED_TRACE(open ? "folds opened" : "folds closed");
        model->setAllFoldsOpen(open);
        editor->updateNow();
        // Lets events left over from the update run before the scroll positions are read.
        QCoreApplication::processEvents();
        ASSERT_EQ(split->leftPane()->loadedDocument()->folds.empty(), open);
        EXPECT_NEAR(left.verticalOffset(), leftWhereTheMapPutsIt(), 1.0)
            << "left at " << left.verticalOffset() << ", right at " << rightText.verticalOffset();
        // The right pane into the insertion again, which the new rows moved.
        const ChangeBlock shown = model->displayedBlocks(true).front();
        // The block is fetched again because the folds shift its first row; the old row number
        // would point elsewhere.
        rightText.scrollToY(rightText.rowGeometry().top(shown.rightRows.lowerBound + 10));
    }
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

TEST_F(DiffSplitEditorTest, TheCurrentChangeAndTheSearchHitsStayWhenNewMetricsLoadThePanesAgain)
{
    // The extra last line on the left makes a second block, so the current one can be index 1,
    // which a reset to the first block would not match by chance.
    auto model = loadedModel(numberedLines("same", 0, 40) + "old\n" + numberedLines("tail", 0, 40) + "gone\n",
        numberedLines("same", 0, 40) + "new\n" + numberedLines("tail", 0, 40));
    const auto editor = shownEditor(*model, QSize(800, 400));
    DiffSplitView* split = editor->splitView();
    ASSERT_TRUE(split);
    model->selectBlock(1, false);
    model->search().show();
    model->search().setQuery(QStringLiteral("tail 3"));
    // The search runs on its own, so events are processed until it has stopped and has hits.
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return !model->search().isRunning() && !model->search().hits().empty();
    }));
    editor->updateNow();
    // A copy, since the panes are loaded again in the loop while the rows to compare with must
    // stay the same.
    const ChangeBlock current = split->blocks[1];
    ASSERT_EQ(split->leftPane()->ruler()->currentBlockRows(), current.leftRows);
    const std::vector<SearchHighlight> leftHits = split->leftPane()->textView()->searchHighlights();
    const std::vector<SearchHighlight> rightHits = split->rightPane()->textView()->searchHighlights();
    // Two empty lists would compare equal later on, even if the hits were lost.
    ASSERT_FALSE(leftHits.empty());
    ASSERT_FALSE(rightHits.empty());

    // The changes add up: each one is applied on top of those before it, so every pass compares
    // with the metrics read just before.
    for (const testing::MetricsChange& change : testing::metricsChanges()) {
        SCOPED_TRACE(change.name);
        const double lineHeight = split->leftPane()->lineHeight();
        const int tabWidth = split->leftPane()->tabWidth();
        change.apply(settings);
        editor->updateNow();
        // Makes sure the setting really took effect; otherwise the checks below would pass because
        // nothing was loaded again.
        ASSERT_TRUE(split->leftPane()->lineHeight() != lineHeight || split->leftPane()->tabWidth() != tabWidth)
            << "the new metrics reached the panes";
        // Compared in rows and not pixels, so a new line height or tab width must leave them as
        // they were.
        EXPECT_EQ(split->leftPane()->ruler()->currentBlockRows(), current.leftRows);
        EXPECT_EQ(split->rightPane()->ruler()->currentBlockRows(), current.rightRows);
        EXPECT_EQ(split->ribbon()->currentBlockIndex, std::optional<std::int64_t>(1));
        EXPECT_EQ(split->leftPane()->textView()->searchHighlights(), leftHits);
        EXPECT_EQ(split->rightPane()->textView()->searchHighlights(), rightHits);
    }
}

} // namespace
} // namespace tavlon
