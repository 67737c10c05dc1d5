// The merge in a real comparison window with the application's menus, used from the keyboard as a
// daily user does: undo after resolving with keys, a save that fails, jumping to a conflict in
// every layout, and the bottom bar and placeholders at the window's smallest size.

#include "AppWindowFixture.h"

#include "App/MergeComparisons.h"
#include "Chrome/SymbolIcon.h"
#include "AppTestSupport.h"
#include "LogCapture.h"
#include "Merge/MergeBottomBar.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergePlaceholderView.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "SaveHold.h"
#include "Panes/DiffPaneView.h"
#include "RowModel/PaneDocument.h"
#include "Support/RawValueEnum.h"

#include "Windows/MainWindowClosing.h"
#include "Windows/MergeSaveGuard.h"
#include "Windows/UnsavedEditsGuard.h"

#include "../Windows/FakeAlertPresenter.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <array>
#include <random>
#include <set>

#include <sys/stat.h>

namespace tavlon::testing {
namespace {

class MergeWindowUse : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        installMerges(registry.models(), views);
        // Quitting asks as the application asks, its modal questions answered by `modalAlerts`.
        registry.setTabClosing(MainWindowClosing::tabClosing());
        TavlonCommands::Hooks hooks;
        hooks.mergeActions = [](QWidget* front) { return MergeCommands::actionsIn(front); };
        hooks.quit = [this] {
            quitAnswer = registry.shouldTerminate(editsGuard.confirmation(), mergeGuard.confirmation());
        };
        showWindow(std::move(hooks));
        // The test screen (800×600) holds only a smaller window than the one a merge opens in on
        // a desktop's screen; the tests use that one, those of small sizes make it smaller.
        window->resize(MainWindow::startWidth, MainWindow::startHeight);
    }

    // Opens a merge of the three texts into "out.txt" (holding `output` when given) and waits until
    // the merge shows in the window.
    MergeView* openMerge(const QByteArray& base, const QByteArray& local, const QByteArray& remote,
        const std::optional<QByteArray>& output = std::nullopt)
    {
        outputPath = workspace->filePath(QStringLiteral("out.txt"));
        if (output)
            write(QStringLiteral("out.txt"), *output);
        store->open(ComparisonRequest::merge(write(QStringLiteral("base.txt"), base),
                        write(QStringLiteral("local.txt"), local), write(QStringLiteral("remote.txt"), remote),
                        outputPath, QUuid()),
            {}, false);
        MergeView* shown = nullptr;
        const bool settled = waitUntil(
            [&] {
                shown = nullptr;
                for (MergeView* view : window->findChildren<MergeView*>()) {
                    if (view->isVisible())
                        shown = view;
                }
                return shown && shown->model().state().kind() != ComparisonState::Kind::loading;
            },
            20000);
        EXPECT_TRUE(settled);
        if (shown) {
            shown->setAlertPresenter(&alerts);
            if (shown->model().isReady())
                EXPECT_TRUE(waitUntil([&] { return shown->editor() && shown->editor()->isVisible(); }));
        }
        return shown;
    }
    // Presses a key in the window as the user does: to whatever has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    // Switches tabs with `key` as the user does; the content of the tab left goes before this returns,
    // as it goes in the application once the key's event is done (the test runs no event loop that
    // would delete it, and its view, hidden, would still answer its model).
    void switchTab(int key) const
    {
        const QPointer<QWidget> left(window->content());
        press(key, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !left;
        })) << "the content of the tab left is still there";
    }

    // The merge in front once it shows the merge a re-run made (its generation past `generation`).
    bool reRan(const MergeView& view, std::int64_t generation) const
    {
        return waitUntil([&] { return view.model().isReady() && view.model().modelGeneration() > generation; }, 20000);
    }
    bool saved(const MergeViewModel& model) const { return waitUntil([&] { return !model.isSaving(); }, 20000); }
    // Types one or two of the keys "xy \nz" at a place of the result before its last line break
    // (which the output keeps): what was typed where, for a history.
    static QString typeSomewhere(DiffTextView* result, const std::function<int(int)>& below)
    {
        const auto at = static_cast<std::int64_t>(below(std::max(1, static_cast<int>(result->text().size()))));
        const QString typed = QStringLiteral("xy \nz").mid(below(5), 1 + below(2));
        typeAt(result, at, typed);
        return QStringLiteral("type %1 at %2").arg(QString(typed).replace(u'\n', QStringLiteral("\\n"))).arg(at);
    }
    // Undoes, or now and then redoes, with the keys: which, for a history.
    static QString undoOrRedo(DiffTextView* result, const std::function<int(int)>& below)
    {
        const bool undoing = below(3) != 0;
        QTest::keyClick(result, Qt::Key_Z, undoing ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        return undoing ? QStringLiteral("undo") : QStringLiteral("redo");
    }

    QString outputPath;
    FakeAlertPresenter alerts;
    FakeAlertPresenter modalAlerts;
    UnsavedEditsGuard editsGuard { &modalAlerts };
    MergeSaveGuard mergeGuard { &modalAlerts };
    std::optional<bool> quitAnswer;
};

// The text of every message box shown while it lives, in the order shown: one question shown by
// two boxes counts twice.
class ShownMessageBoxes : public QObject {
public:
    ShownMessageBoxes() { qApp->installEventFilter(this); }
    ~ShownMessageBoxes() override { qApp->removeEventFilter(this); }
    ShownMessageBoxes(const ShownMessageBoxes&) = delete;
    ShownMessageBoxes& operator=(const ShownMessageBoxes&) = delete;

    qsizetype count(const QString& part) const { return texts.filter(part).size(); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                texts.append(box->text());
        }
        return false;
    }
};

