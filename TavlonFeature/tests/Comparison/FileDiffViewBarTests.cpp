/*
 * Checks how a comparison view wires its bottom bar and toolbar to a set of operations, then runs
 * the compare-again operation on a model with no view at all.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QMainWindow>

#include "../Windows/FakeAlertPresenter.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/ComparisonToolbar.h"
#include "Comparison/FileDiffView.h"
#include "ComparisonModelFixture.h"

using namespace tavlon;
using tavlon::testing::ComparisonModelTest;
using tavlon::testing::FakeAlertPresenter;

namespace {

using FileDiffViewBarTest = ComparisonModelTest;

TEST_F(FileDiffViewBarTest, TheViewHostsTheBarAndTheToolbarAndPassesItsOperations)
{
    auto model = loadedModel("a\nb\nc\nd\n", "A\nb\nc\nD\n");
    FakeAlertPresenter alerts;
    FileDiffView::Options options;
    options.alerts = &alerts;
    FileDiffView::Operations operations = FileDiffView::Operations::of(*model);
    QList<bool> steps;
    // Recording the call instead of moving the selection shows that the click reaches the
    // operation passed in, and with which wrap value.
    operations.selectNextChange = [&](bool wrap) {
        steps.append(wrap);
        return true;
    };
    operations.canApplyChange = [](DiffPane pane) { return pane == DiffPane::right; };
    options.operations = operations;
    // Declared after the model, the alerts and the recorded steps, so the window and the view it
    // owns are destroyed before the objects they refer to.
    QMainWindow window;
    auto* view = new FileDiffView(*model, settings, options);
    window.setCentralWidget(view);
    window.resize(900, 400);
    window.show();
    view->refresh();

    ComparisonBottomBar* bar = view->comparisonBottomBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(view->bottomBarContent(), bar);
    bar->refresh();
    EXPECT_EQ(bar->positionText()->toolTip(), QStringLiteral("Change 1 of 2"));
    bar->nextStepper()->click();
    EXPECT_EQ(steps, QList<bool> { true }); // steppers wrap
    ASSERT_TRUE(view->toolbar());
    EXPECT_EQ(view->toolbar()->viewModeControl()->mode(), model->viewMode());

    // Replacing the content drops the bar.
    view->setBottomBarContent(new QWidget);
    EXPECT_EQ(view->comparisonBottomBar(), nullptr);
}

TEST_F(FileDiffViewBarTest, CompareAgainComparesTheEditedTextWithoutWritingAndKeepsTheChange)
{
    const QString leftPath = folder.write("left.txt", "a\nb\nc\nd\n");
    auto model = makeModel(leftPath, folder.write("right.txt", "A\nb\nc\nD\n"));
    ASSERT_TRUE(loadAndWait(*model));
    model->selectNextChange(false);
    ASSERT_EQ(model->currentBlockIndex(), std::optional<std::int64_t>(1));
    // The pending bytes turn the left d into D, matching the right file, so only a against A still
    // differs and two blocks become one.
    model->setPendingData(QByteArray("a\nb\nc\nD\n"), DiffPane::left);
    model->setDirty(true, DiffPane::left);
    FileDiffView::Operations::of(*model).compareAgain();
    ASSERT_TRUE(waitForLoad(*model));
    EXPECT_EQ(model->changeBlockCount(), 1); // the edited left text was compared
    EXPECT_EQ(folder.read("left.txt"), QByteArray("a\nb\nc\nd\n")); // nothing written
    // The panes were never swapped, so the left pane marked dirty above is also the original left
    // file.
    EXPECT_TRUE(model->isOriginalLeftDirty());
}

} // namespace
