// A two-file comparison in a real window, edited from the keyboard while other programs change the
// compared files: nothing typed is lost, nothing another program wrote is overwritten without
// asking (whichever way the side is written: Save, closing, quitting), and the next key goes where
// the caret was.

#include "AppWindowFixture.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <array>
#include <random>
#include <string_view>

#include <unistd.h>

#include "Comparison/LoadStateView.h"
#include "Panes/DiffTextViewTestSupport.h"
#include "Panes/DiffPaneView.h"
#include "RowModel/LongRowWrap.h"
#include "SaveHold.h"
#include "Sessions/ScratchComparison.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/MergeSaveGuard.h"
#include "Windows/NewComparison.h"
#include "Windows/UnsavedEditsGuard.h"

namespace tavlon::testing {
namespace {

class EditingWhileFilesChange : public AppWindowTest {
protected:
    // The visible widget of a type by its object name.
    template <class Widget> Widget* shown(const QString& name) const
    {
        for (Widget* found : window->findChildren<Widget*>(name)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    bool showsChangedOnDisk(const char* side) const
    {
        return shown<QAbstractButton>(QStringLiteral("tavlon.diff.changedOnDisk.") + QLatin1String(side)) != nullptr;
    }
    // A pane of the split editor once it takes typing.
    DiffTextView* editablePane(const char* side) const
    {
        DiffTextView* found = nullptr;
        const QString name = QStringLiteral("tavlon.diff.") + QLatin1String(side) + QStringLiteral("Pane");
        waitUntil([&] { return (found = pane(name)) && found->isEditable(); });
        return found && found->isEditable() ? found : nullptr;
    }
    // The overwrite question, once it is up.
    QMessageBox* overwriteQuestion() const
    {
        QMessageBox* box = nullptr;
        waitUntil([&] { return (box = shown<QMessageBox>(FileDiffView::overwriteAlertName)) != nullptr; }, 5000);
        return box;
    }
    // The message box on screen whose text holds `text`, once it is up.
    QMessageBox* boxSaying(const QString& text) const
    {
        QMessageBox* found = nullptr;
        waitUntil([&] {
            for (QMessageBox* box : window->findChildren<QMessageBox*>())
                if (box->isVisible() && box->text().contains(text))
                    found = box;
            return found != nullptr;
        }, 5000);
        return found;
    }
    static QAbstractButton* buttonTitled(QMessageBox& box, const QString& title)
    {
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == title)
                return button;
        }
        return nullptr;
    }
    // Whether the comparison in front compared what its panes show now (and, when given, its left
    // pane's compared text holds `text`).
    bool compared(const QString& text = {}) const
    {
        const FileDiffView* view = shownView();
        if (!view)
            return false;
        const FileDiffViewModel& model = view->model();
        return model.state() == ComparisonState::ready() && !model.isLoading() && !model.editedSinceLastCompare()
            && model.leftDocument() && model.leftDocument()->text.contains(text);
    }
    static void appendTo(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    // A closed question is gone, and the window is active again, as the window manager makes it
    // once its dialog closes (the offscreen platform does not hand the focus back).
    void closedDialogsGo() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->activateWindow();
        QTest::qWaitForWindowActive(window.get());
    }
    // The typing reached the model and the window's Save item, as it has by the time a user's
    // next key arrives.
    bool saveOffered() const
    {
        return waitUntil([&] { return shownView()->model().hasUnsavedEdits() && action(MenuCommand::save)->isEnabled(); });
    }

    // The questions asked while closing or quitting: each runs modally for the whole application,
    // and is answered by the test's `answer` once it is up (the one before it answered first).
    struct Question {
        QString text;
        QString informativeText;
        QString defaultButton;
    };
    QList<Question> asked;
    void answerQuestionsWith(std::function<void(QMessageBox&)> answer)
    {
        stopAnswering();
        auto* poll = new QTimer(window.get());
        polls.append(poll);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            asked.append({ box->text(), box->informativeText(),
                box->defaultButton() ? box->defaultButton()->text() : QString() });
            box->activateWindow();
            // The keys go to the box's focus widget whether or not it became active offscreen.
            (void)QTest::qWaitForWindowActive(box);
            answer(*box);
        });
        poll->start();
    }
    static void pressReturn(QMessageBox& box)
    {
        QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Return);
    }
    static std::function<void(QMessageBox&)> click(const QString& title)
    {
        return [title](QMessageBox& box) {
            QAbstractButton* button = buttonTitled(box, title);
            ASSERT_TRUE(button) << title.toStdString();
            button->click();
        };
    }
    void stopAnswering()
    {
        for (const QPointer<QTimer>& poll : std::as_const(polls))
            delete poll.data();
        polls.clear();
    }
    QList<QPointer<QTimer>> polls;

    // The window with the quit item wired as the application wires it; `quitAnswer` holds what the
    // last quit check answered.
    void showQuittableWindow()
    {
        registry.setTabClosing(MainWindowClosing::tabClosing());
        TavlonCommands::Hooks hooks;
        hooks.quit = [this] {
            quitAnswer = registry.shouldTerminate(
                UnsavedEditsGuard::shared().confirmation(), MergeSaveGuard::shared().confirmation());
        };
        showWindow(std::move(hooks));
    }
    std::optional<bool> quitAnswer;
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(focus, key, modifiers);
    }
    // a.txt ("one\ntwo\n") beside b.txt, opened beside a blank tab, with `typed` typed at the start
    // of the left pane until Save is offered: that pane, or null.
    DiffTextView* typeIntoAFreshPair(const QString& typed)
    {
        const QString a = write(QStringLiteral("a.txt"), "one\ntwo\n");
        if (!openBesideABlankTab(a, write(QStringLiteral("b.txt"), "one\n2\n")))
            return nullptr;
        DiffTextView* left = editablePane("left");
        if (!left)
            return nullptr;
        left->setFocus();
        QTest::keyClicks(left, typed);
        return saveOffered() ? left : nullptr;
    }
    // A fresh pair typed into (as above) whose left file another program then rewrote, once the
    // pane shows the change.
    DiffTextView* typeIntoAPairAnotherProgramRewrites(const QString& typed)
    {
        DiffTextView* left = typeIntoAFreshPair(typed);
        if (!left)
            return nullptr;
        write(QStringLiteral("a.txt"), "written by another program\n");
        return waitUntil([&] { return showsChangedOnDisk("left"); }, 5000) ? left : nullptr;
    }
    // Opens the pair and types `typed` into the pane of `side` until Save is offered: the
    // comparison's session, or a null one.
    QUuid openTyping(const QString& left, const QString& right, const char* side, const QString& typed)
    {
        FileDiffView* view = open(left, right);
        if (!view)
            return {};
        const QUuid session = view->model().session().id;
        DiffTextView* pane = editablePane(side);
        if (!pane)
            return {};
        pane->setFocus();
        QTest::keyClicks(pane, typed);
        return saveOffered() ? session : QUuid();
    }
    // The comparison's tab, made the front one.
    void bringToFront(const QUuid& sessionID)
    {
        store->activateSession(sessionID);
        EXPECT_TRUE(waitUntil([&] { return shownView() && shownView()->model().session().id == sessionID; }));
    }
    // Opens the pair with a blank tab beside it (so that closing the pair's tab leaves the window),
    // and shows the pair.
    FileDiffView* openBesideABlankTab(const QString& left, const QString& right)
    {
        FileDiffView* view = open(left, right);
        if (!view)
            return nullptr;
        const QUuid session = view->model().session().id;
        if (store->tabs().size() < 2)
            pressKey(Qt::Key_T);
        EXPECT_EQ(store->tabs().size(), 2);
        bringToFront(session);
        return shownView();
    }
};

// Typed text, then another program appends to the same file: Save asks (its safe answer is the
// default), Cancel leaves the file as the other program wrote it and keeps the edits and the mark,
// Overwrite writes the edited text. The question comes also when the save follows the outside
// write at once, before the change was reported.
TEST_F(EditingWhileFilesChange, SaveAsksBeforeWritingOverAFileAnotherProgramChanged)
{
    showWindow();
    const QString a = write(QStringLiteral("a.txt"), "one\ntwo\n");
    ASSERT_TRUE(open(a, write(QStringLiteral("b.txt"), "one\n2\n")));
    DiffTextView* left = editablePane("left");
    ASSERT_TRUE(left);
    left->setFocus();
    QTest::keyClicks(left, QStringLiteral("mine "));
    ASSERT_TRUE(saveOffered());

    appendTo(a, "appended by another program\n");
    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    QMessageBox* question = overwriteQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("Overwrite the changed file?"));
    EXPECT_EQ(question->informativeText(),
        QStringLiteral("a.txt changed on disk since this comparison read it. Saving replaces it with your edited text, "
                       "and whatever was written there will be lost."));
    ASSERT_TRUE(question->defaultButton());
    EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Cancel"));
    QTest::keyClick(question, Qt::Key_Return);
    closedDialogsGo();
    EXPECT_FALSE(shown<QMessageBox>(FileDiffView::overwriteAlertName));
    EXPECT_EQ(read(a), "one\ntwo\nappended by another program\n");
    EXPECT_TRUE(shownView()->model().isOriginalLeftDirty());
    EXPECT_EQ(left->text(), QStringLiteral("mine one\ntwo\n"));
    ASSERT_TRUE(waitUntil([&] { return showsChangedOnDisk("left"); }, 5000));

    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    question = overwriteQuestion();
    ASSERT_TRUE(question);
    QAbstractButton* overwrite = buttonTitled(*question, QStringLiteral("Overwrite"));
    ASSERT_TRUE(overwrite);
    overwrite->click();
    ASSERT_TRUE(savesLanded());
    closedDialogsGo();
    EXPECT_EQ(read(a), "mine one\ntwo\n");
    EXPECT_FALSE(shownView()->model().isOriginalLeftDirty());
    EXPECT_TRUE(waitUntil([&] { return !showsChangedOnDisk("left"); }));

    // Nothing changed since that save: the next one asks nothing.
    ASSERT_TRUE(waitUntil([&] { return compared(); }));
    left = editablePane("left");
    ASSERT_TRUE(left);
    left->setSelection(0, 0);
    QTest::keyClicks(left, QStringLiteral("again "));
    ASSERT_TRUE(saveOffered());
    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(savesLanded());
    EXPECT_FALSE(shown<QMessageBox>(FileDiffView::overwriteAlertName));
    EXPECT_EQ(read(a), "again mine one\ntwo\n");
}

