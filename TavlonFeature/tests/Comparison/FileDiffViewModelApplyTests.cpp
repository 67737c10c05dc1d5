// Applying changes, typing, saving and reverting in a two-file comparison, against what is on disk
// and against the comparison computed afresh: the change applied is always one the panes show, and
// nothing applied or typed is lost to a comparison or a save running meanwhile.

#include <gtest/gtest.h>

#include "EditableComparisonFixture.h"
#include "SaveHold.h"
#include "Support/AtomicFile.h"

using namespace tavlon;
using tavlon::testing::EditableComparison;
using tavlon::testing::FakeEditor;
using tavlon::testing::waitUntil;

namespace {

class FileDiffViewModelApplying : public EditableComparison { };

// The lines a pane's document shows, filler rows left out.
QStringList shownLines(const FileDiffViewModel& model, DiffPane pane)
{
    const std::shared_ptr<const PaneDocument>& document
        = pane == DiffPane::left ? model.leftDocument() : model.rightDocument();
    return document ? PaneEditing::editedLines(*document, [](const FoldRow&) { return QStringList(); }) : QStringList();
}

} // namespace

// A change applied starts a comparison of the new text; until it lands the blocks on screen are
// those of the text before. Stepping to another of them then and applying it would rebuild the
// side from the text before the first apply: the first one would be gone.
TEST_F(FileDiffViewModelApplying, NoChangeIsAppliedFromTheBlocksOfAComparisonBeingReplaced)
{
    auto model = makeModel(write("a.txt", "a\nB\nc\nd\nE\nf\n"), write("b.txt", "a\nb\nc\nd\ne\nf\n"));
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->changeBlockCount(), 2);
    ASSERT_TRUE(model->applyChange(DiffPane::right));
    // The main thread has not run its events: the comparison of the applied change is held there.
    ASSERT_TRUE(model->isLoading());
    model->selectBlock(1, false);
    EXPECT_FALSE(model->canApplyChange(DiffPane::right));
    EXPECT_FALSE(model->applyChange(DiffPane::right));
    EXPECT_FALSE(model->applyChange(DiffPane::left));

    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\ne\nf\n");
    EXPECT_FALSE(model->isOriginalLeftDirty());
    ASSERT_EQ(model->changeBlockCount(), 1);
    // Once it landed, the change left is applied on top of the first.
    ASSERT_TRUE(model->applyChange(DiffPane::right));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\nE\nf\n");
    EXPECT_EQ(model->changeBlockCount(), 0);
}

// Until the comparison of an applied change lands, the pane of its side still shows the text
// before it: nothing read back from that pane may stand for the side then. Keys typed into the
// other pane, and a revert of the side, come in that window.
TEST_F(FileDiffViewModelApplying, ThePaneOfAnAppliedChangeIsNotReadBackBeforeItShowsIt)
{
    const QByteArray left = "a\nB\nc\nd\nE\nf\n";
    const QByteArray right = "a\nb\nc\nd\ne\nf\n";
    {
        SCOPED_TRACE("keys typed into the other pane");
        auto model = makeModel(write("a.txt", left), write("b.txt", right));
        ASSERT_TRUE(loadAndWait(*model));
        FakeEditor editor;
        editor.attach(*model);
        ASSERT_TRUE(model->applyChange(DiffPane::right));
        ASSERT_TRUE(model->isLoading());
        editor.type(*model, DiffPane::left, { "a", "B", "c", "d", "E", "f", "typed" });
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\ne\nf\n");
        EXPECT_EQ(model->pendingLeftData(), "a\nB\nc\nd\nE\nf\ntyped\n");
        EXPECT_EQ(shownLines(*model, DiffPane::right), QStringList({ "a", "B", "c", "d", "e", "f" }));
        EXPECT_EQ(model->changeBlockCount(), 2);
    }
    {
        SCOPED_TRACE("the side reverted");
        auto model = makeModel(write("a2.txt", left), write("b2.txt", right));
        ASSERT_TRUE(loadAndWait(*model));
        FakeEditor editor;
        editor.attach(*model);
        ASSERT_TRUE(model->applyChange(DiffPane::right));
        ASSERT_TRUE(model->isLoading());
        model->revert(DiffPane::right);
        ASSERT_TRUE(settle(*model));
        // Clean, and showing the file as it is on disk: not the change the revert discarded.
        EXPECT_FALSE(model->isOriginalRightDirty());
        EXPECT_FALSE(model->pendingRightData());
        EXPECT_EQ(shownLines(*model, DiffPane::right), QStringList({ "a", "b", "c", "d", "e", "f" }));
        EXPECT_EQ(model->changeBlockCount(), 2);
    }
}

// A change applied to a side while that side is being saved is no part of what the save writes:
// the save's end must not take it for saved, nor read it back from a pane that does not show it
// yet. The comparison of the applied change may land before the save ends or after it.
TEST_F(FileDiffViewModelApplying, AChangeAppliedWhileItsSideIsSavedIsNeitherLostNorTakenForSaved)
{
    enum class Lands { beforeTheSaveEnds, afterTheSaveEnds };
    int index = 0;
    for (const Lands lands : { Lands::beforeTheSaveEnds, Lands::afterTheSaveEnds }) {
        SCOPED_TRACE(index);
        const QString name = QStringLiteral("b%1.txt").arg(index++);
        auto model = makeModel(write("a.txt", "a\nB\nc\nd\nE\nf\n"), write(name, "a\nb\nc\nd\ne\nf\n"));
        ASSERT_TRUE(loadAndWait(*model));
        // The panes as the view shows them: each reads back the document it was last given.
        FakeEditor editor;
        editor.attach(*model);
        ASSERT_TRUE(model->applyChange(DiffPane::right));
        ASSERT_TRUE(settle(*model));
        ASSERT_EQ(model->changeBlockCount(), 1);

        std::optional<bool> saved;
        bool applied = false;
        {
            tavlon::testing::SaveHold hold(path(name), SaveStep::written);
            model->startSave(DiffPane::right, ChangedFileSave::refuse, [&saved](bool written) { saved = written; });
            ASSERT_TRUE(hold.reached());
            applied = model->applyChange(DiffPane::right);
            if (lands == Lands::beforeTheSaveEnds) {
                ASSERT_TRUE(settle(*model));
                hold.release();
            } else {
                // The save's outcome is taken at once, the comparison's result still queued.
                hold.release();
                model->finishSaving();
                ASSERT_TRUE(saved.has_value());
            }
        }
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
        EXPECT_TRUE(*saved);
        ASSERT_TRUE(settle(*model));
        // The save wrote the text it was asked for.
        EXPECT_EQ(read(name), "a\nB\nc\nd\ne\nf\n");
        if (applied) {
            EXPECT_TRUE(model->isOriginalRightDirty());
            EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\nE\nf\n");
            EXPECT_EQ(model->changeBlockCount(), 0);
        } else {
            // Refused: the change is still there to apply once the save is done.
            EXPECT_FALSE(model->isOriginalRightDirty());
            ASSERT_EQ(model->changeBlockCount(), 1);
            ASSERT_TRUE(model->applyChange(DiffPane::right));
            ASSERT_TRUE(settle(*model));
            EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\nE\nf\n");
        }
        ASSERT_TRUE(model->save(DiffPane::right));
        EXPECT_EQ(read(name), "a\nB\nc\nd\nE\nf\n");
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->changeBlockCount(), 0);
    }
}
