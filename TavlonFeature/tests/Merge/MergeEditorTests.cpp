// The merge editor's parts: the result pane with its gutter and in-place folds, the ribbons, the
// scroll synchronisation, the split view's layout, folds, reveals, search boxes and side actions,
// and the bridge that keeps one editor per loaded merge and pushes only what changed.

#include "Merge/MergeGutterRulerView.h"
#include "Merge/MergeLoad.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeResultFolding.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeRibbonView.h"
#include "Merge/MergeScrollSync.h"
#include "Merge/MergeSideActionBar.h"
#include "Merge/MergeSideDocuments.h"
#include "Merge/MergeSplitBridge.h"
#include "Merge/MergeSplitEditor.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeViewModel.h"
#include "Syntax/MergePalette.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Panes/ScrollSyncCoordinator.h"
#include "Search/SearchController.h"
#include "Settings/DiffSettings.h"

#include "DiffEngine/tests/LineDiffTestSupport.h"
#include "TestSupport.h"
#include "MergeTestEncodings.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <limits>
#include <random>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

namespace tavlon {
namespace {

using testing::TempFolder;
using testing::waitUntil;

QByteArray numberedLines(int count, std::initializer_list<std::pair<int, const char*>> changes = {})
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        QByteArray line = "line " + QByteArray::number(i);
        for (const auto& [at, replacement] : changes)
            if (at == i)
                line = replacement;
        text += line + "\n";
    }
    return text;
}

// --- folds of the result text ------------------------------------------------------------------------

TEST(MergeResultFolding, EditsMoveOrRemoveFolds)
{
    struct Case {
        const char* what;
        std::int64_t position;
        std::int64_t removed;
        std::int64_t added;
        std::optional<TextRange> after; // none: the fold was removed (and reported)
    };
    // One fold over the characters 100 ..< 200.
    const Case cases[] = {
        { "insertion at its first character moves it", 100, 0, 5, TextRange { 105, 100 } },
        { "insertion one character later removes it", 101, 0, 5, std::nullopt },
        { "insertion at its end leaves it", 200, 0, 5, TextRange { 100, 100 } },
        { "deleting up to its start moves it back", 90, 10, 0, TextRange { 90, 100 } },
        { "deleting one character of it removes it", 90, 11, 0, std::nullopt },
        { "replacing right after it leaves it", 200, 3, 1, TextRange { 100, 100 } },
    };
    for (const Case& c : cases) {
        MergeResultFolding folding;
        folding.setFolds({ { 7, { 100, 100 } } });
        const std::set<std::int64_t> touched = folding.adjustForEdit(c.position, c.removed, c.added);
        if (c.after) {
            EXPECT_TRUE(touched.empty()) << c.what;
            ASSERT_EQ(folding.folds().size(), 1u) << c.what;
            EXPECT_EQ(folding.folds()[0].characters, *c.after) << c.what;
        } else {
            EXPECT_EQ(touched, (std::set<std::int64_t> { 7 })) << c.what;
            EXPECT_TRUE(folding.folds().empty()) << c.what;
        }
    }
    MergeResultFolding folding;
    EXPECT_TRUE(folding.setFolds({ { 2, { 50, 10 } }, { 1, { 0, 10 } } }));
    EXPECT_FALSE(folding.setFolds({ { 1, { 0, 10 } }, { 2, { 50, 10 } } })); // the same, in another order
    EXPECT_EQ(folding.fold(55)->id, 2);
    EXPECT_EQ(folding.fold(10), nullptr);
    EXPECT_EQ(folding.folds(TextRange { 9, 42 }).size(), 2u);
    EXPECT_EQ(folding.folds(TextRange { 10, 0 }).size(), 0u);
}

TEST(MergeResultFolding, EditsOfSeveralRangesMoveOrRemoveFoldsAsOneAfterAnother)
{
    // Folds between, inside and at the edges of the ranges of one change; each range is given in
    // the text the ones before it left, as the text view reports them.
    const std::vector<MergeResultFolding::Fold> folds { { 1, { 0, 10 } }, { 2, { 20, 10 } }, { 3, { 40, 10 } },
        { 4, { 60, 10 } }, { 5, { 80, 10 } }, { 6, { 100, 10 } } };
    const std::vector<std::vector<TextEdit>> changes {
        // Before the first fold, then between folds 2 and 3 (after the first moved them by 5).
        { { .position = 0, .removed = 0, .added = 5 }, { .position = 36, .removed = 4, .added = 0 } },
        // Into fold 2, at fold 4's end, into fold 5 by one character, past the last.
        { { .position = 25, .removed = 1, .added = 3 }, { .position = 72, .removed = 0, .added = 7 },
            { .position = 89, .removed = 9, .added = 1 }, { .position = 105, .removed = 30, .added = 2 } },
        // Ranges that meet, ending at fold 3's first character and starting at fold 4's end.
        { { .position = 30, .removed = 5, .added = 0 }, { .position = 30, .removed = 5, .added = 9 },
            { .position = 74, .removed = 2, .added = 2 } },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        MergeResultFolding oneByOne;
        oneByOne.setFolds(folds);
        std::set<std::int64_t> touched;
        for (const TextEdit& edit : changes[i])
            touched.merge(oneByOne.adjustForEdit(edit.position, edit.removed, edit.added));
        MergeResultFolding atOnce;
        atOnce.setFolds(folds);
        EXPECT_EQ(atOnce.adjustForEdits(changes[i]), touched) << "change " << i;
        EXPECT_EQ(atOnce.folds(), oneByOne.folds()) << "change " << i;
    }
}

// Generated folds (touching or apart) and changes of several ranges (touching, empty, at a fold's
// edges, inside, across several folds, past the last): the folds moved and removed at once are the
// ones edit after edit leaves.
TEST(MergeResultFolding, GeneratedChangesOfSeveralRangesMoveFoldsAsOneAfterAnother)
{
    const std::uint32_t start = 1217; // the generator's start: a failing change replays
    std::mt19937 random(start);
    const auto below = [&](std::int64_t n) { return n <= 0 ? 0 : std::int64_t(random() % std::uint64_t(n)); };
    for (int round = 0; round < 2000; ++round) {
        std::vector<MergeResultFolding::Fold> folds;
        for (std::int64_t at = below(6), id = 0; at < 200 && id < 8; ++id) {
            const std::int64_t length = 1 + below(12);
            folds.push_back({ id, { at, length } });
            at += length + below(3) * below(10);
        }
        std::vector<TextEdit> edits;
        for (std::int64_t at = below(10), i = 1 + below(5); i > 0; --i) {
            TextEdit edit;
            edit.position = at;
            edit.removed = below(3) * below(8);
            edit.added = below(2) * below(6);
            edits.push_back(edit);
            at += edit.added + below(3) * below(30);
        }
        MergeResultFolding oneByOne;
        oneByOne.setFolds(folds);
        std::set<std::int64_t> touched;
        for (const TextEdit& edit : edits)
            touched.merge(oneByOne.adjustForEdit(edit.position, edit.removed, edit.added));
        MergeResultFolding atOnce;
        atOnce.setFolds(folds);
        ASSERT_EQ(atOnce.adjustForEdits(edits), touched) << "generator's start " << start << ", round " << round;
        ASSERT_EQ(atOnce.folds(), oneByOne.folds()) << "generator's start " << start << ", round " << round;
    }
}

// A result pane over a merge of forty lines: conflicts at lines 16 and 33 (the remote side deletes
// line 33, so that conflict does not reach the remote side) leave the unchanged stretch 17 ..< 33
// (segment 2), whose fold with context 3 hides rows 20 ..< 30.
class MergeResultPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = testing::textOf(numberedLines(40).toStdString());
        local = testing::textOf(numberedLines(40, { { 16, "L16" }, { 33, "L33" } }).toStdString());
        QByteArray remoteText = numberedLines(40, { { 16, "R16" } });
        remoteText.replace("line 33\n", "");
        remote = testing::textOf(remoteText.toStdString());
        const MergeDocument document
            = MergeDocument::merge(base, local, remote, DiffEngine::Algorithm::histogram, {}, { "LOCAL", "BASE", "REMOTE" })
                  .value();
        MergeResultController::Inputs inputs;
        inputs.segments = MergeSegmentModel::models(document);
        inputs.base = base;
        inputs.local = local;
        inputs.remote = remote;
        controller = std::make_unique<MergeResultController>(std::move(inputs));
        pane = std::make_unique<MergeResultPaneView>(*controller, 12, std::nullopt, std::nullopt, false, false);
        pane->resize(500, 700);
        pane->show();
        pane->onOpenFolds = [this](const std::set<std::int64_t>& ids, bool all) { opened.push_back({ ids, all }); };
        const MergeSideModel sides = MergeSideModel::fluid({}, 40, {}, 40);
        folds = MergeFolds(controller->segments(), sides, sides, 3, 10);
    }
    void TearDown() override { pane.reset(); }

    TextFile base;
    TextFile local;
    TextFile remote;
    std::unique_ptr<MergeResultController> controller;
    std::unique_ptr<MergeResultPaneView> pane;
    MergeFolds folds;
    std::vector<std::pair<std::set<std::int64_t>, bool>> opened;
};

TEST_F(MergeResultPaneTest, AClosedFoldIsABandOverItsRowsAndOpensOnlyThroughTheOwner)
{
    ASSERT_EQ(folds.candidateSegmentSet(), (std::unordered_set<std::int64_t> { 0, 2 }));
    pane->applyFolds(folds, { 2 });
    ASSERT_EQ(pane->closedFoldRows(), (std::vector<MergeResultPaneView::ClosedFold> { { 2, { 20, 30 } } }));
    const double line = pane->lineHeight();
    const RowGeometry& geometry = pane->rowGeometry();
    EXPECT_DOUBLE_EQ(geometry.bottom(20) - geometry.top(20), 3 * line);
    for (std::int64_t row = 21; row < 30; ++row)
        EXPECT_DOUBLE_EQ(geometry.bottom(row) - geometry.top(row), 0) << row;
    EXPECT_DOUBLE_EQ(geometry.top(30), 23 * line);
    DiffTextView* text = pane->textView();
    ASSERT_TRUE(text->folds().contains(20));
    const FoldRow& band = text->folds().at(20);
    EXPECT_EQ(band.gapRows, (RowRange { 20, 21 }));
    EXPECT_EQ(band.hiddenRows, (RowRange { 20, 30 }));
    EXPECT_EQ(band.lineCount, 10);
    // The gutter numbers none of the hidden rows and offers the open head fold's chevron.
    EXPECT_EQ(pane->gutter()->foldedRows(), (std::vector<RowRange> { { 20, 30 } }));
    ASSERT_EQ(pane->gutter()->foldControls().controls().size(), 2u);

    // Typing at the fold's first character is refused and asks to open it.
    const std::int64_t foldStart = text->document()->rowStart(20);
    text->setFocus();
    text->setSelection(foldStart - 1, foldStart - 1);
    opened.clear();
    EXPECT_FALSE(text->replaceText(foldStart, foldStart, QStringLiteral("x"), QStringLiteral("Typing")));
    EXPECT_EQ(opened, (decltype(opened) { { { 2 }, false } }));
    // A selection over the fold opens nothing; a caret inside it does.
    opened.clear();
    text->setSelection(foldStart - 2, foldStart + 5);
    EXPECT_TRUE(opened.empty());
    text->setSelection(foldStart + 5, foldStart + 5);
    EXPECT_EQ(opened, (decltype(opened) { { { 2 }, false } }));

    // A resolution before the fold moves it with the text.
    opened.clear();
    controller->resolve(controller->decisionIDs().front(), Resolution::takeBoth(true));
    EXPECT_EQ(pane->closedFoldRows(), (std::vector<MergeResultPaneView::ClosedFold> { { 2, { 21, 31 } } }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty());

    // A click on the band reports the fold (Alt: all), never selects text.
    text->verticalScrollBar()->setValue(0);
    const std::int64_t caret = text->selectionPosition();
    QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::AltModifier,
        QPoint(250, int(pane->rowGeometry().top(21) + 1.5 * line)));
    EXPECT_EQ(opened, (decltype(opened) { { { 2 }, true } }));
    EXPECT_EQ(text->selectionPosition(), caret);
}

TEST_F(MergeResultPaneTest, TakingAllIsOneEditThatKeepsFoldsAndTheCaretBetweenTheConflicts)
{
    pane->applyFolds(folds, { 2 });
    DiffTextView* text = pane->textView();
    const QString before = text->document()->text;
    const std::int64_t caret = text->document()->rowStart(18) + 2; // "li|ne 18", between the conflicts
    text->setSelection(caret, caret);
    std::vector<TextEdit> edits;
    QObject::connect(text, &DiffTextView::textEdited, text, [&](const TextEdit& edit) { edits.push_back(edit); });
    const int steps = text->undoStack()->count();
    opened.clear();

    controller->resolveAllUnresolved(Resolution::takeBoth(true));
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_EQ(text->undoStack()->count(), steps + 1);
    EXPECT_EQ(controller->unresolvedCount(), 0);
    // Both conflicts grew by a line: the fold and the caret moved with the text between them.
    EXPECT_EQ(pane->closedFoldRows(), (std::vector<MergeResultPaneView::ClosedFold> { { 2, { 21, 31 } } }));
    EXPECT_EQ(text->selectionPosition(), text->document()->rowStart(19) + 2);
    EXPECT_EQ(text->document()->text.mid(text->selectionPosition() - 2, 7), QStringLiteral("line 18"));
    // The spans agree with the text: each decision's rows hold what it took.
    for (const auto& layout : controller->decisionLayouts()) {
        const QString first = text->document()->text.mid(text->document()->rowStart(layout.resultRows.lowerBound), 3);
        EXPECT_TRUE(first == QStringLiteral("L16") || first == QStringLiteral("L33")) << first.toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty());

    text->undoStack()->undo();
    EXPECT_EQ(text->document()->text, before);
    EXPECT_EQ(controller->unresolvedCount(), 2);
    EXPECT_EQ(pane->closedFoldRows(), (std::vector<MergeResultPaneView::ClosedFold> { { 2, { 20, 30 } } }));
    EXPECT_EQ(text->selectionPosition(), caret);
    text->undoStack()->redo();
    EXPECT_EQ(controller->unresolvedCount(), 0);
    EXPECT_EQ(text->document()->text.mid(text->document()->rowStart(19), 7), QStringLiteral("line 18"));
}

TEST_F(MergeResultPaneTest, TheGeometryFollowsEveryEditAsALayoutAnewWouldMakeIt)
{
    // Unwrapped rows with a closed fold: a row is one line, the fold's first row three, its others
    // none. After each step the pane's geometry must be exactly that, row by row, whether the edit
    // moved the fold, changed rows before or after it, or only changed a row's text.
    pane->applyFolds(folds, { 0, 2 });
    DiffTextView* text = pane->textView();
    const double line = pane->lineHeight();
    const auto expectLaidOutAnew = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto rows = static_cast<std::int64_t>(text->rows().size());
        const RowGeometry& geometry = pane->rowGeometry();
        ASSERT_EQ(geometry.rowCount(), rows);
        double y = 0;
        for (std::int64_t row = 0; row < rows; ++row) {
            const auto fold = std::ranges::find_if(
                pane->closedFoldRows(), [&](const auto& closed) { return closed.rows.contains(row); });
            const double height = fold == pane->closedFoldRows().end() ? line : row == fold->rows.lowerBound ? 3 * line : 0;
            ASSERT_DOUBLE_EQ(geometry.top(row), y) << "row " << row;
            y += height;
        }
        EXPECT_DOUBLE_EQ(geometry.top(rows), y);
        // The text view draws with the same geometry.
        EXPECT_DOUBLE_EQ(text->rowGeometry().top(rows), y);
    };
    expectLaidOutAnew("folded");
    ASSERT_EQ(pane->closedFoldRows().size(), 2u);
    const std::vector<std::int64_t> decisions = controller->decisionIDs();

    controller->resolve(decisions.front(), Resolution::takeBoth(true)); // a row more between the folds
    expectLaidOutAnew("a resolution between the folds");
    controller->resolve(decisions.back(), Resolution::takeLocal()); // rows fewer after the last fold
    expectLaidOutAnew("a resolution after the folds");
    const std::int64_t between = text->document()->rowStart(pane->closedFoldRows().back().rows.lowerBound) - 1;
    text->setSelection(between, between);
    QTest::keyClicks(text, QStringLiteral("ab"));
    expectLaidOutAnew("keys inside a row");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClick(text, Qt::Key_Return);
    expectLaidOutAnew("new rows right above a fold");
    QTest::keyClick(text, Qt::Key_Backspace);
    expectLaidOutAnew("a row joined");
    controller->resolveAllUnresolved(Resolution::takeRemote());
    expectLaidOutAnew("everything resolved");
    while (text->undoStack()->canUndo()) {
        text->undoStack()->undo();
        expectLaidOutAnew("undone");
    }
    while (text->undoStack()->canRedo()) {
        text->undoStack()->redo();
        expectLaidOutAnew("redone");
    }
    // Opening a fold lays every row out.
    pane->applyFolds(folds, { 2 });
    expectLaidOutAnew("one fold opened");
}

TEST_F(MergeResultPaneTest, GutterAndBandsDrawFromTheGeometry)
{
    MergeGutterRulerView* gutter = pane->gutter();
    const auto eights = [&](int digits) {
        return std::ceil(QFontMetricsF(gutter->numberFont()).horizontalAdvance(QString(digits, u'8'))) + 10;
    };
    for (const std::int64_t rows : { 0, 1, 999 }) {
        gutter->setRowCount(rows);
        gutter->updateThickness();
        EXPECT_DOUBLE_EQ(gutter->numberWidth(), eights(3)) << rows;
    }
    gutter->setRowCount(1000);
    gutter->updateThickness();
    EXPECT_DOUBLE_EQ(gutter->numberWidth(), eights(4));
    EXPECT_DOUBLE_EQ(gutter->ruleThickness(), eights(4) + 20);
    gutter->setShowLineNumbers(false);
    EXPECT_DOUBLE_EQ(gutter->ruleThickness(), 20);
    gutter->setShowLineNumbers(true);
    EXPECT_EQ(MergeGutterRulerView::roleMark(MergeDecisionRole::conflictUnresolved), QStringLiteral("!"));
    EXPECT_EQ(MergeGutterRulerView::roleMark(MergeDecisionRole::conflictResolved), QString(QChar(0x2713)));
    // Size 10: a line height of at least 13, a 9-point gutter font.
    pane->setFont(10, std::nullopt);
    EXPECT_GE(pane->lineHeight(), 13);
    EXPECT_DOUBLE_EQ(gutter->numberFont().pointSizeF(), 9);

    // The current decision is closed on the right only when it does not reach the remote side.
    DiffTextView* text = pane->textView();
    const auto ids = controller->decisionIDs();
    const auto rightEdge = [&](std::int64_t decision) {
        pane->setCurrentDecisionID(decision);
        const RowRange rows = *controller->rows(decision);
        const double top = pane->rowGeometry().top(rows.lowerBound) - pane->lineHeight();
        QImage image(text->viewport()->width(), int(3 * pane->lineHeight()), QImage::Format_ARGB32);
        QPainter painter(&image);
        painter.translate(0, -top);
        text->drawDocumentRect(painter, QRectF(0, top, image.width(), image.height()));
        painter.end();
        const int y = int(1.5 * pane->lineHeight());
        return std::pair { image.pixelColor(image.width() - 1, y), image.pixelColor(image.width() - 8, y) };
    };
    const auto [conflictEdge, conflictInside] = rightEdge(ids[0]);
    EXPECT_EQ(conflictEdge, conflictInside);
    const auto [localEdge, localInside] = rightEdge(ids[1]);
    EXPECT_NE(localEdge, localInside);
    EXPECT_EQ(pane->decisionAt(pane->rowGeometry().top(16) + 1), ids[0]);
    EXPECT_EQ(pane->decisionAt(pane->rowGeometry().top(15) + 1), std::nullopt);
}

