#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QEvent>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtGui/QAction>
#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>
#include <QtGui/QScreen>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "../Windows/FakeAlertPresenter.h"
#include "../Windows/FakePanels.h"
#include "Comparison/ComparisonLoad.h"
#include "Comparison/FileDiffView.h"
#include "Panes/ChangeMapView.h"
#include "EditableComparisonFixture.h"
#include "MetricsChanges.h"
#include "Panes/DiffTextView.h"
#include "Panes/GutterRulerBase.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "Support/AtomicFile.h"
#include "BuildLocations.h"
#include "SaveHold.h"

#include <algorithm>
#include <random>

#include <signal.h>
#include <unistd.h>

using namespace tavlon;
using tavlon::testing::FakeAlertPresenter;
using tavlon::testing::FakePanels;
using tavlon::testing::FileSizeLimit;
using tavlon::testing::waitUntil;

namespace {

class FileDiffViewEditing : public tavlon::testing::EditableComparison {
protected:
    // The comparison view of a model, shown offscreen with fake alerts and panels.
    std::unique_ptr<FileDiffView> showView(FileDiffViewModel& model)
    {
        FileDiffView::Options options;
        options.alerts = &alerts;
        options.panels = &panels;
        auto view = std::make_unique<FileDiffView>(model, settings, std::move(options));
        view->resize(1000, 600);
        view->show();
        return view;
    }
    static bool settled(FileDiffViewModel& model)
    {
        return waitUntil([&] { return model.state() == ComparisonState::ready() && !model.isLoading(); });
    }
    // The pane on screen: an editor the view replaced may linger until its deferred deletion, and
    // keys typed into it would never reach the model.
    static DiffTextView* pane(const FileDiffView& view, DiffPane side)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto panes = view.findChildren<DiffTextView*>(
            side == DiffPane::left ? QStringLiteral("tavlon.diff.leftPane") : QStringLiteral("tavlon.diff.rightPane"));
        for (DiffTextView* found : panes) {
            if (found->isVisibleTo(&view))
                return found;
        }
        return panes.isEmpty() ? nullptr : panes.first();
    }
    // The pane on screen once the view's refresh after a load has made it (and, when asked, made
    // it editable); null if that never comes.
    static DiffTextView* shownPane(const FileDiffView& view, DiffPane side, bool editable)
    {
        DiffTextView* found = nullptr;
        waitUntil([&] {
            found = pane(view, side);
            return found && (!editable || found->isEditable());
        });
        return found && (!editable || found->isEditable()) ? found : nullptr;
    }
    // Types "mine " into the left pane and "yours " into the right one once both are editable;
    // false when a pane never is.
    static bool typeIntoBothPanes(const FileDiffView& view)
    {
        DiffTextView* left = shownPane(view, DiffPane::left, true);
        DiffTextView* right = shownPane(view, DiffPane::right, true);
        if (!left || !right)
            return false;
        QTest::keyClicks(left, "mine ");
        QTest::keyClicks(right, "yours ");
        return true;
    }
    // Types `typed` at the start of the right pane once it is editable: the pane, or null when the
    // keys never reach the model.
    static DiffTextView* typeAtTheRightPanesStart(const FileDiffView& view, FileDiffViewModel& model, const char* typed)
    {
        DiffTextView* right = shownPane(view, DiffPane::right, true);
        if (!right)
            return nullptr;
        right->setSelection(0, 0);
        QTest::keyClicks(right, typed);
        return waitUntil([&] { return model.isOriginalRightDirty(); }) ? right : nullptr;
    }
    // Three lines and the same with the middle one changed, shown side by side, with "X" typed at
    // the start of the right pane; no pane when the key never reached the model.
    static constexpr const char* typedRight = "first\nSECOND\nthird\n";
    struct TypedPair {
        std::unique_ptr<FileDiffViewModel> model;
        std::unique_ptr<FileDiffView> view;
        DiffTextView* rightPane = nullptr;
    };
    TypedPair typedPair()
    {
        TypedPair pair;
        pair.model = makeModel(write(QStringLiteral("left.txt"), "first\nsecond\nthird\n"),
            write(QStringLiteral("right.txt"), typedRight));
        pair.model->setViewMode(DiffViewMode::blocks);
        pair.view = showView(*pair.model);
        if (settled(*pair.model))
            pair.rightPane = typeAtTheRightPanesStart(*pair.view, *pair.model, "X");
        return pair;
    }
    // Saves write off the main thread: true once the model has none running.
    static bool savesLanded(const FileDiffViewModel& model)
    {
        return waitUntil([&] { return !model.isSaving(DiffPane::left) && !model.isSaving(DiffPane::right); });
    }
    // Runs the view's Save All; false when the view offers none (nothing edited reached the model).
    static bool saveAll(const FileDiffView& view)
    {
        const std::optional<SaveEditsAction> save = view.records().saveEdits;
        if (!save || !save->saveAll)
            return false;
        save->saveAll();
        return true;
    }
    template <class Widget> static Widget* named(const FileDiffView& view, const QString& name)
    {
        return view.findChild<Widget*>(name);
    }

    FakeAlertPresenter alerts;
    FakePanels panels;
};

} // namespace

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
    ASSERT_TRUE(operations.save && operations.revert && operations.saveDirtyPanes && operations.reloadFromDisk
        && operations.saveSideAs);
    EXPECT_TRUE(operations.saveDirtyPanes()); // nothing dirty: nothing to refuse
}

// Typing, swapping and typing again: every file on disk holds exactly what its pane showed,
// whether the second keys come while the swap's comparison runs or after it was applied. The
// comparison asked for by the swap may land before Save All, between its two saves or after them:
// every order saves both files (the test below holds the first two in place).
TEST_F(FileDiffViewEditing, EachSavedFileHoldsWhatItsPaneShowedAcrossASwap)
{
    auto model = makeModel(write("left.txt", "alpha\nshared\n"), write("right.txt", "beta\nshared\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    // The panes, and their editable state, come with the view's next refresh.
    DiffTextView* leftPane = nullptr;
    DiffTextView* rightPane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        leftPane = pane(*view, DiffPane::left);
        rightPane = pane(*view, DiffPane::right);
        return leftPane && rightPane && rightPane->isEditable();
    }));

    QTest::keyClicks(rightPane, "R");
    ASSERT_EQ(rightPane->document()->text, "Rbeta\nshared\n");
    auto* swap = named<QToolButton>(*view, QStringLiteral("tavlon.diff.swap"));
    ASSERT_TRUE(swap && swap->isVisible());
    swap->click();
    // The swap's comparison is still running: these keys go into the left pane as it is shown.
    ASSERT_TRUE(model->isLoading());
    QTest::keyClicks(leftPane, "L");
    const QString leftShown = leftPane->document()->text;
    const QString rightShown = rightPane->document()->text;
    EXPECT_EQ(leftShown, "Lalpha\nshared\n");
    ASSERT_TRUE(saveAll(*view));
    ASSERT_TRUE(savesLanded(*model));
    EXPECT_EQ(read("left.txt"), leftShown.toUtf8());
    EXPECT_EQ(read("right.txt"), rightShown.toUtf8());

    // Applied: the left pane shows right.txt now. Keys there, then Save, go to right.txt.
    ASSERT_TRUE(settled(*model));
    ASSERT_TRUE(model->arePanesSwapped());
    EXPECT_EQ(leftPane->document()->text, rightShown);
    EXPECT_EQ(rightPane->document()->text, leftShown);
    leftPane->setSelection(0, 0);
    QTest::keyClicks(leftPane, "2");
    EXPECT_EQ(leftPane->document()->text, "2" + rightShown);
    ASSERT_TRUE(saveAll(*view));
    ASSERT_TRUE(savesLanded(*model));
    EXPECT_EQ(read("right.txt"), leftPane->document()->text.toUtf8());
    EXPECT_EQ(read("left.txt"), rightPane->document()->text.toUtf8());
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(model->hasUnsavedEdits());
}

