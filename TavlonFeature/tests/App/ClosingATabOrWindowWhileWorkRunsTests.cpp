// Tabs and windows closed, moved and quit while their comparisons hold unsaved edits and saves run:
// real windows of one registry over real files, the saves held at each of their steps on the save
// thread. What is typed ends on disk or stays in its pane, asked about; a cancel keeps everything as
// it was; a moved tab keeps its model; the cache lets go of exactly the closed tabs' models.

#include "AppWindowFixture.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <random>

#include "App/MergeComparisons.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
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

    // The merge view a window shows (of the session, when given), once its merge is loaded (and,
    // unless `whileSaving`, saved).
    MergeView* mergeViewIn(MainWindow& shown, bool whileSaving = false, const std::optional<QUuid>& sessionID = {}) const
    {
        MergeView* found = nullptr;
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            found = nullptr;
            for (MergeView* view : shown.findChildren<MergeView*>()) {
                if (view->isVisible() && (!sessionID || view->model().session().id == *sessionID))
                    found = view;
            }
            return found && found->model().isReady() && (whileSaving || !found->model().isSaving());
        });
        return found;
    }

    // A merge of three inputs into the output `name`.txt (absent unless given), opened in a new window
    // beside a blank tab (so that closing it leaves the window) and shown, its view asking through
    // `dialogs`.
    struct OpenedMerge {
        ComparisonWindows::Workspace home;
        MainWindow* window = nullptr;
        MergeView* view = nullptr;
        QUuid tabID;
        QUuid sessionID;
        QString output;
    };
    OpenedMerge openMergeInNewWindow(const QString& name, const QByteArray& local = "A\nb\nc\n",
        const QByteArray& remote = "a\nb\nC\n", const std::optional<QByteArray>& output = std::nullopt)
    {
        OpenedMerge opened;
        opened.home = registry.openNewWindow();
        opened.window = windowOf(opened.home->store());
        opened.output = output ? write(name + QStringLiteral(".txt"), *output) : workspace->filePath(name + QStringLiteral(".txt"));
        SessionStore& store = opened.home->store();
        store.open(ComparisonRequest::merge(write(name + QStringLiteral("-base.txt"), "a\nb\nc\n"),
                       write(name + QStringLiteral("-local.txt"), local), write(name + QStringLiteral("-remote.txt"), remote),
                       opened.output, QUuid()),
            {}, false);
        const std::optional<SessionTab> tab = store.activeTab();
        if (!opened.window || !tab || !tab->session)
            return opened;
        opened.tabID = tab->id;
        opened.sessionID = tab->session->id;
        store.openBlankTab();
        store.activateTab(opened.tabID);
        opened.view = mergeViewIn(*opened.window);
        if (opened.view)
            opened.view->setAlertPresenter(&dialogs);
        return opened;
    }
    // Once the merge's save (if it still has a model) ended.
    bool mergeSaveEnded(const QUuid& sessionID)
    {
        return waitUntil([&] {
            const auto model = registry.models().existingMergeModel(sessionID);
            return !model || !std::dynamic_pointer_cast<MergeViewModel>(model)->isSaving();
        });
    }
    bool quitAsked() { return registry.shouldTerminate(editsGuard.confirmation(), mergeGuard.confirmation()); }
    // Closes the tabs of every window but the first (those windows close with them).
    void closeOtherWindows()
    {
        for (MainWindow* shown : shownWindows()) {
            if (shown == window.get())
                continue;
            QList<QUuid> ids;
            for (const SessionTab& each : shown->store().tabs())
                ids.append(each.id);
            shown->closing().requestCloseTabs(ids);
        }
    }

    FakeAlertPresenter alerts;
    FakeAlertPresenter dialogs;
    UnsavedEditsGuard editsGuard { &alerts };
    MergeSaveGuard mergeGuard { &alerts };
    QList<QPointer<MainWindow>> windows;
    std::map<QUuid, int> closedSessions;
    std::map<QUuid, bool> closedAsSavedMerge;
};

// One comparison of the generated histories: what it must show and hold.
struct Tab {
    bool isMerge = false;
    int number = 0;
    // A two-file comparison's edited (left) file, or a merge's output.
    QString file;
    QUuid tabID;
    QUuid sessionID;
    // What `file` must hold (a merge's output nothing until it is saved), and what the edited pane
    // (the left pane, the merge's result) shows.
    QByteArray disk;
    QByteArray typed;
    // A merge: saved and not changed since; saved at least once (its tool is answered "merged").
    bool cleanSaved = false;
    bool savedOnce = false;
    bool open = true;
    // The word typed last, at the start of `typed`: what an undo takes back.
    QByteArray lastWord;
    std::weak_ptr<void> model;
    bool unsaved() const { return isMerge ? !cleanSaved : typed != disk; }
    QString name() const { return QFileInfo(file).fileName(); }
};

