#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include <unistd.h>
#include <memory>

#include "Sessions/FileChangeMonitor.h"
#include "Sessions/FileSnapshot.h"
#include "Support/AtomicFile.h"
#include "TestSupport.h"

using namespace tavlon;
using namespace std::chrono_literals;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

// Most tests shorten the coalescing so that "nothing more happens" can be waited for quickly.
constexpr auto shortInterval = 50ms;
constexpr int quietMilliseconds = 200;

void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

void appendTo(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    file.write(bytes);
}

void setModified(const QString& path, time_t seconds, long nanoseconds)
{
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Records every onChange call.
struct Changes {
    QList<QList<QUrl>> calls;
    FileChangeMonitor::ChangeHandler handler()
    {
        return [this](const QList<QUrl>& changed) { calls.append(changed); };
    }
    bool reached(qsizetype count, int timeoutMilliseconds = 10000)
    {
        return waitUntil([&] { return calls.size() >= count; }, timeoutMilliseconds);
    }
};

std::unique_ptr<FileChangeMonitor> makeMonitor(
    const QList<QUrl>& urls, Changes& changes, std::chrono::milliseconds interval = shortInterval)
{
    auto monitor = std::make_unique<FileChangeMonitor>(
        urls, QList { FileChangeMonitor::PollNotification::applicationDidBecomeActive }, changes.handler());
    monitor->setCoalesceInterval(interval);
    monitor->start();
    return monitor;
}

// Collects the messages of the monitor's logging category while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (QByteArray(context.category) == "dev.hollowmere.tavlon.FileChangeMonitor")
                lines().append(message);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler previous_;
};

} // namespace

TEST(FileSnapshot, ExaminesExistenceTimeToTheNanosecondSizeAndInode)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "hello");
    setModified(path, 1700000000, 123456789);
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);

    const FileSnapshot snapshot(url(path));
    EXPECT_TRUE(snapshot.exists);
    EXPECT_EQ(snapshot.size, 5);
    EXPECT_EQ(snapshot.inode, std::uint64_t(status.st_ino));
    EXPECT_EQ(snapshot.modified, 1700000000.0 + 123456789 / 1e9);

    // A touch that only moves the time by a microsecond is a different snapshot.
    setModified(path, 1700000000, 123457789);
    EXPECT_NE(FileSnapshot(url(path)), snapshot);
}

TEST(FileSnapshot, AnythingThatCannotBeExaminedDoesNotExist)
{
    TempFolder folder;
    const QString target = folder.write(QStringLiteral("target.txt"), "abc");
    const QString link = folder.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString dangling = folder.filePath(QStringLiteral("dangling.txt"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone.txt")), dangling));

    // A symbolic link is followed to its target.
    EXPECT_EQ(FileSnapshot(url(link)), FileSnapshot(url(target)));

    const FileSnapshot missing;
    const struct {
        const char* name;
        QUrl url;
    } cases[] = {
        { "missing file", url(folder.filePath(QStringLiteral("missing.txt"))) },
        { "dangling link", url(dangling) },
        { "below a file", url(target + QStringLiteral("/inner")) },
        { "web address", QUrl(QStringLiteral("https://example.com/f.txt")) },
        { "empty address", QUrl() },
    };
    for (const auto& item : cases) {
        const FileSnapshot snapshot(item.url);
        EXPECT_EQ(snapshot, missing) << item.name;
        EXPECT_FALSE(snapshot.modified || snapshot.size || snapshot.inode) << item.name;
    }
}

TEST(FileSnapshot, AReplacementWithEqualSizeAndTimeStillDiffers)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "same");
    setModified(path, 1700000000, 5);
    const FileSnapshot before(url(path));

    const QString sibling = folder.write(QStringLiteral("f.txt.new"), "SAME");
    setModified(sibling, 1700000000, 5);
    ASSERT_EQ(::rename(QFile::encodeName(sibling).constData(), QFile::encodeName(path).constData()), 0);

    const FileSnapshot after(url(path));
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modified, before.modified);
    EXPECT_NE(after.inode, before.inode);
    EXPECT_NE(after, before);
}

