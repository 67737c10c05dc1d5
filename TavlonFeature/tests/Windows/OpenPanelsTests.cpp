/*
 * Drives the file, folder and save pickers through FakePanels, which plays back queued answers and
 * keeps a record of the panels it was asked to show. A test queues answers, runs a picker, then
 * checks the recorded panels and what the SessionStore now holds. Answers are used up in order,
 * and a panel that finds none left counts as cancelled, so an empty queue is how the tests cancel.
 * The merge and pane-saving fixtures build on the first one, adding input files or a fake model.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <optional>

#include "ScratchTestSupport.h"
#include "Sessions/ScratchComparison.h"
#include "Chrome/CompareFilePicker.h"
#include "Windows/GitReviewPicker.h"
#include "Windows/MergeFilePicker.h"
#include "Chrome/PaneSavePicker.h"
#include "FakePanels.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

class OpenPanelsTest : public ::testing::Test {
protected:
    // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. With no tab or no session the result is an empty request, so the
    // caller's comparison fails instead of the test reading a missing element. With several tabs
    // the count fails but the first tab's request is still returned.
    ComparisonRequest onlyRequest() const
    {
        EXPECT_EQ(store->tabs().size(), 1);
        return store->tabs().isEmpty() || !store->tabs().first().session ? ComparisonRequest {}
                                                                         : store->tabs().first().session->request;
    }

    // The override has to be in place before the store is made and is destroyed after it, so keep
    // this order.
    ApplicationFoldersOverride folders;
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    FakePanels panels;
    TempFolder items;
};

// Comparing -----------------------------------------------------------------------------------

TEST_F(OpenPanelsTest, ThreePicksCompareTheFirstTwoAndAreRecorded)
{
    const QString a = items.write("a.txt", "a"), b = items.write("b.txt", "b"), c = items.write("c.txt", "c");
    // The outer list has one entry per panel and the inner one holds the paths picked in that
    // panel, so this is a single answer of three paths. The third, c, takes no part in the
    // request, and no second panel follows.
    panels.openAnswers = { { a, b, c } };

    CompareFilePicker::pickAndCompare(*store, panels);

    ASSERT_EQ(panels.openPanels.size(), 1);
    const OpenPanel& first = panels.openPanels.first();
    EXPECT_EQ(first.message, "Choose Two Files to Compare");
    EXPECT_EQ(first.prompt, "Compare");
    EXPECT_TRUE(first.canChooseFiles && first.canChooseFolders && first.allowsMultipleSelection);
    EXPECT_EQ(first.startFolder, std::nullopt);
    EXPECT_EQ(onlyRequest(), ComparisonRequest::fileDiff(a, b));
    ASSERT_EQ(store->recents().items().size(), 1);
    EXPECT_EQ(store->recents().items().first().request, ComparisonRequest::fileDiff(a, b));
}

TEST_F(OpenPanelsTest, TwoFoldersCompareAsFoldersAndAFolderWithAFileAsFiles)
{
    const QString left = QDir(items.path()).filePath("left"), right = QDir(items.path()).filePath("right");
    QDir().mkpath(left);
    QDir().mkpath(right);
    const QString file = items.write("file.txt", "x");

    panels.openAnswers = { { left, right } };
    CompareFilePicker::pickAndCompare(*store, panels);
    // The request carries a trailing slash for a picked folder, although the answer had none. In
    // the mixed case below the folder keeps that slash even though the request is a file diff.
    EXPECT_EQ(store->activeSession()->request, ComparisonRequest::folderDiff(left + "/", right + "/"));

    panels.openAnswers = { { left, file } };
    CompareFilePicker::pickAndCompare(*store, panels);
    EXPECT_EQ(store->activeSession()->request, ComparisonRequest::fileDiff(left + "/", file));
}

TEST_F(OpenPanelsTest, OnePickAsksForTheSecondInItsFolder)
{
    const QString a = items.write("one/a.txt", "a"), b = items.write("two/b.txt", "b");
    // Two entries mean two panels with one pick each: a from "one", then b from "two". The second
    // panel has to start in "one", the folder of the pick already made.
    panels.openAnswers = { { a }, { b } };

    CompareFilePicker::pickAndCompare(*store, panels);

    ASSERT_EQ(panels.openPanels.size(), 2);
    const OpenPanel& second = panels.openPanels.at(1);
    EXPECT_EQ(second.message, "Choose the Second File");
    EXPECT_EQ(second.prompt, "Compare");
    EXPECT_TRUE(second.canChooseFiles && second.canChooseFolders);
    EXPECT_FALSE(second.allowsMultipleSelection);
    EXPECT_EQ(second.startFolder, items.filePath("one"));
    EXPECT_EQ(onlyRequest(), ComparisonRequest::fileDiff(a, b));
}

TEST_F(OpenPanelsTest, CancellingEitherComparePanelOpensNothing)
{
    CompareFilePicker::pickAndCompare(*store, panels);
    EXPECT_EQ(panels.openPanels.size(), 1);

    // The first run ended at its only panel. This run has an answer for the first panel and none
    // for the second, so it shows two more. The record is kept across both calls, hence 1 + 2 = 3.
    panels.openAnswers = { { items.write("a.txt", "a") } };
    CompareFilePicker::pickAndCompare(*store, panels);
    EXPECT_EQ(panels.openPanels.size(), 3);

    EXPECT_TRUE(store->tabs().isEmpty());
    EXPECT_TRUE(store->recents().items().isEmpty());
}

// Replacing a side ----------------------------------------------------------------------------

TEST_F(OpenPanelsTest, ReplacingTheLeftSideOfAScratchPairKeepsOnlyTheRightCaption)
{
    const auto scratch = ScratchComparison::make("left", "right");
    ASSERT_TRUE(scratch.has_value());
    const QUuid oldSession
        = store->openUnrecorded(*scratch, ScratchComparison::labels(), false, SideOrigins::userNamed());
    const QUuid tabID = store->tabs().first().id;
    // The tab is renamed through its session ID, not its tab ID. The name has to survive the
    // replacement below, which puts a new session into the same tab.
    store->renameTab(oldSession, QStringLiteral("Notes"));
    const QString chosen = items.write("chosen.txt", "new");
    panels.openAnswers = { { chosen } };

    CompareFilePicker::replaceSide(DiffPane::left, *store->activeSession(), *store, panels);

    ASSERT_EQ(panels.openPanels.size(), 1);
    const OpenPanel& panel = panels.openPanels.first();
    EXPECT_EQ(panel.message, "Choose the Left File");
    EXPECT_EQ(panel.prompt, "Compare");
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canChooseFolders || panel.allowsMultipleSelection);

    ASSERT_EQ(store->tabs().size(), 1);
    const ComparisonSession session = *store->tabs().first().session;
    EXPECT_EQ(store->tabs().first().id, tabID);
    EXPECT_NE(session.id, oldSession);
    EXPECT_EQ(session.request, ComparisonRequest::fileDiff(chosen, scratch->sideURLs().second));
    // The left caption belonged to the scratch text that has been replaced, so it is cleared,
    // while the right one still fits its untouched file. The pair Left/Right becomes none/Right.
    EXPECT_EQ(session.labels, ComparisonLabels::make(std::nullopt, QStringLiteral("Right"), std::nullopt));
    EXPECT_EQ(session.customName, QStringLiteral("Notes"));
    EXPECT_TRUE(store->recents().items().isEmpty());
}

TEST_F(OpenPanelsTest, ReplacingTheRightSideOfAPlainPairDropsItsCaptions)
{
    const QString a = items.write("a.txt", "a"), b = items.write("b.txt", "b"), c = items.write("c.txt", "c");
    // Unlike scratch captions, these all go: "Before" is dropped although the left file stays, and
    // so is the title.
    store->open(ComparisonRequest::fileDiff(a, b), ComparisonLabels::make("Before", "After", "Title"));
    panels.openAnswers = { { c } };

    CompareFilePicker::replaceSide(DiffPane::right, *store->activeSession(), *store, panels);

    EXPECT_EQ(panels.openPanels.first().message, "Choose the Right File");
    EXPECT_EQ(store->activeSession()->request, ComparisonRequest::fileDiff(a, c));
    EXPECT_TRUE(store->activeSession()->labels.isEmpty());
    EXPECT_EQ(store->recents().items().size(), 1); // only the opening
}

TEST_F(OpenPanelsTest, ReplacingASideOfAnythingButAFilePairAsksNothing)
{
    const QList<ComparisonRequest> requests = {
        ComparisonRequest::folderDiff("/work/l", "/work/r"),
        ComparisonRequest::merge("/work/b", "/work/l", "/work/r", "/work/o", QUuid::createUuid()),
        ComparisonRequest::gitChanges("/work/repo", GitDiffScope::workingTree()),
        ComparisonRequest::pairsReview("/work/review.json"),
    };
    // An answer is queued on purpose. With an empty queue a panel shown by mistake would merely be
    // cancelled and the session would stay the same; with this one it would replace a side.
    panels.openAnswers = { { items.write("x.txt", "x") } };
    for (const ComparisonRequest& request : requests) {
        store->open(request);
        // A copy, so the ID to compare with stays that of the session before the call.
        const ComparisonSession before = *store->activeSession();
        CompareFilePicker::replaceSide(DiffPane::left, before, *store, panels);
        EXPECT_EQ(store->activeSession()->id, before.id) << request.title().toStdString();
    }
    EXPECT_TRUE(panels.openPanels.isEmpty());
}

TEST_F(OpenPanelsTest, CancellingTheReplacePanelChangesNothing)
{
    // Nothing is queued, so the panel is cancelled. An unchanged session ID shows that no
    // replacement session was made, since a replacement brings a new ID.
    store->open(ComparisonRequest::fileDiff("/work/a", "/work/b"));
    const QUuid before = *store->activeSessionID();
    CompareFilePicker::replaceSide(DiffPane::left, *store->activeSession(), *store, panels);
    EXPECT_EQ(store->activeSessionID(), before);
}

// Review --------------------------------------------------------------------------------------

TEST_F(OpenPanelsTest, ReviewPickerOpensTheWorkingTreeOfTheChosenFolder)
{
    // This call is cancelled but its panel is still recorded, which is why two panels are expected
    // below and the answered one is the last.
    GitReviewPicker::pickAndReview(*store, panels);
    EXPECT_TRUE(store->tabs().isEmpty());

    panels.openAnswers = { { items.path() } };
    GitReviewPicker::pickAndReview(*store, panels);

    ASSERT_EQ(panels.openPanels.size(), 2);
    const OpenPanel& panel = panels.openPanels.last();
    EXPECT_EQ(panel.message, "Choose a Git Repository to Review");
    EXPECT_EQ(panel.prompt, "Review");
    EXPECT_TRUE(panel.canChooseFolders);
    EXPECT_FALSE(panel.canChooseFiles || panel.allowsMultipleSelection);
    // The test creates no repository in this folder; the request is opened for the path as picked.
    EXPECT_EQ(onlyRequest(), ComparisonRequest::gitChanges(items.path(), GitDiffScope::workingTree()));
}

// Merge ---------------------------------------------------------------------------------------

class MergePickerTest : public OpenPanelsTest {
protected:
    // Base class members are built first, so items already exists when these initialisers write
    // into it. Each input gets its own folder so that a panel's start folder reveals which earlier
    // pick it came from.
    QString base = items.write("base/base.c", "b");
    QString local = items.write("local/local.c", "l");
    QString remote = items.write("remote/remote.c", "r");
};

TEST_F(MergePickerTest, PanelsStartBesideTheFileBeforeAndTheOutputIsChosenLast)
{
    const QString output = items.filePath("out.c");
    panels.openAnswers = { { base }, { local }, { remote } };
    panels.saveAnswers = { output };

    MergeFilePicker::pickAndMerge(*store, panels);

    ASSERT_EQ(panels.openPanels.size(), 3);
    const QStringList messages
        = { panels.openPanels[0].message, panels.openPanels[1].message, panels.openPanels[2].message };
    EXPECT_EQ(messages,
        QStringList({ "Choose the Base (common ancestor) file", "Choose the Local (ours) file",
            "Choose the Remote (theirs) file" }));
    EXPECT_EQ(panels.openPanels[0].startFolder, std::nullopt);
    // Each start folder comes from the answer just before: base/base.c sends the second panel to
    // "base", and local/local.c sends the third to "local".
    EXPECT_EQ(panels.openPanels[1].startFolder, items.filePath("base"));
    EXPECT_EQ(panels.openPanels[2].startFolder, items.filePath("local"));
    for (const OpenPanel& panel : panels.openPanels) {
        EXPECT_EQ(panel.prompt, "Choose");
        EXPECT_TRUE(panel.canChooseFiles);
        EXPECT_FALSE(panel.canChooseFolders || panel.allowsMultipleSelection);
    }
    ASSERT_EQ(panels.savePanels.size(), 1);
    const SavePanel& save = panels.savePanels.first();
    EXPECT_EQ(save.message, "Choose where to write the merged result (default overwrites the local file)");
    EXPECT_EQ(save.prompt, QStringLiteral("Merge Into"));
    // The save panel goes back to the local file instead of following the last pick, which was the
    // remote one. Folder "local" with the name "local.c" is the local file's own path, so
    // accepting the suggestion overwrites it, as the message says.
    EXPECT_EQ(save.startFolder, items.filePath("local"));
    EXPECT_EQ(save.suggestedName, "local.c");

    const ComparisonRequest request = onlyRequest();
    // The pointer refers into the request, so the request is kept in a variable; onlyRequest
    // returns by value and a temporary would be gone by the next line. A null pointer means
    // another kind of request, and the ASSERT stops before its fields are read.
    const auto* merge = request.as<ComparisonRequest::Merge>();
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(QStringList({ merge->base, merge->local, merge->remote, merge->output }),
        QStringList({ base, local, remote, output }));
    EXPECT_FALSE(merge->jobID.isNull());
}

TEST_F(MergePickerTest, ACancelledOutputPanelWritesOverTheLocalFile)
{
    // Three open answers but no save answer. Cancelling the output panel does not cancel the
    // merge, as cancelling an input panel does; the output falls back to the local path.
    panels.openAnswers = { { base }, { local }, { remote } };
    MergeFilePicker::pickAndMerge(*store, panels);
    const ComparisonRequest request = onlyRequest();
    const auto* merge = request.as<ComparisonRequest::Merge>();
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->output, local);
}

TEST_F(MergePickerTest, TheSameChoiceTwiceOpensTwoMerges)
{
    // Each call takes three of the six answers, and both output panels are cancelled, so both
    // merges write to the local file. All four paths are then equal, which leaves the job ID to
    // tell the requests apart. It therefore has to be fresh for each call.
    panels.openAnswers = { { base }, { local }, { remote }, { base }, { local }, { remote } };
    MergeFilePicker::pickAndMerge(*store, panels);
    MergeFilePicker::pickAndMerge(*store, panels);
    ASSERT_EQ(store->tabs().size(), 2);
    EXPECT_NE(store->tabs()[0].session->request, store->tabs()[1].session->request);
}

TEST_F(MergePickerTest, ACancelledInputPanelOpensNothing)
{
    // The answers cover base and local. The remote panel is still shown, as the third, but finds
    // no answer, and the output panel is not reached.
    panels.openAnswers = { { base }, { local } };
    MergeFilePicker::pickAndMerge(*store, panels);
    EXPECT_EQ(panels.openPanels.size(), 3);
    EXPECT_TRUE(panels.savePanels.isEmpty());
    EXPECT_TRUE(store->tabs().isEmpty());
}

// Saving a pane -------------------------------------------------------------------------------

// The members of a two-file model that saving a pane reads.
struct FakePaneModel {
    const ComparisonSession& session() const { return session_; }
    const QString& originalLeftURL() const { return left; }
    const QString& originalRightURL() const { return right; }
    bool arePanesSwapped() const { return swapped; }
    QString suggestedCopyName(DiffPane pane) const { return pane == DiffPane::left ? "Left.txt" : "Right.txt"; }
    // The attempt is noted before the result is returned, so a failed save also adds an entry, and
    // an empty list means that no save was tried. Nothing is written to disk.
    bool saveCopy(DiffPane pane, const QString& destination)
    {
        copies.append(QStringLiteral("%1 -> %2").arg(pane == DiffPane::left ? "left" : "right", destination));
        return saveSucceeds;
    }
    // While no pane is set, comparing a pane with the empty optional gives "not equal", so both
    // panes fit by default.
    bool fitsFileEncoding(DiffPane pane) const { return pane != unencodablePane; }
    bool isDirty(DiffPane pane) const { return dirtyPanes.contains(pane); }

    ComparisonSession session_;
    // The sides as the request has them. They stay put when swapped is set, which only changes
    // which pane shows which side.
    QString left;
    QString right;
    bool swapped = false;
    bool saveSucceeds = true;
    std::optional<DiffPane> unencodablePane;
    QList<DiffPane> dirtyPanes;
    QStringList copies;
};

class PaneSaveTest : public OpenPanelsTest {
protected:
    // Takes a snapshot: the model keeps its own copy of the session, so a test can later compare
    // its ID with the store's to see whether the comparison was replaced. The active session must
    // be a file pair, because the pointer is used without a check.
    FakePaneModel modelOfActiveTab() const
    {
        FakePaneModel model;
        model.session_ = *store->activeSession();
        const auto* files = model.session_.request.as<ComparisonRequest::FileDiff>();
        model.left = files->left;
        model.right = files->right;
        return model;
    }
};

TEST_F(PaneSaveTest, SavingTheLeftPaneOfASwappedScratchPairReplacesTheRequestsRightSide)
{
    const auto scratch = ScratchComparison::make("left", "right");
    ASSERT_TRUE(scratch.has_value());
    store->openUnrecorded(*scratch, ScratchComparison::labels(), false, SideOrigins::userNamed());
    FakePaneModel model = modelOfActiveTab();
    // With the panes swapped, the left pane shows the request's right file. Saving it to kept.txt
    // must therefore turn (left, right) into (left, kept.txt), while the panel's title, the
    // suggested name and the copy still speak of the left pane.
    model.swapped = true;
    const QString saved = items.filePath("kept.txt");
    panels.saveAnswers = { saved };

    PaneSavePicker::saveSide(DiffPane::left, PaneSavePicker::Subject::of(model), *store, panels);

    ASSERT_EQ(panels.savePanels.size(), 1);
    EXPECT_EQ(panels.savePanels.first().message, "Save the Left Side");
    EXPECT_EQ(panels.savePanels.first().prompt, std::nullopt);
    EXPECT_EQ(panels.savePanels.first().suggestedName, "Left.txt");
    EXPECT_EQ(panels.savePanels.first().startFolder, std::nullopt) << "never the scratch file's private folder";
    EXPECT_EQ(model.copies, QStringList({ "left -> " + saved }));
    const ComparisonSession session = *store->activeSession();
    EXPECT_NE(session.id, model.session_.id);
    EXPECT_EQ(session.request, ComparisonRequest::fileDiff(model.left, saved));
    // Captions follow the request's sides, not the panes: the replaced right side loses its
    // caption and the untouched left side keeps "Left".
    EXPECT_EQ(session.labels, ComparisonLabels::make(QStringLiteral("Left"), std::nullopt, std::nullopt));
    EXPECT_TRUE(store->recents().items().isEmpty());
}

TEST_F(PaneSaveTest, SavingAPaneOfOrdinaryFilesOnlyWritesTheCopy)
{
    store->open(ComparisonRequest::fileDiff(items.write("one/a.txt", "a"), items.write("two/b.txt", "b")));
    FakePaneModel model = modelOfActiveTab();
    const QString saved = items.filePath("copy.txt");
    // One answer for each of the two saves. The same path can serve twice because the fake model
    // creates no file.
    panels.saveAnswers = { saved, saved };

    PaneSavePicker::saveSide(DiffPane::right, PaneSavePicker::Subject::of(model), *store, panels);

    EXPECT_EQ(panels.savePanels.first().message, "Save the Right Side");
    EXPECT_EQ(panels.savePanels.first().startFolder, items.filePath("two")) << "beside the side's own file";
    EXPECT_EQ(model.copies, QStringList({ "right -> " + saved }));
    // Neither side is a scratch file and the text fits its encoding, so the comparison stays on
    // the original files.
    EXPECT_EQ(store->activeSessionID(), model.session_.id);

    // Swapped, the right pane shows the request's left file.
    model.swapped = true;
    PaneSavePicker::saveSide(DiffPane::right, PaneSavePicker::Subject::of(model), *store, panels);
    EXPECT_EQ(panels.savePanels.last().startFolder, items.filePath("one"));
}

TEST_F(PaneSaveTest, ACopyInUTF8OfTextItsFileCannotHoldTakesTheSidesPlaceUnlessTheOtherPaneHasEdits)
{
    store->open(ComparisonRequest::fileDiff(items.write("a.txt", "a"), items.write("b.txt", "b")));
    FakePaneModel model = modelOfActiveTab();
    model.unencodablePane = DiffPane::right;
    // Edits in the saved pane are no obstacle, since the copy holds them. The left pane's entry is
    // what keeps the comparison in place here, and dropping it further down is the only change
    // between the two saves.
    model.dirtyPanes = { DiffPane::right, DiffPane::left };
    panels.saveAnswers = { items.filePath("b-utf8.txt"), items.filePath("b-utf8.txt") };

    // The other pane's edits would go with the old comparison: the copy is written, nothing else.
    PaneSavePicker::saveSide(DiffPane::right, PaneSavePicker::Subject::of(model), *store, panels);
    EXPECT_EQ(model.copies.size(), 1);
    EXPECT_EQ(store->activeSessionID(), model.session_.id);

    model.dirtyPanes = { DiffPane::right };
    PaneSavePicker::saveSide(DiffPane::right, PaneSavePicker::Subject::of(model), *store, panels);
    EXPECT_EQ(model.copies.size(), 2);
    // The right file gives way to the copy, although this is an ordinary pair and not a scratch
    // one: the pane's text did not fit the old file's encoding.
    EXPECT_EQ(store->activeSession()->request, ComparisonRequest::fileDiff(model.left, items.filePath("b-utf8.txt")));
}

TEST_F(PaneSaveTest, AFailedOrCancelledSaveLeavesTheScratchPairAlone)
{
    const auto scratch = ScratchComparison::make("left", "right");
    ASSERT_TRUE(scratch.has_value());
    store->openUnrecorded(*scratch, ScratchComparison::labels(), false, SideOrigins::userNamed());
    FakePaneModel model = modelOfActiveTab();
    model.saveSucceeds = false;

    // No answer is queued yet, so the panel is cancelled before the model is asked to save; the
    // failure set above plays no part until the second call.
    PaneSavePicker::saveSide(DiffPane::left, PaneSavePicker::Subject::of(model), *store, panels);
    EXPECT_TRUE(model.copies.isEmpty());

    panels.saveAnswers = { items.filePath("kept.txt") };
    PaneSavePicker::saveSide(DiffPane::left, PaneSavePicker::Subject::of(model), *store, panels);
    // The save was tried and reported failure. Putting the new path into the request now would
    // point the comparison at a copy that was not written, so the session has to stay.
    EXPECT_EQ(model.copies.size(), 1);
    EXPECT_EQ(store->activeSessionID(), model.session_.id);
}

} // namespace