// A merge and a comparison that shows the merge's output, both with edits of it. While the merge's
// save is held, the comparison's side is saved and its tab closed: the close waits for that save,
// which runs after the merge's, finds the output the merge wrote and is refused (it says so, once);
// the close asks, Cancel keeps the tab and its edits, and the output holds the merge's result whole.
// The tabs are switched as the user switches them: a view left hidden beside the new one would
// show the comparison's refusal a second time.
TEST_F(MergeWindowUse, AMergeAndAComparisonOfItsOutputSaveInTheOrderAsked)
{
    MergeView* merge = openMerge("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n", QByteArray("what was there\n"));
    ASSERT_TRUE(merge && merge->model().isReady());
    MergeViewModel& mergeModel = merge->model();
    const QUuid mergeSession = store->activeSession()->id;
    press(Qt::Key_Down, Qt::AltModifier);
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(mergeModel.unresolvedCount(), 0);

    FileDiffView* comparison = open(write(QStringLiteral("other.txt"), "x\n"), outputPath);
    ASSERT_TRUE(comparison && comparison->model().state().kind() == ComparisonState::Kind::ready);
    const QUuid comparisonSession = comparison->model().session().id;
    const auto rightPane = [&] {
        DiffTextView* found = nullptr;
        waitUntil([&] { return (found = pane(QStringLiteral("tavlon.diff.rightPane"))) && found->isEditable(); });
        return found;
    };
    DiffTextView* right = rightPane();
    ASSERT_TRUE(right);
    right->setFocus();
    QTest::keyClicks(right, QStringLiteral("typed "));
    ASSERT_TRUE(waitUntil([&] { return comparison->model().isOriginalRightDirty(); }));

    FileDiffViewModel& comparisonModel = comparison->model();
    QStringList asked;
    const auto shownMerge = [&] {
        MergeView* shown = nullptr;
        for (MergeView* view : window->findChildren<MergeView*>()) {
            if (view->isVisible())
                shown = view;
        }
        return shown;
    };
    switchTab(Qt::Key_PageUp);
    ASSERT_EQ(store->activeSession().value().id, mergeSession);
    ASSERT_TRUE(waitUntil([&] { return shownMerge() && shownMerge()->editor(); }));
    shownMerge()->editor()->resultPane()->textView()->setFocus();
    ShownMessageBoxes boxes;
    {
        SaveHold hold(outputPath, SaveStep::written);
        press(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(hold.reached());
        switchTab(Qt::Key_PageDown);
        ASSERT_EQ(store->activeSession().value().id, comparisonSession);
        ASSERT_TRUE(waitUntil([&] { return !shownMerge() && rightPane(); }));
        // One comparison view answers the model: the one on screen.
        EXPECT_EQ(window->findChildren<FileDiffView*>().size(), 1);
        right = rightPane();
        ASSERT_TRUE(right);
        right->setFocus();
        press(Qt::Key_S, Qt::ControlModifier);
        // The refused save says why in a message of its own: it is read and closed.
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            asked.append(box->text());
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Cancel")) {
                    button->click();
                    return;
                }
            }
            box->accept();
        });
        answering.start(10);
        hold.releaseDuring([&] { press(Qt::Key_W, Qt::ControlModifier); });
        EXPECT_TRUE(waitUntil([&] {
            return !asked.filter(QStringLiteral("Save changes")).isEmpty() && !QApplication::activeModalWidget();
        }, 5000));
    }
    // The refused save says why, once, and the close asks once about the edits it kept (Cancel
    // keeps the tab).
    EXPECT_EQ(boxes.count(QStringLiteral("changed on disk while it was being saved")), 1)
        << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(boxes.count(QStringLiteral("Save changes to \u201Cout.txt\u201D?")), 1) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(asked.size(), boxes.texts.size()) << asked.join(u'|').toStdString();
    ASSERT_TRUE(saved(mergeModel));
    EXPECT_EQ(read(outputPath), "a\nours\nc\n");
    EXPECT_TRUE(mergeModel.isCleanSaved());
    EXPECT_TRUE(std::any_of(store->tabs().cbegin(), store->tabs().cend(),
        [&](const SessionTab& tab) { return tab.session && tab.session->id == comparisonSession; }));
    EXPECT_TRUE(comparisonModel.isOriginalRightDirty());
}

// Three conflicts far apart in a long file, so that a jump scrolls every pane.
struct LongMerge {
    QByteArray base;
    QByteArray local;
    QByteArray remote;
    LongMerge()
    {
        for (int line = 0; line < 400; ++line) {
            const QByteArray text = "line " + QByteArray::number(line) + "\n";
            base += text;
            if (line == 40 || line == 200 || line == 360) {
                local += "ours " + QByteArray::number(line) + "\n";
                remote += "theirs " + QByteArray::number(line) + "\n";
                // Theirs adds lines after its conflict, so the sides drift apart.
                for (int extra = 0; extra < 30; ++extra)
                    remote += "added " + QByteArray::number(line) + "." + QByteArray::number(extra) + "\n";
            } else {
                local += text;
                remote += text;
            }
        }
    }
};

TEST_F(MergeWindowUse, UndoAndRedoActOnTheResultWhereverTheFocusIsInTheWindow)
{
    MergeView* view = openMerge("a\nb\nc\nd\ne\n", "a\nB1\nc\nd\ne\n", "a\nB2\nc\nD2\ne\n");
    ASSERT_TRUE(view && view->model().isReady());
    MergeViewModel& model = view->model();
    DiffTextView* result = view->editor()->resultPane()->textView();
    const auto resultTakesRight = [&] { return result->document()->text.contains(QStringLiteral("\nB2\n")); };
    // The window opens with the keyboard in the result.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == result; }));
    EXPECT_FALSE(action(MenuCommand::undo)->isEnabled());

    press(Qt::Key_Down, Qt::AltModifier); // next unresolved conflict
    press(Qt::Key_Right, Qt::AltModifier); // take right
    ASSERT_EQ(model.unresolvedCount(), 0);
    EXPECT_TRUE(waitUntil(resultTakesRight));
    EXPECT_TRUE(action(MenuCommand::undo)->isEnabled());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model.unresolvedCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return !resultTakesRight(); }));
    EXPECT_FALSE(action(MenuCommand::undo)->isEnabled());
    EXPECT_TRUE(action(MenuCommand::redo)->isEnabled());

    // With the focus on a button of the bar, on a side pane or nowhere, the keys and the menu still
    // act on the result.
    QWidget* const nowhere = nullptr;
    for (QWidget* focus : { static_cast<QWidget*>(view->findChild<QToolButton*>(QStringLiteral("tavlon.merge.takeAllRight"))),
             static_cast<QWidget*>(view->editor()->localPane()->textView()), nowhere }) {
        const std::string name = focus ? focus->objectName().toStdString() : "no focus";
        if (focus)
            focus->setFocus();
        else if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == focus; })) << name;
        press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(model.unresolvedCount(), 0) << name;
        EXPECT_TRUE(waitUntil(resultTakesRight)) << name;
        EXPECT_FALSE(action(MenuCommand::redo)->isEnabled()) << name;
        choose(MenuCommand::undo);
        EXPECT_EQ(model.unresolvedCount(), 1) << name;
        EXPECT_FALSE(action(MenuCommand::undo)->isEnabled()) << name;
        choose(MenuCommand::redo);
        EXPECT_EQ(model.unresolvedCount(), 0) << name;
        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(model.unresolvedCount(), 1) << name;
        EXPECT_TRUE(waitUntil([&] { return !resultTakesRight(); })) << name;
        EXPECT_TRUE(action(MenuCommand::redo)->isEnabled()) << name;
    }
}

// A write past the user's file-size limit fails as a full disk does.
TEST_F(MergeWindowUse, AFailedSaveSaysWhyAndLeavesTheOutputAndTheMergeUnsaved)
{
    QByteArray base;
    QByteArray local;
    QByteArray remote;
    for (int line = 0; line < 200; ++line) {
        const QByteArray text = "a line of the base, long enough to make the file large " + QByteArray::number(line) + "\n";
        base += text;
        local += line == 100 ? QByteArray("ours\n") : text;
        remote += line == 100 ? QByteArray("theirs\n") : text;
    }
    MergeView* view = openMerge(base, local, remote, QByteArray("what was there\n"));
    ASSERT_TRUE(view && view->model().isReady());
    MergeViewModel& model = view->model();
    press(Qt::Key_Down, Qt::AltModifier);
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(model.unresolvedCount(), 0);
    ASSERT_TRUE(model.isDirty());

    {
        // The save writes off the main thread: the limit holds until it ended.
        const FileSizeLimit limit(4096);
        press(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(saved(model));
    }
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("\u201Cout.txt\u201D couldn\u2019t be saved: File too large"));
    EXPECT_EQ(alerts.opened.last().buttons, QStringList { QStringLiteral("OK") });
    EXPECT_EQ(read(outputPath), "what was there\n");
    EXPECT_TRUE(model.isDirty());
    EXPECT_FALSE(model.isCleanSaved());
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("tavlon.merge.saveState"))->text(), QStringLiteral("Unsaved changes"));
    alerts.answerOpenDialog(QStringLiteral("OK"));

    // With room again the same keys save.
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(saved(model));
    EXPECT_EQ(alerts.opened.size(), 1);
    EXPECT_TRUE(model.isCleanSaved());
    EXPECT_TRUE(read(outputPath).contains("ours\n"));
}