TEST(FileChangeMonitor, NamesOfTheSameFileShareOneWatchAndTheFirstIsReported)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("a/f.txt"), "one");
    const QUrl roundabout = url(folder.filePath(QStringLiteral("a/../a/f.txt")));
    ASSERT_TRUE(roundabout.toLocalFile().contains(QStringLiteral("..")));
    const QUrl direct = url(path);

    Changes changes;
    auto monitor = makeMonitor({ roundabout, direct }, changes);
    EXPECT_EQ(monitor->watchedUrls(), QList<QUrl> { roundabout });
    EXPECT_EQ(monitor->snapshot(direct), FileSnapshot(direct));
    EXPECT_EQ(monitor->snapshot(url(folder.filePath(QStringLiteral("other.txt")))), std::nullopt);

    appendTo(path, " two");
    ASSERT_TRUE(changes.reached(1));
    spin(quietMilliseconds);
    ASSERT_EQ(changes.calls.size(), 1);
    EXPECT_EQ(changes.calls[0], QList<QUrl> { roundabout });
    EXPECT_EQ(monitor->snapshot(direct), FileSnapshot(direct));
}

TEST(FileChangeMonitor, ABurstOfWritesGivesOneCallAFifthOfASecondAfterTheLast)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "start");
    Changes changes;
    auto monitor = makeMonitor({ url(path) }, changes, 200ms);
    EXPECT_EQ(monitor->coalesceInterval(), 200ms);

    // The writes are well inside the interval of each other, so that a stalled machine does not
    // turn one burst into two.
    QElapsedTimer sinceLastWrite;
    for (int write = 0; write < 3; ++write) {
        if (write > 0)
            spin(50);
        appendTo(path, "+");
        sinceLastWrite.start();
    }
    ASSERT_TRUE(changes.reached(1));
    const qint64 delay = sinceLastWrite.elapsed();
    EXPECT_GE(delay, 190);
    EXPECT_LT(delay, 3000); // generous: a loaded machine runs timers late
    spin(300);
    EXPECT_EQ(changes.calls.size(), 1);
}

TEST(FileChangeMonitor, WritesToTwoFilesWithinTheIntervalGiveOneCallInWatchOrder)
{
    TempFolder folder;
    const QString first = folder.write(QStringLiteral("first.txt"), "1");
    const QString second = folder.write(QStringLiteral("second.txt"), "2");
    Changes changes;
    auto monitor = makeMonitor({ url(first), url(second) }, changes);
    LogCapture log;

    // The second file's event comes first; the report still follows the order given.
    ASSERT_TRUE(QFile::rename(second, folder.filePath(QStringLiteral("moved.txt"))));
    appendTo(first, "1");
    ASSERT_TRUE(changes.reached(1));
    spin(quietMilliseconds);
    ASSERT_EQ(changes.calls.size(), 1);
    EXPECT_EQ(changes.calls[0], (QList<QUrl> { url(first), url(second) }));
    EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("External change: first.txt, second.txt")))
        << LogCapture::lines().join(QLatin1Char('\n')).toStdString();
}

TEST(FileChangeMonitor, AnAtomicReplacementIsReportedOnceAndTheNewFileIsWatched)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "old");
    Changes changes;
    auto monitor = makeMonitor({ url(path) }, changes);

    ASSERT_TRUE(writeFileAtomically(path, "new contents").has_value());
    ASSERT_TRUE(changes.reached(1));
    spin(quietMilliseconds);
    EXPECT_EQ(changes.calls.size(), 1);

    appendTo(path, " and more");
    ASSERT_TRUE(changes.reached(2));
    EXPECT_EQ(monitor->snapshot(url(path)), FileSnapshot(url(path)));
}

TEST(FileChangeMonitor, AReplacedFileThatIsStillOpenElsewhereDoesNotKeepTheWatch)
{
    // The old file lives on while a reader holds it, so the kernel reports no deletion of it.
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "old");
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    Changes changes;
    auto monitor = makeMonitor({ url(path) }, changes);

    ASSERT_TRUE(writeFileAtomically(path, "new contents").has_value());
    ASSERT_TRUE(changes.reached(1));

    appendTo(path, " and more");
    EXPECT_TRUE(changes.reached(2));
}