// The other file is rewritten, then deleted (a checkout), while the left pane holds edits: the
// comparison is not read again. Both panes keep what they show, the right one marks its file as
// changed (and, once it is gone, as having no file), and the edits are saved where they belong.
TEST_F(EditingWhileFilesChange, EditsBlockTheReloadWhenTheOtherFileChangesOrIsDeleted)
{
    showWindow();
    const QString a = write(QStringLiteral("a.txt"), "one\ntwo\n");
    const QString b = write(QStringLiteral("b.txt"), "one\n2\n");
    FileDiffView* view = open(a, b);
    ASSERT_TRUE(view);
    DiffTextView* left = editablePane("left");
    ASSERT_TRUE(left);
    left->setFocus();
    QTest::keyClicks(left, QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return view->model().isOriginalLeftDirty(); }));

    write(QStringLiteral("b.txt"), "changed outside\n");
    ASSERT_TRUE(waitUntil([&] { return showsChangedOnDisk("right"); }, 5000));
    EXPECT_FALSE(showsChangedOnDisk("left"));
    EXPECT_EQ(pane(QStringLiteral("tavlon.diff.rightPane"))->text(), QStringLiteral("one\n2\n"));
    EXPECT_EQ(left->text(), QStringLiteral("xone\ntwo\n"));
    EXPECT_FALSE(view->model().showsReloadNotice());

    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(waitUntil([&] { return shown<QLabel>(QStringLiteral("tavlon.diff.readOnly.right")) != nullptr; }, 5000))
        << "the right side has no file any more";
    // A re-compare still compares what the panes show.
    QAbstractButton* compare = shown<QAbstractButton>(QStringLiteral("tavlon.diff.compareAgain"));
    ASSERT_TRUE(compare);
    compare->click();
    ASSERT_TRUE(waitUntil([&] { return compared(); }));
    EXPECT_EQ(view->model().state(), ComparisonState::ready());
    EXPECT_FALSE(view->loadStateView()->isVisible());
    left = editablePane("left");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->text(), QStringLiteral("xone\ntwo\n"));
    EXPECT_EQ(pane(QStringLiteral("tavlon.diff.rightPane"))->text(), QStringLiteral("one\n2\n"));
    EXPECT_TRUE(showsChangedOnDisk("right"));

    // The edited side's own file did not change: Save writes it without asking. The comparison
    // stays: the right side still shows what it showed, marked as gone, and closing asks nothing.
    left->setFocus();
    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(savesLanded());
    EXPECT_FALSE(shown<QMessageBox>(FileDiffView::overwriteAlertName));
    EXPECT_EQ(read(a), "xone\ntwo\n");
    ASSERT_TRUE(waitUntil([&] { return compared() && !view->model().hasUnsavedEdits(); }));
    EXPECT_EQ(view->model().state(), ComparisonState::ready());
    EXPECT_FALSE(view->loadStateView()->isVisible());
    EXPECT_EQ(pane(QStringLiteral("tavlon.diff.rightPane"))->text(), QStringLiteral("one\n2\n"));
    EXPECT_TRUE(showsChangedOnDisk("right"));
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("tavlon.diff.readOnly.right")));

    // Another program touching the left file reloads it; the right side stays as it was.
    appendTo(a, "appended\n");
    ASSERT_TRUE(waitUntil([&] { return compared("appended"); }, 5000));
    EXPECT_EQ(view->model().state(), ComparisonState::ready());
    // (Empty filler rows stand across from the appended line.)
    EXPECT_EQ(pane(QStringLiteral("tavlon.diff.rightPane"))->text().trimmed(), QStringLiteral("one\n2"));
    EXPECT_TRUE(showsChangedOnDisk("right"));
}

// Return typed after line 2 starts a row that carries line 2's number until the next compare. The
// caret is put back on the typed line after a compare, so the next keys land after the typed text:
// in a comparison of files (compared again with the Compare button, after the other file changed
// on disk) and in a scratch comparison (compared again shortly after the typing stops).
TEST_F(EditingWhileFilesChange, TheCaretStaysOnATypedLineAcrossACompare)
{
    TavlonCommands::Hooks hooks;
    hooks.newEmptyComparison = [](SessionStore& target) { NewComparison::start(target); };
    showWindow(std::move(hooks));
    for (const bool scratch : { false, true }) {
        SCOPED_TRACE(scratch ? "scratch comparison" : "files");
        QString leftFile;
        if (scratch) {
            ASSERT_TRUE(NewComparison::start(*store, QStringLiteral("one\ntwo\nthree\n")));
            leftFile = store->activeSession()->request.sideURLs().first;
        } else {
            leftFile = write(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
            ASSERT_TRUE(open(leftFile, write(QStringLiteral("b.txt"), "one\n2\nthree\n")));
        }
        DiffTextView* left = editablePane("left");
        ASSERT_TRUE(left);
        ASSERT_TRUE(waitUntil([&] { return compared() && left->text() == QStringLiteral("one\ntwo\nthree\n"); }));
        left->setFocus();
        left->setSelection(0, 0);
        QTest::keyClick(left, Qt::Key_Down);
        QTest::keyClick(left, Qt::Key_End);
        QTest::keyClick(left, Qt::Key_Return);
        QTest::keyClicks(left, QStringLiteral("typed"));
        ASSERT_EQ(left->text(), QStringLiteral("one\ntwo\ntyped\nthree\n"));

        if (!scratch) {
            write(QStringLiteral("b.txt"), "one\nTWO\nthree\n");
            ASSERT_TRUE(waitUntil([&] { return showsChangedOnDisk("right"); }, 5000));
            QAbstractButton* compare = shown<QAbstractButton>(QStringLiteral("tavlon.diff.compareAgain"));
            ASSERT_TRUE(compare);
            compare->click();
        }
        // The scratch comparison compares on its own once the typing stops.
        ASSERT_TRUE(waitUntil([&] { return compared(QStringLiteral("typed")); }));
        left = editablePane("left");
        ASSERT_TRUE(left);
        QTest::keyClicks(left, QStringLiteral("Z"));
        EXPECT_TRUE(left->text().contains(QStringLiteral("\ntypedZ\n"))) << left->text().toStdString();
        ASSERT_TRUE(saveOffered());
        QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(read(leftFile), "one\ntwo\ntypedZ\nthree\n");
    }
}

// With the cache folder under a temporary folder (XDG_CACHE_HOME=/tmp/…, a tmpfs cache), the
// scratch files of New Empty Comparison and of pasted text are still Tavlon's own and take typing
// and saving; a file beside them in the temporary folder still refuses edits.
TEST_F(EditingWhileFilesChange, ScratchComparisonsAreEditableWithTheCacheInATemporaryFolder)
{
    TempFolder temporaryCache;
    ApplicationFolders::setBaseDirectoryOverride(temporaryCache.filePath(QStringLiteral("home")));
    TavlonCommands::Hooks hooks;
    hooks.newEmptyComparison = [](SessionStore& target) { NewComparison::start(target); };
    showWindow(std::move(hooks));

    for (const bool pasted : { false, true }) {
        SCOPED_TRACE(pasted ? "paste to compare" : "New Empty Comparison");
        const qsizetype tabs = store->tabs().size();
        if (pasted) {
            QMimeData clipboard;
            clipboard.setText(QStringLiteral("pasted\n"));
            ASSERT_TRUE(NewComparison::pasteToCompare(*store, &clipboard));
        } else {
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
            QTest::keyClick(focus, Qt::Key_N, Qt::ControlModifier);
        }
        ASSERT_EQ(store->tabs().size(), tabs + 1);
        const QString leftFile = store->activeSession()->request.sideURLs().first;
        ASSERT_TRUE(EditableFile::isThrowawayLocation(leftFile));
        ASSERT_TRUE(ScratchComparison::isScratchFile(leftFile));

        DiffTextView* left = editablePane("left");
        ASSERT_TRUE(left) << "the scratch pane takes typing";
        EXPECT_FALSE(shown<QLabel>(QStringLiteral("tavlon.diff.readOnly.left")));
        left->setFocus();
        left->setSelection(0, 0);
        QTest::keyClicks(left, QStringLiteral("typed "));
        ASSERT_TRUE(saveOffered());
        QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(savesLanded());
        // A line typed into an empty file is written with its line feed.
        EXPECT_EQ(read(leftFile), pasted ? QByteArray("typed pasted\n") : QByteArray("typed \n"));
    }

    // An ordinary file in the same temporary folder is still refused.
    FileDiffView* view = open(temporaryCache.write(QStringLiteral("elsewhere.txt"), "one\n"),
        write(QStringLiteral("kept.txt"), "two\n"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return shown<QLabel>(QStringLiteral("tavlon.diff.readOnly.left")) != nullptr; }));
    EXPECT_FALSE(view->model().leftEditState().isEditable);
}

// Typed text, then another program rewrites the file: closing the tab (Ctrl+W) and quitting (Ctrl+Q)
// ask as Save does. The question names the changed file and Return answers Cancel: nothing is
// written, nothing closes, the edits stay. "Save Anyway" writes the edited text and closes.
TEST_F(EditingWhileFilesChange, ClosingAndQuittingAskBeforeWritingOverAnotherProgramsChange)
{
    showQuittableWindow();
    for (const bool quits : { false, true }) {
        SCOPED_TRACE(quits ? "Ctrl+Q" : "Ctrl+W");
        asked.clear();
        DiffTextView* left = typeIntoAPairAnotherProgramRewrites(QStringLiteral("mine "));
        ASSERT_TRUE(left);
        const QString a = workspace->filePath(QStringLiteral("a.txt"));

        answerQuestionsWith(&EditingWhileFilesChange::pressReturn);
        if (quits)
            quit();
        else
            pressKey(Qt::Key_W);
        ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }, 5000));
        closedDialogsGo();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].text, QStringLiteral("Save changes to \u201Ca.txt\u201D?"));
        EXPECT_TRUE(asked[0].informativeText.contains(
            QStringLiteral("\u201Ca.txt\u201D changed on disk since its comparison read it.")))
            << asked[0].informativeText.toStdString();
        EXPECT_EQ(asked[0].defaultButton, QStringLiteral("Cancel"));
        EXPECT_EQ(read(a), "written by another program\n");
        if (quits) {
            EXPECT_EQ(quitAnswer, false);
        }
        ASSERT_TRUE(shownView());
        EXPECT_TRUE(shownView()->model().isOriginalLeftDirty());
        EXPECT_EQ(left->text(), QStringLiteral("mine one\ntwo\n"));

        // Chosen explicitly, the edited text replaces theirs and the closing goes on.
        answerQuestionsWith(click(QStringLiteral("Save Anyway")));
        if (quits)
            quit();
        else
            pressKey(Qt::Key_W);
        ASSERT_TRUE(waitUntil([&] { return asked.size() == 2 && !QApplication::activeModalWidget(); }, 5000));
        stopAnswering();
        EXPECT_EQ(read(a), "mine one\ntwo\n");
        if (quits) {
            EXPECT_EQ(quitAnswer, true);
            EXPECT_TRUE(store->tabs().isEmpty());
        } else {
            closedDialogsGo();
            EXPECT_TRUE(waitUntil([&] { return !shownView(); }));
        }
    }
}

