// Tabs and windows closed, moved and quit while their comparisons hold unsaved edits and saves run:
// real windows of one registry over real files, the saves held at each of their steps on the save
// thread. What is typed ends on disk or stays in its pane, asked about; a cancel keeps everything as
// it was; a moved tab keeps its model; the cache lets go of exactly the closed tabs' models.

#include "AppWindowFixture.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>

#include <array>
#include <map>
#include <random>

#include "App/MergeComparisons.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "SaveHold.h"
#include "Sessions/SessionStore.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/MergeSaveGuard.h"
#include "Windows/UnsavedEditsGuard.h"

#include "../Windows/FakeAlertPresenter.h"

namespace tavlon::testing {
namespace {

constexpr std::array heldSteps { SaveStep::encoding, SaveStep::written, SaveStep::synced, SaveStep::replacing,
    SaveStep::replaced };

class ClosingATabOrWindowWhileWorkRuns : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        if (IsSkipped())
            return;
        installMerges(registry.models(), views);
        registry.setTabClosing(MainWindowClosing::tabClosing());
        // A replaced comparison asks through the shared guard.
        UnsavedEditsGuard::shared().setPresenter(&alerts);
        registry.setPresentAction([this](const QUuid& id, bool) {
            auto* made = new MainWindow(registry, registry.workspace(id), views, fixture.defaults.get());
            made->setAttribute(Qt::WA_DeleteOnClose);
            made->closing().setGuards(editsGuard, mergeGuard);
            made->closing().setDialogPresenter(dialogs);
            made->show();
            windows.append(made);
        });
        registry.setOnSessionClosed([this](const ComparisonSession& session, SessionStore& from) {
            ++closedSessions[session.id];
            // What a waiting merge tool is answered: "merged" for a saved merge, else "aborted".
            closedAsSavedMerge[session.id] = from.isSavedMerge(session.id);
        });
        showWindow();
        window->closing().setGuards(editsGuard, mergeGuard);
        window->closing().setDialogPresenter(dialogs);
        windows.append(window.get());
    }

    void TearDown() override
    {
        for (const QPointer<MainWindow>& made : std::as_const(windows)) {
            if (made && made != window.get())
                delete made.data();
        }
        UnsavedEditsGuard::shared().setPresenter(nullptr);
        AppWindowTest::TearDown();
    }

    // The windows on screen, in the order they were made.
    QList<MainWindow*> shownWindows() const
    {
        QList<MainWindow*> shown;
        for (const QPointer<MainWindow>& made : windows) {
            if (made && made->isVisible())
                shown.append(made.data());
        }
        return shown;
    }
    MainWindow* windowOf(const SessionStore& store) const
    {
        for (MainWindow* shown : shownWindows()) {
            if (&shown->store() == &store)
                return shown;
        }
        return nullptr;
    }
    // The window whose store holds the tab, and its store.
    MainWindow* windowHoldingTab(const QUuid& tabID) const
    {
        const SessionStore* store = SessionStore::storeHoldingTab(tabID);
        return store ? windowOf(*store) : nullptr;
    }

    // The two-file view a window shows, once it shows the session's comparison loaded and compared.
    FileDiffView* viewIn(MainWindow& shown, const QUuid& sessionID) const
    {
        FileDiffView* found = nullptr;
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            found = nullptr;
            for (FileDiffView* view : shown.findChildren<FileDiffView*>(QStringLiteral("tavlon.diff.view"))) {
                if (view->isVisible() && view->model().session().id == sessionID)
                    found = view;
            }
            return found && settled(found->model());
        });
        return found && settled(found->model()) ? found : nullptr;
    }
    static bool settled(const FileDiffViewModel& model)
    {
        return model.state() == ComparisonState::ready() && !model.isLoading() && !model.isSaving(DiffPane::left)
            && !model.isSaving(DiffPane::right);
    }
    // The left pane of the view once it takes typing.
    static DiffTextView* leftPaneOf(FileDiffView& view)
    {
        DiffTextView* found = nullptr;
        waitUntil([&] {
            found = nullptr;
            for (DiffTextView* pane : view.findChildren<DiffTextView*>(QStringLiteral("tavlon.diff.leftPane"))) {
                if (pane->isVisible() && pane->isEditable())
                    found = pane;
            }
            return found != nullptr;
        }, 5000);
        return found;
    }

    // The merge view a window shows, once its merge is loaded (and, unless `whileSaving`, saved).
    MergeView* mergeViewIn(MainWindow& shown, bool whileSaving = false) const
    {
        MergeView* found = nullptr;
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            found = nullptr;
            for (MergeView* view : shown.findChildren<MergeView*>()) {
                if (view->isVisible())
                    found = view;
            }
            return found && found->model().isReady() && (whileSaving || !found->model().isSaving());
        });
        return found;
    }

    FakeAlertPresenter alerts;
    FakeAlertPresenter dialogs;
    UnsavedEditsGuard editsGuard { &alerts };
    MergeSaveGuard mergeGuard { &alerts };
    QList<QPointer<MainWindow>> windows;
    std::map<QUuid, int> closedSessions;
    std::map<QUuid, bool> closedAsSavedMerge;
};

