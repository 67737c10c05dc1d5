#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "Sessions/RecentComparisons.h"
#include "Sessions/ScratchComparison.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

using namespace tavlon;

namespace {

using Items = QList<RecentComparison>;

// Holds every write of the preferences writer at its start while holding is on, and tells how
// many writes have come there.
class HeldWrites {
public:
    HeldWrites()
    {
        UserDefaults::setBeforeWriteHook([state = state_](const QString&) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.notify_all();
            // A write let go stays let go when holding is turned on again before it woke.
            const int releases = state->releases;
            state->changed.wait_for(
                lock, std::chrono::minutes(1), [&] { return !state->holding || state->releases != releases; });
        });
    }
    ~HeldWrites()
    {
        setHolding(false);
        UserDefaults::setBeforeWriteHook({});
    }
    void setHolding(bool holding)
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->holding && !holding)
            ++state_->releases;
        state_->holding = holding;
        state_->changed.notify_all();
    }
    int entered() const
    {
        const std::lock_guard lock(state_->mutex);
        return state_->entered;
    }
    // Turns the event loop until a write beyond `count` has reached the gate.
    bool waitBeyond(int count) const
    {
        for (int turn = 0; turn < 2000; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::unique_lock lock(state_->mutex);
            if (state_->changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return state_->entered > count; }))
                return true;
        }
        return false;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        int releases = 0;
        bool holding = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

ComparisonRequest request(quint32 n)
{
    return ComparisonRequest::fileDiff(
        QStringLiteral("/work/a%1/left.txt").arg(n), QStringLiteral("/work/a%1/right.txt").arg(n));
}

// The recents a start reads from the preferences file as it is on disk now (through a copy, so
// the store under test is not disturbed).
Items onDisk(const QString& path, const QString& copyPath)
{
    QFile::remove(copyPath);
    if (!QFileInfo::exists(path))
        return {};
    if (!QFile::copy(path, copyPath))
        return { RecentComparison::make(request(999), {}, std::nullopt, false) };
    std::unique_ptr<QSettings> copy = UserDefaults::open(copyPath);
    return RecentComparisons::load(*copy);
}

QString describe(const Items& items)
{
    QStringList names;
    for (const RecentComparison& entry : items) {
        const auto* files = entry.request.as<ComparisonRequest::FileDiff>();
        names << (files ? files->left.section(QLatin1Char('/'), 2, 2) : QStringLiteral("?"));
    }
    return QLatin1Char('[') + names.join(QLatin1Char(' ')) + QLatin1Char(']');
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(07777);
}

void setModificationTime(const QString& path, qint64 seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// What is put where the preferences file belongs while the application is not running.
enum class Damage { notJson, wrongTypes, someEntriesForeign, fifo, danglingLink, huge, count };

} // namespace