// Another program writes the file again while the question about its first change is up. The answer
// to replace was given for the file as it was when asked: Save (Ctrl+S), closing the tab (Ctrl+W) and
// quitting (Ctrl+Q) write nothing over the second change, say why, and keep the edits, the mark and
// the tab; the next save asks again, and replacing then writes the edited text.
TEST_F(EditingWhileFilesChange, AnAnswerToReplaceNeverWritesOverAChangeMadeWhileItWasAsked)
{
    showQuittableWindow();
    const QString refused = QStringLiteral(
        "\u201Ca.txt\u201D wasn\u2019t saved: it changed on disk again since you were asked whether to replace it.");
    for (const char* way : { "Ctrl+S", "Ctrl+W", "Ctrl+Q" }) {
        SCOPED_TRACE(way);
        const bool saves = way == std::string_view("Ctrl+S");
        asked.clear();
        DiffTextView* left = typeIntoAPairAnotherProgramRewrites(QStringLiteral("mine "));
        ASSERT_TRUE(left);
        const QString a = workspace->filePath(QStringLiteral("a.txt"));
        const QByteArray both = "written by another program\nand again while the question was up\n";

        if (saves) {
            pressKey(Qt::Key_S);
            QMessageBox* question = overwriteQuestion();
            ASSERT_TRUE(question);
            appendTo(a, "and again while the question was up\n");
            QAbstractButton* overwrite = buttonTitled(*question, QStringLiteral("Overwrite"));
            ASSERT_TRUE(overwrite);
            overwrite->click();
            ASSERT_TRUE(savesLanded());
            QMessageBox* refusal = boxSaying(refused);
            ASSERT_TRUE(refusal);
            refusal->accept();
        } else {
            // The closing question is answered "Save Anyway" after the second write; every message
            // after it is acknowledged.
            answerQuestionsWith([&](QMessageBox& box) {
                if (box.text().startsWith(QStringLiteral("Save changes"))) {
                    appendTo(a, "and again while the question was up\n");
                    click(QStringLiteral("Save Anyway"))(box);
                } else {
                    pressReturn(box);
                }
            });
            if (way == std::string_view("Ctrl+Q"))
                quit();
            else
                pressKey(Qt::Key_W);
            ASSERT_TRUE(waitUntil([&] { return asked.size() >= 2 && !QApplication::activeModalWidget(); }, 5000));
            stopAnswering();
            EXPECT_TRUE(std::any_of(asked.cbegin(), asked.cend(),
                [&](const Question& question) { return (question.text + question.informativeText).contains(refused); }));
            if (way == std::string_view("Ctrl+Q")) {
                EXPECT_EQ(quitAnswer, false);
            }
        }
        closedDialogsGo();
        EXPECT_EQ(read(a), both);
        ASSERT_TRUE(shownView());
        EXPECT_TRUE(shownView()->model().isOriginalLeftDirty());
        EXPECT_EQ(left->text(), QStringLiteral("mine one\ntwo\n"));
        EXPECT_TRUE(showsChangedOnDisk("left"));

        // Asked again, and answered with nothing written meanwhile, replacing writes the edits.
        pressKey(Qt::Key_S);
        QMessageBox* question = overwriteQuestion();
        ASSERT_TRUE(question);
        buttonTitled(*question, QStringLiteral("Overwrite"))->click();
        ASSERT_TRUE(savesLanded());
        closedDialogsGo();
        EXPECT_EQ(read(a), "mine one\ntwo\n");
        EXPECT_FALSE(shownView()->model().isOriginalLeftDirty());
        pressKey(Qt::Key_W);
        ASSERT_TRUE(waitUntil([&] { return !shownView(); }));
    }
}

// Save writes off the main thread. Keys typed while it runs go into the pane and stay unsaved: the
// file holds the text as it was at Ctrl+S, the pane everything typed. A save that cannot be written
// says why and keeps every edit. Closing the tab right after Ctrl+S waits for the save: a save that
// worked closes it without a question, one that failed asks, and Cancel keeps the tab and the edits.
TEST_F(EditingWhileFilesChange, TypingGoesOnWhileASaveWritesAndClosingWaitsForIt)
{
    showWindow();
    DiffTextView* left = typeIntoAFreshPair(QStringLiteral("mine "));
    ASSERT_TRUE(left);
    const QString a = workspace->filePath(QStringLiteral("a.txt"));
    const QUuid session = shownView()->model().session().id;
    FileDiffViewModel& model = shownView()->model();
    const auto saved = [&] { return waitUntil([&] { return !model.isSaving(DiffPane::left); }, 10000); };
    const auto hasTab = [&] {
        return std::any_of(store->tabs().cbegin(), store->tabs().cend(),
            [&](const SessionTab& tab) { return tab.session && tab.session->id == session; });
    };

    pressKey(Qt::Key_S);
    ASSERT_TRUE(model.isSaving(DiffPane::left));
    QTest::keyClicks(left, QStringLiteral("more "));
    ASSERT_TRUE(saved());
    EXPECT_EQ(read(a), "mine one\ntwo\n");
    EXPECT_EQ(left->text(), QStringLiteral("mine more one\ntwo\n"));
    EXPECT_TRUE(model.isOriginalLeftDirty());
    ASSERT_TRUE(waitUntil([&] { return compared(); }));

    // Past the file-size limit the write fails as on a full disk: said, and nothing is lost.
    {
        const FileSizeLimit limit(10);
        pressKey(Qt::Key_S);
        ASSERT_TRUE(saved());
    }
    QMessageBox* failure = boxSaying(QStringLiteral("couldn\u2019t be saved: File too large"));
    ASSERT_TRUE(failure);
    failure->accept();
    closedDialogsGo();
    EXPECT_EQ(read(a), "mine one\ntwo\n");
    EXPECT_EQ(left->text(), QStringLiteral("mine more one\ntwo\n"));
    EXPECT_TRUE(model.isOriginalLeftDirty());

    // Ctrl+S then Ctrl+W at once: the close hears how the save ended before it asks anything. It
    // asks about the edits the failed save left, and the failure is said too (OK closes it).
    {
        const FileSizeLimit limit(10);
        answerQuestionsWith([](QMessageBox& box) {
            if (QAbstractButton* cancel = buttonTitled(box, QStringLiteral("Cancel")))
                cancel->click();
            else
                box.accept();
        });
        pressKey(Qt::Key_S);
        pressKey(Qt::Key_W);
        ASSERT_TRUE(waitUntil([&] { return asked.size() == 2 && !QApplication::activeModalWidget(); }, 5000));
        stopAnswering();
    }
    QStringList askedTexts;
    for (const Question& question : asked)
        askedTexts.append(question.text);
    EXPECT_TRUE(askedTexts.contains(QStringLiteral("Save changes to \u201Ca.txt\u201D?"))) << askedTexts.join(u'|').toStdString();
    EXPECT_EQ(askedTexts.filter(QStringLiteral("couldn\u2019t be saved: File too large")).size(), 1)
        << askedTexts.join(u'|').toStdString();
    EXPECT_TRUE(hasTab());
    EXPECT_EQ(read(a), "mine one\ntwo\n");
    closedDialogsGo();
    bringToFront(session);
    asked.clear();
    answerQuestionsWith(click(QStringLiteral("Cancel")));
    pressKey(Qt::Key_S);
    pressKey(Qt::Key_W);
    EXPECT_TRUE(waitUntil([&] { return !hasTab(); }));
    stopAnswering();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(read(a), "mine more one\ntwo\n");
}

// Both sides typed into; the left one is saved, and another program writes the right file before
// that save has ended. The right side's own save then asks, and Return keeps the other program's
// bytes: the end of the left save does not take the right file as read.
TEST_F(EditingWhileFilesChange, TheOtherFileChangedWhileASaveRanIsAskedAboutAtItsOwnSave)
{
    showWindow();
    DiffTextView* left = typeIntoAFreshPair(QStringLiteral("L "));
    ASSERT_TRUE(left);
    DiffTextView* right = editablePane("right");
    ASSERT_TRUE(right);
    right->setFocus();
    QTest::keyClicks(right, QStringLiteral("R "));
    FileDiffViewModel& model = shownView()->model();
    ASSERT_TRUE(waitUntil([&] { return model.isOriginalRightDirty(); }));
    const QString a = workspace->filePath(QStringLiteral("a.txt"));
    const QString b = workspace->filePath(QStringLiteral("b.txt"));

    left->setFocus();
    pressKey(Qt::Key_S);
    // No turn of the event loop between the key and this write: the save has not ended for the
    // window yet, whether or not its thread has written.
    appendTo(b, "appended by another program\n");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(read(a), "L one\ntwo\n");
    EXPECT_TRUE(model.isOriginalRightDirty());

    right->setFocus();
    pressKey(Qt::Key_S);
    QMessageBox* question = overwriteQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("Overwrite the changed file?"));
    pressReturn(*question);
    closedDialogsGo();
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(read(b), "one\n2\nappended by another program\n");
    EXPECT_EQ(right->text(), QStringLiteral("R one\n2\n"));
    EXPECT_TRUE(model.isOriginalRightDirty());
}