// --- ribbons and scroll synchronisation ------------------------------------------------------------

TEST(MergeRibbon, BandsSliversAndClicks)
{
    DiffTextView left;
    DiffTextView right;
    MergeRibbonView ribbon;
    ribbon.leftScroll = &left;
    ribbon.rightScroll = &right;
    ribbon.leftGeometry = RowGeometry::fixed(10, 100);
    ribbon.rightGeometry = RowGeometry::fixed(10, 100);
    ribbon.connections = { { { 2, 4 }, { 5, 5 }, 7, MergeDecisionRole::change },
        { { 3, 6 }, { 6, 8 }, 8, MergeDecisionRole::conflictUnresolved } };
    // An empty row range is a sliver two points high.
    const QPainterPath band = MergeRibbonView::bandPath(ribbon.edges(ribbon.connections[0]), 32);
    EXPECT_NEAR(band.boundingRect().bottom(), 52, 0.01);
    // Within 3 points above a band it is hit, 4 points above not; an overlap goes to the earlier band.
    EXPECT_EQ(ribbon.decisionAt(17), 7);
    EXPECT_EQ(ribbon.decisionAt(16), std::nullopt);
    EXPECT_EQ(ribbon.decisionAt(35), 7);
    EXPECT_EQ(ribbon.decisionAt(70), 8);
}

TEST(MergeScrollSyncTables, MapsThroughAnchors)
{
    const RowGeometry side = RowGeometry::fixed(10, 100);
    const RowGeometry result = RowGeometry::fixed(10, 50);
    // Pairs out of order; equal side rows keep their order; a result column stepping back stays flat.
    const auto table = MergeScrollSync::table({ { 40, 30 }, { 10, 5 }, { 10, 8 }, { 60, 20 } }, side, result);
    EXPECT_EQ(table, (std::vector<MergeScrollSync::Anchor> {
                         { 0, 0 }, { 100, 50 }, { 100, 80 }, { 400, 300 }, { 600, 300 }, { 1000, 500 } }));
    EXPECT_DOUBLE_EQ(MergeScrollSync::map(table, -20, false), 0); // overscroll above
    EXPECT_DOUBLE_EQ(MergeScrollSync::map(table, 50, false), 25);
    EXPECT_DOUBLE_EQ(MergeScrollSync::map(table, 100, false), 50); // the earlier of two equal side offsets
    EXPECT_DOUBLE_EQ(MergeScrollSync::map(table, 500, false), 300); // flat where the result stepped back
    EXPECT_DOUBLE_EQ(MergeScrollSync::map(table, 5000, false), 500); // clamped, never extrapolated
    EXPECT_DOUBLE_EQ(MergeScrollSync::map(table, 190, true), 250);
    EXPECT_DOUBLE_EQ(MergeScrollSync::map({ { 0, 0 } }, 123, true), 123); // before the first tables
}

// In blocks a decision taller than the view stacks its local lines above its remote ones: while the
// result's top is in its rows, each side stands as far into its own lines as the result is into
// its rows (a side without lines there, and every place outside such a block, keeps the anchors).
TEST(MergeScrollSyncTables, TallBlocksAreFollowedSideBySide)
{
    // Result rows 1000–2000 beside local lines 1000–3000 and remote lines 3000–4000; a second block
    // at 5000 with no local lines.
    const std::vector<MergeScrollSync::TallBlock> blocks {
        { 1000, 2000, 1000, 3000, 3000, 4000 },
        { 5000, 5500, 6000, 6000, 6000, 7000 },
    };
    struct Case {
        double y;
        bool remote;
        std::optional<double> side;
    };
    for (const Case c : { Case { 999, false, std::nullopt }, Case { 1000, false, 1000 }, Case { 1500, false, 2000 },
             Case { 1000, true, 3000 }, Case { 1999, true, 3999 }, Case { 2000, true, std::nullopt },
             Case { 5250, false, std::nullopt }, Case { 5250, true, 6500 }, Case { 9000, true, std::nullopt } })
        EXPECT_EQ(MergeScrollSync::sideInTallBlock(blocks, c.y, c.remote), c.side) << c.y << (c.remote ? " remote" : " local");
    // Back from a side: only from inside its own lines of a block.
    EXPECT_EQ(MergeScrollSync::resultInTallBlock(blocks, 2000, false), 1500);
    EXPECT_EQ(MergeScrollSync::resultInTallBlock(blocks, 3500, true), 1500);
    EXPECT_EQ(MergeScrollSync::resultInTallBlock(blocks, 3500, false), std::nullopt) << "the local's fillers";
    EXPECT_EQ(MergeScrollSync::resultInTallBlock(blocks, 6500, true), 5250);
    EXPECT_EQ(MergeScrollSync::resultInTallBlock(blocks, 500, true), std::nullopt);
}

TEST(MergeSplitLayout, FramesOfThePartsAtEachWidth)
{
    struct Case {
        double width;
        bool unified;
        QRectF local;
        QRectF result;
        QRectF remote;
        QRectF map;
    };
    const Case cases[] = {
        { 400, false, { 0, 0, 108, 50 }, { 140, 0, 108, 50 }, { 280, 0, 110, 50 }, { 390, 0, 10, 50 } },
        { 1000, false, { 0, 0, 308, 50 }, { 340, 0, 308, 50 }, { 680, 0, 310, 50 }, { 990, 0, 10, 50 } },
        { 60, false, { 0, 0, 0, 50 }, { 32, 0, 0, 50 }, { 64, 0, 0, 50 }, { 50, 0, 10, 50 } },
        { 400, true, {}, { 0, 0, 390, 50 }, {}, { 390, 0, 10, 50 } },
    };
    for (const Case& c : cases) {
        const auto f = MergeSplitView::frames(c.width, 50, c.unified);
        EXPECT_EQ(f.result, c.result) << c.width;
        EXPECT_EQ(f.changeMap, c.map) << c.width;
        if (!c.unified) {
            EXPECT_EQ(f.local, c.local) << c.width;
            EXPECT_EQ(f.remote, c.remote) << c.width;
            EXPECT_EQ(f.leftRibbon.x(), c.local.width()) << c.width;
            EXPECT_EQ(f.rightRibbon.x(), 2 * c.local.width() + 32) << c.width;
        }
    }
}

TEST(MergeSideActionBarChips, TitlesSizesAndHits)
{
    MergeSideActionBar left(true);
    MergeSideActionBar right(false);
    EXPECT_EQ(left.useTitle(), QStringLiteral("Use \u25B8"));
    EXPECT_EQ(right.useTitle(), QStringLiteral("\u25C2 Use"));
    EXPECT_EQ(left.sizeHint().height(), 27);
    EXPECT_NEAR(left.sizeHint().width(), left.chipWidth(left.useTitle()) + left.chipWidth(left.addTitle()) + 14, 1);
    left.resize(left.sizeHint());
    int used = 0;
    int added = 0;
    left.onUse = [&] { ++used; };
    left.onAdd = [&] { ++added; };
    QTest::mouseClick(&left, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(used, 0); // not actionable yet
    left.setActionable(true);
    QTest::mouseClick(&left, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(used, 1);
    QTest::mouseClick(&left, Qt::LeftButton, {}, QPoint(int(left.useChip().right()) + 2, 10)); // the gap
    QTest::mouseClick(&left, Qt::LeftButton, {}, QPoint(10, 24)); // below the chips
    EXPECT_EQ(used + added, 1);
    QTest::mouseClick(&left, Qt::LeftButton, {}, left.addChip().center().toPoint());
    EXPECT_EQ(added, 1);
}

// --- the editor through the bridge, over a loaded model ----------------------------------------------

// The base of a generated merge: `count` numbered lines.
QByteArray generatedBase(int count)
{
    QByteArray base;
    for (int line = 0; line < count; ++line)
        base += "line " + QByteArray::number(line) + "\n";
    return base;
}

// A side of a generated merge: the base's numbered lines with sparse changes, lines dropped and
// runs of lines added; with `wide`, now and then a line long enough to wrap. `below(n)` draws from
// the test's generator.
QByteArray generatedSide(const std::function<int(int)>& below, int count, const char* name, bool wide = false)
{
    QByteArray text;
    for (int line = 0; line < count; ++line) {
        const int roll = below(100);
        if (roll < 2)
            continue; // dropped
        text += roll < 5 ? name + QByteArray(" ") + QByteArray::number(line) + "\n"
                         : "line " + QByteArray::number(line) + "\n";
        if (roll == 5) {
            for (int added = 1 + below(6); added > 0; --added)
                text += name + QByteArray(" added ") + QByteArray::number(line) + "\n";
        }
        if (wide && roll == 6)
            text += name + QByteArray(" wide ") + QByteArray(200, 'w') + "\n";
    }
    return text;
}

class MergeEditorTest : public ::testing::Test {
protected:
    void load(const QByteArray& baseText, const QByteArray& localText, const QByteArray& remoteText)
    {
        const auto write = [&](const char* name, const QByteArray& text) {
            return folder.write(QString::fromLatin1(name), text);
        };
        const ComparisonSession session { QUuid::createUuid(),
            ComparisonRequest::merge(write("base.txt", baseText), write("local.txt", localText),
                write("remote.txt", remoteText), folder.filePath(QStringLiteral("out.txt")), QUuid()) };
        MergeViewModel::Environment environment;
        environment.beforeSideDocuments = beforeSideDocuments;
        environment.preparedSidesFromRows = preparedSidesFromRows;
        model = std::make_unique<MergeViewModel>(session, settings, std::move(environment));
        if (onModel)
            onModel(*model);
        window = std::make_unique<QWidget>();
        window->resize(1000, 600);
        host = new MergeSplitEditor(*model, settings, {}, window.get());
        host->resize(1000, 600);
        window->show();
        model->load();
        ASSERT_TRUE(waitUntil([&] { return model->isReady() && host->splitView(); }));
        host->updateNow();
        QCoreApplication::processEvents();
    }
    MergeSplitView* split() const { return host->splitView(); }
    // Until the merge is in the editor with the sides' documents and every pane's background
    // measure of wrapped rows.
    bool settleEditor()
    {
        return waitUntil([&] {
            host->updateNow();
            const MergeSplitView* view = split();
            return model->isReady() && view && !model->awaitsSideDocuments() && !model->preparesSideDocuments()
                && !view->localPane()->isMeasuringInBackground() && !view->remotePane()->isMeasuringInBackground()
                && !view->resultPane()->isMeasuringInBackground();
        });
    }
    // One change of what the panes lay out, said as a step of a generated history (empty when there
    // was nothing to change: a fold asked for in a merge without any). `below(n)` draws from the
    // test's generator.
    enum class LayoutChange { arrangement, collapse, fold, wrap };
    QString changeLayout(LayoutChange change, const std::function<int(int)>& below)
    {
        switch (change) {
        case LayoutChange::arrangement:
            model->setViewMode(model->viewMode() == DiffViewMode::fluid ? DiffViewMode::blocks : DiffViewMode::fluid);
            return QStringLiteral("arrangement");
        case LayoutChange::collapse:
            model->setCollapseUnchanged(!model->collapseUnchanged());
            return QStringLiteral("collapse %1").arg(model->collapseUnchanged());
        case LayoutChange::fold: {
            const auto& candidates = model->folds().candidates;
            if (candidates.empty())
                return {};
            const std::int64_t id = candidates[std::size_t(below(int(candidates.size())))].segment;
            const bool open = model->openFoldIDs().contains(id);
            model->toggleFold(id, open, false);
            return QStringLiteral("fold %1 %2").arg(id).arg(open ? "closed" : "opened");
        }
        case LayoutChange::wrap:
            model->setSoftWrap(!model->softWrap());
            return QStringLiteral("wrap %1").arg(model->softWrap());
        }
        return {};
    }
    // Told of each model `load` makes, before it loads.
    std::function<void(MergeViewModel&)> onModel;
    // The seam of the threads that make the sides' whole documents, for the models made after.
    std::function<void(const std::atomic<bool>& abandoned)> beforeSideDocuments;
    // From how many rows a layout change has the side panes' documents made on that thread first.
    std::int64_t preparedSidesFromRows = MergeViewModel::Environment {}.preparedSidesFromRows;
    // Holds each of those threads, for the models made after, until `release` lets it go or its
    // model abandons it; `entered` counts those that reached the seam.
    void holdSideDocumentThreads()
    {
        beforeSideDocuments = [this](const std::atomic<bool>& abandoned) {
            entered.release();
            while (!abandoned && !release.tryAcquire(1, 1)) {
            }
        };
    }
    QSemaphore entered;
    QSemaphore release;

    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    std::unique_ptr<MergeViewModel> model;
    std::unique_ptr<QWidget> window;
    MergeSplitEditor* host = nullptr;
};

TEST_F(MergeEditorTest, OneEditorPerLoadKeptAcrossHostsAndModes)
{
    settings.setMergeViewMode(DiffViewMode::blocks);
    load(numberedLines(60), numberedLines(60, { { 20, "local" } }), numberedLines(60, { { 40, "remote" } }));
    MergeSplitView* first = split();
    EXPECT_EQ(MergeSplitEditor::buildCount(*model), 1);
    // Each decision keeps the other side's lines: both reach both sides.
    EXPECT_EQ(first->leftRibbon()->connections.size(), 2u);
    EXPECT_EQ(first->rightRibbon()->connections.size(), 2u);
    EXPECT_EQ(first->changeMap()->marks.size(), 2u);

    // An update with nothing changed builds and loads nothing; blocks → unified → blocks reloads
    // nothing either.
    const int loads = first->sideLoadCount();
    host->updateNow();
    model->setViewMode(DiffViewMode::unified);
    host->updateNow();
    EXPECT_FALSE(first->localPane()->isVisible());
    model->setViewMode(DiffViewMode::blocks);
    host->updateNow();
    EXPECT_EQ(first->sideLoadCount(), loads);
    // Fluid with every fold open shows the whole fluid documents, made on a thread first.
    model->setViewMode(DiffViewMode::fluid);
    ASSERT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
    host->updateNow();
    EXPECT_EQ(first->sideLoadCount(), loads + 1);

    // Leaving the tab (the host goes) and coming back keeps the same editor and its state.
    first->resultPane()->textView()->verticalScrollBar()->setValue(40);
    delete host;
    host = new MergeSplitEditor(*model, settings, {}, window.get());
    host->resize(1000, 600);
    host->show();
    host->updateNow();
    EXPECT_EQ(split(), first);
    EXPECT_EQ(MergeSplitEditor::buildCount(*model), 1);
    EXPECT_EQ(first->resultPane()->textView()->verticalScrollBar()->value(), 40);

    // A new load builds a new editor.
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->modelGeneration() == 2; }));
    EXPECT_EQ(MergeSplitEditor::buildCount(*model), 2);
    EXPECT_TRUE(split());
}

// A side's unfolded document holds that side's whole text again as UTF-16: folded panes, in either
// arrangement and with any folds open, are decoded straight from the side's text without it; only
// the search of the sides (or a pane with no fold at all) makes it. The panes show what they always
// showed, and typing in the result changes nothing a side pane decodes.
TEST_F(MergeEditorTest, TheSidesUnfoldedDocumentsAreMadeOnlyWhenNeeded)
{
    settings.setCollapseUnchanged(CollapseDefault::always);
    settings.setMergeViewMode(DiffViewMode::blocks);
    const QByteArray remoteText = numberedLines(60, { { 40, "remote" } });
    load(numberedLines(60), numberedLines(60, { { 20, "line 20\nadded a\nadded b\nadded c" } }), remoteText);
    MergeSplitView* view = split();
    const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
    const auto made = [&](bool fluid) { return payload->hasSideDocument(fluid, false) || payload->hasSideDocument(fluid, true); };
    EXPECT_FALSE(made(false) || made(true)) << "folded panes shown at load";

    // Folds opened and typing in the result: the block panes still decode from the sides' texts,
    // which the result's edits never reach.
    ASSERT_EQ(model->folds().candidates.size(), 3u);
    ASSERT_FALSE(model->folds().candidates[1].isHead || model->folds().candidates[1].isTail);
    const std::int64_t middle = model->folds().candidates[1].segment;
    DiffTextView* result = view->resultPane()->textView();
    const std::int64_t at = result->document()->rowStart(model->controller()->rows(model->decisionOrder().back())->lowerBound);
    result->setSelection(at, at);
    QTest::keyClicks(result, QStringLiteral("typed"));
    model->toggleFold(middle, false, false);
    host->updateNow();
    EXPECT_TRUE(model->controller()->text().contains(QStringLiteral("typed")));
    const QString blocksRemote = view->remotePane()->textView()->text();
    EXPECT_TRUE(blocksRemote.contains(QStringLiteral("line 20\n\n\n\nline 21\n"))) << "fillers beside the added lines";
    EXPECT_TRUE(blocksRemote.contains(QStringLiteral("\nline 30\n"))) << "the opened run";
    EXPECT_FALSE(blocksRemote.contains(QStringLiteral("typed")));
    EXPECT_FALSE(view->localPane()->textView()->text().contains(QStringLiteral("typed")));
    EXPECT_FALSE(made(false) || made(true));

    // Searching the sides reads their whole texts: the block documents are made then, with every row.
    const auto searched = model->searchSources();
    ASSERT_EQ(searched.size(), 3u);
    EXPECT_TRUE(payload->hasSideDocument(false, false) && payload->hasSideDocument(false, true));
    EXPECT_EQ(std::ssize(searched[2].rowStarts()), payload->blocksRowCount());
    EXPECT_TRUE(searched[2].text.startsWith(QStringLiteral("line 0\nline 1\n")));
    EXPECT_TRUE(searched[2].text.contains(QStringLiteral("line 39\nremote\n")));
    model->setViewMode(DiffViewMode::unified);
    host->updateNow();
    model->setViewMode(DiffViewMode::blocks);
    host->updateNow();
    EXPECT_FALSE(made(true));

    // Fluid: the remote pane holds the remote's own lines (the three added local lines stand
    // beside nothing), the opened run shown, the closed ones folded; still no unfolded document.
    model->setViewMode(DiffViewMode::fluid);
    host->updateNow();
    const QString fluidRemote = view->remotePane()->textView()->text();
    EXPECT_TRUE(fluidRemote.contains(QStringLiteral("\nline 30\n"))) << "the opened run";
    EXPECT_FALSE(fluidRemote.contains(QStringLiteral("\nline 5\n"))) << "the closed head";
    EXPECT_TRUE(fluidRemote.contains(QStringLiteral("line 39\nremote\nline 41\n")));
    EXPECT_FALSE(made(true));
    EXPECT_EQ(model->searchSources().size(), 3u);
    EXPECT_TRUE(payload->hasSideDocument(true, false) && payload->hasSideDocument(true, true));

    // Every fold open: the remote pane shows the remote file as it is; blocks again shows its rows
    // with the fillers as before.
    model->toggleFold(middle, false, true);
    host->updateNow();
    EXPECT_EQ(view->remotePane()->textView()->text(), QString::fromUtf8(remoteText));
    model->setViewMode(DiffViewMode::blocks);
    host->updateNow();
    model->toggleFold(middle, true, true);
    model->toggleFold(middle, false, false);
    host->updateNow();
    EXPECT_EQ(view->remotePane()->textView()->text(), blocksRemote);

    // The remote read again after it changed: the new editor's panes decode the new text.
    folder.write(QStringLiteral("remote.txt"), numberedLines(60, { { 40, "changed" } }));
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->modelGeneration() == 2 && model->isReady(); }));
    host->updateNow();
    ASSERT_TRUE(split());
    const QString reread = split()->remotePane()->textView()->text();
    EXPECT_TRUE(reread.contains(QStringLiteral("line 39\nchanged\n")));
    EXPECT_FALSE(reread.contains(QStringLiteral("remote")));
}