// What one comparison of the generated histories must show and hold.
struct Pair {
    int number = 0;
    QString left;
    QString right;
    QUuid tabID;
    QUuid sessionID;
    // What its left file must hold, what its left pane must show.
    QByteArray disk;
    QByteArray typed;
    bool open = true;
    std::weak_ptr<CachedFileModel> model;
    bool dirty() const { return typed != disk; }
};

// Generated histories over real windows and files: pairs opened in any window, typed into, saved
// with the save held at any of its steps on the save thread while the user types more, moves the
// tab to a new window or into another one, reorders, closes a tab or a window, or quits, each
// question answered with Save, Discard or Cancel. After every step, once the saves landed: each file
// holds exactly what was last saved of it, every window shows its tabs in the order the user left
// them, a tab's comparison is unsaved exactly when its pane shows what the file does not hold, the
// shown pane shows what was typed, a question came exactly when unsaved edits were closed and named
// them, a closed comparison's session ended once and its model is let go, and an open one's is kept.
// A failure prints the generator's start and the history that led to it.
TEST_F(ClosingATabOrWindowWhileWorkRuns, GeneratedHistoriesNeverLoseTypingOrAnOpenTabsModel)
{
    constexpr std::uint32_t generatorStart = 17;
    constexpr int steps = 160;
    std::mt19937 random(generatorStart);
    const auto below = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };

    std::vector<Pair> pairs;
    QStringList history;
    const auto replay = [&] {
        return QStringLiteral("generator start %1, history:\n  %2").arg(generatorStart).arg(history.join(QStringLiteral("\n  "))).toStdString();
    };
    const auto pairOfTab = [&](const QUuid& tabID) -> Pair* {
        for (Pair& pair : pairs) {
            if (pair.open && pair.tabID == tabID)
                return &pair;
        }
        return nullptr;
    };
    // What every window must show: its tabs' pairs in order.
    std::map<const SessionStore*, QList<QUuid>> order;
    const auto storeOrder = [&](const SessionStore& store) -> QList<QUuid>& { return order[&store]; };

    int words = 0;
    // Brings the pair's tab to the front of its window and types a word at the start of its left pane.
    const auto typeInto = [&](Pair& pair) -> bool {
        MainWindow* shown = windowHoldingTab(pair.tabID);
        if (!shown)
            return false;
        shown->store().activateTab(pair.tabID);
        FileDiffView* view = viewIn(*shown, pair.sessionID);
        DiffTextView* pane = view ? leftPaneOf(*view) : nullptr;
        if (!pane)
            return false;
        const QString word = QStringLiteral("w%1 ").arg(++words);
        typeAt(pane, 0, word);
        pair.typed = word.toUtf8() + pair.typed;
        history.append(QStringLiteral("type \"%1\" into pair %2").arg(word).arg(pair.number));
        return waitUntil([&] { return view->model().isOriginalLeftDirty() == pair.dirty(); });
    };
    // The questions a close of these pairs asks: none without unsaved edits, else one naming them.
    const auto answerFor = [&](const QList<Pair*>& closing, int answer) -> QString {
        qsizetype dirty = 0;
        for (const Pair* pair : closing)
            dirty += pair->dirty() ? 1 : 0;
        switch (answer) {
        case 0:
            return dirty < 2 ? QStringLiteral("Save") : QStringLiteral("Save All");
        case 1:
            return dirty < 2 ? QStringLiteral("Discard") : QStringLiteral("Discard All");
        default:
            return QStringLiteral("Cancel");
        }
    };
    // Settles what answering the question at `index` of the alerts shown did about these pairs: saved,
    // discarded or cancelled; with `last`, no question came after it. Answers whether the closing goes on.
    const auto settle = [&](const QList<Pair*>& closing, int answer, qsizetype index, bool last) -> bool {
        QStringList names;
        for (const Pair* pair : closing) {
            if (pair->dirty())
                names.append(QFileInfo(pair->left).fileName());
        }
        if (names.isEmpty()) {
            if (last)
                EXPECT_EQ(alerts.shown.size(), index) << "no unsaved edits, no question\n" << replay();
            return true;
        }
        if (last)
            EXPECT_EQ(alerts.shown.size(), index + 1) << replay();
        EXPECT_GT(alerts.shown.size(), index) << replay();
        if (alerts.shown.size() > index) {
            const Alert& asked = alerts.shown[index];
            for (const QString& name : names)
                EXPECT_TRUE(asked.messageText.contains(name) || asked.informativeText.contains(name))
                    << name.toStdString() << " not named\n" << replay();
            EXPECT_NE(AlertPresenter::returnButton(asked), asked.destructiveButton) << replay();
        }
        if (answer == 0) {
            for (Pair* pair : closing)
                pair->disk = pair->typed;
        }
        return answer != 2;
    };
    const auto closePairs = [&](const QList<Pair*>& closing) {
        for (Pair* pair : closing) {
            pair->open = false;
            pair->typed = pair->disk;
            for (auto& [store, tabs] : order)
                tabs.removeAll(pair->tabID);
        }
    };
    const auto pairsOf = [&](const SessionStore& store) {
        QList<Pair*> held;
        for (const QUuid& tabID : storeOrder(store)) {
            if (Pair* pair = pairOfTab(tabID))
                held.append(pair);
        }
        return held;
    };
    const auto openPair = [&](MainWindow& in) {
        Pair pair;
        pair.number = static_cast<int>(pairs.size()) + 1;
        pair.disk = "one\ntwo\n";
        pair.typed = pair.disk;
        pair.left = write(QStringLiteral("left%1.txt").arg(pair.number), pair.disk);
        pair.right = write(QStringLiteral("right%1.txt").arg(pair.number), "one\n2\n");
        in.store().open(ComparisonRequest::fileDiff(pair.left, pair.right), {}, false);
        const std::optional<SessionTab> active = in.store().activeTab();
        if (!active || !active->session)
            return false;
        pair.tabID = active->id;
        pair.sessionID = active->session->id;
        if (!viewIn(in, pair.sessionID))
            return false;
        pair.model = registry.models().fileModel(*active->session, fixture.settings);
        storeOrder(in.store()).append(pair.tabID);
        history.append(QStringLiteral("open pair %1 in window %2").arg(pair.number).arg(windows.indexOf(&in)));
        pairs.push_back(pair);
        return true;
    };
    const auto openPairs = [&] {
        QList<Pair*> open;
        for (Pair& pair : pairs) {
            if (pair.open)
                open.append(&pair);
        }
        return open;
    };
    // Once the saves landed and the comparisons settled: disk, windows, panes, flags and models.
    const auto check = [&] {
        for (const Pair& pair : pairs) {
            if (const auto model = std::dynamic_pointer_cast<FileDiffViewModel>(pair.model.lock()))
                EXPECT_TRUE(waitUntil([&] { return model->isTornDown() || settled(*model); })) << replay();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const Pair& pair : pairs) {
            EXPECT_EQ(read(pair.left), pair.disk) << "pair " << pair.number << "\n" << replay();
            EXPECT_EQ(read(pair.right), QByteArray("one\n2\n")) << replay();
            if (!pair.open) {
                EXPECT_EQ(closedSessions[pair.sessionID], 1) << "pair " << pair.number << "\n" << replay();
                EXPECT_TRUE(waitUntil([&] { return pair.model.expired(); }))
                    << "the closed pair " << pair.number << "'s model is still kept\n" << replay();
                continue;
            }
            EXPECT_EQ(closedSessions.count(pair.sessionID), 0u) << replay();
            EXPECT_FALSE(pair.model.expired()) << "pair " << pair.number << "\n" << replay();
            EXPECT_TRUE(waitUntil([&] {
                return registry.models().modelsWithUnsavedEdits(pair.sessionID).isEmpty() == !pair.dirty();
            }, 5000)) << "pair " << pair.number << " unsaved: " << pair.dirty() << "\n" << replay();
        }
        for (const ComparisonWindows::Workspace& workspace : registry.workspaces()) {
            QList<QUuid> tabs;
            for (const SessionTab& tab : workspace->store().tabs())
                tabs.append(tab.id);
            EXPECT_EQ(tabs, storeOrder(workspace->store())) << replay();
            const std::optional<SessionTab> active = workspace->store().activeTab();
            MainWindow* shown = windowOf(workspace->store());
            const Pair* pair = active ? pairOfTab(active->id) : nullptr;
            if (!shown || !pair)
                continue;
            FileDiffView* view = viewIn(*shown, pair->sessionID);
            ASSERT_TRUE(view) << "pair " << pair->number << "\n" << replay();
            const DiffTextView* pane = leftPaneOf(*view);
            ASSERT_TRUE(pane) << replay();
            EXPECT_EQ(pane->text().toUtf8(), pair->typed) << "pair " << pair->number << "\n" << replay();
            EXPECT_EQ(view->model().isOriginalLeftDirty(), pair->dirty()) << "pair " << pair->number << "\n" << replay();
        }
    };

    ASSERT_TRUE(openPair(*window));
    for (int step = 0; step < steps && !HasFatalFailure(); ++step) {
        QList<MainWindow*> shown = shownWindows();
        if (shown.isEmpty()) {
            registry.openNewWindow();
            shown = shownWindows();
            ASSERT_FALSE(shown.isEmpty()) << replay();
            history.append(QStringLiteral("new window"));
        }
        QList<Pair*> open = openPairs();
        const int kind = open.isEmpty() ? 0 : below(10);
        if (kind == 0 || (open.size() < 2 && kind == 9)) {
            ASSERT_TRUE(openPair(*shown[below(static_cast<int>(shown.size()))])) << replay();
        } else if (kind <= 2) {
            ASSERT_TRUE(typeInto(*open[below(static_cast<int>(open.size()))])) << replay();
        } else if (kind <= 5) {
            // A save, held at one of its steps while the user acts in the window, or not held.
            Pair& saved = *open[below(static_cast<int>(open.size()))];
            if (!saved.dirty())
                ASSERT_TRUE(typeInto(saved)) << replay();
            MainWindow* holder = windowHoldingTab(saved.tabID);
            ASSERT_TRUE(holder) << replay();
            holder->store().activateTab(saved.tabID);
            FileDiffView* view = viewIn(*holder, saved.sessionID);
            ASSERT_TRUE(view) << replay();
            FileDiffViewModel& model = view->model();
            const SaveStep heldAt = heldSteps[static_cast<std::size_t>(below(static_cast<int>(heldSteps.size())))];
            std::optional<SaveHold> hold(std::in_place, saved.left, heldAt);
            history.append(QStringLiteral("save pair %1 held at step %2").arg(saved.number).arg(int(heldAt)));
            model.startSave(DiffPane::left, ChangedFileSave::refuse);
            ASSERT_TRUE(hold->reached()) << replay();
            saved.disk = saved.typed;
            if (below(3) == 0) {
                const QString word = QStringLiteral("d%1 ").arg(++words);
                DiffTextView* pane = leftPaneOf(*view);
                ASSERT_TRUE(pane) << replay();
                typeAt(pane, 0, word);
                saved.typed = word.toUtf8() + saved.typed;
                history.append(QStringLiteral("type \"%1\" during the save").arg(word));
            }
            SessionStore& source = holder->store();
            switch (below(7)) {
            case 0: {
                history.append(QStringLiteral("move the tab to a new window"));
                storeOrder(source).removeAll(saved.tabID);
                const ComparisonWindows::Workspace made = registry.moveTabToNewWindow(saved.tabID, source, std::nullopt);
                ASSERT_TRUE(made) << replay();
                storeOrder(made->store()).append(saved.tabID);
                break;
            }
            case 1: {
                MainWindow* target = nullptr;
                for (MainWindow* other : shown) {
                    if (other != holder)
                        target = other;
                }
                if (!target)
                    break;
                QList<QUuid>& tabs = storeOrder(target->store());
                const int index = below(static_cast<int>(tabs.size()) + 2);
                history.append(QStringLiteral("move the tab into window %1 at %2").arg(windows.indexOf(target)).arg(index));
                storeOrder(source).removeAll(saved.tabID);
                tabs.insert(std::min<qsizetype>(index, tabs.size()), saved.tabID);
                registry.moveTab(saved.tabID, source, *target->workspace(), index);
                break;
            }
            case 2: {
                // Another tab of the window closes without waiting for this save.
                QList<Pair*> others = pairsOf(source);
                others.removeAll(&saved);
                if (others.isEmpty())
                    break;
                Pair& other = *others[below(static_cast<int>(others.size()))];
                const int answer = below(3);
                const qsizetype before = alerts.shown.size();
                alerts.answers = { answerFor({ &other }, answer) };
                history.append(QStringLiteral("close pair %1's tab, answering %2").arg(other.number).arg(alerts.answers.first()));
                // Saving it waits on the one save thread, behind the held save.
                if (other.dirty() && answer == 0)
                    hold->releaseDuring([&] { holder->closing().closeTab(other.tabID); });
                else
                    holder->closing().closeTab(other.tabID);
                if (settle({ &other }, answer, before, true))
                    closePairs({ &other });
                break;
            }
            default:
                break;
            }
            // Closing the saved tab, its window, or quitting waits for the save: it is let go meanwhile.
            const int closing = below(5);
            if (closing <= 2 && windowHoldingTab(saved.tabID)) {
                MainWindow* now = windowHoldingTab(saved.tabID);
                QList<Pair*> closed = closing == 0 ? QList<Pair*> { &saved } : pairsOf(now->store());
                if (closing == 2) {
                    closed.clear();
                    for (const ComparisonWindows::Workspace& any : registry.workspaces())
                        closed += pairsOf(any->store());
                }
                const auto anyDirty = [](const QList<Pair*>& held) {
                    return std::any_of(held.cbegin(), held.cend(), [](const Pair* p) { return p->dirty(); });
                };
                const int answer = below(3);
                // The question comes once the save ended: the saved text is no unsaved edit then.
                const qsizetype before = alerts.shown.size();
                alerts.answers.clear();
                if (closing == 2) {
                    for (const ComparisonWindows::Workspace& any : registry.workspaces()) {
                        if (anyDirty(pairsOf(any->store())))
                            alerts.answers.append(answerFor(pairsOf(any->store()), answer));
                    }
                } else {
                    alerts.answers = { answerFor(closed, answer) };
                }
                history.append(QStringLiteral("%1 during the save, answering %2")
                                   .arg(closing == 0 ? QStringLiteral("close its tab")
                                           : closing == 1 ? QStringLiteral("close its window")
                                                          : QStringLiteral("quit"))
                                   .arg(alerts.answers.value(0)));
                std::optional<bool> quitAnswer;
                hold->releaseDuring([&] {
                    if (closing == 0)
                        now->closing().closeTab(saved.tabID);
                    else if (closing == 1)
                        now->close();
                    else
                        quitAnswer = registry.shouldTerminate(editsGuard.confirmation(), mergeGuard.confirmation());
                });
                if (closing == 2) {
                    // Every window is asked in turn; a cancel stops the quit and closes nothing.
                    bool agreed = true;
                    qsizetype asked = before;
                    for (const ComparisonWindows::Workspace& any : registry.workspaces()) {
                        const QList<Pair*> held = pairsOf(any->store());
                        if (!anyDirty(held))
                            continue;
                        if (!settle(held, answer, asked, false))
                            agreed = false;
                        ++asked;
                        if (!agreed)
                            break;
                    }
                    EXPECT_EQ(alerts.shown.size(), asked) << "one question per window with unsaved edits\n" << replay();
                    EXPECT_EQ(quitAnswer, agreed) << replay();
                    if (agreed)
                        closePairs(closed);
                } else if (settle(closed, answer, before, true)) {
                    closePairs(closed);
                }
            }
            hold.reset();
        } else if (kind == 6) {
            Pair& moved = *open[below(static_cast<int>(open.size()))];
            MainWindow* holder = windowHoldingTab(moved.tabID);
            ASSERT_TRUE(holder) << replay();
            QList<QUuid>& tabs = storeOrder(holder->store());
            const qsizetype from = tabs.indexOf(moved.tabID);
            const int to = below(static_cast<int>(tabs.size()) + 1);
            history.append(QStringLiteral("reorder pair %1 from %2 to %3").arg(moved.number).arg(from).arg(to));
            holder->store().moveTab(from, to);
            const qsizetype destination = to > from ? to - 1 : to;
            if (destination != from && to != from + 1)
                tabs.move(from, destination);
        } else if (kind <= 8) {
            // Close a tab, or its window, or quit, each answered.
            Pair& target = *open[below(static_cast<int>(open.size()))];
            MainWindow* holder = windowHoldingTab(target.tabID);
            ASSERT_TRUE(holder) << replay();
            const int answer = below(3);
            const qsizetype before = alerts.shown.size();
            if (kind == 7) {
                // The only tab closes its window through the window's own path, asked once.
                const QList<Pair*> closed { &target };
                alerts.answers = { answerFor(closed, answer) };
                history.append(QStringLiteral("close pair %1's tab, answering %2").arg(target.number).arg(alerts.answers.first()));
                holder->closing().closeTab(target.tabID);
                if (settle(closed, answer, before, true))
                    closePairs(closed);
            } else {
                const QList<Pair*> closed = pairsOf(holder->store());
                alerts.answers = { answerFor(closed, answer) };
                history.append(QStringLiteral("close window %1, answering %2").arg(windows.indexOf(holder)).arg(alerts.answers.first()));
                holder->close();
                if (settle(closed, answer, before, true))
                    closePairs(closed);
            }
        } else {
            // Another pair's tab moved into another window, or to a new one.
            Pair& moved = *open[below(static_cast<int>(open.size()))];
            MainWindow* holder = windowHoldingTab(moved.tabID);
            ASSERT_TRUE(holder) << replay();
            storeOrder(holder->store()).removeAll(moved.tabID);
            history.append(QStringLiteral("move pair %1 to a new window").arg(moved.number));
            const ComparisonWindows::Workspace made = registry.moveTabToNewWindow(moved.tabID, holder->store(), std::nullopt);
            ASSERT_TRUE(made) << replay();
            storeOrder(made->store()).append(moved.tabID);
        }
        check();
    }
}