// a.txt is the left side of one tab and the right side of another, typed into in both. Saving the
// first tab is an outside change for the second: its Save asks, and so does quitting, where Return
// keeps what the first tab saved.
TEST_F(EditingWhileFilesChange, QuittingNeverWritesAStaleTabOverAnother)
{
    showQuittableWindow();
    const QString a = write(QStringLiteral("a.txt"), "shared\n");
    const QUuid firstSession = openTyping(a, write(QStringLiteral("b.txt"), "b\n"), "left", QStringLiteral("first "));
    ASSERT_FALSE(firstSession.isNull());
    const QUuid secondSession
        = openTyping(write(QStringLiteral("c.txt"), "c\n"), a, "right", QStringLiteral("second "));
    ASSERT_FALSE(secondSession.isNull());

    bringToFront(firstSession);
    DiffTextView* pane = editablePane("left");
    ASSERT_TRUE(pane);
    pane->setFocus();
    ASSERT_TRUE(saveOffered());
    pressKey(Qt::Key_S);
    ASSERT_TRUE(savesLanded());
    ASSERT_EQ(read(a), "first shared\n");

    bringToFront(secondSession);
    ASSERT_TRUE(waitUntil([&] { return showsChangedOnDisk("right"); }, 5000));
    pane = editablePane("right");
    ASSERT_TRUE(pane);
    pane->setFocus();
    ASSERT_TRUE(saveOffered());
    pressKey(Qt::Key_S);
    QMessageBox* question = overwriteQuestion();
    ASSERT_TRUE(question);
    QTest::keyClick(question, Qt::Key_Return);
    closedDialogsGo();
    EXPECT_EQ(read(a), "first shared\n");

    answerQuestionsWith(&EditingWhileFilesChange::pressReturn);
    quit();
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }, 5000));
    stopAnswering();
    closedDialogsGo();
    EXPECT_EQ(quitAnswer, false);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].informativeText.contains(QStringLiteral("\u201Ca.txt\u201D changed on disk")))
        << asked[0].informativeText.toStdString();
    EXPECT_EQ(read(a), "first shared\n");
    EXPECT_EQ(store->tabs().size(), 2);
}

// Two names of one file on the two sides (a hard link, or the same path twice), typed into on both:
// the save through the left pane is an outside change for the right one, which shows the mark and
// asks before its save replaces what the left one wrote.
TEST_F(EditingWhileFilesChange, ASaveThroughOneNameIsAnOutsideChangeForTheOther)
{
    showWindow();
    for (const bool hardLink : { true, false }) {
        SCOPED_TRACE(hardLink ? "a hard link" : "the same path");
        const QString a = write(hardLink ? QStringLiteral("linked.txt") : QStringLiteral("same.txt"), "one\ntwo\n");
        QString other = a;
        if (hardLink) {
            other = workspace->filePath(QStringLiteral("link.txt"));
            ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(other).constData()), 0);
        }
        ASSERT_TRUE(open(a, other));
        DiffTextView* left = editablePane("left");
        DiffTextView* right = editablePane("right");
        ASSERT_TRUE(left && right);
        left->setFocus();
        QTest::keyClicks(left, QStringLiteral("L"));
        right->setFocus();
        right->setSelection(0, 0);
        QTest::keyClicks(right, QStringLiteral("R"));
        ASSERT_TRUE(waitUntil([&] { return shownView()->model().isOriginalLeftDirty()
                                         && shownView()->model().isOriginalRightDirty(); }));

        left->setFocus();
        ASSERT_TRUE(saveOffered());
        pressKey(Qt::Key_S);
        ASSERT_TRUE(savesLanded());
        ASSERT_EQ(read(a), "Lone\ntwo\n");
        ASSERT_TRUE(waitUntil([&] { return showsChangedOnDisk("right"); }, 5000));
        EXPECT_FALSE(showsChangedOnDisk("left"));

        right = editablePane("right");
        ASSERT_TRUE(right);
        right->setFocus();
        ASSERT_TRUE(saveOffered());
        pressKey(Qt::Key_S);
        QMessageBox* question = overwriteQuestion();
        ASSERT_TRUE(question);
        QTest::keyClick(question, Qt::Key_Return);
        closedDialogsGo();
        EXPECT_EQ(read(a), "Lone\ntwo\n");
        EXPECT_EQ(read(other), "Lone\ntwo\n");
        EXPECT_TRUE(shownView()->model().isOriginalRightDirty());

        ASSERT_TRUE(saveOffered());
        pressKey(Qt::Key_S);
        question = overwriteQuestion();
        ASSERT_TRUE(question);
        QAbstractButton* overwrite = buttonTitled(*question, QStringLiteral("Overwrite"));
        ASSERT_TRUE(overwrite);
        overwrite->click();
        ASSERT_TRUE(savesLanded());
        closedDialogsGo();
        EXPECT_EQ(read(a), "Rone\ntwo\n");
        EXPECT_FALSE(shownView()->model().hasUnsavedEdits());
    }
}

// Keys typed and then undone (or typed away) leave the text that was read: the side is clean
// again, follows its file when another program changes it, and closing asks nothing.
TEST_F(EditingWhileFilesChange, EditsUndoneBackToTheSavedTextAreNoEdits)
{
    showWindow();
    for (const bool undoes : { true, false }) {
        SCOPED_TRACE(undoes ? "undone" : "typed away");
        asked.clear();
        DiffTextView* left = typeIntoAFreshPair(QStringLiteral("xyz"));
        ASSERT_TRUE(left);
        const QString a = workspace->filePath(QStringLiteral("a.txt"));
        for (int key = 0; key < 3; ++key) {
            if (undoes)
                QTest::keyClick(left, Qt::Key_Z, Qt::ControlModifier);
            else
                QTest::keyClick(left, Qt::Key_Backspace);
        }
        ASSERT_EQ(left->text(), QStringLiteral("one\ntwo\n"));
        EXPECT_TRUE(waitUntil([&] { return !shownView()->model().hasUnsavedEdits(); }));
        EXPECT_TRUE(waitUntil([&] { return !action(MenuCommand::save)->isEnabled(); }));

        write(QStringLiteral("a.txt"), "changed by another program\n");
        ASSERT_TRUE(waitUntil([&] {
            DiffTextView* shown = pane(QStringLiteral("tavlon.diff.leftPane"));
            // (Empty filler rows stand across from the lines of b.txt.)
            return shown && shown->text().trimmed() == QStringLiteral("changed by another program");
        }, 5000));
        EXPECT_FALSE(showsChangedOnDisk("left"));

        answerQuestionsWith(&EditingWhileFilesChange::pressReturn);
        pressKey(Qt::Key_W);
        EXPECT_TRUE(waitUntil([&] { return !shownView(); }));
        stopAnswering();
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(read(a), "changed by another program\n");
    }
}

// Ctrl+S in the middle of typing: the save's compare keeps the caret and the selection where they
// were, so the next keys go on where the typing was.
TEST_F(EditingWhileFilesChange, TheCaretAndSelectionStayAcrossASave)
{
    showWindow();
    const QString a = write(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    ASSERT_TRUE(open(a, write(QStringLiteral("b.txt"), "one\n2\nthree\n")));
    DiffTextView* left = editablePane("left");
    ASSERT_TRUE(left);
    ASSERT_TRUE(waitUntil([&] { return compared(); }));
    left->setFocus();
    left->setSelection(0, 0);
    QTest::keyClick(left, Qt::Key_Down);
    QTest::keyClick(left, Qt::Key_End);
    QTest::keyClicks(left, QStringLiteral(" SAVED"));
    ASSERT_TRUE(saveOffered());
    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(savesLanded());
    ASSERT_EQ(read(a), "one\ntwo SAVED\nthree\n");
    ASSERT_TRUE(waitUntil([&] { return compared() && !shownView()->model().hasUnsavedEdits(); }));
    left = editablePane("left");
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->hasFocus());
    QTest::keyClicks(left, QStringLiteral("Q"));
    EXPECT_EQ(left->text(), QStringLiteral("one\ntwo SAVEDQ\nthree\n"));

    // A selection made before the save is the selection after it: typing replaces it.
    for (int key = 0; key < 6; ++key)
        QTest::keyClick(left, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_TRUE(saveOffered());
    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(savesLanded());
    ASSERT_EQ(read(a), "one\ntwo SAVEDQ\nthree\n");
    ASSERT_TRUE(waitUntil([&] { return compared() && !shownView()->model().hasUnsavedEdits(); }));
    QTest::keyClicks(left, QStringLiteral("Z"));
    EXPECT_EQ(left->text(), QStringLiteral("one\ntwo Z\nthree\n"));
}

// The folder of both compared files is renamed while the left pane holds edits: Save refuses and
// says why, and Save Side As… still takes the edits to a file the user names.
TEST_F(EditingWhileFilesChange, SaveSideAsKeepsEditsWhoseFileWentAway)
{
    showWindow();
    const QString a = write(QStringLiteral("pair/a.txt"), "one\ntwo\n");
    ASSERT_TRUE(open(a, write(QStringLiteral("pair/b.txt"), "one\n2\n")));
    DiffTextView* left = editablePane("left");
    ASSERT_TRUE(left);
    left->setFocus();
    QTest::keyClicks(left, QStringLiteral("kept "));
    ASSERT_TRUE(saveOffered());
    ASSERT_TRUE(QDir(workspace->path()).rename(QStringLiteral("pair"), QStringLiteral("moved")));

    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    QMessageBox* refusal = boxSaying(QStringLiteral("can\u2019t be saved"));
    ASSERT_TRUE(refusal);
    QTest::keyClick(refusal, Qt::Key_Return);
    closedDialogsGo();
    EXPECT_TRUE(shownView()->model().isOriginalLeftDirty());

    const QString kept = workspace->filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(waitUntil([&] { return action(MenuCommand::saveSideAs)->isEnabled(); }));
    QTimer::singleShot(0, [kept] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->selectFile(kept);
        // As the dialog's Save button does.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    choose(MenuCommand::saveSideAs);
    EXPECT_EQ(read(kept), "kept one\ntwo\n");
}

// A new font size or tab width, chosen in the settings while a pane holds typing, lays the text out
// again: the typing stays in the pane, with its caret and its undo, and Save writes it.
TEST_F(EditingWhileFilesChange, TypingSurvivesANewFontSizeOrTabWidth)
{
    showWindow();
    for (const bool font : { true, false }) {
        SCOPED_TRACE(font ? "font size" : "tab width");
        // A pair of its own each time: the first one's tab is still open.
        const QString tag = font ? QStringLiteral("font") : QStringLiteral("tab");
        const QString a = write(tag + QStringLiteral("-a.txt"), "one\ntwo\n");
        ASSERT_TRUE(open(a, write(tag + QStringLiteral("-b.txt"), "one\n2\n")));
        DiffTextView* left = editablePane("left");
        ASSERT_TRUE(left);
        left->setFocus();
        left->setSelection(0, 0);
        QTest::keyClicks(left, QStringLiteral("typed "));
        ASSERT_TRUE(saveOffered());
        DiffPaneView* paneView = nullptr;
        for (QWidget* widget = left; widget && !paneView; widget = widget->parentWidget())
            paneView = qobject_cast<DiffPaneView*>(widget);
        ASSERT_TRUE(paneView);
        const double fontSize = fixture.settings.fontSize() + 3;
        const int tabWidth = fixture.settings.tabWidth() + 2;
        if (font)
            fixture.settings.setFontSize(fontSize);
        else
            fixture.settings.setTabWidth(tabWidth);
        ASSERT_TRUE(waitUntil([&] { return font ? paneView->fontSize() == fontSize : paneView->tabWidth() == tabWidth; }));
        left = editablePane("left");
        ASSERT_TRUE(left);
        EXPECT_EQ(left->text(), QStringLiteral("typed one\ntwo\n"));
        QTest::keyClicks(left, QStringLiteral("and "));
        EXPECT_EQ(left->text(), QStringLiteral("typed and one\ntwo\n"));
        QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(read(a), "typed and one\ntwo\n");
    }
}

// A file compared with a pasted side, typed into: choosing another file for the pasted side, or
// pasting an image into it, replaces the comparison, and asks first what closing it asks. Cancel
// keeps the comparison with the typing (and Quit still asks about it); Return saves the typing to
// its file and lets the comparison go.
TEST_F(EditingWhileFilesChange, ReplacingAPastedSideAsksBeforeTheTypingBesideItGoes)
{
    showQuittableWindow();
    ASSERT_TRUE(NewComparison::start(*store, QStringLiteral("pasted\n")));
    const auto titled = [this](const QString& title) -> QToolButton* {
        for (QToolButton* found : window->findChildren<QToolButton*>())
            if (found->isVisible() && found->text() == title)
                return found;
        return nullptr;
    };
    const auto chooseInNextPanel = [](const QString& file) {
        answerNextFileDialog([file](QFileDialog& dialog) {
            dialog.selectFile(file);
            static_cast<QDialog&>(dialog).accept();
        });
    };
    // The real file takes the left side's place; the pasted text stays on the right.
    const QString a = write(QStringLiteral("a.txt"), "one\ntwo\n");
    ASSERT_TRUE(waitUntil([&] { return titled(QStringLiteral("Open Left\u2026")) != nullptr; }));
    chooseInNextPanel(a);
    titled(QStringLiteral("Open Left\u2026"))->click();
    ASSERT_TRUE(waitUntil([&] { return store->activeSession()->request.sideURLs().first == a; }));
    closedDialogsGo();
    const QUuid typedSession = store->activeSession()->id;
    DiffTextView* left = editablePane("left");
    ASSERT_TRUE(left);
    left->setFocus();
    left->setSelection(0, 0);
    QTest::keyClicks(left, QStringLiteral("mine "));
    ASSERT_TRUE(saveOffered());

    // Open Right…, then Cancel: nothing changes.
    answerQuestionsWith(click(QStringLiteral("Cancel")));
    chooseInNextPanel(write(QStringLiteral("b.txt"), "one\n2\n"));
    ASSERT_TRUE(titled(QStringLiteral("Open Right\u2026")));
    titled(QStringLiteral("Open Right\u2026"))->click();
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }, 5000));
    closedDialogsGo();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, QStringLiteral("Save changes to \u201Ca.txt\u201D?"));
    EXPECT_EQ(asked[0].defaultButton, QStringLiteral("Save"));
    EXPECT_EQ(store->activeSession()->id, typedSession);
    EXPECT_TRUE(ScratchComparison::isScratchFile(store->activeSession()->request.sideURLs().second));
    EXPECT_EQ(left->text(), QStringLiteral("mine one\ntwo\n"));
    EXPECT_EQ(read(a), "one\ntwo\n");

    // Quit still knows of the typing.
    quit();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2 && !QApplication::activeModalWidget(); }, 5000));
    closedDialogsGo();
    EXPECT_EQ(quitAnswer, false);
    EXPECT_EQ(asked[1].text, asked[0].text);

    // An image pasted into the pasted side, then Return: the typing is saved, and the image compared.
    answerQuestionsWith(&EditingWhileFilesChange::pressReturn);
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    DiffTextView* right = editablePane("right");
    ASSERT_TRUE(right);
    right->setFocus();
    QTest::keyClick(right, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 3 && !QApplication::activeModalWidget(); }, 5000));
    stopAnswering();
    EXPECT_EQ(asked[2].text, asked[0].text);
    EXPECT_EQ(read(a), "mine one\ntwo\n");
    ASSERT_TRUE(
        waitUntil([&] { return store->activeSession()->request.sideURLs().second.endsWith(QLatin1String(".png")); }));
    EXPECT_EQ(store->activeSession()->request.sideURLs().first, a);
}

