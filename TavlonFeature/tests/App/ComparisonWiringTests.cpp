// What the comparison window offers is reachable and does what it says: blame and file history
// from the menus in a git repository, "Open Left…"/"Open Right…" in place of pasted text, and
// error pages that name the side that failed.
#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

#include <cmath>

#include "AppWindowFixture.h"
#include "Comparison/LoadStateView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/LineNumberRulerView.h"
#include "Settings/DiffSettings.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/NewComparison.h"
#include "Windows/UnsavedEditsGuard.h"

#include "../Windows/FakeAlertPresenter.h"

namespace tavlon {
namespace {

using C = MenuCommand;
using testing::AppWindowTest;
using testing::answerNextFileDialog;
using testing::FakeAlertPresenter;
using testing::GitRepository;
using testing::waitUntil;

class ComparisonWiring : public AppWindowTest {
protected:
    QAbstractButton* button(const QString& name) const
    {
        for (QAbstractButton* found : window->findChildren<QAbstractButton*>(name)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    // A visible bottom-bar button by its title.
    QToolButton* titled(const QString& title) const
    {
        for (QToolButton* found : window->findChildren<QToolButton*>()) {
            if (found->isVisible() && found->text() == title)
                return found;
        }
        return nullptr;
    }
    // Two versions of a file, both committed, in a real repository.
    std::pair<QString, QString> committedPair()
    {
        const QString older = repository.write(QStringLiteral("old.txt"), "one\ntwo\nthree\n");
        const QString file = repository.write(QStringLiteral("f.txt"), "one\ntwo\nthree\n");
        repository.commitAll(QStringLiteral("first"));
        repository.write(QStringLiteral("f.txt"), "one\n2\nthree\n");
        repository.commitAll(QStringLiteral("second"));
        return { older, file };
    }

    GitRepository repository;
};

TEST_F(ComparisonWiring, BlameIsReachableFromTheViewMenuInARepository)
{
    fixture.settings.setShowsBlame(false);
    showWindow();
    const auto [older, file] = committedPair();
    FileDiffView* view = open(older, file);
    ASSERT_TRUE(view);

    // The repository location is found once the view shows; blame then becomes available.
    ASSERT_TRUE(waitUntil([&] { return action(C::toggleBlame)->isEnabled(); }, 20000));
    EXPECT_EQ(action(C::toggleBlame)->iconText(), QStringLiteral("Show Blame"));
    EXPECT_TRUE(button(QStringLiteral("tavlon.blame.toggle")));
    choose(C::toggleBlame);
    EXPECT_TRUE(fixture.settings.showsBlame());
    ASSERT_TRUE(waitUntil([&] { return view->model().rightBlame() && !view->model().isLoadingBlame(); }, 20000));
    EXPECT_EQ(view->model().rightBlame()->lines.size(), 3);
    EXPECT_EQ(action(C::toggleBlame)->iconText(), QStringLiteral("Hide Blame"));
    // Nowhere to open a commit yet: the blame card offers no "Open Changeset".
    auto* split = window->findChild<DiffSplitView*>(QStringLiteral("tavlon.diff.splitView"));
    ASSERT_TRUE(split);
    EXPECT_FALSE(split->leftPane()->ruler()->onOpenBlameCommit);
    EXPECT_FALSE(split->rightPane()->ruler()->onOpenBlameCommit);
    // Without a history of the file (no file-history provider yet), its item stays off.
    EXPECT_FALSE(action(C::toggleFileHistory)->isEnabled());

    // A file outside any repository offers no blame.
    FileDiffView* plain = open(write(QStringLiteral("a.txt"), "a\n"), write(QStringLiteral("b.txt"), "b\n"));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(
        waitUntil([&] { return plain->model().didResolveHistoryLocation() && !plain->model().isLoadingBlame(); }));
    QTest::qWait(50); // the lookup's answer comes back through the event loop
    EXPECT_FALSE(action(C::toggleBlame)->isEnabled());
}

// Blame is one setting for every comparison: the tab brought forward shows what the View menu
// and the toolbar say, whichever tab switched it.
TEST_F(ComparisonWiring, TheBlameTitleAndColumnFollowTheTabInFront)
{
    fixture.settings.setShowsBlame(false);
    showWindow();
    const auto [older, file] = committedPair();
    const QString other = repository.write(QStringLiteral("g.txt"), "g\n");
    repository.commitAll(QStringLiteral("third"));
    ASSERT_TRUE(open(older, file));
    ASSERT_TRUE(open(older, other));
    ASSERT_TRUE(waitUntil([&] { return action(C::toggleBlame)->isEnabled(); }, 20000));

    // A tab's view is made again when it comes forward: always ask for the one on screen.
    const auto shows = [&](const QString& right) {
        FileDiffView* view = shownView();
        return view && view->model().session().request == ComparisonRequest::fileDiff(older, right);
    };
    const auto column = [&] {
        FileDiffView* view = shownView();
        auto* split = view ? view->findChild<DiffSplitView*>(QStringLiteral("tavlon.diff.splitView")) : nullptr;
        return split && split->rightPane()->ruler()->blameColumn().isShowing && !view->model().isLoadingBlame();
    };
    const auto toolbarTip = [&] {
        QAbstractButton* toggle = button(QStringLiteral("tavlon.blame.toggle"));
        return toggle ? toggle->toolTip() : QString();
    };
    const auto switchTo = [&](const QString& right) {
        QTest::keyClick(window.get(), Qt::Key_PageUp, Qt::ControlModifier);
        return waitUntil([&] { return shows(right) && action(C::toggleBlame)->isEnabled(); }, 20000);
    };

    // Switched on in the second tab, then the first comes forward.
    choose(C::toggleBlame);
    ASSERT_TRUE(waitUntil(column, 20000));
    ASSERT_TRUE(switchTo(file));
    EXPECT_EQ(action(C::toggleBlame)->iconText(), QStringLiteral("Hide Blame"));
    EXPECT_EQ(toolbarTip(), QStringLiteral("Hide Blame"));
    ASSERT_TRUE(waitUntil(column, 20000));
    EXPECT_EQ(shownView()->model().rightBlame()->lines.size(), 3);

    // Switched off here: the second tab, brought forward, shows none either.
    choose(C::toggleBlame);
    EXPECT_TRUE(waitUntil([&] { return !column(); }));
    ASSERT_TRUE(switchTo(other));
    EXPECT_EQ(action(C::toggleBlame)->iconText(), QStringLiteral("Show Blame"));
    EXPECT_EQ(toolbarTip(), QStringLiteral("Show Blame"));
    QTest::qWait(100);
    EXPECT_FALSE(column());
}

TEST_F(ComparisonWiring, FileHistoryIsReachableFromTheNavigateMenuWhenTheFileHasOne)
{
    fixture.settings.setShowsFileHistory(false);
    int made = 0;
    ModelFactories factories = registry.models().factories();
    factories.historyContext = [&](const GitFileLocation& location, DiffSettings&, auto present) {
        ++made;
        EXPECT_EQ(location.path, QStringLiteral("f.txt"));
        return std::make_shared<testing::FakeHistoryContext>(std::move(present));
    };
    registry.models().setFactories(factories);
    showWindow();
    const auto [older, file] = committedPair();
    FileDiffView* view = open(older, file);
    ASSERT_TRUE(view);

    ASSERT_TRUE(waitUntil([&] { return action(C::toggleFileHistory)->isEnabled(); }, 20000));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(action(C::toggleFileHistory)->iconText(), QStringLiteral("Show File History"));
    QAbstractButton* toggle = button(QStringLiteral("tavlon.fileHistory.toggle"));
    ASSERT_TRUE(toggle);
    choose(C::toggleFileHistory);
    EXPECT_TRUE(fixture.settings.showsFileHistory());
    EXPECT_TRUE(waitUntil([&] { return action(C::toggleFileHistory)->iconText() == QStringLiteral("Hide File History"); }));
    ASSERT_TRUE(waitUntil([&] { return view->historyRailSlot()->isVisible(); }));
    toggle->click();
    EXPECT_FALSE(fixture.settings.showsFileHistory());
}

// Blame beside the file history on a small screen: the column gives way (the author, then the
// date) so that each side's text keeps a usable width; with room again it is whole.
TEST_F(ComparisonWiring, TheBlameColumnGivesWayToTheTextOnASmallScreen)
{
    fixture.settings.setShowsBlame(true);
    fixture.settings.setShowsFileHistory(true);
    ModelFactories factories = registry.models().factories();
    factories.historyContext = [&](const GitFileLocation&, DiffSettings&, auto present) {
        return std::make_shared<testing::FakeHistoryContext>(std::move(present));
    };
    registry.models().setFactories(factories);
    showWindow();
    window->resize(1280, 800);
    const auto [older, file] = committedPair();
    FileDiffView* view = open(older, file);
    ASSERT_TRUE(view);
    // The fake history places no rail of its own: the slot takes the real rail's fixed width.
    view->historyRailSlot()->setFixedWidth(300);
    auto* split = view->findChild<DiffSplitView*>(QStringLiteral("tavlon.diff.splitView"));
    ASSERT_TRUE(split);
    const QList<DiffPaneView*> panes { split->leftPane(), split->rightPane() };
    ASSERT_TRUE(waitUntil(
        [&] {
            return view->historyRailSlot()->isVisible() && !view->model().isLoadingBlame()
                && panes[1]->ruler()->blameColumn().isShowing;
        },
        20000));
    QApplication::processEvents();

    for (DiffPaneView* pane : panes) {
        const BlameColumn& column = pane->ruler()->blameColumn();
        if (!column.isShowing)
            continue;
        SCOPED_TRACE(pane->objectName().toStdString());
        EXPECT_LT(column.width, BlameColumn::fullWidth)
            << "pane " << pane->width() << ", window " << window->width() << ", history "
            << view->historyRailSlot()->width();
        EXPECT_GE(column.width, BlameColumn::narrowWidth);
        // The gutter is as wide as its parts, and the text has the rest of a usable width.
        EXPECT_EQ(pane->ruler()->width(), int(std::ceil(pane->ruler()->ruleThickness())));
        EXPECT_GE(pane->textView()->width(), 300) << "pane " << pane->width() << ", gutter " << pane->ruler()->width();
        EXPECT_EQ(pane->ruler()->width() + pane->textView()->width(), pane->width());
    }

    // Narrower still, the column takes its least width, and every label there keeps its date whole.
    window->resize(1000, 800);
    ASSERT_TRUE(waitUntil([&] { return panes[1]->ruler()->blameColumn().width == BlameColumn::leastWidth(); }))
        << panes[1]->ruler()->blameColumn().width;
    const QFontMetricsF hashMetrics(BlameColumn::hashFont());
    const QFontMetricsF labelMetrics(BlameColumn::labelFont());
    for (DiffPaneView* pane : panes) {
        const BlameColumn& column = pane->ruler()->blameColumn();
        if (!column.isShowing)
            continue;
        SCOPED_TRACE(pane->objectName().toStdString());
        ASSERT_FALSE(column.runs().empty());
        for (const BlameColumn::Run& run : column.runs()) {
            if (!run.commit)
                continue;
            const auto label = run.layout(pane->ruler()->blameColumnX(), column.width, hashMetrics, labelMetrics);
            EXPECT_EQ(label.date, blameDateText(run.commit->authorDate));
            EXPECT_LE(label.dateX + labelMetrics.horizontalAdvance(label.date),
                pane->ruler()->blameColumnX() + column.width - 8 + 0.01);
        }
    }

    // Without the history the text has the room again, and the column is whole.
    fixture.settings.setShowsFileHistory(false);
    window->resize(1920, 1080);
    EXPECT_TRUE(waitUntil([&] {
        return !view->historyRailSlot()->isVisible()
            && panes[1]->ruler()->blameColumn().width == BlameColumn::fullWidth;
    }));
}

TEST_F(ComparisonWiring, OpenLeftAndRightReplaceThePastedSideAsShown)
{
    showWindow();
    ASSERT_TRUE(NewComparison::start(*store, QStringLiteral("pasted\n")));
    ASSERT_TRUE(waitUntil([&] { return titled(QStringLiteral("Open Left\u2026")) != nullptr; }, 20000));
    const QString chosen = write(QStringLiteral("chosen.txt"), "chosen\n");

    answerNextFileDialog([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose the Left File"));
        dialog.selectFile(chosen);
        static_cast<QDialog&>(dialog).accept();
    });
    titled(QStringLiteral("Open Left\u2026"))->click();
    ASSERT_EQ(store->sessions().size(), 1);
    // Sessions come as a copy: the request is kept while its pointer is read.
    const ComparisonRequest first = store->sessions().first().request;
    const auto* files = first.as<ComparisonRequest::FileDiff>();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->left, chosen);
    const QString pastedRight = files->right;

    // Swapped, the pasted file shows on the left: "Open Left…" replaces it, not the chosen one.
    FileDiffView* view = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            view = shownView();
            return view && view->model().state().kind() == ComparisonState::Kind::ready
                && button(QStringLiteral("tavlon.diff.swap"));
        },
        20000));
    button(QStringLiteral("tavlon.diff.swap"))->click();
    ASSERT_TRUE(waitUntil([&] { return view->model().isSwapped() && titled(QStringLiteral("Open Left\u2026")); }));
    const QString other = write(QStringLiteral("other.txt"), "other\n");
    answerNextFileDialog([&](QFileDialog& dialog) {
        dialog.selectFile(other);
        static_cast<QDialog&>(dialog).accept();
    });
    titled(QStringLiteral("Open Left\u2026"))->click();
    const ComparisonRequest second = store->sessions().first().request;
    const auto* replaced = second.as<ComparisonRequest::FileDiff>();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->left, chosen);
    EXPECT_EQ(replaced->right, other);
    EXPECT_NE(replaced->right, pastedRight);
}

