// Menu commands in real windows act on the comparison in front when they run: generated sequences
// of tab and window switches, tab moves and closes, and commands chosen from the menu bar or by
// their keys, over two-file comparisons, merges, images, reviews and welcome tabs, checked against
// a plain model of which tab each command must reach and what each kind of tab offers.

#include "AppWindowFixture.h"

#include <QtCore/QProcess>
#include <QtWidgets/QMenuBar>

#include <array>
#include <random>

#include "App/ImageComparisons.h"
#include "App/MergeComparisons.h"
#include "App/ReviewComparisons.h"
#include "Review/GitReviewViewModel.h"
#include "Review/ReviewSearch.h"
#include "ReviewWindow/GitReviewView.h"
#include "Image/ImageDiffView.h"
#include "Image/ImageDiffViewModel.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Search/SearchController.h"

namespace tavlon::testing {
namespace {

// Presses the keys with the text a Linux desktop gives them: Ctrl with a letter carries that
// letter's control character (never the letter), so a key whose command is off types nothing.
void pressAsTheDesktopDoes(QWidget* receiver, const QKeySequence& keys)
{
    for (int index = 0; index < keys.count(); ++index) {
        const Qt::Key key = keys[index].key();
        const Qt::KeyboardModifiers modifiers = keys[index].keyboardModifiers();
        QString text;
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            if (modifiers & Qt::ControlModifier)
                text = QChar(char16_t(key - Qt::Key_A + 1));
            else
                text = QChar(char16_t((modifiers & Qt::ShiftModifier ? 'A' : 'a') + (key - Qt::Key_A)));
        }
        QTest::sendKeyEvent(QTest::Click, receiver, key, text, modifiers);
    }
}

class CommandsFollowTheFrontTab : public AppWindowTest {
protected:
    // The comparison view of a session, wherever its tab is now: the one on screen, if any (a
    // tab that moved or was shown again may have left an earlier view behind).
    static FileDiffView* viewOf(const QUuid& sessionID)
    {
        FileDiffView* found = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (FileDiffView* view : top->findChildren<FileDiffView*>(QStringLiteral("tavlon.diff.view"))) {
                if (view->model().session().id == sessionID && (!found || view->isVisible()))
                    found = view;
            }
        }
        return found;
    }
    // Left and right texts with three separate changes, different for every pair.
    QString writePair(int number, bool left)
    {
        QByteArray text;
        for (int line = 0; line < 30; ++line) {
            text += "pair " + QByteArray::number(number) + " line " + QByteArray::number(line);
            if (!left && line % 10 == 4)
                text += " changed";
            text += '\n';
        }
        return write(QStringLiteral("pair%1/%2.txt").arg(number).arg(left ? QStringLiteral("left") : QStringLiteral("right")), text);
    }
};

// What a tab shows, and the model behind it (which outlives the views that show it).
struct Tab {
    enum class Kind { files, merge, welcome, images, review };
    Kind kind = Kind::welcome;
    const FileDiffViewModel* files = nullptr;
    const MergeViewModel* merge = nullptr;
    const ImageDiffViewModel* images = nullptr;
    const GitReviewViewModel* review = nullptr;
    // What the commands are expected to have done to it.
    bool swapped = false;
    bool findShown = false;
    bool inspectorShown = false;

    bool showsInspector() const { return images && images->showsInspector(); }

    bool isSwapped() const { return files && files->isSwapped(); }
    bool showsFind() const
    {
        if (review)
            return review->search() && review->search()->isPresented();
        return files ? files->search().isPresented() : merge ? merge->search().isPresented() : false;
    }
    std::optional<std::int64_t> position() const
    {
        return files ? files->currentBlockIndex() : merge ? merge->currentDecisionID() : std::nullopt;
    }
    bool settled() const
    {
        if (files)
            return files->state() == ComparisonState::ready() && !files->isLoading();
        if (images)
            return images->state().kind == ImageDiffViewModel::State::Kind::ready && images->hasRasters();
        if (review)
            return review->state().kind == GitReviewViewModel::State::Kind::ready && !review->isScanning();
        return !merge || merge->isReady();
    }
};