// --- saves held at each of their steps ---------------------------------------------------------

// The steps a save of a user's file is held at, with their names for the trace.
constexpr std::pair<SaveStep, const char*> heldSteps[] = {
    { SaveStep::encoding, "held while encoding" },
    { SaveStep::written, "held with the temporary file written" },
    { SaveStep::synced, "held with the temporary file flushed" },
    { SaveStep::replacing, "held right before the rename" },
};

class SavesWhileTheyRun : public EditingWhileFilesChange {
protected:
    // `name` ("one\ntwo\n") beside a file of its own, opened beside a blank tab, with `typed` typed at
    // the start of the left pane until Save is offered: the path of `name`, or empty.
    QString typeIntoNewPair(const QString& name, const QString& typed)
    {
        const QString path = write(name, "one\ntwo\n");
        FileDiffView* view = open(path, write(QStringLiteral("other-") + name, "one\n2\n"));
        if (!view)
            return {};
        const QUuid session = view->model().session().id;
        if (store->tabs().size() < 2)
            pressKey(Qt::Key_T);
        bringToFront(session);
        DiffTextView* left = editablePane("left");
        if (!left)
            return {};
        left->setFocus();
        QTest::keyClicks(left, typed);
        return saveOffered() ? path : QString();
    }
    // Whether a temporary file or a backup of a save of ours lies in the workspace.
    bool leftoversOfSaves() const
    {
        for (const QString& name : QDir(workspace->path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name.contains(QLatin1String(".tavlon-save-")) || name.contains(QLatin1String(".tavlon-backup-")))
                return true;
        }
        return false;
    }
    bool isSaveOffered() const { return action(MenuCommand::save)->isEnabled(); }
};

// Another program appends to the file while a save of it is held at each step: the save is refused
// and says so, the file keeps the other program's line, the pane keeps the edits, unsaved, and no
// temporary file of ours stays.
TEST_F(SavesWhileTheyRun, AnotherProgramsWriteAtAnyStepIsNeverReplaced)
{
    showWindow();
    int pair = 0;
    for (const auto& [step, stepName] : heldSteps) {
        SCOPED_TRACE(stepName);
        const QString path = typeIntoNewPair(QStringLiteral("f%1.txt").arg(++pair), QStringLiteral("mine "));
        ASSERT_FALSE(path.isEmpty());
        {
            SaveHold hold(path, step);
            pressKey(Qt::Key_S);
            ASSERT_TRUE(hold.reached());
            appendTo(path, "another program's line\n");
        }
        ASSERT_TRUE(savesLanded());
        QMessageBox* refusal = boxSaying(QStringLiteral("changed on disk while it was being saved"));
        ASSERT_TRUE(refusal);
        refusal->accept();
        closedDialogsGo();
        EXPECT_EQ(read(path), "one\ntwo\nanother program's line\n");
        EXPECT_TRUE(shownView()->model().isOriginalLeftDirty());
        EXPECT_EQ(editablePane("left")->text(), QStringLiteral("mine one\ntwo\n"));
        EXPECT_FALSE(leftoversOfSaves());
    }
}

// A long line typed into and saved while another program writes the file, held at each step of the
// save and right after it replaced the file: at the steps before the replacement the save is
// refused and the pane keeps the typed line; after it, the comparison made again reads the other
// program's line, of the same length as the saved one. Either way the long row in the pane is
// measured and laid out for the text it holds, never given the lines of the text the pane saved.
TEST_F(SavesWhileTheyRun, ALongLineAnotherProgramWritesDuringOrAfterTheSaveIsWrappedForItsOwnText)
{
    fixture.settings.setWrapDefault(WrapDefault::always);
    showWindow();
    QString line;
    for (int i = 0; line.size() < LongRowWrap::shortestRow + 20'000; ++i)
        line += QStringLiteral(R"({"id":%1,"name":"item %1"},)").arg(i);
    const QString typed = QStringLiteral("typed, ");
    // Typed inside the row, which its layout then takes in place.
    constexpr qsizetype typedAt = 120'000;
    QString saved = line;
    saved.insert(typedAt, typed);
    // The saved line with one word too long for any line: its lines break elsewhere.
    QString theirs = saved;
    theirs.replace(1000, 60'000, QString(60'000, u'x'));
    const auto leftPaneView = [this]() -> DiffPaneView* {
        for (DiffPaneView* found : window->findChildren<DiffPaneView*>())
            if (found->isVisible() && found->pane() == DiffPane::left)
                return found;
        return nullptr;
    };
    struct Step {
        SaveStep step;
        const char* name;
        bool written;
    };
    const Step steps[] = {
        { SaveStep::encoding, "held while encoding", false },
        { SaveStep::synced, "held with the temporary file flushed", false },
        { SaveStep::replacing, "held right before the rename", false },
        { SaveStep::replaced, "held right after the rename", true },
    };
    int pair = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QString path = write(QStringLiteral("long%1.json").arg(++pair), (line + u'\n').toUtf8());
        ASSERT_TRUE(open(path, write(QStringLiteral("other-long%1.json").arg(pair), "x\n")));
        DiffTextView* left = editablePane("left");
        ASSERT_TRUE(left);
        left->setFocus();
        left->setSelection(typedAt, typedAt);
        QTest::keyClicks(left, typed);
        ASSERT_TRUE(saveOffered());
        // The edited row's lines all wrapped again, as they are a moment after the typing: the
        // save's comparison could take them.
        ASSERT_TRUE(waitUntil([&] { return !left->hasLinesToLayOut(); }, 20000));
        {
            SaveHold hold(path, step.step);
            pressKey(Qt::Key_S);
            ASSERT_TRUE(hold.reached());
            write(QFileInfo(path).fileName(), (theirs + u'\n').toUtf8());
        }
        ASSERT_TRUE(savesLanded());
        if (step.written) {
            ASSERT_TRUE(waitUntil([&] { return compared() && editablePane("left")->text() == theirs + u'\n'; }, 20000));
        } else {
            QMessageBox* refusal = boxSaying(QStringLiteral("changed on disk while it was being saved"));
            ASSERT_TRUE(refusal);
            refusal->accept();
            closedDialogsGo();
            EXPECT_EQ(editablePane("left")->text(), saved + u'\n');
        }
        DiffPaneView* pane = leftPaneView();
        ASSERT_TRUE(pane);
        ASSERT_TRUE(waitUntil([&] { return !pane->isMeasuringInBackground(); }, 20000));
        // The row measured afresh, in a text of its own: no count kept for the pane's text is taken.
        const QString row = pane->textView()->buffer().rowText(0).toString();
        const std::vector<std::int64_t> fresh
            = pane->measureFragmentCounts(documentOf({ { row }, { QStringLiteral("a row of the probe") } }));
        ASSERT_FALSE(fresh.empty());
        // The row's height in the view (the pane's own counts are not kept through typing) and its
        // laid-out lines.
        const RowGeometry& geometry = pane->textView()->rowGeometry();
        EXPECT_EQ(geometry.bottom(0) - geometry.top(0), double(fresh.front()) * pane->lineHeight());
        EXPECT_EQ(pane->textView()->laidOutLineCount(0), fresh.front());
    }
}

