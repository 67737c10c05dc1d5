// Saves made and written off the main thread: what reaches the disk, the check of the file right
// before the write, the order of saves of one file, and the outcome a waiting caller gets at once.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SaveHold.h"
#include "Sessions/BackgroundSave.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

SaveWork workWriting(const QString& path, std::string bytes)
{
    SaveWork work;
    work.path = path;
    work.bytes = [bytes]() -> std::expected<SaveBytes, TextEncodeError> { return SaveBytes(bytes); };
    return work;
}

// Each way a save ends, from what lies on disk when it writes: the bytes that reach the file and
// the outcome its owner hears.
TEST(BackgroundSaveTest, WritesOnlyWhatItMayAndSaysHowItEnded)
{
    enum class Before { asRead, changedByAnother, removed, removedAndWritesAnew, notEncodable, noFolder };
    struct Case {
        const char* name;
        Before before;
        SaveOutcome::Kind outcome;
        std::optional<QByteArray> onDisk;
    };
    const Case cases[] = {
        { "the file as it was read", Before::asRead, SaveOutcome::Kind::written, QByteArray("new\n") },
        { "changed by another program meanwhile", Before::changedByAnother, SaveOutcome::Kind::changedOnDisk,
            QByteArray("theirs, longer\n") },
        { "removed meanwhile", Before::removed, SaveOutcome::Kind::changedOnDisk, std::nullopt },
        { "removed, and a missing file is written anew", Before::removedAndWritesAnew, SaveOutcome::Kind::written,
            QByteArray("new\n") },
        { "the encoding cannot hold the text", Before::notEncodable, SaveOutcome::Kind::notEncodable,
            QByteArray("old\n") },
        { "its folder is gone", Before::noFolder, SaveOutcome::Kind::failed, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = c.before == Before::noFolder ? folder.filePath(QStringLiteral("gone/f.txt"))
                                                          : folder.write(QStringLiteral("f.txt"), "old\n");
        SaveWork work = workWriting(path, "new\n");
        work.expected = FileSnapshot(QUrl::fromLocalFile(path));
        work.writesMissingFile = c.before == Before::removedAndWritesAnew;
        // What another program does between the start of the save and its write happens while the
        // bytes are made.
        const std::function<std::expected<SaveBytes, TextEncodeError>()> bytes = work.bytes;
        work.bytes = [&, bytes]() -> std::expected<SaveBytes, TextEncodeError> {
            switch (c.before) {
            case Before::changedByAnother:
                folder.write(QStringLiteral("f.txt"), "theirs, longer\n");
                break;
            case Before::removed:
            case Before::removedAndWritesAnew:
                QFile::remove(path);
                break;
            case Before::notEncodable:
                return std::unexpected(TextEncodeError { TextEncoding::latin1, { U'\u20AC' }, 0 });
            default:
                break;
            }
            return bytes();
        };
        BackgroundSave save;
        std::optional<SaveOutcome> heard;
        save.start(std::move(work), [&](SaveOutcome outcome) { heard = std::move(outcome); });
        EXPECT_TRUE(save.isRunning());
        save.finish();
        EXPECT_FALSE(save.isRunning());
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->kind, c.outcome);
        if (c.outcome == SaveOutcome::Kind::written)
            EXPECT_EQ(heard->byteCount, 4);
        if (c.outcome == SaveOutcome::Kind::failed)
            EXPECT_FALSE(heard->error.isEmpty());
        EXPECT_EQ(QFile::exists(path), c.onDisk.has_value());
        if (c.onDisk)
            EXPECT_EQ(folder.read(QStringLiteral("f.txt")), *c.onDisk);
    }
}

// The outcome comes once, on the main thread, by itself or to a caller that waits; a save asked for
// while one runs is written after it; an owner that goes waits for its running save, which still
// writes.
TEST(BackgroundSaveTest, OneOutcomePerSaveInTheOrderAskedFor)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "old\n");
    std::atomic<bool> release = false;
    SaveWork slow = workWriting(path, "first\n");
    const auto first = slow.bytes;
    slow.bytes = [&release, first] {
        while (!release)
            std::this_thread::yield();
        return first();
    };
    QStringList heard;
    {
        BackgroundSave save;
        save.start(std::move(slow), [&](SaveOutcome outcome) { heard.append(QStringLiteral("first %1").arg(outcome.isWritten())); });
        QCoreApplication::processEvents();
        EXPECT_TRUE(heard.isEmpty());
        release = true;
        QElapsedTimer clock;
        clock.start();
        while (heard.isEmpty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(heard, QStringList { QStringLiteral("first 1") });
        EXPECT_EQ(folder.read(QStringLiteral("f.txt")), "first\n");
        save.finish();
        EXPECT_EQ(heard.size(), 1);

        save.start(workWriting(path, "second\n"), [&](SaveOutcome) { heard.append(QStringLiteral("second")); });
        save.start(workWriting(path, "third\n"), [&](SaveOutcome) { heard.append(QStringLiteral("third")); });
        // Asking does not wait; waiting hears every outcome, in order.
        EXPECT_EQ(heard.size(), 1);
        EXPECT_TRUE(save.isBusy());
        save.finish();
        EXPECT_EQ(heard, (QStringList { QStringLiteral("first 1"), QStringLiteral("second"), QStringLiteral("third") }));
        save.start(workWriting(path, "last\n"), [&](SaveOutcome) { heard.append(QStringLiteral("last")); });
    }
    // Gone before it heard anything: the save was written all the same, and told no one.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, (QStringList { QStringLiteral("first 1"), QStringLiteral("second"), QStringLiteral("third") }));
    EXPECT_EQ(folder.read(QStringLiteral("f.txt")), "last\n");
}

} // namespace

