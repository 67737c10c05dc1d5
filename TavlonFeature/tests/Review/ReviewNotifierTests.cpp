/*
 * Checks when a review notifier posts, what a post says and what gets thrown away, with no real
 * waiting and no real desktop notifications. A fixture joins the notifier to a clock moved by hand
 * and to a presenter that stores each post with the clock's time. A test records repository
 * changes, advances the clock, which runs the calls that have come due, and then reads the stored
 * posts. Short tests trace single rules with fixed numbers. The last one feeds generated changes
 * both to the notifier and to a small model of the same rules, and compares the two lists of
 * posts.
 */
#include <gtest/gtest.h>

#include <QtCore/QSettings>

#include <algorithm>
#include <map>
#include <random>

#include "Review/NotificationSettings.h"
#include "Review/ReviewNotifier.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

using namespace tavlon;
using namespace std::chrono_literals;

namespace {

// Answers both authorization calls at once, inside the call, so a test need not wait for a
// callback. A request does not change the state; it only reports whether the state is already
// authorized.
class RecordingPresenter : public NotificationPresenting {
public:
    NotificationAuthorization authorization() const override { return state; }
    void refreshAuthorization(std::function<void()> done) override
    {
        if (done)
            done();
    }
    void requestAuthorization(std::function<void(bool)> done) override
    {
        if (done)
            done(state == NotificationAuthorization::authorized);
    }
    void post(const ReviewNotification& notification) override { posted.append({ notification, now() }); }