// A comparison replaced in its tab (a file of its history shown in its place, another file chosen for
// a side) while its save is held at each step: the replacement waits for the save, as a close does,
// and asks nothing about the text being saved; the file holds it and the tab shows the new comparison.
// Text typed during the save is still unsaved then, and is asked about: Save writes it and the tab
// is replaced, Cancel keeps the comparison with its text.
TEST_F(ClosingATabOrWindowWhileWorkRuns, ReplacingAComparisonWaitsForItsSaveAtAnyStep)
{
    int pair = 0;
    for (const SaveStep step : heldSteps) {
        for (const QString& typedDuring : { QString(), QStringLiteral("later ") }) {
            for (const QString& answer : { QStringLiteral("Save"), QStringLiteral("Cancel") }) {
                if (typedDuring.isEmpty() && answer == QStringLiteral("Cancel"))
                    continue;
                SCOPED_TRACE(QStringLiteral("held at %1, typed during: \"%2\", answering %3")
                                 .arg(int(step)).arg(typedDuring, answer).toStdString());
                ++pair;
                const QString left = write(QStringLiteral("r%1.txt").arg(pair), "one\ntwo\n");
                const QString right = write(QStringLiteral("s%1.txt").arg(pair), "one\n2\n");
                store->open(ComparisonRequest::fileDiff(left, right), {}, false);
                const QUuid sessionID = store->activeSession()->id;
                FileDiffView* view = viewIn(*window, sessionID);
                ASSERT_TRUE(view);
                DiffTextView* pane = leftPaneOf(*view);
                ASSERT_TRUE(pane);
                typeAt(pane, 0, QStringLiteral("mine "));
                ASSERT_TRUE(waitUntil([&] { return view->model().isOriginalLeftDirty(); }));

                alerts.shown.clear();
                alerts.answers = { answer };
                const auto replacement = ComparisonRequest::fileDiff(right, left);
                QUuid replaced;
                {
                    SaveHold hold(left, step);
                    view->model().startSave(DiffPane::left, ChangedFileSave::refuse);
                    ASSERT_TRUE(hold.reached());
                    if (!typedDuring.isEmpty())
                        typeAt(pane, 0, typedDuring);
                    hold.releaseDuring([&] { replaced = store->replace(sessionID, replacement, {}, SideOrigins::userNamed()); });
                }
                const QByteArray typed = (typedDuring + QStringLiteral("mine one\ntwo\n")).toUtf8();
                const bool keeps = !typedDuring.isEmpty() && answer == QStringLiteral("Cancel");
                EXPECT_EQ(alerts.shown.size(), typedDuring.isEmpty() ? 0 : 1);
                // Our own save is no other program's change.
                for (const Alert& asked : alerts.shown)
                    EXPECT_FALSE(asked.informativeText.contains(QStringLiteral("changed on disk")))
                        << asked.informativeText.toStdString();
                EXPECT_EQ(read(left), keeps ? QByteArray("mine one\ntwo\n") : typed);
                EXPECT_EQ(replaced.isNull(), keeps);
                ASSERT_TRUE(store->activeSession());
                EXPECT_EQ(store->activeSession()->request == replacement, !keeps);
                if (keeps) {
                    FileDiffView* kept = viewIn(*window, sessionID);
                    ASSERT_TRUE(kept);
                    EXPECT_TRUE(kept->model().isOriginalLeftDirty());
                    ASSERT_TRUE(leftPaneOf(*kept));
                    EXPECT_EQ(leftPaneOf(*kept)->text().toUtf8(), typed);
                }
            }
        }
    }
}

