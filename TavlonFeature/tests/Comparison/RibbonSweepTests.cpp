// The ribbon between the panes against a plain model of the comparison shown: after every step of
// a generated sequence (scrolling either pane, switching layout, swapping, wrapping, folds opening
// and closing) each band must join exactly the rows that show its change's lines on each side, at
// the rows' current places on screen, and never a block of an earlier comparison.
#include "../Comparison/ComparisonModelFixture.h"

#include "Comparison/DiffSplitEditor.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/DiffTextView.h"
#include "Panes/RibbonView.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollBar>

#include <array>
#include <random>

namespace tavlon {
namespace {

class RibbonSweepTest : public testing::ComparisonModelTest { };

// What the ribbon showed at its last paint: whether it drew bands, and each band's edges as the
// fields and the panes' scroll positions gave them then.
struct Drawn {
    bool bands = false;
    std::vector<std::array<double, 4>> edges;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

Drawn drawnNow(const RibbonView& ribbon)
{
    Drawn drawn;
    drawn.bands = ribbon.showsConnectors && ribbon.leftScroll && ribbon.rightScroll;
    for (const ChangeBlock& block : ribbon.blocks) {
        const RibbonView::Edges e = RibbonView::edges(block, ribbon.leftGeometry, ribbon.rightGeometry,
            ribbon.leftScroll ? ribbon.leftScroll->verticalOffset() : 0,
            ribbon.rightScroll ? ribbon.rightScroll->verticalOffset() : 0, ribbon.textInset);
        drawn.edges.push_back({ e.aTop, e.aBottom, e.bTop, e.bBottom });
    }
    return drawn;
}

// Keeps what the ribbon drew at each paint.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(RibbonView& ribbon)
        : ribbon_(ribbon)
    {
        ribbon.installEventFilter(this);
    }
    std::optional<Drawn> last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &ribbon_ && event->type() == QEvent::Paint)
            last = drawnNow(ribbon_);
        return false;
    }

private:
    RibbonView& ribbon_;
};

// A file of `count` lines drawn from a small alphabet, so that the two sides share runs.
QByteArray generatedFile(std::mt19937& random, int count)
{
    QByteArray text;
    std::uniform_int_distribution<int> word(0, 9);
    std::uniform_int_distribution<int> longLine(0, 7);
    for (int i = 0; i < count; ++i) {
        text += "line " + QByteArray::number(word(random));
        // Now and then a line long enough to wrap onto several rows.
        if (longLine(random) == 0)
            text += ' ' + QByteArray(180, 'x');
        text += '\n';
    }
    return text;
}

// The right side: the left with runs removed, replaced and inserted.
QByteArray editedFile(std::mt19937& random, const QByteArray& left)
{
    QList<QByteArray> lines = left.split('\n');
    lines.removeLast();
    std::uniform_int_distribution<int> action(0, 24); // mostly kept: long unchanged runs fold
    QList<QByteArray> out;
    for (int i = 0; i < lines.size(); ++i) {
        switch (action(random)) {
        case 0:
            break; // removed
        case 1:
            out << "changed " + lines[i];
            break;
        case 2:
            out << "inserted " + QByteArray::number(i) << lines[i];
            break;
        default:
            out << lines[i];
        }
    }
    return out.join('\n') + '\n';
}