// Another program writes the output while the merge is open; then the inputs are merged again (the
// user's Reload Files from Disk, the banner's re-run after an input changed, an input that changed
// before any decision). The merge still knows the output as it read it: a save, from Save or from
// Quit's "Save and Finish Merge", asks before writing over the other program's bytes, and Return
// keeps them.
TEST_F(MergeWindowUse, AnotherProgramsOutputSurvivesEveryReRunOfTheInputs)
{
    enum class ReRun { reloadKey, bannerReload, inputBeforeAnyDecision };
    struct Case {
        const char* name;
        ReRun reRun;
        bool quits;
    };
    const Case cases[] = {
        { "Ctrl+R, then Save", ReRun::reloadKey, false },
        { "the banner's re-run, then Save", ReRun::bannerReload, false },
        { "an input changed before any decision, then Save", ReRun::inputBeforeAnyDecision, false },
        { "Ctrl+R, then Quit", ReRun::reloadKey, true },
        { "an input changed before any decision, then Quit", ReRun::inputBeforeAnyDecision, true },
    };
    const QByteArray theirs = "written by another program\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MergeView* view = openMerge("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n", QByteArray("as it was\n"));
        ASSERT_TRUE(view && view->model().isReady());
        MergeViewModel& model = view->model();
        if (c.reRun != ReRun::inputBeforeAnyDecision) {
            press(Qt::Key_Down, Qt::AltModifier);
            press(Qt::Key_Left, Qt::AltModifier);
            ASSERT_TRUE(model.isDirty());
        }
        write(QStringLiteral("out.txt"), theirs);
        const std::int64_t generation = model.modelGeneration();
        switch (c.reRun) {
        case ReRun::reloadKey:
            // Decisions not saved are asked about; Return keeps them.
            press(Qt::Key_R, Qt::ControlModifier);
            ASSERT_TRUE(alerts.hasOpenDialog());
            EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("Reload from disk and discard your edits?"));
            EXPECT_EQ(alerts.opened.last().informativeText,
                QStringLiteral("out.txt has unsaved changes. Reloading re-reads the files as they are on disk."));
            alerts.answerOpenDialog(FakeAlertPresenter::returnKey);
            EXPECT_EQ(model.unresolvedCount(), 0);
            EXPECT_EQ(model.modelGeneration(), generation);
            press(Qt::Key_R, Qt::ControlModifier);
            alerts.answerOpenDialog(QStringLiteral("Discard and Reload"));
            break;
        case ReRun::bannerReload: {
            write(QStringLiteral("remote.txt"), "a\ntheirs again\nc\n");
            ASSERT_TRUE(waitUntil([&] { return model.hasExternalChanges(); }, 10000));
            auto* reload = view->findChild<QAbstractButton*>(QStringLiteral("tavlon.merge.reloadExternalChange"));
            ASSERT_TRUE(reload && reload->isVisible());
            reload->click();
            break;
        }
        case ReRun::inputBeforeAnyDecision:
            write(QStringLiteral("remote.txt"), "a\ntheirs again\nc\n");
            break;
        }
        ASSERT_TRUE(reRan(*view, generation));
        ASSERT_EQ(model.unresolvedCount(), 1);
        press(Qt::Key_Down, Qt::AltModifier);
        press(Qt::Key_Left, Qt::AltModifier);
        ASSERT_EQ(model.unresolvedCount(), 0);

        const qsizetype asked = alerts.opened.size();
        if (c.quits) {
            modalAlerts.shown.clear();
            modalAlerts.answers = { FakeAlertPresenter::returnKey, FakeAlertPresenter::returnKey };
            quit();
            ASSERT_EQ(modalAlerts.shown.size(), 2);
            EXPECT_EQ(modalAlerts.shown[0].messageText, QStringLiteral("Finish this merge?"));
            EXPECT_EQ(modalAlerts.shown[1].messageText, QStringLiteral("Overwrite the changed file?"));
            EXPECT_EQ(quitAnswer, std::optional(false));
        } else {
            press(Qt::Key_S, Qt::ControlModifier);
            ASSERT_EQ(alerts.opened.size(), asked + 1);
            EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("Overwrite the changed file?"));
            alerts.answerOpenDialog(FakeAlertPresenter::returnKey);
        }
        ASSERT_TRUE(saved(model));
        EXPECT_EQ(read(outputPath), theirs);
        EXPECT_TRUE(model.isDirty());

        // Overwrite is the user's choice, and it writes.
        press(Qt::Key_S, Qt::ControlModifier);
        alerts.answerOpenDialog(QStringLiteral("Overwrite"));
        ASSERT_TRUE(saved(model));
        EXPECT_EQ(read(outputPath), "a\nours\nc\n");
        EXPECT_TRUE(model.isCleanSaved());
        store->closeTab(store->tabs().last().id);
    }
}

// Another program changes an input just before Save (before the change was reported) or while the
// save writes: the merge still hears of it and offers to re-run. Only its own write to the output
// is taken as known.
TEST_F(MergeWindowUse, AnInputChangedAroundASaveIsStillReported)
{
    for (const bool beforeTheKey : { true, false }) {
        SCOPED_TRACE(beforeTheKey ? "just before Ctrl+S" : "while the save runs");
        MergeView* view = openMerge("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n");
        ASSERT_TRUE(view && view->model().isReady());
        MergeViewModel& model = view->model();
        press(Qt::Key_Down, Qt::AltModifier);
        press(Qt::Key_Left, Qt::AltModifier);
        ASSERT_EQ(model.unresolvedCount(), 0);
        // No turn of the event loop between the write and the key, nor between the key and the
        // write: the change is not reported yet, and the save has not ended for the window.
        if (beforeTheKey)
            write(QStringLiteral("remote.txt"), "a\ntheirs changed\nc\n");
        press(Qt::Key_S, Qt::ControlModifier);
        if (!beforeTheKey)
            write(QStringLiteral("remote.txt"), "a\ntheirs changed\nc\n");
        ASSERT_TRUE(saved(model));
        EXPECT_EQ(read(outputPath), "a\nours\nc\n");
        EXPECT_TRUE(model.isCleanSaved());
        EXPECT_TRUE(waitUntil([&] { return model.hasExternalChanges(); }, 5000));
        EXPECT_EQ(model.externalChanges(), QList<QString> { workspace->filePath(QStringLiteral("remote.txt")) });
        store->closeTab(store->tabs().last().id);
    }
}