// Opening every fold, or the fluid arrangement with folds open, needs the sides' whole documents:
// they are made on a thread of their own (held here) while the panes, the fold toggle and the
// arrangement control go on showing the folded blocks, and the result takes keys, Take Left, undo
// and a search meanwhile. The last change asked for is what shows once they are made, the same as
// when the documents were there already; a close or the end of the model while held does not wait
// for documents nobody will see.
TEST_F(MergeEditorTest, ChangesThatNeedTheSidesWholeDocumentsWaitForThemOffTheMainThread)
{
    settings.setCollapseUnchanged(CollapseDefault::always);
    settings.setMergeViewMode(DiffViewMode::blocks);
    holdSideDocumentThreads();
    const QByteArray localText = numberedLines(400, { { 100, "local" }, { 250, "both local" } });
    const QByteArray remoteText = numberedLines(400, { { 300, "remote" }, { 250, "both remote" } });
    load(numberedLines(400), localText, remoteText);
    MergeSplitView* view = split();
    const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
    ASSERT_TRUE(model->collapseUnchanged());
    ASSERT_GE(model->folds().candidates.size(), 3u);
    DiffTextView* local = view->localPane()->textView();
    DiffTextView* remote = view->remotePane()->textView();
    DiffTextView* result = view->resultPane()->textView();
    result->verticalScrollBar()->setValue(result->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    const QString foldedLocal = local->text();
    const std::int64_t generation = model->foldGeneration();

    // Every fold opened, then the other arrangements asked for: nothing shown changes while held.
    model->setCollapseUnchanged(false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    model->setViewMode(DiffViewMode::fluid);
    ASSERT_TRUE(entered.tryAcquire(1, 5000)) << "the fluid documents too";
    model->setViewMode(DiffViewMode::unified);
    model->setViewMode(DiffViewMode::blocks);
    host->updateNow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->awaitsSideDocuments());
    EXPECT_TRUE(model->collapseUnchanged()) << "the toggle shows the folded panes";
    EXPECT_EQ(model->viewMode(), DiffViewMode::blocks);
    EXPECT_EQ(model->foldGeneration(), generation);
    EXPECT_EQ(local->text(), foldedLocal);
    EXPECT_FALSE(payload->hasSideDocument(false, false));

    // The result answers: keys, Take Left, its undo; a search waits for the same documents.
    const std::int64_t conflict = model->conflictOrder().front();
    // Typed into the local change the result took (a key in the conflict would resolve it).
    const std::int64_t at = result->document()->rowStart(model->controller()->rows(model->decisionOrder().front())->lowerBound);
    result->setSelection(at, at);
    QTest::keyClicks(result, QStringLiteral("typed"));
    model->setCurrentDecision(conflict);
    const std::int64_t unresolved = model->unresolvedCount();
    model->resolveCurrent(Resolution::takeLocal(), false);
    EXPECT_EQ(model->unresolvedCount(), unresolved - 1);
    model->controller()->undoStack()->undo();
    EXPECT_EQ(model->unresolvedCount(), unresolved);
    SearchController& search = model->search();
    search.setPresented(true);
    search.setQuery(QStringLiteral("line 5"));
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    EXPECT_TRUE(search.isRunning());
    EXPECT_TRUE(model->controller()->text().contains(QStringLiteral("typed")));

    release.release(3);
    ASSERT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments() && !search.isRunning(); }));
    host->updateNow();
    QCoreApplication::processEvents();
    // The last change asked for: every fold open, in blocks.
    EXPECT_FALSE(model->collapseUnchanged());
    EXPECT_EQ(model->viewMode(), DiffViewMode::blocks);
    EXPECT_GT(model->foldGeneration(), generation);
    EXPECT_EQ(model->openFoldIDs().size(), model->folds().candidates.size());
    EXPECT_TRUE(local->text().contains(QStringLiteral("\nline 5\n"))) << "the head, unfolded";
    EXPECT_EQ(local->text(), payload->sideDocument(false, false, model->controller()->local()).text);
    EXPECT_TRUE(model->controller()->text().contains(QStringLiteral("typed")));
    const auto hitsIn = [&](SearchPanel panel) {
        return std::ranges::count_if(search.hits(), [&](const SearchHit& hit) { return hit.panel == panel; });
    };
    EXPECT_EQ(hitsIn(SearchPanel::leading), 11);
    EXPECT_EQ(hitsIn(SearchPanel::trailing), 11);
    search.setPresented(false);

    // What the panes show equals what the same change shows with the documents already there.
    struct Shown {
        QString local;
        QString remote;
        std::vector<DisplayRow> rows;
        std::size_t openFolds;
        int localScroll;
        int resultScroll;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [&] {
        return Shown { local->text(), remote->text(), local->document()->rows, local->document()->openFolds.size(),
            local->verticalScrollBar()->value(), result->verticalScrollBar()->value() };
    };
    const Shown released = shown();
    model->setCollapseUnchanged(true);
    host->updateNow();
    EXPECT_EQ(local->text(), foldedLocal);
    model->setCollapseUnchanged(false);
    EXPECT_FALSE(model->awaitsSideDocuments()) << "made already";
    host->updateNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), released);
    model->setViewMode(DiffViewMode::fluid);
    EXPECT_FALSE(model->awaitsSideDocuments());
    host->updateNow();
    EXPECT_EQ(remote->text(), QString::fromUtf8(remoteText));
    EXPECT_FALSE(entered.tryAcquire(1, 0));

    // Another model and editor for each of the three ends below.
    const auto again = [&] {
        window.reset();
        host = nullptr;
        model.reset();
        load(numberedLines(400), localText, remoteText);
    };

    // A close while held saves what was typed first and waits for no documents.
    again();
    model->setCollapseUnchanged(false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    DiffTextView* kept = split()->resultPane()->textView();
    const std::int64_t keptAt = kept->document()->rowStart(model->controller()->rows(model->decisionOrder().front())->lowerBound);
    kept->setSelection(keptAt, keptAt);
    QTest::keyClicks(kept, QStringLiteral("kept "));
    ASSERT_TRUE(model->save(ChangedFileSave::replace));
    model->close();
    EXPECT_FALSE(model->awaitsSideDocuments());
    EXPECT_TRUE(folder.read(QStringLiteral("out.txt")).contains("\nline 99\nkept local\n"));

    // A reload while held shows the change asked for on the new merge, made by its load.
    again();
    model->setCollapseUnchanged(false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    folder.write(QStringLiteral("remote.txt"), numberedLines(400, { { 300, "changed" } }));
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->modelGeneration() == 2 && model->isReady(); }));
    host->updateNow();
    EXPECT_FALSE(model->awaitsSideDocuments());
    EXPECT_FALSE(model->collapseUnchanged());
    EXPECT_TRUE(split()->remotePane()->textView()->text().contains(QStringLiteral("\nline 5\n")));
    EXPECT_TRUE(split()->remotePane()->textView()->text().contains(QStringLiteral("\nchanged\n")));

    // The model going (quit) while held.
    again();
    model->setViewMode(DiffViewMode::fluid);
    model->setCollapseUnchanged(false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    window.reset();
    host = nullptr;
    model.reset();
}

