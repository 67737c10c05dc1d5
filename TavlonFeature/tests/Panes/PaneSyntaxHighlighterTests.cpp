/*
 * Drives the pane highlighters through a real DiffTextView and checks which rows they colour,
 * when, and with what ranges. A highlighter is given the view's row geometry and text, colours the
 * rows near the viewport, and leaves rows far down the text to a background preparation that the
 * tests wait for. Its owner has to report changed text, because edited rows stay plain until then.
 * The unified highlighter follows the same pattern with two token caches, one for each file of a
 * diff. The generated tests compare the drawn ranges with a separate line-by-line tokenization
 * from the top, which serves as the reference.
 */
#include <gtest/gtest.h>

#include "DiffTextViewTestSupport.h"
#include "HeldMeasurePool.h"
#include "PaneTestSupport.h"
#include "Panes/PaneSyntaxHighlighter.h"
#include "Panes/UnifiedPaneSyntaxHighlighter.h"
#include "Support/Appearance.h"
#include "Syntax/BuiltInLanguage.h"
#include "Syntax/LineTokenCache.h"
#include "Syntax/SyntaxHighlighter.h"
#include "Syntax/TextLines.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

#include <QtCore/QThreadPool>
#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>
#include <QtGui/QUndoStack>
#include <QtWidgets/QScrollBar>

#include <numeric>
#include <random>
#include <tuple>

using namespace tavlon;
using tavlon::testing::documentOf;
using tavlon::testing::RowSample;
using tavlon::testing::DrawnRanges;
using tavlon::testing::drawn;
using tavlon::testing::waitUntil;

namespace {

const SyntaxLanguage c = SyntaxLanguage::builtIn(BuiltInLanguage::c);

// Every class that has a colour gets one of its own: red for keywords and types, blue otherwise.
SyntaxRowColors::ColorTable fixedColors()
{
    // The appearance is ignored, so expected colours are the same under a light and a dark
    // palette. Returning no colour for plain text is what keeps plain tokens from giving a range,
    // which the range counts in the tests depend on.
    return [](TokenClass kind, Appearance) -> std::optional<QColor> {
        if (kind == TokenClass::plain)
            return std::nullopt;
        return kind == TokenClass::keyword || kind == TokenClass::type ? QColor(Qt::red) : QColor(Qt::blue);
    };
}

// C rows without a line feed after the last.
PaneDocument cDocument(int rowCount, const QString& row = QStringLiteral("int value = 1; // note"))
{
    std::vector<RowSample> samples;
    for (int i = 0; i < rowCount; ++i)
        samples.push_back({ row });
    PaneDocument document = documentOf(samples);
    document.text.chop(1);
    return document;
}

// A text view whose viewport shows exactly `visibleRows` rows, with a highlighter.
struct HighlightedView {
    // The view is shown and sized before the highlighter is made, and the highlighter gets its row
    // geometry from outside instead of following the view. A test that changes the number of rows
    // must therefore hand over the geometry again before it asks for colours.
    explicit HighlightedView(const PaneDocument& document, int visibleRows = 41)
    {
        view.setDocument(document);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        const int frame = view.height() - view.viewport()->height();
        // One pixel less than a whole number of rows keeps the next row from touching the
        // viewport's lower edge. With 41 rows at the top of the text, rows 0 to 40 show and row 41
        // does not, which the exact row ranges in the tests rely on. The frame is added back
        // because resize sets the outer height.
        view.resize(600, int(visibleRows * view.lineHeight()) - 1 + frame);
        highlighter = std::make_unique<PaneSyntaxHighlighter>(view, view.lineHeight(), fixedColors());
        highlighter->setRowGeometry(view.rowGeometry());
    }

    // Puts `row` at the top of the viewport.
    void scrollTo(std::int64_t row)
    {
        // The scroll bar clamps the value to its maximum, so a row near the end of the text may
        // end up below the top of the viewport.
        view.verticalScrollBar()->setValue(int(view.rowGeometry().top(row) + view.textInsetHeight()));
    }

    // Lists rows in the coloured state in ascending order. Rows marked plain and rows not yet
    // reached are both left out, so a test that must tell these two apart has to ask for the state
    // itself.
    std::vector<std::int64_t> coloredRows() const
    {
        std::vector<std::int64_t> rows;
        for (std::int64_t row = 0; row < std::int64_t(view.rows().size()); ++row) {
            if (highlighter->rows().state(row) == SyntaxRowColors::State::colored)
                rows.push_back(row);
        }
        return rows;
    }

    // Declared before the highlighter so that it is destroyed after it: the highlighter is built
    // on a reference to this view.
    DiffTextView view;
    std::unique_ptr<PaneSyntaxHighlighter> highlighter;
};

// The end is exclusive, as in the highlighter's own ranges: 76 and 79 give 76, 77 and 78. The list
// is empty when first is not below end.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t end)
{
    std::vector<std::int64_t> rows;
    for (std::int64_t row = first; row < end; ++row)
        rows.push_back(row);
    return rows;
}

} // namespace

