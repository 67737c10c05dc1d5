#include "DiffTextViewTestSupport.h"
#include "HeldMeasurePool.h"
#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Syntax/DiffPalette.h"
#include "RowModel/LongRowWrap.h"
#include "RowModel/RowMeasurer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

namespace tavlon {
namespace {

using testing::blameOf;
using testing::documentOf;
using testing::RowSample;
using testing::ShownPane;

// Records what the pane asks of its highlighter.
struct RecordingHighlighter : PaneHighlighting {
    struct Log {
        std::vector<std::optional<SyntaxLanguage>> languages;
        std::optional<RowGeometry> geometry;
        double lineHeight = 0;
        int visibleRuns = 0;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();

    void setLineHeight(double height) override { log->lineHeight = height; }
    void setRowGeometry(const RowGeometry& geometry) override { log->geometry = geometry; }
    void update(const QString&, const std::optional<SyntaxLanguage>& language) override
    {
        log->languages.push_back(language);
    }
    void applyVisibleRows() override { ++log->visibleRuns; }
    void textDidChange() override { }
};

// Rows of which every third holds tab-separated words that wrap more often than their length
// suggests, so the rows' guessed heights differ from their measured ones.
std::shared_ptr<const PaneDocument> wrappingDocument(int rows)
{
    std::vector<RowSample> samples;
    for (int row = 0; row < rows; ++row)
        samples.push_back({ row % 3 == 0 ? QStringLiteral("\tword").repeated(4 + row % 7) : QStringLiteral("row %1").arg(row) });
    return std::make_shared<const PaneDocument>(documentOf(samples));
}

// Lets every background job end and delivers what they posted.
void finishBackgroundWork()
{
    ASSERT_TRUE(RowMeasurer::pool()->waitForDone(20000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

PaneDocument threeWayDocument()
{
    // line 0, filler, line 1 ("second line"), line 2.
    return documentOf({ { QStringLiteral("first") }, { QString(), RowKind::filler },
        { QStringLiteral("second line"), RowKind::changed }, { QStringLiteral("third"), RowKind::added } });
}

TEST(DiffPaneViewTests, LineHeightIsTheLargerOfTheFontsAndOnePointThreeTimesTheSizeRoundedUp)
{
    struct Case {
        double defaultHeight;
        double size;
        double expected;
    };
    for (const Case& c : { Case { 15.0, 12, 16 }, Case { 15.59, 12, 16 }, Case { 17.2, 12, 18 }, Case { 10, 9, 12 },
             Case { 26, 20, 26 } })
        EXPECT_DOUBLE_EQ(DiffPaneView::lineHeight(c.defaultHeight, c.size), c.expected)
            << c.defaultHeight << " " << c.size;

    for (const auto& [size, gutter] :
        std::vector<std::pair<double, double>> { { 9, 9 }, { 10, 9 }, { 13, 11 }, { 24, 22 } })
        EXPECT_DOUBLE_EQ(DiffPaneView::gutterFontSize(size), gutter) << size;

    DiffPaneView pane(DiffPane::right, 12, std::nullopt);
    EXPECT_DOUBLE_EQ(pane.lineHeight(), DiffPaneView::lineHeight(editorFont(std::nullopt, 12), 12));
    EXPECT_DOUBLE_EQ(pane.textView()->lineHeight(), pane.lineHeight());
    EXPECT_DOUBLE_EQ(pane.ruler()->lineHeight(), pane.lineHeight());
    EXPECT_DOUBLE_EQ(pane.ruler()->numberFont().pointSizeF(), 10);
    EXPECT_EQ(pane.textView()->pane(), DiffPane::right);
}

TEST(DiffPaneViewTests, FreshLoadFillsTextViewGutterGeometryAndHighlighter)
{
    ShownPane shown;
    DiffPaneView& pane = *shown.pane;
    auto highlighter = std::make_unique<RecordingHighlighter>();
    const auto log = highlighter->log;
    pane.setHighlighter(std::move(highlighter));

    PaneDocument document = documentOf({ { QStringLiteral("a") }, { QStringLiteral("b") }, { QStringLiteral("c") },
        { QStringLiteral("d") }, { QStringLiteral("e") }, { QStringLiteral("f") } });
    document.language = SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("swift") };
    document.folds = { FoldRow { 2, { 1, 4 }, { 1, 30 }, 29, 7 } };
    pane.textView()->setCurrentBlockRows(RowRange { 0, 1 });
    pane.ruler()->setCurrentBlockRows(RowRange { 0, 1 });
    pane.load(document, false, false);

    const double h = pane.lineHeight();
    EXPECT_EQ(pane.textView()->text(), document.text);
    EXPECT_EQ(pane.textView()->rows(), document.rows);
    for (std::int64_t row = 0; row < 6; ++row) {
        // Every gap row maps to its fold, in the text and in the gutter.
        const bool inBand = row >= 1 && row <= 3;
        EXPECT_EQ(pane.textView()->folds().contains(row), inBand) << row;
        EXPECT_EQ(pane.ruler()->foldRows().contains(row), inBand) << row;
    }
    EXPECT_EQ(pane.ruler()->rows(), document.rows);
    EXPECT_EQ(pane.ruler()->foldControls().controls().size(), 1u);
    EXPECT_FALSE(pane.ruler()->currentBlockRows().has_value());
    EXPECT_EQ(pane.rowGeometry(), RowGeometry::fixed(h, 6));
    EXPECT_EQ(pane.textView()->rowGeometry(), pane.rowGeometry());
    EXPECT_EQ(pane.ruler()->rowGeometry(), pane.rowGeometry());
    EXPECT_EQ(log->geometry, pane.rowGeometry());
    EXPECT_DOUBLE_EQ(log->lineHeight, h);
    ASSERT_FALSE(log->languages.empty());
    EXPECT_EQ(log->languages.back(), document.language);
    EXPECT_FALSE(pane.needsFirstColumnRest()) << "a laid-out pane rests the first column at once";

    pane.setSyntaxEnabled(false);
    EXPECT_EQ(log->languages.back(), std::nullopt);
}

TEST(DiffPaneViewTests, EmptyDocumentLeavesFixedGeometryWithoutRows)
{
    ShownPane shown;
    shown.pane->load(threeWayDocument(), false, false);
    shown.pane->load(PaneDocument {}, false, false);
    EXPECT_TRUE(shown.pane->textView()->text().isEmpty());
    EXPECT_TRUE(shown.pane->textView()->rows().empty());
    EXPECT_TRUE(shown.pane->textView()->folds().empty());
    EXPECT_EQ(shown.pane->rowGeometry(), RowGeometry::fixed(shown.pane->lineHeight(), 0));
    EXPECT_FALSE(shown.pane->syntaxLanguage().has_value());
}

TEST(DiffPaneViewTests, TextWidthLeavesOutTheGutterAndInsets)
{
    DiffPaneView unlaid(DiffPane::left, 12, std::nullopt);
    unlaid.resize(1, 100);
    EXPECT_DOUBLE_EQ(unlaid.textWidth(), 600);
    // Not laid out: every row counts one fragment.
    EXPECT_EQ(unlaid.measureFragmentCounts(threeWayDocument()), (std::vector<std::int64_t> { 1, 1, 1, 1 }));

    ShownPane shown(DiffPane::left, QSize(500, 200));
    shown.pane->load(threeWayDocument(), false, false);
    const double inset = shown.pane->textView()->textInsetWidth();
    EXPECT_DOUBLE_EQ(shown.pane->textWidth(), 500 - shown.pane->ruler()->ruleThickness() - 2 * inset);
    shown.pane->ruler()->hide();
    EXPECT_DOUBLE_EQ(shown.pane->textWidth(), 500 - 2 * inset);
}

TEST(DiffPaneViewTests, WrappingLoadMeasuresRowsIntoMeasuredGeometry)
{
    ShownPane shown(DiffPane::left, QSize(300, 200));
    const QString longLine = QStringList(QList<QString>(40, QStringLiteral("word"))).join(u' ');
    shown.pane->load(documentOf({ { QStringLiteral("short") }, { longLine }, { QStringLiteral("end") } }), true, false);
    const auto& counts = shown.pane->fragmentCounts();
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0], 1);
    EXPECT_GT(counts[1], 1);
    EXPECT_EQ(shown.pane->rowGeometry(),
        RowGeometry::measured(RowGeometry::offsets(counts, shown.pane->lineHeight()), shown.pane->lineHeight()));
    EXPECT_TRUE(shown.pane->textView()->wrapsLines());
    EXPECT_EQ(shown.pane->textView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    shown.pane->load(documentOf({ { QStringLiteral("short") } }), false, false);
    EXPECT_TRUE(shown.pane->fragmentCounts().empty());
    EXPECT_FALSE(shown.pane->textView()->wrapsLines());
}

TEST(DiffPaneViewTests, ALongWrappedLoadMeasuresTheRowsInViewAtOnceAndTheRestInTheBackground)
{
    ShownPane shown(DiffPane::left, QSize(300, 200));
    DiffPaneView& pane = *shown.pane;
    const auto document = wrappingDocument(2000);
    const double h = pane.lineHeight();
    pane.load(document, true, false);
    ASSERT_TRUE(pane.isMeasuringInBackground());
    const std::vector<std::int64_t> expected = pane.measureFragmentCounts(*document);
    const RowGeometry measured = RowGeometry::measured(RowGeometry::offsets(expected, h), h);

    // The rows in view and a screen ahead have their heights at once; the rest are guesses.
    const auto screen = std::int64_t(std::ceil(pane.textView()->viewport()->height() / h));
    for (std::int64_t row = 0; row < 2 * screen; ++row)
        ASSERT_EQ(pane.rowGeometry().bottom(row), measured.bottom(row)) << row;
    EXPECT_NE(pane.rowGeometry().top(2000), measured.top(2000));

    // Scrolled down before the heights arrive: the row at the top stays there.
    const double inset = pane.textView()->textInsetHeight();
    pane.textView()->scrollToY(pane.rowGeometry().top(1500) + 3 + inset);
    ASSERT_EQ(pane.topRow().row, 1500);
    ASSERT_NE(pane.rowGeometry().top(1500), measured.top(1500));

    ASSERT_TRUE(testing::waitUntil([&] { return !pane.isMeasuringInBackground(); }));
    EXPECT_EQ(pane.fragmentCounts(), expected);
    EXPECT_EQ(pane.rowGeometry(), measured);
    EXPECT_EQ(pane.textView()->rowGeometry(), measured);
    EXPECT_EQ(pane.topRow().row, 1500);
    EXPECT_DOUBLE_EQ(pane.topRow().offset, 3);

    // Loading the same text again at the same width measures nothing twice.
    pane.measureWrappedRows(document, 0);
    EXPECT_FALSE(pane.isMeasuringInBackground());
}

// A new document of the lines a pane shows (a comparison made again, here with a filler row moved in
// above the long row) takes the long row's hash over from the document shown: it is not read through
// again, and the row wraps as before. A new document whose long row differs in one stretch, at the
// same length, is read through, measured and laid out for its own text.
TEST(DiffPaneViewTests, ANewDocumentTakesTheLongRowsHashOnlyWhenItHoldsTheShownLines)
{
    ShownPane shown(DiffPane::left, QSize(500, 300));
    DiffPaneView& pane = *shown.pane;
    QString line;
    for (int i = 0; line.size() < LongRowWrap::shortestRow + 20'000; ++i)
        line += QStringLiteral(R"({"id":%1,"name":"item %1"},)").arg(i);
    // One word too long for any line: its lines are full, so the row has fewer of them.
    QString other = line;
    other.replace(1000, 60'000, QString(60'000, u'x'));
    const QString before = QStringLiteral("short");
    const QString after = QStringLiteral("end");
    pane.load(std::make_shared<const PaneDocument>(documentOf({ { before }, { line }, { after } })), true, false);
    finishBackgroundWork();
    pane.textView()->grab();
    const std::int64_t lines = pane.fragmentCounts().at(1);
    ASSERT_GT(lines, 1);

    const std::uint64_t hashedBefore = LongRowWrap::rowsHashed();
    pane.load(std::make_shared<const PaneDocument>(
                  documentOf({ { before }, { QString(), RowKind::filler }, { line }, { after } })),
        true, false);
    finishBackgroundWork();
    EXPECT_EQ(LongRowWrap::rowsHashed(), hashedBefore) << "the new document's row is not read through";
    EXPECT_EQ(pane.fragmentCounts().at(2), lines);
    EXPECT_EQ(pane.textView()->laidOutLineCount(2), lines);
    pane.textView()->grab();

    const auto changed = std::make_shared<const PaneDocument>(documentOf({ { before }, { other }, { after } }));
    const std::vector<std::int64_t> expected = pane.measureFragmentCounts(*changed);
    ASSERT_NE(expected.at(1), lines) << "the rows must wrap apart for the test to tell them apart";
    const std::uint64_t hashedBeforeChange = LongRowWrap::rowsHashed();
    pane.load(changed, true, false);
    finishBackgroundWork();
    EXPECT_GT(LongRowWrap::rowsHashed(), hashedBeforeChange);
    EXPECT_EQ(pane.fragmentCounts(), expected);
    EXPECT_EQ(pane.textView()->laidOutLineCount(1), expected.at(1));
}

// The lines of a fresh wrap of a very long row's `text` in a pane of the default font and tab
// width, nothing kept read.
std::int64_t freshLines(const DiffPaneView& pane, QStringView text)
{
    const QFont font = editorFont(std::nullopt, 12);
    const LongRowWrap::Advances advances(font, 4 * digitWidth(font));
    const LongRowWrap::Reader read = [text](std::int64_t from, std::int64_t to) { return text.sliced(from, to - from); };
    return std::int64_t(LongRowWrap::wrap(read, text.size(), 0, pane.textWidth(), advances).starts.size()) + 1;
}

// A sweep of what a pane's long rows go through while their hashes and wraps are kept: documents
// loaded whose long row has the length of the one shown but other characters (a text another
// program wrote), or the very text shown (a comparison made again, its hash carried over), a
// character of the row changed in place and changed back, undone, and the two parts of one shared
// whole shown in two panes. After each step every long row in both panes, measured and laid out,
// has the lines of a fresh wrap of its text now: a kept wrap is never given to another text. The
// generator's start is in every failure's trace, to replay it.
TEST(DiffPaneViewTests, LongRowsOfEqualLengthsNeverTakeAnotherTextsKeptWrap)
{
    const std::uint32_t start = 0x10a9u;
    std::mt19937 random(start);
    const auto below = [&](int n) { return int(random() % std::uint32_t(n)); };
    ShownPane shownLeft(DiffPane::left, QSize(500, 300));
    ShownPane shownRight(DiffPane::right, QSize(500, 300));
    DiffPaneView* const panes[2] = { shownLeft.pane, shownRight.pane };
    for (DiffPaneView* pane : panes)
        pane->setEditable(true);

    // Rows of one length: a row of records, and copies with a stretch made one long word (full
    // lines, so fewer of them) or a character changed, at random places.
    QString row;
    for (int i = 0; row.size() < LongRowWrap::shortestRow + 3000; ++i)
        row += QStringLiteral(R"({"id":%1,"tag":"t%2"},)").arg(i).arg(i % 17);
    std::vector<QString> variants { row };
    for (int v = 0; v < 6; ++v) {
        QString other = row;
        if (v % 3 == 2) {
            other[qsizetype(below(int(row.size())))] = u'x';
        } else {
            const int length = 2000 + below(40000);
            other.replace(below(int(row.size()) - length), length, QString(length, u'x'));
        }
        variants.push_back(other);
    }
    {
        std::set<std::int64_t> counts;
        for (const QString& variant : variants)
            counts.insert(freshLines(*panes[0], variant));
        ASSERT_GE(counts.size(), 3u) << "the rows must wrap apart for the test to tell them apart";
    }
    const auto documentWith = [&](const QString& longRow, bool filler) {
        std::vector<RowSample> samples { { QStringLiteral("before") } };
        if (filler)
            samples.push_back({ QString(), RowKind::filler });
        samples.push_back({ longRow, RowKind::changed });
        samples.push_back({ QStringLiteral("after") });
        return documentOf(samples);
    };
    // The two parts of one whole, shown each in a pane through pointers that share its life.
    struct Whole {
        PaneDocument first;
        PaneDocument second;
    };
    const auto settle = [&] {
        for (int round = 0; round < 2000; ++round) {
            finishBackgroundWork();
            bool more = false;
            for (DiffPaneView* pane : panes) {
                pane->textView()->grab();
                more = more || pane->textView()->hasLinesToLayOut() || pane->isMeasuringInBackground();
            }
            if (!more)
                return;
        }
        ADD_FAILURE() << "the panes never settled";
    };
    const auto check = [&](const char* step, bool measured) {
        for (int p = 0; p < 2; ++p) {
            const DiffPaneView& pane = *panes[p];
            const TextBuffer& buffer = pane.textView()->buffer();
            for (std::int64_t r = 0; r < buffer.rowCount(); ++r) {
                const QString text = buffer.rowText(r).toString();
                if (text.size() <= LongRowWrap::shortestRow)
                    continue;
                const std::int64_t fresh = freshLines(pane, text);
                EXPECT_EQ(pane.textView()->laidOutLineCount(r), fresh) << step << ": pane " << p << ", row " << r;
                // (A pane edited since its load keeps the measure of the document loaded.)
                if (measured && buffer.unchanging())
                    EXPECT_EQ(pane.fragmentCounts().at(std::size_t(r)), fresh) << step << ": pane " << p << ", row " << r;
            }
        }
    };
    for (DiffPaneView* pane : panes)
        pane->load(std::make_shared<const PaneDocument>(documentWith(variants[0], false)), true, false);
    settle();
    check("first load", true);

    int carried = 0;
    const auto loadShownText = [&](DiffPaneView& pane) {
        std::vector<RowSample> samples;
        const TextBuffer& buffer = pane.textView()->buffer();
        for (std::int64_t r = 0; r < buffer.rowCount(); ++r)
            samples.push_back({ buffer.rowText(r).toString(),
                buffer.rows()[std::size_t(r)].isFiller() ? RowKind::filler : RowKind::changed });
        pane.load(std::make_shared<const PaneDocument>(documentOf(samples)), true, false);
        ++carried;
    };
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(::testing::Message() << "generator's start " << start << ", step " << step);
        DiffPaneView& pane = *panes[below(2)];
        DiffTextView& view = *pane.textView();
        const char* what = "";
        bool measured = true;
        switch (below(6)) {
        case 0: // another program wrote the file: a row of the same length, maybe other characters
            what = "a new document";
            pane.load(std::make_shared<const PaneDocument>(
                          documentWith(variants[std::size_t(below(int(variants.size())))], below(2))),
                true, false);
            break;
        case 1: // the comparison made again (after a save): the text shown, as a new document
            what = "the text shown again";
            loadShownText(pane);
            break;
        case 2:
        case 3: { // characters of the long row changed in place (the same length), maybe back
            what = "characters changed";
            measured = false;
            const TextBuffer& buffer = view.buffer();
            for (std::int64_t r = 0; r < buffer.rowCount(); ++r) {
                if (buffer.rowLength(r) <= LongRowWrap::shortestRow)
                    continue;
                const std::int64_t length = below(3) ? 1 + below(8000) : 1;
                const std::int64_t at = buffer.rowStart(r) + below(int(buffer.rowLength(r) - length));
                const QString was = buffer.text().mid(qsizetype(at), qsizetype(length));
                const QString now = was.startsWith(u'x') ? QString(length, u',') : QString(length, u'x');
                EXPECT_TRUE(view.replaceText(at, at + length, now, QStringLiteral("Change")));
                if (below(2)) {
                    settle();
                    check("changed before changed back", false);
                    EXPECT_TRUE(view.replaceText(at, at + length, was, QStringLiteral("Change back")));
                }
                break;
            }
            break;
        }
        case 4: // undone
            what = "undo";
            measured = false;
            view.undo();
            break;
        default: { // the two parts of one whole, one in each pane
            what = "parts of one whole";
            auto whole = std::make_shared<Whole>();
            whole->first = documentWith(variants[std::size_t(below(int(variants.size())))], below(2));
            whole->second = documentWith(variants[std::size_t(below(int(variants.size())))], below(2));
            panes[0]->load(std::shared_ptr<const PaneDocument>(whole, &whole->first), true, false);
            panes[1]->load(std::shared_ptr<const PaneDocument>(whole, &whole->second), true, false);
            break;
        }
        }
        settle();
        check(what, measured);
        if (!measured && below(2)) {
            // Saved and compared again right after the edit.
            loadShownText(pane);
            settle();
            check("the edited text shown again", true);
        }
    }
    EXPECT_GT(carried, 10);
}

// With the measure pool held, a pane's document with a long row is replaced by one whose long row
// has its length and other characters, the first document let go meanwhile, and then a pane is
// closed while its measure waits: once the pool runs, each long row shown is measured and laid out
// as a fresh wrap of its own text, and nothing the kept hashes hold keeps a gone document alive.
TEST(DiffPaneViewTests, MeasuresHeldOnThePoolKeepNoGoneDocumentAndGiveItsWrapToNoOther)
{
    QString row;
    for (int i = 0; row.size() < LongRowWrap::shortestRow + 3000; ++i)
        row += QStringLiteral(R"({"key":%1,"v":"w%2"},)").arg(i).arg(i % 13);
    QString other = row;
    other.replace(5000, 50'000, QString(50'000, u'x'));
    const auto documentWith = [](const QString& longRow) {
        // Allocated on its own: once let go, another document may take its place in memory.
        return std::shared_ptr<const PaneDocument>(new PaneDocument(
            documentOf({ { QStringLiteral("before") }, { longRow, RowKind::changed }, { QStringLiteral("after") } })));
    };