// Typing in both panes around a swap, then Save All: both files are written, each with the text
// its pane showed, whether the swap's comparison lands before Save All or while the first file is
// written. In the second order the saves are asked for with the panes as they were, and the second
// one starts with the panes swapped: it still writes the file it was asked for, shown in the other
// pane by then.
TEST_F(FileDiffViewEditing, SaveAllWritesBothFilesWhereverTheSwapLands)
{
    enum class Lands { beforeSaveAll, duringTheFirstWrite };
    int index = 0;
    for (const Lands lands : { Lands::beforeSaveAll, Lands::duringTheFirstWrite }) {
        SCOPED_TRACE(index);
        const QString leftName = QStringLiteral("left-%1.txt").arg(index);
        const QString rightName = QStringLiteral("right-%1.txt").arg(index);
        ++index;
        const QString leftPath = write(leftName, "alpha\nshared\n");
        auto model = makeModel(leftPath, write(rightName, "beta\nshared\n"));
        auto view = showView(*model);
        ASSERT_TRUE(settled(*model));
        DiffTextView* leftPane = shownPane(*view, DiffPane::left, true);
        DiffTextView* rightPane = shownPane(*view, DiffPane::right, true);
        ASSERT_TRUE(leftPane && rightPane);

        QTest::keyClicks(rightPane, "R");
        named<QToolButton>(*view, QStringLiteral("tavlon.diff.swap"))->click();
        QTest::keyClicks(leftPane, "L");
        // The comparison's result comes through this thread's events, and none ran since the swap.
        ASSERT_TRUE(model->isLoading());
        ASSERT_FALSE(model->arePanesSwapped());
        const auto swapLanded = [&] {
            return waitUntil([&] { return model->arePanesSwapped() && !model->isLoading(); })
                && pane(*view, DiffPane::left)->document()->text == "Rbeta\nshared\n";
        };
        if (lands == Lands::beforeSaveAll) {
            ASSERT_TRUE(swapLanded());
            ASSERT_TRUE(saveAll(*view));
        } else {
            // left.txt is written first (its pane is the left one): held there, the swap lands.
            tavlon::testing::SaveHold hold(leftPath, SaveStep::encoding);
            ASSERT_TRUE(saveAll(*view));
            ASSERT_TRUE(hold.reached());
            ASSERT_TRUE(swapLanded());
            hold.release();
        }
        ASSERT_TRUE(savesLanded(*model));
        EXPECT_EQ(read(leftName), "Lalpha\nshared\n");
        EXPECT_EQ(read(rightName), "Rbeta\nshared\n");
        ASSERT_TRUE(settled(*model));
        EXPECT_FALSE(model->hasUnsavedEdits());
        EXPECT_FALSE(view->editState(DiffPane::left).isDirty);
        EXPECT_FALSE(view->editState(DiffPane::right).isDirty);
        EXPECT_EQ(pane(*view, DiffPane::left)->document()->text, "Rbeta\nshared\n");
        EXPECT_EQ(pane(*view, DiffPane::right)->document()->text, "Lalpha\nshared\n");
    }
}

// Save All asks before writing over a file that changed on disk, and the swap's comparison may land
// while it asks: the answer replaces the file it named, and only that one. The other file, changed
// by another program after the question was asked, is not written over unasked.
TEST_F(FileDiffViewEditing, AnAnswerToOverwriteReplacesTheFileItNamedAfterASwapLands)
{
    auto model = makeModel(write("left.txt", "one\n"), write("right.txt", "two\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    ASSERT_TRUE(typeIntoBothPanes(*view));
    write("left.txt", "theirs\n");
    ASSERT_TRUE(waitUntil([&] { return model->leftChangedOnDisk(); }, 5000));

    named<QToolButton>(*view, QStringLiteral("tavlon.diff.swap"))->click();
    ASSERT_FALSE(model->arePanesSwapped());
    ASSERT_TRUE(saveAll(*view));
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_TRUE(alerts.opened[0].informativeText.startsWith("left.txt changed on disk"))
        << alerts.opened[0].informativeText.toStdString();
    write("right.txt", "theirs too\n");
    ASSERT_TRUE(waitUntil([&] { return model->rightChangedOnDisk(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return model->arePanesSwapped() && !model->isLoading(); }));
    alerts.answerOpenDialog("Overwrite");
    ASSERT_TRUE(savesLanded(*model));
    EXPECT_EQ(read("left.txt"), "mine one\n");
    EXPECT_EQ(read("right.txt"), "theirs too\n");
    EXPECT_TRUE(model->isOriginalRightDirty());
    EXPECT_FALSE(model->isOriginalLeftDirty());
}

// Text typed in a pane whose unchanged runs are folded is compared again when the layout changes,
// read from the pane with its folds' lines filled in. Those lines are counted in the rows of the
// layout the pane showed, not of the one the model switched to, so the file saved afterwards holds
// the typed text and every hidden line exactly once, in place.
TEST_F(FileDiffViewEditing, TextTypedInFoldedPanesIsSavedWholeAfterASwitchOfLayout)
{
    settings.setCollapseContext(1);
    settings.setCollapseUnchanged(CollapseDefault::always);
    // The left file has a line the right one lacks: the right blocks pane has a filler row where
    // its fluid pane has none, so the two layouts number the folded rows differently.
    std::string left = "first\ndeleted\n";
    std::string right = "FIRST\n";
    for (int i = 0; i < 40; ++i) {
        left += "line " + std::to_string(i) + "\n";
        right += "line " + std::to_string(i) + "\n";
    }
    left += "last\n";
    right += "LAST\n";
    struct Case {
        DiffViewMode typedIn;
        DiffViewMode switchedTo;
    };
    int index = 0;
    for (const Case c : { Case { DiffViewMode::blocks, DiffViewMode::fluid },
             Case { DiffViewMode::blocks, DiffViewMode::unified }, Case { DiffViewMode::fluid, DiffViewMode::blocks },
             Case { DiffViewMode::fluid, DiffViewMode::unified } }) {
        SCOPED_TRACE(index);
        const QString rightName = QStringLiteral("right-%1.txt").arg(index);
        auto model = makeModel(write(QStringLiteral("left-%1.txt").arg(index), QByteArray::fromStdString(left)),
            write(rightName, QByteArray::fromStdString(right)));
        ++index;
        model->setViewMode(c.typedIn);
        auto view = showView(*model);
        ASSERT_TRUE(settled(*model));
        // The panes take their editable state from the view's next refresh.
        DiffTextView* rightPane = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            rightPane = pane(*view, DiffPane::right);
            return rightPane && rightPane->isEditable();
        }));
        ASSERT_FALSE(rightPane->document()->folds.empty()) << "the unchanged run is folded";

        rightPane->setSelection(0, 0);
        QTest::keyClicks(rightPane, "X");
        ASSERT_TRUE(waitUntil([&] { return model->isOriginalRightDirty(); })) << "the key reached the model";
        model->setViewMode(c.switchedTo);
        ASSERT_TRUE(settled(*model));
        ASSERT_TRUE(saveAll(*view));
        ASSERT_TRUE(savesLanded(*model));
        EXPECT_EQ(read(rightName), QByteArray::fromStdString("X" + right));
    }
}