// The expected ranges follow from 41 visible rows and a margin of 24 on both sides, cut at the
// ends of the text. With row 100 on top, colouring starts at 100 - 24 = 76 and ends before 100 +
// 41 + 24 = 165.
TEST(PaneSyntaxHighlighterTest, ColoursTheRowsInViewAndTwentyFourAround)
{
    HighlightedView small(cDocument(10));
    small.highlighter->update(small.view.text(), c);
    EXPECT_EQ(small.coloredRows(), range(0, 10));

    HighlightedView large(cDocument(1000));
    large.highlighter->update(large.view.text(), c);
    large.scrollTo(100);
    EXPECT_EQ(large.coloredRows().front(), 0) << "the first screen stays coloured";
    // The first screen's rows are still coloured and would mix with the rows around 100. Clearing
    // them first makes the next list the result of a single pass.
    large.highlighter->removeColors();
    large.highlighter->applyVisibleRows();
    EXPECT_EQ(large.coloredRows(), range(76, 165));

    // A screen down colours only the rows that were not coloured yet.
    large.scrollTo(141);
    // With row 141 on top the pass covers 117 to 205, which joins the rows from 76 to 164 already
    // coloured. Rows 117 to 164 are in both ranges and must count once: 130 applied rows, where
    // colouring them again would give 89 + 89 = 178.
    EXPECT_EQ(large.coloredRows(), range(76, 206));
    EXPECT_EQ(large.highlighter->rows().appliedCount(), 206 - 76);
    large.scrollTo(990);
    ASSERT_TRUE(waitUntil([&] { return large.highlighter->rows().state(999) == SyntaxRowColors::State::colored; }))
        << "the range stops at the last line";
    // The last screen begins well below row 924, so row 900 lies outside even the margin. Its line
    // had to be tokenized on the way to row 999, but tokens alone do not colour a row.
    EXPECT_EQ(large.highlighter->rows().state(900), SyntaxRowColors::State::none);

    // Ranges for the type, the number, the semicolon and the comment of a coloured row; none for an
    // uncoloured one.
    const auto formats = large.highlighter->formats(100);
    ASSERT_EQ(formats.size(), 4);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].length, 3);
    EXPECT_EQ(formats[0].format.foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(large.highlighter->formats(300).isEmpty());
}

TEST(PaneSyntaxHighlighterTest, EditsAndSwitchingOffStartOver)
{
    // A single row without characters, paired with a null string as the text: the smallest input
    // the highlighter has to accept without producing a range.
    PaneDocument empty = cDocument(1, QString());
    HighlightedView blank(empty);
    blank.highlighter->update(QString(), c);
    EXPECT_TRUE(blank.highlighter->formats(0).isEmpty());

    HighlightedView shown(cDocument(5));
    shown.highlighter->update(shown.view.text(), c);
    ASSERT_EQ(shown.highlighter->formats(2).size(), 4);
    // The text becomes one open block comment: fresh tokens after the owner says it changed.
    PaneDocument edited = cDocument(5, QStringLiteral("/* all comment"));
    shown.view.setDocument(edited);
    // The call takes no text, so the highlighter has to fetch the new text from its view. The
    // document must be set first, or the old rows would be tokenized again.
    shown.highlighter->textDidChange();
    const auto formats = shown.highlighter->formats(2);
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].length, 14);
    EXPECT_EQ(formats[0].format.foreground().color(), QColor(Qt::blue));

    // No language means off. The colours already applied must go at once, and neither an explicit
    // pass nor the one a scroll starts may bring them back.
    shown.highlighter->update(shown.view.text(), std::nullopt);
    EXPECT_FALSE(shown.highlighter->isOn());
    EXPECT_EQ(shown.highlighter->rows().appliedCount(), 0);
    shown.highlighter->applyVisibleRows();
    shown.scrollTo(3);
    EXPECT_EQ(shown.highlighter->rows().appliedCount(), 0) << "off: scrolling colours nothing";
}

TEST(PaneSyntaxHighlighterTest, DimmedRowsStayPlainAndHiddenRowsWait)
{
    HighlightedView shown(cDocument(20));
    std::vector<RowRange> dimmed { { 2, 5 } };
    // The provider captures the list by reference, so clearing the list later changes what the
    // highlighter is told without setting the provider again.
    shown.highlighter->dimmedRowsProvider = [&dimmed] { return dimmed; };
    shown.highlighter->hiddenRows = { { 8, 12 } };
    shown.highlighter->update(shown.view.text(), c);
    EXPECT_EQ(shown.highlighter->rows().state(3), SyntaxRowColors::State::plain);
    EXPECT_TRUE(shown.highlighter->formats(3).isEmpty());
    EXPECT_EQ(shown.highlighter->rows().state(9), SyntaxRowColors::State::none) << "hidden rows are not marked";
    // The end of a hidden range is exclusive: 8 to 12 hides rows 8 to 11, and row 12 is coloured
    // as usual.
    EXPECT_EQ(shown.highlighter->rows().state(12), SyntaxRowColors::State::colored);

    // The conflict is resolved and the fold opened: the dimmed row stays plain until the next
    // clear, the folded rows colour at the next pass.
    dimmed.clear();
    shown.highlighter->hiddenRows.clear();
    shown.highlighter->applyVisibleRows();
    // A pass takes up only rows without a state. Row 3 was marked plain and is skipped, while row
    // 9 was never marked and gets its colours now. Clearing the states, as textDidChange does, is
    // what gives row 3 another chance.
    EXPECT_EQ(shown.highlighter->rows().state(3), SyntaxRowColors::State::plain);
    EXPECT_EQ(shown.highlighter->rows().state(9), SyntaxRowColors::State::colored);
    shown.highlighter->textDidChange();
    EXPECT_EQ(shown.highlighter->rows().state(3), SyntaxRowColors::State::colored);
}

