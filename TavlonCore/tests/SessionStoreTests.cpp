/*
 * Drives the tab and session store through its public calls and checks the open tabs with their
 * active tab, the recent comparisons, and the history folder that holds copied inputs. The fixture
 * gives each test a new temporary folder with one settings file and one recents list; further
 * stores made from it share that list and the history path, as several windows would. Change
 * signals are counted to tell a call that changed something from one that did not. Remembering a
 * temporary pair copies it on the work pool and records it later, so those tests wait for the
 * entry, or drain the pool and then the event loop, before they look.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>
#include <QtCore/QCoreApplication>

#include <algorithm>
#include <memory>
#include <vector>

#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

using namespace tavlon;
using tavlon::testing::waitUntil;

namespace {

// Collects the messages of the "Tabs" logging category while it lives.
class TabsLog {
public:
    // Qt has one message handler for the whole process. While this object lives, messages of other
    // categories are dropped, since the handler passes nothing on to the one it displaced.
    TabsLog()
    {
        // The list is static and outlives the object, so lines caught by an earlier instance have
        // to go first.
        lines().clear();
        // The handler is a plain function pointer, so the lambda can capture nothing and has to
        // reach the list through the static function.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (QByteArray(context.category) == "dev.hollowmere.tavlon.Tabs")
                lines().append(message);
        });
    }
    // Puts back the handler found at construction. Nested instances therefore have to end in
    // reverse order, or a handler already replaced would come back.
    ~TabsLog() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler previous_;
};

// Counts the store's change signals.
struct Signals {
    // The lambdas are called directly, so the counts are up to date as soon as the store's call
    // returns. They hold this object's address and the connections last as long as the store, so a
    // counter must not be moved or copied and should be there whenever the store emits.
    explicit Signals(SessionStore& store)
    {
        QObject::connect(&store, &SessionStore::tabsChanged, [this] { ++tabs; });
        QObject::connect(&store, &SessionStore::activeTabChanged, [this] { ++active; });
    }
    int tabs = 0;
    int active = 0;
};

// Equal numbers give equal requests and different numbers different ones, which is what the tests
// for reuse rely on. files(3) compares /work/a3.txt with /work/b3.txt; no test here creates those
// files.
ComparisonRequest files(int n)
{
    return ComparisonRequest::fileDiff(QStringLiteral("/work/a%1.txt").arg(n), QStringLiteral("/work/b%1.txt").arg(n));
}

// Members are built in the order they are declared and destroyed in reverse. The recents refer to
// the settings and the store shares the recents, so changing the order of the fields would let one
// be used before it exists.
class SessionStoreTest : public ::testing::Test {
protected:
    // Each store gets its own HistoryStore object, but over the same directory, and the same
    // recents object. Two stores from here thus see each other's recorded entries and copies while
    // keeping separate tabs.
    std::unique_ptr<SessionStore> makeStore()
    {
        return std::make_unique<SessionStore>(recents_, HistoryStore(historyDirectory()));
    }
    QString historyDirectory() const { return folder_.filePath("History"); }

    // A store with one tab per request, the last one active; returns the tab ids.
    QList<QUuid> fill(SessionStore& store, int count)
    {
        QList<QUuid> ids;
        // Each request is new to the store, so each call adds a tab at the end and back() is the
        // one just made. present is used because it leaves the recents empty for the test that
        // follows.
        for (int n = 0; n < count; ++n) {
            store.present(files(n));
            ids.append(store.tabs().back().id);
        }
        return ids;
    }
    static QList<QUuid> tabIDs(const SessionStore& store)
    {
        QList<QUuid> ids;
        for (const SessionTab& tab : store.tabs())
            ids.append(tab.id);
        return ids;
    }

    tavlon::testing::TempFolder folder_;
    std::unique_ptr<QSettings> settings_ = UserDefaults::open(folder_.filePath("dev.hollowmere.tavlon.json"));
    std::shared_ptr<RecentComparisons> recents_ = std::make_shared<RecentComparisons>(*settings_);
    std::unique_ptr<SessionStore> store_ = makeStore();
};

} // namespace

TEST_F(SessionStoreTest, OpeningAnOpenRequestActivatesItsTabAndKeepsTheSession)
{
    SessionStore& store = *store_;
    const auto labels = ComparisonLabels::make("Before", "After", "Mine");
    // The first opening gets labels, watching and origins that all differ from what the second
    // opening passes or defaults to, so overwriting any of them would show.
    const QUuid first
        = store.openUnrecorded(files(1), labels, true, { SideOrigin::materialized, SideOrigin::snapshot });
    const QUuid firstTab = store.tabs().front().id;
    // A second tab has to be active before the first request is opened again; otherwise there
    // would be no switch to count.
    store.open(files(2));
    ASSERT_EQ(store.tabs().size(), 2);

    Signals counted(store);
    EXPECT_EQ(store.open(files(1), ComparisonLabels::make("Other"), false), first);
    EXPECT_EQ(store.tabs().size(), 2);
    EXPECT_EQ(store.activeTabID(), firstTab);
    EXPECT_EQ(store.activeSessionID(), first);
    const ComparisonSession kept = *store.activeSession();
    EXPECT_EQ(kept.labels, labels);
    EXPECT_TRUE(kept.startsWatching);
    EXPECT_EQ(kept.origins, (SideOrigins { SideOrigin::materialized, SideOrigin::snapshot }));
    // No tab was added or altered, so only the active tab signal fires.
    EXPECT_EQ(counted.tabs, 0);
    EXPECT_EQ(counted.active, 1);
    // The opening is still recorded, with the labels it was given.
    EXPECT_EQ(recents_->items().front().request, files(1));
    EXPECT_EQ(recents_->items().front().labels, ComparisonLabels::make("Other"));
}

TEST_F(SessionStoreTest, OpeningFillsTheActiveBlankTabOrAppends)
{
    SessionStore& store = *store_;
    const QUuid blank = store.openBlankTab();
    EXPECT_EQ(store.openBlankTab(), blank) << "a blank active tab is reused";
    ASSERT_EQ(store.tabs().size(), 1);

    const QUuid session = store.open(files(1), ComparisonLabels::make("L", "R"), true);
    ASSERT_EQ(store.tabs().size(), 1);
    EXPECT_EQ(store.tabs().front().id, blank);
    EXPECT_EQ(store.activeTabID(), blank);
    const ComparisonSession& filled = *store.tabs().front().session;
    EXPECT_EQ(filled.id, session);
    EXPECT_EQ(filled.labels, ComparisonLabels::make("L", "R"));
    EXPECT_TRUE(filled.startsWatching);
    EXPECT_EQ(filled.origins, SideOrigins::userNamed());
    EXPECT_FALSE(filled.customName);
    EXPECT_FALSE(filled.accent);
    EXPECT_EQ(recents_->items().size(), 1);
    EXPECT_FALSE(recents_->items().front().isSnapshot);

    // A blank tab that is not active stays blank: the new session gets a tab at the end.
    const QUuid secondBlank = store.openBlankTab();
    ASSERT_NE(secondBlank, blank);
    // Tab numbers count from one, so this picks the filled tab at index 0 and leaves the blank one
    // at index 1 inactive. Without it the next opening would fill the blank tab.
    store.activateTab(1);
    const QUuid appended = store.open(files(2));
    ASSERT_EQ(store.tabs().size(), 3);
    EXPECT_TRUE(store.tabs()[1].isEmpty());
    EXPECT_EQ(store.tabs().back().session->id, appended);
    EXPECT_EQ(store.activeTabID(), store.tabs().back().id);
    EXPECT_EQ(store.sessions().size(), 2);
}

TEST_F(SessionStoreTest, OpenUnrecordedAndPresentLeaveTheRecentsAlone)
{
    SessionStore& store = *store_;
    // The two sides differ, so the comparison below would also catch the origins being swapped.
    const SideOrigins origins { SideOrigin::placeholder, SideOrigin::userNamed };
    store.openUnrecorded(files(1), {}, false, origins);
    store.present(files(2));
    EXPECT_TRUE(recents_->items().isEmpty());
    EXPECT_EQ(store.sessions().front().origins, origins);
}

TEST_F(SessionStoreTest, TheDestinationHookChoosesTheStore)
{
    auto other = makeStore();
    QList<ComparisonRequest> asked;
    // The hook sends only files(1) elsewhere and notes each question. The expected list at the end
    // therefore proves two things: open and openUnrecorded each ask once, and files(3), which was
    // presented, was not asked about.
    store_->setDestinationForRequest([&](const ComparisonRequest& request) -> SessionStore* {
        asked.append(request);
        return request == files(1) ? other.get() : nullptr;
    });

    const QUuid there = store_->open(files(1));
    EXPECT_TRUE(store_->tabs().isEmpty());
    ASSERT_EQ(other->sessions().size(), 1);
    EXPECT_EQ(other->sessions().front().id, there);
    EXPECT_EQ(recents_->items().size(), 1) << "recorded once, in the shared list";

    // A null answer keeps the request in the asking store; present never asks.
    const QUuid here = store_->openUnrecorded(files(2), {}, false, SideOrigins::userNamed());
    EXPECT_EQ(store_->activeSessionID(), here);
    store_->present(files(3));
    EXPECT_EQ(asked, (QList<ComparisonRequest> { files(1), files(2) }));
    // The lookup is static and covers all living stores, so it finds a session whichever store was
    // asked to open it.
    EXPECT_EQ(SessionStore::storeHoldingSession(there), other.get());
    EXPECT_EQ(SessionStore::storeHoldingTab(store_->tabs().front().id), store_.get());
}

TEST_F(SessionStoreTest, ClosingPicksTheTabThatMovesIntoThePlace)
{
    struct Case {
        int active;
        int closed;
        int expectedActive; // index in the original list
    };
    // Case { 1, 1, 2 }: closing tab 1 leaves tabs 0 and 2, and tab 2 now stands at index 1, so it
    // becomes active. In { 2, 2, 1 } nothing moves into index 2, so the new last tab is taken. In
    // { 2, 0, 2 } the active tab slides from index 2 to 1 but keeps its id, which is why ids are
    // compared and not positions.
    const Case cases[] = {
        { 1, 1, 2 }, // middle active: its right neighbour
        { 2, 2, 1 }, // last active: the new last tab
        { 0, 2, 0 }, // another tab closed: the active tab stays
        { 2, 0, 2 },
    };
    for (const Case& c : cases) {
        auto store = makeStore();
        const QList<QUuid> ids = fill(*store, 3);
        store->activateTab(ids[c.active]);
        store->closeTab(ids[c.closed]);
        EXPECT_EQ(store->tabs().size(), 2);
        EXPECT_EQ(store->activeTabID(), ids[c.expectedActive]) << c.active << " " << c.closed;
    }
}

TEST_F(SessionStoreTest, ClosingTheOnlyTabRunsTheHookWhileTheMarksStand)
{
    SessionStore& store = *store_;
    const QUuid session = store.present(files(1));
    store.markMergeSaved(session);
    store.markExternalFolderSession(session);
    std::vector<std::pair<ComparisonSession, bool>> closed;
    // The order matters to whoever installs the hook: the tab leaves and the active id is cleared,
    // then the hook runs, and only afterwards are the marks dropped. A hook can thus still ask
    // whether the session was a saved merge. The session is copied here because the reference is
    // only known to be good during the call.
    store.setOnSessionClosed([&](const ComparisonSession& s) {
        EXPECT_TRUE(store.tabs().isEmpty()) << "the tab has already left";
        EXPECT_FALSE(store.activeTabID());
        closed.emplace_back(s, store.isSavedMerge(s.id) && store.isExternalFolderSession(s.id));
    });

    Signals counted(store);
    store.closeSession(session);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].first.id, session);
    EXPECT_TRUE(closed[0].second);
    EXPECT_TRUE(store.tabs().isEmpty());
    EXPECT_FALSE(store.activeTabID());
    EXPECT_FALSE(store.isSavedMerge(session));
    EXPECT_FALSE(store.isExternalFolderSession(session));
    EXPECT_EQ(counted.tabs, 1);
    EXPECT_EQ(counted.active, 1);

    // Unknown ids and blank tabs call nothing.
    store.closeTab(QUuid::createUuid());
    store.closeSession(QUuid::createUuid());
    // A blank tab holds no session, so closing it removes the tab without reaching the hook.
    store.closeTab(store.openBlankTab());
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_TRUE(store.tabs().isEmpty());
}

TEST_F(SessionStoreTest, ReplacingKeepsTheTabNameAndAccentAndStopsWatching)
{
    SessionStore& store = *store_;
    // Watching is turned on here so that the replacement can be seen to start without it.
    const QUuid old = store.present(files(1), {}, true);
    const QUuid tab = store.tabs().front().id;
    // This makes the second tab active, so the check after replacing proves that the replaced tab
    // is brought forward too.
    store.present(files(2));
    store.renameTab(old, QStringLiteral("Review"));
    store.setAccent(TabAccent::green, old);
    store.markMergeSaved(old);
    store.markExternalFolderSession(old);

    std::vector<std::pair<QUuid, QUuid>> replaced;
    store.setOnSessionReplaced([&](const QUuid& from, const QUuid& to) {
        EXPECT_EQ(store.activeSessionID(), to) << "the new session is in place and active";
        replaced.emplace_back(from, to);
    });
    const auto labels = ComparisonLabels::make("new");
    const SideOrigins origins { SideOrigin::userNamed, SideOrigin::placeholder };
    const QUuid fresh = store.replace(old, files(3), labels, origins);

    ASSERT_EQ(store.tabs().size(), 2);
    EXPECT_EQ(store.activeTabID(), tab);
    const ComparisonSession& session = *store.tabs().front().session;
    EXPECT_EQ(session.id, fresh);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(session.request, files(3));
    EXPECT_EQ(session.labels, labels);
    EXPECT_EQ(session.origins, origins);
    EXPECT_FALSE(session.startsWatching);
    EXPECT_EQ(session.customName, QStringLiteral("Review"));
    EXPECT_EQ(session.accent, TabAccent::green);
    // The external folder mark is dropped and not handed to the new session, whereas the name and
    // accent pass over. Code that needs the mark on the new session has to set it again.
    EXPECT_FALSE(store.isExternalFolderSession(old));
    EXPECT_FALSE(store.isExternalFolderSession(fresh));
    EXPECT_TRUE(store.isSavedMerge(old)) << "the saved-merge set is left alone";
    EXPECT_EQ(replaced, (std::vector<std::pair<QUuid, QUuid>> { { old, fresh } }));
    // Replacing, like presenting, records nothing in the recents.
    EXPECT_TRUE(recents_->items().isEmpty());

    // A session no tab shows gets a new active tab, and the hook still hears of it.
    const QUuid gone = QUuid::createUuid();
    const QUuid appended = store.replace(gone, files(4), {}, SideOrigins::userNamed());
    ASSERT_EQ(store.tabs().size(), 3);
    EXPECT_EQ(store.activeSessionID(), appended);
    EXPECT_EQ(store.tabs().back().session->id, appended);
    EXPECT_EQ(replaced.back(), std::make_pair(gone, appended));
}

TEST_F(SessionStoreTest, MovingATabToAnotherStoreCarriesItsMarks)
{
    auto destination = makeStore();
    const QList<QUuid> ids = fill(*store_, 3);
    store_->activateTab(ids[1]);
    const QUuid session = store_->activeSessionID().value();
    store_->markMergeSaved(session);
    store_->markExternalFolderSession(session);
    store_->markJobMergeSession(session, { QStringLiteral("/r/f_LOCAL_7.txt") });
    // The destination's active tab is blank on purpose: opening a request would fill it, but a
    // moved tab keeps its own id and so has to be appended beside it.
    const QUuid blank = destination->openBlankTab();
    int closedCalls = 0;
    store_->setOnSessionClosed([&](const ComparisonSession&) { ++closedCalls; });

    store_->moveTab(ids[1], store_.get());
    EXPECT_EQ(tabIDs(*store_), ids) << "moving into the own store does nothing";

    Signals source(*store_);
    Signals target(*destination);
    store_->moveTab(ids[1], destination.get());
    EXPECT_EQ(tabIDs(*store_), (QList<QUuid> { ids[0], ids[2] }));
    EXPECT_EQ(store_->activeTabID(), ids[2]);
    EXPECT_EQ(tabIDs(*destination), (QList<QUuid> { blank, ids[1] })) << "appended after the blank tab";
    EXPECT_EQ(destination->activeTabID(), ids[1]);
    EXPECT_EQ(destination->activeSessionID(), session);
    EXPECT_TRUE(destination->isSavedMerge(session));
    EXPECT_TRUE(destination->isExternalFolderSession(session));
    EXPECT_FALSE(store_->isSavedMerge(session));
    EXPECT_FALSE(store_->isExternalFolderSession(session));
    EXPECT_TRUE(destination->isJobMergeSession(session));
    EXPECT_EQ(destination->jobMergeToolInputs(session), QStringList { QStringLiteral("/r/f_LOCAL_7.txt") });
    EXPECT_FALSE(store_->isJobMergeSession(session));
    EXPECT_EQ(SessionStore::storeHoldingSession(session), destination.get());
    // A move is not a close: the session lives on in the other store, so the closing hook stays
    // silent.
    EXPECT_EQ(closedCalls, 0);
    // Removing the tab and choosing its neighbour gives one signal of each kind in the source, and
    // appending and activating gives one of each in the destination.
    EXPECT_EQ(source.tabs, 1);
    EXPECT_EQ(source.active, 1);
    EXPECT_EQ(target.tabs, 1);
    EXPECT_EQ(target.active, 1);

    // A tab that is not active moves without touching the source's active tab.
    store_->moveTab(ids[0], destination.get());
    EXPECT_EQ(store_->activeTabID(), ids[2]);
    EXPECT_EQ(destination->activeTabID(), ids[0]);
}

TEST_F(SessionStoreTest, ReorderingLandsBeforeTheTabThatStoodAtTheDestination)
{
    struct Case {
        qsizetype from;
        qsizetype to;
        QList<int> expected;
    };
    // The destination is a gap in the order before the move. For { 0, 3 }, taking out tab 0 leaves
    // 1, 2, 3, and the gap before tab 3 is now index 2, giving 1, 2, 0, 3. Gaps 2 and 3 both touch
    // tab 2, so moving it there changes nothing. A destination out of range is clamped, -5 to the
    // front and 99 to the end, while a source out of range, 4 or -1, makes the call do nothing.
    const Case cases[] = {
        { 2, 3, { 0, 1, 2, 3 } },
        { 2, 2, { 0, 1, 2, 3 } },
        { 0, 3, { 1, 2, 0, 3 } },
        { 3, 0, { 3, 0, 1, 2 } },
        { 0, 4, { 1, 2, 3, 0 } },
        { 1, -5, { 1, 0, 2, 3 } },
        { 0, 99, { 1, 2, 3, 0 } },
        { 4, 0, { 0, 1, 2, 3 } },
        { -1, 0, { 0, 1, 2, 3 } },
    };
    for (const Case& c : cases) {
        auto store = makeStore();
        const QList<QUuid> ids = fill(*store, 4);
        store->activateTab(ids[1]);
        Signals counted(*store);
        store->moveTab(c.from, c.to);
        QList<QUuid> expected;
        for (int n : c.expected)
            expected.append(ids[n]);
        EXPECT_EQ(tabIDs(*store), expected) << c.from << " -> " << c.to;
        EXPECT_EQ(store->activeTabID(), ids[1]);
        // A move that leaves the order as it was must not notify, and the active tab is kept by
        // id, so its signal stays quiet even when its index changes.
        EXPECT_EQ(counted.tabs, expected == ids ? 0 : 1);
        EXPECT_EQ(counted.active, 0);
    }
}

TEST_F(SessionStoreTest, ActivatingByIdLogsWhatHappened)
{
    const QList<QUuid> ids = fill(*store_, 3);
    // Capturing starts after the tabs are made, so the list holds only lines from the three calls
    // below. The last tab is active at this point, which makes the first call a real switch.
    TabsLog log;
    Signals counted(*store_);
    store_->activateTab(ids[0]);
    store_->activateTab(ids[0]);
    store_->activateTab(QUuid::createUuid());
    EXPECT_EQ(TabsLog::lines(),
        (QStringList { "activateTab: switched, 3 tabs open", "activateTab: already active, 3 tabs open",
            "activateTab: no tab with that id (3 open)" }));
    EXPECT_EQ(store_->activeTabID(), ids[0]);
    EXPECT_EQ(counted.active, 1) << "setting the same tab again notifies nobody";
}

TEST_F(SessionStoreTest, ActivatingByNumberAdjacentAndSession)
{
    const QList<QUuid> ids = fill(*store_, 3);
    SessionStore& store = *store_;

    store.activateTab(2);
    EXPECT_EQ(store.activeTabID(), ids[1]);
    // With three tabs the valid numbers are 1 to 3; 0 and 4 leave the active tab as it is.
    store.activateTab(0);
    store.activateTab(4);
    EXPECT_EQ(store.activeTabID(), ids[1]);

    store.activateTab(3);
    store.activateAdjacentTab(true);
    EXPECT_EQ(store.activeTabID(), ids[0]) << "forward from the last wraps to the first";
    store.activateAdjacentTab(false);
    EXPECT_EQ(store.activeTabID(), ids[2]) << "back from the first wraps to the last";
    store.activateAdjacentTab(false);
    EXPECT_EQ(store.activeTabID(), ids[1]);

    const QUuid firstSession = store.tabs()[0].session->id;
    store.activateSession(firstSession);
    EXPECT_EQ(store.activeTabID(), ids[0]);
    store.setActiveSessionID(store.tabs()[2].session->id);
    EXPECT_EQ(store.activeTabID(), ids[2]);
    // Neither an empty id nor one that belongs to no tab clears the selection: the active tab
    // stays.
    store.setActiveSessionID(std::nullopt);
    store.setActiveSessionID(QUuid::createUuid());
    store.activateSession(QUuid::createUuid());
    EXPECT_EQ(store.activeTabID(), ids[2]);

    // One tab stays active either way; with no active tab the first one is taken.
    auto single = makeStore();
    const QUuid only = single->openBlankTab();
    single->activateAdjacentTab(true);
    single->activateAdjacentTab(false);
    EXPECT_EQ(single->activeTabID(), only);
    auto none = makeStore();
    none->activateAdjacentTab(true);
    EXPECT_FALSE(none->activeTabID());
    // With no tabs, moving and activating by number have to return without touching an index.
    none->moveTab(0, 1);
    none->activateTab(1);
    EXPECT_TRUE(none->tabs().isEmpty());
}

TEST_F(SessionStoreTest, RenamingTrimsAndABlankNameRestoresTheDefaultTitle)
{
    SessionStore& store = *store_;
    const QUuid session = store.present(files(1));
    const QString defaultTitle = store.activeSession()->title();
    Signals counted(store);

    store.renameTab(session, QStringLiteral("  Release notes \n"));
    EXPECT_EQ(store.activeSession()->customName, QStringLiteral("Release notes"));
    EXPECT_EQ(store.activeSession()->title(), QStringLiteral("Release notes"));
    // After trimming nothing is left, and the name is then removed instead of being stored as an
    // empty string, so title() falls back to the default.
    store.renameTab(session, QStringLiteral("   "));
    EXPECT_FALSE(store.activeSession()->customName);
    EXPECT_EQ(store.activeSession()->title(), defaultTitle);
    store.renameTab(session, QStringLiteral("x"));
    store.renameTab(session, std::nullopt);
    EXPECT_FALSE(store.activeSession()->customName);

    store.setAccent(TabAccent::purple, session);
    EXPECT_EQ(store.activeSession()->accent, TabAccent::purple);
    store.setAccent(std::nullopt, session);
    EXPECT_FALSE(store.activeSession()->accent);
    // Four renames and two accent changes each notify once, the ones that clear a value included.
    // The calls after this use ids that match no session, and the count stays at six.
    EXPECT_EQ(counted.tabs, 6);

    // The accent is set by session id, not tab id.
    store.setAccent(TabAccent::red, store.tabs().front().id);
    store.renameTab(QUuid::createUuid(), QStringLiteral("nobody"));
    EXPECT_FALSE(store.activeSession()->accent);
    EXPECT_FALSE(store.activeSession()->customName);
    EXPECT_EQ(counted.tabs, 6);
    EXPECT_EQ(store.activeSession()->id, session);
}

TEST_F(SessionStoreTest, MarkingAnExternalFolderMarksTheStoreHoldingIt)
{
    auto other = makeStore();
    const QUuid there = other->present(ComparisonRequest::folderDiff("/work/l/", "/work/r/"));
    // The call goes to a store that does not hold the session, and the mark still lands on the one
    // that does.
    store_->markExternalFolderSession(there);
    EXPECT_TRUE(other->isExternalFolderSession(there));
    EXPECT_FALSE(store_->isExternalFolderSession(there));

    const QUuid nowhere = QUuid::createUuid();
    // When no store holds the id, the mark stays with the store that was asked, so a session can
    // be marked before its tab exists.
    other->markExternalFolderSession(nowhere);
    EXPECT_TRUE(other->isExternalFolderSession(nowhere));
    EXPECT_FALSE(store_->isSavedMerge(nowhere));
}

TEST_F(SessionStoreTest, RememberingATemporaryPairRecordsASnapshot)
{
    tavlon::testing::TempFolder inputs; // lies in the system temporary folder
    const QString left = inputs.write("left/a.txt", "one\n");
    const QString right = inputs.write("right/a.txt", "two\n");
    const auto labels = ComparisonLabels::make("HEAD", "working tree");

    store_->rememberExternal(ComparisonRequest::fileDiff(left, right), labels);
    // Copying up to 200 MiB is no work for the main thread: the entry comes when the copy is done.
    EXPECT_TRUE(recents_->items().empty());
    ASSERT_TRUE(waitUntil([&] { return recents_->items().size() == 1; }));
    const RecentComparison recent = recents_->items().front();
    EXPECT_TRUE(recent.isSnapshot);
    EXPECT_EQ(recent.labels, labels);
    // The recorded request points at the copies, not at the inputs, so the entry does not depend
    // on the temporary files. Each copy keeps its file name below a folder named for its side.
    const auto* copy = recent.request.as<ComparisonRequest::FileDiff>();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(store_->history().contains(copy->left));
    EXPECT_TRUE(store_->history().contains(copy->right));
    EXPECT_TRUE(copy->left.endsWith("/left/a.txt"));
    QFile copied(copy->right);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "two\n");
    EXPECT_TRUE(store_->tabs().isEmpty()) << "remembering opens nothing";

    // Folders: the copies are named as folders, with a trailing "/".
    inputs.write("tree-l/x.txt", "x");
    inputs.write("tree-r/x.txt", "y");
    store_->rememberExternal(
        ComparisonRequest::folderDiff(inputs.filePath("tree-l") + "/", inputs.filePath("tree-r") + "/"));
    ASSERT_TRUE(waitUntil([&] { return recents_->items().size() == 2; }));
    const RecentComparison tree = recents_->items().front();
    EXPECT_TRUE(tree.isSnapshot);
    const auto* folders = tree.request.as<ComparisonRequest::FolderDiff>();
    ASSERT_TRUE(folders);
    // A folder's own name is not kept: tree-l becomes left and tree-r becomes right, with the
    // contents directly inside.
    EXPECT_TRUE(folders->left.endsWith("/left/")) << folders->left.toStdString();
    EXPECT_TRUE(folders->right.endsWith("/right/"));
    EXPECT_TRUE(QFileInfo::exists(folders->right + "x.txt"));
    // Each remembered comparison has one folder of its own in the history, here one for the file
    // pair and one for the folder pair.
    EXPECT_EQ(QDir(historyDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(SessionStoreTest, RememberingWithoutASnapshotRecordsTheRequestItself)
{
    tavlon::testing::TempFolder inputs;
    // These paths lie in a temporary folder but are never written, so the copy is tried and fails,
    // and the original request is recorded in its place.
    const ComparisonRequest missing
        = ComparisonRequest::fileDiff(inputs.filePath("gone-left.txt"), inputs.filePath("gone-right.txt"));
    const ComparisonRequest merge = ComparisonRequest::merge(
        "/work/base.txt", "/work/local.txt", "/work/remote.txt", "/work/out.txt", QUuid::createUuid());
    const ComparisonRequest gitChanges = ComparisonRequest::gitChanges("/work/repo/", GitDiffScope {});
    struct Case {
        const char* name;
        ComparisonRequest request;
        bool recorded;
    };
    const Case cases[] = {
        { "temporary pair that cannot be copied", missing, true },
        { "pair outside temporary locations", ComparisonRequest::fileDiff("/work/a.txt", "/work/b.txt"), true },
        { "folders outside temporary locations", ComparisonRequest::folderDiff("/work/l/", "/work/r/"), true },
        { "merge", merge, true },
        { "git changes", gitChanges, true },
        { "pairs review", ComparisonRequest::pairsReview("/work/pairs.json"), false },
    };
    for (const Case& c : cases) {
        // The cases share one recents list, so an entry left from the case before would satisfy
        // the wait too early.
        recents_->clear();
        store_->rememberExternal(c.request, ComparisonLabels::make("L"));
        if (c.recorded) // a temporary pair is recorded once its copy was tried
            waitUntil([&] { return !recents_->items().empty(); });
        if (!c.recorded) {
            EXPECT_TRUE(recents_->items().isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(recents_->items().size(), 1) << c.name;
        EXPECT_EQ(recents_->items().front().request, c.request) << c.name;
        EXPECT_FALSE(recents_->items().front().isSnapshot) << c.name;
        EXPECT_EQ(recents_->items().front().labels, ComparisonLabels::make("L")) << c.name;
    }
    // The failed copy must not leave a folder behind either.
    EXPECT_TRUE(QDir(historyDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(SessionStoreTest, ASnapshotRecordedLateTakesThePlaceOfItsOpening)
{
    // The copy is made off the main thread, so its entry is recorded after comparisons opened
    // meanwhile (in this window or another sharing the list): it still stands below them, dated
    // when it was opened, as it would have had it been recorded at once.
    tavlon::testing::TempFolder inputs;
    store_->open(files(1));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    store_->rememberExternal(ComparisonRequest::fileDiff(inputs.write("l/a.txt", "a"), inputs.write("r/a.txt", "b")));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // The explicit date, five seconds after the snapshot's opening, puts this entry above it
    // whichever of the two is recorded first. Newest first, the list then reads files(2), the
    // snapshot, files(1).
    recents_->recordRecent(files(2), ComparisonLabels::make("Later"), false, after.addSecs(5));
    ASSERT_TRUE(waitUntil([&] { return recents_->items().size() == 3; }));
    const QList<RecentComparison> items = recents_->items();
    EXPECT_EQ(items[0].request, files(2));
    EXPECT_TRUE(items[1].isSnapshot);
    EXPECT_EQ(items[2].request, files(1));
    EXPECT_GE(items[1].date, before);
    EXPECT_LE(items[1].date, after);

    // A late snapshot that would stand below a full list falls off it, as an old entry does.
    recents_->clear();
    // All the entries that fill the list are dated at least a minute ahead, so the snapshot is
    // older than each of them and would stand one place past the capacity.
    const QDateTime full = QDateTime::currentDateTimeUtc().addSecs(60);
    store_->rememberExternal(ComparisonRequest::fileDiff(inputs.write("l/c.txt", "c"), inputs.write("r/c.txt", "d")));
    for (int n = 0; n < RecentComparisons::capacity; ++n)
        recents_->recordRecent(files(10 + n), ComparisonLabels::make("L"), false, full.addSecs(n));
    // An entry that must not appear cannot be waited for. The pool is drained first so that the
    // copy has ended, and then events are processed so that its result is handled; the other way
    // round, the check could run before the result arrives.
    tavlon::workPool()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(recents_->items().size(), RecentComparisons::capacity);
    EXPECT_TRUE(std::none_of(recents_->items().begin(), recents_->items().end(),
        [](const RecentComparison& item) { return item.isSnapshot; }));
}

TEST_F(SessionStoreTest, ClearingWhileASnapshotIsCopiedLeavesNothingBehind)
{
    // "Clear" empties the list and the history at once; a copy of a comparison opened before it,
    // still under way, neither brings its entry back nor leaves its folder in the history.
    tavlon::testing::TempFolder inputs;
    auto other = makeStore(); // another window sharing the list and the history
    store_->rememberExternal(ComparisonRequest::fileDiff(inputs.write("a.txt", "a"), inputs.write("b.txt", "b")));
    store_->rememberExternal(
        ComparisonRequest::folderDiff(inputs.filePath("") + "/", inputs.filePath("") + "/"));
    // The clear is made through the other store, so it has to reach copies that were started by
    // this one.
    other->clearRecents();
    tavlon::workPool()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recents_->items().isEmpty());
    // Hidden entries count as well, so a partly made copy under a hidden name would fail the test.
    EXPECT_TRUE(QDir(historyDirectory()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << QDir(historyDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();

    // After the clear, a new opening is recorded as usual.
    store_->rememberExternal(ComparisonRequest::fileDiff(inputs.write("c.txt", "c"), inputs.write("d.txt", "d")));
    ASSERT_TRUE(waitUntil([&] { return recents_->items().size() == 1; }));
    EXPECT_TRUE(recents_->items().front().isSnapshot);
}

TEST_F(SessionStoreTest, ClearingRecentsEmptiesTheHistoryToo)
{
    tavlon::testing::TempFolder inputs;
    store_->rememberExternal(ComparisonRequest::fileDiff(inputs.write("a.txt", "a"), inputs.write("b.txt", "b")));
    ASSERT_TRUE(waitUntil([&] { return recents_->items().size() == 1; }));
    // The list now holds a snapshot and a plain entry, so clearing is tried on both kinds.
    store_->open(files(1));
    ASSERT_EQ(recents_->items().size(), 2);
    store_->clearRecents();
    EXPECT_TRUE(recents_->items().isEmpty());
    EXPECT_TRUE(QDir(historyDirectory()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(store_->sessions().size(), 1) << "open tabs stay";
}

TEST_F(SessionStoreTest, ADestroyedStoreLeavesTheRegistryOnTheNextCreation)
{
    auto window = makeStore();
    const QUuid session = window->present(files(1));
    const QUuid tab = window->tabs().front().id;
    ASSERT_EQ(SessionStore::storeHoldingSession(session), window.get());
    // The registry holds QPointers, which turn null by themselves when their store is destroyed.
    // Boxes left by earlier tests do not disturb the count, because making the stores of this test
    // has already removed them.
    const auto emptyBoxes = [] {
        return std::count_if(SessionStore::registry().begin(), SessionStore::registry().end(),
            [](const QPointer<SessionStore>& box) { return box.isNull(); });
    };
    const qsizetype before = SessionStore::registry().size();
    EXPECT_EQ(SessionStore::registry().back(), window.get());

    window.reset();
    // Lookups have to pass over the null box, since it is still in the registry at this point.
    EXPECT_EQ(SessionStore::storeHoldingSession(session), nullptr);
    EXPECT_EQ(SessionStore::storeHoldingTab(tab), nullptr);
    EXPECT_EQ(SessionStore::registry().size(), before) << "the box stays until the next store";
    EXPECT_EQ(emptyBoxes(), 1);

    auto next = makeStore();
    EXPECT_EQ(emptyBoxes(), 0);
    // One empty box went and one new store came, so the size is the same as before the window
    // closed.
    EXPECT_EQ(SessionStore::registry().size(), before);
    EXPECT_EQ(SessionStore::registry().back(), next.get());
    EXPECT_LT(SessionStore::registry().indexOf(store_.get()), SessionStore::registry().indexOf(next.get()))
        << "the others keep their order";
}