// Panes that show no closed fold show the sides' whole texts: with folds open for good, or left
// open by the automatic rule on a long merge of dense changes, the load makes the whole block
// documents off the main thread, and the panes share their texts, opened fold or not, instead of
// decoding copies of them.
TEST_F(MergeEditorTest, PanesWithEveryFoldOpenShareTheWholeDocumentsTheLoadMade)
{
    // Dense: a change every third line up to 1750 of 2000; only the tail folds, under a quarter.
    QByteArray dense;
    for (int i = 0; i < 2000; ++i)
        dense += (i < 1750 && i % 3 == 0 ? "changed " : "line ") + QByteArray::number(i) + "\n";
    struct Case {
        const char* name;
        CollapseDefault rule;
        QByteArray base;
        QByteArray local;
        QByteArray remote;
    };
    const Case cases[] = {
        { "never", CollapseDefault::never, numberedLines(60), numberedLines(60, { { 20, "local" } }),
            numberedLines(60, { { 40, "remote" } }) },
        { "automatic, dense", CollapseDefault::automatic, numberedLines(2000), dense, numberedLines(2000) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setCollapseUnchanged(c.rule);
        settings.setMergeViewMode(DiffViewMode::blocks);
        // Whether the whole documents were there when the load was delivered, before any pane
        // of the new merge asked for them (the folds are made before the editor is).
        const auto madeByTheLoad = std::make_shared<std::optional<bool>>();
        onModel = [madeByTheLoad](MergeViewModel& loading) {
            QObject::connect(&loading, &MergeViewModel::foldGenerationChanged, &loading, [madeByTheLoad, &loading] {
                const std::shared_ptr<const MergePayload>& payload = loading.sharedPayload();
                if (!*madeByTheLoad && payload)
                    *madeByTheLoad = payload->hasSideDocument(false, false) && payload->hasSideDocument(false, true);
            });
        };
        load(c.base, c.local, c.remote);
        onModel = nullptr;
        const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
        ASSERT_FALSE(model->folds().candidates.empty());
        EXPECT_FALSE(model->collapseUnchanged());
        EXPECT_EQ(*madeByTheLoad, true);
        const auto shares = [&] {
            for (const bool remote : { false, true }) {
                const auto shown = (remote ? split()->remotePane() : split()->localPane())->textView()->document();
                const PaneDocument& whole = payload->sideDocument(false, remote, remote ? payload->remote : payload->local);
                if (!shown || shown->text != whole.text || shown->text.constData() != whole.text.constData())
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(shares());
        // Every row shown, the last lines of both sides among them.
        for (DiffPaneView* pane : { split()->localPane(), split()->remotePane() }) {
            EXPECT_EQ(pane->textView()->document()->rowCount(), payload->blocksRowCount());
            EXPECT_TRUE(pane->textView()->text().endsWith(c.rule == CollapseDefault::never ? "line 59\n" : "line 1999\n"));
        }
        // A fold shut and opened again.
        const std::int64_t fold = model->folds().candidates.back().segment;
        model->toggleFold(fold, true, false);
        host->updateNow();
        EXPECT_FALSE(split()->remotePane()->textView()->document()->folds.empty());
        model->toggleFold(fold, false, false);
        host->updateNow();
        EXPECT_TRUE(shares());
    }
}

// Switching the arrangement with every fold open moves each side pane from one of its side's whole
// documents to the other: the panes show the load's documents themselves (their rows held once),
// the fluid ones made on a thread first (held here while the result is typed into; the sides take
// no keys), and keep the lines they show, so the caret and the selection of each stay on their
// lines and columns. Telling that without reading the texts answers what comparing the texts does,
// the very long rows paired alike.
TEST_F(MergeEditorTest, SwitchingArrangementWithEveryFoldOpenKeepsEachSidesLinesAndCaret)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setMergeViewMode(DiffViewMode::blocks);
    holdSideDocumentThreads();
    // One row over the long-row length on every side; local adds lines and remote drops some, so
    // that their block rows hold fillers where the fluid ones hold none.
    const QByteArray longLine(250000, 'x');
    const QByteArray base = numberedLines(300, { { 150, longLine.constData() } });
    QByteArray local = numberedLines(300, { { 150, longLine.constData() }, { 200, "local" } });
    local.replace("line 40\n", "line 40\nadded 1\nadded 2\nadded 3\nadded 4\nadded 5\n");
    QByteArray remote = numberedLines(300, { { 150, longLine.constData() }, { 250, "remote" } });
    for (int i = 100; i < 110; ++i)
        remote.replace("\nline " + QByteArray::number(i) + "\n", "\n");
    load(base, local, remote);
    const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
    ASSERT_FALSE(model->collapseUnchanged());
    ASSERT_FALSE(model->folds().candidates.empty());
    DiffPaneView* panes[2] = { split()->localPane(), split()->remotePane() };
    const TextFile* texts[2] = { &model->controller()->local(), &model->controller()->remote() };

    // A caret and a selection placed by line and column, read back the same way.
    const auto locationOf = [](DiffPaneView* pane, std::int64_t line, std::int64_t column) {
        const PaneDocument& shown = *pane->textView()->document();
        for (std::int64_t row = 0; row < shown.rowCount(); ++row) {
            if (shown.rows[std::size_t(row)].line() == line)
                return shown.rowStart(row) + column;
        }
        ADD_FAILURE() << "no row shows line " << line;
        return std::int64_t(0);
    };
    panes[0]->textView()->setSelection(locationOf(panes[0], 225, 3), locationOf(panes[0], 235, 2));
    panes[1]->textView()->setSelection(locationOf(panes[1], 245, 4), locationOf(panes[1], 245, 4));
    const std::optional<PaneCaret> carets[2] = { panes[0]->captureCaret(), panes[1]->captureCaret() };
    ASSERT_TRUE(carets[0] && carets[0]->anchor);
    ASSERT_TRUE(carets[1]);

    // The fluid documents are made on a thread (held); the result takes keys meanwhile.
    model->setViewMode(DiffViewMode::fluid);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    DiffTextView* result = split()->resultPane()->textView();
    const std::int64_t at = result->document()->rowStart(2);
    result->setSelection(at, at);
    QTest::keyClicks(result, QStringLiteral("typed "));
    const QString localShown = panes[0]->textView()->text();
    panes[0]->textView()->setSelection(0, 0);
    QTest::keyClicks(panes[0]->textView(), QStringLiteral("side"));
    EXPECT_EQ(panes[0]->textView()->text(), localShown) << "the sides take no keys";
    panes[0]->textView()->setSelection(locationOf(panes[0], 225, 3), locationOf(panes[0], 235, 2));
    host->updateNow();
    EXPECT_EQ(model->viewMode(), DiffViewMode::blocks);
    release.release();
    ASSERT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
    host->updateNow();
    EXPECT_TRUE(model->controller()->text().contains(QStringLiteral("typed line 2")));

    // Fluid, blocks and fluid again: before each switch, the rule and the comparison of the texts
    // agree on the documents the panes go to.
    for (const DiffViewMode mode : { DiffViewMode::fluid, DiffViewMode::blocks, DiffViewMode::fluid }) {
        const bool fluid = mode == DiffViewMode::fluid;
        SCOPED_TRACE(fluid ? "fluid" : "blocks");
        if (mode != model->viewMode()) {
            for (const bool remote : { false, true }) {
                const PaneDocument& next = payload->sideDocument(fluid, remote, *texts[remote]);
                const DiffPaneView::ShownLinesMatch ruled = panes[remote]->matchLoadedLines(next);
                const DiffPaneView::ShownLinesMatch compared = panes[remote]->compareShownLines(next);
                EXPECT_TRUE(compared.holds);
                EXPECT_EQ(ruled.holds, compared.holds);
                ASSERT_EQ(ruled.longRows.size(), 1u);
                ASSERT_EQ(compared.longRows.size(), 1u);
                EXPECT_EQ(ruled.longRows[0].shown, compared.longRows[0].shown);
                EXPECT_EQ(ruled.longRows[0].loaded, compared.longRows[0].loaded);
            }
            model->setViewMode(mode);
            EXPECT_FALSE(model->awaitsSideDocuments()) << "made already";
            host->updateNow();
        }
        EXPECT_EQ(model->viewMode(), mode);
        for (const bool remote : { false, true }) {
            SCOPED_TRACE(remote ? "remote" : "local");
            const PaneDocument& whole = payload->sideDocument(fluid, remote, *texts[remote]);
            EXPECT_EQ(panes[remote]->loadedDocument().get(), &whole) << "the load's document itself";
            EXPECT_EQ(panes[remote]->textView()->document().get(), &whole);
            const std::optional<PaneCaret> caret = panes[remote]->captureCaret();
            ASSERT_TRUE(caret);
            EXPECT_EQ(caret->line, carets[remote]->line);
            EXPECT_EQ(caret->column, carets[remote]->column);
            EXPECT_EQ(caret->anchor, carets[remote]->anchor);
        }
    }

    // Every fold closed: a folded pane is compared by its texts, and holds other lines than the
    // whole document.
    model->setCollapseUnchanged(true);
    host->updateNow();
    for (const bool remote : { false, true }) {
        ASSERT_FALSE(panes[remote]->textView()->document()->folds.empty());
        const PaneDocument& whole = payload->sideDocument(true, remote, *texts[remote]);
        EXPECT_FALSE(panes[remote]->matchLoadedLines(whole).holds);
        EXPECT_FALSE(panes[remote]->compareShownLines(whole).holds);
    }
}

// On long sides (here any side, the row count lowered) a change of the folds or the arrangement has
// the side panes' documents made, and compared with what the panes show, on the sides' worker (held
// here): meanwhile the panes, the folds and the arrangement stay as shown and the result takes keys;
// the last change asked for is what shows once released, the same the change shows made at once;
// a change taken back, a close, a reload and the model's end while held leave nothing behind.
TEST_F(MergeEditorTest, LayoutChangesOnLongSidesAreMadeAndComparedOffTheMainThread)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setMergeViewMode(DiffViewMode::blocks);
    holdSideDocumentThreads();
    const QByteArray base = numberedLines(400);
    const QByteArray local = numberedLines(400, { { 100, "local" }, { 250, "both local" } });
    const QByteArray remote = numberedLines(400, { { 300, "remote" }, { 250, "both remote" } });
    struct Shown {
        QString local;
        QString remote;
        std::vector<DisplayRow> localRows;
        std::vector<DisplayRow> remoteRows;
        std::size_t localFolds = 0;
        std::size_t remoteOpenFolds = 0;
        std::optional<PaneCaret> localCaret;
        std::optional<PaneCaret> remoteCaret;
        QString result;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [&] {
        DiffPaneView* l = split()->localPane();
        DiffPaneView* r = split()->remotePane();
        return Shown { l->textView()->text(), r->textView()->text(), l->textView()->document()->rows,
            r->textView()->document()->rows, l->textView()->document()->folds.size(),
            r->textView()->document()->openFolds.size(), l->captureCaret(), r->captureCaret(),
            model->controller()->text() };
    };
    const auto again = [&](std::int64_t from) {
        window.reset();
        host = nullptr;
        model.reset();
        preparedSidesFromRows = from;
        settings.setMergeViewMode(DiffViewMode::blocks);
        load(base, local, remote);
        // Carets on lines the changes below keep in view and on lines they fold away.
        split()->localPane()->textView()->setSelection(split()->localPane()->textView()->document()->rowStart(20) + 2,
            split()->localPane()->textView()->document()->rowStart(20) + 2);
        split()->remotePane()->textView()->setSelection(split()->remotePane()->textView()->document()->rowStart(380) + 1,
            split()->remotePane()->textView()->document()->rowStart(380) + 4);
    };
    const auto typeIntoResult = [&] {
        DiffTextView* result = split()->resultPane()->textView();
        const std::int64_t at = result->document()->rowStart(2);
        result->setSelection(at, at);
        QTest::keyClicks(result, QStringLiteral("typed "));
    };

    // The last fold closed, then the fluid arrangement asked for, each made on the worker.
    again(1);
    ASSERT_FALSE(model->collapseUnchanged());
    const std::int64_t last = model->folds().candidates.back().segment;
    const Shown before = shown();
    const std::int64_t generation = model->foldGeneration();
    model->toggleFold(last, true, false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    typeIntoResult();
    model->setViewMode(DiffViewMode::fluid);
    ASSERT_TRUE(entered.tryAcquire(1, 5000)) << "the fluid pair is made too";
    host->updateNow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->awaitsSideDocuments());
    EXPECT_TRUE(model->isFoldOpen(last)) << "the folds tell what the panes show";
    EXPECT_EQ(model->viewMode(), DiffViewMode::blocks);
    EXPECT_EQ(model->foldGeneration(), generation);
    Shown meanwhile = shown();
    EXPECT_TRUE(meanwhile.result.contains(QStringLiteral("typed line 2")));
    meanwhile.result = before.result;
    EXPECT_EQ(meanwhile, before);
    release.release(2);
    ASSERT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
    host->updateNow();
    EXPECT_EQ(model->viewMode(), DiffViewMode::fluid);
    EXPECT_FALSE(model->isFoldOpen(last));
    const Shown prepared = shown();
    EXPECT_EQ(prepared.localFolds, 1u);
    EXPECT_TRUE(prepared.result.contains(QStringLiteral("typed line 2")));
    EXPECT_EQ(model->takePreparedSides(true, model->folds(), model->openFoldIDs()), nullptr) << "handed over";

    // The same changes made at once show the same.
    again(MergeViewModel::Environment {}.preparedSidesFromRows);
    typeIntoResult();
    model->toggleFold(last, true, false);
    model->setViewMode(DiffViewMode::fluid);
    EXPECT_FALSE(model->awaitsSideDocuments());
    host->updateNow();
    EXPECT_EQ(shown(), prepared);
    EXPECT_FALSE(entered.tryAcquire(1, 0));

    // A search hit in a closed fold: revealed once the fold it opens shows, not before, and then
    // where the same reveal made at once puts it.
    const auto revealInClosedFold = [&](bool held) {
        again(held ? 1 : MergeViewModel::Environment {}.preparedSidesFromRows);
        model->toggleFold(last, true, false);
        if (held) {
            EXPECT_TRUE(entered.tryAcquire(1, 5000));
            release.release();
            EXPECT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
        }
        host->updateNow();
        EXPECT_FALSE(model->isFoldOpen(last));
        const std::int64_t nonce = model->searchRevealNonce();
        // The remote side's row of "line 390" in its whole document, as the search reads it.
        const PaneDocument& remoteWhole = model->payload()->sideDocument(false, true, model->controller()->remote());
        std::int64_t hitRow = 0;
        while (hitRow < remoteWhole.rowCount() && remoteWhole.rowText(hitRow) != QStringLiteral("line 390"))
            ++hitRow;
        model->revealSearchHit(SearchHit { 0, SearchPanel::trailing, hitRow, 0, 8 });
        if (held) {
            EXPECT_TRUE(entered.tryAcquire(1, 5000));
            host->updateNow();
            EXPECT_EQ(model->searchRevealNonce(), nonce) << "not revealed while its fold is shut";
            release.release();
            EXPECT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
        }
        host->updateNow();
        QCoreApplication::processEvents();
        EXPECT_TRUE(model->isFoldOpen(last));
        EXPECT_EQ(model->searchRevealNonce(), nonce + 1);
        EXPECT_EQ(split()->remotePane()->textView()->document()->rowText(hitRow), QStringLiteral("line 390"));
        return split()->remotePane()->textView()->verticalScrollBar()->value();
    };
    const int revealedAtOnce = revealInClosedFold(false);
    EXPECT_GT(revealedAtOnce, 0);
    EXPECT_EQ(revealInClosedFold(true), revealedAtOnce);

    // A change taken back while held: nothing changes, nothing is kept.
    again(1);
    const Shown untouched = shown();
    std::unordered_set<std::int64_t> closingLast = model->openFoldIDs();
    closingLast.erase(last);
    model->toggleFold(last, true, false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    model->toggleFold(last, false, false);
    EXPECT_FALSE(model->awaitsSideDocuments());
    EXPECT_TRUE(model->preparesSideDocuments());
    release.release();
    ASSERT_TRUE(waitUntil([&] { return !model->preparesSideDocuments(); }));
    EXPECT_EQ(model->takePreparedSides(false, model->folds(), closingLast), nullptr);
    host->updateNow();
    EXPECT_EQ(shown(), untouched);
    EXPECT_TRUE(model->isFoldOpen(last));

    // A close while held applies nothing later.
    again(1);
    model->toggleFold(last, true, false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    model->close();
    EXPECT_FALSE(model->awaitsSideDocuments());
    EXPECT_FALSE(model->preparesSideDocuments());
    QCoreApplication::processEvents();
    host->updateNow();
    EXPECT_TRUE(model->isFoldOpen(last));
    EXPECT_FALSE(model->awaitsSideDocuments());
    EXPECT_EQ(model->takePreparedSides(false, model->folds(), model->openFoldIDs()), nullptr);

    // A reload while held: the new merge shows its folds as a load leaves them.
    again(1);
    model->toggleFold(last, true, false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    folder.write(QStringLiteral("remote.txt"), numberedLines(400, { { 300, "changed" } }));
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->modelGeneration() == 2 && model->isReady(); }));
    host->updateNow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->awaitsSideDocuments());
    EXPECT_TRUE(split()->remotePane()->textView()->text().contains(QStringLiteral("\nchanged\n")));
    EXPECT_TRUE(split()->remotePane()->textView()->document()->folds.empty());

    // The model going (quit) while held.
    again(1);
    model->toggleFold(last, true, false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    window.reset();
    host = nullptr;
    model.reset();
    EXPECT_FALSE(release.tryAcquire(1, 0));
}

// A search hit names a row of the whole side document of the arrangement the search read. Revealed
// in a closed fold while a switch of the arrangement is still being made on the worker (held), it
// is revealed once both show, on its own line in the arrangement then shown: where a hit on that
// line, found and revealed after the switch made at once, puts it.
TEST_F(MergeEditorTest, AHitRevealedWhileTheArrangementSwitchIsMadeLandsOnItsLine)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    holdSideDocumentThreads();
    const auto hold = beforeSideDocuments;
    // Local adds lines early: the remote pane's block rows hold fillers against them, its fluid
    // rows none, so one remote line sits on other rows in the two arrangements.
    QByteArray local = numberedLines(400, { { 100, "local" }, { 250, "both local" } });
    local.replace("line 40\n", "line 40\nadded 1\nadded 2\nadded 3\nadded 4\nadded 5\n");
    const QByteArray remote = numberedLines(400, { { 300, "remote" }, { 250, "both remote" } });
    const auto rowOf = [&](bool fluid, const QString& text) {
        const PaneDocument& whole = model->payload()->sideDocument(fluid, true, model->controller()->remote());
        std::int64_t row = 0;
        while (row < whole.rowCount() && whole.rowText(row) != text)
            ++row;
        return row;
    };
    const auto reveal = [&](bool held) {
        window.reset();
        host = nullptr;
        model.reset();
        preparedSidesFromRows = held ? 1 : MergeViewModel::Environment {}.preparedSidesFromRows;
        beforeSideDocuments = held ? hold : nullptr;
        settings.setMergeViewMode(DiffViewMode::blocks);
        load(numberedLines(400), local, remote);
        const std::int64_t last = model->folds().candidates.back().segment;
        model->toggleFold(last, true, false);
        if (held) {
            EXPECT_TRUE(entered.tryAcquire(1, 5000));
            release.release();
            EXPECT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments() && !model->preparesSideDocuments(); }));
        }
        host->updateNow();
        EXPECT_FALSE(model->isFoldOpen(last));
        const std::int64_t blocksRow = rowOf(false, QStringLiteral("line 390"));
        const std::int64_t fluidRow = rowOf(true, QStringLiteral("line 390"));
        EXPECT_NE(blocksRow, fluidRow) << "the fixture puts the line on other rows";
        model->setViewMode(DiffViewMode::fluid);
        if (held) {
            EXPECT_TRUE(entered.tryAcquire(1, 5000));
            EXPECT_EQ(model->viewMode(), DiffViewMode::blocks);
            // The hit as the search found it in the blocks the panes still show.
            model->revealSearchHit(SearchHit { 0, SearchPanel::trailing, blocksRow, 0, 8 });
            release.release(8);
            EXPECT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments() && !model->preparesSideDocuments(); }));
        } else {
            model->revealSearchHit(SearchHit { 0, SearchPanel::trailing, fluidRow, 0, 8 });
            EXPECT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
        }
        host->updateNow();
        QCoreApplication::processEvents();
        EXPECT_EQ(model->viewMode(), DiffViewMode::fluid);
        EXPECT_TRUE(model->isFoldOpen(last));
        EXPECT_TRUE(model->rowReveal());
        if (!model->rowReveal())
            return -1;
        EXPECT_EQ(model->rowReveal()->row, fluidRow);
        EXPECT_EQ(split()->remotePane()->textView()->document()->rowText(model->rowReveal()->row),
            QStringLiteral("line 390"));
        return split()->remotePane()->textView()->verticalScrollBar()->value();
    };
    const int atOnce = reveal(false);
    EXPECT_GT(atOnce, 0);
    EXPECT_EQ(reveal(true), atOnce);
}

// The search's current match stays on its line when the sides switch arrangement, at once or once
// the switch made on the worker (held) lands: the search runs again over the other arrangement's
// documents, whose rows stand elsewhere (local adds lines the remote block rows hold fillers for).
TEST_F(MergeEditorTest, TheCurrentMatchStaysOnItsLineAcrossASwitchOfArrangement)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    holdSideDocumentThreads();
    const auto hold = beforeSideDocuments;
    QByteArray local = numberedLines(400, { { 100, "local" } });
    local.replace("line 40\n", "line 40\nadded 1\nadded 2\nadded 3\nadded 4\nadded 5\nadded 6\nadded 7\nadded 8\n");
    const QByteArray remote = numberedLines(400, { { 300, "remote" } });
    // The current match: its panel and the text of its row.
    const auto current = [&] {
        const std::optional<SearchHit> hit = model->search().currentHit();
        if (!hit)
            return std::pair(SearchPanel::center, QString());
        if (hit->panel == SearchPanel::center)
            return std::pair(hit->panel, model->controller()->text().split(QLatin1Char('\n')).value(hit->row));
        const bool remote = hit->panel == SearchPanel::trailing;
        const PaneDocument& whole = model->payload()->sideDocument(model->viewMode() == DiffViewMode::fluid, remote,
            remote ? model->controller()->remote() : model->controller()->local());
        return std::pair(hit->panel, whole.rowText(hit->row));
    };
    struct Case {
        DiffViewMode from;
        DiffViewMode to;
        bool held;
        // Searched again twice before the first of those runs ends (a key typed meanwhile): the
        // first has read the texts of the arrangement shown, its hits never came.
        bool twice;
    };
    for (const Case& c : { Case { DiffViewMode::blocks, DiffViewMode::fluid, false, false },
             Case { DiffViewMode::fluid, DiffViewMode::blocks, false, false },
             Case { DiffViewMode::blocks, DiffViewMode::fluid, true, false },
             Case { DiffViewMode::blocks, DiffViewMode::fluid, false, true } }) {
        SCOPED_TRACE(::testing::Message()
            << int(c.from) << " to " << int(c.to) << (c.held ? ", held" : "") << (c.twice ? ", twice" : ""));
        window.reset();
        host = nullptr;
        model.reset();
        beforeSideDocuments = c.held ? hold : nullptr;
        preparedSidesFromRows = c.held ? 1 : MergeViewModel::Environment {}.preparedSidesFromRows;
        settings.setMergeViewMode(c.from);
        load(numberedLines(400), local, remote);
        if (c.twice) {
            model->setViewMode(c.to);
            ASSERT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
            model->setViewMode(c.from);
        }
        SearchController& search = model->search();
        search.setPresented(true);
        search.setQuery(QStringLiteral("line 39"));
        ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
        // Stepped to the remote side's "line 390".
        for (int i = 0; i < 50 && current() != std::pair(SearchPanel::trailing, QStringLiteral("line 390")); ++i)
            search.step(1);
        ASSERT_EQ(current(), std::pair(SearchPanel::trailing, QStringLiteral("line 390")));
        model->setViewMode(c.to);
        if (c.held) {
            ASSERT_TRUE(entered.tryAcquire(1, 5000));
            EXPECT_EQ(current(), std::pair(SearchPanel::trailing, QStringLiteral("line 390")));
            release.release();
        }
        if (c.twice) {
            // The switch shown at once (its documents made before).
            EXPECT_EQ(model->viewMode(), c.to);
            // Stepped through before the search has run over the arrangement shown: the hits are
            // still rows of the one it read, and the step lands on the hit's line all the same.
            ASSERT_TRUE(search.currentHit());
            search.step(1);
            search.step(-1);
            ASSERT_TRUE(model->rowReveal().has_value());
            EXPECT_EQ(model->rowReveal()->pane, 2);
            EXPECT_EQ(model->payload()
                          ->sideDocument(c.to == DiffViewMode::fluid, true, model->controller()->remote())
                          .rowText(model->rowReveal()->row),
                QStringLiteral("line 390"));
            search.refresh();
            search.refresh();
        }
        ASSERT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments() && !model->preparesSideDocuments(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
        EXPECT_EQ(model->viewMode(), c.to);
        EXPECT_EQ(current(), std::pair(SearchPanel::trailing, QStringLiteral("line 390")));
        // Still the same line when searched again with nothing moved.
        search.refresh();
        ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
        EXPECT_EQ(current(), std::pair(SearchPanel::trailing, QStringLiteral("line 390")));
    }
}