TEST(PaneSyntaxHighlighterTest, FarRowsColourInOnePassWhenThePreparationEnds)
{
    HighlightedView shown(cDocument(5000));
    shown.highlighter->update(shown.view.text(), c);
    // Removes the first screen's colours so that the applied count is zero and any later increase
    // can come only from the far rows.
    shown.highlighter->removeColors();
    shown.scrollTo(4000);
    EXPECT_EQ(shown.highlighter->rows().appliedCount(), 0) << "nothing until the background is done";
    EXPECT_TRUE(shown.highlighter->tokenCache()->isPreparing());
    ASSERT_TRUE(waitUntil([&] { return shown.highlighter->rows().appliedCount() > 0; }));
    // The wait ends at the first applied row, yet the whole range of 4000 - 24 to 4000 + 41 + 24
    // must be there. Colouring in several batches would leave this list short.
    EXPECT_EQ(shown.coloredRows(), range(3976, 4065));
}

// Records the region of each paint of a widget.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    // Only observes: the base class's answer lets the event go on to the widget, which still
    // paints itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Regions add up over several paints until a test resets them, so the bounding
            // rectangle covers everything painted since the last reset, however many events it
            // took.
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(PaneSyntaxHighlighterTest, NewlyColouredRowsRepaintOnlyWhereTheyShow)
{
    DiffTextView view;
    view.setDocument(cDocument(1000));
    view.resize(600, 41 * int(view.lineHeight()));
    view.show();
    PaneSyntaxHighlighter highlighter(view, view.lineHeight(), fixedColors());
    highlighter.setRowGeometry(view.rowGeometry());
    highlighter.update(view.text(), c);
    PaintRecorder recorder(*view.viewport());
    // The first paint covers the whole viewport. It has to be over, with pending events drained,
    // before recording starts, or it would hide a later repaint that is too large.
    ASSERT_TRUE(waitUntil([&] { return recorder.paints > 0; }, 5000));
    QCoreApplication::processEvents();

    // A row's step down colours one more row of the margin below the viewport: only the strip the
    // step uncovers is painted, not the whole viewport again.
    recorder.painted = {};
    const int paints = recorder.paints;
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + int(view.lineHeight()));
    ASSERT_TRUE(waitUntil([&] { return recorder.paints > paints; }, 5000));
    QCoreApplication::processEvents();
    // Two pixels of tolerance on top of one line. A highlighter that refreshed the entire viewport
    // for a row coloured out of sight would push this height up to the viewport's.
    EXPECT_LE(recorder.painted.boundingRect().height(), int(view.lineHeight()) + 2)
        << "painted " << recorder.painted.boundingRect().height() << " of " << view.viewport()->height();

    // Rows coloured where they show are repainted (the rows in view, made plain again and coloured).
    highlighter.removeColors();
    // Making the rows plain can itself cause a repaint. Draining events before the reset makes
    // sure that a painted centre comes from the colouring and not from the removal.
    QCoreApplication::processEvents();
    recorder.painted = {};
    highlighter.applyVisibleRows();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.painted.contains(view.viewport()->rect().center()));
}

TEST(PaneSyntaxHighlighterTest, TheSameTextPushedAgainKeepsItsTokens)
{
    HighlightedView shown(cDocument(5000));
    shown.highlighter->update(shown.view.text(), c);
    shown.scrollTo(4000);
    ASSERT_TRUE(waitUntil([&] { return shown.highlighter->rows().state(4000) == SyntaxRowColors::State::colored; }));

    // A theme change pushes the same document again: the far rows colour again at once.
    shown.highlighter->update(shown.view.text(), c);
    EXPECT_EQ(shown.highlighter->rows().state(4000), SyntaxRowColors::State::colored);
    EXPECT_FALSE(shown.highlighter->tokenCache()->isPreparing());

    // An equal text of its own, or another language, starts over from the first line.
    const QString copy(shown.view.text().constData(), shown.view.text().size());
    shown.highlighter->update(copy, c);
    EXPECT_EQ(shown.highlighter->rows().state(4000), SyntaxRowColors::State::none);
    // Lets the preparation for the copy finish first, so that the language is the only difference
    // left when the same string is pushed again.
    ASSERT_TRUE(waitUntil([&] { return !shown.highlighter->tokenCache()->isPreparing(); }));
    shown.highlighter->update(copy, SyntaxLanguage::builtIn(BuiltInLanguage::python));
    EXPECT_EQ(shown.highlighter->rows().state(4000), SyntaxRowColors::State::none);
}

TEST(PaneSyntaxHighlighterTest, OnlyColouredTokensInsideTheRowGiveRanges)
{
    // A token holds its start and its exclusive end. Of the four only 3 to 5 gives a range, with
    // length 5 - 3 = 2: the first is plain, 2 to 2 is empty, and 6 to 12 runs past a row of 10
    // characters and is dropped whole instead of being cut.
    const std::vector<SyntaxToken> tokens { { 0, 2, TokenClass::plain }, { 2, 2, TokenClass::keyword },
        { 3, 5, TokenClass::keyword }, { 6, 12, TokenClass::string } };
    const auto ranges = SyntaxRowColors::formats(tokens, 10, Appearance::light, fixedColors());
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].start, 3);
    EXPECT_EQ(ranges[0].length, 2);
}

TEST(PaneSyntaxHighlighterTest, TheViewDrawsTheColours)
{
    HighlightedView shown(cDocument(3, QStringLiteral("int int int int")));
    shown.highlighter->update(shown.view.text(), c);
    const QImage image = tavlon::testing::rendered(shown.view);
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y) {
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Glyph edges blend with the background, so the test looks for one nearly pure red
            // pixel instead of an exact colour. Both loops stop as soon as it is found.
            red = pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
        }
    }
    EXPECT_TRUE(red) << "keywords are drawn in their colour";
}