namespace {

// Whether `folder` holds a temporary file or a backup of a save of ours.
bool holdsLeftovers(const TempFolder& folder)
{
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (name.contains(QLatin1String(".tavlon-save-")) || name.contains(QLatin1String(".tavlon-backup-")))
            return true;
    }
    return false;
}

// Records on which thread each step of every save was reached, and holds the first save that
// reaches `holdAt` there until `release`.
class StepRecorder {
public:
    explicit StepRecorder(SaveStep holdAt)
        : holdAt_(holdAt)
    {
        setSaveStepObserver([this](SaveStep step, const QString&) {
            std::unique_lock lock(mutex_);
            steps_.push_back({ step, std::this_thread::get_id() });
            if (step != holdAt_ || std::exchange(heldOnce_, true))
                return;
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~StepRecorder()
    {
        release();
        setSaveStepObserver({});
    }
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::vector<std::pair<SaveStep, std::thread::id>> steps() const
    {
        const std::lock_guard lock(mutex_);
        return steps_;
    }

private:
    const SaveStep holdAt_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<SaveStep, std::thread::id>> steps_;
    bool heldOnce_ = false;
    bool held_ = false;
    bool released_ = false;
};

// Two owners of one file (two comparisons of it), each saving an edit of the text both read. The
// second owner waits for its save while the first one's is still being written: the wait only
// waits, the second save runs after the first on the save thread, finds the file the first one
// wrote, and is refused as changed (its owner asks the user); the file holds the first text whole.
TEST(BackgroundSaveTest, WaitingOnlyWaitsAndSavesOfOneFileLandInTheOrderAsked)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "old\n");
    const FileSnapshot read(QUrl::fromLocalFile(path));
    // Large enough that the first save is still flushing when the wait begins.
    const std::string firstText(4 << 20, 'a');
    SaveWork first = workWriting(path, firstText);
    first.expected = read;
    SaveWork second = workWriting(path, "second\n");
    second.expected = read;

    StepRecorder recorder(SaveStep::written);
    BackgroundSave firstOwner;
    BackgroundSave secondOwner;
    std::optional<SaveOutcome> firstHeard;
    std::optional<SaveOutcome> secondHeard;
    firstOwner.start(std::move(first), [&](SaveOutcome outcome) { firstHeard = std::move(outcome); });
    recorder.waitUntilHeld();
    EXPECT_TRUE(BackgroundSave::isWriting());
    secondOwner.start(std::move(second), [&](SaveOutcome outcome) { secondHeard = std::move(outcome); });

    // The first save goes on only once the main thread is on its way into the wait.
    std::atomic<bool> waiting = false;
    std::thread releaser([&] {
        while (!waiting)
            std::this_thread::yield();
        recorder.release();
    });
    waiting = true;
    secondOwner.finish();
    releaser.join();
    ASSERT_TRUE(secondHeard);
    EXPECT_EQ(secondHeard->kind, SaveOutcome::Kind::changedOnDisk);
    firstOwner.finish();
    ASSERT_TRUE(firstHeard);
    EXPECT_EQ(firstHeard->kind, SaveOutcome::Kind::written);
    EXPECT_EQ(folder.read(QStringLiteral("f.txt")), QByteArray::fromStdString(firstText));
    EXPECT_FALSE(holdsLeftovers(folder));
    EXPECT_FALSE(BackgroundSave::isWriting());
    // A save's end is reached where its owner hears of it; every step of the work is on the save thread.
    for (const auto& [step, thread] : recorder.steps()) {
        if (step == SaveStep::ended)
            EXPECT_EQ(thread, std::this_thread::get_id()) << "a save's end was reached away from its owner";
        else
            EXPECT_NE(thread, std::this_thread::get_id()) << "a save ran on the waiting thread";
    }
}

// Another program writes the file while a save of it is held at each of its steps, for a save that
// renames a new file over the old and for one that writes in place (a file with two hard links):
// the save is refused as changed, the file keeps the other program's text, and nothing of the save
// stays behind.
TEST(BackgroundSaveTest, AnotherProgramsWriteAtAnyStepIsNeverReplaced)
{
    struct Case {
        SaveStep step;
        bool inPlace;
        const char* name;
    };
    const Case cases[] = {
        { SaveStep::encoding, false, "encoding" },
        { SaveStep::written, false, "written to the temporary file" },
        { SaveStep::synced, false, "temporary file flushed" },
        { SaveStep::replacing, false, "right before the rename" },
        { SaveStep::encoding, true, "in place, encoding" },
        { SaveStep::synced, true, "in place, backup flushed" },
        { SaveStep::replacing, true, "in place, right before the write" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.write(QStringLiteral("f.txt"), "old\n");
        if (c.inPlace) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                          QFile::encodeName(folder.filePath(QStringLiteral("other name"))).constData()),
                0);
        }
        SaveWork work = workWriting(path, "edited text\n");
        work.expected = FileSnapshot(QUrl::fromLocalFile(path));
        work.writesMissingFile = true;
        BackgroundSave save;
        std::optional<SaveOutcome> heard;
        {
            tavlon::testing::SaveHold hold(path, c.step);
            save.start(std::move(work), [&](SaveOutcome outcome) { heard = std::move(outcome); });
            ASSERT_TRUE(hold.reached());
            QFile other(path);
            ASSERT_TRUE(other.open(QIODevice::Append));
            other.write("another program's line\n");
            other.close();
        }
        save.finish();
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->kind, SaveOutcome::Kind::changedOnDisk);
        EXPECT_EQ(folder.read(QStringLiteral("f.txt")), "old\nanother program's line\n");
        EXPECT_FALSE(holdsLeftovers(folder));
    }
}