TEST(FileChangeMonitor, ADeleteIsReportedOnceAndARecreationAtTheNextCheck)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "here");
    const QString other = folder.write(QStringLiteral("g.txt"), "other");
    Changes changes;
    auto monitor = makeMonitor({ url(path), url(other) }, changes);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(changes.reached(1));
    spin(quietMilliseconds);
    ASSERT_EQ(changes.calls.size(), 1);
    EXPECT_EQ(changes.calls[0], QList<QUrl> { url(path) });
    EXPECT_FALSE(monitor->snapshot(url(path))->exists);

    // Nothing watches the missing file, so its return waits for the next check.
    folder.write(QStringLiteral("f.txt"), "back again");
    spin(quietMilliseconds);
    EXPECT_EQ(changes.calls.size(), 1);

    appendTo(other, "!");
    ASSERT_TRUE(changes.reached(2));
    EXPECT_EQ(changes.calls[1], (QList<QUrl> { url(path), url(other) }));

    // That check armed the returned file again.
    appendTo(path, "!");
    ASSERT_TRUE(changes.reached(3));
    EXPECT_EQ(changes.calls[2], QList<QUrl> { url(path) });
}

TEST(FileChangeMonitor, AFileAbsentAtStartIsFoundWhenTheApplicationBecomesActive)
{
    // qGuiApp is a plain cast: check that the application object really is a GUI one.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        GTEST_SKIP() << "needs a GUI application object";
    TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("later.txt"));
    Changes changes;
    auto monitor = makeMonitor({ url(path) }, changes);
    EXPECT_FALSE(monitor->snapshot(url(path))->exists);

    folder.write(QStringLiteral("later.txt"), "created");
    spin(quietMilliseconds);
    EXPECT_TRUE(changes.calls.isEmpty());

    Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(changes.calls.isEmpty());
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_EQ(changes.calls.size(), 1); // the check runs at once
    EXPECT_TRUE(monitor->snapshot(url(path))->exists);

    appendTo(path, " and written");
    EXPECT_TRUE(changes.reached(2));

    // A stopped monitor no longer listens.
    monitor->stop();
    appendTo(path, "!");
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(changes.calls.size(), 2);
}

TEST(FileChangeMonitor, OurOwnSavesFollowedByRebaselineAreNotReported)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "old");
    Changes changes;
    auto monitor = makeMonitor({ url(path) }, changes);

    // In place, then by replacement, each followed by rebaseline before returning to the event loop.
    appendTo(path, " edited");
    monitor->rebaseline();
    spin(quietMilliseconds);
    ASSERT_TRUE(writeFileAtomically(path, "saved").has_value());
    monitor->rebaseline();
    spin(quietMilliseconds);
    EXPECT_TRUE(changes.calls.isEmpty());
    EXPECT_EQ(monitor->snapshot(url(path)), FileSnapshot(url(path)));

    // The watch follows the saved file.
    appendTo(path, " by someone else");
    EXPECT_TRUE(changes.reached(1));
}

// A save that ran off the main thread hands the monitor the snapshot it took right after its write.
// Only that file takes it: a change to another watched file while the save ran is still reported,
// and so is another program's write to the saved file after ours.
TEST(FileChangeMonitor, ARebaselineOfOneWrittenFileKeepsEveryOtherChange)
{
    TempFolder folder;
    const QString saved = folder.write(QStringLiteral("saved.txt"), "old");
    const QString other = folder.write(QStringLiteral("other.txt"), "old");
    Changes changes;
    auto monitor = makeMonitor({ url(saved), url(other) }, changes);

    ASSERT_TRUE(writeFileAtomically(saved, "ours").has_value());
    appendTo(other, " theirs");
    monitor->rebaseline(url(saved), FileSnapshot(url(saved)));
    ASSERT_TRUE(changes.reached(1));
    spin(quietMilliseconds);
    EXPECT_EQ(changes.calls, QList<QList<QUrl>> { { url(other) } });

    // Another program writes the saved file between our write and the rebaseline.
    changes.calls.clear();
    ASSERT_TRUE(writeFileAtomically(saved, "ours again").has_value());
    const FileSnapshot asWritten(url(saved));
    ASSERT_TRUE(writeFileAtomically(saved, "theirs, after ours").has_value());
    monitor->rebaseline(url(saved), asWritten);
    ASSERT_TRUE(changes.reached(1));
    spin(quietMilliseconds);
    EXPECT_EQ(changes.calls, QList<QList<QUrl>> { { url(saved) } });
    // The watch follows the file now at the path.
    appendTo(saved, "!");
    EXPECT_TRUE(changes.reached(2));
}