TEST(PaneSyntaxHighlighterTest, SplitPanesGetAHighlighterFromTheirPane)
{
    tavlon::testing::ShownPane shown(DiffPane::left);
    PaneDocument document = cDocument(8);
    document.language = c;
    shown.pane->setHighlighter(
        std::make_unique<PaneSyntaxHighlighter>(*shown.pane->textView(), shown.pane->lineHeight(), fixedColors()));
    shown.pane->load(document, false, false);
    // The pane hands back its highlighter under a more general type. The cast is valid because
    // this test installed a PaneSyntaxHighlighter a few statements earlier.
    auto* highlighter = static_cast<PaneSyntaxHighlighter*>(shown.pane->highlighter());
    EXPECT_TRUE(highlighter->isOn());
    EXPECT_EQ(highlighter->formats(0).size(), 4);

    // A typed comment opener: the row is plain until the pane reads its text again after the pause
    // in typing, then it and every row after it are one comment; a row before it keeps its colours.
    shown.pane->setEditable(true);
    DiffTextView& text = *shown.pane->textView();
    // Equal start and end offsets make this an insertion, here at the first character of row 3.
    // The edit goes through the view, so the pane has to notice it by itself and schedule the
    // re-read.
    ASSERT_TRUE(text.replaceText(
        text.charStartOffsets()[3], text.charStartOffsets()[3], QStringLiteral("/*"), QStringLiteral("Typing")));
    EXPECT_TRUE(shown.pane->isRehighlightPending());
    EXPECT_TRUE(highlighter->formats(3).isEmpty());
    EXPECT_EQ(highlighter->formats(2).size(), 4);
    ASSERT_TRUE(waitUntil([&] { return !shown.pane->isRehighlightPending(); }));
    ASSERT_EQ(highlighter->formats(3).size(), 1);
    // The row has 22 characters and the opener adds 2, giving one comment of 24. Row 7 was not
    // edited, but it now begins inside the comment, so its four ranges shrink to one.
    EXPECT_EQ(highlighter->formats(3)[0].length, 24);
    EXPECT_EQ(highlighter->formats(7).size(), 1);
    EXPECT_EQ(highlighter->formats(2).size(), 4);

    // Editing switched off before the pause ends: the colours follow the text as it stands.
    const std::int64_t closeAt = text.charStartOffsets()[5];
    ASSERT_TRUE(text.replaceText(closeAt, closeAt, QStringLiteral("*/"), QStringLiteral("Typing")));
    ASSERT_TRUE(shown.pane->isRehighlightPending());
    // There is no wait after this call: the pending re-read has to happen inside it, or the next
    // checks would still see the ranges from before the closer was typed.
    shown.pane->setEditable(false);
    EXPECT_EQ(highlighter->formats(5).size(), 5) << "the closer, then the row's own tokens";
    EXPECT_EQ(highlighter->formats(7).size(), 4);
    shown.pane->setSyntaxEnabled(false);
    EXPECT_TRUE(highlighter->formats(0).isEmpty());
}

namespace {

// The first index points into the lines of the first file and the second into those of the second
// file. A row with both and no side is unchanged, and one with neither shows no line of either
// file.
UnifiedRow unifiedRow(std::optional<std::int32_t> a, std::optional<std::int32_t> b, std::optional<DiffPane> side)
{
    UnifiedRow row;
    row.aLine = a;
    row.bLine = b;
    row.side = side;
    return row;
}

struct UnifiedView {
    explicit UnifiedView(std::vector<UnifiedRow> rows, const QStringList& before, const QStringList& after)
    {
        std::vector<RowSample> samples;
        // Picks each row's text by the rule the tests expect for its tokens: the second file for
        // added rows, the first for removed and unchanged ones, an empty row otherwise. The loop
        // must finish before the rows are moved into the highlighter further down.
        for (const UnifiedRow& row : rows)
            samples.push_back({ row.bLine && (row.side == DiffPane::right || !row.aLine) ? after.value(int(*row.bLine))
                    : row.aLine                                                          ? before.value(int(*row.aLine))
                                                                                         : QString() });
        view.setDocument(documentOf(samples));
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(600, 400);
        view.show();
        highlighter = std::make_unique<UnifiedPaneSyntaxHighlighter>(view, view.lineHeight(), fixedColors());
        highlighter->setRowGeometry(view.rowGeometry());
        // Filling does not colour anything yet, and the caches start without computed lines. Each
        // test calls applyVisibleRows when it wants a pass.
        highlighter->fill(std::move(rows), BuiltInLanguages::grammar(BuiltInLanguage::c), before, after);
    }
    DiffTextView view;
    std::unique_ptr<UnifiedPaneSyntaxHighlighter> highlighter;
};

} // namespace

TEST(UnifiedPaneSyntaxHighlighterTest, EachRowTakesTheTokensOfTheFileItShows)
{
    // The unchanged row pairs two different lines on purpose, int b; and x y. With equal lines a
    // mix-up of the two files would go unnoticed.
    UnifiedView unified({ unifiedRow(0, std::nullopt, DiffPane::left), unifiedRow(std::nullopt, 0, DiffPane::right),
                            unifiedRow(1, 1, std::nullopt), unifiedRow(std::nullopt, std::nullopt, std::nullopt) },
        { QStringLiteral("int a;"), QStringLiteral("int b;") }, { QStringLiteral("\"s\";"), QStringLiteral("x y") });
    unified.highlighter->applyVisibleRows();
    EXPECT_EQ(unified.highlighter->tokens(0).front().kind, TokenClass::type) << "removed: the first file";
    EXPECT_EQ(unified.highlighter->tokens(1).front().kind, TokenClass::string) << "added: the second file";
    EXPECT_EQ(unified.highlighter->tokens(2).front().kind, TokenClass::type) << "unchanged: the first file";
    EXPECT_TRUE(unified.highlighter->tokens(3).empty());
    // A row without a line still counts as done. If it stayed without a state, later passes would
    // take it up again each time.
    EXPECT_EQ(unified.highlighter->rows().state(3), SyntaxRowColors::State::colored) << "marked without ranges";
    EXPECT_TRUE(unified.highlighter->formats(3).isEmpty());
}

