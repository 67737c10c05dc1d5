// A two-file comparison in a real window, edited from the keyboard while other programs change the
// compared files: nothing typed is lost, nothing another program wrote is overwritten without
// asking, and the next key goes where the caret was.

#include "AppWindowFixture.h"

#include <QtCore/QMimeData>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "Comparison/LoadStateView.h"
#include "Sessions/ScratchComparison.h"
#include "Windows/NewComparison.h"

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

    // The edited side's own file did not change: Save writes it without asking.
    left->setFocus();
    QTest::keyClick(left, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(shown<QMessageBox>(FileDiffView::overwriteAlertName));
    EXPECT_EQ(read(a), "xone\ntwo\n");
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

} // namespace
} // namespace tavlon::testing