// A merge saved from its window while the save is held at each step, and meanwhile its tab moved to a
// new window or into another one, the tab switched away from, its tab or window closed, or the
// application quit. The output holds the merged result, the merge counts as saved in the window that
// holds it, and when its tab closes (then or later, asking nothing) its session ends exactly once, as
// a saved merge: the waiting merge tool is answered "merged" once. A merge closed with "Abort Merge"
// is answered "aborted", its output not written.
TEST_F(ClosingATabOrWindowWhileWorkRuns, AMergeSavedWhileItsTabMovesOrClosesIsAnsweredOnceAsSaved)
{
    enum class Act { moveToNewWindow, moveIntoAnotherWindow, switchAway, closeTab, closeWindow, quit };
    const std::pair<Act, const char*> acts[] = { { Act::moveToNewWindow, "moved to a new window" },
        { Act::moveIntoAnotherWindow, "moved into another window" }, { Act::switchAway, "switched away from" },
        { Act::closeTab, "its tab closed" }, { Act::closeWindow, "its window closed" }, { Act::quit, "quit" } };
    int merge = 0;
    for (const auto& [act, actName] : acts) {
        for (const SaveStep step : heldSteps) {
            SCOPED_TRACE(QStringLiteral("held at %1, %2").arg(int(step)).arg(QLatin1String(actName)).toStdString());
            ++merge;
            // A window to open it in, beside a blank tab, and another window.
            const ComparisonWindows::Workspace home = registry.openNewWindow();
            MainWindow* homeWindow = windowOf(home->store());
            ASSERT_TRUE(homeWindow);
            const ComparisonWindows::Workspace other = registry.openNewWindow();
            ASSERT_TRUE(windowOf(other->store()));
            other->store().openBlankTab();

            const QString output = workspace->filePath(QStringLiteral("out%1.txt").arg(merge));
            home->store().open(ComparisonRequest::merge(write(QStringLiteral("base%1.txt").arg(merge), "a\nb\nc\n"),
                                   write(QStringLiteral("local%1.txt").arg(merge), "A\nb\nc\n"),
                                   write(QStringLiteral("remote%1.txt").arg(merge), "a\nb\nC\n"), output, QUuid()),
                {}, false);
            const std::optional<SessionTab> tab = home->store().activeTab();
            ASSERT_TRUE(tab && tab->session);
            const QUuid sessionID = tab->session->id;
            home->store().openBlankTab();
            home->store().activateTab(tab->id);
            MergeView* view = mergeViewIn(*homeWindow);
            ASSERT_TRUE(view);
            view->setAlertPresenter(&dialogs);
            ASSERT_EQ(view->model().unresolvedCount(), 0);
            alerts.shown.clear();
            dialogs.opened.clear();
            std::optional<bool> quitAnswer;
            {
                SaveHold hold(output, step);
                view->requestSave();
                ASSERT_TRUE(hold.reached());
                switch (act) {
                case Act::moveToNewWindow:
                    ASSERT_TRUE(registry.moveTabToNewWindow(tab->id, home->store(), std::nullopt));
                    break;
                case Act::moveIntoAnotherWindow:
                    registry.moveTab(tab->id, home->store(), *other, 0);
                    break;
                case Act::switchAway:
                    home->store().activateTab(home->store().tabs().last().id);
                    break;
                case Act::closeTab:
                    hold.releaseDuring([&] { homeWindow->closing().closeTab(tab->id); });
                    break;
                case Act::closeWindow:
                    hold.releaseDuring([&] { homeWindow->close(); });
                    break;
                case Act::quit:
                    hold.releaseDuring([&] {
                        quitAnswer = registry.shouldTerminate(editsGuard.confirmation(), mergeGuard.confirmation());
                    });
                    break;
                }
            }
            ASSERT_TRUE(waitUntil([&] {
                const auto model = registry.models().existingMergeModel(sessionID);
                return !model || !std::dynamic_pointer_cast<MergeViewModel>(model)->isSaving();
            }));
            EXPECT_EQ(read(output), QByteArray("A\nb\nC\n"));
            EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.value(0).messageText.toStdString();
            EXPECT_TRUE(dialogs.opened.isEmpty()) << dialogs.opened.value(0).messageText.toStdString();
            if (act == Act::quit)
                EXPECT_EQ(quitAnswer, true);
            if (SessionStore* holder = SessionStore::storeHoldingTab(tab->id)) {
                EXPECT_TRUE(holder->isSavedMerge(sessionID));
                EXPECT_EQ(closedSessions.count(sessionID), 0u);
                MainWindow* holding = windowOf(*holder);
                ASSERT_TRUE(holding);
                holding->closing().closeTab(tab->id);
                EXPECT_TRUE(waitUntil([&] { return SessionStore::storeHoldingTab(tab->id) == nullptr; }));
            }
            EXPECT_EQ(closedSessions[sessionID], 1);
            EXPECT_EQ(closedAsSavedMerge[sessionID], true) << "the merge tool is told the merge was not finished";
            EXPECT_TRUE(alerts.shown.isEmpty());
            EXPECT_TRUE(dialogs.opened.isEmpty());
            // The windows of this case go; the next case opens its own.
            for (MainWindow* shown : shownWindows()) {
                if (shown != window.get())
                    shown->closing().requestCloseTabs([&] {
                        QList<QUuid> ids;
                        for (const SessionTab& each : shown->store().tabs())
                            ids.append(each.id);
                        return ids;
                    }());
            }
        }
    }

    // Never saved, closed with "Abort Merge": answered "aborted", nothing written.
    const ComparisonWindows::Workspace home = registry.openNewWindow();
    MainWindow* homeWindow = windowOf(home->store());
    ASSERT_TRUE(homeWindow);
    const QString output = workspace->filePath(QStringLiteral("aborted.txt"));
    home->store().open(ComparisonRequest::merge(write(QStringLiteral("abase.txt"), "a\nb\nc\n"),
                           write(QStringLiteral("alocal.txt"), "A\nb\nc\n"), write(QStringLiteral("aremote.txt"), "a\nb\nC\n"),
                           output, QUuid()),
        {}, false);
    const QUuid sessionID = home->store().activeSession()->id;
    const QUuid tabID = home->store().activeTab()->id;
    home->store().openBlankTab();
    home->store().activateTab(tabID);
    ASSERT_TRUE(mergeViewIn(*homeWindow));
    homeWindow->closing().closeTab(tabID);
    ASSERT_TRUE(dialogs.hasOpenDialog()) << home->store().tabs().size() << " tabs, closed " << closedSessions[sessionID]
                                         << ", opened " << dialogs.opened.size() << " asked " << alerts.shown.size()
                                         << " candidate " << homeWindow->closing().closeCandidate().has_value();
    dialogs.answerOpenDialog(QStringLiteral("Abort Merge"));
    EXPECT_TRUE(waitUntil([&] { return SessionStore::storeHoldingTab(tabID) == nullptr; }));
    EXPECT_EQ(closedSessions[sessionID], 1);
    EXPECT_EQ(closedAsSavedMerge[sessionID], false);
    EXPECT_FALSE(QFileInfo::exists(output));
}