// What the plain model says of one side of one block: the rows it spans show the hunk's lines of
// that side and nothing else; an empty side stands between the rows before and after its place.
::testing::AssertionResult sideAgrees(const std::vector<DisplayRow>& rows, RowRange span, std::int64_t start,
    std::int64_t count, bool fluid)
{
    std::vector<std::int64_t> shown;
    for (std::int64_t row = span.lowerBound; row < span.upperBound; ++row) {
        if (row < 0 || row >= std::int64_t(rows.size()))
            return ::testing::AssertionFailure() << "row " << row << " outside " << rows.size() << " rows";
        if (const auto line = rows[std::size_t(row)].line())
            shown.push_back(*line);
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t line = start; line < start + count; ++line)
        expected.push_back(line);
    if (shown != expected)
        return ::testing::AssertionFailure() << "rows [" << span.lowerBound << ", " << span.upperBound << ") show "
                                             << ::testing::PrintToString(shown) << ", the change has lines "
                                             << ::testing::PrintToString(expected);
    if (fluid && count == 0 && !span.isEmpty())
        return ::testing::AssertionFailure() << "an empty side spans rows in the fluid layout";
    // The rows around the band show the lines around the change.
    for (std::int64_t row = 0; row < span.lowerBound && row < std::int64_t(rows.size()); ++row)
        if (const auto line = rows[std::size_t(row)].line(); line && *line >= start)
            return ::testing::AssertionFailure() << "row " << row << " above the band shows line " << *line;
    for (std::int64_t row = std::max<std::int64_t>(span.upperBound, 0); row < std::int64_t(rows.size()); ++row)
        if (const auto line = rows[std::size_t(row)].line(); line && *line < start + count)
            return ::testing::AssertionFailure() << "row " << row << " below the band shows line " << *line;
    return ::testing::AssertionSuccess();
}