// A merge saved before anything was decided in it (its conflicts written as markers) counts as
// saved from the moment the save was asked for: an input another program changes while that save
// is held at any of its steps is offered in the banner, never re-run by itself over the merge the
// output now holds. The change is heard as the user comes back to the application, while the save
// still runs.
TEST_F(MergeWindowUse, AnInputChangedWhileTheFirstSaveRunsIsOfferedNotReRun)
{
    const QByteArray withMarkers = "a\n<<<<<<< LOCAL\nours\n=======\ntheirs\n>>>>>>> REMOTE\nc\n";
    for (const SaveStep step :
        { SaveStep::encoding, SaveStep::written, SaveStep::synced, SaveStep::replacing, SaveStep::replaced }) {
        SCOPED_TRACE(int(step));
        MergeView* view = openMerge("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n");
        ASSERT_TRUE(view && view->model().isReady());
        MergeViewModel& model = view->model();
        ASSERT_FALSE(model.isDirty());
        const std::int64_t generation = model.modelGeneration();
        {
            SaveHold hold(outputPath, step);
            press(Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(alerts.hasOpenDialog());
            alerts.answerOpenDialog(QStringLiteral("Save with Markers"));
            ASSERT_TRUE(hold.reached());
            write(QStringLiteral("remote.txt"), "a\ntheirs changed\nc\n");
            hold.releaseDuring([] {
                Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
                Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
            });
        }
        ASSERT_TRUE(saved(model));
        ASSERT_TRUE(waitUntil([&] { return model.state().kind() != ComparisonState::Kind::loading; }));
        EXPECT_EQ(read(outputPath), withMarkers);
        EXPECT_EQ(model.modelGeneration(), generation) << "the merge re-ran over the one just saved";
        EXPECT_EQ(model.externalChanges(), QList<QString> { workspace->filePath(QStringLiteral("remote.txt")) });
        EXPECT_TRUE(model.isCleanSaved());
        EXPECT_EQ(QByteArray::fromStdString(model.controller()->outputData().value_or(std::string())), withMarkers);
        store->closeTab(store->tabs().last().id);
    }
}

// Quitting while the merge's save is held at any step, after more was typed meanwhile: the
// question comes, and its save writes what was typed, after the held one.
TEST_F(MergeWindowUse, QuittingWhileASaveIsHeldWritesWhatWasTypedMeanwhile)
{
    for (const SaveStep step :
        { SaveStep::encoding, SaveStep::written, SaveStep::synced, SaveStep::replacing, SaveStep::replaced }) {
        SCOPED_TRACE(int(step));
        MergeView* view = openMerge("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n");
        ASSERT_TRUE(view && view->model().isReady());
        press(Qt::Key_Down, Qt::AltModifier);
        press(Qt::Key_Left, Qt::AltModifier);
        ASSERT_EQ(view->model().unresolvedCount(), 0);
        DiffTextView* result = view->editor()->resultPane()->textView();
        result->setFocus();
        modalAlerts.shown.clear();
        modalAlerts.answers = { QStringLiteral("Save and Finish Merge") };
        quitAnswer.reset();
        {
            SaveHold hold(outputPath, step);
            press(Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(hold.reached());
            typeAt(result, 0, QStringLiteral("typed "));
            hold.releaseDuring([&] { quit(); });
        }
        ASSERT_EQ(modalAlerts.shown.size(), 1);
        EXPECT_EQ(modalAlerts.shown[0].messageText, QStringLiteral("Finish this merge?"));
        EXPECT_EQ(read(outputPath), "typed a\nours\nc\n");
        EXPECT_EQ(quitAnswer, std::optional(true));
        if (!store->tabs().isEmpty())
            store->closeTab(store->tabs().last().id);
    }
}

// "Save as UTF-8" is offered by an alert that returns at once: an output another program changed
// while it was open is asked about again (Return keeps it), one that did not change is written.
TEST_F(MergeWindowUse, SaveAsUTF8AsksAgainAboutAnOutputThatChangedWhileItWasOffered)
{
    for (const bool changesMeanwhile : { true, false }) {
        SCOPED_TRACE(changesMeanwhile ? "changed meanwhile" : "unchanged");
        // Latin-1 on the local side; the remote side's euro sign is more than it holds.
        MergeView* view = openMerge("a\nb\nc\n", "a\nB\xE9\nc\n", "a\nB\xE2\x82\xAC\nc\n", QByteArray("as it was\n"));
        ASSERT_TRUE(view && view->model().isReady());
        MergeViewModel& model = view->model();
        press(Qt::Key_Down, Qt::AltModifier);
        press(Qt::Key_Right, Qt::AltModifier);
        ASSERT_EQ(model.unresolvedCount(), 0);
        press(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(saved(model));
        ASSERT_TRUE(alerts.hasOpenDialog());
        ASSERT_EQ(alerts.opened.last().buttons.first(), QStringLiteral("Save as UTF-8"));
        EXPECT_EQ(read(outputPath), "as it was\n");
        if (changesMeanwhile)
            write(QStringLiteral("out.txt"), "written by another program\n");
        alerts.answerOpenDialog(QStringLiteral("Save as UTF-8"));
        if (changesMeanwhile) {
            ASSERT_TRUE(alerts.hasOpenDialog());
            EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("Overwrite the changed file?"));
            alerts.answerOpenDialog(FakeAlertPresenter::returnKey);
            ASSERT_TRUE(saved(model));
            EXPECT_EQ(read(outputPath), "written by another program\n");
            EXPECT_TRUE(model.isDirty());
        } else {
            ASSERT_TRUE(saved(model));
            EXPECT_FALSE(alerts.hasOpenDialog());
            EXPECT_EQ(read(outputPath), "a\nB\xE2\x82\xAC\nc\n");
            EXPECT_TRUE(model.isCleanSaved());
        }
        store->closeTab(store->tabs().last().id);
    }
}

TEST_F(MergeWindowUse, AJumpToAConflictShowsItsLinesInEveryPaneInEveryLayout)
{
    const LongMerge texts;
    MergeView* view = openMerge(texts.base, texts.local, texts.remote);
    ASSERT_TRUE(view && view->model().isReady());
    MergeViewModel& model = view->model();
    MergeSplitView* editor = view->editor();
    // Whether the pane shows a line holding `text` within its viewport.
    const auto shows = [](auto* pane, const QString& text) {
        DiffTextView* textView = pane->textView();
        const std::shared_ptr<const PaneDocument> document = textView->document();
        const qsizetype at = document->text.indexOf(text);
        if (at < 0)
            return false;
        const double top = pane->rowGeometry().top(document->rowAt(at)) + textView->textInsetHeight()
            - textView->verticalOffset();
        return top >= 0 && top + textView->lineHeight() <= textView->viewport()->height();
    };
    ASSERT_EQ(model.conflictOrder().size(), 3u);
    // Each layout starts with the last conflict of the one before still current: a switch of layout
    // keeps it in view in every pane too.
    // Then the same with the unchanged lines folded: the result is short and cannot scroll as far as
    // the sides.
    const std::pair<DiffViewMode, bool> layouts[] = { { DiffViewMode::blocks, false }, { DiffViewMode::fluid, false },
        { DiffViewMode::blocks, false }, { DiffViewMode::blocks, true }, { DiffViewMode::fluid, true },
        { DiffViewMode::blocks, true } };
    for (const auto& [mode, folded] : layouts) {
        model.setViewMode(mode);
        model.setCollapseUnchanged(folded);
        QCoreApplication::processEvents();
        for (const std::size_t conflict : { 2u, 1u, 0u, 2u }) {
            SCOPED_TRACE(rawValue(mode).toStdString() + (folded ? " folded" : "") + " conflict "
                + std::to_string(conflict));
            // Alt+Down steps from conflict to conflict, round to the first after the last.
            for (int step = 0; step < 4 && model.currentDecisionID() != model.conflictOrder()[conflict]; ++step)
                press(Qt::Key_Down, Qt::AltModifier);
            ASSERT_EQ(model.currentDecisionID(), model.conflictOrder()[conflict]);
            const QString line = QString::number(40 + 160 * int(conflict));
            EXPECT_TRUE(waitUntil([&] {
                return shows(editor->localPane(), QStringLiteral("ours ") + line)
                    && shows(editor->remotePane(), QStringLiteral("theirs ") + line)
                    && shows(editor->resultPane(), QStringLiteral("line ") + QString::number(40 + 160 * int(conflict) - 1));
            })) << "local " << shows(editor->localPane(), QStringLiteral("ours ") + line) << ", remote "
                << shows(editor->remotePane(), QStringLiteral("theirs ") + line);
        }
    }
}

// Whether a label shows its whole text: as wide as its widest line and as tall as its wrapped lines
// at its width.
::testing::AssertionResult showsAllOf(const QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 100000),
        int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), label->text());
    if (needed.width() <= label->width() && needed.height() <= label->height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << label->objectName().toStdString() << " \"" << label->text().toStdString()
                                         << "\" needs " << needed.width() << "x" << needed.height() << ", has "
                                         << label->width() << "x" << label->height();
}

// The rectangle of `widget` in `ancestor`'s coordinates.
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