TEST(UnifiedPaneSyntaxHighlighterTest, UnchangedFilesKeepTheirTokensWhenFilledAgain)
{
    const QStringList before { QStringLiteral("int a;"), QStringLiteral("int b;") };
    const QStringList after { QStringLiteral("int a;"), QStringLiteral("long b;") };
    const std::vector<UnifiedRow> rows { unifiedRow(0, 0, std::nullopt), unifiedRow(1, std::nullopt, DiffPane::left),
        unifiedRow(std::nullopt, 1, DiffPane::right) };
    UnifiedView unified(rows, before, after);
    unified.highlighter->applyVisibleRows();
    // Kept to compare identity: after the next fill the same address means that the cache was
    // kept. The count of 2 first proves that it holds tokens worth keeping.
    const LineTokenCache* beforeCache = unified.highlighter->beforeCache();
    ASSERT_EQ(beforeCache->computedCount(), 2);

    const GrammarPointer grammar = BuiltInLanguages::grammar(BuiltInLanguage::c);
    const QStringList edited { QStringLiteral("int a;"), QStringLiteral("short b;") };
    // Only the second file's lines differ from the previous fill. Each cache is judged by its own
    // lines, so a change on one side must not cost the other side its tokens.
    unified.highlighter->fill(rows, grammar, before, edited);
    EXPECT_EQ(unified.highlighter->beforeCache(), beforeCache) << "the same lines keep their tokens";
    EXPECT_EQ(unified.highlighter->afterCache()->computedCount(), 0) << "new lines start over";
    unified.highlighter->fill(rows, BuiltInLanguages::grammar(BuiltInLanguage::python), before, edited);
    EXPECT_EQ(unified.highlighter->beforeCache()->computedCount(), 0) << "another grammar starts over";
}

TEST(UnifiedPaneSyntaxHighlighterTest, CachesPrepareOnlyForLinesInViewAndColourWhenBothAreReady)
{
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines.append(QStringLiteral("int v%1;").arg(i));

    std::vector<UnifiedRow> added;
    for (int i = 0; i < 30; ++i)
        added.push_back(unifiedRow(std::nullopt, 2000 + i, DiffPane::right));
    UnifiedView onlyAdded(added, lines, lines);
    onlyAdded.highlighter->applyVisibleRows();
    EXPECT_TRUE(onlyAdded.highlighter->afterCache()->isPreparing());
    EXPECT_FALSE(onlyAdded.highlighter->beforeCache()->isPreparing());
    EXPECT_EQ(onlyAdded.highlighter->beforeCache()->computedCount(), 0);

    // Odd rows show lines of the second file from 2501 on, even rows lines of the first from 1500
    // on, so a pass needs both caches, and they have different amounts of work to do.
    std::vector<UnifiedRow> mixed;
    for (int i = 0; i < 30; ++i)
        mixed.push_back(i % 2 ? unifiedRow(std::nullopt, 2500 + i, DiffPane::right)
                              : unifiedRow(1500 + i, std::nullopt, DiffPane::left));
    UnifiedView both(mixed, lines, lines);
    both.highlighter->applyVisibleRows();
    EXPECT_TRUE(both.highlighter->beforeCache()->isPreparing());
    EXPECT_TRUE(both.highlighter->afterCache()->isPreparing());
    // Nothing may be coloured while either cache is still preparing. Colouring one side early
    // would show here, or as a preparation still running once all 30 rows are done.
    EXPECT_EQ(both.highlighter->rows().appliedCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return both.highlighter->rows().appliedCount() == 30; }));
    EXPECT_FALSE(both.highlighter->beforeCache()->isPreparing());
    EXPECT_FALSE(both.highlighter->afterCache()->isPreparing());

    both.highlighter->removeColors();
    both.highlighter->empty();
    both.highlighter->applyVisibleRows();
    EXPECT_EQ(both.highlighter->rows().appliedCount(), 0) << "off: nothing is coloured";
}

// --- edits, scrolls and re-reads against a fresh tokenization -----------------------------------------