// A merge whose result the output's encoding cannot hold, saved while the save is held where it
// encodes (it goes no further) and its tab meanwhile moved to a new window or into another one: the
// refusal reaches the view that shows the merge now, which offers "Save as UTF-8" once; taking it
// writes the result in UTF-8.
TEST_F(ClosingATabOrWindowWhileWorkRuns, AMergeMovedWhileItsSaveRunsIsStillOfferedUTF8)
{
    int merge = 0;
    for (const bool intoAnother : { false, true }) {
        {
            const SaveStep step = SaveStep::encoding;
            SCOPED_TRACE(intoAnother ? "moved into another window" : "moved to a new window");
            ++merge;
            const ComparisonWindows::Workspace home = registry.openNewWindow();
            MainWindow* homeWindow = windowOf(home->store());
            ASSERT_TRUE(homeWindow);
            const ComparisonWindows::Workspace other = registry.openNewWindow();
            ASSERT_TRUE(windowOf(other->store()));
            other->store().openBlankTab();
            // Latin-1 on the local side; the remote side's euro sign is more than it holds.
            const QString output = write(QStringLiteral("u%1.txt").arg(merge), "as it was\n");
            home->store().open(ComparisonRequest::merge(write(QStringLiteral("ubase%1.txt").arg(merge), "a\nb\nc\n"),
                                   write(QStringLiteral("ulocal%1.txt").arg(merge), "a\nB\xE9\nc\n"),
                                   write(QStringLiteral("uremote%1.txt").arg(merge), "a\nB\xE2\x82\xAC\nc\n"), output, QUuid()),
                {}, false);
            const QUuid tabID = home->store().activeTab()->id;
            home->store().openBlankTab();
            home->store().activateTab(tabID);
            MergeView* view = mergeViewIn(*homeWindow);
            ASSERT_TRUE(view);
            view->setAlertPresenter(&dialogs);
            view->model().takeAll(Resolution::takeRemote());
            ASSERT_EQ(view->model().unresolvedCount(), 0);
            dialogs.opened.clear();
            {
                SaveHold hold(output, step);
                view->requestSave();
                ASSERT_TRUE(hold.reached());
                ComparisonWindows::Workspace target = other;
                if (intoAnother)
                    registry.moveTab(tabID, home->store(), *other, 1);
                else
                    target = registry.moveTabToNewWindow(tabID, home->store(), std::nullopt);
                ASSERT_TRUE(target);
                MainWindow* moved = windowOf(target->store());
                ASSERT_TRUE(moved);
                MergeView* shown = mergeViewIn(*moved, true);
                ASSERT_TRUE(shown);
                ASSERT_NE(shown, view);
                shown->setAlertPresenter(&dialogs);
            }
            ASSERT_TRUE(waitUntil([&] { return dialogs.hasOpenDialog(); }, 5000)) << "the refusal was not told";
            ASSERT_EQ(dialogs.opened.size(), 1);
            EXPECT_EQ(dialogs.opened.last().buttons.value(0), QStringLiteral("Save as UTF-8"));
            EXPECT_EQ(read(output), "as it was\n");
            dialogs.answerOpenDialog(QStringLiteral("Save as UTF-8"));
            EXPECT_TRUE(waitUntil([&] { return read(output) == QByteArray("a\nB\xE2\x82\xAC\nc\n"); }));
            EXPECT_EQ(dialogs.opened.size(), 1);
        }
    }
}

} // namespace
} // namespace tavlon::testing