// Typing during a save held at each step, then undoing back to the text first read: the file holds
// what was saved, so the pane shows unsaved edits (Save offered, the close would ask); redoing to the
// saved text is clean again. An undo made during the save (of what it writes) stays in the pane and
// leaves the side unsaved once the save ended; redoing it is clean.
TEST_F(SavesWhileTheyRun, EditsDuringASaveStayAndTheSavedTextIsTheSavePoint)
{
    showWindow();
    int pair = 0;
    for (const auto& [step, stepName] : heldSteps) {
        SCOPED_TRACE(stepName);
        {
            SCOPED_TRACE("typing during the save");
            const QString path = typeIntoNewPair(QStringLiteral("t%1.txt").arg(++pair), QStringLiteral("FIRST "));
            ASSERT_FALSE(path.isEmpty());
            DiffTextView* left = editablePane("left");
            {
                SaveHold hold(path, step);
                pressKey(Qt::Key_S);
                ASSERT_TRUE(hold.reached());
                QTest::keyClicks(left, QStringLiteral("SECOND "));
            }
            ASSERT_TRUE(savesLanded());
            ASSERT_TRUE(waitUntil([&] { return compared(); }));
            EXPECT_EQ(read(path), "FIRST one\ntwo\n");
            left = editablePane("left");
            ASSERT_TRUE(left);
            EXPECT_EQ(left->text(), QStringLiteral("FIRST SECOND one\ntwo\n"));
            EXPECT_TRUE(shownView()->model().isOriginalLeftDirty());

            ASSERT_TRUE(stepHistoryTo(left, QStringLiteral("one\ntwo\n"), true));
            EXPECT_TRUE(shownView()->model().isOriginalLeftDirty()) << "the text first read is no longer saved";
            EXPECT_TRUE(waitUntil([&] { return isSaveOffered(); }));
            ASSERT_TRUE(stepHistoryTo(left, QStringLiteral("FIRST one\ntwo\n"), false));
            EXPECT_TRUE(waitUntil([&] { return !shownView()->model().hasUnsavedEdits(); }));
            EXPECT_EQ(read(path), "FIRST one\ntwo\n");
        }
        {
            SCOPED_TRACE("undoing during the save");
            const QString path = typeIntoNewPair(QStringLiteral("u%1.txt").arg(++pair), QStringLiteral("U"));
            ASSERT_FALSE(path.isEmpty());
            DiffTextView* left = editablePane("left");
            {
                SaveHold hold(path, step);
                pressKey(Qt::Key_S);
                ASSERT_TRUE(hold.reached());
                ASSERT_TRUE(stepHistoryTo(left, QStringLiteral("one\ntwo\n"), true));
                EXPECT_TRUE(shownView()->model().isOriginalLeftDirty()) << "the save is still writing the undone text";
            }
            ASSERT_TRUE(savesLanded());
            ASSERT_TRUE(waitUntil([&] { return compared(); }));
            EXPECT_EQ(read(path), "Uone\ntwo\n");
            left = editablePane("left");
            ASSERT_TRUE(left);
            EXPECT_EQ(left->text(), QStringLiteral("one\ntwo\n"));
            EXPECT_TRUE(shownView()->model().isOriginalLeftDirty());
            EXPECT_TRUE(waitUntil([&] { return isSaveOffered(); }));
            ASSERT_TRUE(stepHistoryTo(left, QStringLiteral("Uone\ntwo\n"), false));
            EXPECT_TRUE(waitUntil([&] { return !shownView()->model().hasUnsavedEdits(); }));
        }
    }
}

// Ctrl+W or Ctrl+Q while a save is held at each step: the close and the quit wait for it, ask
// nothing, and the file holds exactly the saved text, with no temporary file of ours beside it.
TEST_F(SavesWhileTheyRun, ClosingAndQuittingWaitForASaveAtAnyStep)
{
    int pair = 0;
    for (const bool quits : { false, true }) {
        for (const auto& [step, stepName] : heldSteps) {
            SCOPED_TRACE(stepName);
            SCOPED_TRACE(quits ? "Ctrl+Q" : "Ctrl+W");
            showQuittableWindow();
            asked.clear();
            quitAnswer.reset();
            const QString path = typeIntoNewPair(QStringLiteral("c%1.txt").arg(++pair), QStringLiteral("mine "));
            ASSERT_FALSE(path.isEmpty());
            const QUuid session = shownView()->model().session().id;
            answerQuestionsWith(&EditingWhileFilesChange::pressReturn);
            {
                SaveHold hold(path, step);
                pressKey(Qt::Key_S);
                ASSERT_TRUE(hold.reached());
                hold.releaseDuring([&] {
                    if (quits)
                        quit();
                    else
                        pressKey(Qt::Key_W);
                });
            }
            if (quits)
                EXPECT_TRUE(waitUntil([&] { return quitAnswer.has_value(); }, 5000));
            else
                EXPECT_TRUE(waitUntil([&] {
                    return std::none_of(store->tabs().cbegin(), store->tabs().cend(),
                        [&](const SessionTab& tab) { return tab.session && tab.session->id == session; });
                }, 5000));
            stopAnswering();
            if (quits)
                EXPECT_EQ(quitAnswer, true);
            EXPECT_TRUE(asked.isEmpty()) << asked.value(0).text.toStdString();
            EXPECT_EQ(read(path), "mine one\ntwo\n");
            EXPECT_FALSE(leftoversOfSaves());
        }
    }
}

// One file in two tabs, edited in both. Ctrl+S in the first tab; while that save is held, Ctrl+S in
// the second, then Ctrl+W there: the close waits for the second save, which runs after the first,
// finds the file the first one wrote and is refused; the close asks, Cancel keeps the tab and its
// edits, and the file holds the first tab's text whole.
TEST_F(SavesWhileTheyRun, SavesOfOneFileFromTwoTabsLandInTheOrderAsked)
{
    showQuittableWindow();
    const QString f = write(QStringLiteral("shared.txt"), "shared\n");
    const QUuid firstSession = openTyping(write(QStringLiteral("g1.txt"), "g1\n"), f, "right", QStringLiteral("first "));
    ASSERT_FALSE(firstSession.isNull());
    const QUuid secondSession = openTyping(write(QStringLiteral("g2.txt"), "g2\n"), f, "right", QStringLiteral("second "));
    ASSERT_FALSE(secondSession.isNull());

    bringToFront(firstSession);
    DiffTextView* pane = editablePane("right");
    ASSERT_TRUE(pane);
    pane->setFocus();
    ASSERT_TRUE(saveOffered());
    {
        SaveHold hold(f, SaveStep::written);
        pressKey(Qt::Key_S);
        ASSERT_TRUE(hold.reached());
        bringToFront(secondSession);
        pane = editablePane("right");
        ASSERT_TRUE(pane);
        pane->setFocus();
        ASSERT_TRUE(saveOffered());
        pressKey(Qt::Key_S);
        answerQuestionsWith([](QMessageBox& box) {
            if (QAbstractButton* cancel = buttonTitled(box, QStringLiteral("Cancel")))
                cancel->click();
            else
                box.accept();
        });
        hold.releaseDuring([&] { pressKey(Qt::Key_W); });
    }
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }, 5000));
    stopAnswering();
    closedDialogsGo();
    EXPECT_EQ(read(f), "first shared\n");
    QStringList askedTexts;
    for (const Question& question : asked)
        askedTexts.append(question.text + u' ' + question.informativeText);
    EXPECT_FALSE(askedTexts.filter(QStringLiteral("changed on disk")).isEmpty()) << askedTexts.join(u'|').toStdString();
    ASSERT_TRUE(shownView());
    EXPECT_EQ(shownView()->model().session().id, secondSession);
    EXPECT_TRUE(shownView()->model().isOriginalRightDirty());
    EXPECT_EQ(editablePane("right")->text(), QStringLiteral("second shared\n"));
}

// Both sides edited, both files changed by another program, Save Both Sides, Overwrite: while the
// first file is written, the other program changes the second file again. Overwrite replaced what
// the user was asked about: the second save is refused, and the newer text stays.
TEST_F(SavesWhileTheyRun, OverwriteReplacesOnlyTheFileTheUserWasAskedAbout)
{
    showWindow();
    const QString a = write(QStringLiteral("a.txt"), "one\ntwo\n");
    const QString b = write(QStringLiteral("b.txt"), "one\n2\n");
    ASSERT_TRUE(open(a, b));
    DiffTextView* left = editablePane("left");
    DiffTextView* right = editablePane("right");
    ASSERT_TRUE(left && right);
    left->setFocus();
    QTest::keyClicks(left, QStringLiteral("L "));
    right->setFocus();
    right->setSelection(0, 0);
    QTest::keyClicks(right, QStringLiteral("R "));
    ASSERT_TRUE(waitUntil([&] {
        return shownView()->model().isOriginalLeftDirty() && shownView()->model().isOriginalRightDirty();
    }));
    appendTo(a, "theirs\n");
    appendTo(b, "theirs\n");
    ASSERT_TRUE(waitUntil([&] { return showsChangedOnDisk("left") && showsChangedOnDisk("right"); }, 5000));

    choose(MenuCommand::saveBothSides);
    QMessageBox* question = overwriteQuestion();
    ASSERT_TRUE(question);
    QAbstractButton* overwrite = buttonTitled(*question, QStringLiteral("Overwrite"));
    ASSERT_TRUE(overwrite);
    {
        SaveHold hold(a, SaveStep::written);
        overwrite->click();
        ASSERT_TRUE(hold.reached());
        appendTo(b, "newer\n");
    }
    ASSERT_TRUE(savesLanded());
    closedDialogsGo();
    EXPECT_EQ(read(a), "L one\ntwo\n");
    EXPECT_EQ(read(b), "one\n2\ntheirs\nnewer\n");
    EXPECT_TRUE(boxSaying(QStringLiteral("b.txt\u201D wasn\u2019t saved: it changed on disk again since you were asked "
                                         "whether to replace it")));
    EXPECT_FALSE(shownView()->model().isOriginalLeftDirty());
    EXPECT_TRUE(shownView()->model().isOriginalRightDirty());
}