namespace {

// The text tokenized from its first line, as a pane's rows hold it; lines are tokenized when first
// asked for, each from the state all lines before it left.
struct FreshTokens {
    FreshTokens(const QString& text, const SyntaxLanguage& language)
        : lines(TextLines::split(text, TextLines::CarriageReturns::keep))
        , grammar(SyntaxHighlighter::grammar(language))
    {
    }
    const std::vector<SyntaxToken>& tokens(qsizetype line)
    {
        while (qsizetype(perLine.size()) <= line) {
            std::vector<SyntaxToken> tokens;
            const LineState before = statesAfter.empty() ? LineState() : statesAfter.back();
            statesAfter.push_back(
                grammar->tokenize(LineScanner(lines->line(qsizetype(perLine.size()))), before, tokens));
            perLine.push_back(std::move(tokens));
        }
        return perLine[std::size_t(line)];
    }
    const LineState& stateAfter(qsizetype line)
    {
        // Called for its side effect: it fills the states up to this line before one is read.
        tokens(line);
        return statesAfter[std::size_t(line)];
    }
    // What the view draws for line `line` coloured with these tokens.
    DrawnRanges ranges(qsizetype line, const DiffTextView& view)
    {
        // Uses the same conversion to ranges as the highlighter, with the row's own length and the
        // view's palette. The comparison is therefore about tokens, and differences in colour
        // lookup cannot blur it.
        return drawn(SyntaxRowColors::formats(
            tokens(line), lines->line(line).size(), appearanceFor(view.palette()), fixedColors()));
    }
    std::shared_ptr<const TextLines> lines;
    GrammarPointer grammar;
    std::vector<std::vector<SyntaxToken>> perLine;
    std::vector<LineState> statesAfter;
};

struct SweepLanguage {
    SyntaxLanguage language;
    std::vector<QString> pieces;
};

// Openers and closers of comments, strings and islands of each language, and text around them.
std::vector<SweepLanguage> sweepLanguages()
{
    // The line feed is listed three times to make it a more likely choice. The others include a
    // character that takes two UTF-16 units, a letter with a combining mark and a carriage return
    // before a line feed, where offsets and row ends are easy to get wrong.
    const std::vector<QString> common { "x", " ", "\n", "\n", "\n", "ab", "12", "\t", "{", "}", "(", ")",
        QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("e\xCC\x81"), "\r\n" };
    auto with = [&](std::vector<QString> own) {
        own.insert(own.end(), common.begin(), common.end());
        return own;
    };
    return {
        { c, with({ "/*", "*/", "//", "\"", "'", "\\", "int ", "#define ", "R\"(", ")\"" }) },
        { SyntaxLanguage::builtIn(BuiltInLanguage::json),
            with({ "\"", "\\\"", ":", ",", "[", "]", "true", "//", "/*", "*/" }) },
        { SyntaxLanguage::builtIn(BuiltInLanguage::python),
            with({ "\"\"\"", "'''", "#", "\"", "'", "def ", "f\"", "\\" }) },
        { SyntaxLanguage::builtIn(BuiltInLanguage::html),
            with({ "<!--", "-->", "<script>", "</script>", "<style>", "</style>", "<a href=\"", "\">", "/*", "*/", "`",
                "${" }) },
        { SyntaxLanguage::builtIn(BuiltInLanguage::markdown),
            with({ "```", "# ", "`", "*", "<!--", "-->", "---", "> ", "[", "](", "![", "<", ">" }) },
        { SyntaxLanguage::builtIn(BuiltInLanguage::yaml), with({ "- ", ": ", "#", "\"", "'", "|", "---", "key" }) },
    };
}

// Rows of the text at the last re-read that each row shows now (none: a row an edit made or changed).
void followEdit(std::vector<std::int64_t>& shownLine, const TextEdit& edit)
{
    auto follow = [&](const TextEdit& part) {
        std::vector<std::int64_t> next;
        const auto oldRows = std::int64_t(shownLine.size());
        const std::int64_t newRows = oldRows + part.rowDelta();
        next.reserve(std::size_t(std::max<std::int64_t>(newRows, 0)));
        for (std::int64_t row = 0; row < newRows; ++row) {
            if (row < part.firstRow)
                next.push_back(shownLine[std::size_t(row)]);
            else if (row <= part.firstRow + part.addedRows)
                next.push_back(-1);
            else
                next.push_back(shownLine[std::size_t(row - part.rowDelta())]);
        }
        shownLine = std::move(next);
    };
    if (edit.parts) {
        // The parts are applied one after the other, each to the list the previous one left, so
        // their order matters and their row numbers are read against that intermediate state.
        for (const TextEdit& part : *edit.parts)
            follow(part);
    } else {
        follow(edit);
    }
}

} // namespace