// Text typed into an empty comparison, then "Open Left…": the question names the side as its pane
// is titled (never the file the application keeps its text in), says where saving puts the text
// and that discarding replaces the side while the comparison stays open; Return cancels.
TEST_F(ComparisonWiring, OpenLeftOverTypedTextAsksAboutTheLeftSideAndWhatEachAnswerDoes)
{
    registry.setTabClosing(MainWindowClosing::tabClosing());
    FakeAlertPresenter alerts;
    UnsavedEditsGuard::shared().setPresenter(&alerts);
    const auto restore = qScopeGuard([] { UnsavedEditsGuard::shared().setPresenter(nullptr); });
    showWindow();
    ASSERT_TRUE(NewComparison::start(*store));
    DiffTextView* left = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (left = pane(QStringLiteral("tavlon.diff.leftPane"))) && left->isEditable(); }, 20000));
    left->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(left, QStringLiteral("typed"));
    ASSERT_TRUE(waitUntil([&] { return shownView() && shownView()->model().hasUnsavedEdits(); }));
    const QUuid typed = store->sessions().first().id;
    const QString chosen = write(QStringLiteral("c.txt"), "chosen\n");
    const auto choose = [&] {
        answerNextFileDialog([&](QFileDialog& dialog) {
            dialog.selectFile(chosen);
            static_cast<QDialog&>(dialog).accept();
        });
        ASSERT_TRUE(titled(QStringLiteral("Open Left\u2026")));
        titled(QStringLiteral("Open Left\u2026"))->click();
    };

    alerts.answers = { FakeAlertPresenter::returnKey };
    choose();
    ASSERT_EQ(alerts.shown.size(), 1);
    const Alert& asked = alerts.shown[0];
    EXPECT_EQ(asked.messageText, QStringLiteral("Save changes to the Left side?"));
    EXPECT_FALSE(asked.informativeText.contains(QStringLiteral("left.txt"))) << asked.informativeText.toStdString();
    EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("The Left side is not a file of yours: saving keeps its "
                                                              "text only in Tavlon's cache folder")))
        << asked.informativeText.toStdString();
    EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("File > Save Side As\u2026")));
    EXPECT_TRUE(asked.informativeText.contains(
        QStringLiteral("Discarding drops your edits; the side is replaced and the comparison stays open.")))
        << asked.informativeText.toStdString();
    EXPECT_FALSE(asked.informativeText.contains(QStringLiteral("closes the comparison")));
    EXPECT_EQ(asked.buttons, (QStringList { QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard") }));
    EXPECT_EQ(asked.destructiveButton, 2);
    EXPECT_EQ(AlertPresenter::returnButton(asked), asked.cancelButton) << "Return cancels";
    EXPECT_EQ(store->sessions().first().id, typed) << "nothing replaced";
    EXPECT_TRUE(shownView()->model().hasUnsavedEdits()) << "the typing stays";

    // Discard: the side is replaced, and the comparison stays open in its tab.
    alerts.answers = { QStringLiteral("Discard") };
    choose();
    ASSERT_EQ(alerts.shown.size(), 2);
    ASSERT_EQ(store->sessions().size(), 1);
    const ComparisonRequest replaced = store->sessions().first().request;
    ASSERT_TRUE(replaced.as<ComparisonRequest::FileDiff>());
    EXPECT_EQ(replaced.as<ComparisonRequest::FileDiff>()->left, chosen);
}

TEST_F(ComparisonWiring, AnImagePastedIntoAPastedTextPaneComparesTheImage)
{
    showWindow();
    ASSERT_TRUE(NewComparison::start(*store, QStringLiteral("text\n")));
    DiffTextView* left = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (left = pane(QStringLiteral("tavlon.diff.leftPane"))) && left->isEditable(); }, 20000));
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    left->setFocus();
    QTest::keyClick(left, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        const ComparisonRequest request = store->sessions().value(0).request;
        const auto* files = request.as<ComparisonRequest::FileDiff>();
        return files && files->left.endsWith(QLatin1String(".png"));
    }));
    EXPECT_EQ(left->text(), QStringLiteral("text\n")); // not pasted as text
}

TEST_F(ComparisonWiring, AnErrorPageNamesTheSideThatFailed)
{
    showWindow();
    const QString missing = workspace->filePath(QStringLiteral("gone/b.txt"));
    FileDiffView* view = open(write(QStringLiteral("a.txt"), "a\n"), missing);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model().state().kind(), ComparisonState::Kind::failed);
    auto* page = window->findChild<LoadStateView*>(QStringLiteral("tavlon.diff.loadState"));
    ASSERT_TRUE(page && page->isVisible());
    EXPECT_EQ(page->texts(),
        (QStringList { QStringLiteral("Couldn\u2019t open the comparison"),
            QStringLiteral("Couldn\u2019t open the right file: %1 \u2014 No such file or directory").arg(missing) }));
}

} // namespace
} // namespace tavlon