// Generated histories of recording, removing and clearing recent comparisons, with the writer held
// mid-history, starts in between (the store is closed and opened again), the file damaged or
// replaced by something foreign while the application is not running, and scratch comparisons
// typed, shown, closed, aged and swept. Against a plain model: a start reads back exactly the
// last state; a look at the file while a write is held finds one of the states handed over since
// the last completed write; the file and its folder stay private; a damaged file never blocks the
// start and a link is never written through; a sweep removes only old scratch folders that no tab
// shows.
TEST(SessionStoreSweep, GeneratedHistoriesReadBackTheLastStateAndSweepOnlyWhatIsOld)
{
    constexpr quint32 firstStart = 4207;
    constexpr int histories = 30;
    constexpr int steps = 40;
    UserDefaults::setWriteDelayForTesting(0);
    const auto restoreDelay = qScopeGuard([] { UserDefaults::setWriteDelayForTesting(std::nullopt); });

    for (int history = 0; history < histories; ++history) {
        const quint32 start = firstStart + quint32(history);
        SCOPED_TRACE(QStringLiteral("generator's start %1").arg(start).toStdString());
        QRandomGenerator random(start);
        tavlon::testing::TempFolder folder;
        tavlon::testing::TempFolder outside;
        const QString preferences = folder.filePath(QStringLiteral("Preferences/dev.hollowmere.tavlon.json"));
        const QString copyPath = outside.filePath(QStringLiteral("copy.json"));
        const QString scratchRoot = folder.filePath(QStringLiteral("Scratch"));
        HeldWrites gate;

        std::unique_ptr<QSettings> settings = UserDefaults::open(preferences);
        auto recents = std::make_unique<RecentComparisons>(*settings);
        Items model;
        // Every state handed to the writer since the last write waited for, that one first.
        QList<Items> sinceWait { model };
        // The store holds its values in memory alone: what the start found was not a file of ours.
        bool inMemoryOnly = false;
        QString foreignTarget;
        // The steps taken, printed with a failure.
        QString trail;

        // Scratch folders: whether a tab shows the pair, and whether it was aged past the sweep's age.
        struct Scratch {
            QString left;
            bool shown = true;
            bool old = false;
        };
        std::map<QString, Scratch> scratches;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString hiddenForeign = scratchRoot + QStringLiteral("/.foreign");

        const auto change = [&](const Items& next) {
            model = next;
            sinceWait.append(model);
        };
        // A torn or damaged file of ours, as private as the one it stands for.
        const auto writeDamaged = [&](const QByteArray& bytes) {
            folder.write(QStringLiteral("Preferences/dev.hollowmere.tavlon.json"), bytes);
            QFile::setPermissions(preferences, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        };
        const auto restart = [&](std::optional<Damage> damage) {
            recents.reset();
            settings.reset();
            const Items expected = inMemoryOnly ? Items {} : model;
            if (!inMemoryOnly) {
                ASSERT_EQ(describe(onDisk(preferences, copyPath)), describe(expected)) << "read back at the start";
                EXPECT_EQ(onDisk(preferences, copyPath), expected);
                if (QFileInfo::exists(preferences)) {
                    EXPECT_EQ(modeOf(preferences), mode_t(0600));
                    EXPECT_EQ(modeOf(QFileInfo(preferences).path()), mode_t(0700));
                }
            } else {
                // What was in the file's place is still there, and nothing went through a link.
                if (!foreignTarget.isEmpty())
                    EXPECT_FALSE(QFileInfo::exists(foreignTarget));
                QFile::remove(preferences);
                foreignTarget.clear();
                inMemoryOnly = false;
            }
            model = expected;
            if (damage) {
                QFile::remove(preferences);
                switch (*damage) {
                case Damage::notJson:
                    writeDamaged("{\"dev.hollowmere.tav");
                    model = {};
                    break;
                case Damage::wrongTypes:
                    writeDamaged("{\"" + RecentComparisons::key.toUtf8() + "\": [1, 2, \"three\"]}");
                    model = {};
                    break;
                case Damage::someEntriesForeign: {
                    // Readable entries stay; the others cost only themselves.
                    QByteArray encoded = RecentComparisons::encode(model);
                    encoded.insert(1, "{\"request\": 7}, 12, ");
                    if (model.isEmpty())
                        encoded.replace(", ]", "]");
                    std::unique_ptr<QSettings> writer = UserDefaults::open(preferences);
                    writer->setValue(RecentComparisons::key, encoded);
                    UserDefaults::writeNow(*writer);
                    break;
                }
                case Damage::fifo:
                    ASSERT_EQ(::mkfifo(QFile::encodeName(preferences).constData(), 0600), 0);
                    model = {};
                    inMemoryOnly = true;
                    break;
                case Damage::danglingLink:
                    foreignTarget = outside.filePath(QStringLiteral("nowhere/target.json"));
                    ASSERT_TRUE(QFile::link(foreignTarget, preferences));
                    model = {};
                    inMemoryOnly = true;
                    break;
                case Damage::huge: {
                    QFile file(preferences);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write("{}");
                    ASSERT_TRUE(file.resize(UserDefaults::maximumFileBytes + 1));
                    model = {};
                    inMemoryOnly = true;
                    break;
                }
                case Damage::count:
                    break;
                }
            }
            settings = UserDefaults::open(preferences);
            recents = std::make_unique<RecentComparisons>(*settings);
            ASSERT_EQ(describe(recents->items()), describe(model)) << "what the start shows";
            sinceWait = { model };
        };

        for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
            const quint32 roll = random.bounded(100u);
            trail += QStringLiteral(" %1").arg(roll);
            if (roll < 35) {
                const quint32 n = random.bounded(14u);
                const bool labelled = random.bounded(2u) == 0;
                const ComparisonLabels labels
                    = labelled ? ComparisonLabels::make(QStringLiteral("L%1").arg(step), QStringLiteral("R")) : ComparisonLabels {};
                const QDateTime date = QDateTime::fromSecsSinceEpoch(1'800'000'000 + step, Qt::UTC);
                const bool snapshot = random.bounded(4u) == 0;
                Items next = model;
                next.removeIf([&](const RecentComparison& e) { return e.request == request(n); });
                next.prepend(RecentComparison::make(request(n), date, labels, snapshot));
                if (next.size() > RecentComparisons::capacity)
                    next.resize(RecentComparisons::capacity);
                recents->recordRecent(request(n), labels, snapshot, date);
                change(next);
            } else if (roll < 45) {
                const quint32 n = random.bounded(14u);
                Items next = model;
                const bool removed = next.removeIf([&](const RecentComparison& e) { return e.request == request(n); }) > 0;
                recents->remove(request(n));
                if (removed)
                    change(next);
            } else if (roll < 48) {
                recents->clear();
                change({});
            } else if (roll < 58) {
                // A write held at its start: the file shows a state handed over, never a torn one.
                const int before = gate.entered();
                gate.setHolding(true);
                const quint32 n = random.bounded(14u);
                Items next = model;
                next.removeIf([&](const RecentComparison& e) { return e.request == request(n); });
                const QDateTime date = QDateTime::fromSecsSinceEpoch(1'900'000'000 + step, Qt::UTC);
                next.prepend(RecentComparison::make(request(n), date, std::nullopt, false));
                if (next.size() > RecentComparisons::capacity)
                    next.resize(RecentComparisons::capacity);
                recents->recordRecent(request(n), {}, false, date);
                change(next);
                if (!inMemoryOnly) {
                    ASSERT_TRUE(gate.waitBeyond(before)) << "no write reached the writer; steps:" << trail.toStdString();
                    const Items seen = onDisk(preferences, copyPath);
                    EXPECT_TRUE(sinceWait.contains(seen))
                        << "while a write is held the file holds " << describe(seen).toStdString();
                }
                gate.setHolding(false);
            } else if (roll < 64) {
                if (!inMemoryOnly) {
                    ASSERT_EQ(UserDefaults::writeNow(*settings), QSettings::NoError);
                    ASSERT_EQ(onDisk(preferences, copyPath), model) << "after a write waited for";
                    sinceWait = { model };
                }
            } else if (roll < 74) {
                std::optional<Damage> damage;
                if (random.bounded(3u) == 0)
                    damage = Damage(random.bounded(quint32(Damage::count)));
                if (damage)
                    trail += QStringLiteral("(damage %1)").arg(int(*damage));
                restart(damage);
            } else if (roll < 82) {
                // The user types into a new scratch comparison, which a tab shows.
                auto made = ScratchComparison::make(QStringLiteral("typed %1").arg(step), QStringLiteral("x"), scratchRoot);
                ASSERT_TRUE(made.has_value()) << made.error().toStdString();
                const QString left = made->as<ComparisonRequest::FileDiff>()->left;
                scratches[QFileInfo(left).path()] = { left, true, false };
                EXPECT_EQ(modeOf(QFileInfo(left).path()), mode_t(0700));
                EXPECT_EQ(modeOf(left), mode_t(0600));
                if (!QFileInfo::exists(hiddenForeign)) {
                    folder.write(QStringLiteral("Scratch/.foreign/file.txt"), "not ours");
                    setModificationTime(hiddenForeign, now - 30 * 86400);
                }
            } else if (roll < 88 && !scratches.empty()) {
                auto it = std::next(scratches.begin(), random.bounded(quint32(scratches.size())));
                if (random.bounded(2u) == 0)
                    it->second.shown = !it->second.shown;
                else {
                    it->second.old = true;
                    setModificationTime(it->first, now - ScratchComparison::launchSweepAgeSeconds - 60);
                }
            } else if (roll < 94) {
                QSet<QString> keep;
                for (const auto& [path, scratch] : scratches)
                    if (scratch.shown)
                        keep.insert(scratch.left);
                ScratchComparison::purge(scratchRoot, QDateTime::fromSecsSinceEpoch(now, Qt::UTC), keep,
                    ScratchComparison::launchSweepAgeSeconds);
                for (auto it = scratches.begin(); it != scratches.end();) {
                    const bool goes = !it->second.shown && it->second.old;
                    EXPECT_EQ(QFileInfo::exists(it->second.left), !goes)
                        << "scratch " << it->first.toStdString() << (it->second.shown ? " shown" : " closed")
                        << (it->second.old ? " old" : " young");
                    it = goes ? scratches.erase(it) : std::next(it);
                }
                if (QFileInfo::exists(scratchRoot + QStringLiteral("/.foreign/file.txt")) == false
                    && !scratches.empty())
                    ADD_FAILURE() << "a hidden entry that is not ours was swept";
            }
        }
        if (!::testing::Test::HasFatalFailure())
            restart(std::nullopt);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "generator's start " << start << ", steps taken:" << trail.toStdString();
            return;
        }
    }
}
