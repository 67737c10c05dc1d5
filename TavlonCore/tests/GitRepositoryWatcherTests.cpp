/*
 * Checks how GitRepositoryWatcher turns repeated readings of a git repository into reported
 * changes. The poll tests replace git with ScriptedReader, which holds a poll open until the test
 * feeds it a Reading; Changes collects what the watcher's handler then receives. The fingerprint
 * and read tests call the watcher's static functions directly on temporary folders and
 * repositories, and the last group runs the loop, or repeated reads, against real git commands. A
 * poll test declares its script and its Changes before the watcher, so the watcher is destroyed
 * first and its handler's target outlives it. Tests that expect a change first let the watcher
 * settle on a baseline, because the first reading is not reported.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>

#include "Git/GitProcess.h"
#include "Git/GitRepositoryWatcher.h"
#include "TestSupport.h"

using namespace tavlon;
using namespace std::chrono_literals;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

using Op = RepositoryChange::Operation;
using Reading = GitRepositoryWatcher::Reading;

// Scripted readings block until they are fed, so this sets only the pause between polls, not how
// long a reading takes. Waits such as spin(20) cover about twenty of these intervals, enough for
// an unwanted extra poll to show itself.
constexpr auto quickInterval = 1ms;
// Real git readings take a few milliseconds; this keeps several polls within a test's budget.
constexpr auto gitInterval = 20ms;

// Uses up the whole time by waiting for something that cannot come true. Tests call it before
// asserting that nothing happened, since there is no event to wait for in that case.
void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

// Builds text in the layout of `git status --porcelain -z`: a NUL ends each record, the last one
// included. A rename takes two records, the new path with its status letters and then the bare
// former path, so { "R  new", "old" } becomes "R  new", NUL, "old", NUL.
QString status(std::initializer_list<const char16_t*> records)
{
    QString text;
    for (const char16_t* record : records)
        text += QString::fromUtf16(record) + QChar(u'\0');
    return text;
}

// A reading whose fingerprint is made from its fields, plus `extra` for changes that only a
// fingerprint sees (sizes and times).
Reading reading(const QString& porcelain, const QString& head = QStringLiteral("h1"),
    std::optional<Op> operation = std::nullopt, const QString& extra = {})
{
    // Equal arguments give equal readings, which is what lets a second one confirm the first. For
    // " M a.txt" at the default head, the fingerprint is that record with its NUL, then "|h1|-|";
    // passing "t2" as `extra` alters only the text after the last bar and leaves the other fields
    // equal.
    Reading result;
    result.porcelain = porcelain;
    result.head = head;
    result.operation = operation;
    result.fingerprint = porcelain + u'|' + head + u'|'
        + (operation ? RepositoryChange::rawValue(*operation) : QStringLiteral("-")) + u'|' + extra;
    return result;
}

// Stands in for git: each reading blocks until the test feeds the next one, so the test decides
// exactly what every poll sees and when it ends.
class ScriptedReader {
    // Shared by the test and the reader callable; fields are touched only under `mutex`. `entered`
    // and `returned` count readings begun and ended, `active` those in between, and `maxActive`
    // keeps the highest overlap seen, so a value of 1 at the end proves that no two readings ran
    // together.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Reading> fed;
        std::vector<GitDiffScope> scopes;
        int entered = 0;
        int returned = 0;
        int active = 0;
        int maxActive = 0;
        bool closed = false;
    };

    // Runs `read` with the mutex held and returns its result by value, because `auto` drops
    // references. The vector of scopes is therefore copied before the lock is released.
    template <class F> auto locked(F read) const
    {
        std::lock_guard lock(state_->mutex);
        return read(*state_);
    }

public:
    // Frees a reading that is still blocked when the test ends, also when a failed ASSERT leaves
    // the test early, so it need not sit out its five seconds.
    ~ScriptedReader() { close(); }

    // The callable holds its own share of the state, so a reading that is still under way can
    // finish after this ScriptedReader is gone.
    GitRepositoryWatcher::Reader reader() const
    {
        return [state = state_](const QString&, const GitDiffScope& scope) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->maxActive = std::max(state->maxActive, ++state->active);
            // Recorded on entry, before the wait, so scopes()[i] is the scope that poll i started
            // with even if the watcher is given another one while the reading is blocked.
            state->scopes.push_back(scope);
            // Waiting releases the mutex, so the test can feed or inspect the state, and a second
            // overlapping reading could enter and raise `maxActive`. After five seconds without a
            // feed, or once closed, the reading returns a default Reading; anything still queued
            // is handed out first, even after closing.
            state->changed.wait_for(lock, 5s, [&] { return !state->fed.empty() || state->closed; });
            Reading result;
            if (!state->fed.empty()) {
                result = state->fed.front();
                state->fed.pop_front();
            }
            --state->active;
            ++state->returned;
            return result;
        };
    }

    void feed(const Reading& next)
    {
        {
            // The lock ends before the notification, so the woken reader does not run straight
            // into a mutex that is still held here.
            std::lock_guard lock(state_->mutex);
            state_->fed.push_back(next);
        }
        state_->changed.notify_all();
    }

    // Waits for a poll to be waiting in the reader, feeds it, and waits until the watcher has
    // applied the reading, which shows as the loop's next poll entering the reader.
    bool step(const Reading& next)
    {
        if (!waitUntil([&] { return waiting(); }, 10000))
            return false;
        // The blocked poll is already counted here: with `entered` at 3, the step is done when it
        // reaches 4. This relies on the loop carrying on, so tests whose loop ends after a reading
        // use feed() and wait for another sign. It also relies on polls not overlapping, since
        // otherwise a new entry would not prove that the fed reading had been applied.
        const int before = entered();
        feed(next);
        return waitUntil([&] { return entered() > before; }, 10000);
    }

    bool waiting() const
    {
        std::lock_guard lock(state_->mutex);
        // The queue must be empty too: between feed() and the reader waking up, `active` is still
        // 1, but that poll already has its reading and must not be fed a second one.
        return state_->active == 1 && state_->fed.empty();
    }
    int entered() const
    {
        return locked([](const State& s) { return s.entered; });
    }
    int returned() const
    {
        return locked([](const State& s) { return s.returned; });
    }
    int maxActive() const
    {
        return locked([](const State& s) { return s.maxActive; });
    }
    std::vector<GitDiffScope> scopes() const
    {
        return locked([](const State& s) { return s.scopes; });
    }

    // Lasting, not a single wake-up: once the queue is empty, later readings also return at once
    // with a default Reading.
    void close()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
        }
        state_->changed.notify_all();
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Changes {
    QList<RepositoryChange> calls;
    GitRepositoryWatcher::ChangeHandler handler()
    {
        // Captures this object's address, so a Changes must neither move nor be destroyed while a
        // watcher holds its handler.
        return [this](const RepositoryChange& change) { calls.append(change); };
    }
    QStringList summaries() const
    {
        QStringList texts;
        for (const RepositoryChange& change : calls)
            texts.append(change.summary());
        return texts;
    }
};

// Collects the messages of the watcher's logging category while it lives.
class LogCapture {
public:
    // The captured lines are static and outlive each LogCapture, so they are cleared here to keep
    // one test's messages out of the next. While this handler is installed, messages of other
    // categories are dropped rather than passed on to the previous handler.
    LogCapture()
    {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (QByteArray(context.category) == "dev.hollowmere.tavlon.GitRepositoryWatcher")
                lines().append(message);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    // Static because Qt takes a plain function pointer as message handler: the lambda cannot
    // capture `this`, so it reaches the list through this function.
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler previous_;
};

// Returns void because ASSERT_EQ leaves the enclosing function with a plain return. A failure
// therefore ends this helper and marks the test as failed, but the calling test goes on.
void setModified(const QString& path, time_t seconds, long nanoseconds)
{
    // utimensat takes the access time first and the modification time second; both are set to the
    // same value.
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Runs git where a non-zero exit is expected (a merge that stops on a conflict).
GitProcess::Result runGit(const GitRepository& repository, const QStringList& arguments)
{
    return GitProcess(repository.path()).run(arguments, { .allowsOptionalLocks = true });
}

// The real reader, counting its readings so that a test can wait for polls to pass.
GitRepositoryWatcher::Reader countingReader(const std::shared_ptr<std::atomic<int>>& count)
{
    return [count](const QString& repository, const GitDiffScope& scope) {
        Reading result = GitRepositoryWatcher::read(repository, scope);
        // Counted after the reading is complete but before the watcher receives it, so a new count
        // shows that the reading was taken, not yet that it was applied.
        ++*count;
        return result;
    };
}

// Waits for a number of further readings, counted from now: with 7 done and 3 asked for, it
// returns at 10. A reading already under way counts as the first, and the last one may not have
// reached the watcher yet, so callers ask for more than the two readings that a report needs.
bool waitForPolls(const std::shared_ptr<std::atomic<int>>& count, int polls)
{
    const int target = count->load() + polls;
    return waitUntil([&] { return count->load() >= target; }, 20000);
}

} // namespace

// ---- The poll state machine, with readings fed by the test ----

TEST(GitRepositoryWatcherPolls, ReportsAStateOnceTwoConsecutiveReadingsAgreeOnIt)
{
    const Reading clean = reading({});
    const Reading oneModified = reading(status({ u" M a.txt" }));
    const Reading twoUntracked = reading(status({ u"?? c.txt", u"?? d.txt" }));
    // `readings` are fed in order, one per poll; `settled` is the baseline expected at the end,
    // which moves only with the first reading or a confirmed one. In "seen once and undone" the
    // return to clean discards the pending reading, so the final oneModified is again a first
    // sighting and the baseline stays clean.
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        QStringList summaries;
        Reading settled;
    };
    // The "3 files moved" of the last case adds up both sides: a.txt leaves the status while c.txt
    // and d.txt enter it. In "reported when it rests" oneModified is never confirmed, so the
    // comparison runs from clean to twoUntracked and counts just 2.
    const std::vector<Case> cases = {
        { "first reading is only the baseline", { oneModified }, {}, oneModified },
        { "confirmed once, then quiet", { clean, oneModified, oneModified, oneModified, oneModified },
            { "1 file changed" }, oneModified },
        { "seen once and undone", { clean, oneModified, clean, oneModified }, {}, clean },
        { "reported when it rests", { clean, oneModified, twoUntracked, twoUntracked }, { "2 files changed" },
            twoUntracked },
        { "each rest reported", { clean, oneModified, oneModified, twoUntracked, twoUntracked },
            { "1 file changed", "3 files moved" }, twoUntracked },
    };
    // Each case gets a new script and watcher, so no baseline or pending reading carries over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReader script;
        Changes changes;
        GitRepositoryWatcher watcher(
            QStringLiteral("/repo"), GitDiffScope::workingTree(), changes.handler(), quickInterval, script.reader());
        watcher.start();
        // step() returns only when the next poll has begun, so after the loop the last reading has
        // been applied and the checks below need no further wait.
        for (const Reading& next : c.readings)
            ASSERT_TRUE(script.step(next));
        EXPECT_EQ(changes.summaries(), c.summaries);
        EXPECT_EQ(watcher.settled(), c.settled);
        EXPECT_EQ(script.maxActive(), 1);
    }
}

TEST(GitRepositoryWatcherPolls, DerivesHeadOperationAndFingerprintOnlyChanges)
{
    ScriptedReader script;
    Changes changes;
    GitRepositoryWatcher watcher(
        QStringLiteral("/repo"), GitDiffScope::workingTree(), changes.handler(), quickInterval, script.reader());
    watcher.start();

    const QString staged = status({ u"A  a.txt", u"A  b.txt" });
    const QString conflicted = status({ u"UU a.txt" });
    const QString resolved = status({ u"M  a.txt" });
    // Each entry is compared with the one before it, so the order matters. The clean reading at h2
    // must follow the staged one at h1: the two paths vanish from the status while the head moves,
    // and that is what makes them committed.
    const std::vector<Reading> sequence = {
        reading(staged), // baseline
        reading({}, QStringLiteral("h2")), // committed
        reading({}, QStringLiteral("h2"), {}, "t2"), // only a time changed
        reading(conflicted, QStringLiteral("h2"), Op::merge),
        reading(resolved, QStringLiteral("h2"), Op::merge), // still merging: not started again
    };
    ASSERT_TRUE(script.step(sequence[0]));
    // Fed twice, once to become pending and once to confirm. The baseline needs a single reading,
    // so five entries give four reports.
    for (size_t i = 1; i < sequence.size(); ++i) {
        ASSERT_TRUE(script.step(sequence[i]));
        ASSERT_TRUE(script.step(sequence[i]));
    }

    ASSERT_EQ(changes.calls.size(), 4);
    EXPECT_EQ(changes.calls[0], (RepositoryChange { {}, { "a.txt", "b.txt" }, true, std::nullopt }));
    EXPECT_EQ(changes.calls[0].summary(), "2 files committed");
    // The two readings differ only in their fingerprints, so there is a change to report but no
    // path, commit or operation to name, and the summary falls back to its general wording.
    EXPECT_TRUE(changes.calls[1].isEmpty());
    EXPECT_EQ(changes.calls[1].summary(), "The repository changed");
    EXPECT_EQ(changes.calls[2], (RepositoryChange { { "a.txt" }, {}, false, Op::merge }));
    EXPECT_EQ(changes.calls[2].summary(), "A merge is in progress");
    // The path is listed because its status went from UU to M. The operation stays empty because
    // Op::merge was already in the baseline: it tells what started, not what is going on.
    EXPECT_EQ(changes.calls[3], (RepositoryChange { { "a.txt" }, {}, false, std::nullopt }));
}

TEST(GitRepositoryWatcherPolls, StopForgetsThePendingReadingAndKeepsTheBaseline)
{
    ScriptedReader script;
    Changes changes;
    GitRepositoryWatcher watcher(
        QStringLiteral("/repo"), GitDiffScope::workingTree(), changes.handler(), quickInterval, script.reader());
    const Reading clean = reading({});
    const Reading modified = reading(status({ u" M a.txt" }));
    watcher.start();
    ASSERT_TRUE(script.step(clean));
    ASSERT_TRUE(script.step(modified));
    ASSERT_EQ(watcher.pending(), modified);

    // A poll is under way: stopping forgets the pending reading, so the reading that poll brings
    // back cannot confirm it, and the loop ends.
    ASSERT_TRUE(script.waiting());
    watcher.stop();
    EXPECT_FALSE(watcher.pending());
    EXPECT_FALSE(watcher.isRunning());
    // Taken while the poll is still blocked, so it includes that poll. The same number afterwards
    // means that no new reading began once the watcher was stopped.
    const int entered = script.entered();
    script.feed(modified);
    // Waits for isPolling() as well as for the reader's return, because the watcher still has to
    // deal with the result after the reader has handed it over.
    ASSERT_TRUE(waitUntil([&] { return script.returned() == entered && !watcher.isPolling(); }));
    spin(20);
    EXPECT_TRUE(changes.calls.isEmpty());
    EXPECT_EQ(script.entered(), entered);
    EXPECT_EQ(watcher.settled(), clean);

    // After a restart the state reached while stopped is compared with the kept baseline.
    watcher.start();
    // One step is enough here: the test expects the report after a single reading since the
    // restart, unlike the two that a running watcher needs.
    ASSERT_TRUE(script.step(modified));
    EXPECT_EQ(changes.summaries(), QStringList { "1 file changed" });
}

TEST(GitRepositoryWatcherPolls, StoppingFromTheHandlerEndsTheLoop)
{
    ScriptedReader script;
    int calls = 0;
    // Declared before it is assigned so that the handler can capture it by reference; by the time
    // the handler runs, it points to the finished watcher.
    std::unique_ptr<GitRepositoryWatcher> watcher;
    watcher = std::make_unique<GitRepositoryWatcher>(
        QStringLiteral("/repo"), GitDiffScope::workingTree(),
        [&](const RepositoryChange&) {
            ++calls;
            watcher->stop();
        },
        quickInterval, script.reader());
    watcher->start();
    ASSERT_TRUE(script.step(reading({})));
    ASSERT_TRUE(script.step(reading(status({ u" M a.txt" }))));
    const int entered = script.entered();
    // Fed directly instead of through step(), which would wait for a next poll that must not come.
    // This reading confirms the pending one and so triggers the handler that stops the loop.
    script.feed(reading(status({ u" M a.txt" })));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    spin(20);
    EXPECT_FALSE(watcher->isRunning());
    EXPECT_EQ(script.entered(), entered);
}

TEST(GitRepositoryWatcherPolls, RestartingDuringAReadingNeverOverlapsPolls)
{
    ScriptedReader script;
    Changes changes;
    GitRepositoryWatcher watcher(
        QStringLiteral("/repo"), GitDiffScope::workingTree(), changes.handler(), quickInterval, script.reader());
    watcher.start();
    ASSERT_TRUE(script.step(reading({})));
    // The restart has to happen while a reading is blocked; between two polls there would be
    // nothing for the new loop to overlap with.
    ASSERT_TRUE(script.waiting());
    watcher.stop();
    watcher.start();
    spin(30); // the new loop's polls find the old reading still under way
    EXPECT_EQ(script.maxActive(), 1);
    // The first of these steps feeds the reading left over from before the restart. That it
    // completes shows that the new loop polls again as soon as the old reading is out of the way.
    ASSERT_TRUE(script.step(reading({})));
    ASSERT_TRUE(script.step(reading({})));
    EXPECT_EQ(script.maxActive(), 1);
    EXPECT_TRUE(changes.calls.isEmpty());
}

TEST(GitRepositoryWatcherPolls, ANewScopeStartsANewBaselineAndDropsTheReadingUnderWay)
{
    ScriptedReader script;
    Changes changes;
    const GitDiffScope main = GitDiffScope::vsRef(QStringLiteral("main"));
    GitRepositoryWatcher watcher(
        QStringLiteral("/repo"), GitDiffScope::workingTree(), changes.handler(), quickInterval, script.reader());
    // `b` is pending when the scope changes, so the reading under way would confirm it if it still
    // counted. `c` differs from both others, which makes it plain which reading became the new
    // baseline.
    const Reading a = reading({});
    const Reading b = reading(status({ u" M a.txt" }));
    const Reading c = reading(status({ u" M c.txt" }));
    watcher.start();
    ASSERT_TRUE(script.step(a));
    ASSERT_TRUE(script.step(b));

    // An equal scope forgets nothing.
    watcher.setScope(GitDiffScope::workingTree());
    EXPECT_EQ(watcher.pending(), b);

    // A different scope while a reading is under way: that reading counts for nothing.
    ASSERT_TRUE(script.waiting());
    watcher.setScope(main);
    EXPECT_FALSE(watcher.settled());
    EXPECT_FALSE(watcher.pending());
    ASSERT_TRUE(script.step(b));
    EXPECT_FALSE(watcher.settled());

    ASSERT_TRUE(script.step(c)); // the new baseline
    EXPECT_EQ(watcher.settled(), c);
    ASSERT_TRUE(script.step(b));
    ASSERT_TRUE(script.step(b));
    // Counted from `c`, the baseline under the new scope: c.txt leaves the status and a.txt enters
    // it, which makes 2. Had `a` still been the baseline, the same reading would give "1 file
    // changed".
    EXPECT_EQ(changes.summaries(), QStringList { "2 files moved" });

    const std::vector<GitDiffScope> scopes = script.scopes();
    // Two steps had completed when the scope changed, so the third poll, at index 2, was already
    // blocked with the old scope, and index 3 is the first to start with the new one.
    ASSERT_GE(scopes.size(), 4u);
    EXPECT_EQ(scopes[2], GitDiffScope::workingTree());
    EXPECT_EQ(scopes[3], main);
}

TEST(GitRepositoryWatcherPolls, FirstReadingWaitsOneIntervalAndDefaultIsThreeQuartersOfASecond)
{
    Changes changes;
    EXPECT_EQ(GitRepositoryWatcher(QStringLiteral("/repo"), {}, changes.handler()).interval(), 750ms);

    ScriptedReader script;
    // The interval is far longer than the 50 ms spent below, so a loop that polled at once would
    // be caught while one that waits first stays clear of the limit even on a slow machine.
    GitRepositoryWatcher watcher(QStringLiteral("/repo"), {}, changes.handler(), 300ms, script.reader());
    watcher.start();
    spin(50);
    EXPECT_EQ(script.entered(), 0);
}

TEST(GitRepositoryWatcherPolls, ReleasingTheWatcherDuringAReadingDeliversNothing)
{
    ScriptedReader script;
    Changes changes;
    auto watcher = std::make_unique<GitRepositoryWatcher>(
        QStringLiteral("/repo"), GitDiffScope::workingTree(), changes.handler(), quickInterval, script.reader());
    watcher->start();
    ASSERT_TRUE(script.step(reading({})));
    ASSERT_TRUE(script.step(reading(status({ u" M a.txt" }))));
    ASSERT_TRUE(script.waiting());
    // Destroyed while `b`-like state is pending and a poll is blocked. The reading fed next equals
    // the pending one, so it would be reported if its result still reached the handler.
    watcher.reset();
    script.feed(reading(status({ u" M a.txt" })));
    ASSERT_TRUE(waitUntil([&] { return script.returned() == script.entered(); }));
    spin(20);
    EXPECT_TRUE(changes.calls.isEmpty());
}

TEST(GitRepositoryWatcherPolls, LogsStartStopOnceAndEachConfirmedChange)
{
    LogCapture log;
    ScriptedReader script;
    Changes changes;
    // The trailing slash is deliberate: the expected messages name just the last folder, "tavlon",
    // where taking the text after the last slash would give an empty name.
    GitRepositoryWatcher watcher(QStringLiteral("/work/projects/tavlon/"), GitDiffScope::workingTree(),
        changes.handler(), quickInterval, script.reader());
    watcher.stop(); // not running: nothing
    watcher.start();
    // Starting twice must neither log again nor run a second loop, just as the second stop() below
    // adds no line.
    watcher.start();
    ASSERT_TRUE(script.step(reading({})));
    ASSERT_TRUE(script.step(reading(status({ u" M a.txt" }))));
    ASSERT_TRUE(script.step(reading(status({ u" M a.txt" }))));
    watcher.stop();
    watcher.stop();
    EXPECT_EQ(LogCapture::lines(),
        (QStringList {
            "Watching tavlon",
            QStringLiteral("Repository changed: tavlon \u2014 1 file changed"),
            "Stopped watching tavlon",
        }));
}

// ---- Readings and fingerprints ----

TEST(GitRepositoryWatcherFingerprint, ListsPathsWithSizeAndNanosecondTimeOrMissing)
{
    TempFolder folder;
    // "hello" gives size 5, and the 123 nanoseconds appear below as ".123": the fraction is the
    // plain number, without leading zeros up to nine digits.
    setModified(folder.write("a.txt", "hello"), 1700000000, 123);
    setModified(folder.write("new.txt", ""), 1700000001, 999999999);
    ASSERT_TRUE(QFile::link(folder.filePath("a.txt"), folder.filePath("link")));

    const QString porcelain
        = status({ u" M a.txt", u"R  new.txt", u"old.txt", u"?? link", u"?? z\uFFFD", u"?? z\U0001F600" });
    const QString sep(QChar(u'\u0001'));
    const QString field(QChar(u'\u0002'));
    // Paths in code-point order (U+FFFD before U+1F600, though its UTF-16 form sorts first); the
    // link is followed to its target; the former path of the rename is gone.
    const QString pathParts = sep
        + QStringList {
            "a.txt" + field + "5" + field + "1700000000.123",
            "link" + field + "5" + field + "1700000000.123",
            "new.txt" + field + "0" + field + "1700000001.999999999",
            "old.txt" + field + "-",
            QStringLiteral("z\uFFFD") + field + "-",
            QStringLiteral("z\U0001F600") + field + "-",
        }.join(sep);

    // With no compared ref its field is left out altogether, while "-" stands for no operation.
    // The next call gives the ref "r1", which adds one field between the head and the operation.
    EXPECT_EQ(GitRepositoryWatcher::fingerprint(folder.path(), porcelain, "h1", std::nullopt, std::nullopt),
        porcelain + sep + "h1" + sep + "-" + pathParts);
    EXPECT_EQ(GitRepositoryWatcher::fingerprint(folder.path(), porcelain, "h1", QString("r1"), Op::cherryPick),
        porcelain + sep + "h1" + sep + "r1" + sep + "cherryPick" + pathParts);
    // An empty QString is not the same as nullopt: the ref field is present but blank, which gives
    // three separators before "merge" instead of two.
    EXPECT_EQ(
        GitRepositoryWatcher::fingerprint(folder.path(), {}, {}, QString(), Op::merge), sep + sep + sep + "merge");
    EXPECT_EQ(GitRepositoryWatcher::fingerprint(folder.path(), status({ u"?? gone" }), {}, std::nullopt, std::nullopt),
        status({ u"?? gone" }) + sep + sep + "-" + sep + "gone" + field + "-");
}

TEST(GitRepositoryWatcherFingerprint, ListedPathsDropStatusLettersOnlyFromRecords)
{
    // A record loses three characters only when its third one is a blank and it is not the former
    // path of a rename or copy. "ab" is too short and "XYZpath" has no blank there, so both stay
    // whole, and the empty record is dropped.
    EXPECT_EQ(GitRepositoryWatcher::listedPaths(
                  status({ u" M a b.txt", u"R  new", u"old name", u"ab", u"?? d/", u"XYZpath", u"", u"UU x" })),
        (QStringList { "a b.txt", "new", "old name", "ab", "d/", "XYZpath", "x" }));
    EXPECT_TRUE(GitRepositoryWatcher::listedPaths({}).isEmpty());
    // A former path whose third character is a blank is still a path of its own, whole.
    EXPECT_EQ(GitRepositoryWatcher::listedPaths(
                  status({ u"R  notes.txt", u"My Documents/notes.txt", u" C copy", u"ab c", u"?? My x" })),
        (QStringList { "notes.txt", "My Documents/notes.txt", "copy", "ab c", "My x" }));
}

// The former path of a staged rename is examined where it was, not at a path made by dropping its
// first three characters (here an untracked file whose rewrites would read as changes).
TEST(GitRepositoryWatcherRead, AFormerPathIsExaminedWhole)
{
    GitRepository repository;
    repository.write("My Documents/notes.txt", "notes\n");
    // Ignoring "Documents/" keeps the lookalike file out of the status, so nothing but a wrongly
    // shortened former path could bring it into the fingerprint. The pattern matches the whole
    // folder name and so does not cover "My Documents".
    repository.write(".gitignore", "Documents/\n");
    repository.commitAll("first");
    repository.git({ "mv", "My Documents/notes.txt", "notes.txt" });
    const QString lookalike = repository.write("Documents/notes.txt", "ignored\n");
    const Reading before = GitRepositoryWatcher::read(repository.path(), GitDiffScope::workingTree());
    ASSERT_EQ(before.porcelain, status({ u"R  notes.txt", u"My Documents/notes.txt" }));
    EXPECT_TRUE(before.fingerprint.contains(QStringLiteral("\u0001My Documents/notes.txt\u0002-\u0001")));

    // Appending takes the file from 8 to 13 bytes, so its size alone would change the fingerprint
    // if it were examined, whatever the file system's time resolution.
    QFile file(lookalike);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("more\n");
    file.close();
    EXPECT_EQ(GitRepositoryWatcher::read(repository.path(), GitDiffScope::workingTree()).fingerprint, before.fingerprint);
}

TEST(GitRepositoryWatcherRead, OutsideARepositoryIsTheEmptyReading)
{
    TempFolder folder;
    for (const QString& path : { folder.path(), folder.filePath("missing") }) {
        const Reading result = GitRepositoryWatcher::read(path, GitDiffScope::workingTree());
        // Completely empty, without even separators. A reading inside a repository has at least
        // its separators and the "-" for no operation, so the two cannot be mistaken for each
        // other.
        EXPECT_TRUE(result.fingerprint.isEmpty());
        EXPECT_TRUE(result.porcelain.isEmpty());
        EXPECT_TRUE(result.head.isEmpty());
        EXPECT_FALSE(result.operation);
    }
}

TEST(GitRepositoryWatcherRead, ReadsStatusHeadRefAndUnbornBranch)
{
    GitRepository repository;
    repository.write("a.txt", "one\n");
    Reading unborn = GitRepositoryWatcher::read(repository.path(), GitDiffScope::workingTree());
    EXPECT_EQ(unborn.porcelain, status({ u"?? a.txt" }));
    EXPECT_TRUE(unborn.head.isEmpty());

    const QString first = repository.commitAll("first");
    repository.write("a.txt", "two\n");
    const QString second = repository.commitAll("second");
    repository.git({ "branch", "base", first });
    const Reading vsBase = GitRepositoryWatcher::read(repository.path(), GitDiffScope::vsRef("base"));
    EXPECT_EQ(vsBase.head, second);
    EXPECT_TRUE(vsBase.porcelain.isEmpty());
    // Four fields: empty status, HEAD, the commit that "base" names, and no operation. The
    // working-tree reading below has three, because it has no compared ref.
    EXPECT_EQ(vsBase.fingerprint, QStringList({ {}, second, first, "-" }).join(QChar(u'\u0001')));
    EXPECT_EQ(GitRepositoryWatcher::read(repository.path(), GitDiffScope::workingTree()).fingerprint,
        QStringList({ {}, second, "-" }).join(QChar(u'\u0001')));

    // A ref that looks like an option names nothing and writes nothing.
    const QString outside = repository.path() + "/written-by-ref";
    const Reading hostile = GitRepositoryWatcher::read(repository.path(), GitDiffScope::vsRef("--output=" + outside));
    // The ref field is blank but still there, which tells a ref that names no commit from a scope
    // that compares with none.
    EXPECT_EQ(hostile.fingerprint, QStringList({ {}, second, {}, "-" }).join(QChar(u'\u0001')));
    EXPECT_FALSE(QFileInfo::exists(outside));
}

// The review shows every untracked file, those in untracked folders too, so each is listed and
// examined: rewriting one in place leaves its folder's time as it was.
TEST(GitRepositoryWatcherRead, FilesInAnUntrackedFolderAreListedAndExaminedOneByOne)
{
    GitRepository repository;
    repository.write("a.txt", "one\n");
    repository.commitAll("first");
    const QString path = repository.write("new/deeper/b.txt", "two\n");
    repository.write("new/c.txt", "three\n");
    const Reading before = GitRepositoryWatcher::read(repository.path(), GitDiffScope::workingTree());
    EXPECT_EQ(before.porcelain, status({ u"?? new/c.txt", u"?? new/deeper/b.txt" }));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("more\n");
    file.close();
    const Reading after = GitRepositoryWatcher::read(repository.path(), GitDiffScope::workingTree());
    EXPECT_NE(after.fingerprint, before.fingerprint);
}

TEST(GitRepositoryWatcherRead, OperationComesFromTheFirstMarkerInTheGitFolder)
{
    struct Case {
        QStringList markers;
        std::optional<Op> operation;
    };
    // A trailing slash marks a folder to create, other names are files. The last two cases set two
    // markers at once and fix the precedence: a merge or cherry-pick marker wins over a rebase
    // folder.
    const std::vector<Case> cases = {
        { {}, std::nullopt },
        { { "MERGE_HEAD" }, Op::merge },
        { { "CHERRY_PICK_HEAD" }, Op::cherryPick },
        { { "rebase-merge/" }, Op::rebase },
        { { "rebase-apply/" }, Op::rebase },
        { { "rebase-merge/", "MERGE_HEAD" }, Op::merge },
        { { "rebase-apply/", "CHERRY_PICK_HEAD" }, Op::cherryPick },
    };
    GitRepository repository;
    repository.commitAll("first");
    const QString gitFolder = repository.path() + "/.git/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markers.join(' ').toStdString());
        for (const QString& marker : c.markers) {
            if (marker.endsWith('/'))
                QDir().mkpath(gitFolder + marker);
            else
                repository.write(".git/" + marker, "0000000000000000000000000000000000000000\n");
        }
        EXPECT_EQ(GitRepositoryWatcher::read(repository.path(), {}).operation, c.operation);
        // Every case shares one repository, so its markers have to go before the next one, or an
        // earlier marker would decide the later result.
        for (const QString& marker : c.markers) {
            if (marker.endsWith('/'))
                QDir(gitFolder + marker).removeRecursively();
            else
                QFile::remove(gitFolder + marker);
        }
    }
}

// ---- The whole watcher on a real repository ----

TEST(GitRepositoryWatcherRepository, ModifyingAFileReportsOneChangeOnce)
{
    GitRepository repository;
    repository.write("a.txt", "one\n");
    repository.commitAll("first");
    Changes changes;
    auto polls = std::make_shared<std::atomic<int>>(0);
    GitRepositoryWatcher watcher(
        repository.path(), GitDiffScope::workingTree(), changes.handler(), gitInterval, countingReader(polls));
    watcher.start();
    // The write has to wait for the baseline. If it came first, the modified file would be part of
    // the first reading and no change would ever be reported.
    ASSERT_TRUE(waitUntil([&] { return watcher.settled().has_value(); }, 10000));

    repository.write("a.txt", "two\n");
    ASSERT_TRUE(waitUntil([&] { return !changes.calls.isEmpty(); }, 10000));
    // Gives the watcher more polls of the unchanged new state before counting, so that a second
    // report of the same change would show.
    ASSERT_TRUE(waitForPolls(polls, 3));
    ASSERT_EQ(changes.calls.size(), 1);
    EXPECT_EQ(changes.calls[0].changedPaths, QStringList { "a.txt" });
    EXPECT_EQ(changes.calls[0].summary(), "1 file changed");
}

TEST(GitRepositoryWatcherRepository, CommittingThreeStagedFilesReportsThemCommitted)
{
    GitRepository repository;
    repository.commitAll("first");
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        repository.write(name, name);
    // Staged before the watcher starts, so the three files are in the baseline's status. The
    // commit then empties the status and moves HEAD together, which is what gets them reported as
    // committed.
    repository.git({ "add", "-A" });
    Changes changes;
    GitRepositoryWatcher watcher(repository.path(), GitDiffScope::workingTree(), changes.handler(), gitInterval);
    watcher.start();
    ASSERT_TRUE(waitUntil([&] { return watcher.settled().has_value(); }, 10000));

    repository.git({ "commit", "-q", "-m", "three" });
    ASSERT_TRUE(waitUntil([&] { return !changes.calls.isEmpty(); }, 10000));
    EXPECT_EQ(changes.calls[0], (RepositoryChange { {}, { "a.txt", "b.txt", "c.txt" }, true, std::nullopt }));
    EXPECT_EQ(changes.calls[0].summary(), "3 files committed");
}

TEST(GitRepositoryWatcherRepository, AConflictedMergeReportsAMergeInProgress)
{
    GitRepository repository;
    repository.write("a.txt", "base\n");
    repository.commitAll("base");
    repository.git({ "checkout", "-q", "-b", "other" });
    repository.write("a.txt", "other\n");
    repository.commitAll("other");
    repository.git({ "checkout", "-q", "main" });
    // Both branches rewrite the same single line of the common base, so the merge cannot combine
    // them and stops with its marker in the git folder.
    repository.write("a.txt", "main\n");
    repository.commitAll("main");
    Changes changes;
    GitRepositoryWatcher watcher(repository.path(), GitDiffScope::workingTree(), changes.handler(), gitInterval);
    watcher.start();
    ASSERT_TRUE(waitUntil([&] { return watcher.settled().has_value(); }, 10000));

    EXPECT_NE(runGit(repository, { "merge", "--no-commit", "other" }).status, 0);
    ASSERT_TRUE(waitUntil([&] { return !changes.calls.isEmpty(); }, 10000));
    EXPECT_EQ(changes.calls[0].operationStarted, Op::merge);
    EXPECT_EQ(changes.calls[0].changedPaths, QStringList { "a.txt" });
    EXPECT_EQ(changes.calls[0].summary(), "A merge is in progress");
}

TEST(GitRepositoryWatcherRepository, MovingTheComparedRefIsAChangeWithoutPaths)
{
    GitRepository repository;
    // No files are written, so the status stays empty throughout and the later move of "base" can
    // show up only in the ref field of the fingerprint.
    const QString first = repository.commitAll("first");
    const QString second = repository.commitAll("second");
    repository.git({ "branch", "base", first });
    Changes changes;
    GitRepositoryWatcher watcher(repository.path(), GitDiffScope::vsRef("base"), changes.handler(), gitInterval);
    watcher.start();
    ASSERT_TRUE(waitUntil([&] { return watcher.settled().has_value(); }, 10000));

    repository.git({ "branch", "-f", "base", second });
    ASSERT_TRUE(waitUntil([&] { return !changes.calls.isEmpty(); }, 10000));
    EXPECT_TRUE(changes.calls[0].isEmpty());
    EXPECT_EQ(changes.calls[0].summary(), "The repository changed");
}

// Generated sequences of what git and other programs do to a repository, each read before and after
// and compared with what git itself says: the reading changes exactly when git's status (every
// untracked file listed, as the review lists them), the commit HEAD names or the compared ref's
// changed, or a file the status lists was written. What only refreshes git's own
// bookkeeping (the index's stat data, packed refs, a branch made at HEAD, another program's status)
// must leave the reading equal, or each such step would be reported as a change.
TEST(GitRepositoryWatcherRepository, GeneratedGitStepsChangeTheReadingExactlyWhenGitSaysSo)
{
    // A fixed start makes a failing run repeatable with the same standard library. The failure
    // message prints it together with the step.
    constexpr unsigned startValue = 0x5113;
    std::mt19937 random(startValue);
    GitRepository repository;
    repository.write("a.txt", "a\n");
    repository.write("b.txt", "b\n");
    repository.commitAll("first");
    repository.git({ "branch", "base" });
    // Read as a review against "base", so that moving the compared ref counts as well.
    const GitDiffScope scope = GitDiffScope::vsRef("base");
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // The review lists every untracked file one by one, those in untracked folders too.
    const auto gitStatus = [&] { return repository.git({ "status", "--porcelain", "-z", "--untracked-files=all" }); };
    // Both commits go into one text, so a move of either HEAD or "base" makes it differ.
    const auto gitHead = [&] {
        return repository.git({ "rev-parse", "--verify", "--quiet", "HEAD" }) + ' '
            + repository.git({ "rev-parse", "--verify", "--quiet", "base" });
    };
    const QStringList files = { "a.txt", "b.txt", "c.txt", "d/e.txt" };
    // Commits reachable from HEAD, kept in step by the commit and reset cases. With one left,
    // HEAD~1 does not exist, so the reset is skipped and that step must leave the reading equal.
    int commits = 1;

    Reading before = GitRepositoryWatcher::read(repository.path(), scope);
    for (int step = 0; step < 150; ++step) {
        const QByteArray statusBefore = gitStatus();
        const QByteArray headBefore = gitHead();
        const QString file = files[pick(files.size())];
        QString done;
        bool wroteListed = false;
        // Two of the twelve values write a file, so writes come up twice as often as the other
        // steps. A step may turn out to do nothing, such as staging with nothing to stage; the
        // expectation comes from git's answers, not from the kind of step.
        switch (pick(12)) {
        case 0:
        case 1:
            done = "written " + file;
            repository.write(file, QByteArray::number(step) + '\n');
            // Needed because a second write to a file that is already modified leaves its record
            // at " M a.txt": the status before and after is equal, yet the reading must differ
            // through the size or time.
            wroteListed = !repository.git({ "status", "--porcelain", "--untracked-files=all", "--", file }).isEmpty();
            break;
        case 2:
            done = "staged";
            repository.git({ "add", "-A" });
            break;
        case 3:
            done = "committed";
            repository.git({ "commit", "-q", "--allow-empty", "-m", QString::number(step) });
            ++commits;
            break;
        case 4:
            done = "stashed";
            repository.git({ "stash", "-q" });
            break;
        case 5:
            done = "reset";
            if (commits > 1) {
                repository.git({ "reset", "-q", "--hard", "HEAD~1" });
                --commits;
            }
            break;
        case 6:
            done = "clean files touched, index refreshed";
            for (const QString& name : files) {
                // Only files that exist and have no status entry are touched; the null times set
                // them to now. A listed file has its time in the fingerprint, so touching one
                // would rightly change the reading and spoil the expectation of no change.
                const QByteArray path = QFile::encodeName(repository.path() + '/' + name);
                if (QFileInfo::exists(QFile::decodeName(path))
                    && repository.git({ "status", "--porcelain", "--", name }).isEmpty())
                    ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
            }
            repository.git({ "update-index", "-q", "--refresh" });
            break;
        case 7:
            done = "refs packed";
            repository.git({ "pack-refs", "--all" });
            break;
        case 8:
            done = "branch made at HEAD and checked out";
            repository.git({ "checkout", "-q", "-B", QStringLiteral("side-%1").arg(step) });
            break;
        case 9:
            done = "status run by another program";
            // Run without further options, since git may then write refreshed stat data back to
            // the index, a change that must not reach the fingerprint.
            repository.git({ "status" });
            break;
        case 10:
            done = "compared ref moved to HEAD";
            repository.git({ "branch", "-f", "base", "HEAD" });
            break;
        default:
            done = "working tree restored from the index";
            repository.git({ "checkout", "-q", "--", "." });
            break;
        }
        // Asked after the step and before the new reading, with nothing else altering the
        // repository in between, so git's answers and the reading describe the same state.
        const bool gitSaysChanged = gitStatus() != statusBefore || gitHead() != headBefore || wroteListed;
        const Reading after = GitRepositoryWatcher::read(repository.path(), scope);
        EXPECT_EQ(after.fingerprint != before.fingerprint, gitSaysChanged)
            << "generator's start " << startValue << ", step " << step << ": " << done.toStdString();
        // Stops at the first mismatch, so the message names the step that caused it rather than a
        // run of later ones.
        if (::testing::Test::HasFailure())
            return;
        before = after;
    }
}