// Generated histories on one edited file of a real window: typing, deleting, undoing, redoing,
// swapping the sides, saving (answering the changed-on-disk question either way), a save held at
// any of its steps while the user types, undoes, swaps or another program writes the file (of the
// same size or not, in the same second). After every step, once the saves landed: the file holds
// exactly what the user last saved (or what the other program wrote since, which no save replaced
// unasked), the pane is unsaved exactly when its text is not what the file holds, a clean pane
// shows the file, and the other file is never touched. A failure prints the generator's start and
// the history that led to it.
TEST_F(SavesWhileTheyRun, GeneratedHistoriesKeepTheFileAndTheUnsavedMarkInStepWithWhatWasSaved)
{
    constexpr std::uint32_t generatorStart = 6;
    constexpr int steps = 300;
    std::mt19937 random(generatorStart);
    const auto below = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };

    showWindow();
    const QByteArray first = "alpha\nbeta\ngamma\n";
    // The other file is empty: the edited pane then has no rows standing for the other side's lines,
    // and every key lands in the edited file's text.
    const QByteArray otherBytes;
    const QString path = write(QStringLiteral("edited.txt"), first);
    const QString other = write(QStringLiteral("other.txt"), otherBytes);
    ASSERT_TRUE(open(path, other));

    // What the file must hold, and whether another program wrote it since the comparison last read
    // or wrote it (the next save then asks).
    QByteArray disk = first;
    bool theirsUnread = false;
    int theirWrites = 0;
    QStringList history;
    const auto replay = [&] {
        return QStringLiteral("generator's start %1; history: %2").arg(generatorStart).arg(history.join(QStringLiteral("; "))).toStdString();
    };
    // The bytes a save of the pane's text writes: the file is written line by line, and a file that
    // ended with a line break (every one here) still does.
    const auto written = [](const QString& text) {
        QByteArray bytes = text.toUtf8();
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes.append('\n');
        return bytes;
    };
    const auto model = [this]() -> FileDiffViewModel& { return shownView()->model(); };
    const auto editedPane = [&]() -> DiffPane {
        return model().arePanesSwapped() ? DiffPane::right : DiffPane::left;
    };
    // The text of the edited side as its file would hold it: the pane's lines without the rows
    // that stand for the other side's lines, each ended by a line break (as every file here is).
    const auto sideText = [&]() -> QByteArray {
        for (DiffPaneView* shown : window->findChildren<DiffPaneView*>()) {
            if (shown->isVisible() && shown->pane() == editedPane())
                return (shown->editedLines().join(u'\n') + u'\n').toUtf8();
        }
        return "(no pane)";
    };
    const auto editedView = [&]() -> DiffTextView* {
        return editablePane(editedPane() == DiffPane::left ? "left" : "right");
    };
    const auto type = [&](DiffTextView* pane) {
        // Before the last line break: the file's final line break is the file's, not the text's (a
        // file that ended with one is written with one), and the histories keep it.
        const QString text = pane->text();
        const auto at = static_cast<std::int64_t>(below(std::max(1, static_cast<int>(text.size()))));
        static const QString letters = QStringLiteral("ab \nc");
        QString typed;
        for (int count = 1 + below(3); count > 0; --count)
            typed += letters[below(static_cast<int>(letters.size()))];
        pane->setFocus();
        typeAt(pane, at, typed);
        history.append(QStringLiteral("type %1 at %2").arg(QString(typed).replace(u'\n', QStringLiteral("\\n"))).arg(at));
    };
    const auto erase = [&](DiffTextView* pane) {
        const QString text = pane->text();
        if (text.size() < 2)
            return;
        const auto at = static_cast<std::int64_t>(1 + below(static_cast<int>(text.size()) - 1));
        pane->setFocus();
        pane->setSelection(at, at);
        QTest::keyClick(pane, Qt::Key_Backspace);
        history.append(QStringLiteral("backspace at %1").arg(at));
    };
    const auto undoOrRedo = [&](DiffTextView* pane) {
        const bool undoing = below(3) != 0;
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_Z, undoing ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        history.append(undoing ? QStringLiteral("undo") : QStringLiteral("redo"));
    };
    // Another program writes the file: of the size it has or of another, stamped in the second of
    // what was there (a nanosecond part of its own, so that the write is a change for any check).
    const auto theyWrite = [&] {
        const QFileInfo before(path);
        const bool sameSize = below(2) == 0;
        const qint64 size = before.exists() ? before.size() : 0;
        QByteArray theirs = QByteArray("#%1#\n").replace("%1", QByteArray::number(++theirWrites));
        if (sameSize && size > 0) {
            theirs = theirs.left(size);
            theirs.append(QByteArray(size - theirs.size(), '#'));
            theirs[size - 1] = '\n';
        }
        writeInTheSameSecond(QStringLiteral("edited.txt"), theirs, theirWrites);
        disk = theirs;
        theirsUnread = true;
        history.append(QStringLiteral("another program writes %1 bytes%2").arg(theirs.size()).arg(sameSize ? " (same size)" : ""));
    };
    // Accepts the notices a refused save puts up.
    const auto dismissNotices = [&] {
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible() && box->objectName() != FileDiffView::overwriteAlertName) {
                history.append(QStringLiteral("notice \u201C%1\u201D").arg(box->text().left(60)));
                box->accept();
            }
        }
        closedDialogsGo();
    };
    const auto saving = [&] { return model().isSaving(DiffPane::left) || model().isSaving(DiffPane::right); };
    const auto swap = [&] {
        if (!action(MenuCommand::swapSides)->isEnabled())
            return;
        choose(MenuCommand::swapSides);
        history.append(QStringLiteral("swap"));
    };

    ASSERT_EQ(sideText().toStdString(), first.toStdString());
    for (int step = 0; step < steps; ++step) {
        DiffTextView* pane = editedView();
        ASSERT_TRUE(pane) << replay();
        const int action = below(12);
        if (action < 3) {
            type(pane);
        } else if (action < 4) {
            erase(pane);
        } else if (action < 6) {
            undoOrRedo(pane);
        } else if (action < 7) {
            theyWrite();
        } else if (action < 8) {
            swap();
        } else if (model().isDirty(editedPane())) {
            // Save, held at one of its steps or not.
            const QByteArray asked = sideText();
            const bool theirsUnreadWhenAsked = theirsUnread;
            std::optional<SaveStep> heldAt;
            if (below(3) != 0)
                heldAt = std::array { SaveStep::encoding, SaveStep::written, SaveStep::synced, SaveStep::replacing,
                    SaveStep::replaced }[static_cast<std::size_t>(below(5))];
            std::optional<SaveHold> hold;
            if (heldAt)
                hold.emplace(path, *heldAt);
            history.append(heldAt ? QStringLiteral("save held at step %1").arg(int(*heldAt)) : QStringLiteral("save"));
            pane->setFocus();
            // As a user's key comes: once the window offers Save for the typing.
            ASSERT_TRUE(saveOffered()) << replay();
            pressKey(Qt::Key_S);
            bool started = saving();
            history.append(started ? QStringLiteral("(saving)") : QStringLiteral("(not saving)"));
            bool replaces = false;
            if (QMessageBox* question = shown<QMessageBox>(FileDiffView::overwriteAlertName)) {
                replaces = below(2) == 0;
                history.append(replaces ? QStringLiteral("overwrite") : QStringLiteral("cancel"));
                QAbstractButton* button
                    = buttonTitled(*question, replaces ? QStringLiteral("Overwrite") : QStringLiteral("Cancel"));
                ASSERT_TRUE(button) << replay();
                button->click();
                closedDialogsGo();
                started = saving();
                ASSERT_EQ(started, replaces) << replay();
            }
            bool theyWroteDuring = false;
            if (started && hold) {
                ASSERT_TRUE(hold->reached()) << replay();
                for (int count = below(4); count > 0; --count) {
                    DiffTextView* during = editedView();
                    ASSERT_TRUE(during) << replay();
                    switch (below(5)) {
                    case 0:
                        type(during);
                        break;
                    case 1:
                        erase(during);
                        break;
                    case 2:
                        undoOrRedo(during);
                        break;
                    case 3:
                        theyWrite();
                        theyWroteDuring = true;
                        break;
                    default:
                        swap();
                        break;
                    }
                }
                history.append(QStringLiteral("release"));
            }
            hold.reset();
            ASSERT_TRUE(savesLanded()) << replay();
            // Written when the file was as the comparison knew it, or the user chose to replace it, and
            // no other program wrote it before the rename.
            const bool written = started && (!theirsUnreadWhenAsked || replaces)
                && (!theyWroteDuring || heldAt == SaveStep::replaced);
            if (written && !theyWroteDuring) {
                disk = asked;
                theirsUnread = false;
            }
        }

        ASSERT_TRUE(savesLanded()) << replay();
        dismissNotices();
        ASSERT_TRUE(waitUntil([&] {
            return model().state() == ComparisonState::ready() && !model().isLoading();
        })) << replay();
        ASSERT_EQ(read(path).toStdString(), disk.toStdString()) << "the pane shows \u201C" << sideText().toStdString() << "\u201D; "
                                    << replay();
        ASSERT_EQ(read(other).toStdString(), otherBytes.toStdString()) << replay();
        pane = editedView();
        ASSERT_TRUE(pane) << replay();
        history.append(model().isDirty(editedPane()) ? QStringLiteral("[unsaved]") : QStringLiteral("[clean]"));
        if (model().isDirty(editedPane())) {
            ASSERT_NE(sideText(), disk) << "unsaved, yet the pane holds what the file holds; " << replay();
        } else {
            // A clean pane follows its file: another program's write is read once reported.
            ASSERT_TRUE(waitUntil([&] { return sideText() == disk; }, 5000))
                << "clean, yet the pane shows \u201C" << sideText().toStdString() << "\u201D; " << replay();
            theirsUnread = false;
        }
    }
}




