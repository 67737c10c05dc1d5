/*
 * Checks the ruler beside a unified diff: where its columns lie, which numbers, badges and blame
 * its rows get, and how it answers clicks. Tests of labels and blame give rows to a ruler without
 * a text view, as they need no geometry; tests that measure, click or draw use ShownRuler. Rows
 * carry 0-based line numbers and labels show them 1-based. Blame takes two steps: setBlame stores
 * the results, then refreshBlameRuns groups the rows into runs. The last test holds the labels
 * against the hunk header of the `diff` tool.
 */
#include <gtest/gtest.h>

#include "../Comparison/ComparisonModelFixture.h"
#include "PaneTestSupport.h"
#include "Panes/DiffTextView.h"
#include "Panes/UnifiedRulerView.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>

namespace tavlon {
namespace {

using testing::blameOf;
using testing::commitOf;
using testing::shaOf;

void press(QWidget& widget, QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // sendEvent delivers the event before it returns, so callbacks have already run when a test
    // looks at their results.
    QMouseEvent event(
        QEvent::MouseButtonPress, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&widget, &event);
}

UnifiedRow context(std::int64_t a, std::int64_t b)
{
    return { a, b, RowKind::context, std::nullopt };
}
// With RowKind::changed the row still belongs to the old file alone; it is then the removed half
// of a changed block.
UnifiedRow removed(std::int64_t a, RowKind kind = RowKind::removed)
{
    return { a, std::nullopt, kind, DiffPane::left };
}
UnifiedRow added(std::int64_t b, RowKind kind = RowKind::added)
{
    return { std::nullopt, b, kind, DiffPane::right };
}

// A ruler beside a text view in a shown window, as the pane places them.
struct ShownRuler {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Both views are children of `window`, which deletes them.
    DiffTextView* text = nullptr;
    UnifiedRulerView* ruler = nullptr;

    explicit ShownRuler(std::vector<UnifiedRow> rows)
    {
        // The text view comes first because the ruler is constructed with it.
        text = new DiffTextView(window.get());
        ruler = new UnifiedRulerView(text, window.get());
        PaneDocument document;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            document.charStartOffsets.push_back(document.text.size());
            document.text += QStringLiteral("row\n");
            document.rows.push_back(DisplayRow::source(0, rows[i].kind));
            document.lineEndings.push_back(LineEnding::lf);
        }
        document.maxLineLength = 3;
        // Both views get the same geometry of 15 per row, so rows line up across them and tops are
        // multiples of 15, which lets tests work out click positions by hand.
        text->setDocument(document, RowGeometry::fixed(15, document.rowCount()));
        ruler->setRowGeometry(RowGeometry::fixed(15, document.rowCount()));
        ruler->setRows(std::move(rows));
        // Needs the rows, since the number columns are as wide as their largest line requires. The
        // positions of both views below in turn need the thickness.
        ruler->updateThickness();
        ruler->setGeometry(0, 0, int(ruler->ruleThickness()), 300);
        text->setGeometry(int(ruler->ruleThickness()), 0, 400, 300);
        window->resize(800, 300);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
    }
};

TEST(UnifiedRulerViewTests, numberColumnsTakeTheDigitsOfTheirLargestLineAndBlameShiftsOnlyTheMarkers)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    const QFontMetricsF metrics(font);
    // Rounded up to whole pixels for each column, so the sums below are exact and can be compared
    // with EXPECT_EQ.
    const auto width = [&](int digits) { return std::ceil(metrics.horizontalAdvance(QString(digits, u'8'))); };
    struct Case {
        std::int64_t lastA;
        std::int64_t lastB;
        int digitsA;
        int digitsB;
    };
    // Line indexes are 0-based: index 8 is line 9, index 9999 is line 10,000.
    for (const Case& c :
        { Case { 8, 9999, 2, 5 }, Case { 0, 0, 2, 2 }, Case { 99, 998, 3, 3 }, Case { 999, 9, 4, 2 } }) {
        SCOPED_TRACE(::testing::Message() << c.lastA << " " << c.lastB);
        const std::vector<UnifiedRow> rows { context(0, 0), removed(c.lastA), added(c.lastB) };
        const auto plain = UnifiedRulerView::columns(rows, font, false);
        EXPECT_EQ(plain.aNumberRight, width(c.digitsA) + 27);
        EXPECT_EQ(plain.bNumberRight, plain.aNumberRight + 29 + width(c.digitsB));
        EXPECT_EQ(plain.markerX, plain.bNumberRight + 6);
        EXPECT_EQ(plain.thickness, plain.markerX + 28);
        const auto blamed = UnifiedRulerView::columns(rows, font, true);
        EXPECT_EQ(blamed.aNumberRight, plain.aNumberRight);
        EXPECT_EQ(blamed.bNumberRight, plain.bNumberRight);
        EXPECT_EQ(blamed.markerX, plain.markerX + 180);
        EXPECT_EQ(blamed.thickness, plain.thickness + 180);
    }
    // No rows at all still leave room for two digits on each side.
    EXPECT_EQ(UnifiedRulerView::columns({}, font, false).aNumberRight, width(2) + 27);
}