// A sweep of random sequences of what a user does in a merge window while the sides' worker is held
// at random points: folds opened and closed one at a time or all at once, the default changed, the
// arrangement switched (back and forth), soft wrap turned, keys typed into the result, a side taken,
// undone, searched, stepped through the matches, a hit revealed, saved, and the held threads let go
// one at a time. Once the work lands, the model tells the last state asked for, the side panes show
// what folding the sides' whole documents for that state shows, the result's folds are the ones left
// closed, the search's hits are those a fresh run finds, its current match on a side stays on its
// line, a revealed side hit stands on its line and a save stays saved; each window's last state shows
// as a window freshly opened in it shows it; each window goes by a close or its model's end while a
// thread is held, the key typed meanwhile kept and unsaved. The generator's start is in every
// failure's trace, to replay it.
TEST_F(MergeEditorTest, RandomLayoutChangesWithHeldWorkersShowWhatAFreshBuildShows)
{
    const std::uint32_t start = 20261217u;
    std::mt19937 random(start);
    const auto below = [&](int n) { return int(random() % std::uint32_t(n)); };
    holdSideDocumentThreads();
    const auto hold = beforeSideDocuments;
    const auto drain = [&] {
        release.tryAcquire(release.available());
        entered.tryAcquire(entered.available());
    };
    // Lets every held thread go until the work asked for has landed (the search's too).
    // (Queued work may ask for more: it has landed once the model stays quiet a few rounds.)
    const auto settle = [&] {
        QElapsedTimer clock;
        clock.start();
        for (int quiet = 0; quiet < 3;) {
            if (clock.elapsed() > 20000)
                return false;
            release.release(4);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            host->updateNow();
            const bool landed
                = !model->awaitsSideDocuments() && !model->preparesSideDocuments() && !model->search().isRunning();
            quiet = landed ? quiet + 1 : 0;
            QThread::msleep(1);
        }
        drain();
        return true;
    };
    // Numbered lines with sparse changes, lines added and lines dropped on each side.
    const auto side = [&](int count, const char* name) { return generatedSide(below, count, name); };
    // Words of changed lines only: the first hit a query reveals is in no fold.
    const QString queries[]
        = { QStringLiteral("local 1"), QStringLiteral("added"), QStringLiteral("remote"), QStringLiteral("local 2") };
    const DiffViewMode modes[] = { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified };

    int windows = 0;
    int cases = 0;
    // Reveals that waited for a change of the arrangement as well as their folds.
    int landedAcross = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(::testing::Message() << "generator's start " << start << ", window " << run);
        const int count = 150 + below(150);
        const QByteArray base = generatedBase(count);
        const QByteArray local = side(count, "local");
        const QByteArray remote = side(count, "remote");
        window.reset();
        host = nullptr;
        model.reset();
        drain();
        beforeSideDocuments = hold;
        const std::int64_t thresholds[] = { 1, 60, MergeViewModel::Environment {}.preparedSidesFromRows };
        preparedSidesFromRows = thresholds[below(3)];
        settings.setCollapseUnchanged(below(2) ? CollapseDefault::always : CollapseDefault::never);
        settings.setMergeViewMode(modes[below(3)]);
        load(base, local, remote);
        if (model->folds().candidates.empty())
            continue;
        ++windows;
        std::vector<std::int64_t> ids;
        for (const MergeFolds::Candidate& candidate : model->folds().candidates)
            ids.push_back(candidate.segment);
        // The state asked for last.
        DiffViewMode mode = model->viewMode();
        bool collapse = model->collapseUnchanged();
        std::unordered_set<std::int64_t> open = model->openFoldIDs();
        const auto setAll = [&](bool opened) {
            open.clear();
            if (opened)
                open.insert(ids.begin(), ids.end());
        };
        SearchController& search = model->search();
        const auto sideRows = [&](bool fluid, bool remote) -> const std::vector<DisplayRow>& {
            const MergeSideModel& sides = fluid ? model->payload()->fluidSideModel : model->payload()->sideModel;
            return remote ? sides.rightRows : sides.leftRows;
        };
        // Folds the result asks to open (a key or a side taken in one, a caret put in one).
        split()->onOpenFolds = [&, asked = split()->onOpenFolds](const std::set<std::int64_t>& opened, bool all) {
            if (all)
                setAll(true);
            else
                open.insert(opened.begin(), opened.end());
            asked(opened, all);
        };

        // Half the windows search from the start, a few matches on, to one on a side.
        if (below(2)) {
            search.setPresented(true);
            search.setQuery(queries[below(4)]);
            ASSERT_TRUE(settle());
            for (int steps = below(6); steps > 0; --steps)
                search.step(1);
            for (int steps = 0; steps < 40 && search.currentHit() && search.currentHit()->panel == SearchPanel::center;
                 ++steps)
                search.step(1);
            ASSERT_TRUE(settle());
        }

        for (int round = 0; round < 6; ++round, ++cases) {
            SCOPED_TRACE(::testing::Message() << "case " << round);
            std::string actions;
            // The current match on a side: its panel and line, kept by all but a new query and a step
            // (the side texts never change; the search runs again after a change of the layout or the
            // result).
            const auto currentSideMatch = [&]() -> std::optional<std::pair<SearchPanel, std::optional<std::int64_t>>> {
                const std::optional<SearchHit> hit = search.isPresented() ? search.currentHit() : std::nullopt;
                if (!hit || hit->panel == SearchPanel::center || model->viewMode() == DiffViewMode::unified)
                    return std::nullopt;
                const std::vector<DisplayRow>& rows
                    = sideRows(model->viewMode() == DiffViewMode::fluid, hit->panel == SearchPanel::trailing);
                if (hit->row >= std::int64_t(rows.size()))
                    return std::nullopt;
                return std::pair(hit->panel, rows[std::size_t(hit->row)].line());
            };
            std::optional<std::pair<SearchPanel, std::optional<std::int64_t>>> match = currentSideMatch();
            // A side hit's reveal waiting for the fold it opens: its side, line and the reveal count
            // before it. Once revealed, it stands on its line in the arrangement then shown.
            struct Waiting {
                bool remote = false;
                std::int64_t line = 0;
                std::int64_t nonce = 0;
                DiffViewMode mode = DiffViewMode::blocks;
            };
            std::optional<Waiting> waiting;
            // Saved, and no edit asked for since: the layout's changes landing leave it saved.
            bool savedSince = false;
            const auto checkLanded = [&] {
                if (!waiting || model->searchRevealNonce() == waiting->nonce)
                    return;
                const std::optional<MergeSplitSource::RowReveal> reveal = model->rowReveal();
                ASSERT_TRUE(reveal);
                EXPECT_EQ(reveal->pane, waiting->remote ? 2 : 0);
                if (model->viewMode() != DiffViewMode::unified) {
                    const std::vector<DisplayRow>& rows
                        = sideRows(model->viewMode() == DiffViewMode::fluid, waiting->remote);
                    ASSERT_LT(reveal->row, std::int64_t(rows.size()));
                    EXPECT_EQ(rows[std::size_t(reveal->row)].line(), waiting->line);
                    landedAcross += model->viewMode() != waiting->mode ? 1 : 0;
                }
                waiting.reset();
            };
            for (int steps = 1 + below(8); steps > 0; --steps) {
                const std::int64_t id = ids[std::size_t(below(int(ids.size())))];
                DiffTextView* result = split()->resultPane()->textView();
                int action = below(19);
                if (action >= 15 && action < 18) // reveals the most: they wait for folds and arrangements alike
                    action = 11;
                switch (action) {
                case 18: // the next matches, each revealed (changed lines: in no fold)
                    // (Not before the search has run again over a layout that landed.)
                    QCoreApplication::processEvents();
                    if (search.isRunning() || !search.hasHits())
                        break;
                    actions += "step ";
                    for (int steps = 1 + below(6); steps > 0; --steps)
                        search.step(1);
                    waiting.reset();
                    match = currentSideMatch();
                    break;
                case 14: // soft wrap, which loads the side panes again
                    actions += "wrap ";
                    model->setSoftWrap(!model->softWrap());
                    break;
                case 0:
                case 1: { // a fold's own toggle, as the pane shows it
                    actions += "toggle ";
                    const bool shownOpen = model->isFoldOpen(id);
                    model->toggleFold(id, shownOpen, false);
                    if (shownOpen)
                        open.erase(id);
                    else
                        open.insert(id);
                    break;
                }
                case 2: { // the same with every fold
                    actions += "toggle-all ";
                    const bool shownOpen = model->isFoldOpen(id);
                    model->toggleFold(id, shownOpen, true);
                    setAll(!shownOpen);
                    break;
                }
                case 3: { // the default
                    actions += "default ";
                    const bool wanted = below(2);
                    model->setCollapseUnchanged(wanted);
                    if (wanted != collapse) {
                        collapse = wanted;
                        setAll(!wanted);
                    }
                    break;
                }
                case 4:
                case 5: // the arrangement
                    mode = modes[below(3)];
                    actions += "mode" + std::to_string(int(mode)) + " ";
                    model->setViewMode(mode);
                    if (mode == DiffViewMode::unified)
                        match.reset(); // the result alone is searched there
                    break;
                case 6: // folds opened by name (a reveal of decisions)
                    actions += "open ";
                    model->openFolds({ id }, false);
                    open.insert(id);
                    break;
                case 7: { // a key in the result
                    actions += "type ";
                    savedSince = false;
                    const std::int64_t row = below(int(result->document()->rowCount()));
                    const std::int64_t at = result->document()->rowStart(row);
                    result->setSelection(at, at);
                    QTest::keyClicks(result, QStringLiteral("k"));
                    break;
                }
                case 8: { // a side taken
                    actions += "take ";
                    savedSince = false;
                    const std::vector<std::int64_t>& decisions = model->decisionOrder();
                    if (decisions.empty())
                        break;
                    model->setCurrentDecision(decisions[std::size_t(below(int(decisions.size())))]);
                    model->resolveCurrent(below(2) ? Resolution::takeLocal() : Resolution::takeRemote(), false);
                    break;
                }
                case 9: // undone
                    actions += "undo ";
                    savedSince = false;
                    if (model->controller()->undoStack()->canUndo())
                        model->controller()->undoStack()->undo();
                    break;
                case 10: // searched
                    actions += "search ";
                    match.reset();
                    search.setPresented(true);
                    search.setQuery(queries[below(4)]);
                    waiting.reset(); // its first hit is revealed next
                    break;
                case 11: { // a side hit revealed: a row of the shown arrangement's whole document
                    // (A search still running reveals its own first hit once it lands.)
                    if (model->viewMode() == DiffViewMode::unified || search.isRunning())
                        break;
                    actions += "reveal ";
                    const bool remote = below(2);
                    const std::vector<DisplayRow>& rows = sideRows(model->viewMode() == DiffViewMode::fluid, remote);
                    // A line's row, in a closed fold if a few tries find one.
                    std::int64_t row = 0;
                    for (int tries = 0; tries < 20; ++tries) {
                        row = below(int(rows.size()));
                        while (!rows[std::size_t(row)].line())
                            row = (row + 1) % std::int64_t(rows.size());
                        if (model->closedSideFold(row, remote))
                            break;
                    }
                    if (const std::optional<std::int64_t> fold = model->closedSideFold(row, remote))
                        open.insert(*fold);
                    const std::int64_t nonce = model->searchRevealNonce();
                    model->revealSearchHit(
                        SearchHit { 0, remote ? SearchPanel::trailing : SearchPanel::leading, row, 0, 1 });
                    if (model->searchRevealNonce() == nonce)
                        waiting = Waiting { remote, *rows[std::size_t(row)].line(), nonce, model->viewMode() };
                    else
                        waiting.reset();
                    break;
                }
                case 12: // saved
                    actions += "save ";
                    if (below(3) == 0) {
                        ASSERT_TRUE(model->save(ChangedFileSave::replace));
                        EXPECT_FALSE(model->isDirty());
                        savedSince = true;
                        if (model->unresolvedCount() == 0)
                            EXPECT_EQ(
                                QString::fromUtf8(folder.read(QStringLiteral("out.txt"))), model->controller()->text());
                    }
                    break;
                default: // a held thread let go, or time passing
                    actions += "release ";
                    if (below(2))
                        release.release();
                    QCoreApplication::processEvents();
                    host->updateNow();
                    break;
                }
                checkLanded();
            }
            SCOPED_TRACE(actions);
            ASSERT_TRUE(settle()) << model->awaitsSideDocuments() << model->preparesSideDocuments()
                                  << search.isRunning();
            checkLanded();
            EXPECT_FALSE(waiting) << "a hit's reveal left waiting";
            if (savedSince)
                EXPECT_FALSE(model->isDirty()) << "saved, then only the layout changed";

            // The model tells the last state asked for.
            EXPECT_EQ(model->viewMode(), mode);
            EXPECT_EQ(model->collapseUnchanged(), collapse);
            EXPECT_EQ(model->openFoldIDs(), open);

            // The side panes show the sides' whole documents folded for it.
            const std::shared_ptr<const MergePayload> payload = model->sharedPayload();
            const TextFile* texts[2] = { &model->controller()->local(), &model->controller()->remote() };
            const auto unfolded = [&](bool fluid, bool remote) {
                return std::shared_ptr<const PaneDocument>(
                    payload, &payload->sideDocument(fluid, remote, *texts[remote]));
            };
            MergeSideDocuments expected(
                { &payload->sideModel, &payload->fluidSideModel, unfolded, {}, model->language() });
            expected.refold(model->folds(), open);
            const auto showsFolded = [&](bool fluid, bool remote) {
                const DiffPaneView* pane = remote ? split()->remotePane() : split()->localPane();
                const std::shared_ptr<const PaneDocument> shown = pane->textView()->document();
                const std::shared_ptr<const PaneDocument> made = expected.shown(fluid, remote);
                return shown && made && pane->textView()->text() == made->text && shown->rows == made->rows
                    && shown->folds.size() == made->folds.size() && shown->openFolds.size() == made->openFolds.size();
            };
            for (const bool remote : { false, true }) {
                SCOPED_TRACE(remote ? "remote" : "local");
                if (mode == DiffViewMode::unified)
                    EXPECT_TRUE(showsFolded(false, remote) || showsFolded(true, remote)) << "the panes the view keeps";
                else
                    EXPECT_TRUE(showsFolded(mode == DiffViewMode::fluid, remote));
            }

            // The result shows its text, and closed the folds left closed.
            MergeResultPaneView* resultPane = split()->resultPane();
            EXPECT_EQ(resultPane->textView()->text(), model->controller()->text());
            std::unordered_set<std::int64_t> closed;
            for (const MergeResultPaneView::ClosedFold& fold : resultPane->closedFoldRows())
                closed.insert(fold.id);
            for (const std::int64_t closedID : closed)
                EXPECT_FALSE(open.contains(closedID));
            EXPECT_EQ(resultPane->closedFoldRows(), resultPane->closedFoldRowsReadAgain());

            // The current match stays on its line.
            if (match && model->viewMode() != DiffViewMode::unified)
                EXPECT_EQ(currentSideMatch(), match);

            // The search's hits are a fresh run's.
            if (search.isPresented() && !search.query().isEmpty()) {
                const std::vector<SearchHit> hits = search.hits();
                search.refresh();
                ASSERT_TRUE(settle());
                EXPECT_EQ(search.hits(), hits);
            }
        }

        // A window freshly opened in the last state shows the same side panes.
        if (mode != DiffViewMode::unified) {
            const QString shownText[2]
                = { split()->localPane()->textView()->text(), split()->remotePane()->textView()->text() };
            const std::vector<DisplayRow> shownRows[2] = { split()->localPane()->textView()->document()->rows,
                split()->remotePane()->textView()->document()->rows };
            window.reset();
            host = nullptr;
            model.reset();
            beforeSideDocuments = nullptr;
            preparedSidesFromRows = MergeViewModel::Environment {}.preparedSidesFromRows;
            settings.setMergeViewMode(mode);
            settings.setCollapseUnchanged(collapse ? CollapseDefault::always : CollapseDefault::never);
            load(base, local, remote);
            for (const std::int64_t id : ids) {
                if (model->isFoldOpen(id) != open.contains(id)) {
                    model->toggleFold(id, model->isFoldOpen(id), false);
                    ASSERT_TRUE(waitUntil([&] { return !model->awaitsSideDocuments(); }));
                }
            }
            host->updateNow();
            EXPECT_EQ(model->openFoldIDs(), open);
            EXPECT_EQ(split()->localPane()->textView()->text(), shownText[0]);
            EXPECT_EQ(split()->remotePane()->textView()->text(), shownText[1]);
            EXPECT_EQ(split()->localPane()->textView()->document()->rows, shownRows[0]);
            EXPECT_EQ(split()->remotePane()->textView()->document()->rows, shownRows[1]);
            continue;
        }
        // The window closed, or the model gone (quit), with a change's thread held and a key typed
        // meanwhile: the edit stands and the window still asks about it.
        model->setViewMode(model->viewMode() == DiffViewMode::fluid ? DiffViewMode::blocks : DiffViewMode::fluid);
        model->toggleFold(ids.front(), model->isFoldOpen(ids.front()), true);
        if (!model->decisionOrder().empty()) {
            DiffTextView* result = split()->resultPane()->textView();
            const std::int64_t at
                = result->document()->rowStart(model->controller()->rows(model->decisionOrder().front())->lowerBound);
            result->setSelection(at, at);
            QTest::keyClicks(result, QStringLiteral("closing "));
            EXPECT_TRUE(model->controller()->text().contains(QStringLiteral("closing ")));
            EXPECT_FALSE(model->isCleanSaved());
        }
        if (below(2))
            model->close();
        window.reset();
        host = nullptr;
        model.reset();
    }
    EXPECT_GE(windows, 30);
    EXPECT_GT(landedAcross, 0);
    RecordProperty("cases", cases);
    RecordProperty("revealsLandedAcrossArrangements", landedAcross);
}

// A folded side pane decoded straight from the side's text is the very document folding the
// unfolded one gives: its text, rows, row starts, line endings, longest row, folds and open folds,
// in both arrangements, for each side, with no fold, one or every fold open, whatever the files'
// encoding and line breaks.
TEST(MergeSideDocuments, DecodedFromTheSideTextAsFoldedFromTheUnfoldedDocument)
{
    for (const testing::EncodedForm& c : testing::encodedForms()) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // Unchanged lines beyond ASCII stand in the context every fold leaves and in the folds.
        const auto lines = [&](std::initializer_list<std::pair<int, const char*>> changes) {
            return numberedLines(120, changes).replace("line", "l\xc3\xadne").replace("\n", c.ending);
        };
        const QByteArray base = lines({});
        const QByteArray local = lines({ { 30, "local \xc3\xa9" }, { 31, "" }, { 80, "both" } }) + "local tail";
        const QByteArray remote = lines({ { 60, "remote\xe2\x80\x94\nadded" }, { 80, "other" } });
        MergeLoadInput input { folder.write(QStringLiteral("base"), c.encode(base)),
            folder.write(QStringLiteral("local"), c.encode(local)), folder.write(QStringLiteral("remote"), c.encode(remote)) };
        const MergeLoadOutcome outcome = MergeLoad::build(input);
        ASSERT_TRUE(outcome.payload);
        const MergePayload& payload = *outcome.payload;
        const MergeFolds folds(payload.segments, payload.sideModel, payload.fluidSideModel, 3, DiffSettings::collapseMinimumRun);
        ASSERT_GE(folds.candidates.size(), 3u);
        const auto unfolded = [&](bool fluid, bool remote) {
            return std::shared_ptr<const PaneDocument>(std::shared_ptr<const PaneDocument> {},
                &payload.sideDocument(fluid, remote, remote ? payload.remote : payload.local));
        };
        // Asked from both sides' threads.
        std::atomic<int> asked = 0;
        MergeSideDocuments decoded({ &payload.sideModel, &payload.fluidSideModel,
            [&](bool fluid, bool remote) {
                ++asked;
                return unfolded(fluid, remote);
            },
            [&](bool remote) { return remote ? &payload.remote : &payload.local; }, payload.language });
        MergeSideDocuments folded({ &payload.sideModel, &payload.fluidSideModel, unfolded, {}, payload.language });
        std::unordered_set<std::int64_t> every;
        for (const MergeFolds::Candidate& candidate : folds.candidates)
            every.insert(candidate.segment);
        for (const auto& open : { std::unordered_set<std::int64_t> {},
                 std::unordered_set<std::int64_t> { folds.candidates[1].segment }, every }) {
            decoded.refold(folds, open);
            folded.refold(folds, open);
            for (const bool fluid : { false, true }) {
                for (const bool remote : { false, true }) {
                    SCOPED_TRACE(::testing::Message() << open.size() << " open, fluid " << fluid << ", remote " << remote);
                    const std::shared_ptr<const PaneDocument> shown = decoded.shown(fluid, remote);
                    ASSERT_TRUE(shown);
                    EXPECT_EQ(*shown, *folded.shown(fluid, remote));
                }
            }
            // While a fold is closed no unfolded document is asked for; with every fold open the
            // panes show (and share) the whole ones.
            EXPECT_EQ(asked.load(), open.size() < every.size() ? 0 : 4);
        }
    }
}