// Another program writes the file right after the save replaced it (while the folder is flushed),
// the same number of bytes in the same second: the file as the save left it, which its owner keeps
// as the file it knows, is the save's, not the other program's, so that the other write stays a
// change (the next save asks, a clean side reads it). Renamed over the file, or written in place.
TEST(BackgroundSaveTest, TheFileAsTheSaveLeftItIsNotALaterWriteOfAnotherProgram)
{
    for (const bool inPlace : { false, true }) {
        SCOPED_TRACE(inPlace ? "in place" : "renamed over the file");
        TempFolder folder;
        const QString path = folder.write(QStringLiteral("f.txt"), "old\n");
        if (inPlace) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                          QFile::encodeName(folder.filePath(QStringLiteral("other name"))).constData()),
                0);
        }
        SaveWork work = workWriting(path, "ours\n");
        work.expected = FileSnapshot(QUrl::fromLocalFile(path));
        BackgroundSave save;
        std::optional<SaveOutcome> heard;
        {
            tavlon::testing::SaveHold hold(path, SaveStep::replaced);
            save.start(std::move(work), [&](SaveOutcome outcome) { heard = std::move(outcome); });
            ASSERT_TRUE(hold.reached());
            struct stat ours { };
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &ours), 0);
            QFile other(path);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            other.write("them\n");
            other.close();
            // In the second of the save's write, a moment later.
            timespec times[2] = { ours.st_atim, ours.st_mtim };
            times[1].tv_nsec = (ours.st_mtim.tv_nsec + 1'000'000) % 1'000'000'000;
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        save.finish();
        ASSERT_TRUE(heard);
        ASSERT_EQ(heard->kind, SaveOutcome::Kind::written);
        EXPECT_EQ(folder.read(QStringLiteral("f.txt")), "them\n");
        EXPECT_NE(heard->written, FileSnapshot(QUrl::fromLocalFile(path)));
        EXPECT_EQ(heard->written.size, 5);
    }
}

// What a save froze for its bytes (a pane's document) is let go on the main thread, once the save
// ended: an editor that edits its document in place once it holds it alone never does so while the
// save thread may still read it. The application's end waits for every owner's saves, those asked
// for behind a running one included.
TEST(BackgroundSaveTest, FrozenTextIsLetGoOnTheMainThreadAndTheEndWaitsForEverySave)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("f.txt"), "old\n");
    struct Frozen {
        std::atomic<std::thread::id>* letGoOn;
        ~Frozen() { *letGoOn = std::this_thread::get_id(); }
    };
    std::atomic<std::thread::id> letGoOn;
    QStringList heard;
    {
        BackgroundSave one;
        BackgroundSave two;
        SaveWork work = workWriting(path, "first\n");
        const auto bytes = work.bytes;
        work.bytes = [frozen = std::make_shared<Frozen>(Frozen { &letGoOn }), bytes] { return bytes(); };
        one.start(std::move(work), [&](SaveOutcome outcome) { heard.append(QStringLiteral("first %1").arg(outcome.isWritten())); });
        two.start(workWriting(path, "second\n"), [&](SaveOutcome) { heard.append(QStringLiteral("second")); });
        two.start(workWriting(path, "third\n"), [&](SaveOutcome) { heard.append(QStringLiteral("third")); });
        EXPECT_TRUE(two.isBusy());
        BackgroundSave::finishAll();
        EXPECT_FALSE(one.isBusy());
        EXPECT_FALSE(two.isBusy());
    }
    EXPECT_EQ(heard, (QStringList { QStringLiteral("first 1"), QStringLiteral("second"), QStringLiteral("third") }));
    EXPECT_EQ(folder.read(QStringLiteral("f.txt")), "third\n");
    EXPECT_EQ(letGoOn.load(), std::this_thread::get_id());
}

} // namespace
