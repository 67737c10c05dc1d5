/*
 * Checks the path a close takes through the windows: the source of the request is classified, the
 * interceptor asks its callback, and guards put an alert whose answer decides whether work is
 * saved, dropped or kept open. Guards and interceptor both turn down a request that arrives while
 * an earlier one is being answered, which can happen because an alert runs its own event loop.
 * Guard tests use a fake presenter that answers by button text, while the presenter tests open a
 * real message box. Alerts refer to their cancel and destructive buttons by index, so the order of
 * the labels is part of what is checked.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <memory>

#include "FakeAlertPresenter.h"
#include "Windows/MergeSaveQuestions.h"
#include "RealAlertCheck.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/CloseRequest.h"
#include "Windows/MainWindowRegistry.h"
#include "Windows/MergeSaveGuard.h"
#include "Windows/UnsavedEditsGuard.h"
#include "Windows/WindowCloseInterceptor.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Preferences without the layout diagnostics, so that no test reads the user's own.
QSettings* testDefaults()
{
    // Function statics are destroyed in reverse order, so the folder has to be declared first: it
    // then outlives the settings whose file it holds. The returned pointer stays valid until the
    // program exits, and every test shares the same settings.
    static TempFolder folder;
    static const std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath(QStringLiteral("d.json")));
    return defaults.get();
}

// The unsaved-edits confirmation -------------------------------------------------------------

struct EditsAlertCase {
    QStringList names;
    QString message;
    QString informative;
    // Order matters, because the alert names its cancel button by its index in this list.
    QStringList buttons;
};

TEST(UnsavedEditsGuardTest, AlertTextsForOneAndSeveralFiles)
{
    // A single name goes into the question itself. With two names the question turns general, the
    // names move to the informative text one per line, and the labels become Save All and Discard
    // All.
    const QList<EditsAlertCase> cases {
        { { QStringLiteral("a.txt") }, QStringLiteral("Save changes to “a.txt”?"),
            QStringLiteral("Your edits haven't been written to disk yet. Discarding closes the comparison and "
                           "leaves the file as it was."),
            { QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard") } },
        { { QStringLiteral("a.txt"), QStringLiteral("b.txt") }, QStringLiteral("Save your changes to these files?"),
            QStringLiteral("These files have unsaved edits:\n\na.txt\nb.txt\n\nDiscarding closes the comparison and "
                           "leaves the files as they were."),
            { QStringLiteral("Save All"), QStringLiteral("Cancel"), QStringLiteral("Discard All") } },
    };
    for (const EditsAlertCase& c : cases) {
        const Alert alert = UnsavedEditsGuard::alert(c.names);
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(alert.informativeText, c.informative);
        EXPECT_EQ(alert.buttons, c.buttons);
        EXPECT_EQ(alert.cancelButton, 1);
    }
}

// Saving that would write over what is on disk now says so, offers "Save Anyway" and leaves Return
// to Cancel.
TEST(UnsavedEditsGuardTest, SavingOverAChangedFileIsNamedAndNeverTheDefault)
{
    struct Case {
        PendingUnsavedEdits pending;
        QString addedText;
        QString firstButton;
    };
    // The initializers of pending are the names, the save and discard callbacks, the names changed
    // on disk and the names edited in more than one place. The label follows the number of pending
    // names and not the number of changed files: in the second case only b.txt changed, yet the
    // button reads Save All Anyway. In that case a.txt is listed twice because two places hold
    // edits to it.
    const QList<Case> cases {
        { { { QStringLiteral("a.txt") }, {}, {}, { QStringLiteral("a.txt") }, {} },
            QStringLiteral("\u201Ca.txt\u201D changed on disk since its comparison read it. Saving anyway replaces what "
                           "is there now with your edited text, and it will be lost."),
            QStringLiteral("Save Anyway") },
        { { { QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("a.txt") }, {}, {},
              { QStringLiteral("b.txt") }, { QStringLiteral("a.txt") } },
            QStringLiteral("\u201Cb.txt\u201D changed on disk since its comparison read it. \u201Ca.txt\u201D has unsaved "
                           "edits in more than one place; each is saved over the one before. Saving anyway replaces "
                           "what is there now with your edited text, and it will be lost."),
            QStringLiteral("Save All Anyway") },
        { { { QStringLiteral("a.txt"), QStringLiteral("b.txt") }, {}, {},
              { QStringLiteral("a.txt"), QStringLiteral("b.txt") }, {} },
            QStringLiteral("\u201Ca.txt\u201D, \u201Cb.txt\u201D changed on disk since their comparisons read them. "
                           "Saving anyway replaces what is there now with your edited text, and it will be lost."),
            QStringLiteral("Save All Anyway") },
    };
    for (const Case& c : cases) {
        // The alert built from names alone is the baseline. The warning may add a paragraph after
        // a blank line and change the first label, and everything else compared here must stay
        // equal.
        const Alert plain = UnsavedEditsGuard::alert(c.pending.fileNames);
        const Alert alert = UnsavedEditsGuard::alert(c.pending);
        EXPECT_EQ(alert.messageText, plain.messageText);
        EXPECT_EQ(alert.informativeText, plain.informativeText + QStringLiteral("\n\n") + c.addedText);
        EXPECT_EQ(alert.buttons, (QStringList { c.firstButton, plain.buttons[1], plain.buttons[2] }));
        // Once saving can destroy what is on disk, neither Save nor Discard is harmless, so Return
        // has to land on Cancel.
        tavlon::testing::expectReturnAnswers(alert, alert.cancelButton);
    }
    // Nothing changed: the question as it always was.
    EXPECT_EQ(UnsavedEditsGuard::alert(PendingUnsavedEdits { { QStringLiteral("a.txt") }, {}, {} }),
        UnsavedEditsGuard::alert({ QStringLiteral("a.txt") }));
}

// A scratch side is named as its pane is titled, with where saving puts its text, and Return
// cancels; replacing a side says that the comparison stays open, closing that it closes.
TEST(UnsavedEditsGuardTest, ScratchSidesAndReplacedSidesSayWhatSaveAndDiscardDo)
{
    using Then = PendingUnsavedEdits::Then;
    // The same text goes into the pending names and into scratchSides. A name that is absent from
    // scratchSides, such as b.txt below, is worded as a file on disk.
    const QString leftSide = QStringLiteral("the Left side");
    const QString kept = QStringLiteral("The Left side is not a file of yours: saving keeps its text only in Tavlon's "
                                        "cache folder, which removes it after 7 days. To keep it in a file, choose "
                                        "Cancel, then File > Save Side As\u2026.");
    struct Case {
        QStringList names;
        QStringList scratch;
        Then then;
        QString message;
        QString informative;
        // True in the cases with a scratch side, where saving does not put the text in a file of
        // the user's. For c.txt alone it is false and Return answers button 0, Save.
        bool returnCancels;
    };
    // The last case mixes both kinds. The question drops the word files because a side is not one,
    // and the closing sentence speaks of one file, since of the two names only b.txt is on disk.
    const QList<Case> cases {
        { { leftSide }, { leftSide }, Then::replaceSide, QStringLiteral("Save changes to the Left side?"),
            QStringLiteral("Your edits haven't been saved yet. ") + kept
                + QStringLiteral(" Discarding drops your edits; the side is replaced and the comparison stays open."),
            true },
        { { leftSide }, { leftSide }, Then::closeComparison, QStringLiteral("Save changes to the Left side?"),
            QStringLiteral("Your edits haven't been saved yet. ") + kept
                + QStringLiteral(" Discarding closes the comparison and drops your edits."),
            true },
        { { QStringLiteral("c.txt") }, {}, Then::replaceSide, QStringLiteral("Save changes to \u201Cc.txt\u201D?"),
            QStringLiteral("Your edits haven't been written to disk yet. Discarding drops your edits and leaves the "
                           "file as it was; the side is replaced and the comparison stays open."),
            false },
        { { leftSide, QStringLiteral("b.txt") }, { leftSide }, Then::closeComparison, QStringLiteral("Save your changes?"),
            QStringLiteral("These have unsaved edits:\n\nthe Left side\nb.txt\n\n") + kept
                + QStringLiteral(" Discarding closes the comparison, drops your edits and leaves the file as it was."),
            true },
    };
    for (const Case& c : cases) {
        // The callbacks stay empty because building the alert only needs the names and flags; they
        // matter once confirm() acts on an answer.
        PendingUnsavedEdits pending { c.names, {}, {} };
        pending.scratchSides = c.scratch;
        pending.then = c.then;
        const Alert alert = UnsavedEditsGuard::alert(pending);
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(alert.informativeText, c.informative);
        // Discard keeps index 2 whichever button Return answers.
        EXPECT_EQ(alert.destructiveButton, 2);
        tavlon::testing::expectReturnAnswers(alert, c.returnCancels ? alert.cancelButton : 0);
    }
}

// One row for the tests of both guards: the button the fake presses, what the save callback
// returns, what confirm() must return, and which callbacks must have run, in order.
struct AnswerCase {
    QString button;
    bool saveSucceeds;
    bool expected;
    QStringList ran;
};

TEST(UnsavedEditsGuardTest, EachAnswerRunsWhatItSays)
{
    // confirm() returns true when the close may go on. A failed save runs the callback but returns
    // false, so the window stays open and the edits are not lost. An empty button stands for an
    // alert closed without a choice, which counts as Cancel.
    const QList<AnswerCase> cases {
        { QStringLiteral("Save"), true, true, { QStringLiteral("save") } },
        { QStringLiteral("Save"), false, false, { QStringLiteral("save") } },
        { QStringLiteral("Discard"), true, true, { QStringLiteral("discard") } },
        { QStringLiteral("Cancel"), true, false, {} }, { QString(), true, false, {} }, // dismissed
    };
    for (const AnswerCase& c : cases) {
        FakeAlertPresenter alerts;
        alerts.answers = { c.button };
        UnsavedEditsGuard guard(&alerts);
        QStringList ran;
        const PendingUnsavedEdits pending { { QStringLiteral("a.txt") },
            [&] {
                ran.append(QStringLiteral("save"));
                return c.saveSucceeds;
            },
            [&] { ran.append(QStringLiteral("discard")); } };
        EXPECT_EQ(guard.confirm(pending), c.expected) << c.button.toStdString();
        EXPECT_EQ(ran, c.ran) << c.button.toStdString();
        // The flag has to be cleared after every answer, a refusal or failed save included, or the
        // guard would turn down the next request.
        EXPECT_FALSE(guard.isConfirming());
    }
}

TEST(UnsavedEditsGuardTest, ASecondRequestWhileTheAlertIsOpenIsRefusedWithoutAnAlert)
{
    FakeAlertPresenter alerts;
    alerts.answers = { QStringLiteral("Discard") };
    UnsavedEditsGuard guard(&alerts);
    // An optional tells a nested request that was refused from one that never ran: an empty value
    // does not equal false, so the check below would fail.
    std::optional<bool> nested;
    // Runs while the first alert counts as open, which stands in for a close request coming in
    // through the alert's event loop.
    alerts.whileShown = [&] {
        EXPECT_TRUE(guard.isConfirming());
        nested = guard.confirm({ { QStringLiteral("b.txt") }, [] { return true; }, [] {} });
    };
    // The first request must still get its own answer, Discard, after the nested one has been
    // refused.
    EXPECT_TRUE(guard.confirm({ { QStringLiteral("a.txt") }, [] { return true; }, [] {} }));
    EXPECT_EQ(nested, false);
    // One alert for two requests shows that the nested one was refused before it reached the
    // presenter.
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST(MergeSaveGuardTest, AlertAndAnswers)
{
    const Alert alert = MergeSaveGuard::alert();
    EXPECT_EQ(alert.messageText, QStringLiteral("Finish this merge?"));
    EXPECT_EQ(alert.informativeText,
        QStringLiteral("The merged result has not been saved. Aborting reports the merge as aborted to git, which "
                       "keeps the file conflicted so you can finish it later or run the tool again."));
    EXPECT_EQ(alert.buttons,
        (QStringList {
            QStringLiteral("Save and Finish Merge"), QStringLiteral("Cancel"), QStringLiteral("Abort Merge") }));

    // Abort Merge runs the second callback, recorded here as discard, and lets the close go on. A
    // failed save holds the close back, as it does for unsaved edits.
    const QList<AnswerCase> cases {
        { QStringLiteral("Save and Finish Merge"), true, true, { QStringLiteral("save") } },
        { QStringLiteral("Save and Finish Merge"), false, false, { QStringLiteral("save") } },
        { QStringLiteral("Abort Merge"), true, true, { QStringLiteral("discard") } },
        { QStringLiteral("Cancel"), true, false, {} },
    };
    for (const AnswerCase& c : cases) {
        FakeAlertPresenter alerts;
        alerts.answers = { c.button };
        MergeSaveGuard guard(&alerts);
        QStringList ran;
        // The save callback is handed a ChangedFileSave; this test ignores its value and only
        // looks at whether the callback ran.
        const PendingMergeClose pending { [&](ChangedFileSave) {
                                             ran.append(QStringLiteral("save"));
                                             return c.saveSucceeds;
                                         },
            [&] { ran.append(QStringLiteral("discard")); } };
        EXPECT_EQ(guard.confirm(pending), c.expected) << c.button.toStdString();
        EXPECT_EQ(ran, c.ran) << c.button.toStdString();
    }
}

// The close shortcut rule --------------------------------------------------------------------

TEST(CloseRequestTest, OnlyCtrlWAloneIsTheShortcut)
{
    struct Case {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        CloseRequestSource expected;
    };
    // The keypad flag is ignored when modifiers are compared, while Shift, Alt or Meta held with
    // Ctrl makes it a different key combination. The release of Ctrl+W does not count either, so
    // one stroke is not taken for two requests.
    const QList<Case> cases {
        { QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, CloseRequestSource::closeShortcut },
        { QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::KeypadModifier, CloseRequestSource::closeShortcut },
        { QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, CloseRequestSource::windowControl },
        { QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, CloseRequestSource::windowControl },
        { QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::MetaModifier, CloseRequestSource::windowControl },
        { QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, CloseRequestSource::windowControl },
        { QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, CloseRequestSource::windowControl },
        { QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier, CloseRequestSource::windowControl },
    };
    for (const Case& c : cases) {
        const QKeyEvent event(c.type, c.key, c.modifiers);
        EXPECT_EQ(closeRequestSource(&event), c.expected) << c.key << ' ' << c.modifiers.toInt();
    }
    // A close with no event behind it is treated like the window's own close control.
    EXPECT_EQ(closeRequestSource(nullptr), CloseRequestSource::windowControl);
}

TEST(CloseRequestTest, TheShortcutClosesTheFrontTabOnlyAmongSeveral)
{
    using S = CloseRequestSource;
    using A = CloseAction;
    // Closing just the front tab takes all three: the shortcut as source, true as the second
    // argument and false as the third. Each line below changes one of them and gets the whole
    // window closed.
    EXPECT_EQ(closeAction(S::closeShortcut, true, false), A::closeFrontTab);
    EXPECT_EQ(closeAction(S::closeShortcut, true, true), A::closeWindow);
    EXPECT_EQ(closeAction(S::closeShortcut, false, false), A::closeWindow);
    EXPECT_EQ(closeAction(S::windowControl, true, false), A::closeWindow);
}

// The close interceptor ----------------------------------------------------------------------

TEST(WindowCloseInterceptorTest, TheWindowClosesOnlyWhenTheRequestIsGranted)
{
    QWidget window;
    window.show();
    // Captured by reference, so the test can switch from refusing to granting without building a
    // new interceptor.
    bool grant = false;
    QList<CloseRequestSource> sources;
    auto* interceptor = new WindowCloseInterceptor(
        window,
        [&](CloseRequestSource source) {
            sources.append(source);
            return grant;
        },
        testDefaults());

    // QWidget::close() returns false when the close event was ignored, which is how the refusal
    // reaches the caller.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    // The action goes through the same callback as a close event and differs only in the source it
    // reports.
    interceptor->closeShortcutAction()->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(
        sources, (QList<CloseRequestSource> { CloseRequestSource::windowControl, CloseRequestSource::closeShortcut }));
    EXPECT_TRUE(interceptor->closeShortcutAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)));

    // After the refusals the same window can still be closed, so a refused request leaves nothing
    // blocked.
    grant = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(sources.last(), CloseRequestSource::windowControl);
}

TEST(WindowCloseInterceptorTest, ACloseRequestedWhileOneIsAnsweredIsRefused)
{
    QWidget window;
    window.show();
    std::optional<bool> nested;
    int asked = 0;
    new WindowCloseInterceptor(
        window,
        [&](CloseRequestSource) {
            ++asked;
            // Only the first call sends a nested event. If the interceptor did pass that event on,
            // this callback would run again without recursing further, and asked would reach 2.
            if (!nested) {
                // A close event arriving while the request is answered (from an alert's event loop).
                QCloseEvent event;
                // sendEvent() delivers the event before it returns, so its accepted flag already
                // holds the answer on the next line.
                QCoreApplication::sendEvent(&window, &event);
                nested = event.isAccepted();
            }
            return true;
        },
        testDefaults());
    // The refused inner close must not spoil the outer one, which was granted and still closes the
    // window.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(nested, false);
    EXPECT_EQ(asked, 1);
}

TEST(WindowCloseInterceptorTest, ClosingWithoutAskingSkipsTheRequest)
{
    QWidget window;
    window.show();
    int asked = 0;
    // The callback would refuse, so the window can only close below if the callback was not
    // consulted.
    auto* interceptor = new WindowCloseInterceptor(
        window,
        [&](CloseRequestSource) {
            ++asked;
            return false;
        },
        testDefaults());
    EXPECT_TRUE(interceptor->closeWithoutAsking());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 0);
}

TEST(MainWindowRegistryTest, WindowsWithAnInterceptorAreKnownUntilDestroyed)
{
    // Held by pointer so that the test can choose the moment of destruction with reset().
    auto window = std::make_unique<QWidget>();
    QWidget other;
    // Kept for the lookup after the window is gone. By then only the address may be compared,
    // never dereferenced.
    const QWidget* address = window.get();
    // Nothing else in this test registers the window: creating the interceptor is enough.
    new WindowCloseInterceptor(
        *window, [](CloseRequestSource) { return true; }, testDefaults());
    MainWindowRegistry& registry = MainWindowRegistry::shared();
    // The registry is shared by the whole process, so this expects that no window from an earlier
    // test is still registered.
    EXPECT_EQ(registry.main(), window.get());
    EXPECT_TRUE(registry.contains(window.get()));
    EXPECT_FALSE(registry.contains(&other));
    EXPECT_FALSE(registry.contains(nullptr));

    window.reset();
    EXPECT_EQ(registry.main(), nullptr);
    EXPECT_FALSE(registry.contains(address));
}

} // namespace

namespace {

// The message box behind the real presenter ----------------------------------------------------

TEST(AlertPresenterTest, TheWindowDialogAnswersTheClickedButtonAndCancelWhenDismissed)
{
    // The last two values are the indexes of the cancel button, 2, and the destructive button, 1.
    // Cancel comes last here, so a dismissal that answered a fixed index of 1 would be caught.
    const Alert alert { QStringLiteral("Finish this merge?"), QStringLiteral("Why"),
        { QStringLiteral("Save and Finish Merge"), QStringLiteral("Abort Merge"), QStringLiteral("Cancel") }, 2, 1 };
    struct Case {
        QString click; // empty: dismissed
        int expected;
    };
    for (const Case& c : { Case { QStringLiteral("Abort Merge"), 1 },
             Case { QStringLiteral("Save and Finish Merge"), 0 }, Case { QString(), 2 } }) {
        QWidget window;
        window.show();
        std::optional<int> answer;
        AlertPresenter::standard().open(alert, &window, [&](int button) { answer = button; });

        // The box is looked up among the window's children, so the presenter has to give it the
        // window as parent.
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), alert.messageText);
        EXPECT_EQ(box->informativeText(), alert.informativeText);
        // open() returns while the box is still showing, and the answer comes later through the
        // callback.
        EXPECT_FALSE(answer.has_value());
        if (c.click.isEmpty()) {
            // Rejecting is what Escape does to a dialog. It must report the alert's cancel index,
            // 2, and not a result code of the message box.
            box->reject();
        } else {
            // Matched by text, because a message box lays its buttons out by role and platform
            // style, so their order need not follow the alert's list.
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == c.click)
                    button->click();
            }
        }
        EXPECT_EQ(answer, c.expected) << c.click.toStdString();
    }
}

TEST(AlertPresenterTest, ReturnNeverAnswersADestructiveButton)
{
    // Each confirmation of the windows as they build it: Return answers the safe choice, the
    // dialog's default, never the button that throws work away.
    struct Case {
        Alert alert;
        // Index of the button that Return must answer.
        int safe;
    };
    // Safe does not always mean Cancel: where the first button saves or goes back, Return answers
    // 0. The last row has its destructive button at 0 and Cancel at 1, so Return has to move to 1.
    const Case cases[] = {
        { UnsavedEditsGuard::alert({ QStringLiteral("a.txt") }), 0 },
        { UnsavedEditsGuard::alert({ QStringLiteral("a.txt"), QStringLiteral("b.txt") }), 0 },
        { MergeSaveGuard::alert(), 0 },
        { MainWindowClosing::finishMergeAlert(), 0 },
        { MainWindowClosing::finishMergeAlert(true, QStringLiteral("f.txt")), 0 },
        // The questions saving or closing a merge meet: Cancel, and going back to the merge.
        { MergeSaveQuestions::unresolvedAlert(2), 1 },
        { MergeSaveQuestions::overwriteAlert(QStringLiteral("f.txt"), 1), 1 },
        { MergeSaveQuestions::gitRestoreAlert(QStringLiteral("f.txt")), 0 },
        // A first button that destroys: Return answers Cancel.
        { { QStringLiteral("Throw it away?"), {}, { QStringLiteral("Throw Away"), QStringLiteral("Keep") }, 1, 0 }, 1 },
    };
    for (const Case& c : cases) {
        // Without a destructive button the case would prove nothing about Return avoiding one, so
        // it stops here.
        ASSERT_GE(c.alert.destructiveButton, 0) << c.alert.messageText.toStdString();
        tavlon::testing::expectReturnAnswers(c.alert, c.safe);
    }
}

} // namespace