TEST_F(MergeEditorTest, FoldsRevealsAndSearchBoxes)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setMergeViewMode(DiffViewMode::blocks);
    // U100 D U199 D U99: three stretches fold.
    load(numberedLines(400), numberedLines(400, { { 100, "local" } }), numberedLines(400, { { 300, "remote" } }));
    MergeSplitView* view = split();
    ASSERT_EQ(view->folds().candidates.size(), 3u);
    EXPECT_TRUE(view->resultPane()->closedFoldRows().empty());

    // A reveal puts the decision a third of the way down the result pane.
    const std::int64_t second = model->decisionOrder()[1];
    model->setCurrentDecision(second);
    host->updateNow();
    DiffTextView* result = view->resultPane()->textView();
    const double top = view->resultPane()->rowGeometry().top(model->controller()->rows(second)->lowerBound);
    EXPECT_NEAR(top - result->verticalOffset(), result->viewport()->height() / 3.0, 2.0);

    // Closing the head fold, far above, keeps the top row of the result where it was.
    const std::int64_t topRow = view->resultPane()->rowGeometry().rowAtY(result->verticalOffset());
    model->toggleFold(0, true, false);
    host->updateNow();
    ASSERT_EQ(view->resultPane()->closedFoldRows().size(), 1u);
    EXPECT_EQ(view->resultPane()->rowGeometry().rowAtY(result->verticalOffset() + 0.5), topRow);
    // The side panes fold the same stretch.
    EXPECT_LT(view->localPane()->textView()->rows().size(), 320u);

    // A result hit in a closed fold is neither drawn nor marked; side boxes move to folded rows.
    view->setSearchBoxes({ { 200, 0, 2, 0 } }, { { 2, 0, 2, 1 }, { 150, 0, 2, 2 } }, {}, 2);
    EXPECT_EQ(view->changeMap()->searchRows, (std::vector<std::int64_t> { 150 }));
    EXPECT_EQ(view->changeMap()->currentSearchRow, 150);
    EXPECT_EQ(result->searchHighlights().size(), 1u);
    const auto& side = view->localPane()->textView()->searchHighlights();
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(side[0].row, view->activePlan(false).displayRow(200));
    EXPECT_LT(side[0].row, 200);

    // A click on a side fold row opens that fold alone.
    const FoldRow band = view->localPane()->loadedDocument()->folds.front();
    std::optional<std::set<std::int64_t>> asked;
    view->onOpenFolds = [&](const std::set<std::int64_t>& ids, bool) { asked = ids; };
    view->sideRowClicked(band.row, false);
    EXPECT_EQ(asked, (std::set<std::int64_t> { band.id }));
}

TEST_F(MergeEditorTest, WrappedRowsLevelPastClosedFoldsInBlocksOnly)
{
    settings.setWrapDefault(WrapDefault::never);
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setMergeViewMode(DiffViewMode::blocks);
    // Line 200 wraps in all three panes; line 100 is a conflict whose local line wraps and whose
    // remote one, taken into the result, does not.
    const QByteArray shared = QByteArray("shared ").repeated(90);
    const QByteArray local = QByteArray("local ").repeated(90);
    load(numberedLines(400, { { 200, shared.constData() } }),
        numberedLines(400, { { 100, local.constData() }, { 200, shared.constData() } }),
        numberedLines(400, { { 100, "R100" }, { 200, shared.constData() }, { 300, "remote" } }));
    MergeSplitView* view = split();
    model->setCurrentDecision(model->decisionOrder().front());
    model->resolveCurrent(Resolution::takeRemote(), false);
    model->toggleFold(0, true, false);
    host->updateNow();
    ASSERT_EQ(view->resultPane()->closedFoldRows().size(), 1u);
    const RowRange folded = view->resultPane()->closedFoldRows().front().rows;

    // How far each shown unchanged line stands from its side row, in points.
    const auto apart = [&] {
        std::vector<double> distances;
        for (int line = 0; line < 400; ++line) {
            if (line == 100 || line == 300 || folded.contains(line))
                continue;
            const std::int64_t side = view->sideRows({ line, line + 1 }, true).lowerBound;
            distances.push_back(view->localPane()->rowGeometry().top(side) - view->resultPane()->rowGeometry().top(line));
            distances.push_back(view->remotePane()->rowGeometry().top(side) - view->resultPane()->rowGeometry().top(line));
        }
        return distances;
    };
    const std::vector<double> unwrapped = apart();
    model->setSoftWrap(true);
    host->updateNow();
    ASSERT_TRUE(view->wrapEnabled());
    ASSERT_FALSE(view->resultPane()->levelledCounts().empty());
    const std::int64_t longRow = view->sideRows({ 100, 101 }, true).lowerBound;
    const double longHeight = view->localPane()->rowGeometry().top(longRow + 1) - view->localPane()->rowGeometry().top(longRow);
    ASSERT_GE(longHeight, 3 * view->resultPane()->lineHeight());
    EXPECT_DOUBLE_EQ(view->resultPane()->rowGeometry().top(101) - view->resultPane()->rowGeometry().top(100), longHeight);
    // The closed fold keeps its three-line band, the rows of the fold beside nothing.
    EXPECT_DOUBLE_EQ(view->resultPane()->rowGeometry().top(folded.upperBound) - view->resultPane()->rowGeometry().top(folded.lowerBound),
        3 * view->resultPane()->lineHeight());
    EXPECT_EQ(apart(), unwrapped);

    // Fluid sides keep their own heights and the result its own; unified shows the result alone.
    for (const DiffViewMode mode : { DiffViewMode::fluid, DiffViewMode::unified }) {
        model->setViewMode(mode);
        host->updateNow();
        EXPECT_TRUE(view->resultPane()->levelledCounts().empty());
        EXPECT_LT(view->resultPane()->rowGeometry().top(101) - view->resultPane()->rowGeometry().top(100), longHeight);
    }
    model->setViewMode(DiffViewMode::blocks);
    host->updateNow();
    EXPECT_EQ(apart(), unwrapped);
}

// In blocks a change scrolled to the top of the result or of a side stands at the top of all three
// panes, whichever side's lines open its block: a side's replacement stands above the other side's
// copy of the line it replaced.
TEST_F(MergeEditorTest, AChangeScrolledToTheTopOfAPaneOpensItsBlockAtTheTopOfAllThree)
{
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setMergeViewMode(DiffViewMode::blocks);
    const struct {
        const char* name;
        QByteArray local;
        QByteArray remote;
    } cases[] = {
        { "the remote side alone changes the line", numberedLines(200), numberedLines(200, { { 100, "R100" } }) },
        { "the local side alone changes the line", numberedLines(200, { { 100, "L100" } }), numberedLines(200) },
        { "both sides change the line", numberedLines(200, { { 100, "L100" } }), numberedLines(200, { { 100, "R100" } }) },
    };
    for (const auto& shape : cases) {
        SCOPED_TRACE(shape.name);
        window.reset();
        host = nullptr;
        model.reset();
        load(numberedLines(200), shape.local, shape.remote);
        ASSERT_TRUE(settleEditor());
        MergeSplitView* view = split();
        const MergeDecisionLayout decision = view->controller()->decisionLayouts().at(0);
        std::int64_t blockRow = std::numeric_limits<std::int64_t>::max();
        for (const bool remote : { false, true }) {
            const LineRange lines = remote ? decision.remoteRange : decision.localRange;
            blockRow = std::min(blockRow, view->sideRows(lines, !remote).lowerBound);
        }
        DiffTextView* panes[] = { view->localPane()->textView(), view->resultPane()->textView(), view->remotePane()->textView() };
        const RowGeometry geometries[] = { view->localPane()->rowGeometry(), view->resultPane()->rowGeometry(),
            view->remotePane()->rowGeometry() };
        const std::int64_t rows[] = { blockRow, decision.resultRows.lowerBound, blockRow };
        for (const int scrolled : { 1, 0, 2 }) {
            SCOPED_TRACE(::testing::Message() << "pane " << scrolled << " scrolled");
            panes[1]->scrollToY(0);
            QCoreApplication::processEvents();
            panes[scrolled]->scrollToY(geometries[scrolled].top(rows[scrolled]));
            QCoreApplication::processEvents();
            for (int pane = 0; pane < 3; ++pane)
                EXPECT_DOUBLE_EQ(panes[pane]->verticalOffset(), geometries[pane].top(rows[pane])) << "pane " << pane;
        }
        // What the remote pane shows at its top is a line of the change.
        const LineRange remoteLines = decision.remoteRange;
        const auto shown = panes[2]->rows().at(std::size_t(blockRow)).line();
        if (view->sideRows(remoteLines, false).lowerBound == blockRow)
            EXPECT_TRUE(shown && *shown >= remoteLines.lowerBound && *shown < remoteLines.upperBound);
    }
}

TEST_F(MergeEditorTest, AWiderWindowAndSoftWrapTurnedOffAndOnKeepTheTopRowsOfThePanes)
{
    // Every line wraps at the window's first width and takes fewer rows at the wider one: measured
    // again, the rows above move, and each pane's top row must stay at its top.
    settings.setWrapDefault(WrapDefault::always);
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setMergeViewMode(DiffViewMode::blocks);
    QByteArray base;
    for (int line = 0; line < 400; ++line)
        base += "line " + QByteArray::number(line) + ' ' + QByteArray("word ").repeated(30) + '\n';
    QByteArray local = base;
    local.replace("line 100 ", "local 100 ");
    QByteArray remote = base;
    remote.replace("line 300 ", "remote 300 ");
    load(base, local, remote);
    MergeSplitView* view = split();
    ASSERT_TRUE(view->wrapEnabled());
    DiffTextView* result = view->resultPane()->textView();
    const auto topRow = [](const DiffTextView& text) {
        return text.rowGeometry().rowAtY(text.verticalOffset() - text.textInsetHeight());
    };
    const double lineHeight = view->resultPane()->lineHeight();
    ASSERT_GT(result->rowGeometry().top(251) - result->rowGeometry().top(250), lineHeight) << "line 250 wraps";
    ScrollSyncCoordinator::layOutAndScroll(*result, result->rowGeometry().top(250) + result->textInsetHeight());
    QCoreApplication::processEvents();
    ASSERT_EQ(topRow(*result), 250);
    const std::int64_t sideTop = topRow(*view->localPane()->textView());

    const double tall = result->rowGeometry().top(251) - result->rowGeometry().top(250);
    window->resize(1900, 600);
    host->resize(1900, 600);
    ASSERT_TRUE(waitUntil([&] { return result->rowGeometry().top(251) - result->rowGeometry().top(250) < tall; }));
    QTest::qWait(100);
    EXPECT_EQ(topRow(*result), 250);
    EXPECT_EQ(topRow(*view->localPane()->textView()), sideTop);
    EXPECT_EQ(topRow(*view->remotePane()->textView()), sideTop);

    // Soft wrap turned off and on again: the rows change height, the result's top row stays and
    // the sides follow it (unwrapped, through the anchors of the scroll sync: within a row).
    for (const bool wraps : { false, true }) {
        SCOPED_TRACE(wraps);
        model->setSoftWrap(wraps);
        host->updateNow();
        ASSERT_EQ(view->wrapEnabled(), wraps);
        QTest::qWait(100);
        EXPECT_EQ(topRow(*result), 250);
        EXPECT_LE(std::abs(topRow(*view->localPane()->textView()) - sideTop), 1);
        EXPECT_LE(std::abs(topRow(*view->remotePane()->textView()) - sideTop), 1);
    }
}

TEST_F(MergeEditorTest, SideSelectionsBecomeTheCurrentDecision)
{
    settings.setMergeViewMode(DiffViewMode::blocks);
    // Both sides replace line 5: the local with two lines, the remote with one.
    load(numberedLines(10), numberedLines(10, { { 5, "L5a\nL5b" } }), numberedLines(10, { { 5, "R5" } }));
    MergeSplitView* view = split();
    const std::int64_t decision = model->decisionOrder().front();
    model->setCurrentDecision(decision);
    host->updateNow();
    DiffTextView* local = view->localPane()->textView();
    const RowRange rows = view->sideRows({ 5, 7 }, true);
    // A caret in a decision line gives that line; a selection beyond the decision keeps its lines.
    const std::int64_t second = local->document()->rowStart(rows.lowerBound + 1);
    local->setSelection(second + 1, second + 1);
    EXPECT_EQ(view->selectedSideLines(false), (std::vector<ComposedLine> { { ComposedLine::Source::local, 6 } }));
    local->setSelection(local->document()->rowStart(0), local->textLength());
    EXPECT_EQ(view->selectedSideLines(false),
        (std::vector<ComposedLine> { { ComposedLine::Source::local, 5 }, { ComposedLine::Source::local, 6 } }));
    // The local bar stands 10 points left of the pane's right edge, at the decision's first row.
    MergeSideActionBar* bar = view->leftActionBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().right() + 1, view->localPane()->geometry().right() + 1 - 10);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->useChip().center().toPoint());
    EXPECT_EQ(model->controller()->currentResolution(decision),
        Resolution::composed({ { ComposedLine::Source::local, 5 }, { ComposedLine::Source::local, 6 } }));

    // A selection of fillers only gives nothing: the bar hides and the menu's items are off.
    DiffTextView* remote = view->remotePane()->textView();
    const RowRange remoteRows = view->sideRows({ 5, 6 }, false);
    const std::int64_t filler = remoteRows.lowerBound - 1;
    ASSERT_TRUE(remote->rows()[std::size_t(filler)].isFiller());
    remote->setSelection(remote->document()->rowStart(filler), remote->document()->rowStart(filler));
    EXPECT_TRUE(view->selectedSideLines(true).empty());
    EXPECT_FALSE(view->rightActionBar()->isVisible());
    std::unique_ptr<QMenu> menu(view->sideMenu(true));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Use Selected Lines from Right"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

// --- the bridge with stand-ins -------------------------------------------------------------------------

struct FakeSource : MergeSplitSource {
    bool loaded = false;
    std::optional<std::int64_t> reveal;
    MergeFolds shownFolds;
    bool isLoaded() const override { return loaded; }
    std::optional<std::int64_t> revealDecision() const override { return reveal; }
    std::optional<RowReveal> rowReveal() const override { return std::nullopt; }
    const MergeFolds& folds() const override { return shownFolds; }
    std::unordered_set<std::int64_t> openFoldIDs() const override { return {}; }
    SearchBoxes searchBoxes() const override { return {}; }
};

struct FakeTarget : MergeSplitTarget {
    bool split = false;
    QStringList calls;
    void adoptEditorIfNeeded() override { }
    bool hasSplit() const override { return split; }
    void buildSplit(const MergeSplitState&) override
    {
        split = true;
        calls << "build";
    }
    void removeSplit() override { split = false; }
    void setShowLineNumbers(bool) override { calls << "lineNumbers"; }
    void setInvisiblesMode(InvisiblesMode) override { calls << "invisibles"; }
    void setDisplayMode(DiffViewMode) override { calls << "mode"; }
    void setWrapEnabled(bool) override { calls << "wrap"; }
    void setFont(double, const std::optional<QString>&) override { calls << "font"; }
    void setSyntaxEnabled(bool) override { calls << "syntax"; }
    void applyTheme() override { calls << "theme"; }
    void requestReveal(std::int64_t id) override { calls << QStringLiteral("reveal %1").arg(id); }
    void setCurrentDecision(std::optional<std::int64_t>) override { calls << "current"; }
    void setFolds(const MergeFolds&, const std::unordered_set<std::int64_t>&) override { calls << "folds"; }
    void revealRow(std::int64_t, int) override { calls << "row"; }
    void setSearchBoxes(const MergeSplitSource::SearchBoxes&) override { calls << "search"; }
};

TEST(MergeSplitBridgeUpdates, PushesOnlyWhatChanged)
{
    FakeSource source;
    FakeTarget target;
    MergeSplitBridge::Record record;
    MergeSplitState state;
    state.generation = 1;
    // While loading nothing is built, and every update tries again.
    MergeSplitBridge::update(state, source, target, record);
    MergeSplitBridge::update(state, source, target, record);
    EXPECT_TRUE(target.calls.isEmpty());
    source.loaded = true;
    source.reveal = 3;
    state.revealNonce = 1;
    MergeSplitBridge::update(state, source, target, record);
    EXPECT_EQ(target.calls.mid(0, 4), (QStringList { "build", "lineNumbers", "invisibles", "reveal 3" }));
    EXPECT_TRUE(target.calls.contains("search"));
    target.calls.clear();
    MergeSplitBridge::update(state, source, target, record);
    EXPECT_TRUE(target.calls.isEmpty());

    // A family from none to one (same size) is pushed; a theme change reloads in place.
    state.fontFamily = QStringLiteral("DejaVu Sans Mono");
    state.themeGeneration = 1;
    MergeSplitBridge::update(state, source, target, record);
    EXPECT_EQ(target.calls, (QStringList { "font", "theme" }));
    target.calls.clear();
    state.fontFamily.reset();
    MergeSplitBridge::update(state, source, target, record);
    EXPECT_EQ(target.calls, (QStringList { "font" }));
    target.calls.clear();

    // Same reveal nonce: a new current decision is pushed as such; a new generation rebuilds.
    state.currentDecisionID = 5;
    MergeSplitBridge::update(state, source, target, record);
    EXPECT_EQ(target.calls, (QStringList { "current" }));
    target.calls.clear();
    state.generation = 2;
    MergeSplitBridge::update(state, source, target, record);
    EXPECT_EQ(target.calls.first(), QStringLiteral("build"));
    EXPECT_TRUE(target.calls.contains("reveal 3"));
}

TEST(MergeSplitBridgeUpdates, SoftWrapStopsAboveFiftyThousandRows)
{
    EXPECT_TRUE(DiffSplitState::effectiveSoftWrap(true, 50000));
    EXPECT_FALSE(DiffSplitState::effectiveSoftWrap(true, 50001));
    EXPECT_FALSE(DiffSplitState::effectiveSoftWrap(false, 10));
}