    auto shown = std::make_unique<ShownPane>(DiffPane::left, QSize(500, 300));
    DiffPaneView& pane = *shown->pane;
    ASSERT_NE(freshLines(pane, row), freshLines(pane, other)) << "the rows must wrap apart";
    std::weak_ptr<const PaneDocument> first;
    {
        testing::HeldMeasurePool held;
        auto document = documentWith(row);
        first = document;
        pane.load(std::move(document), true, false);
        pane.textView()->grab();
        pane.load(documentWith(other), true, false);
        pane.textView()->grab();
    }
    finishBackgroundWork();
    for (int round = 0; round < 1000 && pane.textView()->hasLinesToLayOut(); ++round) {
        pane.textView()->grab();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(pane.fragmentCounts().at(1), freshLines(pane, other));
    EXPECT_EQ(pane.textView()->laidOutLineCount(1), freshLines(pane, other));
    EXPECT_TRUE(first.expired()) << "the first document outlived the pane's hold on it";

    // Closed while its measure waits on the pool.
    std::weak_ptr<const PaneDocument> closed;
    {
        testing::HeldMeasurePool held;
        auto document = documentWith(row);
        closed = document;
        pane.load(std::move(document), true, false);
        pane.textView()->grab();
        shown.reset();
    }
    finishBackgroundWork();
    EXPECT_TRUE(closed.expired()) << "the closed pane's document outlived it";
    ShownPane again(DiffPane::left, QSize(500, 300));
    again.pane->load(documentWith(other), true, false);
    finishBackgroundWork();
    again.pane->textView()->grab();
    EXPECT_EQ(again.pane->fragmentCounts().at(1), freshLines(*again.pane, other));
    EXPECT_EQ(again.pane->textView()->laidOutLineCount(1), freshLines(*again.pane, other));
}

TEST(DiffPaneViewTests, RowsMeasuredInTheBackgroundAreNotLaidOutAheadAgain)
{
    ShownPane shown(DiffPane::left, QSize(300, 200));
    DiffPaneView& pane = *shown.pane;
    pane.load(wrappingDocument(2000), true, false);
    ASSERT_TRUE(pane.isMeasuringInBackground());
    // Hidden, the view lays nothing out ahead on its own while the pool measures.
    shown.window->hide();
    ASSERT_LT(pane.textView()->firstUnlaidCharacter(), pane.textView()->textLength());
    ASSERT_TRUE(testing::waitUntil([&] { return !pane.isMeasuringInBackground(); }));

    // Every row's height is in: nothing is left to lay out ahead once the view is shown again.
    EXPECT_EQ(pane.textView()->firstUnlaidCharacter(), pane.textView()->textLength());
    shown.window->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.textView()->layoutAhead()->isTimerArmed());
    EXPECT_EQ(pane.textView()->rowGeometry(),
        RowGeometry::measured(
            RowGeometry::offsets(pane.measureFragmentCounts(*pane.textView()->document()), pane.lineHeight()),
            pane.lineHeight()));