TEST_F(FileDiffViewEditing, AFailedSaveIsAWindowModalAlertWhoseSaveAsKeepsTheText)
{
    std::unique_ptr<QSettings> defaults = UserDefaults::open(path("defaults.json"));
    SessionStore store(std::make_shared<RecentComparisons>(*defaults), HistoryStore(path("History")));
    const QByteArray latin1 = "caf\xE9\nend\n";
    const QString left = write("latin.txt", latin1);
    const QString right = write("other.txt", "cafe\nend\n");
    const QUuid shown = store.present(ComparisonRequest::fileDiff(left, right));
    FileDiffViewModel model(*store.activeSession(), settings, shown);
    auto view = showView(model);
    ASSERT_TRUE(settled(model));

    // A full disk: the alert says why and offers nothing but OK.
    auto* saveLeft = named<QToolButton>(*view, QStringLiteral("tavlon.diff.save.left"));
    DiffTextView* leftPane = shownPane(*view, DiffPane::left, true);
    ASSERT_TRUE(leftPane);
    QTest::keyClicks(leftPane, "x");
    ASSERT_TRUE(waitUntil([&] { return saveLeft->isEnabled(); }));
    {
        FileSizeLimit limit(4);
        saveLeft->click();
        ASSERT_TRUE(savesLanded(model));
    }
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened[0].messageText, "\u201Clatin.txt\u201D couldn\u2019t be saved: File too large");
    EXPECT_EQ(alerts.opened[0].buttons, QStringList { "OK" });
    EXPECT_EQ(alerts.openedOn, view->window());
    alerts.answerOpenDialog("OK");
    EXPECT_EQ(read("latin.txt"), latin1);

    // Text that Latin-1 cannot hold: the alert gives the encoder's advice, and Save As follows it.
    // Typed as a keyboard with a euro key would send it.
    QTest::sendKeyEvent(QTest::Click, leftPane, Qt::Key_unknown, QStringLiteral("\u20AC"), Qt::NoModifier);
    saveLeft->click();
    ASSERT_TRUE(savesLanded(model));
    ASSERT_EQ(alerts.opened.size(), 2);
    EXPECT_TRUE(alerts.opened[1].messageText.contains("Latin-1")) << alerts.opened[1].messageText.toStdString();
    EXPECT_TRUE(alerts.opened[1].messageText.contains("UTF-8")) << alerts.opened[1].messageText.toStdString();
    EXPECT_EQ(alerts.opened[1].buttons, (QStringList { "Save As\u2026", "Cancel" }));
    EXPECT_EQ(read("latin.txt"), latin1);
    panels.saveAnswers = { path("latin-utf8.txt") };
    alerts.answerOpenDialog("Save As\u2026");
    ASSERT_EQ(panels.savePanels.size(), 1);
    EXPECT_EQ(panels.savePanels[0].message, "Save the Left Side");
    EXPECT_EQ(panels.savePanels[0].suggestedName, "latin.txt");
    EXPECT_EQ(read("latin-utf8.txt"),
        "x\xE2\x82\xAC"
        "caf\xC3\xA9\nend\n");
    EXPECT_EQ(read("latin.txt"), latin1);
    // The UTF-8 file is the comparison's left side now.
    ASSERT_TRUE(store.activeSession());
    EXPECT_EQ(store.activeSession()->request, ComparisonRequest::fileDiff(path("latin-utf8.txt"), right));
}

// A save of the file that crashed in another process while the comparison was open (an editor, a
// second Tavlon) left the file's old text in a backup: the user's next save of the side says where
// that backup is, once, and leaves it there.
TEST_F(FileDiffViewEditing, TheNextSaveOfASideTellsWhereAnInterruptedSaveKeptTheOldText)
{
    const QString left = write("notes.txt", "first\nsecond\n");
    ASSERT_EQ(::link(QFile::encodeName(left).constData(), QFile::encodeName(path("notes link.txt")).constData()), 0);
    auto model = makeModel(left, write("other.txt", "first\n2\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(alerts.opened.isEmpty());

    tavlon::testing::ChildRun crash;
    crash.program = tavlon::testing::builtProgram("tavlon-test-probe");
    crash.arguments = { QStringLiteral("save"), left, QString::number(64 * 1024), QStringLiteral("n") };
    crash.fileSizeLimit = 32 * 1024;
    ASSERT_EQ(tavlon::testing::runChild(crash).signal, SIGXFSZ);
    const QStringList backups = interruptedSaveBackups(left);
    ASSERT_EQ(backups.size(), 1);

    DiffTextView* leftPane = shownPane(*view, DiffPane::left, true);
    ASSERT_TRUE(leftPane);
    QTest::keyClicks(leftPane, "x");
    auto* saveLeft = named<QToolButton>(*view, QStringLiteral("tavlon.diff.save.left"));
    ASSERT_TRUE(waitUntil([&] { return saveLeft->isEnabled(); }));
    saveLeft->click();
    ASSERT_TRUE(savesLanded(*model));
    const QByteArray saved = read("notes.txt");
    EXPECT_TRUE(saved.startsWith("x")) << saved.left(40).toStdString();
    EXPECT_EQ(read("notes link.txt"), saved);
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened[0].messageText,
        QStringLiteral("A save of \u201Cnotes.txt\u201D was interrupted before it finished. The text the file had "
                       "before that save is kept in \u201C%1\u201D.")
            .arg(backups[0]));
    EXPECT_EQ(alerts.opened[0].buttons, QStringList { "OK" });
    alerts.answerOpenDialog("OK");
    EXPECT_EQ(interruptedSaveBackups(left), backups);
    EXPECT_EQ(QFile(backups[0]).size(), QByteArray("first\nsecond\n").size());

    // Saved again: the backup was reported already.
    ASSERT_TRUE(settled(*model));
    leftPane = shownPane(*view, DiffPane::left, true);
    ASSERT_TRUE(leftPane);
    QTest::keyClicks(leftPane, "y");
    ASSERT_TRUE(waitUntil([&] { return saveLeft->isEnabled(); }));
    saveLeft->click();
    ASSERT_TRUE(savesLanded(*model));
    EXPECT_TRUE(read("notes.txt").startsWith("yx") || read("notes.txt").startsWith("xy"));
    EXPECT_EQ(alerts.opened.size(), 1);
}

TEST_F(FileDiffViewEditing, SaveSideAsFromTheMenuRecordWritesTheFocusedPaneUnderANewName)
{
    auto model = makeModel(write("left.txt", "one\n"), write("right.txt", "two\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    // The panes take their editable state from the view's next refresh.
    DiffTextView* right = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        right = pane(*view, DiffPane::right);
        return right && right->isEditable();
    }));
    QTest::keyClicks(right, "2");
    ASSERT_TRUE(waitUntil([&] { return model->isOriginalRightDirty(); }));
    model->focusedPane = DiffPane::right;
    const std::optional<SaveEditsAction> save = view->records().saveEdits;
    ASSERT_TRUE(save && save->canSaveAs && save->saveAs);
    panels.saveAnswers = { path("copy.txt") };
    save->saveAs();
    ASSERT_EQ(panels.savePanels.size(), 1);
    EXPECT_EQ(panels.savePanels[0].message, "Save the Right Side");
    EXPECT_EQ(read("copy.txt"), "2two\n");
    EXPECT_EQ(read("right.txt"), "two\n");
    EXPECT_TRUE(model->isOriginalRightDirty()); // a copy; the side keeps its edits
}