TEST(FileChangeMonitor, NothingIsReportedAfterStopAndARestartTakesNewBaselines)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "old");
    Changes changes;
    auto monitor = makeMonitor({ url(path) }, changes);

    // The write's event is handled and a check is pending when stop() comes.
    appendTo(path, " changed");
    spin(20);
    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());
    appendTo(path, " again");
    spin(quietMilliseconds);
    EXPECT_TRUE(changes.calls.isEmpty());

    // Changes made while stopped are part of the new baseline.
    monitor->start();
    monitor->start();
    spin(quietMilliseconds);
    EXPECT_TRUE(changes.calls.isEmpty());
    appendTo(path, " after restart");
    ASSERT_TRUE(changes.reached(1));
    spin(quietMilliseconds);
    EXPECT_EQ(changes.calls.size(), 1);
}

// A watched name that is a symbolic link: the watch follows the file it points to, and another
// program replacing the link itself (a save by rename over it, the link pointed elsewhere, a plain
// file put in its place) changes nothing in that file. Each is still reported, and the file now
// at the name is watched after it.
TEST(FileChangeMonitor, ALinkReplacedInItsPlaceIsReportedAndWhatReplacedItIsWatched)
{
    const auto viaRename = [](TempFolder& folder, const QString& path) {
        const QString replacement = folder.write(QStringLiteral("replacement.txt"), "saved over the link");
        return ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()) == 0;
    };
    const auto pointedElsewhere = [](TempFolder& folder, const QString& path) {
        const QString target = folder.write(QStringLiteral("elsewhere.txt"), "another target");
        return QFile::remove(path) && QFile::link(target, path);
    };
    const auto writtenAtomically
        = [](TempFolder&, const QString& path) { return writeFileAtomically(path, "written anew").has_value(); };
    const std::pair<const char*, std::function<bool(TempFolder&, const QString&)>> cases[] {
        { "replaced by rename", viaRename },
        { "pointed elsewhere", pointedElsewhere },
        { "written atomically", writtenAtomically },
    };
    for (const auto& [name, replace] : cases) {
        SCOPED_TRACE(name);
        TempFolder folder;
        const QString target = folder.write(QStringLiteral("target.txt"), "through the link");
        const QString path = folder.filePath(QStringLiteral("f.txt"));
        ASSERT_TRUE(QFile::link(target, path));
        Changes changes;
        auto monitor = makeMonitor({ url(path) }, changes);

        ASSERT_TRUE(replace(folder, path));
        if (!changes.reached(1, 3000)) {
            ADD_FAILURE() << "not reported";
            continue;
        }
        EXPECT_EQ(changes.calls[0], QList<QUrl> { url(path) });
        EXPECT_EQ(monitor->snapshot(url(path)), FileSnapshot(url(path)));

        appendTo(path, "!");
        ASSERT_TRUE(changes.reached(2, 3000));
        // The old target is no longer what the name shows.
        if (QFileInfo(path).canonicalFilePath() != QFileInfo(target).canonicalFilePath()) {
            appendTo(target, "?");
            spin(quietMilliseconds);
            EXPECT_EQ(changes.calls.size(), 2);
        }
    }
}

TEST(FileChangeMonitor, ATouchWithoutNewContentIsReported)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "same");
    setModified(path, 1700000000, 0);
    Changes changes;
    auto monitor = makeMonitor({ url(path) }, changes);

    setModified(path, 1700000001, 0);
    ASSERT_TRUE(changes.reached(1));
    EXPECT_EQ(monitor->snapshot(url(path))->modified, 1700000001.0);
}

TEST(FileChangeMonitor, MonitorsOfTheSameFileAreIndependent)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "shared");
    Changes firstChanges;
    Changes secondChanges;
    auto first = makeMonitor({ url(path) }, firstChanges);
    auto second = makeMonitor({ url(path) }, secondChanges);

    appendTo(path, "1");
    ASSERT_TRUE(firstChanges.reached(1));
    ASSERT_TRUE(secondChanges.reached(1));

    // Stopping and then dropping one leaves the other watching.
    first->stop();
    appendTo(path, "2");
    ASSERT_TRUE(secondChanges.reached(2));
    first.reset();
    appendTo(path, "3");
    ASSERT_TRUE(secondChanges.reached(3));
    EXPECT_EQ(firstChanges.calls.size(), 1);
}