TEST_F(RibbonSweepTest, BandsJoinTheRowsOfTheirChangeThroughScrollsLayoutsSwapsWrapsAndFolds)
{
    constexpr unsigned start = 20261217;
    std::mt19937 random(start);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(900, 300);
    for (int pair = 0; pair < 10; ++pair) {
        const QByteArray left = generatedFile(random, 60 + int(random() % 60));
        const QByteArray right = editedFile(random, left);
        auto model = loadedModel(left, right);
        ASSERT_TRUE(model);
        auto* editor = new DiffSplitEditor(*model, settings, {}, &window);
        editor->resize(900, 300);
        window.show();
        editor->show(); // a child made after the window was shown stays hidden until shown itself
        DiffSplitView* split = editor->splitView();
        ASSERT_TRUE(split);
        const auto settle = [&] {
            EXPECT_TRUE(testing::waitUntil([&] { return !model->isLoading(); }));
            editor->updateNow();
            // Wrapped rows are measured in the background: the bands are checked once both are in.
            EXPECT_TRUE(testing::waitUntil([&] {
                return !split->leftPane()->isMeasuringInBackground() && !split->rightPane()->isMeasuringInBackground();
            }));
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        };
        PaintWatch painted(*split->ribbon());
        // Painted once while watched; from then on every change must paint again.
        split->ribbon()->update();
        settle();
        std::vector<QString> steps;
        for (int step = 0; step < 40; ++step) {
            switch (random() % 8) {
            case 0:
            case 1: {
                DiffTextView* text = (random() % 2 ? split->leftPane() : split->rightPane())->textView();
                QScrollBar* bar = text->verticalScrollBar();
                bar->setValue(int(random() % std::uint32_t(bar->maximum() + 1)));
                steps.push_back(QStringLiteral("scroll %1 to %2").arg(text->objectName()).arg(bar->value()));
                break;
            }
            case 2:
                model->setViewMode(model->viewMode() == DiffViewMode::fluid ? DiffViewMode::blocks : DiffViewMode::fluid);
                steps.push_back(QStringLiteral("layout"));
                break;
            case 3:
                model->swapSides();
                steps.push_back(QStringLiteral("swap"));
                break;
            case 4:
                model->setSoftWrap(!model->softWrap());
                steps.push_back(QStringLiteral("wrap %1").arg(model->softWrap()));
                break;
            case 5:
                model->setCollapseUnchanged(!model->collapseUnchanged());
                steps.push_back(QStringLiteral("collapse %1").arg(model->collapseUnchanged()));
                break;
            default: {
                const auto document = split->leftPane()->loadedDocument();
                if (!document || document->folds.empty()) {
                    model->setAllFoldsOpen(false);
                    steps.push_back(QStringLiteral("close all folds"));
                    break;
                }
                const FoldRow& fold = document->folds[random() % document->folds.size()];
                model->setFoldOpen(fold.id, true);
                model->rebuildDocuments();
                steps.push_back(QStringLiteral("open fold %1").arg(fold.id));
                break;
            }
            }
            settle();

            const bool fluid = model->viewMode() == DiffViewMode::fluid;
            const RibbonView* ribbon = split->ribbon();
            const DiffTextView* leftText = split->leftPane()->textView();
            const DiffTextView* rightText = split->rightPane()->textView();
            const auto trace = [&] {
                return QStringLiteral("start %1, pair %2, steps: %3").arg(start).arg(pair).arg(QStringList(steps.begin(), steps.end()).join(u", "));
            };
            SCOPED_TRACE(trace().toStdString());
            ASSERT_EQ(ribbon->blocks, model->displayedBlocks(fluid)) << "the ribbon shows the blocks of this comparison";
            ASSERT_EQ(ribbon->showsConnectors, fluid);
            // What is on screen is what the ribbon would draw now: no band left where it was.
            QCoreApplication::processEvents();
            ASSERT_TRUE(painted.last);
            ASSERT_TRUE(*painted.last == drawnNow(*ribbon)) << "the ribbon on screen is stale";
            // The gutters number exactly the file's lines: each once, in order, a closed fold's run
            // skipped as a whole, filler rows blank.
            for (const DiffPaneView* owner : { split->leftPane(), split->rightPane() }) {
                const bool showsLeftFile = (owner == split->leftPane()) != model->arePanesSwapped();
                const std::int64_t fileLines = (showsLeftFile ? left : right).count('\n');
                const auto& rows = owner->ruler()->rows();
                ASSERT_EQ(rows, owner->textView()->rows()) << "the gutter numbers the rows the text shows";
                std::int64_t next = 0;
                std::size_t fold = 0;
                const auto& folds = owner->ruler()->documentFolds();
                for (std::int64_t row = 0; row < std::int64_t(rows.size()); ++row) {
                    if (fold < folds.size() && folds[fold].gapRows.lowerBound == row) {
                        next += folds[fold].lineCount;
                        row = folds[fold].gapRows.upperBound - 1;
                        ++fold;
                        continue;
                    }
                    if (const auto line = rows[std::size_t(row)].line()) {
                        ASSERT_EQ(*line, next) << "row " << row << " of the " << owner->textView()->objectName().toStdString();
                        ++next;
                    }
                }
                ASSERT_EQ(next, fileLines) << owner->textView()->objectName().toStdString();
            }
            for (std::size_t index = 0; index < ribbon->blocks.size(); ++index) {
                const ChangeBlock& block = ribbon->blocks[index];
                ASSERT_TRUE(sideAgrees(leftText->rows(), block.leftRows, block.hunk.beforeStart, block.hunk.beforeCount, fluid))
                    << "left side of block " << index;
                ASSERT_TRUE(sideAgrees(rightText->rows(), block.rightRows, block.hunk.afterStart, block.hunk.afterCount, fluid))
                    << "right side of block " << index;
                // The band's ends stand where the panes place the rows now.
                const RibbonView::Edges edges = RibbonView::edges(block, ribbon->leftGeometry, ribbon->rightGeometry,
                    leftText->verticalOffset(), rightText->verticalOffset(), ribbon->textInset);
                const auto onScreen = [](const DiffTextView* text, std::int64_t row) {
                    return text->rowGeometry().top(row) + text->textInsetHeight() - text->verticalOffset();
                };
                ASSERT_DOUBLE_EQ(edges.aTop, onScreen(leftText, block.leftRows.lowerBound)) << "block " << index;
                ASSERT_DOUBLE_EQ(edges.aBottom, onScreen(leftText, block.leftRows.upperBound)) << "block " << index;
                ASSERT_DOUBLE_EQ(edges.bTop, onScreen(rightText, block.rightRows.lowerBound)) << "block " << index;
                ASSERT_DOUBLE_EQ(edges.bBottom, onScreen(rightText, block.rightRows.upperBound)) << "block " << index;
            }
        }
        delete editor;
    }
}

} // namespace
} // namespace tavlon