TEST(UnifiedRulerViewTests, updateThicknessWidensTheGutterWhenBlameShows)
{
    ShownRuler shown({ context(0, 0), removed(1), added(1) });
    const double markerX = shown.ruler->markerX();
    const int width = shown.ruler->width();
    // Set first, because updateThickness reads the flag when it works out the columns anew and
    // resizes the ruler.
    shown.ruler->blameColumn().isShowing = true;
    shown.ruler->updateThickness();
    EXPECT_EQ(shown.ruler->markerX(), markerX + 180);
    EXPECT_EQ(shown.ruler->width(), width + 180);
}

TEST(UnifiedRulerViewTests, rowsShowTheirSidesNumbersAndBadges)
{
    UnifiedRulerView ruler(nullptr);
    ruler.setRows({ context(4, 6), removed(5), added(7), removed(6, RowKind::changed), added(8, RowKind::changed) });
    using Labels = UnifiedRulerView::RowLabels;
    // The labels are one above the stored indexes: context(4, 6) shows 5 and 7. A row of one file
    // shows its number in that file's column only, with badge A for the old and B for the new
    // file, no matter whether its kind is changed.
    EXPECT_EQ(ruler.labels(0), (Labels { "5", "7", "" }));
    EXPECT_EQ(ruler.labels(1), (Labels { "6", "", "A" }));
    EXPECT_EQ(ruler.labels(2), (Labels { "", "8", "B" }));
    EXPECT_EQ(ruler.labels(3), (Labels { "7", "", "A" }));
    EXPECT_EQ(ruler.labels(4), (Labels { "", "9", "B" }));
    // 5 and -1 lie just outside the five rows and give empty labels.
    EXPECT_EQ(ruler.labels(5), Labels {});
    EXPECT_EQ(ruler.labels(-1), Labels {});
}

TEST(UnifiedRulerViewTests, badgesSitLeftOfTheirNumberAndContextRowsHaveNone)
{
    ShownRuler shown({ context(0, 0), removed(1), added(1) });
    const QFontMetricsF metrics(shown.ruler->numberFont());
    EXPECT_FALSE(shown.ruler->badgeRect(0));
    const auto a = shown.ruler->badgeRect(1);
    ASSERT_TRUE(a);
    // removed(1) shows the number 2, which is right-aligned in its column, so the badge ends 4
    // before the point where that digit begins.
    EXPECT_DOUBLE_EQ(a->right(), shown.ruler->aNumberRight() - metrics.horizontalAdvance("2") - 4);
    EXPECT_EQ(a->size(), QSizeF(15, 15));
    const auto b = shown.ruler->badgeRect(2);
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->right(), shown.ruler->bNumberRight() - metrics.horizontalAdvance("2") - 4);
    EXPECT_DOUBLE_EQ(b->top() - a->top(), 15);
}

TEST(UnifiedRulerViewTests, eachRowTakesBlameFromTheFileItCameFrom)
{
    UnifiedRulerView ruler(nullptr);
    ruler.setRows({ context(0, 0), removed(1), added(1), context(2, 2) });
    BlameResult before = blameOf(3, 'a');
    BlameResult after = blameOf(3, 'b');
    ruler.setBlame(before, after);
    // A context row is in both files and takes its blame from the new one.
    EXPECT_EQ(ruler.blameLine(0)->sha, shaOf('b'));
    EXPECT_EQ(ruler.blameLine(1)->sha, shaOf('a'));
    EXPECT_EQ(ruler.blameLine(2)->sha, shaOf('b'));
    ASSERT_TRUE(ruler.refreshBlameRuns());
    const auto& runs = ruler.blameColumn().runs();
    // Neighbouring rows with the same commit join: rows 2 and 3 both come from 'b' and form [2,
    // 4). Row 0 has the same commit but is cut off from them by the removed row.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].rows, (RowRange { 0, 1 }));
    EXPECT_EQ(runs[1].rows, (RowRange { 1, 2 }));
    EXPECT_EQ(runs[1].commit, commitOf('a'));
    EXPECT_EQ(runs[2].rows, (RowRange { 2, 4 }));
    // The result tells whether the runs changed, so a second call with the same blame returns
    // false.
    EXPECT_FALSE(ruler.refreshBlameRuns());

    // Only the new file's blame: the removed row has none and splits the runs.
    ruler.setBlame(std::nullopt, after);
    EXPECT_FALSE(ruler.blameLine(1));
    ruler.refreshBlameRuns();
    ASSERT_EQ(ruler.blameColumn().runs().size(), 2u);
    EXPECT_EQ(ruler.blameColumn().runs()[0].rows, (RowRange { 0, 1 }));
    EXPECT_EQ(ruler.blameColumn().runs()[1].rows, (RowRange { 2, 4 }));

    ruler.setBlame(std::nullopt, std::nullopt);
    EXPECT_TRUE(ruler.refreshBlameRuns());
    EXPECT_TRUE(ruler.blameColumn().runs().empty());
}