    // A new width needs new heights: rows are laid out ahead again until they are measured.
    shown.window->resize(260, 200);
    pane.setGeometry(QRect(0, 0, 260, 200));
    QCoreApplication::processEvents();
    EXPECT_LT(pane.textView()->firstUnlaidCharacter(), pane.textView()->textLength());
}

TEST(DiffPaneViewTests, AnEditOrTheViewsEndDropsAWrappedMeasureUnderWay)
{
    {
        ShownPane shown(DiffPane::left, QSize(300, 200));
        DiffPaneView& pane = *shown.pane;
        pane.setEditable(true);
        pane.load(wrappingDocument(2000), true, false);
        ASSERT_TRUE(pane.isMeasuringInBackground());
        const std::vector<std::int64_t> guessed = pane.fragmentCounts();
        // A line break at the top moves every row: counts of the text before it fit no row.
        pane.textView()->setSelection(0, 0);
        ASSERT_TRUE(pane.textView()->insertText(QStringLiteral("\n")));
        EXPECT_FALSE(pane.isMeasuringInBackground());
        QCoreApplication::processEvents();
        const RowGeometry afterEdit = pane.textView()->rowGeometry();
        ASSERT_EQ(afterEdit.rowCount(), 2001);
        finishBackgroundWork();
        EXPECT_EQ(pane.fragmentCounts(), guessed);
        // Rows the view lays out itself get their heights for the edited text; no other row moves.
        const auto edited = pane.textView()->document();
        const std::vector<std::int64_t> now = pane.measureFragmentCounts(*edited);
        const RowGeometry& geometry = pane.textView()->rowGeometry();
        ASSERT_EQ(geometry.rowCount(), 2001);
        for (std::int64_t row = 0; row < 2001; ++row) {
            const double height = geometry.bottom(row) - geometry.top(row);
            const double before = afterEdit.bottom(row) - afterEdit.top(row);
            ASSERT_TRUE(height == before || height == double(now[std::size_t(row)]) * pane.lineHeight())
                << "row " << row << ": " << height << ", was " << before;
        }
        EXPECT_EQ(pane.textView()->text().left(1), QStringLiteral("\n")) << "the typed text stays";
    }
    {
        // A pane that goes while its rows are measured: the result finds no one and is dropped.
        ShownPane shown(DiffPane::left, QSize(300, 200));
        shown.pane->load(wrappingDocument(2000), true, false);
        ASSERT_TRUE(shown.pane->isMeasuringInBackground());
        delete shown.pane;
        finishBackgroundWork();
    }
}

TEST(DiffPaneViewTests, CaretCaptureAndRestore)
{
    ShownPane shown;
    DiffPaneView& pane = *shown.pane;
    DiffTextView& view = *pane.textView();
    pane.load(threeWayDocument(), false, false);
    const auto& starts = view.charStartOffsets();

    view.setSelection(starts[2] + 7, starts[2] + 7);
    EXPECT_EQ(pane.captureCaret(), (PaneCaret { 1, 7, false }));
    view.setSelection(starts[1], starts[1]);
    EXPECT_FALSE(pane.captureCaret().has_value()) << "a caret on a filler row is not captured";

    struct Case {
        const char* name;
        PaneCaret caret;
        std::int64_t expected;
    };
    const std::vector<Case> cases {
        { "same line and column", { 1, 7, false }, starts[2] + 7 },
        { "column beyond the row clamps to its end", { 1, 99, false }, starts[2] + 11 },
        { "the last row ends before its line feed", { 2, 99, false }, starts[3] + 5 },
        { "a line past the text puts the caret at its end", { 9, 0, false }, starts[3] + 5 },
    };
    for (const Case& c : cases) {
        view.setSelection(3, 3);
        pane.restoreCaret(c.caret);
        EXPECT_EQ(view.selectionPosition(), c.expected) << c.name;
        EXPECT_EQ(view.selectionAnchor(), c.expected) << c.name;
    }

    // A selection keeps both ends; one ending on a filler row is kept as the caret at its start.
    view.setSelection(starts[3] + 4, starts[0] + 2);
    const std::optional<PaneCaret> selection = pane.captureCaret();
    EXPECT_EQ(selection, (PaneCaret { 0, 2, false, std::pair<std::int64_t, std::int64_t> { 2, 4 } }));
    view.setSelection(0, 0);
    pane.restoreCaret(*selection);
    EXPECT_EQ(view.selectionAnchor(), starts[3] + 4);
    EXPECT_EQ(view.selectionPosition(), starts[0] + 2);
    view.setSelection(starts[1], starts[2] + 2);
    EXPECT_EQ(pane.captureCaret(), std::nullopt) << "the start lies on the filler";
}

// The caret's line is counted in the text as edited, as a save writes it: a row typed with Return
// (which carries the number of the row it split) and text typed into a filler are lines of their
// own, and a folded run counts the lines it hides.
TEST(DiffPaneViewTests, TheCaretIsCapturedByItsLineInTheEditedText)
{
    ShownPane shown;
    DiffPaneView& pane = *shown.pane;
    DiffTextView& view = *pane.textView();
    pane.load(threeWayDocument(), false, false);
    pane.setEditable(true);

    // Return at the end of "second line", then a word: the caret is on line 2 now.
    const std::int64_t endOfSecond = view.charStartOffsets()[2] + 11;
    view.setSelection(endOfSecond, endOfSecond);
    ASSERT_TRUE(view.insertText(QStringLiteral("\ntyped")));
    ASSERT_EQ(view.text(), QStringLiteral("first\n\nsecond line\ntyped\nthird\n"));
    EXPECT_EQ(pane.captureCaret(), (PaneCaret { 2, 5, false }));
    // Text typed into the filler row is line 1, and the later lines move down.
    view.setSelection(view.charStartOffsets()[1], view.charStartOffsets()[1]);
    ASSERT_TRUE(view.insertText(QStringLiteral("x")));
    EXPECT_EQ(pane.captureCaret(), (PaneCaret { 1, 1, false }));
    const std::int64_t inThird = view.charStartOffsets()[4] + 2;
    view.setSelection(inThird, inThird);
    EXPECT_EQ(pane.captureCaret(), (PaneCaret { 4, 2, false }));

    // A fold's band stands for the five lines it hides.
    PaneDocument folded = documentOf({ { QStringLiteral("first") }, { QString(), RowKind::filler },
        { QString(), RowKind::filler }, { QString(), RowKind::filler }, { QStringLiteral("last") } });
    FoldRow fold;
    fold.row = 2;
    fold.gapRows = { 1, 4 };
    fold.hiddenRows = { 1, 6 };
    fold.lineCount = 5;
    fold.id = 1;
    folded.folds = { fold };
    pane.load(folded, false, false);
    const std::int64_t inLast = view.charStartOffsets()[4] + 3;
    view.setSelection(inLast, inLast);
    EXPECT_EQ(pane.captureCaret(), (PaneCaret { 6, 3, false }));
}

TEST(DiffPaneViewTests, LoadPreservingScrollPutsTheCaretBackOnTheSameSourceLine)
{
    ShownPane shown;
    DiffPaneView& pane = *shown.pane;
    DiffTextView& view = *pane.textView();
    pane.load(threeWayDocument(), false, false);
    view.setSelection(view.charStartOffsets()[3] + 2, view.charStartOffsets()[3] + 2);
    view.setFocus();

    // The same lines rebuilt with two fillers above: line 2 moved down two rows.
    pane.load(documentOf({ { QString(), RowKind::filler }, { QString(), RowKind::filler }, { QStringLiteral("first") },
                  { QStringLiteral("second line"), RowKind::changed }, { QStringLiteral("third"), RowKind::added } }),
        false, true);
    EXPECT_EQ(view.selectionPosition(), view.charStartOffsets()[4] + 2);

    // A fresh load of the same lines (the compare after a save) keeps a selection too, by its lines.
    view.setSelection(view.charStartOffsets()[2] + 1, view.charStartOffsets()[3] + 3);
    pane.load(threeWayDocument(), false, false);
    EXPECT_EQ(view.selectionAnchor(), view.charStartOffsets()[0] + 1);
    EXPECT_EQ(view.selectionPosition(), view.charStartOffsets()[2] + 3);

    pane.load(documentOf({ { QStringLiteral("first") }, { QStringLiteral("second line, changed on disk") },
                  { QStringLiteral("third") } }),
        false, false);
    EXPECT_EQ(view.selectionPosition(), 0) << "a fresh load of other lines does not carry the caret";
    EXPECT_EQ(view.selectionAnchor(), 0);
}

TEST(DiffPaneViewTests, PaddingFollowsTheTargetsAndForgetsRowsNoLongerShort)
{
    ShownPane shown(DiffPane::left, QSize(300, 200));
    DiffPaneView& pane = *shown.pane;
    pane.load(documentOf({ { QStringLiteral("a") }, { QStringLiteral("b") }, { QStringLiteral("c") },
                  { QStringLiteral("d") } }),
        true, false);

    pane.padRows({ 1, 1, 1, 1 }, { 2, 1, 3 });
    EXPECT_EQ(pane.paddedRows(), (std::set<std::int64_t> { 0, 2 })) << "only rows below both lengths";
    pane.padRows({ 2, 1, 1 }, { 2, 1, 3, 5 });
    EXPECT_EQ(pane.paddedRows(), (std::set<std::int64_t> { 2 })) << "row 0 now fills its target";
    pane.padRows({ 1 }, { 1 });
    EXPECT_TRUE(pane.paddedRows().empty()) << "earlier padded rows outside the lists are reset";

    pane.padRows({ 1, 1 }, { 1, 4 });
    pane.applyFragmentCounts({ 1, 4, 1, 1 });
    const double h = pane.lineHeight();
    EXPECT_DOUBLE_EQ(pane.rowGeometry().top(2), 5 * h);
    // Laying the padded row out keeps its padding in the geometry.
    pane.textView()->layOutCharacters(0, pane.textView()->textLength());
    EXPECT_DOUBLE_EQ(pane.rowGeometry().top(2), 5 * h);
    EXPECT_EQ(pane.ruler()->rowGeometry(), pane.rowGeometry());

    pane.clearRowPadding();
    EXPECT_TRUE(pane.paddedRows().empty());
    pane.load(documentOf({ { QStringLiteral("a") } }), true, false);
    EXPECT_TRUE(pane.paddedRows().empty());
}

TEST(DiffPaneViewTests, SetBlameShowsTheColumnOnlyWhenThereIsSomethingToShow)
{
    struct Case {
        const char* name;
        bool showing;
        std::optional<BlameResult> blame;
        bool loading;
        bool shows;
        std::size_t runs;
    };
    const std::vector<Case> cases {
        { "loading without blame", true, std::nullopt, true, true, 0 },
        { "a blame without lines", true, BlameResult {}, false, false, 0 },
        { "a blame (the filler splits it)", true, blameOf(4), false, true, 2 },
        { "switched off", false, blameOf(4), false, false, 0 },
    };
    for (const Case& c : cases) {
        ShownPane shown;
        shown.pane->load(threeWayDocument(), false, false);
        const double width = shown.pane->ruler()->ruleThickness();
        shown.pane->setBlame(c.showing, c.blame, c.loading);
        const BlameColumn& column = shown.pane->ruler()->blameColumn();
        EXPECT_EQ(column.isShowing, c.shows) << c.name;
        EXPECT_EQ(column.isLoading, c.loading) << c.name;
        EXPECT_EQ(column.runs().size(), c.runs) << c.name;
        EXPECT_EQ(shown.pane->ruler()->blame().has_value(), c.shows && c.blame.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(shown.pane->ruler()->ruleThickness(), width + (c.shows ? 180 : 0)) << c.name;
    }

    // Runs follow the rows of each load.
    ShownPane shown;
    shown.pane->load(threeWayDocument(), false, false);
    shown.pane->setBlame(true, blameOf(3), false);
    ASSERT_EQ(shown.pane->ruler()->blameColumn().runs().size(), 2u) << "the filler splits the run";
    shown.pane->load(documentOf({ { QStringLiteral("x") }, { QStringLiteral("y") } }), false, false);
    ASSERT_EQ(shown.pane->ruler()->blameColumn().runs().size(), 1u);
    EXPECT_EQ(shown.pane->ruler()->blameColumn().runs()[0].rows, (RowRange { 0, 2 }));
}

TEST(DiffPaneViewTests, SetEditorFontReloadsOnlyWhenSizeOrFamilyChange)
{
    ShownPane shown;
    DiffPaneView& pane = *shown.pane;
    pane.load(threeWayDocument(), false, false);
    pane.ruler()->setCurrentBlockRows(RowRange { 0, 2 });

    pane.setEditorFont(12, std::nullopt);
    EXPECT_TRUE(pane.ruler()->currentBlockRows().has_value()) << "same font: no reload";

    pane.setEditorFont(20, std::nullopt);
    EXPECT_FALSE(pane.ruler()->currentBlockRows().has_value()) << "a reload clears the current block";
    EXPECT_DOUBLE_EQ(pane.lineHeight(), DiffPaneView::lineHeight(editorFont(std::nullopt, 20), 20));
    EXPECT_EQ(pane.rowGeometry(), RowGeometry::fixed(pane.lineHeight(), 4));
    EXPECT_DOUBLE_EQ(pane.ruler()->numberFont().pointSizeF(), 18);
}

TEST(DiffPaneViewTests, RefreshVisibleTextColoursTheVisibleRows)
{
    ShownPane shown;
    auto highlighter = std::make_unique<RecordingHighlighter>();
    const auto log = highlighter->log;
    shown.pane->setHighlighter(std::move(highlighter));
    shown.pane->load(threeWayDocument(), true, false);
    shown.pane->refreshVisibleText();
    EXPECT_EQ(log->visibleRuns, 1);
    EXPECT_GT(shown.pane->textView()->cachedLayoutCount(), 0u);
}

} // namespace
} // namespace tavlon