TEST_F(MergeWindowUse, TheBottomBarKeepsItsStatusClearOfTheButtonsAndEverySymbolHasAnIcon)
{
    const LogCapture log;
    MergeView* view = openMerge("a\nb\nc\nd\ne\n", "a\nB1\nc\nD1\ne\n", "a\nB2\nc\nD2\ne\n");
    ASSERT_TRUE(view && view->model().isReady());
    // One of the two conflicts resolved: the bar shows the save state and the next-unresolved button.
    press(Qt::Key_Down, Qt::AltModifier);
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(view->model().unresolvedCount(), 1);
    auto* bar = view->findChild<MergeBottomBar*>();
    QWidget* cluster = bar->findChild<QWidget*>(QStringLiteral("tavlon.merge.actionCluster"));
    for (const QSize size : { window->minimumSize(), QSize(1100, 700) }) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        QCoreApplication::processEvents();
        const QRect clusterRect = rectIn(cluster, bar);
        auto* saveState = bar->findChild<QLabel*>(QStringLiteral("tavlon.merge.saveState"));
        ASSERT_TRUE(saveState->isVisible());
        EXPECT_EQ(saveState->text(), QStringLiteral("Unsaved changes"));
        EXPECT_TRUE(bar->findChild<QToolButton*>(QStringLiteral("tavlon.merge.nextUnresolved"))->isVisible());
        // Everything the bar shows outside the cluster: nothing under it, no text cut.
        int checked = 0;
        for (QWidget* child : bar->findChildren<QWidget*>()) {
            if (!child->isVisible() || child == cluster || cluster->isAncestorOf(child) || child->children().size() > 2)
                continue;
            if (!qobject_cast<QLabel*>(child) && !qobject_cast<QAbstractButton*>(child))
                continue;
            ++checked;
            const QRect at = rectIn(child, bar);
            EXPECT_FALSE(at.intersects(clusterRect))
                << child->objectName().toStdString() << " at " << at.x() << "+" << at.width()
                << " under the resolution buttons at " << clusterRect.x() << "+" << clusterRect.width();
            EXPECT_TRUE(bar->rect().contains(rectIn(child, bar))) << child->objectName().toStdString();
            if (const auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty())
                EXPECT_TRUE(showsAllOf(label));
        }
        EXPECT_GE(checked, 8);
    }
    // Every button of the bar and of its cluster is drawn with an icon of its symbol.
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        if (button->objectName() != QLatin1String("tavlon.merge.hiddenLines"))
            EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    }
    EXPECT_EQ(log.of(QStringLiteral("Chrome")), QStringList());
}

TEST_F(MergeWindowUse, EveryPlaceholderShowsItsWholeTextAtTheSmallestWindowSize)
{
    MergeView* view = openMerge(QByteArray("base\0binary", 11), "a\n", "b\n");
    ASSERT_TRUE(view);
    MergeViewModel& model = view->model();
    ASSERT_EQ(model.state().kind(), ComparisonState::Kind::binary);
    window->resize(window->minimumSize());
    ASSERT_TRUE(waitUntil([&] { return window->size() == window->minimumSize(); }));
    auto* placeholder = view->findChild<MergePlaceholderView*>();
    const QList<ComparisonState> states {
        model.state(),
        ComparisonState::tooLarge(536870913, 536870912),
        ComparisonState::failed(QStringLiteral("The merge could not be read because the disk went away while reading "
                                               "it.\nA second line of the reason, long enough to wrap at this width.")),
    };
    for (const ComparisonState& state : states) {
        if (state != model.state())
            model.apply({ state, nullptr });
        QCoreApplication::processEvents();
        ASSERT_TRUE(placeholder->isVisible());
        auto* title = placeholder->findChild<QLabel*>(QStringLiteral("tavlon.merge.placeholderTitle"));
        auto* detail = placeholder->findChild<QLabel*>(QStringLiteral("tavlon.merge.placeholderDetail"));
        SCOPED_TRACE(detail->text().toStdString());
        for (const QLabel* label : { title, detail }) {
            EXPECT_TRUE(showsAllOf(label));
            EXPECT_TRUE(placeholder->rect().contains(rectIn(label, placeholder))) << label->objectName().toStdString();
        }
        // The placeholder itself lies wholly inside the window.
        EXPECT_TRUE(window->rect().contains(rectIn(placeholder, window.get())));
        if (state.kind() == ComparisonState::Kind::tooLarge)
            EXPECT_TRUE(detail->text().endsWith(QStringLiteral(" limit.")));
    }
}

// Generated histories of typing, deleting, undoing and redoing in the merged result, another
// program writing the output (of the same size or not, in the same second), and Save held at any of
// its steps while the user goes on typing or undoing or the other program writes: after every step,
// once the save landed, the output holds exactly the result as it was when the last save written
// was asked for, or what the other program wrote since, which no save replaces unless the user
// chose to; a result that differs from the output is unsaved, and one saved and not touched since
// is saved. A failure prints the generator's start and the history that led to it.
TEST_F(MergeWindowUse, GeneratedHistoriesOfSaveMergedWriteTheResultAsAsked)
{
    constexpr std::uint32_t generatorStart = 6;
    constexpr int steps = 200;
    std::mt19937 random(generatorStart);
    const auto below = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };

    MergeView* merge = openMerge("a\nb\nc\n", "a\nours\nc\n", "a\nb\nc\n", QByteArray("what was there\n"));
    ASSERT_TRUE(merge && merge->model().isReady());
    MergeViewModel& model = merge->model();
    ASSERT_EQ(model.unresolvedCount(), 0);
    const auto result = [&] { return merge->editor()->resultPane()->textView(); };
    QStringList history;
    const auto replay = [&] {
        return QStringLiteral("generator's start %1; history: %2").arg(generatorStart).arg(history.join(QStringLiteral("; "))).toStdString();
    };
    const auto edit = [&] {
        DiffTextView* pane = result();
        pane->setFocus();
        const QString text = pane->text();
        switch (below(4)) {
        case 0:
        case 1:
            history.append(typeSomewhere(pane, below));
            break;
        case 2: {
            if (text.size() < 2)
                return;
            const auto at = static_cast<std::int64_t>(1 + below(static_cast<int>(text.size()) - 1));
            pane->setSelection(at, at);
            QTest::keyClick(pane, Qt::Key_Backspace);
            history.append(QStringLiteral("backspace at %1").arg(at));
            break;
        }
        default:
            history.append(undoOrRedo(pane, below));
            break;
        }
    };

    // What the output must hold, whether the result was touched since the last save written was asked
    // for, and whether another program wrote the output since the merge last wrote it.
    QByteArray disk = "what was there\n";
    bool touched = true;
    bool theirs = false;
    bool savedOnce = false;
    int theirWrites = 0;
    const auto theyWrite = [&] {
        struct stat was { };
        const bool stamped = ::stat(QFile::encodeName(outputPath).constData(), &was) == 0;
        QByteArray bytes = "#" + QByteArray::number(++theirWrites) + "#\n";
        if (below(2) == 0 && stamped && was.st_size > 1) {
            bytes = bytes.left(was.st_size - 1).leftJustified(was.st_size - 1, '#') + "\n";
            history.append(QStringLiteral("another program writes the same size"));
        } else {
            history.append(QStringLiteral("another program writes"));
        }
        writeInTheSameSecond(QStringLiteral("out.txt"), bytes, theirWrites);
        disk = bytes;
        theirs = true;
    };
    for (int step = 0; step < steps; ++step) {
        const int action = below(6);
        if (action < 3) {
            edit();
            touched = true;
        } else if (action == 3) {
            theyWrite();
        } else {
            const QByteArray asked = result()->text().toUtf8();
            std::optional<SaveHold> hold;
            if (below(3) != 0) {
                const SaveStep held = std::array { SaveStep::encoding, SaveStep::written, SaveStep::synced,
                    SaveStep::replacing, SaveStep::replaced }[static_cast<std::size_t>(below(5))];
                hold.emplace(outputPath, held);
                history.append(QStringLiteral("save held at step %1").arg(int(held)));
            } else {
                history.append(QStringLiteral("save"));
            }
            const SaveStep heldAt = hold ? std::array { SaveStep::encoding, SaveStep::written, SaveStep::synced,
                SaveStep::replacing, SaveStep::replaced }[static_cast<std::size_t>(history.last().back().digitValue())]
                                         : SaveStep::encoding;
            result()->setFocus();
            press(Qt::Key_S, Qt::ControlModifier);
            // A changed output is asked about (Overwrite or Cancel); a refusal says why (OK).
            bool replaces = false;
            while (alerts.hasOpenDialog()) {
                const Alert& alert = alerts.opened.last();
                if (alert.buttons.contains(QStringLiteral("Overwrite"))) {
                    replaces = below(2) == 0;
                    history.append(replaces ? QStringLiteral("overwrite") : QStringLiteral("cancel"));
                    alerts.answerOpenDialog(replaces ? QStringLiteral("Overwrite") : QStringLiteral("Cancel"));
                } else {
                    history.append(QStringLiteral("notice \u201C%1\u201D").arg(alert.messageText.left(50)));
                    alerts.answerOpenDialog(alert.buttons.value(0));
                }
            }
            const bool started = model.isSaving();
            history.append(started ? QStringLiteral("(saving)") : QStringLiteral("(not saving)"));
            ASSERT_EQ(started, !theirs || replaces) << replay();
            bool theyWroteDuring = false;
            bool touchedDuring = false;
            if (hold && started) {
                ASSERT_TRUE(hold->reached()) << replay();
                for (int count = below(3); count > 0; --count) {
                    if (below(3) == 0) {
                        theyWrite();
                        theyWroteDuring = true;
                    } else {
                        edit();
                        touchedDuring = true;
                    }
                }
                history.append(QStringLiteral("release"));
            }
            hold.reset();
            ASSERT_TRUE(saved(model)) << replay();
            while (alerts.hasOpenDialog()) {
                history.append(QStringLiteral("notice \u201C%1\u201D").arg(alerts.opened.last().messageText.left(50)));
                alerts.answerOpenDialog(alerts.opened.last().buttons.value(0));
            }
            // Written unless another program wrote the output before the save replaced it.
            if (started && (!theyWroteDuring || heldAt == SaveStep::replaced)) {
                touched = touchedDuring;
                if (!theyWroteDuring) {
                    disk = asked;
                    theirs = false;
                    savedOnce = true;
                }
            }
        }
        ASSERT_TRUE(saved(model)) << replay();
        ASSERT_EQ(read(outputPath).toStdString(), disk.toStdString()) << replay();
        const QByteArray shown = result()->text().toUtf8();
        // (The merge does not follow its output: another program's write leaves it as it was.)
        if (shown != disk && !theirs && savedOnce)
            ASSERT_TRUE(model.isDirty()) << "the result differs from the output, yet it counts as saved; " << replay();
        if (!touched && !theirs && savedOnce) {
            ASSERT_FALSE(model.isDirty()) << replay();
            ASSERT_EQ(shown.toStdString(), disk.toStdString()) << replay();
        }
        history.append(model.isDirty() ? QStringLiteral("[unsaved]") : QStringLiteral("[saved]"));
    }
}

