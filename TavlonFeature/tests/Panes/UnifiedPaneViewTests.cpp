/*
 * Drives a unified diff pane through its public interface and checks what its text view, ruler and
 * change map then hold. The tests build synthetic documents with documentOf, load them into a pane
 * and read back rows, geometry, scroll position and callbacks. Tests that depend on layout or
 * scrolling put the pane in a shown window, because viewport sizes and scroll ranges need a real
 * layout; the others use a bare pane. What the pane finishes later, such as background measuring
 * or a pending reveal, is awaited with waitUntil on a state of the pane.
 */
#include <gtest/gtest.h>

#include "PaneTestSupport.h"
#include "Panes/UnifiedPaneView.h"
#include "Panes/UnifiedRulerView.h"
#include "Syntax/DiffPalette.h"
#include "RowModel/RowMeasurer.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollBar>

namespace tavlon {
namespace {

using testing::blameOf;

// A document of `count` rows with one changed block per entry of `blocks` (rows [first, first+2):
// a removed row then an added row) and optional closed folds.
std::shared_ptr<const UnifiedDocument> documentOf(
    std::int64_t count, std::vector<std::int64_t> blocks = {}, std::vector<FoldRow> folds = {})
{
    UnifiedDocument document;
    // Next 0-based line of the old and of the new file. A context row uses up one of each, a
    // changed row only its own side's, so documentOf(5, { 1 }) gives the pairs (0, 0), (1, none),
    // (none, 1), (2, 2), (3, 3).
    std::int64_t a = 0;
    std::int64_t b = 0;
    for (std::int64_t row = 0; row < count; ++row) {
        // `first` is tested before `second`, so a start directly after another start would take
        // over the earlier block's added row. Starts have to be at least two rows apart.
        const bool first = std::find(blocks.begin(), blocks.end(), row) != blocks.end();
        const bool second = std::find(blocks.begin(), blocks.end(), row - 1) != blocks.end();
        UnifiedRow unified;
        if (first)
            unified = { a++, std::nullopt, RowKind::changed, DiffPane::left };
        else if (second)
            unified = { std::nullopt, b++, RowKind::changed, DiffPane::right };
        else
            unified = { a++, b++, RowKind::context, std::nullopt };
        // Taken before the line is appended, so it points at the row's first character. The
        // newline counts towards the next offset but not towards maxLineLength: "row 0" and its
        // newline put row 1 at offset 6, with a length of 5.
        document.charStartOffsets.push_back(document.text.size());
        const QString line = QStringLiteral("row %1").arg(row);
        document.text += line + u'\n';
        document.maxLineLength = std::max<std::int64_t>(document.maxLineLength, line.size());
        // A changed row has a number on one side only, so the source line falls back from the old
        // side to the new one.
        document.rows.push_back(DisplayRow::source(unified.aLine.value_or(unified.bLine.value_or(0)), unified.kind));
        document.gutterRows.push_back(unified);
        document.lineEndings.push_back(LineEnding::lf);
    }
    // The ranges are half open and have to match the two rows the loop above marked: a start of 2
    // gives [2, 4).
    for (const std::int64_t first : blocks)
        document.blocks.push_back(UnifiedBlock { DiffHunk {}, RowRange { first, first + 2 }, RowKind::changed });
    document.folds = std::move(folds);
    return std::make_shared<const UnifiedDocument>(std::move(document));
}

struct ShownUnifiedPane {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by `window` through Qt's parenting, so it must not be deleted separately and is valid
    // as long as the window lives.
    UnifiedPaneView* pane = nullptr;