    NotificationAuthorization state = NotificationAuthorization::authorized;
    // Must be set before the first post, because calling an empty std::function throws. The
    // fixture's constructor sets it.
    std::function<std::chrono::milliseconds()> now;
    QList<std::pair<ReviewNotification, std::chrono::milliseconds>> posted;
};

// A clock the test moves by hand; calls fire in order of their time as it passes them.
class ManualClock : public NotificationClock {
public:
    std::chrono::milliseconds now() const override { return now_; }
    // The returned handle controls the call's life: destroying it cancels a call that has not yet
    // run, so the caller must keep it for as long as the call is wanted.
    std::unique_ptr<Scheduled> schedule(std::chrono::milliseconds delay, std::function<void()> call) override
    {
        // Ids are not reused, so a handle that outlives its call erases nothing when it goes,
        // rather than another call.
        const int id = next_++;
        calls_[id] = { now_ + delay, std::move(call) };
        return std::make_unique<Handle>(this, id);
    }
    void advance(std::chrono::milliseconds by)
    {
        const auto end = now_ + by;
        for (;;) {
            // The search starts afresh in each round because a call may schedule another that also
            // falls within this advance. For equal times min_element gives the lowest id, so such
            // calls run in the order they were scheduled.
            auto due = std::min_element(calls_.begin(), calls_.end(),
                [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
            if (due == calls_.end() || due->second.first > end)
                break;
            // The clock stands at the call's own time while it runs, not at the end of the
            // advance. A post due at 3 s is therefore stamped 3 s even when the test advances by
            // 60 s at once.
            now_ = due->second.first;
            // The call is moved out and its entry erased before it runs, since it may schedule
            // anew or destroy its own handle, and either changes the map.
            auto call = std::move(due->second.second);
            calls_.erase(due);
            call();
        }
        now_ = end;
    }
    int scheduled() const { return int(calls_.size()); }

private:
    // Holds a plain pointer to the clock, so the clock must outlive its handles.
    struct Handle : Scheduled {
        Handle(ManualClock* clock, int id) : clock(clock), id(id) {}
        ~Handle() override { clock->calls_.erase(id); }
        ManualClock* clock;
        int id;
    };
    std::chrono::milliseconds now_ { 100000 };
    int next_ = 0;
    std::map<int, std::pair<std::chrono::milliseconds, std::function<void()>>> calls_;
};

RepositoryChange files(QStringList changed, QStringList settled = {})
{
    return { std::move(changed), std::move(settled), false, std::nullopt };
}

// Preferences with notifications switched on.
std::unique_ptr<QSettings> enabledDefaults(const tavlon::testing::TempFolder& folder)
{
    auto defaults = UserDefaults::open(folder.filePath("prefs.json"));
    defaults->setValue(NotificationSettings::enabledKey, true);
    return defaults;
}

// The order of the members matters: each is built from those above it, and the notifier, declared
// last, is destroyed first, while the clock and presenter it uses still exist. Two lambdas capture
// this, so a fixture must stay where it was made.
struct Fixture {
    tavlon::testing::TempFolder folder;
    std::unique_ptr<QSettings> defaults = enabledDefaults(folder);
    RecordingPresenter presenter;
    NotificationSettings settings { *defaults, presenter };
    ManualClock clock;
    // Read through the notifier's lambda at each call, so a test can change it after the notifier
    // is built.
    bool frontmost = false;
    QUuid session = QUuid::createUuid();
    // A folder path as a folder URL gives it, with its trailing "/": the title is still the name.
    ReviewNotifier notifier { session, ReviewNotifier::titleFor(QStringLiteral("/home/dev/src/widgets/")), settings,
        presenter, [this] { return frontmost; }, clock };

    Fixture() { presenter.now = [this] { return clock.now(); }; }
    QStringList bodies() const
    {
        QStringList texts;
        for (const auto& [notification, when] : presenter.posted)
            texts.append(notification.body);
        return texts;
    }
};

} // namespace

// Changes come at 0, 0.5, 1, 1.5 and 2 s, and the clock ends at 4.5 s. The post at 3 s shows that
// the window counts from the first change; restarting it with each change would put the end at 5
// s.
TEST(ReviewNotifier, ChangesWithinTheWindowMakeOneNotification)
{
    Fixture f;
    const auto start = f.clock.now();
    for (int i = 0; i < 5; ++i) {
        f.notifier.record(files({ QStringLiteral("f%1.c").arg(i) }));
        f.clock.advance(500ms);
    }
    f.clock.advance(2s);
    ASSERT_EQ(f.presenter.posted.size(), 1);
    EXPECT_EQ(f.presenter.posted.at(0).second - start, 3s);
    const ReviewNotification& posted = f.presenter.posted.at(0).first;
    EXPECT_EQ(posted.body, "5 files changed");
    EXPECT_EQ(posted.title, "widgets");
    EXPECT_EQ(posted.sessionID, f.session);
    EXPECT_EQ(posted.path, "f0.c");
    EXPECT_FALSE(f.notifier.pending());
}

// Counted from the start, the first post falls at 3 s and the next changes at 13 s and 23 s. The
// second post comes at 34 s, which is 31 s after the first, and names both files.
TEST(ReviewNotifier, KeepsThirtySecondsBetweenPostsAndMergesMeanwhile)
{
    Fixture f;
    f.notifier.record(files({ "a.c" }));
    f.clock.advance(3s);
    ASSERT_EQ(f.presenter.posted.size(), 1);
    const auto firstPost = f.presenter.posted.at(0).second;

    f.clock.advance(10s);
    f.notifier.record(files({ "b.c" }));
    f.clock.advance(10s);
    f.notifier.record(files({ "c.c" }));
    f.clock.advance(20s);
    ASSERT_EQ(f.presenter.posted.size(), 2);
    // Windows end every 3 s from the change at 13 s: 16, 19, … 31 is the first at 30 s or more.
    EXPECT_EQ(f.presenter.posted.at(1).second - firstPost, 31s);
    EXPECT_EQ(f.presenter.posted.at(1).first.body, "2 files changed");
}

TEST(ReviewNotifier, DiscardsAtTheFlushWhenNotAllowed)
{
    // Each block runs after the change is recorded and before its window ends, so the case tests
    // the state found at the flush, not the one at recording.
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> cases {
        { "in front", [](Fixture& f) { f.frontmost = true; } },
        { "muted", [](Fixture& f) { f.notifier.setMuted(true); } },
        { "switched off", [](Fixture& f) { f.settings.setEnabled(false); } },
        { "not authorised", [](Fixture& f) { f.presenter.state = NotificationAuthorization::notDetermined; } },
    };
    for (const auto& [name, block] : cases) {
        Fixture f;
        f.notifier.record(files({ "a.c" }));
        block(f);
        f.clock.advance(3s);
        EXPECT_FALSE(f.notifier.pending()) << name;
        // Allowed again later: what was discarded never comes back.
        f.frontmost = false;
        f.notifier.setMuted(false);
        f.settings.setEnabled(true);
        f.presenter.state = NotificationAuthorization::authorized;
        // Long enough for many windows to end, so a change that had been kept would show up as a
        // post.
        f.clock.advance(60s);
        EXPECT_TRUE(f.presenter.posted.isEmpty()) << name;
    }
}

TEST(ReviewNotifier, ChoosesWhatToPostByKind)
{
    {
        Fixture f;
        f.settings.setNotifiesCommits(false);
        f.notifier.record({ {}, {}, true, std::nullopt }); // a commit: ignored at once
        EXPECT_FALSE(f.notifier.pending());
        f.notifier.record(files({ "a.c" }));
        f.clock.advance(3s);
        EXPECT_EQ(f.bodies(), QStringList { "1 file changed" });
    }
    {
        Fixture f;
        f.notifier.record(files({ "a.c", "b.c" }));
        // An operation takes the place of the file count in the body, and of two operations in one
        // window the first is named.
        f.notifier.record({ {}, {}, false, RepositoryChange::Operation::merge });
        f.notifier.record({ {}, {}, false, RepositoryChange::Operation::rebase });
        f.clock.advance(3s);
        EXPECT_EQ(f.bodies(), QStringList { "A merge is in progress" });
    }
    {
        Fixture f;
        f.notifier.record(files({ "a.c" }));
        // A path that changed and then settled within one window still counts as changed.
        f.notifier.record(files({}, { "a.c" }));
        f.clock.advance(3s);
        EXPECT_EQ(f.bodies(), QStringList { "1 file changed" });
    }
    {
        Fixture f;
        f.notifier.record({ {}, {}, false, std::nullopt }); // empty
        EXPECT_EQ(f.clock.scheduled(), 0);
    }
}

TEST(ReviewNotifier, ResetKeepsMuteAndTheLastPost)
{
    Fixture f;
    f.notifier.record(files({ "a.c" }));
    f.clock.advance(3s);
    const auto posted = f.notifier.lastPosted();
    ASSERT_TRUE(posted);
    f.notifier.setMuted(true);
    f.notifier.record(files({ "b.c" }));
    // Muting does not stop a flush from being scheduled, which gives the reset below something to
    // cancel.
    EXPECT_TRUE(f.notifier.isFlushScheduled());
    f.notifier.reset();
    EXPECT_FALSE(f.notifier.isFlushScheduled());
    EXPECT_FALSE(f.notifier.pending());
    EXPECT_EQ(f.clock.scheduled(), 0);
    EXPECT_TRUE(f.notifier.isMuted());
    EXPECT_EQ(f.notifier.lastPosted(), posted);
}

// Generated changes at generated times, against the plain account of what must be posted: the
// first change after a post opens a window; it is posted at the first end of a 3 s window (counted
// from that change) that lies 30 s or more after the previous post, and the post names exactly the
// changes recorded since the previous one, merged. Nothing recorded is lost.
TEST(ReviewNotifier, GeneratedChangesArePostedOnTimeAndNameExactlyWhatCameSinceTheLastPost)
{
    constexpr unsigned startValue = 0x19104;
    std::mt19937 random(startValue);
    // Gives a number from 0 to count - 1. The engine's output is fixed by the C++ standard but the
    // distribution's mapping is not, so the same start value may give another run with another
    // standard library.
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    Fixture f;

    struct Expected {
        std::chrono::milliseconds at;
        QString body;
        std::optional<QString> path;
    };
    QList<Expected> expected;
    // Set and cleared together with windowOpened: both are empty when no post is owed.
    std::optional<RepositoryChange> collected;
    std::optional<std::chrono::milliseconds> windowOpened;
    std::optional<std::chrono::milliseconds> lastPost;
    // The post the model owes, once the clock reaches its time.
    const auto duePost = [&]() -> std::optional<std::chrono::milliseconds> {
        if (!windowOpened)
            return std::nullopt;
        // Moves on by whole windows until the gap is reached. With a change 3 s after the last
        // post, the ends lie at 6, 9 and so on up to 30 s, and exactly 30 s is enough. With a
        // change 29 s after it, the first end, at 32 s, already serves.
        auto at = *windowOpened + 3s;
        while (lastPost && at - *lastPost < 30s)
            at += 3s;
        return at;
    };
    const auto settleModelUntil = [&](std::chrono::milliseconds now) {
        const auto at = duePost();
        // A post due exactly now counts as made, as in the clock's advance. One post per call is
        // enough, since nothing is collected again until the next record.
        if (!at || *at > now)
            return;
        std::optional<QString> path;
        if (!collected->changedPaths.isEmpty())
            path = collected->changedPaths.first();
        else if (!collected->settledPaths.isEmpty())
            path = collected->settledPaths.first();
        // The body comes from the change's own summary, so this comparison tests which changes
        // were merged and when; the wording is tested with literal texts further up.
        expected.append({ *at, collected->summary(), path });
        lastPost = *at;
        collected.reset();
        windowOpened.reset();
    };

    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(::testing::Message() << "generator's start " << startValue << ", step " << step);
        // The gaps lie just below, at and just above the 3 s window, and on both sides of the 30 s
        // spacing. The argument of pick must match the number of entries.
        const std::chrono::milliseconds gap { std::array { 100, 900, 2999, 3000, 3001, 7000, 29000, 31000 }[pick(8)] };
        // Must come before the advance, because the target time is worked out from the clock's
        // present time, and before the next record, so that a due post names only earlier changes.
        settleModelUntil(f.clock.now() + gap);
        f.clock.advance(gap);

        RepositoryChange change;
        const QStringList paths = { "a.c", "b.c", "c.c", "d/e.c", "f.c" };
        for (int n = pick(3); n > 0; --n)
            change.changedPaths.append(paths[pick(paths.size())]);
        for (int n = pick(2); n > 0; --n)
            change.settledPaths.append(paths[pick(paths.size())]);
        change.changedPaths.removeDuplicates();
        change.settledPaths.removeDuplicates();
        for (const QString& path : std::as_const(change.changedPaths))
            change.settledPaths.removeAll(path);
        change.headMoved = pick(4) == 0;
        if (pick(10) == 0)
            change.operationStarted = RepositoryChange::Operation(pick(3));
        // An empty change opens no window in the notifier, so the model must not open one either.
        // The time of this step has still passed.
        if (change.isEmpty())
            continue;
        f.notifier.record(change);

        // The model's own merge: the paths in the order they first came, a path that changed
        // again no longer settled, the first operation kept.
        if (!collected) {
            collected = change;
            windowOpened = f.clock.now();
        } else {
            for (const QString& path : std::as_const(change.changedPaths)) {
                if (!collected->changedPaths.contains(path))
                    collected->changedPaths.append(path);
            }
            for (const QString& path : std::as_const(change.settledPaths)) {
                if (!collected->settledPaths.contains(path))
                    collected->settledPaths.append(path);
            }
            // Runs after both lists are joined, so it also drops a path that settles after it
            // changed: once a.c is in the changed list, a later settled a.c adds nothing.
            for (const QString& path : std::as_const(collected->changedPaths))
                collected->settledPaths.removeAll(path);
            collected->headMoved = collected->headMoved || change.headMoved;
            if (!collected->operationStarted)
                collected->operationStarted = change.operationStarted;
        }
    }
    // A post still owed falls due less than 33 s after the previous one, or 3 s after its first
    // change if there was none, so 60 s brings it out.
    settleModelUntil(f.clock.now() + 60s);
    f.clock.advance(60s);

    // Stops the test on a mismatch, since the loop below reads both lists by the same index.
    ASSERT_EQ(f.presenter.posted.size(), expected.size()) << "generator's start " << startValue;
    for (qsizetype index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(::testing::Message() << "generator's start " << startValue << ", post " << index);
        const auto& [posted, at] = f.presenter.posted.at(index);
        EXPECT_EQ(at, expected[index].at);
        EXPECT_EQ(posted.body, expected[index].body);
        EXPECT_EQ(posted.path, expected[index].path);
        // Checks the spacing on the recorded posts themselves, without relying on the model's
        // times.
        if (index > 0)
            EXPECT_GE(at - f.presenter.posted.at(index - 1).second, 30s);
    }
    EXPECT_FALSE(f.notifier.pending());
    EXPECT_FALSE(f.notifier.isFlushScheduled());
}