// Generated histories of a merge in the window while other programs change its four files. The
// three inputs and the output are written in place, twice, in the same second, replaced by rename,
// truncated, deleted (and later re-created: the watcher hears of a file that came back when the
// user returns to the application), deleted and re-created at once, and turned into links, one
// file or two at a time; the user types, undoes and takes sides in the result, answers the banner
// (re-run or dismiss), reloads with Ctrl+R, switches the arrangement and folds, and saves, some
// saves held at one of their steps while the inputs change. After every step the four files, the
// result, its unsaved mark and the banner are what a simple model says:
// - a merge with nothing decided and nothing saved (and no save running) re-runs by itself, and
//   then shows the merge a window opened afresh over the files shows, and git's merge of them
//   (`git merge-file -p`) wherever git merges them without a conflict; or says it could not read one;
// - any other merge keeps its result and its mark, and the banner names every changed input in
//   the order base, local, remote, whatever order they changed in;
// - a re-run the user asked for shows the files as they are then; dismissing keeps all;
// - an output another program wrote is replaced only when the user answered Overwrite (Return
//   answers Cancel), and a save asked for is written whole.
TEST_F(MergeWindowUse, GeneratedOutsideChangesToItsFilesNeverLoseTheMergeAndAreOffered)
{
    constexpr std::uint32_t generatorStart = 2;
    constexpr int steps = 300;
    std::mt19937 random(generatorStart);
    const auto below = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    QStringList history;
    const auto replay = [&] {
        return QStringLiteral("generator's start %1; history: %2")
            .arg(generatorStart)
            .arg(history.mid(std::max<qsizetype>(0, history.size() - 40)).join(QStringLiteral("; ")))
            .toStdString();
    };

    // Twenty-four lines, each of them its own, so that git's merge and ours pair the lines alike;
    // `who` replaces some and drops others, leaving runs long enough to fold.
    constexpr int lineCount = 24;
    int writes = 0;
    const auto variant = [&](const QByteArray& who) {
        ++writes;
        QByteArray text;
        for (int line = 1; line <= lineCount; ++line) {
            const int roll = below(16);
            if (roll < 2)
                text += who + "-" + QByteArray::number(writes) + "-" + QByteArray::number(line) + "\n";
            else if (roll > 2)
                text += "line " + QByteArray::number(line) + "\n";
        }
        return text;
    };
    const auto lines = [](std::initializer_list<std::pair<int, const char*>> changes) {
        QByteArray text;
        for (int line = 1; line <= lineCount; ++line) {
            QByteArray shown = "line " + QByteArray::number(line);
            for (const auto& [at, replacement] : changes)
                shown = at == line ? QByteArray(replacement) : shown;
            text += shown + "\n";
        }
        return text;
    };
    const std::array<QString, 4> names { QStringLiteral("base.txt"), QStringLiteral("local.txt"),
        QStringLiteral("remote.txt"), QStringLiteral("out.txt") };
    MergeView* merge = openMerge(lines({}), lines({ { 2, "ours 2" }, { 20, "ours 20" } }),
        lines({ { 2, "theirs 2" }, { 14, "theirs 14" } }), QByteArray("what was there\n"));
    ASSERT_TRUE(merge && merge->model().isReady());
    MergeViewModel& model = merge->model();
    std::array<QString, 4> paths;
    std::array<std::optional<QByteArray>, 4> disk;
    for (std::size_t file = 0; file < 4; ++file) {
        paths[file] = workspace->filePath(names[file]);
        disk[file] = read(paths[file]);
    }
    const auto result = [&]() -> DiffTextView* {
        MergeSplitView* editor = merge->editor();
        return editor && editor->resultPane() ? editor->resultPane()->textView() : nullptr;
    };
    const auto shownBytes = [&] {
        return model.controller() ? QByteArray::fromStdString(model.controller()->outputData().value_or(std::string()))
                                  : QByteArray();
    };
    // git's merge of the inputs on disk when git merges them without a conflict (where it reports
    // one, its conflicts may be cut otherwise than ours).
    const auto gitsCleanMerge = [&]() -> std::optional<QByteArray> {
        QProcess git;
        git.start(QStringLiteral("git"),
            QStringList { QStringLiteral("merge-file"), QStringLiteral("-p"), QStringLiteral("-L"), QStringLiteral("LOCAL"),
                QStringLiteral("-L"), QStringLiteral("BASE"), QStringLiteral("-L"), QStringLiteral("REMOTE"), paths[1],
                paths[0], paths[2] });
        EXPECT_TRUE(git.waitForFinished(30000));
        const QByteArray merged = git.readAllStandardOutput();
        if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
            return std::nullopt;
        return merged;
    };
    // The merge a window opened afresh over the files shows: none when it cannot read them.
    const auto freshMerge = [&]() -> std::optional<QByteArray> {
        MergeViewModel fresh(model.session(), fixture.settings);
        fresh.load();
        EXPECT_TRUE(waitUntil([&] { return fresh.state().kind() != ComparisonState::Kind::loading; }));
        if (!fresh.isReady() || !fresh.controller())
            return std::nullopt;
        return QByteArray::fromStdString(fresh.controller()->outputData().value_or(std::string()));
    };

    // What the model expects: the result's text and mark, the inputs the banner names, and whether
    // the output is as the merge last read or wrote it.
    QString text = result()->text();
    bool dirty = false;
    bool cleanSaved = false;
    std::set<std::size_t> offered;
    bool outputKnown = true;
    // Whether a load runs, as the model says it goes into loading and out of it; the watcher's
    // reports, as it logs them.
    bool wasLoading = false;
    QList<QString> banner;
    QObject listening;
    QObject::connect(&model, &MergeViewModel::changed, &listening, [&] {
        wasLoading = model.state().kind() == ComparisonState::Kind::loading;
        if (model.externalChanges() != banner) {
            banner = model.externalChanges();
            QStringList shown;
            for (const QString& path : std::as_const(banner))
                shown.append(QFileInfo(path).fileName());
            history.append(QStringLiteral("(banner: %1)").arg(shown.join(u',')));
        }
    });
    LogCapture log;
    const auto reports = [&] { return log.of(QStringLiteral("FileChangeMonitor")).filter(QStringLiteral("External change")).size(); };

    const auto bannerMessage = [&] {
        static const std::array<QString, 3> roles { QStringLiteral("The base file"), QStringLiteral("Local"),
            QStringLiteral("Remote") };
        QStringList said;
        for (const std::size_t input : offered)
            said.append(roles[input]);
        const QString subject = said.size() == 3 ? said[0] + QStringLiteral(", ") + said[1] + QStringLiteral(", and ") + said[2]
                                                 : said.join(QStringLiteral(" and "));
        return subject
            + QStringLiteral(" changed on disk. Reloading re-runs the merge from the new files and discards the "
                             "decisions you've made.");
    };
    const auto button = [&](const char* name) {
        auto* found = merge->findChild<QAbstractButton*>(QLatin1String(name));
        return found && found->isVisible() ? found : nullptr;
    };

    // Another program's write of one file, of one of the kinds above: whether the watcher hears of
    // it only when the user comes back to the application (a file that was missing came back).
    const auto theyWrite = [&](std::size_t file) {
        const QByteArray theirs = file == 3 ? "#" + QByteArray::number(++writes) + "#\n"
                                            : variant(std::array { "base", "ours", "theirs" }[file]);
        const QString& path = paths[file];
        const QString& name = names[file];
        const bool cameBack = !disk[file];
        if (cameBack)
            write(name, theirs);
        const QString what
            = cameBack ? QStringLiteral("re-creates") : writeAsAnotherProgram(name, theirs, OutsideWrite(below(8)), writes);
        disk[file] = QFileInfo::exists(path) ? std::optional(read(path)) : std::nullopt;
        if (file == 3)
            outputKnown = false;
        history.append(QStringLiteral("another program %1 %2").arg(what, name));
        return cameBack;
    };
    // The user comes back to the application: the watcher looks at every input.
    const auto comeBack = [&] {
        history.append(QStringLiteral("back to the application"));
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    };
    // The merge re-run from the files as they are.
    const auto shownAfterReRun = [&] {
        offered.clear();
        dirty = false;
        cleanSaved = false;
        const bool readable = disk[0] && disk[1] && disk[2];
        const std::optional<QByteArray> fresh = freshMerge();
        ASSERT_EQ(fresh.has_value(), readable) << replay();
        if (!readable) {
            ASSERT_EQ(model.state().kind(), ComparisonState::Kind::failed) << replay();
            return;
        }
        ASSERT_TRUE(model.isReady()) << replay();
        ASSERT_EQ(model.controller()->local().bytes, disk[1]->toStdString()) << replay();
        ASSERT_EQ(model.controller()->remote().bytes, disk[2]->toStdString()) << replay();
        ASSERT_EQ(shownBytes().toStdString(), fresh->toStdString()) << "a window opened afresh shows otherwise; " << replay();
        if (const std::optional<QByteArray> gits = gitsCleanMerge())
            ASSERT_EQ(shownBytes().toStdString(), gits->toStdString()) << "git merges the files otherwise; " << replay();
        ASSERT_TRUE(waitUntil([&] { return result() && result()->isVisible(); })) << replay();
        text = result()->text();
    };
    // The merge once the watcher told it of the inputs in `changed`: re-run from them (nothing
    // decided or saved), or holding on to its result and naming them.
    const auto heard = [&](const std::set<std::size_t>& changed, qsizetype reportsBefore, bool reRuns) {
        if (changed.empty())
            return;
        if (reRuns) {
            ASSERT_TRUE(waitUntil([&] { return reports() > reportsBefore && !wasLoading; }, 10000))
                << "no re-run after an outside change; " << replay();
            shownAfterReRun();
            return;
        }
        offered.insert(changed.begin(), changed.end());
        ASSERT_TRUE(waitUntil(
            [&] { return reports() > reportsBefore && model.externalChanges().size() == qsizetype(offered.size()); }, 10000))
            << "the banner names " << model.externalChanges().join(u',').toStdString() << "; " << replay();
    };

    const auto edit = [&] {
        DiffTextView* pane = result();
        pane->setFocus();
        const QString shown = pane->text();
        switch (below(5)) {
        case 0:
        case 1:
            history.append(typeSomewhere(pane, below));
            break;
        case 2: {
            const bool left = below(2) == 0;
            press(Qt::Key_Down, Qt::AltModifier);
            press(left ? Qt::Key_Left : Qt::Key_Right, Qt::AltModifier);
            history.append(left ? QStringLiteral("take local") : QStringLiteral("take remote"));
            break;
        }
        default:
            history.append(undoOrRedo(pane, below));
            break;
        }
        text = result()->text();
        if (text != shown)
            EXPECT_TRUE(model.isDirty()) << "a changed result is not marked unsaved; " << replay();
        dirty = model.isDirty();
        cleanSaved = model.isCleanSaved();
        return text != shown;
    };
    const auto reRuns = [&] { return !dirty && !cleanSaved; };

    for (int step = 0; step < steps; ++step) {
        const int action = below(14);
        std::set<std::size_t> changed;
        const qsizetype reportsBefore = reports();
        if (action < 4 && model.isReady()) {
            (void)edit();
        } else if (action < 7) {
            // One file, or two close together.
            bool cameBack = false;
            const auto first = static_cast<std::size_t>(below(4));
            const auto second = (first + 1 + static_cast<std::size_t>(below(3))) % 4;
            for (const std::size_t file : below(4) == 0 ? std::vector { first, second } : std::vector { first }) {
                cameBack = theyWrite(file) || cameBack;
                if (file < 3)
                    changed.insert(file);
            }
            // The user often comes back to the application at once, before the watcher's own look.
            if (cameBack || below(2) == 0)
                comeBack();
        } else if (action < 9) {
            if (QAbstractButton* reload = button("tavlon.merge.reloadExternalChange"); reload && below(2) == 0) {
                history.append(QStringLiteral("re-run from the banner"));
                const qsizetype before = reports();
                reload->click();
                // Another program writes an input while the merge is being read again: the merge
                // hears of it afterwards and, with nothing decided yet, re-runs again.
                bool during = false;
                if (const auto file = static_cast<std::size_t>(below(6)); file < 3 && disk[file]) {
                    theyWrite(file);
                    during = true;
                }
                ASSERT_TRUE(waitUntil([&] { return (!during || reports() > before) && !wasLoading; }, 10000)) << replay();
                shownAfterReRun();
            } else if (QAbstractButton* dismiss = button("tavlon.merge.dismissExternalChange")) {
                history.append(QStringLiteral("dismiss"));
                dismiss->click();
                offered.clear();
            }
        } else if (action == 9) {
            // The reload key: unsaved decisions are asked about, and Return keeps them.
            const qsizetype before = reports();
            history.append(QStringLiteral("Ctrl+R"));
            press(Qt::Key_R, Qt::ControlModifier);
            bool reloads = true;
            if (alerts.hasOpenDialog()) {
                ASSERT_TRUE(dirty) << replay();
                reloads = below(2) == 0;
                history.append(reloads ? QStringLiteral("discard and reload") : QStringLiteral("keep"));
                alerts.answerOpenDialog(reloads ? QStringLiteral("Discard and Reload") : FakeAlertPresenter::returnKey);
            } else {
                ASSERT_FALSE(dirty) << "unsaved decisions reloaded without asking; " << replay();
            }
            if (reloads) {
                ASSERT_TRUE(waitUntil([&] { return !wasLoading; }, 10000)) << replay();
                shownAfterReRun();
            }
            ASSERT_EQ(reports(), before) << replay();
        } else if (action == 10) {
            // Another arrangement, or the unchanged runs folded or unfolded: the side panes' documents
            // may be made on a thread of their own meanwhile.
            if (below(3) == 0) {
                history.append(model.collapseUnchanged() ? QStringLiteral("unfold") : QStringLiteral("fold"));
                model.setCollapseUnchanged(!model.collapseUnchanged());
            } else {
                const auto mode = std::array { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified }[below(3)];
                history.append(QStringLiteral("view %1").arg(int(mode)));
                model.setViewMode(mode);
            }
            if (model.awaitsSideDocuments())
                history.append(QStringLiteral("(the sides' documents are being made)"));
            ASSERT_TRUE(waitUntil([&] { return !model.awaitsSideDocuments() && (!model.isReady() || (result() && result()->isVisible())); }))
                << replay();
        } else if (model.isReady()) {
            // Save, sometimes held at a step while other programs write.
            const QByteArray asked = shownBytes();
            const bool unresolved = model.unresolvedCount() > 0;
            std::optional<SaveHold> hold;
            if (below(3) == 0) {
                const SaveStep held = std::array { SaveStep::encoding, SaveStep::written, SaveStep::synced,
                    SaveStep::replacing, SaveStep::replaced }[static_cast<std::size_t>(below(5))];
                hold.emplace(paths[3], held);
                history.append(QStringLiteral("save held at step %1").arg(int(held)));
            } else {
                history.append(QStringLiteral("save"));
            }
            result()->setFocus();
            press(Qt::Key_S, Qt::ControlModifier);
            bool agreed = true;
            bool askedAboutOutput = false;
            while (alerts.hasOpenDialog()) {
                const Alert alert = alerts.opened.last();
                QString answer;
                if (alert.buttons.contains(QStringLiteral("Overwrite"))) {
                    askedAboutOutput = true;
                    ASSERT_NE(alert.buttons.value(AlertPresenter::returnButton(alert)), QStringLiteral("Overwrite")) << replay();
                    answer = std::array { QStringLiteral("Overwrite"), QStringLiteral("Cancel"), FakeAlertPresenter::returnKey }[below(3)];
                    agreed = agreed && answer == QStringLiteral("Overwrite");
                } else if (alert.buttons.contains(QStringLiteral("Save with Markers"))) {
                    ASSERT_TRUE(unresolved) << replay();
                    answer = below(3) == 0 ? FakeAlertPresenter::returnKey : QStringLiteral("Save with Markers");
                    agreed = agreed && answer != FakeAlertPresenter::returnKey;
                } else {
                    FAIL() << "unexpected question \u201C" << alert.messageText.toStdString() << "\u201D; " << replay();
                }
                history.append(QStringLiteral("answer %1").arg(answer));
                alerts.answerOpenDialog(answer);
            }
            ASSERT_EQ(askedAboutOutput, !outputKnown) << replay();
            const bool writes = agreed;
            ASSERT_EQ(model.isSaving(), writes) << replay();
            bool touchedDuring = false;
            if (hold && writes) {
                ASSERT_TRUE(hold->reached()) << replay();
                // While it is held: typing, and other programs writing the inputs, which the
                // merge offers (a save asked for counts as one), also before anything was decided.
                bool cameBack = false;
                for (int count = below(3); count > 0; --count) {
                    if (below(2) == 0 && model.isReady()) {
                        touchedDuring = edit() || touchedDuring;
                    } else {
                        // Each input once: a file written back as it was is no change.
                        std::size_t file = static_cast<std::size_t>(below(3));
                        while (changed.contains(file))
                            file = (file + 1) % 3;
                        cameBack = theyWrite(file) || cameBack;
                        changed.insert(file);
                    }
                }
                history.append(QStringLiteral("release"));
                // The user often comes back while the save is still held; it goes on meanwhile.
                if (cameBack || (!changed.empty() && below(2) == 0))
                    hold->releaseDuring(comeBack);
            }
            hold.reset();
            ASSERT_TRUE(saved(model)) << replay();
            while (alerts.hasOpenDialog()) {
                history.append(QStringLiteral("notice \u201C%1\u201D").arg(alerts.opened.last().messageText.left(50)));
                alerts.answerOpenDialog(alerts.opened.last().buttons.value(0));
            }
            if (writes) {
                disk[3] = asked;
                outputKnown = true;
                // A key that left the text as it was (a side taken again) may still count as a change.
                dirty = touchedDuring || model.isDirty();
                cleanSaved = !dirty;
            }
        }
        heard(changed, reportsBefore, reRuns());
        if (HasFatalFailure())
            return;

        ASSERT_TRUE(saved(model)) << replay();
        for (std::size_t file = 0; file < 4; ++file) {
            ASSERT_EQ(QFileInfo::exists(paths[file]), disk[file].has_value()) << names[file].toStdString() << "; " << replay();
            if (disk[file])
                ASSERT_EQ(read(paths[file]).toStdString(), disk[file]->toStdString()) << names[file].toStdString() << "; " << replay();
        }
        if (model.isReady()) {
            ASSERT_TRUE(result()) << replay();
            ASSERT_EQ(result()->text().toStdString(), text.toStdString()) << replay();
            ASSERT_EQ(model.isDirty(), dirty) << replay();
            ASSERT_EQ(model.isCleanSaved(), cleanSaved) << replay();
        }
        QList<QString> named;
        for (const std::size_t input : offered)
            named.append(paths[input]);
        ASSERT_EQ(model.externalChanges(), named) << replay();
        if (!offered.empty()) {
            auto* message = merge->findChild<QLabel*>(QStringLiteral("tavlon.merge.externalChangeMessage"));
            ASSERT_TRUE(waitUntil([&] { return button("tavlon.merge.reloadExternalChange") && message->text() == bannerMessage(); }))
                << "the banner says \u201C" << message->text().toStdString() << "\u201D; " << replay();
        } else {
            ASSERT_TRUE(waitUntil([&] { return !button("tavlon.merge.reloadExternalChange"); })) << replay();
        }
        history.append(model.isDirty() ? QStringLiteral("[unsaved]") : QStringLiteral("[saved]"));
    }
}

} // namespace
} // namespace tavlon::testing
