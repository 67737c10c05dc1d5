// Menu commands in real windows act on the comparison in front when they run: generated sequences
// of tab and window switches, tab moves and closes, and commands chosen from the menu bar or by
// their keys, checked against a plain model of which tab each command must reach.

#include "AppWindowFixture.h"

#include <QtWidgets/QMenuBar>

#include <random>

#include "Search/SearchController.h"

namespace tavlon::testing {
namespace {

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
    // The pair's comparison has loaded and is on screen with its panes.
    static bool settled(const QUuid& sessionID)
    {
        const FileDiffView* view = viewOf(sessionID);
        return view && view->isVisible() && view->model().state() == ComparisonState::ready()
            && !view->model().isLoading();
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

struct TabState {
    bool swapped = false;
    bool findShown = false;
};

TEST_F(CommandsFollowTheFrontTab, GeneratedSwitchesAndCommandsReachOnlyTheTabInFront)
{
    // The generator's start value: a failure prints it with the step, and replays with it.
    constexpr unsigned startValue = 20261217;
    std::mt19937 random(startValue);

    MainWindow& first = showWindow();
    const ComparisonWindows::Workspace secondWorkspace = registry.makeWorkspace(QUuid::createUuid());
    auto second = std::make_unique<MainWindow>(registry, secondWorkspace, views, fixture.defaults.get());
    commands->install(second->menuBar());
    second->show();
    QList<MainWindow*> windows { &first, second.get() };
    QList<SessionStore*> stores { store.get(), &secondWorkspace->store() };

    // The plain model: each window's tabs (session of each tab) and which window is in front.
    QMap<QUuid, TabState> expected; // by session
    // Each comparison's model, which outlives the views that show it.
    QMap<QUuid, const FileDiffViewModel*> models;
    const auto modelOf = [&](const QUuid& session) -> const FileDiffViewModel& {
        if (const FileDiffView* view = viewOf(session))
            EXPECT_EQ(&view->model(), models.value(session)) << "a new model for the same comparison";
        return *models.value(session);
    };
    int pairs = 0;
    const auto openPair = [&](int windowIndex) {
        const int number = ++pairs;
        const ComparisonRequest request = ComparisonRequest::fileDiff(writePair(number, true), writePair(number, false));
        stores[windowIndex]->open(request, {}, false);
        const std::optional<QUuid> session = stores[windowIndex]->activeSessionID();
        ASSERT_TRUE(session);
        expected.insert(*session, {});
        ASSERT_TRUE(waitUntil([&] { return viewOf(*session) != nullptr; }));
        models.insert(*session, &viewOf(*session)->model());
    };
    int front = 0;
    const auto bringForward = [&](int windowIndex) {
        windows[windowIndex]->raise();
        windows[windowIndex]->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return windows[windowIndex]->isActiveWindow(); }));
        front = windowIndex;
    };
    for (int windowIndex : { 0, 0, 0, 1, 1 }) {
        bringForward(windowIndex);
        openPair(windowIndex);
    }
    const auto frontSession = [&] { return stores[front]->activeSessionID(); };
    QStringList history;
    const auto where = [&] { return "start value " + std::to_string(startValue) + ", steps: " + history.join(QStringLiteral("; ")).toStdString(); };
    // What a user's next action meets: the posted work of the last one has run.
    const auto settle = [&]() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        for (SessionStore* each : stores) {
            if (const std::optional<QUuid> session = each->activeSessionID())
                EXPECT_TRUE(waitUntil([&] { return settled(*session); })) << "tab did not settle: " << (viewOf(*session) ? "shown " + std::to_string(viewOf(*session)->isVisible()) + " state " + std::to_string(int(viewOf(*session)->model().state().kind())) : std::string("no view")) << ", " << where();
        }
    };
    settle();

    enum class Command { swap, find, hideFindBar, nextChange };
    const QList<Command> commandsToTry { Command::swap, Command::find, Command::hideFindBar, Command::nextChange };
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
        }
        return MenuCommand::find;
    };

    for (int step = 0; step < 160 && !::testing::Test::HasFailure(); ++step) {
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
            // A tab closes (the front one or another), or a new pair opens when few are left.
            if (stores[front]->tabs().size() < 2) {
                openPair(front);
                history << QStringLiteral("new pair in window %1").arg(front);
            } else {
                const QList<SessionTab>& tabs = stores[front]->tabs();
                const SessionTab closing = tabs[std::uniform_int_distribution<int>(0, int(tabs.size()) - 1)(random)];
                expected.remove(closing.session->id);
                models.remove(closing.session->id);
                stores[front]->closeTab(closing.id);
                history << QStringLiteral("a tab of window %1 closed").arg(front);
            }
        } else {
            const Command command = commandsToTry[std::uniform_int_distribution<int>(0, 3)(random)];
            settle();
            const std::optional<QUuid> target = frontSession();
            ASSERT_TRUE(target) << where();
            QMap<QUuid, std::optional<std::int64_t>> blocks;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                blocks.insert(it.key(), modelOf(it.key()).currentBlockIndex());
            QAction* item = commands->action(menuCommand(command));
            const bool byKey = random() % 2 && !item->shortcut().isEmpty();
            history << QStringLiteral("%1 %2 in window %3")
                           .arg(byKey ? QStringLiteral("key of") : QStringLiteral("menu"), item->objectName())
                           .arg(front);
            // What the menu offers for the tab in front, as its menu shows it when opened.
            commands->refresh();
            const TabState before = expected.value(*target);
            const bool enabled = command != Command::hideFindBar || before.findShown;
            ASSERT_EQ(item->isEnabled(), enabled) << where();
            EXPECT_FALSE(commands->action(MenuCommand::save)->isEnabled()) << where();
            if (byKey) {
                QWidget* focus = QApplication::focusWidget();
                QWidget* receiver = focus && focus->window() == windows[front] ? focus : windows[front];
                QTest::keySequence(receiver, item->shortcut());
            } else {
                item->trigger();
            }
            TabState& state = expected[*target];
            switch (command) {
            case Command::swap:
                state.swapped = !state.swapped;
                break;
            case Command::find:
                state.findShown = true;
                break;
            case Command::hideFindBar:
                state.findShown = false;
                break;
            case Command::nextChange:
                break;
            }
            settle();
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                const FileDiffViewModel& model = modelOf(it.key());
                EXPECT_EQ(model.isSwapped(), it->swapped) << "session " << (it.key() == *target ? "in front" : "behind") << ", " << where();
                EXPECT_EQ(model.search().isPresented(), it->findShown) << "session " << (it.key() == *target ? "in front" : "behind") << ", " << where();
                if (command == Command::nextChange && it.key() == *target)
                    EXPECT_NE(model.currentBlockIndex(), blocks.value(it.key())) << where();
                else if (command != Command::swap || it.key() != *target)
                    EXPECT_EQ(model.currentBlockIndex(), blocks.value(it.key())) << where();
            }
        }
    }
    second.reset();
}

} // namespace
} // namespace tavlon::testing