TEST(FileChangeMonitor, DroppingOrStoppingFromTheCallbackIsSafe)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "start");

    // Dropped while a check is pending: nothing is called.
    int dropped = 0;
    auto monitor = std::make_unique<FileChangeMonitor>(
        QList { url(path) }, QList<FileChangeMonitor::PollNotification> {}, [&](const QList<QUrl>&) { ++dropped; });
    monitor->setCoalesceInterval(shortInterval);
    monitor->start();
    appendTo(path, "1");
    spin(20);
    monitor.reset();
    spin(quietMilliseconds);
    EXPECT_EQ(dropped, 0);

    // The owner deletes the monitor from its own callback.
    int calls = 0;
    FileChangeMonitor* selfDeleting = nullptr;
    selfDeleting = new FileChangeMonitor({ url(path) }, {}, [&](const QList<QUrl>&) {
        ++calls;
        delete selfDeleting;
        selfDeleting = nullptr;
    });
    selfDeleting->setCoalesceInterval(shortInterval);
    selfDeleting->start();
    appendTo(path, "2");
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    appendTo(path, "3");
    spin(quietMilliseconds);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(selfDeleting, nullptr);
}

namespace {

// What another program can leave at a watched path.
enum class Kind { file, link, folder };

// The kernel watches this process holds, read from the inotify descriptors' fdinfo.
int kernelWatches()
{
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(descriptors.filePath(name));
        if (::readlink(link.constData(), target, sizeof target - 1) < 0 || QByteArray(target) != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + name);
        if (info.open(QIODevice::ReadOnly))
            count += int(info.readAll().count("inotify wd:"));
    }
    return count;
}

// One outside change to the thing at `path`; returns what is there afterwards.
Kind changeFromOutside(std::mt19937& random, TempFolder& folder, const QString& path, Kind kind, int step)
{
    const QByteArray encoded = QFile::encodeName(path);
    const QByteArray content = QByteArray::number(step).rightJustified(8, '0');
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const auto writeNew = [&] {
        const QString beside = folder.write(QStringLiteral("beside.txt"), content);
        EXPECT_EQ(::rename(QFile::encodeName(beside).constData(), encoded.constData()), 0);
    };
    if (kind == Kind::folder) {
        EXPECT_EQ(::rmdir(encoded.constData()), 0);
        writeNew();
        return Kind::file;
    }
    if (kind == Kind::link) {
        switch (pick(3)) {
        case 0: // written through the link
            appendTo(path, content);
            return Kind::link;
        case 1: { // pointed elsewhere
            const QString target = folder.write(QStringLiteral("target-%1.txt").arg(step), content);
            const QString link = folder.filePath(QStringLiteral("link-%1").arg(step));
            EXPECT_TRUE(QFile::link(target, link));
            EXPECT_EQ(::rename(QFile::encodeName(link).constData(), encoded.constData()), 0);
            return Kind::link;
        }
        default: // saved over by rename
            writeNew();
            return Kind::file;
        }
    }
    switch (pick(9)) {
    case 0: { // written in place with the same size
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(content.left(std::min<qsizetype>(content.size(), std::max<qint64>(file.size(), 1))));
        return Kind::file;
    }
    case 1:
        appendTo(path, content);
        return Kind::file;
    case 2:
        EXPECT_EQ(::truncate(encoded.constData(), 0), 0);
        return Kind::file;
    case 3:
        writeNew();
        return Kind::file;
    case 4: // deleted and created again at once
        EXPECT_TRUE(QFile::remove(path));
        folder.write(QFileInfo(path).dir().dirName() + QLatin1Char('/') + QFileInfo(path).fileName(), content);
        return Kind::file;
    case 5: { // touched only, to a time in the same second as before
        struct stat status { };
        EXPECT_EQ(::stat(encoded.constData(), &status), 0);
        setModified(path, status.st_mtim.tv_sec, (status.st_mtim.tv_nsec + 1000 + pick(1000)) % 1000000000);
        return Kind::file;
    }
    case 6: {
        const QString target = folder.write(QStringLiteral("target-%1.txt").arg(step), content);
        EXPECT_TRUE(QFile::remove(path));
        EXPECT_TRUE(QFile::link(target, path));
        return Kind::link;
    }
    case 7:
        EXPECT_TRUE(QFile::remove(path));
        EXPECT_EQ(::mkdir(encoded.constData(), 0700), 0);
        return Kind::folder;
    default: { // its folder renamed away and back: nothing to report unless something else changes
        const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
        EXPECT_EQ(::rename(parent.constData(), (parent + "-away").constData()), 0);
        EXPECT_EQ(::rename((parent + "-away").constData(), parent.constData()), 0);
        appendTo(path, content);
        return Kind::file;
    }
    }
}

} // namespace