    explicit ShownUnifiedPane(QSize size = QSize(600, 300))
    {
        pane = new UnifiedPaneView(12, std::nullopt, window.get());
        // No layout manager places the pane, so it gets its size by hand, and before show() so
        // that the first layout already has the final width and height.
        pane->setGeometry(QRect(QPoint(0, 0), size));
        window->resize(size);
        // Has to be set before show(): the widgets then count as visible and get laid out, but no
        // window appears on the screen.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
    }
    // The scroll bar holds whole pixels, so tests round a computed position before comparing it
    // with this.
    int scrollY() const { return pane->textView()->verticalScrollBar()->value(); }
};

TEST(UnifiedPaneViewTests, textViewCarriesTheAccessibleIdentifier)
{
    UnifiedPaneView pane(12, std::nullopt);
    EXPECT_EQ(pane.textView()->objectName(), QStringLiteral("tavlon.diff.unifiedPane"));
}

TEST(UnifiedPaneViewTests, loadsRowsBlocksFoldsAndGutterRows)
{
    ShownUnifiedPane shown;
    // The fold's band takes the three display rows 10 to 12. It stands for 30 hidden lines, and
    // each row of the band has to lead back to this same fold.
    const FoldRow fold { .row = 10, .gapRows = { 10, 13 }, .hiddenRows = { 10, 40 }, .lineCount = 30, .id = 4 };
    const auto document = documentOf(40, { 2, 20 }, { fold });
    shown.pane->load(document, nullptr, false);
    EXPECT_EQ(shown.pane->textView()->text(), document->text);
    EXPECT_EQ(shown.pane->blocks(), document->blocks);
    EXPECT_EQ(shown.pane->ruler()->rows(), document->gutterRows);
    // Rows 8 to 14 reach two rows past the band on either side, so both ends of the half-open
    // range are checked: 9 and 13 are outside, 10 and 12 inside.
    for (std::int64_t row = 8; row < 15; ++row) {
        const bool inBand = row >= 10 && row < 13;
        EXPECT_EQ(shown.pane->ruler()->foldRows().contains(row), inBand) << row;
        // An ASSERT, since the at(row) below needs the key to be there.
        ASSERT_EQ(shown.pane->textView()->folds().contains(row), inBand) << row;
        if (inBand)
            EXPECT_EQ(shown.pane->textView()->folds().at(row), fold) << row;
    }
    EXPECT_EQ(shown.pane->changeMap()->marks.size(), 2u);
    EXPECT_DOUBLE_EQ(shown.pane->documentHeight(), 40 * shown.pane->lineHeight());
    // The text view and the ruler show the document's own tables, not copies of them.
    EXPECT_EQ(shown.pane->textView()->document().get(), static_cast<const PaneDocument*>(document.get()));
    EXPECT_EQ(&shown.pane->ruler()->rows(), &document->gutterRows);
    const double narrow = shown.pane->ruler()->aNumberRight();

    // Each load's line numbers set the columns' width: four digits, then two again.
    shown.pane->load(documentOf(1200, { 5 }), nullptr, false);
    // 1200 rows with one block number 1199 lines on each side, hence four digits. The 40-row
    // document has two blocks and 38 lines on each side, hence two.
    EXPECT_GT(shown.pane->ruler()->aNumberRight(), narrow);
    shown.pane->load(document, nullptr, false);
    EXPECT_DOUBLE_EQ(shown.pane->ruler()->aNumberRight(), narrow);

    // An empty document releases everything.
    shown.pane->load(std::make_shared<const UnifiedDocument>(), nullptr, false);
    EXPECT_TRUE(shown.pane->textView()->text().isEmpty());
    EXPECT_TRUE(shown.pane->ruler()->rows().empty());
    EXPECT_TRUE(shown.pane->changeMap()->marks.empty());
    EXPECT_TRUE(shown.pane->textView()->folds().empty());
    EXPECT_EQ(shown.pane->documentHeight(), 0);
}

TEST(UnifiedPaneViewTests, wrappingTurnsTheHorizontalScrollerOffAndMeasuresRows)
{
    ShownUnifiedPane shown(QSize(300, 200));
    UnifiedDocument document = *documentOf(3);
    document.text = QString(400, u'x') + u'\n' + QStringLiteral("b\nc\n");
    // The rows are kept while the text is swapped, so the offsets have to be rewritten with it:
    // 400 characters and a newline put row 1 at 401, and "b" with its newline puts row 2 at 403.
    document.charStartOffsets = { 0, 401, 403 };
    document.maxLineLength = 400;
    const auto shared = std::make_shared<const UnifiedDocument>(document);
    shown.pane->load(shared, nullptr, true);
    EXPECT_EQ(shown.pane->textView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The top of row 1 equals the height of row 0, so a value above one line height shows that the
    // 400 characters were wrapped.
    EXPECT_GT(shown.pane->rowGeometry().top(1), shown.pane->lineHeight());
    // top(3) is one past the last row and gives the bottom of the document. Rows 1 and 2 hold one
    // character each and must stay one line high.
    EXPECT_DOUBLE_EQ(shown.pane->rowGeometry().top(3) - shown.pane->rowGeometry().top(1), 2 * shown.pane->lineHeight());
    shown.pane->load(shared, nullptr, false);
    EXPECT_EQ(shown.pane->textView()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_DOUBLE_EQ(shown.pane->rowGeometry().top(1), shown.pane->lineHeight());
}

TEST(UnifiedPaneViewTests, aLongWrappedDocumentIsMeasuredInTheBackgroundKeepingTheTopRow)
{
    ShownUnifiedPane shown(QSize(300, 200));
    UnifiedDocument document = *documentOf(2000);
    document.text.clear();
    document.charStartOffsets.clear();
    // Each third row gets 4 to 10 tabbed words (row 3 gets 7, row 6 gets 10) and the others a
    // short text, so the wrapped heights differ from row to row and depend on the tab width.
    for (int row = 0; row < 2000; ++row) {
        document.charStartOffsets.push_back(document.text.size());
        document.text += (row % 3 == 0 ? QStringLiteral("\tword").repeated(4 + row % 7) : QStringLiteral("row %1").arg(row))
            + u'\n';
    }
    const auto shared = std::make_shared<const UnifiedDocument>(document);
    UnifiedPaneView& pane = *shown.pane;
    pane.load(shared, nullptr, true);
    ASSERT_TRUE(pane.isMeasuringInBackground());
    const double h = pane.lineHeight();
    // The expected heights come from a direct measurement with the pane's own wrap width, line
    // height and tab width, so the background result has to equal them exactly and not just
    // roughly.
    const std::vector<std::int64_t> counts = RowMeasurer::measure(
        { shared->text, shared->charStartOffsets, 2000, std::nullopt, pane.wrapWidth(), 12, h, pane.tabWidth() });
    const RowGeometry measured = RowGeometry::measured(RowGeometry::offsets(counts, h), h);
    // The scroll check below rests on this: if the guess were already right, keeping the row in
    // place would need no correction and the check would prove nothing.
    ASSERT_NE(pane.rowGeometry().top(1500), measured.top(1500)) << "rows off screen have guessed heights";

    const double inset = pane.textView()->textInsetHeight();
    // Scrolls 3 pixels into row 1500 while its top is still a guess. Once the real heights are in,
    // the same row has to be cut off by the same 3 pixels, now counted from its measured top.
    pane.textView()->scrollToY(pane.rowGeometry().top(1500) + 3 + inset);
    ASSERT_TRUE(testing::waitUntil([&] { return !pane.isMeasuringInBackground(); }));
    EXPECT_EQ(pane.rowGeometry(), measured);
    EXPECT_EQ(pane.textView()->rowGeometry(), measured);
    EXPECT_DOUBLE_EQ(pane.textView()->verticalOffset(), measured.top(1500) + 3 + inset);

    // Measured while hidden (no layout ahead of its own): once the counts are in, nothing is left to
    // lay out ahead on the main thread.
    shown.window->hide();
    pane.load(std::make_shared<const UnifiedDocument>(document), nullptr, true);
    ASSERT_TRUE(pane.isMeasuringInBackground());
    // Makes sure that text is left to lay out before the measuring ends; otherwise the last check
    // would hold from the start.
    ASSERT_LT(pane.textView()->firstUnlaidCharacter(), pane.textView()->textLength());
    ASSERT_TRUE(testing::waitUntil([&] { return !pane.isMeasuringInBackground(); }));
    EXPECT_EQ(pane.textView()->firstUnlaidCharacter(), pane.textView()->textLength());
}

TEST(UnifiedPaneViewTests, revealPutsTheBlockAThirdDownAndIgnoresIndexesOutsideTheBlocks)
{
    ShownUnifiedPane shown;
    shown.pane->load(documentOf(200, { 1, 100, 150 }), nullptr, false);
    // Read after the load, since a scroll bar that appears with the document takes its height from
    // the viewport.
    const double clip = shown.pane->textView()->viewport()->height();
    const double line = shown.pane->lineHeight();

    shown.pane->reveal(1, false);
    // The block's top lies a third of the viewport below the upper edge. With lines of 15 and a
    // viewport of 300, row 100 would give 1500 - 100 = 1400.
    EXPECT_EQ(shown.scrollY(), int(std::round(100 * line - clip / 3)));
    EXPECT_EQ(shown.pane->textView()->rowGeometry().top(100), 100 * line);
    EXPECT_EQ(shown.pane->ruler()->currentBlockRows(), (RowRange { 100, 102 }));
    EXPECT_FALSE(shown.pane->isFlashing());

    // Near the start the reveal stops at the top.
    shown.pane->reveal(0, false);
    // Row 1 is less than a third of the viewport down, so the computed position is negative and is
    // held at 0.
    EXPECT_EQ(shown.scrollY(), 0);

    shown.pane->reveal(2, false);
    const int y = shown.scrollY();
    // -1 and 3 lie just outside the three blocks. Such a reveal still drops the pending request,
    // but it keeps the scroll position and current rows of the last valid one and starts no flash
    // although it is asked to.
    for (const std::int64_t bad : { std::int64_t(-1), std::int64_t(3) }) {
        shown.pane->setPendingReveal(UnifiedPaneView::PendingReveal { 0, true });
        shown.pane->reveal(bad, true);
        EXPECT_FALSE(shown.pane->pendingReveal());
        EXPECT_EQ(shown.scrollY(), y);
        EXPECT_EQ(shown.pane->ruler()->currentBlockRows(), (RowRange { 150, 152 }));
        EXPECT_FALSE(shown.pane->isFlashing());
    }
}

TEST(UnifiedPaneViewTests, currentBlockOutsideTheBlocksClearsTheRows)
{
    ShownUnifiedPane shown;
    shown.pane->load(documentOf(20, { 3, 10 }), nullptr, false);
    shown.pane->setCurrentBlock(1);
    EXPECT_EQ(shown.pane->ruler()->currentBlockRows(), (RowRange { 10, 12 }));
    shown.pane->setCurrentBlock(7);
    // The change map keeps the index as given, while the ruler needs a row range and has none for
    // a block that does not exist.
    EXPECT_EQ(shown.pane->changeMap()->currentBlock, 7);
    EXPECT_FALSE(shown.pane->ruler()->currentBlockRows());
    shown.pane->setCurrentBlock(std::nullopt);
    EXPECT_FALSE(shown.pane->changeMap()->currentBlock);
}

TEST(UnifiedPaneViewTests, aPendingRevealWaitsForTheFirstLayoutWithAHeight)
{
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* pane = new UnifiedPaneView(12, std::nullopt, &window);
    // With a height of 0 there is no viewport to place a block in, so a reveal cannot be carried
    // out yet.
    pane->resize(600, 0);
    pane->load(documentOf(200, { 1, 120 }), nullptr, false);
    pane->setPendingReveal(UnifiedPaneView::PendingReveal { 0, false });
    pane->schedulePendingReveal();
    // A later request before layout replaces the pending one.
    pane->setPendingReveal(UnifiedPaneView::PendingReveal { 1, true });
    pane->schedulePendingReveal();
    // Nothing is queued while the pane has no height. The request just stays stored, and
    // processing events below must not use it up.
    EXPECT_FALSE(pane->isPendingRevealScheduled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->pendingReveal());

    // Qt holds back the resize event of a hidden widget until it is shown, so the layout with a
    // height comes with show() and the reveal has to be waited for.
    pane->resize(600, 300);
    window.resize(600, 300);
    window.show();
    ASSERT_TRUE(testing::waitUntil([&] { return !pane->pendingReveal(); }, 1000));
    // Rows 120 to 122, a scroll position above 0 and the flash all belong to the second request.
    // The first one, block 0 without a flash, would have stayed at the top.
    EXPECT_EQ(pane->ruler()->currentBlockRows(), (RowRange { 120, 122 }));
    EXPECT_GT(pane->textView()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(pane->isFlashing());
}

TEST(UnifiedPaneViewTests, theFlashEndsAfterSeventeenTicksAndRestartsAtFull)
{
    // The test does not return to the event loop, so the flash advances just by the calls to
    // tickFlash made here.
    UnifiedPaneView pane(12, std::nullopt);
    pane.startFlash();
    EXPECT_EQ(pane.flashStrength(), 1.0);
    EXPECT_EQ(pane.textView()->flashStrength(), 1.0);
    // After 16 ticks something of the flash must still be left. The 17th brings the strength to
    // exactly 0, in the pane and in its text view, and with that isFlashing turns false.
    for (int tick = 1; tick <= 16; ++tick)
        pane.tickFlash();
    EXPECT_GT(pane.flashStrength(), 0);
    EXPECT_TRUE(pane.isFlashing());
    pane.tickFlash();
    EXPECT_EQ(pane.flashStrength(), 0);
    EXPECT_EQ(pane.textView()->flashStrength(), 0);
    EXPECT_FALSE(pane.isFlashing());

    pane.startFlash();
    pane.tickFlash();
    pane.tickFlash();
    // Started again in the middle of a flash, so the two ticks already spent must not carry over.
    pane.startFlash();
    EXPECT_EQ(pane.flashStrength(), 1.0);
}

TEST(UnifiedPaneViewTests, changeMapFractionsScrollTheFractionsPointToTheMiddle)
{
    struct Case {
        double fraction;
        double document;
        double clip;
        double y;
    };
    // The position is fraction * document - clip / 2, held between 0 and document - clip: 0.5 *
    // 1000 - 100 = 400, while fraction 0 gives -100 and becomes 0, and 0.95 gives 850 and becomes
    // 800. In the last case the document is shorter than the clip, so there is nowhere to scroll.
    for (const Case& c : { Case { 0.5, 1000, 200, 400 }, Case { 0, 1000, 200, 0 }, Case { 1, 1000, 200, 800 },
             Case { 0.95, 1000, 200, 800 }, Case { 0.5, 100, 200, 0 } }) {
        SCOPED_TRACE(c.fraction);
        EXPECT_DOUBLE_EQ(UnifiedPaneView::fractionScrollY(c.fraction, c.document, c.clip), c.y);
    }

    ShownUnifiedPane shown;
    shown.pane->load(documentOf(300), nullptr, false);
    shown.pane->scrollToFraction(0.5);
    const double h = shown.pane->documentHeight();
    const double clip = shown.pane->textView()->viewport()->height();
    EXPECT_EQ(shown.scrollY(), int(std::round(UnifiedPaneView::fractionScrollY(0.5, h, clip))));

    // Without a document height a click does nothing.
    shown.pane->load(std::make_shared<const UnifiedDocument>(), nullptr, false);
    shown.pane->scrollToFraction(0.5);
    EXPECT_EQ(shown.scrollY(), 0);
}

TEST(UnifiedPaneViewTests, tabStopsAreDigitWidthsAndAZeroWidthStillStepsOneDigit)
{
    UnifiedPaneView pane(12, std::nullopt);
    // Measured with the same font settings as the pane's, since the tab interval is a multiple of
    // this width.
    const double digit = digitWidth(editorFont(std::nullopt, 12));
    pane.setTabWidth(0);
    EXPECT_DOUBLE_EQ(pane.tabInterval(), digit);
    pane.setTabWidth(4);
    EXPECT_DOUBLE_EQ(pane.tabInterval(), 4 * digit);
}

TEST(UnifiedPaneViewTests, rowClicksExpandFoldsOrSelectBlocks)
{
    ShownUnifiedPane shown;
    const FoldRow fold { .row = 10, .gapRows = { 10, 13 }, .hiddenRows = { 10, 40 }, .lineCount = 30, .id = 9 };
    shown.pane->load(documentOf(30, { 2, 20 }, { fold }), nullptr, false);
    std::vector<std::int64_t> selected;
    std::vector<std::int64_t> expanded;
    shown.pane->onSelectBlock = [&](std::int64_t index) { selected.push_back(index); };
    shown.pane->onExpandFold = [&](std::int64_t id) { expanded.push_back(id); };
    // Calls the handler the pane installed on its text view directly, without mouse events, so the
    // test covers the way from a row to a fold or block and not the hit testing.
    const auto click = shown.pane->textView()->onRowClicked;
    // Row 21 is the second row of block 1, which spans [20, 22). Row 11 lies in the fold's band
    // [10, 13) and reports the fold's id 9, not its row. Row 5 is plain context and calls neither
    // callback.
    click(21);
    click(11);
    click(5);
    EXPECT_EQ(selected, (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(expanded, (std::vector<std::int64_t> { 9 }));
}

TEST(UnifiedPaneViewTests, blameColumnShowsWhileLoadingOrWithLines)
{
    ShownUnifiedPane shown;
    shown.pane->load(documentOf(10, { 2 }), nullptr, false);
    const double markerX = shown.pane->ruler()->markerX();
    // A reference, so the effect of each later setBlame shows through it without fetching the
    // column again.
    const BlameColumn& column = shown.pane->ruler()->blameColumn();

    shown.pane->setBlame(true, std::nullopt, std::nullopt, true);
    EXPECT_TRUE(column.isShowing);
    EXPECT_TRUE(column.isLoading);
    EXPECT_EQ(shown.pane->ruler()->markerX(), markerX + 180);

    // Switched on, but neither loading nor holding lines: the column hides and gives its width of
    // 180 back to the markers.
    shown.pane->setBlame(true, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(column.isShowing);
    EXPECT_EQ(shown.pane->ruler()->markerX(), markerX);

    shown.pane->setBlame(true, blameOf(10, 'a'), blameOf(10, 'b'), false);
    EXPECT_TRUE(column.isShowing);
    EXPECT_FALSE(column.runs().empty());

    // Results passed while blame is switched off are not kept for later: the ruler holds no blame
    // and the runs of the previous call are gone.
    shown.pane->setBlame(false, blameOf(10, 'a'), blameOf(10, 'b'), false);
    EXPECT_FALSE(column.isShowing);
    EXPECT_FALSE(shown.pane->ruler()->beforeBlame());
    EXPECT_TRUE(column.runs().empty());
}

TEST(UnifiedPaneViewTests, searchHitsReachTheTextAndTheChangeMap)
{
    ShownUnifiedPane shown;
    shown.pane->load(documentOf(10), nullptr, false);
    // The first two boxes share row 4. The text view keeps all three boxes, while the change map
    // marks rows and so lists 4 once.
    const std::vector<SearchBox> boxes { { 4, 0, 3, 0 }, { 4, 4, 1, 1 }, { 7, 0, 3, 2 } };
    shown.pane->setSearch(boxes, 1, 4);
    EXPECT_EQ(shown.pane->textView()->searchHighlights().size(), 3u);
    EXPECT_EQ(shown.pane->textView()->currentSearchHit(), 1);
    EXPECT_EQ(shown.pane->changeMap()->searchRows, (std::vector<std::int64_t> { 4, 7 }));
    EXPECT_EQ(shown.pane->changeMap()->currentSearchRow, 4);
}

TEST(UnifiedPaneViewTests, gutterFoldTogglesAndBlameOpensReachThePaneCallbacks)
{
    UnifiedPaneView pane(12, std::nullopt);
    std::vector<std::int64_t> toggled;
    std::vector<QString> opened;
    pane.onToggleFold = [&](std::int64_t id, bool, bool) { toggled.push_back(id); };
    pane.onOpenBlameCommit = [&](const GitCommit& commit) { opened.push_back(commit.sha); };
    pane.connectFoldToggles();
    pane.connectBlameOpen();
    // A toggle can start in the ruler or in its fold controls, and a commit in the ruler or in its
    // blame column. Both ways have to end in the same pane callback, once per call and in order.
    pane.ruler()->onToggleFold(3, true, false);
    pane.ruler()->foldControls().onToggle(4, false, false);
    pane.ruler()->blameColumn().onOpen(testing::commitOf('c'));
    pane.ruler()->onOpenBlameCommit(testing::commitOf('d'));
    EXPECT_EQ(toggled, (std::vector<std::int64_t> { 3, 4 }));
    EXPECT_EQ(opened, (std::vector<QString> { testing::shaOf('c'), testing::shaOf('d') }));
}

} // namespace
} // namespace tavlon
