// A comparison window used with the keyboard alone, as on any Linux desktop: Alt and a letter
// opens a menu and a letter chooses its item, from every editable text too, where it never
// types; F3 and Shift+F3 step through the find matches.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include <functional>

#include "App/MergeComparisons.h"
#include "App/ReviewComparisons.h"
#include "AppWindowFixture.h"
#include "PullRequestTestHooks.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/GutterReviewLayer.h"
#include "Panes/LineNumberRulerView.h"
#include "ReviewComments/ReviewComposerView.h"
#include "ReviewComments/ReviewDrawerView.h"
#include "ReviewWindow/ReviewHeaderBar.h"
#include "ReviewWindow/GitReviewView.h"
#include "RowModel/PaneDocument.h"
#include "Search/SearchController.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::GitRepository;
using testing::PullRequestHooks;
using testing::waitUntil;

// The fixture adds nothing of its own: the window, the store, the menus and the helpers that write
// files and find panes come from AppWindowTest.
class KeyboardReach : public AppWindowTest { };

// A key goes to the window to open a menu and then to the open menu itself, as the focus moves for
// a user. A menu must be seen hidden before the next Alt key is sent, since an open popup would
// take that key in the window's place.
TEST_F(KeyboardReach, AltAndATitlesLetterOpensItsMenuAndAnItemsLetterChoosesIt)
{
    int settingsOpened = 0;
    int windowsAsked = 0;
    showWindow({ .settings = [&] { ++settingsOpened; } });
    // Connected after the window is shown, so signals sent while it was being set up do not count.
    // The window is the context object, which ends the connection when it is destroyed.
    QObject::connect(&registry, &ComparisonWindows::workspacesChanged, window.get(), [&] { ++windowsAsked; });
    // Menus are taken by position. The names asserted below stop the test if the order changes,
    // before a key reaches the wrong menu.
    QMenu* file = commands->menus()[0];
    QMenu* edit = commands->menus()[1];
    ASSERT_EQ(file->objectName(), QStringLiteral("tavlon.menu.File"));
    ASSERT_EQ(edit->objectName(), QStringLiteral("tavlon.menu.Edit"));

    QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }, 5000)) << "Alt+F opens File";
    QTest::keyClick(file, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !file->isVisible(); }, 5000));

    // Alt+E, then E: Settings… in the Edit menu.
    QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return edit->isVisible(); }, 5000)) << "Alt+E opens Edit";
    // Inside an open menu an item's letter works without Alt, so a bare E is sent, and to the menu
    // rather than the window.
    QTest::keyClick(edit, Qt::Key_E);
    EXPECT_TRUE(waitUntil([&] { return settingsOpened == 1; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !edit->isVisible(); }, 5000));

    // Alt+H opens Help; Alt+N, the Navigate menu.
    QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
    // Help is at index 5 although menuLayout() names five menus with Help last: the window's list
    // holds a further menu before it.
    EXPECT_TRUE(waitUntil([&] { return commands->menus()[5]->isVisible(); }, 5000)) << "Alt+H opens Help";
    QTest::keyClick(commands->menus()[5], Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !commands->menus()[5]->isVisible(); }, 5000));
    EXPECT_EQ(windowsAsked, 0) << "no item was chosen on the way";
}