// Generated histories of typing, pasting, deleting, undo and redo, scrolling and the owner's
// re-read after a pause. After every step no row is drawn with tokens that are not its own: rows
// the edits changed are plain until the re-read, and every other coloured row shows what its line
// had at the last re-read. After a re-read every row in view shows a fresh tokenization of the
// whole text from its first line.
TEST(PaneSyntaxHighlighterTest, GeneratedEditHistoriesColourAsAFreshTokenization)
{
    constexpr std::uint32_t generatorStart = 0x5EC0DE17;
    constexpr int histories = 240;
    const std::vector<SweepLanguage> languages = sweepLanguages();
    for (int history = 0; history < histories; ++history) {
        // Every history has a generator of its own, so a failing one can be repeated from the
        // number in its trace without running those before it. The standard leaves the
        // distribution's algorithm open, so another standard library may produce other histories.
        std::mt19937 random(generatorStart + std::uint32_t(history));
        // Returns a value from 0 to end - 1, and 0 without drawing when end is not positive. This
        // lets callers pass the length of something empty.
        auto pick = [&](std::int64_t end) {
            return end <= 0 ? std::int64_t(0)
                            : std::int64_t(std::uniform_int_distribution<std::int64_t>(0, end - 1)(random));
        };
        const SweepLanguage& sweep = languages[std::size_t(history) % languages.size()];
        auto piece = [&] {
            QString text = sweep.pieces[std::size_t(pick(std::int64_t(sweep.pieces.size())))];
            if (pick(40) == 0)
                text = text.repeated(int(300 + pick(1500))); // a very long line, or many lines
            return text;
        };
        // Short texts and long ones, whose far rows are prepared in the background.
        const std::int64_t lineCount = pick(4) == 0 ? 300 + pick(400) : 5 + pick(60);
        QString initial;
        for (std::int64_t line = 0; line < lineCount; ++line) {
            for (std::int64_t k = pick(6); k > 0; --k)
                initial += piece().remove(u'\n').remove(u'\r');
            initial += u'\n';
        }
        initial.chop(1);
        std::vector<RowSample> samples;
        for (const QString& row : initial.split(u'\n'))
            samples.push_back({ row });
        PaneDocument document = documentOf(samples);
        document.text.chop(1);

        HighlightedView shown(document);
        shown.view.setEditable(true);
        shown.highlighter->update(shown.view.text(), sweep.language);
        std::optional<FreshTokens> atRead;
        std::vector<std::int64_t> shownLine;
        // Plays the owner's part after a pause. The geometry goes first because the colouring that
        // textDidChange starts needs the current rows. The reference is then rebuilt from the same
        // text and each row is mapped to the line of its own number, which is the starting point
        // followEdit works from.
        auto reread = [&] {
            shown.highlighter->setRowGeometry(shown.view.rowGeometry());
            shown.highlighter->textDidChange();
            atRead.emplace(shown.view.text(), sweep.language);
            shownLine.resize(std::size_t(atRead->lines->size()));
            std::iota(shownLine.begin(), shownLine.end(), 0);
        };
        reread();
        // Connected after the first re-read, when the mapping has its entries. Undo and redo
        // change rows as well, so the mapping stays right only because the view announces every
        // change through this signal.
        QObject::connect(&shown.view, &DiffTextView::textEdited, &shown.view,
            [&](const TextEdit& edit) { followEdit(shownLine, edit); });

        std::string steps;
        // Has two strengths. Between re-reads a row may be plain, but if it has ranges they must
        // be those of the line it showed at the last re-read. When settled, rows and lines have
        // the same numbers again and every row in range must match the reference. A failed
        // assertion leaves only this lambda, so callers have to test for it.
        auto check = [&](bool settled) {
            const auto rowCount = std::int64_t(shownLine.size());
            const auto [first, end] = SyntaxRowColors::rowsToColor(shown.view, shown.view.rowGeometry(), rowCount);
            if (settled) {
                ASSERT_TRUE(waitUntil([&] {
                    for (std::int64_t row = first; row < end; ++row) {
                        if (shown.highlighter->rows().state(row) == SyntaxRowColors::State::none)
                            return false;
                    }
                    return true;
                })) << "rows in view are coloured once the preparation ends";
            }
            if (settled) {
                // Every line the cache holds, in view or not, carries what a pass from the top gives.
                const LineTokenCache& cache = *shown.highlighter->tokenCache();
                for (qsizetype line = 0; line < cache.computedCount(); ++line) {
                    const auto tokens = cache.tokens(line);
                    ASSERT_EQ(std::vector<SyntaxToken>(tokens.begin(), tokens.end()), atRead->tokens(line))
                        << "line " << line;
                    // A wrong end state can hide behind correct tokens on its own line and spoil
                    // only the lines after it, so it is compared as well.
                    ASSERT_EQ(cache.stateAfter(line), atRead->stateAfter(line)) << "line " << line;
                }
            }
            for (std::int64_t row = first; row < end; ++row) {
                const DrawnRanges actual = drawn(shown.highlighter->formats(row));
                if (settled) {
                    ASSERT_EQ(actual, atRead->ranges(row, shown.view)) << "row " << row;
                    continue;
                }
                // Empty is acceptable here for an edited row, for one whose far tokens are still
                // being prepared, and for a line without coloured tokens.
                if (actual.empty())
                    continue;
                ASSERT_GE(shownLine[std::size_t(row)], 0) << "row " << row << " was edited but keeps colours";
                ASSERT_EQ(actual, atRead->ranges(shownLine[std::size_t(row)], shown.view))
                    << "row " << row << " shows the tokens of another line";
            }
        };

        for (int step = 0; step < 14; ++step) {
            const auto length = std::int64_t(shown.view.text().size());
            // Of the nine equally likely values two insert, two delete, one undoes, one redoes,
            // one scrolls, and 7 and 8 both re-read.
            switch (pick(9)) {
            case 0:
            case 1: { // typing or pasting
                // One more than the length, so that the position after the last character can be
                // drawn too.
                const std::int64_t at = pick(length + 1);
                QString text = piece();
                if (pick(3) == 0)
                    text += piece() + piece();
                steps += "insert ";
                shown.view.replaceText(at, at, text, QStringLiteral("Typing"));
                break;
            }
            case 2:
            case 3: { // deleting, across line breaks too
                const std::int64_t from = pick(length + 1);
                // Removes up to 5 characters, or in one case of five up to 199, cut at the end of
                // the text. A draw of 0 asks for an empty deletion, which has to be harmless as
                // well.
                const std::int64_t to = std::min(length, from + pick(pick(5) == 0 ? 200 : 6));
                steps += "delete ";
                shown.view.replaceText(from, to, QString(), QStringLiteral("Delete"));
                break;
            }
            case 4:
                steps += "undo ";
                // QUndoStack ignores an undo or redo when there is nothing left in that direction,
                // so these steps need no check beforehand.
                shown.view.undoStack()->undo();
                break;
            case 5:
                steps += "redo ";
                shown.view.undoStack()->redo();
                break;
            case 6: { // scrolling somewhere
                steps += "scroll ";
                shown.scrollTo(pick(std::int64_t(shown.view.rows().size())));
                break;
            }
            default:
                steps += "reread ";
                reread();
                break;
            }
            SCOPED_TRACE(::testing::Message() << "generator start " << generatorStart << " + " << history << ", "
                                              << "steps " << steps);
            check(false);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        // The text at rest: read again, then scrolled from the top to two rows further down, each
        // step near (at once) or far (prepared in the background from the state the cache holds).
        reread();
        const auto rowCount = std::int64_t(shown.view.rows().size());
        const std::int64_t further = pick(rowCount);
        // The value -1 checks the place where the last step left the view, before any scroll. The
        // last target is never above the third: with 100 rows and further at 30, it falls between
        // 30 and 99.
        for (const std::int64_t top :
            { std::int64_t(-1), std::int64_t(0), further, further + pick(rowCount - further) }) {
            if (top >= 0) {
                shown.scrollTo(top);
                steps += "scroll ";
            }
            SCOPED_TRACE(::testing::Message()
                << "generator start " << generatorStart << " + " << history << ", steps " << steps << "reread");
            check(true);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// A preparation of far rows waits on the held pool while the user acts; once it ends, what it
// computed colours nothing of a text it was not made from, and the rows show a fresh tokenization
// of what the pane holds after the owner's re-read.
TEST(PaneSyntaxHighlighterTest, APreparationHeldAcrossAnEditColoursNothingOfTheEditedText)
{
    const SyntaxLanguage python = SyntaxLanguage::builtIn(BuiltInLanguage::python);
    // Builds the reference from what the view holds now, then waits for the last row in range
    // before comparing any. Its colour is the sign that the pass has reached the end of the range.
    auto expectFresh = [](HighlightedView& shown, const SyntaxLanguage& language, const char* when) {
        FreshTokens fresh(shown.view.text(), language);
        const auto [first, end] = SyntaxRowColors::rowsToColor(
            shown.view, shown.view.rowGeometry(), std::int64_t(shown.view.rows().size()));
        ASSERT_TRUE(waitUntil([&] {
            return shown.highlighter->rows().state(end - 1) == SyntaxRowColors::State::colored;
        })) << when;
        for (std::int64_t row = first; row < end; ++row)
            ASSERT_EQ(drawn(shown.highlighter->formats(row)), fresh.ranges(row, shown.view)) << when << ", row " << row;
    };

    // A line break and a comment opener typed among the rows the preparation is for.
    {
        HighlightedView shown(cDocument(5000));
        shown.view.setEditable(true);
        shown.highlighter->update(shown.view.text(), c);
        // The pool has to be held before the scroll starts the preparation. Otherwise the work
        // could finish before the edit, and the test would no longer cover the overlap.
        std::optional<tavlon::testing::HeldMeasurePool> held(tavlon::workPool());
        shown.scrollTo(4000);
        ASSERT_TRUE(shown.highlighter->tokenCache()->isPreparing());
        const std::int64_t at = shown.view.charStartOffsets()[4010];
        // Row 4010 becomes the opener alone and the old row 4010 moves to 4011, so the held
        // preparation is wrong about both the row numbers and the state the following rows start
        // in.
        ASSERT_TRUE(shown.view.replaceText(at, at, QStringLiteral("/* opened\n"), QStringLiteral("Typing")));
        held.reset();
        ASSERT_TRUE(waitUntil([&] { return !shown.highlighter->tokenCache()->isPreparing(); }));
        // Delivers whatever the finished preparation still has queued for this thread, so that the
        // check for plain rows cannot pass merely because a late result has not arrived.
        QCoreApplication::processEvents();
        // These hundred rows enclose the 3976 to 4064 that the pass would have coloured for row
        // 4000 on top.
        for (std::int64_t row = 3970; row < 4070; ++row)
            ASSERT_TRUE(shown.highlighter->formats(row).isEmpty()) << "row " << row << " coloured from the text before";
        shown.highlighter->setRowGeometry(shown.view.rowGeometry());
        shown.highlighter->textDidChange();
        expectFresh(shown, c, "after the re-read");
        EXPECT_EQ(shown.highlighter->formats(4011).size(), 1) << "a row inside the opened comment is one comment";
    }

    // Another language chosen while the preparation waits; then the pane closed while another waits.
    {
        HighlightedView shown(cDocument(5000));
        shown.highlighter->update(shown.view.text(), c);
        std::optional<tavlon::testing::HeldMeasurePool> held(tavlon::workPool());
        shown.scrollTo(4000);
        ASSERT_TRUE(shown.highlighter->tokenCache()->isPreparing());
        // The text is unchanged, so only the language makes the waiting C tokens stale. The rows
        // must end up with Python tokens although the C work finishes later.
        shown.highlighter->update(shown.view.text(), python);
        held.reset();
        expectFresh(shown, python, "after the language change");
    }
    {
        // Held by pointer so that the view and its highlighter can be destroyed in the middle of
        // the test.
        auto shown = std::make_unique<HighlightedView>(cDocument(5000));
        shown->highlighter->update(shown->view.text(), c);
        std::optional<tavlon::testing::HeldMeasurePool> held(tavlon::workPool());
        shown->scrollTo(4000);
        ASSERT_TRUE(shown->highlighter->tokenCache()->isPreparing());
        // The order is the point: the view and the highlighter go first, and only then may the
        // work run, with nobody left to receive its result. Waiting for the pool and processing
        // events afterwards makes a late access to them happen inside this test.
        shown.reset();
        held.reset();
        tavlon::workPool()->waitForDone(10000);
        QCoreApplication::processEvents();
    }
}