// What a merge ribbon showed at its last paint: each band's edges as its fields and the panes'
// scroll positions gave them then (none while it paints only its background).
std::vector<std::array<double, 4>> ribbonBandsNow(const MergeRibbonView& ribbon)
{
    std::vector<std::array<double, 4>> bands;
    if (!ribbon.leftScroll || !ribbon.rightScroll || ribbon.lineHeight <= 0)
        return bands;
    for (const MergeRibbonView::Connection& connection : ribbon.connections) {
        const MergeRibbonView::Edges e = ribbon.edges(connection);
        bands.push_back({ e.leftTop, e.leftBottom, e.rightTop, e.rightBottom });
    }
    return bands;
}

class RibbonPaintWatch : public QObject {
public:
    explicit RibbonPaintWatch(MergeRibbonView& ribbon)
        : ribbon_(ribbon)
    {
        ribbon.installEventFilter(this);
    }
    std::optional<std::vector<std::array<double, 4>>> last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &ribbon_ && event->type() == QEvent::Paint)
            last = ribbonBandsNow(ribbon_);
        return false;
    }

private:
    MergeRibbonView& ribbon_;
};

// The ribbons against a plain model of the merge shown: after every step of a generated sequence
// (scrolling any pane, switching arrangement, folds, soft wrap, keys typed into the result and
// decisions resolved) each band joins exactly the rows of one decision: in the side pane the rows
// that show the decision's lines of that side, in the result the rows that hold its text, each at
// the place the pane shows it now.
TEST_F(MergeEditorTest, GeneratedStepsKeepEveryRibbonBandOnItsDecisionsRows)
{
    const std::uint32_t start = 20261217u;
    std::mt19937 random(start);
    const auto below = [&](int n) { return int(random() % std::uint32_t(n)); };
    // The lines a side pane's rows show, filler rows and fold bands left out.
    const auto shownLines = [](const std::vector<DisplayRow>& rows, RowRange span) {
        std::vector<std::int64_t> lines;
        for (std::int64_t row = span.lowerBound; row < span.upperBound; ++row)
            if (const auto line = rows.at(std::size_t(row)).line())
                lines.push_back(*line);
        return lines;
    };
    const auto onScreen = [](const DiffTextView* text, const RowGeometry& geometry, std::int64_t row) {
        return geometry.top(row) + text->textInsetHeight() - text->verticalOffset();
    };
    int checked = 0;
    int textChecked = 0;
    for (int run = 0; run < 8; ++run) {
        const int count = 80 + below(80);
        const QByteArray base = generatedBase(count);
        const QByteArray local = generatedSide(below, count, "local", true);
        const QByteArray remote = generatedSide(below, count, "remote", true);
        window.reset();
        host = nullptr;
        model.reset();
        settings.setCollapseUnchanged(below(2) ? CollapseDefault::always : CollapseDefault::never);
        settings.setMergeViewMode(below(2) ? DiffViewMode::fluid : DiffViewMode::blocks);
        load(base, local, remote);
        MergeSplitView* view = split();
        RibbonPaintWatch leftPainted(*view->leftRibbon());
        RibbonPaintWatch rightPainted(*view->rightRibbon());
        // Painted once while watched; from then on every change must paint again.
        view->leftRibbon()->update();
        view->rightRibbon()->update();
        const auto settle = [&] { return settleEditor(); };
        ASSERT_TRUE(settle());
        QStringList steps;
        for (int step = 0; step < 30; ++step) {
            const int kind = below(9);
            switch (kind) {
            case 0:
            case 1: {
                DiffTextView* panes[] = { view->localPane()->textView(), view->resultPane()->textView(),
                    view->remotePane()->textView() };
                const int which = below(3);
                QScrollBar* bar = panes[which]->verticalScrollBar();
                bar->setValue(below(bar->maximum() + 1));
                steps << QStringLiteral("scroll pane %1 to %2").arg(which).arg(bar->value());
                break;
            }
            case 2:
            case 3:
            case 4:
            case 5: {
                const LayoutChange changes[] = { LayoutChange::arrangement, LayoutChange::collapse, LayoutChange::fold,
                    LayoutChange::wrap };
                if (const QString step = changeLayout(changes[kind - 2], below); !step.isEmpty())
                    steps << step;
                break;
            }
            case 6: {
                DiffTextView* text = view->resultPane()->textView();
                text->setFocus();
                const auto at = std::int64_t(below(int(text->textLength()) + 1));
                text->setSelection(at, at);
                const bool newLine = below(2) == 0;
                QTest::keyClick(text, newLine ? Qt::Key_Return : Qt::Key_Z);
                steps << QStringLiteral("%1 at %2").arg(newLine ? "return" : "z").arg(at);
                break;
            }
            default: {
                const auto& order = model->decisionOrder();
                if (order.empty())
                    break;
                const std::int64_t id = order[std::size_t(below(int(order.size())))];
                model->setCurrentDecision(id);
                const bool takeLocal = below(2) == 0;
                model->resolveCurrent(takeLocal ? Resolution::takeLocal() : Resolution::takeRemote(), false);
                steps << QStringLiteral("take %1 for %2").arg(takeLocal ? "local" : "remote").arg(id);
                break;
            }
            }
            ASSERT_TRUE(settle());
            QCoreApplication::processEvents();
            SCOPED_TRACE(QStringLiteral("generator's start %1, window %2, steps: %3").arg(start).arg(run).arg(steps.join(u", ")).toStdString());
            const MergeResultController* controller = view->controller();
            ASSERT_TRUE(controller);
            const std::vector<MergeDecisionLayout> layouts = controller->decisionLayouts();
            const DiffTextView* resultText = view->resultPane()->textView();
            const QStringList resultRows = resultText->text().split(u'\n');
            // What is on screen is what each ribbon would draw now: no band left where it was.
            QCoreApplication::processEvents();
            ASSERT_TRUE(leftPainted.last && rightPainted.last);
            ASSERT_TRUE(*leftPainted.last == ribbonBandsNow(*view->leftRibbon())) << "the left ribbon on screen is stale";
            ASSERT_TRUE(*rightPainted.last == ribbonBandsNow(*view->rightRibbon())) << "the right ribbon on screen is stale";
            for (const bool leftRibbon : { true, false }) {
                const MergeRibbonView* ribbon = leftRibbon ? view->leftRibbon() : view->rightRibbon();
                const DiffPaneView* sidePane = leftRibbon ? view->localPane() : view->remotePane();
                const DiffTextView* sideText = sidePane->textView();
                std::vector<const MergeDecisionLayout*> expected;
                for (const MergeDecisionLayout& layout : layouts)
                    if (leftRibbon ? layout.contributesLocal : layout.contributesRemote)
                        expected.push_back(&layout);
                ASSERT_EQ(ribbon->connections.size(), expected.size()) << (leftRibbon ? "left ribbon" : "right ribbon");
                for (std::size_t index = 0; index < expected.size(); ++index) {
                    const MergeDecisionLayout& decision = *expected[index];
                    const MergeRibbonView::Connection& connection = ribbon->connections[index];
                    SCOPED_TRACE(::testing::Message() << (leftRibbon ? "left" : "right") << " ribbon, decision " << decision.id);
                    ASSERT_EQ(connection.decisionID, decision.id);
                    ASSERT_EQ(connection.role, decision.role);
                    const RowRange sideRows = leftRibbon ? connection.leftRows : connection.rightRows;
                    const RowRange resultRowsOfBand = leftRibbon ? connection.rightRows : connection.leftRows;
                    // The result end holds the decision's text, row for row.
                    ASSERT_EQ(resultRowsOfBand, decision.resultRows);
                    const auto segment = controller->segmentIndex(decision.id);
                    ASSERT_TRUE(segment);
                    // Taken whole from one side and not edited since: the rows hold that side's lines.
                    const MergeSegmentModel& segmentModel = controller->segments()[*segment];
                    const Resolution::Kind taken = segmentModel.resolution.kind();
                    if (!segmentModel.edited && (taken == Resolution::Kind::takeLocal || taken == Resolution::Kind::takeRemote)) {
                        const bool fromLocal = taken == Resolution::Kind::takeLocal;
                        const LineRange range = fromLocal ? segmentModel.localRange : segmentModel.remoteRange;
                        const QStringList sideLines = QString::fromUtf8(fromLocal ? local : remote).split(u'\n');
                        ASSERT_LE(decision.resultRows.upperBound, resultRows.size());
                        ASSERT_EQ(resultRows.mid(decision.resultRows.lowerBound, decision.resultRows.upperBound - decision.resultRows.lowerBound),
                            sideLines.mid(range.lowerBound, range.upperBound - range.lowerBound));
                        ++textChecked;
                    }
                    // The side end shows the decision's lines of that side.
                    const LineRange lines = leftRibbon ? decision.localRange : decision.remoteRange;
                    std::vector<std::int64_t> wanted;
                    for (std::int64_t line = lines.lowerBound; line < lines.upperBound; ++line)
                        wanted.push_back(line);
                    ASSERT_EQ(shownLines(sideText->rows(), sideRows), wanted);
                    // Both ends stand where the panes show those rows now.
                    const MergeRibbonView::Edges edges = ribbon->edges(connection);
                    const double sideTop = onScreen(sideText, sidePane->rowGeometry(), sideRows.lowerBound);
                    const double sideBottom = onScreen(sideText, sidePane->rowGeometry(), sideRows.upperBound);
                    const double resultTop = onScreen(resultText, view->resultPane()->rowGeometry(), decision.resultRows.lowerBound);
                    const double resultBottom = onScreen(resultText, view->resultPane()->rowGeometry(), decision.resultRows.upperBound);
                    ASSERT_DOUBLE_EQ(leftRibbon ? edges.leftTop : edges.rightTop, sideTop);
                    ASSERT_DOUBLE_EQ(leftRibbon ? edges.leftBottom : edges.rightBottom, sideBottom);
                    ASSERT_DOUBLE_EQ(leftRibbon ? edges.rightTop : edges.leftTop, resultTop);
                    ASSERT_DOUBLE_EQ(leftRibbon ? edges.rightBottom : edges.leftBottom, resultBottom);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 500);
    EXPECT_GT(textChecked, 100);
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

// What the panes should show, kept beside the merge as a plain list: for each segment its role and
// the lines its result rows hold (none where the sweep cannot tell: an unresolved conflict's
// placeholder; all of it once keys were typed into the result).
struct PlainSegment {
    MergeDecisionRole role = MergeDecisionRole::unchanged;
    std::optional<QStringList> lines;
    // Made of lines taken from the sides: lines added go after these; added to anything else they
    // replace it.
    bool composed = false;
    friend bool operator==(const PlainSegment&, const PlainSegment&) = default;
};
using PlainMerge = std::optional<std::vector<PlainSegment>>;

QStringList linesOf(const QStringList& all, LineRange range)
{
    return all.mid(int(range.lowerBound), int(range.upperBound - range.lowerBound));
}

// The merge as loaded: unchanged stretches hold the base's lines, automatic decisions the side
// they take (the local one where both made the same change), conflicts are unresolved.
std::vector<PlainSegment> plainMergeOf(
    const std::vector<MergeSegmentModel>& segments, const QStringList& base, const QStringList& local, const QStringList& remote)
{
    std::vector<PlainSegment> plain;
    for (const MergeSegmentModel& segment : segments) {
        switch (segment.kind.kind) {
        case MergeRegionKind::Case::unchanged:
            plain.push_back({ MergeDecisionRole::unchanged, linesOf(base, segment.baseRange) });
            break;
        case MergeRegionKind::Case::autoMerged: {
            const bool fromRemote = segment.kind.side == MergeSide::remote && !segment.bothSides;
            plain.push_back({ segment.baseRange.isEmpty() ? MergeDecisionRole::addition : MergeDecisionRole::change,
                fromRemote ? linesOf(remote, segment.remoteRange) : linesOf(local, segment.localRange) });
            break;
        }
        case MergeRegionKind::Case::conflict:
            plain.push_back({ MergeDecisionRole::conflictUnresolved, std::nullopt });
            break;
        }
    }
    return plain;
}

// The first row of a change in a side pane: its own first row in fluid, the first row of its block
// in blocks, whichever side's lines open it.
std::int64_t changeRowBeside(const MergeSplitView& view, const MergeDecisionLayout& decision, bool remote)
{
    const std::int64_t own = view.sideRows(remote ? decision.remoteRange : decision.localRange, !remote).lowerBound;
    if (view.displayMode() != DiffViewMode::blocks)
        return own;
    return std::min(own, view.sideRows(remote ? decision.localRange : decision.remoteRange, remote).lowerBound);
}

// The merge editor's panes against a plain model of the merge, through generated histories of
// what a user does: takes, lines taken from a side through its action bar, keys typed anywhere in
// the result, undo and redo, folds, the arrangement, soft wrap, window sizes, jumps to changes,
// scrolling any pane, and the files read again. After every step:
// - the result's regions cover exactly the rows of their segments (the plain model's text, role
//   and decision colour) and are placed by the rows the text view lays out;
// - what the editor shows follows the model: current decision, folds, open folds;
// - after a scroll of one pane, or a jump, the first row of the change there stands at the same
//   height in all three panes (where a pane can scroll that far), and the scrolled pane stays put;
// - an action bar stands at the top of the current change's rows in its pane and its chips put the
//   selected lines into that change.
TEST_F(MergeEditorTest, GeneratedHistoriesKeepThePanesOnTheMergeTheyShow)
{
    const std::uint32_t start = 20261218u;
    std::mt19937 random(start);
    const auto below = [&](int n) { return int(random() % std::uint32_t(n)); };
    const auto onScreen = [](const DiffTextView* text, const RowGeometry& geometry, std::int64_t row) {
        return geometry.top(row) + text->textInsetHeight() - text->verticalOffset();
    };
    int levelsChecked = 0;
    int resizesChecked = 0;
    int barsUsed = 0;
    int linesChecked = 0;
    for (int run = 0; run < 12; ++run) {
        const int count = 70 + below(70);
        const QByteArray base = generatedBase(count);
        QByteArray local = generatedSide(below, count, "local", true);
        QByteArray remote = generatedSide(below, count, "remote", true);
        window.reset();
        host = nullptr;
        model.reset();
        settings.setCollapseUnchanged(below(2) ? CollapseDefault::always : CollapseDefault::never);
        settings.setMergeViewMode(below(2) ? DiffViewMode::fluid : DiffViewMode::blocks);
        load(base, local, remote);
        const auto settle = [&] { return settleEditor(); };
        ASSERT_TRUE(settle());
        const auto split3 = [](const QByteArray& text) { return QString::fromUtf8(text).split(u'\n'); };
        // The plain model after each step of the result's undo history.
        std::vector<PlainMerge> history;
        const auto restart = [&] {
            history.assign(1, plainMergeOf(split()->controller()->segments(), split3(base), split3(local), split3(remote)));
        };
        restart();
        const auto undoStack = [&] { return split()->controller()->undoStack(); };
        // A step that left an undo step has `after` there; the steps that were there to redo are gone.
        const auto recordStep = [&](const PlainMerge& after) {
            history.resize(std::size_t(undoStack()->index()) + 1);
            history.back() = after;
        };
        QStringList steps;
        for (int step = 0; step < 36; ++step) {
            MergeSplitView* view = split();
            MergeResultController* controller = view->controller();
            const auto& decisions = controller->decisionLayouts();
            // A decision drawn at random (a copy: the step changes the layouts).
            const auto anyDecision = [&] { return decisions[std::size_t(below(int(decisions.size())))]; };
            // The change whose first row should stand level in the three panes (after a scroll
            // to it), or in view in each side beside the result (after a jump to it).
            std::optional<std::int64_t> levelDecision;
            bool jumped = false;
            // The window resized or soft wrap switched.
            bool resized = false;
            std::optional<std::int64_t> levelFold;
            std::optional<int> scrolledPane;
            double scrolledTo = 0;
            const int kind = below(14);
            const int indexBefore = undoStack()->index();
            const PlainMerge before = history.at(std::size_t(indexBefore));
            switch (kind) {
            case 0:
            case 1: {
                // Scroll one pane to the first row of a change.
                if (decisions.empty())
                    break;
                const MergeDecisionLayout decision = anyDecision();
                const int which = below(3);
                DiffTextView* text = nullptr;
                std::int64_t row = 0;
                RowGeometry geometry = RowGeometry::fixed(15, 0);
                if (which == 1) {
                    text = view->resultPane()->textView();
                    row = decision.resultRows.lowerBound;
                    geometry = view->resultPane()->rowGeometry();
                } else {
                    const bool remoteSide = which == 2;
                    const LineRange lines = remoteSide ? decision.remoteRange : decision.localRange;
                    if (lines.isEmpty())
                        break;
                    DiffPaneView* pane = remoteSide ? view->remotePane() : view->localPane();
                    text = pane->textView();
                    row = view->sideRows(lines, !remoteSide).lowerBound;
                    // In blocks both sides show the change on one grid of rows, either side's lines
                    // first: the block's first row is the change's row there.
                    if (view->displayMode() == DiffViewMode::blocks)
                        row = changeRowBeside(*view, decision, remoteSide);
                    geometry = pane->rowGeometry();
                }
                scrolledTo = std::min<double>(geometry.top(row), text->verticalScrollBar()->maximum());
                text->scrollToY(scrolledTo);
                scrolledPane = which;
                // Level only where the change's row reached the top: elsewhere the panes follow
                // each other between the changes' rows.
                if (scrolledTo == geometry.top(row))
                    levelDecision = decision.id;
                steps << QStringLiteral("scroll pane %1 to change %2").arg(which).arg(decision.id);
                break;
            }
            case 2: {
                if (below(2) == 0 && !view->resultPane()->closedFoldRows().empty()) {
                    // The result scrolled to a closed fold's band: the sides' bands of that fold
                    // follow it there.
                    const auto& closed = view->resultPane()->closedFoldRows();
                    const MergeResultPaneView::ClosedFold fold = closed[std::size_t(below(int(closed.size())))];
                    DiffTextView* text = view->resultPane()->textView();
                    const double top = view->resultPane()->rowGeometry().top(fold.rows.lowerBound);
                    scrolledTo = std::min<double>(top, text->verticalScrollBar()->maximum());
                    text->scrollToY(scrolledTo);
                    scrolledPane = 1;
                    if (scrolledTo == top)
                        levelFold = fold.id;
                    steps << QStringLiteral("scroll pane 1 to fold %1").arg(fold.id);
                    break;
                }
                if (decisions.empty())
                    break;
                const bool forward = below(2) == 0;
                forward ? model->nextChange() : model->previousChange();
                levelDecision = model->currentDecisionID();
                jumped = true;
                steps << (forward ? QStringLiteral("next change") : QStringLiteral("previous change"));
                break;
            }
            case 3: {
                // A take of one side.
                if (decisions.empty())
                    break;
                const MergeDecisionLayout decision = anyDecision();
                const bool takeLocal = below(2) == 0;
                const std::int64_t id = decision.id;
                const std::size_t segment = *controller->segmentIndex(id);
                const MergeSegmentModel model0 = controller->segments()[segment];
                model->setCurrentDecision(id);
                model->resolveCurrent(takeLocal ? Resolution::takeLocal() : Resolution::takeRemote(), false);
                PlainMerge after = before;
                if (after) {
                    PlainSegment& plain = (*after)[segment];
                    plain.lines = takeLocal ? linesOf(split3(local), model0.localRange) : linesOf(split3(remote), model0.remoteRange);
                    plain.composed = false;
                    if (model0.kind.isConflict())
                        plain.role = MergeDecisionRole::conflictResolved;
                }
                if (undoStack()->index() != indexBefore)
                    recordStep(after);
                steps << QStringLiteral("take %1 for %2").arg(takeLocal ? "local" : "remote").arg(id);
                break;
            }
            case 4: {
                // Lines of a change selected in a side pane, put into it through that pane's bar.
                if (decisions.empty())
                    break;
                const MergeDecisionLayout decision = anyDecision();
                const bool remoteSide = below(2) == 0;
                const LineRange lines = remoteSide ? decision.remoteRange : decision.localRange;
                if (lines.isEmpty())
                    break;
                const std::int64_t id = decision.id;
                const std::size_t segment = *controller->segmentIndex(id);
                const bool isConflict = controller->segments()[segment].kind.isConflict();
                model->setCurrentDecision(id);
                ASSERT_TRUE(settle());
                const std::int64_t first = lines.lowerBound + below(int(lines.upperBound - lines.lowerBound));
                const std::int64_t last = first + below(int(lines.upperBound - first));
                DiffPaneView* pane = remoteSide ? view->remotePane() : view->localPane();
                DiffTextView* text = pane->textView();
                const std::int64_t firstRow = view->sideRows({ first, first + 1 }, !remoteSide).lowerBound;
                const std::int64_t lastRow = view->sideRows({ last, last + 1 }, !remoteSide).lowerBound;
                text->setSelection(text->buffer().rowStart(firstRow), text->buffer().rowEnd(lastRow));
                QCoreApplication::processEvents();
                MergeSideActionBar* bar = remoteSide ? view->rightActionBar() : view->leftActionBar();
                SCOPED_TRACE(QStringLiteral("generator's start %1, window %2, steps: %3, bar for lines %4..%5 of change %6")
                                 .arg(start).arg(run).arg(steps.join(u", ")).arg(first).arg(last).arg(id).toStdString());
                ASSERT_TRUE(bar->isVisible());
                const bool append = below(2) == 0;
                QTest::mouseClick(bar, Qt::LeftButton, {}, (append ? bar->addChip() : bar->useChip()).center().toPoint());
                PlainMerge after = before;
                if (after) {
                    PlainSegment& plain = (*after)[segment];
                    QStringList taken = linesOf(split3(remoteSide ? remote : local), { first, last + 1 });
                    if (append && plain.composed)
                        plain.lines = plain.lines ? std::optional<QStringList>(*plain.lines + taken) : std::nullopt;
                    else
                        plain.lines = taken;
                    plain.composed = true;
                    if (isConflict)
                        plain.role = MergeDecisionRole::conflictResolved;
                }
                // The chip put the lines into the change: one more undo step, unless they were
                // what the change held already.
                if (undoStack()->index() != indexBefore)
                    recordStep(after);
                else
                    EXPECT_TRUE(after == before) << "the bar's chip did nothing";
                ++barsUsed;
                steps << QStringLiteral("%1 lines %2..%3 of %4 to %5").arg(remoteSide ? "remote" : "local").arg(first).arg(last)
                                 .arg(append ? "add" : "use").arg(id);
                // The selection stays: the bar has to follow the steps after.
                break;
            }
            case 5: {
                DiffTextView* text = view->resultPane()->textView();
                text->setFocus();
                const auto at = std::int64_t(below(int(text->textLength()) + 1));
                // Now and then over a stretch, across the edges of regions at times.
                const auto to = below(3) == 0 ? std::min(text->textLength(), at + below(80)) : at;
                text->setSelection(at, to);
                const int key = below(3);
                const QString textBefore = text->text();
                QTest::keyClick(text, key == 0 ? Qt::Key_Return : key == 1 ? Qt::Key_Z : Qt::Key_Backspace);
                // A key refused (inside a closed fold, which it asks to open) leaves everything;
                // one typed is a step of its own or joins the typing step before it.
                if (text->text() != textBefore) {
                    history.resize(std::size_t(undoStack()->index()) + 1);
                    history.back() = std::nullopt;
                }
                steps << QStringLiteral("%1 at %2..%3").arg(key == 0 ? "return" : key == 1 ? "z" : "backspace").arg(at).arg(to);
                break;
            }
            case 6:
                if (undoStack()->canUndo()) {
                    undoStack()->undo();
                    steps << QStringLiteral("undo");
                }
                break;
            case 7:
                if (undoStack()->canRedo()) {
                    undoStack()->redo();
                    steps << QStringLiteral("redo");
                }
                break;
            case 8:
                steps << changeLayout(model->folds().candidates.empty() ? LayoutChange::collapse : LayoutChange::fold, below);
                break;
            case 9:
                steps << changeLayout(LayoutChange::arrangement, below);
                break;
            case 10:
                steps << changeLayout(LayoutChange::wrap, below);
                resized = true;
                break;
            case 11: {
                const int width = 700 + below(600);
                const int height = 300 + below(500);
                window->resize(width, height);
                host->resize(width, height);
                resized = true;
                steps << QStringLiteral("size %1x%2").arg(width).arg(height);
                break;
            }
            case 12:
                if (below(3) == 1) {
                    // The merge made again with the other diff algorithm, kept edits given up.
                    const std::int64_t generation = model->modelGeneration();
                    model->setAlgorithm(model->algorithm() == DiffEngine::Algorithm::histogram ? DiffEngine::Algorithm::myers
                                                                                              : DiffEngine::Algorithm::histogram);
                    if (model->pendingRecompute())
                        model->confirmRecompute();
                    ASSERT_TRUE(waitUntil([&] { return model->isReady() && model->modelGeneration() != generation; }));
                    ASSERT_TRUE(settle());
                    restart();
                    steps << QStringLiteral("algorithm");
                } else if (below(2) == 0) {
                    // The files read again: another remote side, the merge replaced under the panes.
                    remote = generatedSide(below, count, "remote", true);
                    folder.write(QStringLiteral("remote.txt"), remote);
                    const std::int64_t generation = model->modelGeneration();
                    model->load();
                    ASSERT_TRUE(waitUntil([&] { return model->isReady() && model->modelGeneration() != generation; }));
                    ASSERT_TRUE(settle());
                    restart();
                    steps << QStringLiteral("reload");
                }
                break;
            default: {
                if (decisions.empty())
                    break;
                const std::int64_t id = anyDecision().id;
                model->setCurrentDecision(id);
                steps << QStringLiteral("select %1").arg(id);
                break;
            }
            }
            // Until idle: what the step left queued (a fold an undo reached asks to be opened on
            // the next turn) is pushed into the editor too.
            ASSERT_TRUE(settle());
            QCoreApplication::processEvents();
            ASSERT_TRUE(settle());
            view = split();
            controller = view->controller();
            SCOPED_TRACE(QStringLiteral("generator's start %1, window %2, steps: %3").arg(start).arg(run).arg(steps.join(u", ")).toStdString());

            // The editor shows the model's merge, current decision and folds.
            ASSERT_EQ(controller, model->controller());
            EXPECT_EQ(view->currentDecisionID(), model->currentDecisionID());
            EXPECT_EQ(view->resultPane()->currentDecisionID(), model->currentDecisionID());
            EXPECT_TRUE(view->folds() == model->folds());
            EXPECT_EQ(view->openFoldIDs(), model->openFoldIDs());

            // The result's regions: one per segment, end to end over the rows, as read anew, as the
            // plain model says, placed by the rows the text lays out.
            const auto& regions = controller->regionLayouts();
            ASSERT_EQ(regions, controller->regionLayoutsFromScratch());
            ASSERT_EQ(regions.size(), controller->segments().size());
            const DiffTextView* resultText = view->resultPane()->textView();
            const QStringList resultRows = resultText->text().split(u'\n');
            // Only takes, side lines and typing leave undo steps.
            ASSERT_LT(std::size_t(undoStack()->index()), history.size()) << undoStack()->undoText().toStdString();
            const PlainMerge& plain = history.at(std::size_t(undoStack()->index()));
            for (std::size_t i = 0; i < regions.size(); ++i) {
                const MergeRegionLayout& region = regions[i];
                SCOPED_TRACE(::testing::Message() << "segment " << i);
                ASSERT_EQ(region.rows.lowerBound, i == 0 ? 0 : regions[i - 1].rows.upperBound);
                ASSERT_EQ(region.decisionID, controller->segments()[i].kind.decisionID());
                if (plain) {
                    ASSERT_EQ(region.role, (*plain)[i].role);
                    if ((*plain)[i].lines) {
                        ASSERT_EQ(resultRows.mid(int(region.rows.lowerBound), int(region.rows.count())), *(*plain)[i].lines);
                        ++linesChecked;
                    }
                }
                ASSERT_EQ(MergePalette::fillColor(region.role).has_value(), region.role != MergeDecisionRole::unchanged);
                for (const std::int64_t row : { region.rows.lowerBound, region.rows.upperBound })
                    ASSERT_DOUBLE_EQ(view->resultPane()->rowGeometry().top(row), resultText->rowGeometry().top(row));
            }
            // The rows are the text's line feeds (an unterminated last line typed is none).
            ASSERT_EQ(controller->rowCount(), std::int64_t(resultText->text().count(u'\n')));
            if (!regions.empty())
                ASSERT_EQ(regions.back().rows.upperBound, controller->rowCount());

            // Each side's action bar shows while lines of the current change are selected there,
            // at the top of that change's rows in the pane, kept inside the pane.
            for (const bool remoteSide : { false, true }) {
                const MergeSideActionBar* bar = remoteSide ? view->rightActionBar() : view->leftActionBar();
                const DiffPaneView* pane = remoteSide ? view->remotePane() : view->localPane();
                const auto current = view->currentDecisionID();
                const auto index = current ? controller->segmentIndex(*current) : std::nullopt;
                const LineRange lines = index
                    ? (remoteSide ? controller->segments()[*index].remoteRange : controller->segments()[*index].localRange)
                    : LineRange {};
                // The selected lines (the caret's line where nothing is selected), read from the
                // pane's rows and selection.
                const DiffTextView* text = pane->textView();
                bool selectedInCurrent = false;
                const std::int64_t from = std::min(text->selectionAnchor(), text->selectionPosition());
                const std::int64_t to = std::max(text->selectionAnchor(), text->selectionPosition());
                if (!text->rows().empty()) {
                    for (std::int64_t row = text->row(from); row <= text->row(std::max(from, to - 1)); ++row) {
                        const auto line = text->rows().at(std::size_t(row)).line();
                        selectedInCurrent = selectedInCurrent || (line && *line >= lines.lowerBound && *line < lines.upperBound);
                    }
                }
                const bool shown = view->displayMode() != DiffViewMode::unified && selectedInCurrent;
                ASSERT_EQ(bar->isVisible(), shown) << (remoteSide ? "right" : "left") << " bar";
                if (!shown)
                    continue;
                const double y = onScreen(text, pane->rowGeometry(), view->sideRows(lines, !remoteSide).lowerBound) + 2;
                const double wanted = y <= 4 ? 4 : std::min(y, std::max(pane->height() - MergeSideActionBar::barHeight - 4, 4.0));
                EXPECT_NEAR(bar->y(), pane->y() + wanted, 1) << (remoteSide ? "right" : "left") << " bar";
            }

            // The scroll tables kept through the steps are the ones made from nothing.
            {
                const MergeScrollSync& sync = *view->scrollSync();
                const auto blocks = sync.anchors();
                const auto local = sync.localAnchors();
                const auto remote = sync.remoteAnchors();
                const auto tall = sync.tallBlocks();
                view->refreshConnectorsAnew();
                EXPECT_TRUE(blocks == sync.anchors() && local == sync.localAnchors() && remote == sync.remoteAnchors()
                    && tall == sync.tallBlocks());
            }
            // After a window resize or soft wrap turned on or off each side stands where the
            // result's scroll puts it: also a side held at its end before, and one whose top row
            // stayed while the rows around it took other heights.
            if (resized) {
                const MergeScrollSync& sync = *view->scrollSync();
                const double y = resultText->verticalOffset();
                for (const bool remoteSide : { false, true }) {
                    const DiffTextView* text = (remoteSide ? view->remotePane() : view->localPane())->textView();
                    const double mapped = view->displayMode() == DiffViewMode::fluid
                        ? MergeScrollSync::map(remoteSide ? sync.remoteAnchors() : sync.localAnchors(), y, true)
                        : MergeScrollSync::sideInTallBlock(sync.tallBlocks(), y, remoteSide)
                              .value_or(MergeScrollSync::map(sync.anchors(), y, true));
                    EXPECT_NEAR(text->verticalOffset(), std::clamp<double>(mapped, 0, text->verticalScrollBar()->maximum()), 1)
                        << (remoteSide ? "remote" : "local") << " side after a resize or a switch of soft wrap";
                    ++resizesChecked;
                }
            }
            // One change's first row level in the three panes, the pane scrolled staying put.
            if (scrolledPane) {
                const DiffTextView* panes[] = { view->localPane()->textView(), resultText, view->remotePane()->textView() };
                EXPECT_NEAR(panes[*scrolledPane]->verticalOffset(), scrolledTo, 0.5) << "the scrolled pane moved again";
            }
            if (levelFold) {
                const auto closed = std::ranges::find(view->resultPane()->closedFoldRows(), *levelFold, &MergeResultPaneView::ClosedFold::id);
                ASSERT_NE(closed, view->resultPane()->closedFoldRows().end());
                const double resultY = onScreen(resultText, view->resultPane()->rowGeometry(), closed->rows.lowerBound);
                for (const bool remoteSide : { false, true }) {
                    const DiffPaneView* pane = remoteSide ? view->remotePane() : view->localPane();
                    const DiffTextView* text = pane->textView();
                    const auto& sideFolds = pane->loadedDocument()->folds;
                    const auto band = std::ranges::find(sideFolds, *levelFold, &FoldRow::id);
                    if (band == sideFolds.end())
                        continue;
                    const double sideY = onScreen(text, pane->rowGeometry(), band->gapRows.lowerBound);
                    const double wantedOffset = text->verticalOffset() + sideY - resultY;
                    if (wantedOffset < -0.5 || wantedOffset > text->verticalScrollBar()->maximum() + 0.5)
                        continue;
                    ++levelsChecked;
                    EXPECT_NEAR(sideY, resultY, 1) << (remoteSide ? "remote" : "local") << " band of fold " << *levelFold;
                }
            }
            if (levelDecision) {
                const auto found = std::find_if(controller->decisionLayouts().begin(), controller->decisionLayouts().end(),
                    [&](const MergeDecisionLayout& d) { return d.id == *levelDecision; });
                ASSERT_NE(found, controller->decisionLayouts().end());
                const double resultY = onScreen(resultText, view->resultPane()->rowGeometry(), found->resultRows.lowerBound);
                for (const bool remoteSide : { false, true }) {
                    const LineRange lines = remoteSide ? found->remoteRange : found->localRange;
                    if (lines.isEmpty())
                        continue;
                    const DiffPaneView* pane = remoteSide ? view->remotePane() : view->localPane();
                    const DiffTextView* text = pane->textView();
                    const std::int64_t sideRow = changeRowBeside(*view, *found, remoteSide);
                    // Changes whose rows run in opposite orders in the side and the result (lines a
                    // side inserted next to the next change's replacement), or that share their first
                    // row in one pane but not in the other (a change without rows there), cannot all
                    // stand level: such a change is left out.
                    const auto crossedIn = [&](bool inRemote) {
                        const std::int64_t row = changeRowBeside(*view, *found, inRemote);
                        return std::ranges::any_of(controller->decisionLayouts(), [&](const MergeDecisionLayout& other) {
                            if (other.id == found->id)
                                return false;
                            const std::int64_t otherRow = changeRowBeside(*view, other, inRemote);
                            const std::int64_t otherResult = other.resultRows.lowerBound;
                            const std::int64_t result = found->resultRows.lowerBound;
                            return !((otherRow < row && otherResult < result) || (otherRow > row && otherResult > result)
                                || (otherRow == row && otherResult == result));
                        });
                    };
                    // In the side checked, and in the side scrolled that the result followed.
                    if (crossedIn(remoteSide) || (scrolledPane && *scrolledPane != 1 && crossedIn(*scrolledPane == 2)))
                        continue;
                    const double sideY = onScreen(text, pane->rowGeometry(), sideRow);
                    // Where the side would have to stand to be level; a pane that cannot scroll there is left out.
                    const double wantedOffset = text->verticalOffset() + sideY - resultY;
                    if (wantedOffset < -0.5 || wantedOffset > text->verticalScrollBar()->maximum() + 0.5)
                        continue;
                    // Nor where the result would have to stand past its ends for a side scrolled.
                    const double resultWanted = resultText->verticalOffset() + resultY - sideY;
                    if (scrolledPane && *scrolledPane != 1
                        && (resultWanted < -0.5 || resultWanted > resultText->verticalScrollBar()->maximum() + 0.5))
                        continue;
                    ++levelsChecked;
                    if (jumped) {
                        EXPECT_TRUE(sideY >= 0 && sideY < text->viewport()->height())
                            << (remoteSide ? "remote" : "local") << " side of change " << *levelDecision << " out of view at " << sideY;
                        continue;
                    }
                    EXPECT_NEAR(sideY, resultY, 1)
                        << (remoteSide ? "remote" : "local") << " side of change " << *levelDecision << " (lines "
                        << lines.lowerBound << ".." << lines.upperBound << " on row " << sideRow << ", result rows "
                        << found->resultRows.lowerBound << ".." << found->resultRows.upperBound << ", pane scrolled "
                        << scrolledPane.value_or(-1) << ")";
                }
            }
        }
    }
    EXPECT_GT(levelsChecked, 60);
    EXPECT_GT(resizesChecked, 10);
    EXPECT_GT(barsUsed, 10);
    EXPECT_GT(linesChecked, 500);
}

} // namespace
} // namespace tavlon