// Each editable text of the window with the keyboard in it: Alt+F, Alt+H and Alt+M open their
// menus (a comparison of two files has no Merge menu: Alt+M does nothing there; a comment's
// composer is a popup, which keeps the window's menus out of reach while open), type nothing and
// leave the text clean; text a layout makes with AltGr still types, whether the platform reports
// it with the group switch modifier, with no modifier, or (a few setups) with Ctrl and Alt held.
TEST_F(KeyboardReach, AltAndALetterOpensItsMenuFromEveryEditableTextAndTypesNothingWhileAltGrTypes)
{
    // Both kinds of comparison are installed before the window is shown, because later rows open a
    // merge and a git review through the store.
    installMerges(registry.models(), views);
    installReviewComparisons(registry.models(), views);
    TavlonCommands::Hooks hooks;
    hooks.mergeActions = [](QWidget* front) { return MergeCommands::actionsIn(front); };
    showWindow(std::move(hooks));
    QMenu* file = commands->menus()[0];
    QMenu* help = commands->menus()[5];
    QMenu* merge = nullptr;
    // Looked up by object name, so the test does not depend on where the Merge menu sits among the
    // others.
    for (QMenu* menu : commands->menus())
        if (menu->objectName() == QStringLiteral("tavlon.menu.merge"))
            merge = menu;
    // In the key table below a null menu means that no menu may open. A Merge menu not found here
    // would therefore turn the merge row's check into its opposite, so the test stops instead.
    ASSERT_TRUE(merge);

    // A pull request's review, for its composer and its summary.
    PullRequestHooks pullRequestHooks;
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    repository.commitAll(QStringLiteral("First"));
    repository.write(QStringLiteral("a.txt"), "one\n2\nthree\n");

    // Finds a view by type among those on screen, passing over views that exist but are hidden.
    // The type_identity argument carries the type, so the call needs no explicit template
    // argument. The result is null when none is visible, and the last one found when several are.
    const auto visible = [&]<class View>(std::type_identity<View>) {
        View* shown = nullptr;
        for (View* candidate : window->findChildren<View*>())
            if (candidate->isVisible())
                shown = candidate;
        return shown;
    };

    // An editable text: how it is brought up, what it holds, and whether anything of it is unsaved.
    struct EditableText {
        const char* name;
        // Runs once, before the row's other functions: text and unsaved follow pointers that open
        // has filled in. It returns null when the text could not be brought up, which ends the
        // test.
        std::function<QWidget*()> open;
        std::function<QString()> text;
        std::function<bool()> unsaved;
        bool hasMergeMenu = false;
        // A popup holds the keyboard: the window's menus are out of reach while it is open.
        bool isPopup = false;
    };
    // The rows share these pointers by reference, and a later row may need what an earlier one
    // set: the right pane uses the files opened for the left pane, and the summary closes the
    // composer opened just before it. The rows must keep their order.
    FileDiffView* files = nullptr;
    MergeView* merging = nullptr;
    QLineEdit* findField = nullptr;
    ReviewComposerView* composer = nullptr;
    ReviewDrawerView* drawer = nullptr;
    const QString left = write(QStringLiteral("a.txt"), "alpha\nbeta\n");
    const QString right = write(QStringLiteral("b.txt"), "alpha\nBETA\n");
    const std::vector<EditableText> texts {
        { "the left pane",
            [&]() -> QWidget* {
                files = open(left, right);
                return files ? pane(QStringLiteral("tavlon.diff.leftPane")) : nullptr;
            },
            [&] { return pane(QStringLiteral("tavlon.diff.leftPane"))->document()->text; },
            [&] { return files->model().isDirty(DiffPane::left); } },
        { "the right pane", [&]() -> QWidget* { return pane(QStringLiteral("tavlon.diff.rightPane")); },
            [&] { return pane(QStringLiteral("tavlon.diff.rightPane"))->document()->text; },
            [&] { return files->model().isDirty(DiffPane::right); } },
        { "the find field",
            [&]() -> QWidget* {
                // Sent to whatever has the focus, which is the right pane after the row above, so
                // the shortcut is used from a text and not from the window.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
                // The result of the wait is not used. A field that was not found stays null and
                // fails the row's first check; one found but still hidden fails when it is given
                // the focus.
                waitUntil([&] {
                    findField = window->findChild<QLineEdit*>(QStringLiteral("tavlon.find.field"));
                    return findField && findField->isVisible();
                });
                return findField;
            },
            [&] { return findField->text(); }, [&] { return false; } },
        { "the merge result",
            [&]() -> QWidget* {
                store->open(ComparisonRequest::merge(write(QStringLiteral("base.txt"), "a\nb\nc\n"),
                                write(QStringLiteral("local.txt"), "a\nB1\nc\n"),
                                write(QStringLiteral("remote.txt"), "a\nB2\nc\n"),
                                workspace->filePath(QStringLiteral("out.txt")), QUuid()),
                    {}, false);
                // The view is looked up again on each try, because it may not exist yet just after
                // the store opens the request. The model must be ready before the editor and its
                // result pane are used.
                waitUntil([&] {
                    merging = visible(std::type_identity<MergeView> {});
                    return merging && merging->model().isReady() && merging->editor() && merging->editor()->isVisible();
                });
                return merging && merging->editor() ? merging->editor()->resultPane()->textView() : nullptr;
            },
            [&] { return merging->editor()->resultPane()->textView()->document()->text; },
            [&] { return merging->model().isDirty(); }, true },
        { "the review's composer",
            [&]() -> QWidget* {
                store->open(ComparisonRequest::gitChanges(repository.path(), GitDiffScope::workingTree(),
                                PullRequestContext { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), pullRequestHooks.gh }),
                    {}, false);
                GitReviewView* review = nullptr;
                // A git review gets 30 seconds, where the menus below get 5. Waiting for a change
                // in the list as well is what makes taking the first one valid afterwards.
                if (!waitUntil(
                        [&] {
                            review = visible(std::type_identity<GitReviewView> {});
                            return review && review->model().state().kind == GitReviewViewModel::State::Kind::ready
                                && !review->model().changes().isEmpty();
                        },
                        30000))
                    return nullptr;
                review->model().selectChange(review->model().changes().first().id());
                LineNumberRulerView* gutter = nullptr;
                waitUntil([&] {
                    // Three rows on the right side match the working a.txt. Asking for the review
                    // layer and the row count together avoids taking the ruler before the chosen
                    // file's rows are in it.
                    for (DiffSplitView* split : review->findChildren<DiffSplitView*>())
                        if (split->isVisible() && split->rightPane()->ruler()->reviewLayer()
                            && split->rightPane()->ruler()->rows().size() == 3)
                            gutter = split->rightPane()->ruler();
                    return gutter != nullptr;
                });
                if (!gutter)
                    return nullptr;
                // The click lands in the middle of row index 1, the second line and the one that
                // was changed. The event is delivered before mouseClick returns, so the composer
                // is read straight after it without a wait.
                QTest::mouseClick(gutter, Qt::LeftButton, {},
                    QPoint(gutter->width() / 2, int(gutter->rowTop(1) + gutter->rowHeight(1) / 2)));
                composer = gutter->reviewLayer()->composer();
                return composer ? composer->editor() : nullptr;
            },
            [&] { return composer->editor()->toPlainText(); }, [&] { return false; }, false, true },
        { "the review's summary",
            [&]() -> QWidget* {
                // The composer is a popup and still open from the row before. It has to go before
                // the header can be clicked and the window can have the keyboard again.
                composer->close();
                GitReviewView* review = visible(std::type_identity<GitReviewView> {});
                QTest::mouseClick(review->header()->panelToggle(), Qt::LeftButton);
                waitUntil([&] {
                    drawer = review->findChild<ReviewDrawerView*>();
                    return drawer && drawer->isVisible();
                });
                return drawer ? drawer->summaryEditor() : nullptr;
            },
            [&] { return drawer->summaryEditor()->toPlainText(); }, [&] { return false; } },
    };

    // A failed ASSERT leaves the whole test, not just this row, so no row runs on top of an
    // earlier one that could not be set up.
    for (const EditableText& editable : texts) {
        SCOPED_TRACE(editable.name);
        QWidget* text = editable.open();
        ASSERT_TRUE(text);
        // The offscreen platform leaves a closed menu's window active: the window takes it back.
        const auto focus = [&] {
            if (!editable.isPopup) {
                window->activateWindow();
                if (!waitUntil([&] { return window->isActiveWindow(); }, 5000))
                    return false;
            }
            // The lambda reports success as a bool and leaves the ASSERT to its callers, because a
            // gtest ASSERT returns from the function it stands in and needs that function to
            // return void.
            text->setFocus(Qt::OtherFocusReason);
            return waitUntil([&] { return QApplication::focusWidget() == text; });
        };
        ASSERT_TRUE(focus());
        const QString before = editable.text();
        // For a file pane this gives File, Help and null; for the merge result File, Help and
        // Merge; for the composer three nulls. Null means that the key must open nothing.
        const struct {
            Qt::Key key;
            QMenu* menu;
        } keys[] = { { Qt::Key_F, editable.isPopup ? nullptr : file }, { Qt::Key_H, editable.isPopup ? nullptr : help },
            { Qt::Key_M, editable.hasMergeMenu ? merge : nullptr } };
        for (const auto& [key, menu] : keys) {
            SCOPED_TRACE(QKeySequence(Qt::ALT | key).toString().toStdString());
            // The focus is taken again for each key, since the menu opened by the previous key had
            // the keyboard.
            ASSERT_TRUE(focus());
            QTest::keyClick(text, key, Qt::AltModifier);
            if (menu) {
                ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 5000)) << "the menu opens";
                QTest::keyClick(menu, Qt::Key_Escape);
                ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }, 5000));
            } else {
                // There is no change to wait for when nothing should happen, so pending events are
                // handled once and then the window's menus are checked to be hidden.
                QApplication::processEvents();
                for (QMenu* any : commands->menus())
                    EXPECT_FALSE(any->isVisible()) << any->objectName().toStdString();
            }
            EXPECT_EQ(editable.text(), before) << "nothing typed";
            EXPECT_FALSE(editable.unsaved()) << "nothing unsaved";
        }

        // AltGr: "@" with the group switch modifier, "€" with none, "{" as Ctrl and Alt held.
        ASSERT_TRUE(focus());
        // Typing comes last in the row because it changes the text that the Alt keys were compared
        // with. Edits left in the left pane do not disturb the right pane's row, which asks about
        // its own side. The text is given explicitly, as a layout would deliver it, and not
        // derived from the key.
        QTest::sendKeyEvent(QTest::Click, text, Qt::Key_At, QStringLiteral("@"), Qt::GroupSwitchModifier);
        QTest::sendKeyEvent(QTest::Click, text, Qt::Key(0x20AC), QStringLiteral("\u20AC"), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, text, Qt::Key_7, QStringLiteral("{"), Qt::ControlModifier | Qt::AltModifier);
        // Found as one run, the three characters prove that each was typed once, in order, with
        // nothing between them. They are searched for anywhere, since the row does not set the
        // caret.
        EXPECT_TRUE(waitUntil([&] { return editable.text().contains(QStringLiteral("@\u20AC{")); }, 5000))
            << editable.text().toStdString();
    }
}