// A side that may not be edited says why: on its header's lock, and once when a key is refused.
TEST_F(FileDiffViewEditing, AReadOnlySideSaysWhyOnItsLockAndAtTheFirstRefusedKey)
{
    tavlon::testing::TempFolder temporary; // a temporary location: never editable
    auto model = makeModel(temporary.write("left.txt", "one\n"), write("right.txt", "two\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    const QString why = QStringLiteral("This file is in a temporary location, so an edit wouldn't last.");

    auto* lock = named<QLabel>(*view, QStringLiteral("tavlon.diff.readOnly.left"));
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->isVisibleTo(view.get()));
    EXPECT_EQ(lock->toolTip(), why);
    EXPECT_FALSE(named<QLabel>(*view, QStringLiteral("tavlon.diff.readOnly.right"))->isVisibleTo(view.get()));

    DiffTextView* leftPane = shownPane(*view, DiffPane::left, false);
    ASSERT_TRUE(leftPane);
    QTest::keyClick(leftPane, Qt::Key_Down); // moving about is no edit
    EXPECT_FALSE(view->readOnlyNotice()->isVisible());
    // A narrow window: the notice wraps inside the pane instead of running past its edge.
    view->resize(460, 360);
    QCoreApplication::processEvents();
    QTest::keyClicks(leftPane, "x");
    EXPECT_EQ(leftPane->document()->text, "one\n");
    QLabel* notice = view->readOnlyNotice();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), why);
    EXPECT_LE(notice->width(), leftPane->width());
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "no line of the text is cut";
    EXPECT_GT(notice->height(), notice->fontMetrics().height() * 2) << "the text wraps";
    EXPECT_TRUE(notice->parentWidget()->rect().contains(notice->geometry()));
    // Once is enough: the lock keeps saying it.
    view->readOnlyNotice()->hide();
    QTest::keyClick(leftPane, Qt::Key_Backspace);
    EXPECT_FALSE(view->readOnlyNotice()->isVisible());
    EXPECT_FALSE(model->isOriginalLeftDirty());
}

// The header's changed-on-disk menu: on the edited pane "Save Anyway, Replacing Theirs" writes
// without asking (the user chose already) while its save button asks; on a pane without edits there
// is nothing to write, and "Reload and Discard My Changes" reloads the comparison, asking first
// because the other pane holds edits.
TEST_F(FileDiffViewEditing, TheChangedOnDiskMenuSavesOverTheirsOrReloads)
{
    auto model = makeModel(write("left.txt", "one\n"), write("right.txt", "two\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    DiffTextView* leftPane = shownPane(*view, DiffPane::left, true);
    ASSERT_TRUE(leftPane);
    QTest::keyClicks(leftPane, "mine ");
    ASSERT_TRUE(waitUntil([&] { return model->isOriginalLeftDirty(); }));
    write("left.txt", "theirs\n");
    write("right.txt", "theirs too\n");
    ASSERT_TRUE(waitUntil([&] { return model->leftChangedOnDisk() && model->rightChangedOnDisk(); }, 5000));
    const auto menuOf = [&](const char* side) -> QList<QAction*> {
        auto* button = named<QToolButton>(*view, QStringLiteral("tavlon.diff.changedOnDisk.") + side);
        return button && button->isVisibleTo(view.get()) && button->menu() ? button->menu()->actions() : QList<QAction*> {};
    };
    ASSERT_TRUE(waitUntil([&] { return menuOf("left").size() == 2 && menuOf("right").size() == 2; }));

    named<QToolButton>(*view, QStringLiteral("tavlon.diff.save.left"))->click();
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened[0].messageText, "Overwrite the changed file?");
    EXPECT_EQ(alerts.opened[0].buttons, (QStringList { "Overwrite", "Cancel" }));
    EXPECT_EQ(alerts.opened[0].cancelButton, 1);
    EXPECT_EQ(alerts.opened[0].destructiveButton, 0);
    EXPECT_EQ(alerts.opened[0].objectName, FileDiffView::overwriteAlertName);
    alerts.answerOpenDialog("Cancel");
    EXPECT_EQ(read("left.txt"), "theirs\n");

    QList<QAction*> right = menuOf("right");
    EXPECT_FALSE(right[0]->isEnabled()) << "nothing of the right pane's to write";
    right[1]->trigger();
    ASSERT_EQ(alerts.opened.size(), 2);
    EXPECT_EQ(alerts.opened[1].messageText, FileDiffView::reloadConfirmationTitle);
    alerts.answerOpenDialog("Cancel");
    EXPECT_TRUE(model->isOriginalLeftDirty());

    QList<QAction*> left = menuOf("left");
    ASSERT_TRUE(left[0]->isEnabled());
    left[0]->trigger();
    ASSERT_TRUE(savesLanded(*model));
    EXPECT_EQ(alerts.opened.size(), 2);
    EXPECT_EQ(read("left.txt"), "mine one\n");
    // With no edits left, both files are read as they are now.
    ASSERT_TRUE(waitUntil([&] { return !model->leftChangedOnDisk() && !model->rightChangedOnDisk(); }));
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->rightDocument()->text, "theirs too\n");
}

// The changed-on-disk menu acts on the file its header named when the menu opened: a swap's
// comparison applied while it is open (the swap was asked for before) shows that file in the other
// pane, and the choice neither replaces nor reverts the other file.
TEST_F(FileDiffViewEditing, TheChangedOnDiskMenuActsOnTheFileItOpenedForAfterASwapLands)
{
    struct Case {
        const char* name;
        int action;
    };
    int index = 0;
    for (const Case c : { Case { "Save Anyway, Replacing Theirs", 0 }, Case { "Reload and Discard My Changes", 1 } }) {
        SCOPED_TRACE(c.name);
        const QString leftName = QStringLiteral("left-%1.txt").arg(index);
        const QString rightName = QStringLiteral("right-%1.txt").arg(index);
        ++index;
        auto model = makeModel(write(leftName, "one\n"), write(rightName, "two\n"));
        auto view = showView(*model);
        ASSERT_TRUE(settled(*model));
        ASSERT_TRUE(typeIntoBothPanes(*view));
        ASSERT_TRUE(waitUntil([&] { return model->isOriginalLeftDirty() && model->isOriginalRightDirty(); }));
        write(leftName, "theirs\n");
        write(rightName, "theirs too\n");
        ASSERT_TRUE(waitUntil([&] { return model->leftChangedOnDisk() && model->rightChangedOnDisk(); }, 5000));
        auto* button = named<QToolButton>(*view, QStringLiteral("tavlon.diff.changedOnDisk.left"));
        ASSERT_TRUE(waitUntil([&] { return button->isVisibleTo(view.get()); }));

        // The menu opens on the left header (left file); the swap asked for before lands meanwhile.
        named<QToolButton>(*view, QStringLiteral("tavlon.diff.swap"))->click();
        ASSERT_FALSE(model->arePanesSwapped());
        QMenu* menu = button->menu();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        ASSERT_TRUE(waitUntil([&] { return model->arePanesSwapped() && !model->isLoading(); }));
        ASSERT_TRUE(menu->isVisible());
        QAction* chosen = menu->actions()[c.action];
        ASSERT_EQ(chosen->text(), c.name);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());

        if (c.action == 0) {
            ASSERT_TRUE(savesLanded(*model));
            EXPECT_EQ(read(leftName), "mine one\n");
            EXPECT_FALSE(model->isOriginalLeftDirty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !model->isOriginalLeftDirty(); }));
            EXPECT_EQ(read(leftName), "theirs\n");
        }
        EXPECT_EQ(read(rightName), "theirs too\n");
        EXPECT_TRUE(model->isOriginalRightDirty()) << "the other file's edits stay";
        EXPECT_TRUE(alerts.opened.empty());
    }
}

