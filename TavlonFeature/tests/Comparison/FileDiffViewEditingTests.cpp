#include <gtest/gtest.h>

#include "Comparison/FileDiffView.h"
#include "EditableComparisonFixture.h"

using namespace tavlon;

using FileDiffViewEditing = tavlon::testing::EditableComparison;

// The view asks the model which panes may be edited and saves through it.
TEST_F(FileDiffViewEditing, PanesOfUserFilesAreEditableAndSaveThroughTheModel)
{
    const QString left = write("left.txt", "one\ntwo\n");
    const QString right = write("right.txt", "one\n2\n");
    auto model = makeModel(left, right);
    ASSERT_TRUE(loadAndWait(*model));
    FileDiffView view(*model, settings);
    EXPECT_TRUE(view.editState(DiffPane::left).isEditable);
    EXPECT_TRUE(view.editState(DiffPane::right).isEditable);

    model->swapSides();
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_EQ(view.editState(DiffPane::left).isDirty, model->isOriginalRightDirty());

    const auto operations = FileDiffView::Operations::of(*model);
    ASSERT_TRUE(operations.save && operations.revert && operations.saveDirtyPanes && operations.reloadFromDisk);
    EXPECT_TRUE(operations.saveDirtyPanes()); // nothing dirty: nothing to refuse
}