// Generated sequences of outside changes to two watched files, each compared with the plain model:
// every path whose snapshot differs after the step is reported, in watch order, in one call.
TEST(FileChangeMonitor, GeneratedOutsideChangesAreEachReportedOnce)
{
    constexpr unsigned startValue = 0x4109;
    std::mt19937 random(startValue);
    TempFolder folder;
    const QStringList paths = { folder.write(QStringLiteral("d/a.txt"), "alpha"),
        folder.write(QStringLiteral("d/b.txt"), "bravo") };
    Kind kinds[2] = { Kind::file, Kind::file };
    Changes changes;
    const int watchesBefore = kernelWatches();
    auto monitor = makeMonitor({ url(paths[0]), url(paths[1]) }, changes, 20ms);
    ASSERT_EQ(kernelWatches() - watchesBefore, 2);

    for (int step = 0; step < 250; ++step) {
        SCOPED_TRACE(::testing::Message() << "generator's start " << startValue << ", step " << step);
        const int which = std::uniform_int_distribution<int>(0, 2)(random);
        FileSnapshot before[2] = { FileSnapshot(url(paths[0])), FileSnapshot(url(paths[1])) };
        for (int index = 0; index < 2; ++index) {
            if (which == index || which == 2)
                kinds[index] = changeFromOutside(random, folder, paths[index], kinds[index], step);
        }
        QList<QUrl> expected;
        for (int index = 0; index < 2; ++index) {
            if (FileSnapshot(url(paths[index])) != before[index])
                expected.append(url(paths[index]));
        }
        const qsizetype calls = changes.calls.size();
        if (expected.isEmpty())
            continue;
        // Two changes can straddle a check when the machine is slow: then each comes in a call of its own.
        const auto reported = [&] {
            QList<QUrl> all;
            for (qsizetype call = calls; call < changes.calls.size(); ++call)
                all += changes.calls[call];
            return all;
        };
        ASSERT_TRUE(waitUntil([&] { return reported().size() >= expected.size(); }, 3000))
            << "not reported: " << (expected.size() - reported().size()) << " of " << expected.size() << " file(s)";
        EXPECT_EQ(reported(), expected);
        // At most a watch on each file and one on each link: none left behind on replaced files.
        EXPECT_LE(kernelWatches() - watchesBefore, 4);
    }
    monitor.reset();
    EXPECT_EQ(kernelWatches(), watchesBefore);
}

// The report is held in its handler while other programs write: to the file just reported, to the
// other file, and by rename. Each of those writes lands after the check took its snapshots, so
// each is reported by a later call; none is swallowed by the report under way.
TEST(FileChangeMonitor, ChangesLandingWhileAReportIsHandledAreReportedAfterIt)
{
    TempFolder folder;
    const QString first = folder.write(QStringLiteral("a.txt"), "alpha");
    const QString second = folder.write(QStringLiteral("b.txt"), "bravo");
    Changes changes;
    std::function<void()> duringReport;
    auto monitor = std::make_unique<FileChangeMonitor>(QList { url(first), url(second) },
        QList<FileChangeMonitor::PollNotification> {}, [&](const QList<QUrl>& changed) {
            changes.calls.append(changed);
            if (const auto act = std::exchange(duringReport, nullptr))
                act();
        });
    monitor->setCoalesceInterval(shortInterval);
    monitor->start();

    duringReport = [&] { appendTo(first, "!"); };
    appendTo(first, "1");
    ASSERT_TRUE(changes.reached(2, 3000));
    EXPECT_EQ(changes.calls[1], QList<QUrl> { url(first) });

    duringReport = [&] {
        appendTo(second, "?");
        ASSERT_TRUE(writeFileAtomically(first, "saved by rename").has_value());
    };
    appendTo(second, "2");
    ASSERT_TRUE(changes.reached(4, 3000));
    EXPECT_EQ(changes.calls[3], (QList<QUrl> { url(first), url(second) }));
    spin(quietMilliseconds);
    EXPECT_EQ(changes.calls.size(), 4);
    EXPECT_EQ(monitor->snapshot(url(first)), FileSnapshot(url(first)));
    EXPECT_EQ(monitor->snapshot(url(second)), FileSnapshot(url(second)));
}