namespace {

// Notes the rectangles each watched widget is asked to paint.
class PaintLog : public QObject {
public:
    QHash<QObject*, QList<QRect>> painted;
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted[watched].append(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

} // namespace

// Typing in a long wrapped line (the view is full of it) repaints the lines the key changed and the
// caret, not the whole pane, its gutter or the other pane; what is on screen is then what a whole
// repaint draws, and the live compare's result still reaches it once typing stops.
TEST_F(FileDiffViewEditing, TypingInALongWrappedLineRepaintsOnlyWhatChangedAndTheCompareStillShows)
{
    QByteArray longLine;
    for (int i = 0; longLine.size() < 6000; ++i)
        longLine += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item " + QByteArray::number(i) + "\",\"ok\":true},";
    QByteArray shortLines;
    for (int i = 0; i < 20; ++i)
        shortLines += "{\"short\": " + QByteArray::number(i) + "},\n";
    // A scratch comparison compares again by itself after edits.
    const QString left = writeScratch("left.json", "[\n" + longLine + "\n" + shortLines + "{\"last\": 1}\n]\n");
    const QString right = writeScratch("right.json", "[\n" + longLine + "x\n" + shortLines + "{\"last\": 2}\n]\n");
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a caret that does not blink: the screen stays still
    auto restoreFlash = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    auto model = makeModel(left, right);
    auto view = showView(*model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(settled(*model));
    DiffTextView* leftPane = shownPane(*view, DiffPane::left, true);
    DiffTextView* rightPane = shownPane(*view, DiffPane::right, false);
    ASSERT_TRUE(leftPane && rightPane);
    ASSERT_TRUE(leftPane->wrapsLines());
    QTest::qWait(300);
    QWidget* ruler = nullptr;
    for (auto* candidate : view->findChildren<GutterRulerBase*>())
        if (candidate->client() == leftPane)
            ruler = candidate;
    ASSERT_TRUE(ruler);

    // Into the long line (row 1), a few lines down; the row fills the view.
    const double lineHeight = leftPane->lineHeight();
    const double rowTop = leftPane->rowGeometry().top(1) + leftPane->textInsetHeight() - leftPane->verticalOffset();
    ASSERT_GT(leftPane->rowGeometry().top(2) - leftPane->rowGeometry().top(1), leftPane->viewport()->height());
    QTest::mouseClick(leftPane->viewport(), Qt::LeftButton, {},
        QPoint(int(leftPane->textInsetWidth() + 120), int(rowTop + 4.5 * lineHeight)));
    ASSERT_EQ(leftPane->row(leftPane->selectionPosition()), 1);
    // The first key marks the decorations stale, which repaints everything once.
    QTest::keyClick(leftPane, Qt::Key_A);
    QTest::qWait(50);

    PaintLog log;
    for (QWidget* widget : { leftPane->viewport(), rightPane->viewport(), ruler })
        log.watch(widget);
    const QString keys = QStringLiteral("bcd efg");
    for (const QChar key : keys) {
        log.painted.clear();
        QTest::keyClicks(leftPane, QString(key));
        // The key's own repaint, delivered now: on a busy machine the loop could otherwise also run
        // the timers of the re-colouring or the live compare first, which repaint more, and rightly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ASSERT_FALSE(log.painted.value(leftPane->viewport()).isEmpty()) << "key " << key.toLatin1();
        QRegion repainted;
        for (const QRect& rect : log.painted.value(leftPane->viewport()))
            repainted += rect;
        // The changed lines (and the caret's), with a little room for glyphs reaching past them.
        EXPECT_LE(repainted.boundingRect().height(), 4 * lineHeight) << "key " << key.toLatin1();
        EXPECT_TRUE(log.painted.value(rightPane->viewport()).isEmpty()) << "key " << key.toLatin1();
        EXPECT_TRUE(log.painted.value(ruler).isEmpty()) << "key " << key.toLatin1();
    }
    // What is on screen is what a whole repaint draws.
    auto onScreen = [&] {
        return leftPane->viewport()->screen()->grabWindow(view->winId()).toImage().copy(
            QRect(leftPane->viewport()->mapTo(view.get(), QPoint()), leftPane->viewport()->size()));
    };
    auto whole = [&] { return leftPane->viewport()->grab().toImage(); };
    EXPECT_EQ(onScreen().convertToFormat(QImage::Format_RGB32), whole().convertToFormat(QImage::Format_RGB32));

    // The last line is made the same on both sides: once typing stops the comparison runs again and
    // the window shows its result.
    const std::int64_t lastRow = leftPane->buffer().startedRowCount() - 2;
    leftPane->setSelection(leftPane->buffer().rowEnd(lastRow) - 2, leftPane->buffer().rowEnd(lastRow) - 1);
    QTest::keyClicks(leftPane, "2");
    ASSERT_TRUE(waitUntil([&] { return !leftPane->decorationsAreStale() && !model->isLoading(); }));
    QTest::qWait(100);
    leftPane = shownPane(*view, DiffPane::left, true);
    ASSERT_TRUE(leftPane);
    const std::int64_t sameRow = leftPane->row(leftPane->text().indexOf(QStringLiteral("{\"last\": 2}")));
    EXPECT_EQ(leftPane->buffer().kindOf(sameRow), RowKind::context);
    EXPECT_TRUE(model->isDirty(DiffPane::left));
    EXPECT_EQ(onScreen().convertToFormat(QImage::Format_RGB32), whole().convertToFormat(QImage::Format_RGB32));
}

namespace {

// `json.dumps` of `count` small records with no spaces: one line, as minified files are; the
// records in `changed` have another name and score.
QByteArray minifiedRecords(int count, std::initializer_list<int> changed = {})
{
    QByteArray line = "[";
    for (int i = 0; i < count; ++i) {
        const bool isChanged = std::find(changed.begin(), changed.end(), i) != changed.end();
        if (i > 0)
            line += ',';
        line += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"" + (isChanged ? "changed " : "") + "record "
            + QByteArray::number(i) + "\",\"group\":\"g" + QByteArray::number(i % 53) + "\",\"score\":"
            + QByteArray::number(isChanged ? -1 : i * 7919 % 100000) + ",\"ok\":" + (i % 3 ? "false" : "true")
            + ",\"tags\":[\"a\",\"b\"]}";
    }
    return line + "]";
}

} // namespace

// A pair of minified files, one line of about 18 MB each with two records changed: the window
// shows the comparison (a guard against the hang such a pair once caused, not a speed test), its
// change map leads to each changed record, and keys typed into the line show where they were typed.
TEST_F(FileDiffViewEditing, AMinifiedPairShowsItsChangedRecordsAndTakesKeys)
{
    const QString left = write("minified/A.json", minifiedRecords(200000));
    const QString right = write("minified/B.json", minifiedRecords(200000, { 66666, 133333 }));
    ASSERT_GT(QFileInfo(right).size(), 17'000'000);
    QElapsedTimer clock;
    clock.start();
    auto model = makeModel(left, right);
    auto view = showView(*model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // A busy two-processor debug build takes seconds; a hang takes minutes.
    ASSERT_TRUE(waitUntil([&] { return model->state() == ComparisonState::ready() && !model->isLoading(); }, 120000));
    DiffTextView* rightPane = shownPane(*view, DiffPane::right, false);
    ASSERT_TRUE(rightPane);
    PaintLog log;
    log.watch(rightPane->viewport());
    rightPane->viewport()->update();
    ASSERT_TRUE(waitUntil([&] { return !log.painted.isEmpty(); }, 120000));
    EXPECT_LT(clock.elapsed(), 120000);
    ASSERT_TRUE(rightPane->wrapsLines());
    // One row, wrapped into thousands of lines.
    const double rowHeight = rightPane->rowGeometry().top(1);
    ASSERT_GT(rowHeight, 10000 * rightPane->lineHeight());

    // The change map shows where in the row the changed records are; a click on a spot brings it
    // into view, with the record's inline change drawn there. The row's lines are first drawn
    // before its whole wrap is known: the spots stand where the records are once it is.
    ASSERT_TRUE(waitUntil([&] { return !rightPane->hasLinesToLayOut(); }, 120000));
    auto* map = view->findChild<ChangeMapView*>(QStringLiteral("tavlon.diff.changeMap"));
    ASSERT_TRUE(map);
    map->update();
    QTest::qWait(50);
    const std::vector<ChangeMapView::Spot> spots = map->spots();
    ASSERT_GE(spots.size(), 2u);
    const QString& shown = rightPane->text();
    for (const qsizetype record : { shown.indexOf(QStringLiteral("changed record 66666")), shown.indexOf(QStringLiteral("changed record 133333")) }) {
        ASSERT_GT(record, 0);
        const auto scale = ChangeMapView::scaleFor(map->rowGeometry, map->height());
        ASSERT_TRUE(scale);
        // The spot of the record: the one nearest to where the record's line is.
        const QRectF caret = rightPane->characterRects(0, record, record + 1).front();
        const double inRow = caret.top() - rightPane->textInsetHeight();
        const ChangeMapView::Spot* nearest = &spots.front();
        for (const ChangeMapView::Spot& spot : spots)
            if (std::abs(spot.top - inRow) < std::abs(nearest->top - inRow))
                nearest = &spot;
        EXPECT_LT(std::abs(nearest->top - inRow), 3 * rightPane->lineHeight());
        const QRectF box = ChangeMapView::spotRect(*nearest, *map->rowGeometry, *scale, map->width());
        QTest::mouseClick(map, Qt::LeftButton, {}, box.center().toPoint());
        QTest::qWait(50);
        const double top = rightPane->verticalOffset();
        EXPECT_GT(caret.top(), top) << record;
        EXPECT_LT(caret.bottom(), top + rightPane->viewport()->height()) << record;
    }

    // Keys typed into the line, in the middle of the view: they land at the caret and the line
    // they are on is drawn with them.
    rightPane = shownPane(*view, DiffPane::right, true);
    ASSERT_TRUE(rightPane);
    const std::int64_t lengthBefore = rightPane->buffer().length();
    QTest::mouseClick(rightPane->viewport(), Qt::LeftButton, {},
        QPoint(int(rightPane->textInsetWidth() + 60), rightPane->viewport()->height() / 2));
    const std::int64_t at = rightPane->selectionPosition();
    QTest::keyClicks(rightPane, QStringLiteral("typed"));
    ASSERT_EQ(rightPane->buffer().length(), lengthBefore + 5);
    EXPECT_EQ(rightPane->buffer().mid(at, 5), QStringLiteral("typed"));
    const QRectF caret = rightPane->caretRect();
    EXPECT_GT(caret.top(), rightPane->verticalOffset());
    EXPECT_LT(caret.bottom(), rightPane->verticalOffset() + rightPane->viewport()->height());
}

// Once typing stops the window goes still: within two seconds nothing repaints it any more while
// nothing changes (the unsaved-edits dot fades once when it appears, and the caret does not blink
// here).
TEST_F(FileDiffViewEditing, TheWindowGoesStillOnceTypingStops)
{
    const QString left = write("still/left.txt", "one\ntwo\nthree\n");
    const QString right = write("still/right.txt", "one\n2\nthree\n");
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    auto restoreFlash = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    auto model = makeModel(left, right);
    auto view = showView(*model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(settled(*model));
    DiffTextView* leftPane = shownPane(*view, DiffPane::left, true);
    ASSERT_TRUE(leftPane);
    leftPane->setFocus();
    leftPane->setSelection(1, 1);
    QTest::keyClicks(leftPane, QStringLiteral("typed"));
    ASSERT_TRUE(waitUntil([&] { return model->isDirty(DiffPane::left); }));
    QTest::qWait(2200);
    PaintLog log;
    for (QWidget* widget : view->findChildren<QWidget*>())
        log.watch(widget);
    QTest::qWait(1000);
    QStringList painted;
    for (auto it = log.painted.cbegin(); it != log.painted.cend(); ++it)
        painted.append(it.key()->objectName() + QStringLiteral(" (") + QString::fromLatin1(it.key()->metaObject()->className()) + u')');
    EXPECT_TRUE(painted.isEmpty()) << painted.join(QStringLiteral(", ")).toStdString();
}

// A save takes the text of the pane's document, but until the comparison of an applied change
// lands the pane still shows the text before it: the save writes the change, and the pane shows it
// afterwards as the file's text.
TEST_F(FileDiffViewEditing, ASaveRightAfterApplyingAChangeWritesTheChange)
{
    auto model = makeModel(write("left.txt", "a\nB\nc\n"), write("right.txt", "a\nb\nc\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    ASSERT_TRUE(shownPane(*view, DiffPane::right, true));
    ASSERT_TRUE(model->applyChange(DiffPane::right));
    ASSERT_TRUE(model->isLoading());
    ASSERT_TRUE(model->save(DiffPane::right));
    EXPECT_EQ(read("right.txt"), "a\nB\nc\n");
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(model->isOriginalRightDirty());
    EXPECT_EQ(model->changeBlockCount(), 0);
    EXPECT_EQ(pane(*view, DiffPane::right)->document()->text, "a\nB\nc\n");
}

// A change applied to a pane that holds edits comes as a step of the pane's history: undoing it
// takes the change's lines back out, and the comparison and the save follow what the pane shows,
// step by step back and forth. (Undoing a compare that only moved filler rows changes no line.)
TEST_F(FileDiffViewEditing, UndoingAndRedoingAnAppliedChangeIsAnEditTheComparisonFollows)
{
    auto model = makeModel(write("left.txt", "a\nB\nc\nd\ne\n"), write("right.txt", "a\nb\nc\nd\ne\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    DiffTextView* right = shownPane(*view, DiffPane::right, true);
    ASSERT_TRUE(right);
    right->setSelection(8, 8);
    QTest::keyClicks(right, "x");
    ASSERT_EQ(right->document()->text, "a\nb\nc\nd\nxe\n");
    // Compared again with the edit in (as a change of the whitespace rule would).
    model->load();
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(model->changeBlockCount(), 2);
    const QString typed = right->document()->text;
    model->selectBlock(0, false);
    ASSERT_TRUE(model->applyChange(DiffPane::right));
    ASSERT_TRUE(settled(*model));
    const QString applied = right->document()->text;
    ASSERT_EQ(PaneEditing::editedLines(*right->document(), {}), QStringList({ "a", "B", "c", "d", "xe" }));
    ASSERT_TRUE(right->undoStack()->canUndo());

    right->undo();
    EXPECT_EQ(right->document()->text, typed);
    EXPECT_TRUE(model->isOriginalRightDirty());
    // The blocks shown are those of the applied text: none is applied until compared again.
    EXPECT_FALSE(model->canApplyChange(DiffPane::right));
    EXPECT_FALSE(model->canApplyChange(DiffPane::left));
    model->load();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->changeBlockCount(), 2);

    right->redo();
    EXPECT_EQ(PaneEditing::editedLines(*right->document(), {}), QStringList({ "a", "B", "c", "d", "xe" }));
    EXPECT_FALSE(model->canApplyChange(DiffPane::left));
    model->load();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->changeBlockCount(), 1);

    ASSERT_TRUE(model->save(DiffPane::right));
    EXPECT_EQ(read("right.txt"), "a\nB\nc\nd\nxe\n");
    EXPECT_FALSE(model->isOriginalRightDirty());
}

// Generated histories in the panes themselves: keys typed anywhere (filler rows too), undone and
// redone, changes applied either way, compared again, saved and reverted. Whenever a change may be
// applied, the blocks shown are those of the texts the panes show; a side shows no unsaved dot
// only while its pane holds the file's lines; undo then redo gives the same text back; a save writes what the pane shows, and a revert shows the
// file again.
TEST_F(FileDiffViewEditing, GeneratedHistoriesOfKeysUndoAndAppliedChangesKeepThePanesAndTheComparisonInStep)
{
    const std::uint32_t start = 12;
    std::mt19937 random(start);
    const auto below = [&random](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const char* const words[] = { "a", "b", "c", "a", "d", "" };
    const auto makeText = [&](int lines, const char* ending) {
        QByteArray text;
        for (int line = 0; line < lines; ++line)
            text += QByteArray(words[below(6)]) + ending;
        return text;
    };
    for (int history = 0; history < 60; ++history) {
        SCOPED_TRACE(QStringLiteral("generator start %1, history %2").arg(start).arg(history).toStdString());
        const char* ending = below(3) == 0 ? "\r\n" : "\n";
        const QString names[2] = { QStringLiteral("g%1-left.txt").arg(history), QStringLiteral("g%1-right.txt").arg(history) };
        QByteArray disk[2] = { makeText(2 + below(5), ending), makeText(2 + below(5), ending) };
        auto model = makeModel(write(names[0], disk[0]), write(names[1], disk[1]));
        auto view = showView(*model);
        ASSERT_TRUE(settled(*model));
        const auto paneView = [&](DiffPane side) { return shownPane(*view, side, true); };
        ASSERT_TRUE(paneView(DiffPane::left) && paneView(DiffPane::right));
        const auto sideIndex = [&](DiffPane pane) { return (pane == DiffPane::left) != model->arePanesSwapped() ? 0 : 1; };
        const auto shownLines = [&](DiffPane pane) {
            return PaneEditing::editedLines(*paneView(pane)->document(),
                [&](const FoldRow& fold) { return model->foldLines(pane, fold, false); });
        };
        const auto diskLines = [&](DiffPane pane) {
            QStringList lines = QString::fromUtf8(disk[sideIndex(pane)]).split(QRegularExpression("\r?\n"));
            if (!lines.isEmpty() && lines.back().isEmpty())
                lines.removeLast();
            return lines;
        };
        // The bytes of a pane's text as the next comparison would take them.
        const auto paneBytes = [&](DiffPane pane) {
            std::vector<std::string> lines;
            for (const QString& line : shownLines(pane))
                lines.push_back(line.toStdString());
            const std::shared_ptr<const TextFile>& file = pane == DiffPane::left ? model->leftFile() : model->rightFile();
            return QByteArray::fromStdString(file->encode(std::span<const std::string>(lines)).value());
        };
        const auto blocksFollowThePanes = [&] {
            ComparisonLoadInput input;
            input.leftPath = path(names[sideIndex(DiffPane::left)]);
            input.rightPath = path(names[sideIndex(DiffPane::right)]);
            input.leftPending = paneBytes(DiffPane::left);
            input.rightPending = paneBytes(DiffPane::right);
            input.whitespace = model->whitespace();
            input.algorithm = model->algorithm();
            const ComparisonLoadOutcome fresh = ComparisonLoad::compute(input);
            return fresh.alignment && model->alignment() && fresh.alignment->blocks == model->alignment()->blocks;
        };

        for (int step = 0; step < 12; ++step) {
            const DiffPane pane = below(2) == 0 ? DiffPane::left : DiffPane::right;
            DiffTextView* shown = paneView(pane);
            ASSERT_TRUE(shown);
            const int what = below(9);
            SCOPED_TRACE(QStringLiteral("step %1: %2 in the %3 pane")
                             .arg(step)
                             .arg(what)
                             .arg(pane == DiffPane::left ? "left" : "right")
                             .toStdString());
            if (what <= 1) {
                shown->setFocus();
                const auto at = std::int64_t(below(int(shown->textLength()) + 1));
                shown->setSelection(at, at);
                const int key = below(3);
                if (key == 0)
                    QTest::keyClick(shown, Qt::Key_Q);
                else if (key == 1)
                    QTest::keyClick(shown, Qt::Key_Return);
                else
                    QTest::keyClick(shown, Qt::Key_Backspace);
                // Often compared again at once, as a scratch comparison is once typing pauses.
                if (below(2) == 0) {
                    model->load();
                    ASSERT_TRUE(settled(*model));
                }
            } else if (what <= 3) {
                const bool undo = what == 2;
                if (undo ? !shown->undoStack()->canUndo() : !shown->undoStack()->canRedo())
                    continue;
                const QString before = shown->document()->text;
                undo ? shown->undo() : shown->redo();
                // No unsaved dot on lines that are not the file's. (Lines back to the file's with
                // filler rows laid out otherwise than when it was read keep the dot: every edit
                // sets it, and only the text read or saved counts as unedited.)
                if (shownLines(pane) != diskLines(pane))
                    EXPECT_TRUE(model->isDirty(pane));
                // And back again: the same text.
                const QString after = shown->document()->text;
                undo ? shown->redo() : shown->undo();
                EXPECT_EQ(shown->document()->text, before);
                undo ? shown->undo() : shown->redo();
                EXPECT_EQ(shown->document()->text, after);
            } else if (what <= 5) {
                if (model->changeBlockCount() == 0)
                    continue;
                model->selectBlock(below(int(model->changeBlockCount())), false);
                if (!model->canApplyChange(pane))
                    continue;
                EXPECT_TRUE(blocksFollowThePanes());
                ASSERT_TRUE(model->applyChange(pane));
                ASSERT_TRUE(settled(*model));
                // Often taken back at once, where the pane's history holds it.
                if (below(2) == 0 && shown->undoStack()->canUndo()) {
                    shown->undo();
                    if (shownLines(pane) != diskLines(pane))
                        EXPECT_TRUE(model->isDirty(pane));
                }
            } else if (what == 6) {
                model->load();
                ASSERT_TRUE(settled(*model));
                EXPECT_TRUE(blocksFollowThePanes());
            } else if (what == 7) {
                if (!model->isDirty(pane))
                    continue;
                const QByteArray expected = paneBytes(pane);
                ASSERT_TRUE(model->save(pane));
                disk[sideIndex(pane)] = expected;
                EXPECT_EQ(read(names[sideIndex(pane)]), expected);
                ASSERT_TRUE(settled(*model));
            } else {
                if (!model->isDirty(pane))
                    continue;
                model->revert(pane);
                ASSERT_TRUE(settled(*model));
                EXPECT_EQ(shownLines(pane), diskLines(pane));
            }
            for (const DiffPane side : { DiffPane::left, DiffPane::right }) {
                if (!model->isDirty(side))
                    EXPECT_EQ(shownLines(side), diskLines(side)) << (side == DiffPane::left ? "left" : "right");
                EXPECT_EQ(read(names[sideIndex(side)]), disk[sideIndex(side)]);
            }
            if (model->canApplyChange(DiffPane::left) || model->canApplyChange(DiffPane::right))
                EXPECT_TRUE(blocksFollowThePanes());
            if (HasFailure())
                return;
        }
    }
}

// A character the file's encoding cannot hold: the save is refused with the encoder's words and
// nothing is written; undoing it takes the side back to its saved state (no unsaved dot, nothing
// to save), redoing it makes it unsaved again and still refused, and a comparison made meanwhile
// still reads the file as Latin-1.
TEST_F(FileDiffViewEditing, UndoingARefusedCharacterIsBackAtTheSavePoint)
{
    const QByteArray latin1 = "caf\xE9\nend\n";
    auto model = makeModel(write("latin.txt", latin1), write("other.txt", "cafe\nend\n"));
    auto view = showView(*model);
    ASSERT_TRUE(settled(*model));
    auto* saveLeft = named<QToolButton>(*view, QStringLiteral("tavlon.diff.save.left"));
    DiffTextView* leftPane = shownPane(*view, DiffPane::left, true);
    ASSERT_TRUE(leftPane);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "typed" : "redone");
        if (round == 0)
            QTest::sendKeyEvent(QTest::Click, leftPane, Qt::Key_unknown, QStringLiteral("\u20AC"), Qt::NoModifier);
        else
            QTest::keyClick(leftPane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return model->isDirty(DiffPane::left) && saveLeft->isEnabled(); }));
        EXPECT_TRUE(view->editState(DiffPane::left).isDirty);
        saveLeft->click();
        ASSERT_TRUE(savesLanded(*model));
        ASSERT_EQ(alerts.opened.size(), std::size_t(round + 1));
        EXPECT_TRUE(alerts.opened.back().messageText.contains("\u20AC"))
            << alerts.opened.back().messageText.toStdString();
        alerts.answerOpenDialog("Cancel");
        EXPECT_EQ(read("latin.txt"), latin1);
        EXPECT_TRUE(model->isDirty(DiffPane::left));

        QTest::keyClick(leftPane, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return !model->isDirty(DiffPane::left); }));
        EXPECT_FALSE(view->editState(DiffPane::left).isDirty);
        EXPECT_FALSE(model->editError(DiffPane::left));
        EXPECT_FALSE(model->pendingLeftData());
        EXPECT_TRUE(model->fitsFileEncoding(DiffPane::left));
        EXPECT_TRUE(model->saveDirtyPanes()); // nothing to save
        EXPECT_EQ(read("latin.txt"), latin1);
    }
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_TRUE(model->leftFile());
    EXPECT_EQ(model->leftFile()->encoding, TextEncoding::latin1);
    EXPECT_FALSE(model->isDirty(DiffPane::left));
}

TEST_F(FileDiffViewEditing, TextTypedBeforeAVisitToTheUnifiedLayoutIsShownThereAndUndoneAfter)
{
    // A key typed side by side, the unified column shown and then the blocks again: the column
    // shows the typed line, the pane has it back, an undo gives back the file's text and the
    // unsaved dot goes with it, and a redo brings both back.
    auto [model, view, rightPane] = typedPair();
    ASSERT_TRUE(rightPane);

    model->setViewMode(DiffViewMode::unified);
    ASSERT_TRUE(settled(*model));
    ASSERT_TRUE(waitUntil([&] {
        const auto document = model->unifiedDocument();
        return document && document->text.contains(QStringLiteral("Xfirst\n"));
    }));
    EXPECT_TRUE(model->isOriginalRightDirty());

    model->setViewMode(DiffViewMode::blocks);
    ASSERT_TRUE(settled(*model));
    rightPane = shownPane(*view, DiffPane::right, true);
    ASSERT_TRUE(rightPane);
    ASSERT_TRUE(waitUntil([&] { return rightPane->text().startsWith(QStringLiteral("Xfirst\n")); }))
        << rightPane->text().toStdString();
    EXPECT_TRUE(model->isOriginalRightDirty());

    rightPane->undo();
    EXPECT_TRUE(rightPane->text().startsWith(QStringLiteral("first\n"))) << rightPane->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !model->isOriginalRightDirty(); })) << "the shown text is the file's";
    rightPane->redo();
    EXPECT_TRUE(rightPane->text().startsWith(QStringLiteral("Xfirst\n")));
    EXPECT_TRUE(waitUntil([&] { return model->isOriginalRightDirty(); }));
    EXPECT_EQ(read(QStringLiteral("right.txt")), typedRight) << "nothing written";
}