TEST_F(KeyboardReach, F3AndShiftF3StepThroughTheMatchesLikeCtrlG)
{
    showWindow();
    // "two" stands on three lines of the left file and two of the right, which makes the five
    // matches counted below.
    FileDiffView* view = open(write(QStringLiteral("a.txt"), "two\none\ntwo\nthree\ntwo\n"),
        write(QStringLiteral("b.txt"), "two\nONE\ntwo\nthree\n"));
    ASSERT_TRUE(view);
    const SearchController& search = view->model().search();

    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = nullptr;
    // The field must have the focus as well as be visible, so that F3 is later tried from a text
    // that really holds the keyboard.
    ASSERT_TRUE(waitUntil([&] {
        field = window->findChild<QLineEdit*>(QStringLiteral("tavlon.find.field"));
        return field && field->isVisible() && field->hasFocus();
    }));
    QTest::keyClicks(field, "two");
    ASSERT_TRUE(waitUntil([&] { return search.matchCount() == 5 && search.currentIndex().has_value(); }));
    // The steps are measured from wherever the search starts, modulo 5, so the test does not
    // assume the first match. Starting at 3, the keys below lead to 4, 0, back to 4 and to 0
    // again.
    const std::int64_t first = *search.currentIndex();
    // The view tells the menus of its matches a moment after the search has them.
    ASSERT_TRUE(waitUntil([&] { return action(MenuCommand::findNext)->isEnabled(); }));

    // From the find field and from a pane alike.
    QTest::keyClick(field, Qt::Key_F3);
    ASSERT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 1) % 5; }, 5000));
    DiffTextView* left = pane(QStringLiteral("tavlon.diff.leftPane"));
    ASSERT_TRUE(left);
    left->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return left->hasFocus(); }));
    QTest::keyClick(left, Qt::Key_F3);
    ASSERT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 2) % 5; }, 5000));
    QTest::keyClick(left, Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 1) % 5; }, 5000));
    QTest::keyClick(left, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return search.currentIndex() == (first + 2) % 5; }, 5000)) << "Ctrl+G as before";

    // The menu shows Ctrl+G, the key the item had; F3 is the desktop's other key for it.
    EXPECT_EQ(action(MenuCommand::findNext)->shortcuts(),
        (QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::Key_G), QKeySequence(Qt::Key_F3) }));
}

} // namespace
} // namespace tavlon
