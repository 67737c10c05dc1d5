// Saves made and written off the main thread: what reaches the disk, the check of the file right
// before the write, and the outcome a waiting caller gets at once.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>

#include <atomic>
#include <optional>
#include <thread>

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
// while one runs is written after it; an owner that goes waits for its save, which still writes.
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
        EXPECT_EQ(heard.last(), QStringLiteral("second"));
        save.start(workWriting(path, "last\n"), [&](SaveOutcome) { heard.append(QStringLiteral("last")); });
    }
    // Gone before it heard anything: the save was written all the same, and told no one.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, (QStringList { QStringLiteral("first 1"), QStringLiteral("second"), QStringLiteral("third") }));
    EXPECT_EQ(folder.read(QStringLiteral("f.txt")), "last\n");
}

} // namespace