TEST_F(FileDiffViewEditing, TypedTextKeepsItsUndoAndItsUnsavedDotThroughANewTabWidthOrFont)
{
    // A key typed and compared again, then new metrics that lay the panes out again: the text is
    // still the typed one, still unsaved, and an undo still gives back the file's text.
    for (const tavlon::testing::MetricsChange& change : tavlon::testing::metricsChanges()) {
        SCOPED_TRACE(change.name);
        auto [model, view, rightPane] = typedPair();
        ASSERT_TRUE(rightPane);
        // The typed text compared again: the pane now shows a document built from it.
        FileDiffView::Operations::of(*model).compareAgain();
        ASSERT_TRUE(settled(*model));
        ASSERT_TRUE(model->builtFromEditedText());
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            rightPane = shownPane(*view, DiffPane::right, true);
            return rightPane && rightPane->text().startsWith(QStringLiteral("Xfirst\n"));
        }));

        change.apply(settings);
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return !model->isLoading();
        }));
        rightPane = shownPane(*view, DiffPane::right, true);
        ASSERT_TRUE(rightPane);
        EXPECT_TRUE(rightPane->text().startsWith(QStringLiteral("Xfirst\n")));
        EXPECT_TRUE(model->isOriginalRightDirty()) << "the typed text is unsaved";
        EXPECT_TRUE(view->records().saveEdits.has_value()) << "there is something to save";

        rightPane->undo();
        EXPECT_TRUE(rightPane->text().startsWith(QStringLiteral("first\n"))) << rightPane->text().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !model->isOriginalRightDirty(); }));
        EXPECT_EQ(read(QStringLiteral("right.txt")), typedRight);
    }
}