// Typed into the left file, the sides swapped, typed again there, the sides swapped back: undo and
// redo in either pane never put one file's text (or its edits) into the other file's pane, a pane
// whose side holds edits stays unsaved, and saving then writes each file its own text.
TEST_F(SavesWhileTheyRun, UndoAfterASwapKeepsEachFilesTextInItsOwnPane)
{
    showWindow();
    const QString a = write(QStringLiteral("a.txt"), "alpha\nbeta\ngamma\n");
    const QString b = write(QStringLiteral("b.txt"), "alpha\nBETA\ngamma\n");
    ASSERT_TRUE(open(a, b));
    FileDiffViewModel& model = shownView()->model();
    const auto settled = [&] {
        return waitUntil([&] { return model.state() == ComparisonState::ready() && !model.isLoading(); });
    };
    const auto linesOf = [&](DiffPane which) {
        for (DiffPaneView* shown : window->findChildren<DiffPaneView*>())
            if (shown->isVisible() && shown->pane() == which)
                return shown->editedLines().join(u'|');
        return QStringLiteral("(no pane)");
    };
    const auto swapTo = [&](bool swapped) {
        choose(MenuCommand::swapSides);
        return waitUntil([&] { return model.arePanesSwapped() == swapped; }) && settled();
    };
    DiffTextView* left = editablePane("left");
    ASSERT_TRUE(left);
    left->setFocus();
    left->setSelection(2, 2);
    QTest::keyClicks(left, QStringLiteral("c"));
    ASSERT_TRUE(swapTo(true));
    DiffTextView* right = editablePane("right");
    ASSERT_TRUE(right);
    right->setFocus();
    right->setSelection(4, 4);
    QTest::keyClick(right, Qt::Key_Backspace);
    ASSERT_TRUE(settled());
    ASSERT_EQ(linesOf(DiffPane::right), QStringLiteral("alcha|beta|gamma"));
    ASSERT_TRUE(swapTo(false));

    for (const char* side : { "left", "right", "left" }) {
        SCOPED_TRACE(side);
        for (const auto modifiers : { Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier }) {
            DiffTextView* pane = editablePane(side);
            ASSERT_TRUE(pane);
            pane->setFocus();
            QTest::keyClick(pane, Qt::Key_Z, modifiers);
            ASSERT_TRUE(settled());
            EXPECT_TRUE(linesOf(DiffPane::left).endsWith(QStringLiteral("|beta|gamma"))) << linesOf(DiffPane::left).toStdString();
            EXPECT_EQ(linesOf(DiffPane::right), QStringLiteral("alpha|BETA|gamma"));
            EXPECT_EQ(model.isDirty(DiffPane::left), linesOf(DiffPane::left) != QStringLiteral("alpha|beta|gamma"));
            EXPECT_FALSE(model.isDirty(DiffPane::right));
        }
    }
    editablePane("left")->setFocus();
    pressKey(Qt::Key_S);
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(read(a).toStdString(), (linesOf(DiffPane::left).replace(u'|', u'\n') + u'\n').toStdString());
    EXPECT_EQ(read(b).toStdString(), "alpha\nBETA\ngamma\n");
}

// Generated histories of typing and undo in either pane while another program writes either file
// in many ways (a plain write, two quick writes, a write in the same second, a replacement by
// rename, a truncation, a delete and re-create, a symbolic link put in its place, a write right
// after a reload began), with reload or keep as the answer. After every step: the files hold only
// what the other program wrote (the comparison writes nothing), a pane without unsaved edits in
// the comparison shows its file, and a pane with edits keeps its text and its unsaved mark and
// says that its file changed.
TEST_F(EditingWhileFilesChange, GeneratedOutsideChangesNeverLoseTypingAndCleanPanesFollowTheFiles)
{
    constexpr std::uint32_t generatorStart = 11;
    constexpr int steps = 250;
    std::mt19937 random(generatorStart);
    const auto below = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };

    showWindow();
    const std::array<QString, 2> names { QStringLiteral("left.txt"), QStringLiteral("right.txt") };
    const std::array<QString, 2> paths { write(names[0], "one\ntwo\nthree\n"), write(names[1], "one\n2\nthree\n") };
    ASSERT_TRUE(open(paths[0], paths[1]));

    // What each file holds, the text each pane was last read with, and the text each pane shows.
    std::array<QByteArray, 2> disk { read(paths[0]), read(paths[1]) };
    std::array<QByteArray, 2> readWith = disk;
    std::array<QByteArray, 2> expected = disk;
    int writes = 0;
    QStringList history;
    const auto replay = [&] {
        return QStringLiteral("generator's start %1; history: %2")
            .arg(generatorStart)
            .arg(history.join(QStringLiteral("; ")))
            .toStdString();
    };
    const auto model = [this]() -> FileDiffViewModel& { return shownView()->model(); };
    const auto paneOf = [](int side) { return side == 0 ? DiffPane::left : DiffPane::right; };
    // The side's text as its file would hold it: the pane's lines without the rows standing for
    // the other side's lines.
    const auto sideText = [&](int side) -> QByteArray {
        for (DiffPaneView* shown : window->findChildren<DiffPaneView*>()) {
            if (shown->isVisible() && shown->pane() == paneOf(side))
                return (shown->editedLines().join(u'\n') + u'\n').toUtf8();
        }
        return "(no pane)";
    };
    const auto settled = [&] {
        return waitUntil([&] { return model().state() == ComparisonState::ready() && !model().isLoading(); }, 10000);
    };
    // What a pane shows of a file's bytes: an empty file shows one empty line.
    const auto shownOf = [&] {
        std::array<QByteArray, 2> shown = disk;
        for (QByteArray& bytes : shown)
            bytes = bytes.isEmpty() ? QByteArray("\n") : bytes;
        return shown;
    };
    const auto anyDirty = [&] { return model().isDirty(DiffPane::left) || model().isDirty(DiffPane::right); };

    // Another program's write of `side`, of one of the kinds above.
    const auto theyWrite = [&](int side) {
        const QByteArray theirs = QByteArray("theirs ") + QByteArray::number(++writes) + "\nline\n"
            + QByteArray(below(3), 'x') + "\n";
        const QString& path = paths[static_cast<std::size_t>(side)];
        const QString& name = names[static_cast<std::size_t>(side)];
        const QString what = writeAsAnotherProgram(name, theirs, OutsideWrite(below(7)), writes);
        disk[static_cast<std::size_t>(side)] = read(path);
        history.append(QStringLiteral("another program %1 %2").arg(what, name));
    };

    for (int step = 0; step < steps; ++step) {
        const int side = below(2);
        const DiffPane pane = paneOf(side);
        int action = below(10);
        bool wrote = false;
        // A file whose place a link took is not edited in place: its pane takes no keys.
        if (action < 5 && QFileInfo(paths[static_cast<std::size_t>(side)]).isSymLink())
            action = 9;
        if (action < 3) {
            DiffTextView* view = editablePane(side == 0 ? "left" : "right");
            ASSERT_TRUE(view) << replay();
            const auto at = static_cast<std::int64_t>(below(std::max(1, static_cast<int>(view->text().size()))));
            static const QString letters = QStringLiteral("ab \nc");
            QString typed;
            for (int count = 1 + below(3); count > 0; --count)
                typed += letters[below(static_cast<int>(letters.size()))];
            view->setFocus();
            typeAt(view, at, typed);
            history.append(QStringLiteral("type %1 at %2 in %3")
                               .arg(QString(typed).replace(u'\n', QStringLiteral("\\n")))
                               .arg(at)
                               .arg(side));
        } else if (action < 5) {
            DiffTextView* view = editablePane(side == 0 ? "left" : "right");
            ASSERT_TRUE(view) << replay();
            const bool undoing = below(3) != 0;
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Z, undoing ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
            history.append(QStringLiteral("%1 in %2").arg(undoing ? "undo" : "redo").arg(side));
        } else if (action < 8) {
            theyWrite(side);
            wrote = true;
        } else if (action < 9 && anyDirty()) {
            // The user's answer to the changed file: reload (discarding the edits), or keep.
            if (below(2) == 0) {
                history.append(QStringLiteral("reload"));
                model().reloadFromDisk();
                // Another program writes while the comparison is still being read.
                if (below(2) == 0) {
                    theyWrite(below(2));
                    wrote = true;
                }
                ASSERT_TRUE(settled()) << replay();
                expected = shownOf();
                readWith = shownOf();
            } else {
                history.append(QStringLiteral("keep"));
            }
        }
        ASSERT_TRUE(settled()) << replay();

        if (wrote && !anyDirty()) {
            // A comparison without edits reads the files again once the watcher reports.
            const bool followed = waitUntil([&] { return settled() && sideText(0) == shownOf()[0] && sideText(1) == shownOf()[1]; }, 5000);
            ASSERT_TRUE(followed) << "the panes show \u201C" << sideText(0).toStdString() << "\u201D and \u201C"
                                  << sideText(1).toStdString() << "\u201D; " << replay();
            expected = shownOf();
            readWith = shownOf();
        } else if (wrote) {
            // With edits the change is offered, never read.
            ASSERT_TRUE(waitUntil([&] {
                return settled() && (side == 0 ? model().leftChangedOnDisk() : model().rightChangedOnDisk());
            }, 5000)) << "the change to " << side << " is not offered; " << replay();
        } else if (action < 5) {
            // The pane holds what the keys made of it.
            expected[static_cast<std::size_t>(side)] = sideText(side);
        }
        // Edits undone back to the text read leave nothing unsaved: the comparison then follows the
        // files again.
        if (!anyDirty() && shownOf() != readWith) {
            ASSERT_TRUE(waitUntil([&] { return settled() && sideText(0) == shownOf()[0] && sideText(1) == shownOf()[1]; }, 5000))
                << "clean, yet the panes show \u201C" << sideText(0).toStdString() << "\u201D and \u201C"
                << sideText(1).toStdString() << "\u201D; " << replay();
            expected = shownOf();
            readWith = shownOf();
        }

        for (int each = 0; each < 2; ++each) {
            const auto index = static_cast<std::size_t>(each);
            ASSERT_EQ(read(paths[index]).toStdString(), disk[index].toStdString()) << replay();
            ASSERT_EQ(sideText(each).toStdString(), expected[index].toStdString()) << "side " << each << "; " << replay();
            if (expected[index] != readWith[index])
                ASSERT_TRUE(model().isDirty(paneOf(each))) << "side " << each << " lost its unsaved mark; " << replay();
            if (anyDirty() && shownOf()[index] != readWith[index])
                ASSERT_TRUE(each == 0 ? model().leftChangedOnDisk() : model().rightChangedOnDisk())
                    << "side " << each << " does not say its file changed; " << replay();
        }
        (void)pane;
    }
}
} // namespace
} // namespace tavlon::testing