TEST(UnifiedRulerViewTests, foldChipClicksToggleAndOtherClicksDoNot)
{
    ShownRuler shown({ context(0, 0), context(1, 1), context(2, 2), removed(3) });
    shown.ruler->setClosedFolds(
        { FoldRow { .row = 1, .gapRows = { 1, 2 }, .hiddenRows = { 1, 5 }, .lineCount = 3, .id = 7 } });
    std::vector<std::tuple<std::int64_t, bool, bool>> toggles;
    shown.ruler->onToggleFold = [&](std::int64_t id, bool open, bool all) { toggles.emplace_back(id, open, all); };
    const auto chip = shown.ruler->foldChipRect(1);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->left(), shown.ruler->markerX());
    // Only the first press hits the chip. The second is at the chip's height but at the far left,
    // the third is in line with the chip but at y 5, which is in row 0.
    press(*shown.ruler, chip->center(), Qt::AltModifier);
    press(*shown.ruler, QPointF(2, chip->center().y()));
    press(*shown.ruler, QPointF(chip->center().x(), 5));
    ASSERT_EQ(toggles.size(), 1u);
    // The callback gets the fold's id 7, not its row 1, and the last value is true because Alt was
    // held.
    EXPECT_EQ(toggles[0], std::make_tuple(std::int64_t(7), false, true));
}

TEST(UnifiedRulerViewTests, drawsWithAndWithoutBlameAndACurrentBlock)
{
    ShownRuler shown({ context(0, 0), removed(1), added(1, RowKind::changed), context(2, 2) });
    shown.ruler->setCurrentBlockRows(RowRange { 1, 3 });
    shown.ruler->blameColumn().isShowing = true;
    // The first drawing has a loading column without results, the second one with runs. No pixels
    // are compared; both just have to complete.
    shown.ruler->blameColumn().isLoading = true;
    shown.ruler->updateThickness();
    QImage image(shown.ruler->size(), QImage::Format_ARGB32);
    shown.ruler->render(&image);
    shown.ruler->setBlame(blameOf(4), blameOf(4, 'b'));
    shown.ruler->refreshBlameRuns();
    shown.ruler->render(&image);
    // y 20 falls in row 1, which spans 15 to 30. 100 to the left of the markers is inside the
    // blame column of 180, and 5 to the right of their start is past it.
    EXPECT_EQ(shown.ruler->blameRun(QPointF(shown.ruler->markerX() - 100, 20))->rows, (RowRange { 1, 2 }));
    EXPECT_FALSE(shown.ruler->blameRun(QPointF(shown.ruler->markerX() + 5, 20)));
}

// A removed row carries its old line number and an added row its new one, as `diff -U0` counts them.
class UnifiedRulerDiffNumbering : public testing::ComparisonModelTest { };

TEST_F(UnifiedRulerDiffNumbering, firstRemovedAndAddedRowsMatchTheHunkHeader)
{
    const QByteArray left = numberedLines("line", 0, 30);
    // A stretch in the middle gives way to two new lines, so the files differ in a single hunk
    // with removed and added rows.
    QByteArray right = numberedLines("line", 0, 12) + "new a\nnew b\n" + numberedLines("line", 15, 30);
    const QString leftPath = folder.write("a.txt", left);
    const QString rightPath = folder.write("b.txt", right);
    QProcess diff;
    diff.start(QStringLiteral("diff"), { QStringLiteral("-U0"), leftPath, rightPath });
    // Also false when the tool cannot be started. Its exit code is not checked, because `diff`
    // returns 1 when the files differ.
    ASSERT_TRUE(diff.waitForFinished(5000));
    const QString output = QString::fromUtf8(diff.readAllStandardOutput());
    // Captures the first line of each side. The count after the comma is optional, since `diff`
    // leaves it out when it is 1.
    const auto match = QRegularExpression(QStringLiteral("@@ -(\\d+)(?:,\\d+)? \\+(\\d+)(?:,\\d+)? @@")).match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();

    auto model = makeModel(leftPath, rightPath);
    ASSERT_TRUE(loadAndWait(*model));
    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(model->unifiedDocument());
    UnifiedRulerView ruler(nullptr);
    // The rows come from a real comparison instead of being built by hand, so the numbering is
    // checked all the way from the files to the labels.
    ruler.setRows(model->unifiedDocument()->gutterRows);
    // Stays empty when no row with the badge turns up, and the comparison at the end then fails.
    std::optional<QString> firstRemoved;
    std::optional<QString> firstAdded;
    for (std::int64_t row = 0; row < std::int64_t(ruler.rows().size()); ++row) {
        const auto labels = ruler.labels(row);
        if (labels.badge == "A" && !firstRemoved)
            firstRemoved = labels.aNumber;
        if (labels.badge == "B" && !firstAdded)
            firstAdded = labels.bNumber;
    }
    EXPECT_EQ(firstRemoved, match.captured(1));
    EXPECT_EQ(firstAdded, match.captured(2));
}

} // namespace
} // namespace tavlon