TEST_F(CommandsFollowTheFrontTab, GeneratedSwitchesAndCommandsReachOnlyTheTabInFront)
{
    // The generator's start value: a failure prints it with the steps, and replays with it.
    constexpr unsigned startValue = 20261217;
    std::mt19937 random(startValue);

    installMerges(registry.models(), views);
    installImageComparisons(registry.models(), views);
    installReviewComparisons(registry.models(), views);
    TavlonCommands::Hooks hooks;
    hooks.mergeActions = [](QWidget* front) { return MergeCommands::actionsIn(front); };
    MainWindow& first = showWindow(std::move(hooks));
    const ComparisonWindows::Workspace secondWorkspace = registry.makeWorkspace(QUuid::createUuid());
    auto second = std::make_unique<MainWindow>(registry, secondWorkspace, views, fixture.defaults.get());
    commands->install(second->menuBar());
    second->show();
    QList<MainWindow*> windows { &first, second.get() };
    QList<SessionStore*> stores { store.get(), &secondWorkspace->store() };

    // The plain model: every tab by its id (which it keeps when it moves), and the window in front.
    QMap<QUuid, Tab> expected;
    int front = 0;
    int opened = 0;
    // A new image comparison opens with the inspector as the last one left it.
    bool inspectorSetting = false;
    const auto shownMerge = [&](int windowIndex) -> MergeView* {
        for (MergeView* view : MergeView::liveViews()) {
            if (view->window() == windows[windowIndex] && view->isVisible())
                return view;
        }
        return nullptr;
    };
    const auto openTab = [&](int windowIndex, Tab::Kind kind) {
        const int number = ++opened;
        Tab tab;
        tab.kind = kind;
        if (kind == Tab::Kind::welcome) {
            stores[windowIndex]->openBlankTab();
        } else if (kind == Tab::Kind::review) {
            // A repository with two files changed in its working tree.
            const QString repository = workspace->filePath(QStringLiteral("repo%1").arg(number));
            QDir().mkpath(repository);
            const auto git = [&](const QStringList& arguments) {
                QProcess process;
                process.setWorkingDirectory(repository);
                process.start(QStringLiteral("git"),
                    QStringList { "-c", "user.name=T", "-c", "user.email=t@example.com" } + arguments);
                return process.waitForFinished(30000) && process.exitCode() == 0;
            };
            write(QStringLiteral("repo%1/a.txt").arg(number), "a\nb\nc\n");
            write(QStringLiteral("repo%1/b.txt").arg(number), "1\n2\n3\n");
            ASSERT_TRUE(git({ "init", "-q" }) && git({ "add", "." }) && git({ "commit", "-q", "-m", "first" }));
            write(QStringLiteral("repo%1/a.txt").arg(number), "a\nB\nc\n");
            write(QStringLiteral("repo%1/b.txt").arg(number), "1\n2\nthree\n");
            stores[windowIndex]->open(ComparisonRequest::gitChanges(repository, GitDiffScope::workingTree()), {}, false);
            GitReviewView* view = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] {
                    view = nullptr;
                    for (GitReviewView* each : windows[windowIndex]->findChildren<GitReviewView*>())
                        if (each->isVisible())
                            view = each;
                    return view && view->model().state().kind == GitReviewViewModel::State::Kind::ready
                        && !view->model().changes().isEmpty();
                },
                30000));
            tab.review = &view->model();
        } else if (kind == Tab::Kind::images) {
            const QString folder = QStringLiteral("images%1/").arg(number);
            QDir().mkpath(workspace->filePath(folder));
            QImage left(6, 4, QImage::Format_RGB32);
            left.fill(Qt::red);
            QImage right = left;
            right.setPixel(2, 2, qRgb(0, 0, 255));
            ASSERT_TRUE(left.save(workspace->filePath(folder + "left.png")));
            ASSERT_TRUE(right.save(workspace->filePath(folder + "right.png")));
            stores[windowIndex]->open(ComparisonRequest::fileDiff(workspace->filePath(folder + "left.png"),
                                          workspace->filePath(folder + "right.png")),
                {}, false);
            ImageDiffView* view = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] {
                    view = nullptr;
                    for (ImageDiffView* each : windows[windowIndex]->findChildren<ImageDiffView*>())
                        if (each->isVisible())
                            view = each;
                    return view != nullptr;
                },
                20000));
            tab.images = &view->model();
            tab.inspectorShown = inspectorSetting;
        } else if (kind == Tab::Kind::files) {
            stores[windowIndex]->open(
                ComparisonRequest::fileDiff(writePair(number, true), writePair(number, false)), {}, false);
            const std::optional<QUuid> session = stores[windowIndex]->activeSessionID();
            ASSERT_TRUE(session);
            ASSERT_TRUE(waitUntil([&] { return viewOf(*session) != nullptr; }));
            tab.files = &viewOf(*session)->model();
        } else {
            // Two conflicts, so that stepping always moves.
            const QString folder = QStringLiteral("merge%1/").arg(number);
            stores[windowIndex]->open(ComparisonRequest::merge(write(folder + "base.txt", "a\nb\nc\nd\ne\nf\ng\n"),
                                          write(folder + "local.txt", "a\nL1\nc\nd\ne\nL2\ng\n"),
                                          write(folder + "remote.txt", "a\nR1\nc\nd\ne\nR2\ng\n"),
                                          write(folder + "out.txt", "a\nb\nc\nd\ne\nf\ng\n"), QUuid()),
                {}, false);
            MergeView* view = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (view = shownMerge(windowIndex)) && view->model().isReady(); }, 20000));
            tab.merge = &view->model();
        }
        expected.insert(*stores[windowIndex]->activeTabID(), tab);
    };
    const auto bringForward = [&](int windowIndex) {
        windows[windowIndex]->raise();
        windows[windowIndex]->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return windows[windowIndex]->isActiveWindow(); }));
        front = windowIndex;
    };
    using K = Tab::Kind;
    for (const auto& [windowIndex, kind] : { std::pair { 0, K::files }, { 0, K::merge }, { 0, K::files },
             { 1, K::files }, { 1, K::welcome }, { 1, K::merge }, { 1, K::images }, { 0, K::review } }) {
        bringForward(windowIndex);
        openTab(windowIndex, kind);
    }
    QStringList history;
    const auto where = [&] {
        return "start value " + std::to_string(startValue) + ", steps: " + history.join(QStringLiteral("; ")).toStdString();
    };
    // What a user's next action meets: the posted work of the last one has run, and the tabs in
    // front have loaded.
    const auto settle = [&]() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        for (SessionStore* each : stores) {
            if (const std::optional<QUuid> tab = each->activeTabID())
                EXPECT_TRUE(waitUntil([&] { return expected.value(*tab).settled(); })) << "tab did not settle, " << where();
        }
        QCoreApplication::processEvents();
    };
    settle();

    enum class Command { swap, find, hideFindBar, nextChange, pixelInspector };
    const QList<Command> commandsToTry { Command::swap, Command::find, Command::hideFindBar, Command::nextChange,
        Command::pixelInspector };
    const auto menuCommand = [](Command command) {
        switch (command) {
        case Command::swap:
            return MenuCommand::swapSides;
        case Command::find:
            return MenuCommand::find;
        case Command::hideFindBar:
            return MenuCommand::hideFindBar;
        case Command::nextChange:
            return MenuCommand::nextChange;
        case Command::pixelInspector:
            return MenuCommand::togglePixelInspector;
        }
        return MenuCommand::find;
    };
    // Whether the item does something for the tab in front (and so is offered). A review offers
    // the swap and the steps of the comparison it shows, when it shows one: not told here.
    const auto offered = [](Command command, const Tab& tab) -> std::optional<bool> {
        if (tab.kind == K::review && (command == Command::swap || command == Command::nextChange))
            return std::nullopt;
        switch (command) {
        case Command::swap:
            return tab.kind == K::files;
        case Command::find:
            return tab.kind == K::files || tab.kind == K::merge || tab.kind == K::review;
        case Command::nextChange:
            return tab.kind == K::files || tab.kind == K::merge;
        case Command::hideFindBar:
            return (tab.kind == K::files || tab.kind == K::merge || tab.kind == K::review) && tab.findShown;
        case Command::pixelInspector:
            return tab.kind == K::images;
        }
        return false;
    };

    for (int step = 0; step < 200 && !::testing::Test::HasFailure(); ++step) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind <= 1) {
            // Another tab of the front window, by the store or by its Ctrl+number key.
            const QList<SessionTab>& tabs = stores[front]->tabs();
            const int index = std::uniform_int_distribution<int>(0, int(tabs.size()) - 1)(random);
            if (index < 9 && random() % 2) {
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : windows[front];
                QTest::keyClick(target, Qt::Key(Qt::Key_1 + index), Qt::ControlModifier);
                history << QStringLiteral("Ctrl+%1 in window %2").arg(index + 1).arg(front);
            } else {
                stores[front]->activateTab(tabs[index].id);
                history << QStringLiteral("tab %1 of window %2").arg(index).arg(front);
            }
            ASSERT_EQ(stores[front]->activeTabID(), tabs[index].id) << where();
        } else if (kind == 2) {
            bringForward(1 - front);
            history << QStringLiteral("window %1 in front").arg(front);
        } else if (kind == 3) {
            // The front tab moves to the other window, which comes in front with it.
            if (stores[front]->tabs().size() < 2)
                continue;
            const QUuid tab = *stores[front]->activeTabID();
            const int target = 1 - front;
            registry.moveTab(tab, *stores[front], *registry.workspaces()[target], 99);
            history << QStringLiteral("front tab of window %1 moved to window %2").arg(front).arg(target);
            bringForward(target);
            ASSERT_EQ(stores[target]->activeTabID(), tab) << where();
        } else if (kind == 4) {
            // A tab closes (the front one or another), or a new one opens when few are left.
            if (stores[front]->tabs().size() < 3) {
                const K opening = std::array { K::files, K::merge, K::welcome, K::images, K::review }[random() % 5];
                openTab(front, opening);
                history << QStringLiteral("new tab of kind %1 in window %2").arg(int(opening)).arg(front);
            } else {
                const QList<SessionTab>& tabs = stores[front]->tabs();
                const QUuid closing = tabs[std::uniform_int_distribution<int>(0, int(tabs.size()) - 1)(random)].id;
                expected.remove(closing);
                stores[front]->closeTab(closing);
                history << QStringLiteral("a tab of window %1 closed").arg(front);
            }
        } else {
            const Command command
                = commandsToTry[std::uniform_int_distribution<int>(0, int(commandsToTry.size()) - 1)(random)];
            settle();
            const std::optional<QUuid> target = stores[front]->activeTabID();
            ASSERT_TRUE(target) << where();
            QMap<QUuid, std::optional<std::int64_t>> positions;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                positions.insert(it.key(), it->position());
            QAction* item = commands->action(menuCommand(command));
            const bool byKey = random() % 2 && !item->shortcut().isEmpty();
            history << QStringLiteral("%1 %2 in window %3 (a tab of kind %4)")
                           .arg(byKey ? QStringLiteral("key of") : QStringLiteral("menu"), item->objectName())
                           .arg(front)
                           .arg(int(expected.value(*target).kind));
            // What the menu offers for the tab in front, as its menu shows it when opened.
            commands->refresh();
            Tab& tab = expected[*target];
            const bool acts = offered(command, tab).value_or(item->isEnabled());
            ASSERT_EQ(item->isEnabled(), acts) << where();
            EXPECT_FALSE(commands->action(MenuCommand::save)->isEnabled()) << where();
            if (byKey) {
                QWidget* focus = QApplication::focusWidget();
                QWidget* receiver = focus && focus->window() == windows[front] ? focus : windows[front];
                pressAsTheDesktopDoes(receiver, item->shortcut());
            } else {
                item->trigger();
            }
            if (acts && command == Command::swap && tab.kind == K::files)
                tab.swapped = !tab.swapped;
            if (acts && (command == Command::find || command == Command::hideFindBar))
                tab.findShown = command == Command::find;
            if (acts && command == Command::pixelInspector)
                inspectorSetting = tab.inspectorShown = !tab.inspectorShown;
            settle();
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                const bool isTarget = it.key() == *target;
                const std::string which = isTarget ? "the tab in front, " : "a tab behind, ";
                EXPECT_EQ(it->isSwapped(), it->swapped) << which << where();
                EXPECT_EQ(it->showsFind(), it->findShown) << which << where();
                EXPECT_EQ(it->showsInspector(), it->inspectorShown) << which << where();
                // A step moves the tab in front; a swap may place it anew; nothing moves the others.
                const bool steps = isTarget && acts && command == Command::nextChange && it->kind != K::review;
                if (steps)
                    EXPECT_NE(it->position(), positions.value(it.key())) << which << where();
                else if (!(isTarget && acts && command == Command::swap))
                    EXPECT_EQ(it->position(), positions.value(it.key())) << which << where();
            }
        }
    }
    second.reset();
}

} // namespace
} // namespace tavlon::testing