// Generated histories over real windows and files: two-file comparisons and merges opened in any
// window, typed into, saved with the save held at any of its steps on the save thread while the user
// types more, moves the tab to a new window or into another one, reorders, closes a tab, the other
// tabs or a window, or quits, each question answered to save, to discard or to cancel. After every
// step, once the saves landed: each file holds exactly what was last saved of it, every window shows
// its tabs in the order the user left them, a tab is unsaved exactly when the model says so, the shown
// pane shows what was typed, the questions came exactly for the unsaved tabs closed, in order, never
// with the destructive answer as the default, a closed comparison's session ended once (a merge's
// tool answered "merged" exactly when it was saved) and its model is let go, and an open one's is
// kept. A failure prints the generator's start and the history that led to it.
TEST_F(ClosingATabOrWindowWhileWorkRuns, GeneratedHistoriesNeverLoseTypingOrAnOpenTabsModel)
{
    constexpr std::uint32_t generatorStart = 17;
    constexpr int steps = 200;
    std::mt19937 random(generatorStart);
    const auto below = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(std::max(count, 1))); };

    std::deque<Tab> tabs;
    QStringList history;
    const auto replay = [&] {
        return QStringLiteral("generator start %1, history:\n  %2").arg(generatorStart).arg(history.join(QStringLiteral("\n  "))).toStdString();
    };
    const auto tabOf = [&](const QUuid& tabID) -> Tab* {
        for (Tab& tab : tabs) {
            if (tab.open && tab.tabID == tabID)
                return &tab;
        }
        return nullptr;
    };
    // What every window must show: its tabs in order.
    std::map<const SessionStore*, QList<QUuid>> order;
    const auto storeOrder = [&](const SessionStore& store) -> QList<QUuid>& { return order[&store]; };
    const auto tabsOf = [&](const SessionStore& store) {
        QList<Tab*> held;
        for (const QUuid& tabID : storeOrder(store)) {
            if (Tab* tab = tabOf(tabID))
                held.append(tab);
        }
        return held;
    };
    const auto openTabs = [&] {
        QList<Tab*> open;
        for (Tab& tab : tabs) {
            if (tab.open)
                open.append(&tab);
        }
        return open;
    };
    const auto windowIndex = [&](MainWindow* shown) { return windows.indexOf(shown); };

    // The pane the user types into: a two-file comparison's left pane, a merge's result.
    const auto editedPane = [&](MainWindow& shown, const Tab& tab, bool whileSaving) -> DiffTextView* {
        if (tab.isMerge) {
            MergeView* view = mergeViewIn(shown, whileSaving, tab.sessionID);
            if (!view || !view->editor())
                return nullptr;
            view->setAlertPresenter(&dialogs);
            return view->editor()->resultPane()->textView();
        }
        FileDiffView* view = whileSaving ? nullptr : viewIn(shown, tab.sessionID);
        if (whileSaving) {
            for (FileDiffView* candidate : shown.findChildren<FileDiffView*>(QStringLiteral("tavlon.diff.view"))) {
                if (candidate->isVisible() && candidate->model().session().id == tab.sessionID)
                    view = candidate;
            }
        }
        return view ? leftPaneOf(*view) : nullptr;
    };
    const auto modelUnsaved = [&](const Tab& tab) {
        if (tab.isMerge) {
            const auto merge = registry.models().existingMergeModel(tab.sessionID);
            return merge && !merge->isCleanSaved();
        }
        return !registry.models().modelsWithUnsavedEdits(tab.sessionID).isEmpty();
    };

    int words = 0;
    // Brings the tab to the front of its window and types a word at the start of its edited pane.
    const auto typeInto = [&](Tab& tab) -> bool {
        MainWindow* shown = windowHoldingTab(tab.tabID);
        if (!shown)
            return false;
        shown->store().activateTab(tab.tabID);
        DiffTextView* pane = editedPane(*shown, tab, false);
        if (!pane)
            return false;
        const QString word = QStringLiteral("w%1 ").arg(++words);
        typeAt(pane, 0, word);
        tab.typed = word.toUtf8() + tab.typed;
        tab.lastWord = word.toUtf8();
        tab.cleanSaved = false;
        history.append(QStringLiteral("type \"%1\" into %2").arg(word, tab.name()));
        return waitUntil([&] { return modelUnsaved(tab) == tab.unsaved(); });
    };
    const auto openTab = [&](MainWindow& in, bool merge) {
        Tab tab;
        tab.isMerge = merge;
        tab.number = static_cast<int>(tabs.size()) + 1;
        if (merge) {
            tab.file = workspace->filePath(QStringLiteral("out%1.txt").arg(tab.number));
            tab.typed = "A\nb\nC\n";
            in.store().open(ComparisonRequest::merge(write(QStringLiteral("base%1.txt").arg(tab.number), "a\nb\nc\n"),
                                write(QStringLiteral("local%1.txt").arg(tab.number), "A\nb\nc\n"),
                                write(QStringLiteral("remote%1.txt").arg(tab.number), "a\nb\nC\n"), tab.file, QUuid()),
                {}, false);
        } else {
            tab.disk = "one\ntwo\n";
            tab.typed = tab.disk;
            tab.file = write(QStringLiteral("left%1.txt").arg(tab.number), tab.disk);
            in.store().open(ComparisonRequest::fileDiff(tab.file, write(QStringLiteral("right%1.txt").arg(tab.number), "one\n2\n")),
                {}, false);
        }
        const std::optional<SessionTab> active = in.store().activeTab();
        if (!active || !active->session)
            return false;
        tab.tabID = active->id;
        tab.sessionID = active->session->id;
        if (!editedPane(in, tab, false))
            return false;
        if (merge)
            tab.model = registry.models().existingMergeModel(tab.sessionID);
        else
            tab.model = registry.models().fileModel(*active->session, fixture.settings);
        storeOrder(in.store()).append(tab.tabID);
        history.append(QStringLiteral("open %1 in window %2").arg(tab.name()).arg(windowIndex(&in)));
        tabs.push_back(tab);
        return true;
    };

    // The questions closing these tabs (in tab order) asks: one about every unsaved two-file
    // comparison, then one per unsaved merge; each with its answer (0 save, 1 discard, 2 cancel), the
    // questions ending with the first cancel.
    struct Question {
        QList<Tab*> about;
        int answer = 0;
    };
    const auto questionsFor = [&](const QList<Tab*>& closing) {
        QList<Question> asked;
        Question files;
        for (Tab* tab : closing) {
            if (!tab->isMerge && tab->unsaved())
                files.about.append(tab);
        }
        if (!files.about.isEmpty())
            asked.append(files);
        for (Tab* tab : closing) {
            if (tab->isMerge && tab->unsaved())
                asked.append(Question { { tab }, 0 });
        }
        return asked;
    };
    // Draws the answers, queues their button titles and ends the list at the first cancel.
    const auto drawAnswers = [&](QList<Question>& asked) {
        for (qsizetype index = 0; index < asked.size(); ++index) {
            Question& question = asked[index];
            question.answer = below(3);
            const bool merge = question.about.first()->isMerge;
            const bool several = question.about.size() > 1;
            alerts.answers.append(question.answer == 2 ? QStringLiteral("Cancel")
                    : merge ? (question.answer == 0 ? QStringLiteral("Save and Finish Merge") : QStringLiteral("Abort Merge"))
                    : question.answer == 0 ? (several ? QStringLiteral("Save All") : QStringLiteral("Save"))
                                           : (several ? QStringLiteral("Discard All") : QStringLiteral("Discard")));
            if (question.answer == 2) {
                asked.resize(index + 1);
                break;
            }
        }
    };
    const auto describe = [](const QList<Question>& asked) {
        QStringList said;
        for (const Question& question : asked) {
            QStringList names;
            for (const Tab* tab : question.about)
                names.append(tab->name());
            said.append(names.join(u'+') + u'=' + QStringList { "save", "discard", "cancel" }[question.answer]);
        }
        return said.isEmpty() ? QStringLiteral("nothing asked") : said.join(QStringLiteral(", "));
    };
    // Checks the questions shown from `index` on and settles their answers: what was saved is on disk.
    // Answers whether the closing goes on.
    const auto settle = [&](const QList<Question>& asked, qsizetype index) -> bool {
        EXPECT_EQ(alerts.shown.size(), index + asked.size()) << replay();
        bool goesOn = true;
        for (const Question& question : asked) {
            if (alerts.shown.size() > index) {
                const Alert& shown = alerts.shown[index];
                for (const Tab* tab : question.about)
                    EXPECT_TRUE(shown.messageText.contains(tab->name()) || shown.informativeText.contains(tab->name()))
                        << tab->name().toStdString() << " not named\n" << replay();
                EXPECT_NE(AlertPresenter::returnButton(shown), shown.destructiveButton) << replay();
            }
            ++index;
            for (Tab* tab : question.about) {
                if (question.answer != 0)
                    continue;
                tab->disk = tab->typed;
                tab->lastWord.clear();
                tab->cleanSaved = true;
                tab->savedOnce = tab->savedOnce || tab->isMerge;
            }
            goesOn = goesOn && question.answer != 2;
        }
        return goesOn;
    };
    const auto closeTabs = [&](const QList<Tab*>& closing) {
        for (Tab* tab : closing) {
            tab->open = false;
            for (auto& [store, ids] : order)
                ids.removeAll(tab->tabID);
        }
    };
    const auto allTabs = [&] {
        QList<Tab*> all;
        for (const ComparisonWindows::Workspace& any : registry.workspaces())
            all += tabsOf(any->store());
        return all;
    };

    // Closes one tab with its close button, answering with `answer`; `during` runs the close (it lets
    // a held save go meanwhile). A merge tab among others asks in its window, the only tab of a window
    // closes the window and asks as the window does.
    const auto closeOne = [&](Tab& tab, const std::function<void(const std::function<void()>&)>& during) {
        MainWindow* holder = windowHoldingTab(tab.tabID);
        ASSERT_TRUE(holder) << replay();
        const bool onlyTab = holder->store().tabs().size() == 1;
        const qsizetype before = alerts.shown.size();
        alerts.answers.clear();
        if (onlyTab || !tab.isMerge) {
            QList<Question> asked = questionsFor({ &tab });
            drawAnswers(asked);
            history.append(QStringLiteral("close the tab of %1: %2").arg(tab.name(), describe(asked)));
            during([&] { holder->closing().closeTab(tab.tabID); });
            if (settle(asked, before))
                closeTabs({ &tab });
            return;
        }
        // The window's own dialog, answered once it is up (after the save the close waited for).
        const int answer = below(3);
        const bool asks = tab.unsaved();
        history.append(QStringLiteral("close the merge tab of %1, %2").arg(tab.name(),
            asks ? QStringList { "save", "abort", "cancel" }[answer] : QStringLiteral("nothing asked")));
        during([&] { holder->closing().closeTab(tab.tabID); });
        EXPECT_EQ(dialogs.hasOpenDialog(), asks) << replay();
        EXPECT_EQ(alerts.shown.size(), before) << replay();
        if (!dialogs.hasOpenDialog()) {
            if (!asks)
                closeTabs({ &tab });
            return;
        }
        EXPECT_NE(AlertPresenter::returnButton(dialogs.opened.last()), dialogs.opened.last().destructiveButton);
        dialogs.answerOpenDialog(QStringList { "Save and Finish Merge", "Abort Merge", "Cancel" }[answer]);
        if (answer == 0) {
            tab.disk = tab.typed;
            tab.cleanSaved = true;
            tab.savedOnce = true;
        }
        if (answer != 2)
            closeTabs({ &tab });
        EXPECT_TRUE(waitUntil([&] { return (SessionStore::storeHoldingTab(tab.tabID) == nullptr) == (answer != 2); }))
            << replay();
    };
    // "Close Other Tabs", or the window's close, answered.
    const auto closeMany = [&](MainWindow& holder, const QList<Tab*>& closing, bool wholeWindow,
                               const std::function<void(const std::function<void()>&)>& during) {
        QList<Question> asked = questionsFor(closing);
        alerts.answers.clear();
        drawAnswers(asked);
        const qsizetype before = alerts.shown.size();
        history.append(QStringLiteral("%1 of window %2: %3")
                           .arg(wholeWindow ? QStringLiteral("close") : QStringLiteral("close the other tabs"))
                           .arg(windowIndex(&holder))
                           .arg(describe(asked)));
        QList<QUuid> ids;
        for (const Tab* tab : closing)
            ids.append(tab->tabID);
        during([&] {
            if (wholeWindow)
                holder.close();
            else
                holder.closing().requestCloseTabs(ids);
        });
        if (settle(asked, before))
            closeTabs(closing);
    };
    // Quits, every window asked in its order; a cancel closes nothing.
    const auto quitAnswered = [&](const std::function<void(const std::function<void()>&)>& during) {
        QList<Question> asked;
        for (const ComparisonWindows::Workspace& any : registry.workspaces())
            asked += questionsFor(tabsOf(any->store()));
        alerts.answers.clear();
        drawAnswers(asked);
        const qsizetype before = alerts.shown.size();
        history.append(QStringLiteral("quit: %1").arg(describe(asked)));
        std::optional<bool> answer;
        during([&] { answer = quitAsked(); });
        const bool agreed = settle(asked, before);
        EXPECT_EQ(answer, agreed) << replay();
        if (agreed)
            closeTabs(allTabs());
    };
    const auto directly = [](const std::function<void()>& act) { act(); };

    // Once the saves landed and the comparisons settled: disk, windows, panes, flags, answers, models.
    const auto check = [&] {
        for (const Tab& tab : tabs) {
            const std::shared_ptr<void> model = tab.model.lock();
            if (!model || !tab.open)
                continue;
            if (tab.isMerge) {
                EXPECT_TRUE(mergeSaveEnded(tab.sessionID)) << replay();
                continue;
            }
            const auto file = std::dynamic_pointer_cast<FileDiffViewModel>(std::static_pointer_cast<CachedFileModel>(model));
            ASSERT_TRUE(file);
            EXPECT_TRUE(waitUntil([&] { return file->isTornDown() || settled(*file); })) << replay();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const Tab& tab : tabs) {
            EXPECT_EQ(read(tab.file), tab.disk) << tab.name().toStdString() << "\n" << replay();
            if (!tab.open) {
                EXPECT_EQ(closedSessions[tab.sessionID], 1) << tab.name().toStdString() << "\n" << replay();
                if (tab.isMerge)
                    EXPECT_EQ(closedAsSavedMerge[tab.sessionID], tab.savedOnce) << tab.name().toStdString() << "\n" << replay();
                EXPECT_TRUE(waitUntil([&] { return tab.model.expired(); }))
                    << "the closed " << tab.name().toStdString() << "'s model is still kept\n" << replay();
                continue;
            }
            EXPECT_EQ(closedSessions.count(tab.sessionID), 0u) << replay();
            EXPECT_FALSE(tab.model.expired()) << tab.name().toStdString() << "\n" << replay();
            EXPECT_TRUE(waitUntil([&] { return modelUnsaved(tab) == tab.unsaved(); }, 5000))
                << tab.name().toStdString() << " unsaved: " << tab.unsaved() << "\n" << replay();
        }
        for (const ComparisonWindows::Workspace& workspace : registry.workspaces()) {
            QList<QUuid> ids;
            for (const SessionTab& each : workspace->store().tabs())
                ids.append(each.id);
            EXPECT_EQ(ids, storeOrder(workspace->store())) << replay();
            const std::optional<SessionTab> active = workspace->store().activeTab();
            MainWindow* shown = windowOf(workspace->store());
            const Tab* tab = active ? tabOf(active->id) : nullptr;
            if (!shown || !tab)
                continue;
            DiffTextView* pane = editedPane(*shown, *tab, false);
            ASSERT_TRUE(pane) << tab->name().toStdString() << "\n" << replay();
            EXPECT_EQ(pane->text().toUtf8(), tab->typed) << tab->name().toStdString() << "\n" << replay();
        }
    };

    ASSERT_TRUE(openTab(*window, false));
    for (int step = 0; step < steps && !HasFatalFailure(); ++step) {
        QList<MainWindow*> shown = shownWindows();
        if (shown.isEmpty()) {
            registry.openNewWindow();
            shown = shownWindows();
            ASSERT_FALSE(shown.isEmpty()) << replay();
            history.append(QStringLiteral("new window"));
        }
        const QList<Tab*> open = openTabs();
        const int kind = open.isEmpty() ? 0 : below(24);
        if (kind <= 2) {
            ASSERT_TRUE(openTab(*shown[below(static_cast<int>(shown.size()))], below(3) == 0)) << replay();
        } else if (kind <= 6) {
            ASSERT_TRUE(typeInto(*open[below(static_cast<int>(open.size()))])) << replay();
        } else if (kind <= 13) {
            // A save, held at one of its steps while the user acts in the window.
            Tab& saved = *open[below(static_cast<int>(open.size()))];
            if (!saved.unsaved())
                ASSERT_TRUE(typeInto(saved)) << replay();
            MainWindow* holder = windowHoldingTab(saved.tabID);
            ASSERT_TRUE(holder) << replay();
            holder->store().activateTab(saved.tabID);
            DiffTextView* pane = editedPane(*holder, saved, false);
            ASSERT_TRUE(pane) << replay();
            const SaveStep heldAt = heldSteps[static_cast<std::size_t>(below(static_cast<int>(heldSteps.size())))];
            std::optional<SaveHold> hold(std::in_place, saved.file, heldAt);
            history.append(QStringLiteral("save %1 held at step %2").arg(saved.name()).arg(int(heldAt)));
            if (saved.isMerge) {
                MergeView* view = mergeViewIn(*holder, false, saved.sessionID);
                ASSERT_TRUE(view) << replay();
                view->requestSave();
            } else {
                FileDiffView* view = viewIn(*holder, saved.sessionID);
                ASSERT_TRUE(view) << replay();
                view->model().startSave(DiffPane::left, ChangedFileSave::refuse);
            }
            ASSERT_TRUE(hold->reached()) << replay();
            saved.disk = saved.typed;
            // The comparison made again from what was saved starts a new history.
            saved.lastWord.clear();
            saved.cleanSaved = true;
            saved.savedOnce = saved.savedOnce || saved.isMerge;
            if (below(3) == 0) {
                const QString word = QStringLiteral("d%1 ").arg(++words);
                typeAt(pane, 0, word);
                saved.typed = word.toUtf8() + saved.typed;
                saved.lastWord = word.toUtf8();
                saved.cleanSaved = false;
                history.append(QStringLiteral("type \"%1\" during the save").arg(word));
            }
            const auto releasing = [&](const std::function<void()>& act) { hold->releaseDuring(act); };
            SessionStore& source = holder->store();
            switch (below(6)) {
            case 0: {
                history.append(QStringLiteral("move its tab to a new window"));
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
                QList<QUuid>& ids = storeOrder(target->store());
                const int index = below(static_cast<int>(ids.size()) + 2);
                history.append(QStringLiteral("move its tab into window %1 at %2").arg(windowIndex(target)).arg(index));
                storeOrder(source).removeAll(saved.tabID);
                ids.insert(std::min<qsizetype>(index, ids.size()), saved.tabID);
                registry.moveTab(saved.tabID, source, *target->workspace(), index);
                break;
            }
            case 2: {
                // Another tab of the window closes; saving it waits behind the held save on the one
                // save thread, so the save is let go as it is closed.
                QList<Tab*> others = tabsOf(source);
                others.removeAll(&saved);
                if (!others.isEmpty())
                    closeOne(*others[below(static_cast<int>(others.size()))], releasing);
                break;
            }
            default:
                break;
            }
            // Closing the saved tab, its window, its other tabs, or quitting waits for the save: it is
            // let go meanwhile.
            if (MainWindow* now = windowHoldingTab(saved.tabID)) {
                switch (below(9)) {
                case 0:
                    closeOne(saved, releasing);
                    break;
                case 1:
                    closeMany(*now, tabsOf(now->store()), true, releasing);
                    break;
                case 2: {
                    QList<Tab*> others = tabsOf(now->store());
                    others.removeAll(&saved);
                    if (!others.isEmpty())
                        closeMany(*now, others, false, releasing);
                    break;
                }
                case 3:
                    quitAnswered(releasing);
                    break;
                default:
                    break;
                }
            }
            hold.reset();
        } else if (kind == 15) {
            // The last word typed into a two-file comparison undone and redone: its history came
            // through whatever happened to the tab since (moves, cancelled closes, another tab's
            // save), and the comparison is unsaved exactly when its pane is not what the file holds.
            QList<Tab*> undoable;
            for (Tab* tab : open) {
                if (!tab->isMerge && !tab->lastWord.isEmpty() && tab->typed.startsWith(tab->lastWord))
                    undoable.append(tab);
            }
            if (!undoable.isEmpty()) {
                Tab& tab = *undoable[below(static_cast<int>(undoable.size()))];
                MainWindow* holder = windowHoldingTab(tab.tabID);
                ASSERT_TRUE(holder) << replay();
                holder->store().activateTab(tab.tabID);
                DiffTextView* pane = editedPane(*holder, tab, false);
                ASSERT_TRUE(pane) << replay();
                const QByteArray before = tab.typed.mid(tab.lastWord.size());
                history.append(QStringLiteral("undo and redo \"%1\" in %2").arg(QString::fromUtf8(tab.lastWord), tab.name()));
                ASSERT_TRUE(stepHistoryTo(pane, QString::fromUtf8(before), true)) << replay();
                EXPECT_TRUE(waitUntil([&] { return modelUnsaved(tab) == (before != tab.disk); })) << replay();
                ASSERT_TRUE(stepHistoryTo(pane, QString::fromUtf8(tab.typed), false)) << replay();
            }
        } else if (kind == 14) {
            Tab& moved = *open[below(static_cast<int>(open.size()))];
            MainWindow* holder = windowHoldingTab(moved.tabID);
            ASSERT_TRUE(holder) << replay();
            QList<QUuid>& ids = storeOrder(holder->store());
            const qsizetype from = ids.indexOf(moved.tabID);
            const int to = below(static_cast<int>(ids.size()) + 1);
            history.append(QStringLiteral("reorder %1 from %2 to %3").arg(moved.name()).arg(from).arg(to));
            holder->store().moveTab(from, to);
            const qsizetype destination = to > from ? to - 1 : to;
            if (destination != from && to != from + 1)
                ids.move(from, destination);
        } else if (kind <= 17) {
            closeOne(*open[below(static_cast<int>(open.size()))], directly);
        } else if (kind == 18) {
            Tab& target = *open[below(static_cast<int>(open.size()))];
            MainWindow* holder = windowHoldingTab(target.tabID);
            ASSERT_TRUE(holder) << replay();
            if (below(2) == 0) {
                closeMany(*holder, tabsOf(holder->store()), true, directly);
            } else {
                QList<Tab*> others = tabsOf(holder->store());
                others.removeAll(&target);
                if (!others.isEmpty())
                    closeMany(*holder, others, false, directly);
            }
        } else if (kind == 19) {
            quitAnswered(directly);
        } else {
            Tab& moved = *open[below(static_cast<int>(open.size()))];
            MainWindow* holder = windowHoldingTab(moved.tabID);
            ASSERT_TRUE(holder) << replay();
            storeOrder(holder->store()).removeAll(moved.tabID);
            history.append(QStringLiteral("move %1 to a new window").arg(moved.name()));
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

// A merge saved, from its window or with "Save and Finish Merge" in the window's "Finish this merge?"
// dialog, while the save is held at each step and meanwhile its tab is moved to a new window or into
// another one, switched away from, closed (again), its window closed, or the application quit. The
// output holds the merged result, the merge counts as saved in the window that holds it, nothing more
// is asked, and when its tab closes (then or later) its session ends exactly once, as a saved merge:
// the waiting merge tool is answered "merged" once. A merge closed with "Abort Merge" is answered
// "aborted", its output not written.
TEST_F(ClosingATabOrWindowWhileWorkRuns, AMergeSavedWhileItsTabMovesOrClosesIsAnsweredOnceAsSaved)
{
    enum class Act { moveToNewWindow, moveIntoAnotherWindow, switchAway, closeTab, closeWindow, quit };
    const std::pair<Act, const char*> acts[] = { { Act::moveToNewWindow, "moved to a new window" },
        { Act::moveIntoAnotherWindow, "moved into another window" }, { Act::switchAway, "switched away from" },
        { Act::closeTab, "its tab closed" }, { Act::closeWindow, "its window closed" }, { Act::quit, "quit" } };
    int merge = 0;
    for (const bool fromDialog : { false, true }) {
        for (const auto& [act, actName] : acts) {
            for (const SaveStep step : heldSteps) {
                SCOPED_TRACE(QStringLiteral("%1, held at %2, %3")
                                 .arg(fromDialog ? "Save and Finish Merge" : "saved from the window")
                                 .arg(int(step))
                                 .arg(QLatin1String(actName))
                                 .toStdString());
                ++merge;
                const OpenedMerge opened = openMergeInNewWindow(QStringLiteral("out%1").arg(merge));
                ASSERT_TRUE(opened.view);
                const ComparisonWindows::Workspace& home = opened.home;
                MainWindow* homeWindow = opened.window;
                const QUuid& sessionID = opened.sessionID;
                const QUuid& tabID = opened.tabID;
                const ComparisonWindows::Workspace other = registry.openNewWindow();
                ASSERT_TRUE(windowOf(other->store()));
                other->store().openBlankTab();
                ASSERT_EQ(opened.view->model().unresolvedCount(), 0);
                alerts.shown.clear();
                dialogs.opened.clear();
                if (fromDialog) {
                    homeWindow->closing().closeTab(tabID);
                    ASSERT_TRUE(dialogs.hasOpenDialog());
                }
                std::optional<bool> quitAnswer;
                {
                    SaveHold hold(opened.output, step);
                    if (fromDialog)
                        dialogs.answerOpenDialog(QStringLiteral("Save and Finish Merge"));
                    else
                        opened.view->requestSave();
                    ASSERT_TRUE(hold.reached());
                    switch (act) {
                    case Act::moveToNewWindow:
                        ASSERT_TRUE(registry.moveTabToNewWindow(tabID, home->store(), std::nullopt));
                        break;
                    case Act::moveIntoAnotherWindow:
                        registry.moveTab(tabID, home->store(), *other, 0);
                        break;
                    case Act::switchAway:
                        home->store().activateTab(home->store().tabs().last().id);
                        break;
                    case Act::closeTab:
                        hold.releaseDuring([&] { homeWindow->closing().closeTab(tabID); });
                        break;
                    case Act::closeWindow:
                        hold.releaseDuring([&] { homeWindow->close(); });
                        break;
                    case Act::quit:
                        hold.releaseDuring([&] { quitAnswer = quitAsked(); });
                        break;
                    }
                }
                ASSERT_TRUE(mergeSaveEnded(sessionID));
                QCoreApplication::processEvents();
                EXPECT_EQ(read(opened.output), QByteArray("A\nb\nC\n"));
                EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.value(0).messageText.toStdString();
                EXPECT_EQ(dialogs.opened.size(), fromDialog ? 1 : 0);
                if (act == Act::quit)
                    EXPECT_EQ(quitAnswer, true);
                if (SessionStore* holder = SessionStore::storeHoldingTab(tabID)) {
                    EXPECT_TRUE(holder->isSavedMerge(sessionID));
                    EXPECT_EQ(closedSessions.count(sessionID), 0u);
                    MainWindow* holding = windowOf(*holder);
                    ASSERT_TRUE(holding);
                    holding->closing().closeTab(tabID);
                    EXPECT_TRUE(waitUntil([&] { return SessionStore::storeHoldingTab(tabID) == nullptr; }));
                }
                EXPECT_EQ(closedSessions[sessionID], 1);
                EXPECT_EQ(closedAsSavedMerge[sessionID], true) << "the merge tool is told the merge was not finished";
                EXPECT_TRUE(alerts.shown.isEmpty());
                EXPECT_EQ(dialogs.opened.size(), fromDialog ? 1 : 0) << "a saved merge is not asked about";
                // The windows of this case go; the next case opens its own.
                closeOtherWindows();
            }
        }
    }

    // Never saved, closed with "Abort Merge": answered "aborted", nothing written.
    const OpenedMerge aborted = openMergeInNewWindow(QStringLiteral("aborted"));
    ASSERT_TRUE(aborted.view);
    const QUuid& sessionID = aborted.sessionID;
    const QUuid& tabID = aborted.tabID;
    const QString& output = aborted.output;
    aborted.window->closing().closeTab(tabID);
    ASSERT_TRUE(dialogs.hasOpenDialog());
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
            // Latin-1 on the local side; the remote side's euro sign is more than it holds.
            const OpenedMerge opened
                = openMergeInNewWindow(QStringLiteral("u%1").arg(merge), "a\nB\xE9\nc\n", "a\nB\xE2\x82\xAC\nc\n", QByteArray("as it was\n"));
            ASSERT_TRUE(opened.view);
            const ComparisonWindows::Workspace& home = opened.home;
            const QUuid& tabID = opened.tabID;
            const QString& output = opened.output;
            MergeView* view = opened.view;
            const ComparisonWindows::Workspace other = registry.openNewWindow();
            ASSERT_TRUE(windowOf(other->store()));
            other->store().openBlankTab();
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

// A comparison whose files are still being read (the read that decides its view held) when its tab
// is closed, moved to a new window, or switched away from, beside a comparison read at once: once the
// read ends, each window shows the comparison of its active tab, never the held one in another's
// place; a closed one's session ends once and no model is made for it; a moved one shows in its new
// window.
TEST_F(ClosingATabOrWindowWhileWorkRuns, AComparisonStillBeingReadNeverShowsInAnotherTab)
{
    enum class Act { closeIt, moveIt, switchAway };
    const std::pair<Act, const char*> acts[] = { { Act::closeIt, "closed" }, { Act::moveIt, "moved to a new window" },
        { Act::switchAway, "switched away from" } };
    auto released = std::make_shared<std::atomic<bool>>(true);
    auto heldPath = std::make_shared<QString>();
    ModelFactories factories = registry.models().factories();
    factories.isImage = [released, heldPath](const QString& path) {
        while (path == *heldPath && !released->load())
            QThread::msleep(2);
        return false;
    };
    registry.models().setFactories(factories);
    int round = 0;
    for (const auto& [act, actName] : acts) {
        SCOPED_TRACE(actName);
        ++round;
        const ComparisonWindows::Workspace home = registry.openNewWindow();
        MainWindow* homeWindow = windowOf(home->store());
        ASSERT_TRUE(homeWindow);
        const QString beside = write(QStringLiteral("beside%1.txt").arg(round), "one\n");
        home->store().open(ComparisonRequest::fileDiff(beside, write(QStringLiteral("beside%1b.txt").arg(round), "1\n")), {}, false);
        const QUuid besideSession = home->store().activeSession()->id;
        const QUuid besideTab = home->store().activeTab()->id;
        ASSERT_TRUE(viewIn(*homeWindow, besideSession));

        const QString held = write(QStringLiteral("held%1.txt").arg(round), "held\n");
        *heldPath = held;
        released->store(false);
        home->store().openBlankTab();
        home->store().open(ComparisonRequest::fileDiff(held, write(QStringLiteral("held%1b.txt").arg(round), "other\n")), {}, false);
        const QUuid heldSession = home->store().activeSession()->id;
        const QUuid heldTab = home->store().activeTab()->id;
        ASSERT_EQ(homeWindow->content()->objectName(), QStringLiteral("tavlon.window.awaitingFiles"));
        MainWindow* movedTo = nullptr;
        switch (act) {
        case Act::closeIt:
            homeWindow->closing().closeTab(heldTab);
            break;
        case Act::moveIt: {
            const ComparisonWindows::Workspace made = registry.moveTabToNewWindow(heldTab, home->store(), std::nullopt);
            ASSERT_TRUE(made);
            movedTo = windowOf(made->store());
            ASSERT_TRUE(movedTo);
            break;
        }
        case Act::switchAway:
            home->store().activateTab(besideTab);
            break;
        }
        released->store(true);
        ASSERT_TRUE(viewIn(*homeWindow, besideSession)) << "the window shows its active tab's comparison";
        if (movedTo)
            EXPECT_TRUE(viewIn(*movedTo, heldSession));
        // Nothing of the held comparison shows in the first window.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (FileDiffView* view : homeWindow->findChildren<FileDiffView*>(QStringLiteral("tavlon.diff.view")))
            EXPECT_NE(view->model().session().id, heldSession);
        if (act == Act::closeIt) {
            EXPECT_EQ(closedSessions[heldSession], 1);
            EXPECT_TRUE(registry.models().modelsWithUnsavedEdits(heldSession).isEmpty());
        } else {
            EXPECT_EQ(closedSessions.count(heldSession), 0u);
        }
        if (act == Act::switchAway) {
            home->store().activateTab(heldTab);
            EXPECT_TRUE(viewIn(*homeWindow, heldSession));
        }
    }
}

} // namespace
} // namespace tavlon::testing
