// The side-by-side editor's two panes scrolled in step, against the alignment: after every step of
// a generated sequence (scrolling either pane, a jump to a change or a line, the layout switched,
// wrapping, folds opening and closing, the editor resized, the sides swapped) the pane the user
// scrolled last still stands where it was put, and the other one shows what the alignment puts
// beside it: in the blocks layout the same row at the same height, in the fluid layout the middle
// of its view where the fluid map sends the middle of the other's.
#include "../Comparison/ComparisonModelFixture.h"

#include "Comparison/DiffSplitEditor.h"
#include "Comparison/FileDiffView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/FluidScrollMap.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/ScrollSyncCoordinator.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollBar>

#include <random>

namespace tavlon {
namespace {

class ScrollSyncSweep : public testing::ComparisonModelTest { };

QByteArray generatedFile(std::mt19937& random, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += "line " + QByteArray::number(static_cast<int>(random() % 10));
        if (random() % 8 == 0)
            text += ' ' + QByteArray(150 + static_cast<int>(random() % 200), 'x'); // wraps onto several rows
        text += '\n';
    }
    return text;
}

QByteArray editedFile(std::mt19937& random, const QByteArray& left)
{
    QList<QByteArray> lines = left.split('\n');
    lines.removeLast();
    QList<QByteArray> out;
    for (int i = 0; i < lines.size(); ++i) {
        switch (random() % 20) {
        case 0:
            break;
        case 1:
            out << "changed " + lines[i];
            break;
        case 2:
            for (int k = 0; k < 1 + static_cast<int>(random() % 6); ++k)
                out << "inserted " + QByteArray::number(k) + (k % 3 == 0 ? ' ' + QByteArray(220, 'y') : QByteArray());
            out << lines[i];
            break;
        default:
            out << lines[i];
        }
    }
    return out.join('\n') + '\n';
}

// Where the alignment puts the target beside the source, within the target's scroll range.
double expectedTargetY(const DiffTextView& source, const DiffTextView& target, bool sourceIsRight,
    const std::optional<FluidScrollMap>& map)
{
    const double y = map ? ScrollSyncCoordinator::fluidTargetY(*map, sourceIsRight, source.verticalOffset(),
                               source.viewport()->height(), target.viewport()->height(),
                               ScrollSyncCoordinator::documentHeight(target))
                         : ScrollSyncCoordinator::alignedTargetY(source, target);
    return std::clamp(y, double(target.verticalScrollBar()->minimum()), double(target.verticalScrollBar()->maximum()));
}

TEST_F(ScrollSyncSweep, thePanesStayInStepThroughScrollsJumpsLayoutsWrapsFoldsResizesAndSwaps)
{
    constexpr std::uint32_t start = 20261217;
    std::mt19937 random(start);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(900, 320);
    for (int pair = 0; pair < 8; ++pair) {
        const QByteArray left = generatedFile(random, 80 + static_cast<int>(random() % 80));
        const QByteArray right = editedFile(random, left);
        auto model = loadedModel(left, right);
        ASSERT_TRUE(model);
        model->setSoftWrap(random() % 2 == 0);
        // Deleted before the model, also when an assertion ends the pair early.
        std::unique_ptr<FileDiffView> view = std::make_unique<FileDiffView>(*model, settings, &window);
        view->resize(900, 320);
        window.show();
        view->show();
        view->refresh();
        DiffSplitView* split = nullptr;
        const auto settle = [&] {
            EXPECT_TRUE(testing::waitUntil([&] { return !model->isLoading(); }));
            view->refresh();
            auto* editor = qobject_cast<DiffSplitEditor*>(view->editor());
            ASSERT_TRUE(editor);
            editor->updateNow();
            split = editor->splitView();
            ASSERT_TRUE(split);
            EXPECT_TRUE(testing::waitUntil([&] {
                return !split->leftPane()->isMeasuringInBackground() && !split->rightPane()->isMeasuringInBackground();
            }));
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
        };
        settle();

        std::vector<QString> steps;
        // The pane whose place the user (or a jump) set last; the other one follows it.
        bool sourceIsRight = false;
        for (int step = 0; step < 30; ++step) {
            std::optional<int> putAt;
            switch (random() % 10) {
            case 9:
                if (random() % 2) {
                    settings.setTabWidth(1 + static_cast<int>(random() % 8));
                    steps.push_back(QStringLiteral("tab width %1").arg(settings.tabWidth()));
                } else {
                    settings.setFontSize(10 + static_cast<int>(random() % 8));
                    steps.push_back(QStringLiteral("font size %1").arg(settings.fontSize()));
                }
                break;
            case 0:
            case 1:
            case 2: {
                sourceIsRight = random() % 2 == 1;
                DiffTextView* text = (sourceIsRight ? split->rightPane() : split->leftPane())->textView();
                QScrollBar* bar = text->verticalScrollBar();
                bar->setValue(static_cast<int>(random() % std::uint32_t(bar->maximum() + 1)));
                putAt = bar->value();
                steps.push_back(QStringLiteral("scroll %1 to %2").arg(sourceIsRight ? "right" : "left").arg(*putAt));
                break;
            }
            case 3: {
                const std::int64_t blocks = model->changeBlockCount();
                if (blocks > 0) {
                    const std::int64_t index = static_cast<std::int64_t>(random() % blocks);
                    model->selectBlock(index, false);
                    steps.push_back(QStringLiteral("jump to change %1").arg(index));
                    // The reveal scrolls the left pane, or the right one for an insertion in the fluid layout.
                    const auto shown = model->displayedBlocks(model->viewMode() == DiffViewMode::fluid);
                    const ChangeBlock& block = shown[std::size_t(index)];
                    sourceIsRight = model->viewMode() == DiffViewMode::fluid && block.leftRows.isEmpty()
                        && !block.rightRows.isEmpty();
                }
                break;
            }
            case 4:
                model->setViewMode(model->viewMode() == DiffViewMode::fluid ? DiffViewMode::blocks : DiffViewMode::fluid);
                steps.push_back(QStringLiteral("layout %1").arg(model->viewMode() == DiffViewMode::fluid ? "fluid" : "blocks"));
                break;
            case 5:
                model->setSoftWrap(!model->softWrap());
                steps.push_back(QStringLiteral("wrap %1").arg(model->softWrap()));
                break;
            case 6:
                model->setCollapseUnchanged(!model->collapseUnchanged());
                steps.push_back(QStringLiteral("collapse %1").arg(model->collapseUnchanged()));
                break;
            case 7: {
                const int width = 500 + static_cast<int>(random() % 600);
                const int height = 200 + static_cast<int>(random() % 300);
                window.resize(width, height);
                view->resize(width, height);
                steps.push_back(QStringLiteral("resize to %1x%2").arg(width).arg(height));
                break;
            }
            default:
                model->swapSides();
                steps.push_back(QStringLiteral("swap"));
                break;
            }
            settle();
            SCOPED_TRACE(QStringLiteral("start %1, pair %2, steps: %3")
                             .arg(start)
                             .arg(pair)
                             .arg(QStringList(steps.begin(), steps.end()).join(u", "))
                             .toStdString());

            // The current change is marked in both panes, whatever reloaded them.
            const bool fluidNow = model->viewMode() == DiffViewMode::fluid;
            const std::vector<ChangeBlock> shownBlocks = model->displayedBlocks(fluidNow);
            const std::optional<std::int64_t> current = model->currentBlockIndex();
            const bool marked = current && *current >= 0 && *current < std::ssize(shownBlocks);
            EXPECT_EQ(split->leftPane()->ruler()->currentBlockRows(),
                marked ? std::optional(shownBlocks[std::size_t(*current)].leftRows) : std::nullopt);
            EXPECT_EQ(split->rightPane()->ruler()->currentBlockRows(),
                marked ? std::optional(shownBlocks[std::size_t(*current)].rightRows) : std::nullopt);

            const DiffTextView& leftText = *split->leftPane()->textView();
            const DiffTextView& rightText = *split->rightPane()->textView();
            const DiffTextView& source = sourceIsRight ? rightText : leftText;
            const DiffTextView& target = sourceIsRight ? leftText : rightText;
            // No echo moved the pane the user scrolled.
            if (putAt) {
                ASSERT_EQ(source.verticalScrollBar()->value(), *putAt) << "the scrolled pane moved on its own";
            }
            const bool fluid = model->viewMode() == DiffViewMode::fluid;
            ASSERT_EQ(split->sync()->fluidMap.has_value(), fluid);
            std::optional<FluidScrollMap> map;
            if (fluid) {
                map = FluidScrollMap(model->displayedBlocks(true), leftText.rowGeometry(), rightText.rowGeometry());
            } else {
                ASSERT_EQ(leftText.rowGeometry(), rightText.rowGeometry()) << "block rows differ in height";
            }
            // Either pane may have been placed last by a reveal or by holding its top row: one of the
            // two directions must hold.
            const double forward = expectedTargetY(source, target, sourceIsRight, map);
            const double backward = expectedTargetY(target, source, !sourceIsRight, map);
            const bool targetFollows = std::abs(target.verticalOffset() - forward) <= 1.0;
            const bool sourceFollows = !putAt && std::abs(source.verticalOffset() - backward) <= 1.0;
            ASSERT_TRUE(targetFollows || sourceFollows)
                << "left at " << leftText.verticalOffset() << ", right at " << rightText.verticalOffset()
                << "; the alignment puts the " << (sourceIsRight ? "left" : "right") << " pane at " << forward
                << " (or the other at " << backward << ")";
        }
    }
}

} // namespace
} // namespace tavlon
