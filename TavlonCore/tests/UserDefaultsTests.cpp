#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>

#include "Review/ReviewListMode.h"
#include "Settings/UserDefaults.h"
#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "BuildLocations.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// QSettings shares parsed files between its objects; reading a copy under a new name makes
// the second object parse the bytes the first one wrote.
std::unique_ptr<QSettings> reopenCopy(const TempFolder& folder, const QString& written)
{
    return UserDefaults::open(folder.write(QStringLiteral("copy-") + written, folder.read(written)));
}

// Holds the preferences writer at the start of each write (before the file is locked and read
// again) until the test lets that write go. The state is shared with the hook, which the writing
// thread may still be leaving when the holder goes. A write held for a minute is let go, so that a
// fault fails the test instead of hanging it.
class HeldWriter {
public:
    HeldWriter()
    {
        UserDefaults::setBeforeWriteHook([state = state_](const QString&) {
            std::unique_lock lock(state->mutex);
            const int write = ++state->entered;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state->released >= write; });
        });
    }
    ~HeldWriter()
    {
        releaseAll();
        UserDefaults::setBeforeWriteHook({});
    }

    // Runs the main thread's events until the writer has come to its nth write and is held there.
    bool waitForWrite(int n)
    {
        return tavlon::testing::waitUntil([&] { return entered() >= n; }, 10000);
    }
    int entered() const
    {
        const std::lock_guard lock(state_->mutex);
        return state_->entered;
    }
    // Lets the next held write go.
    void release()
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->released;
        state_->changed.notify_all();
    }
    void releaseAll()
    {
        const std::lock_guard lock(state_->mutex);
        state_->released = INT_MAX;
        state_->changed.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        int released = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

TEST(UserDefaults, KeepsValueTypesAndKeysThroughTheFile)
{
    TempFolder folder;
    const QVariantMap values {
        { QStringLiteral("dev.hollowmere.tavlon.diff.showsBlame"), true },
        { QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth"), 4 },
        { QStringLiteral("dev.hollowmere.tavlon.diff.fontSize"), 12.5 },
        { QStringLiteral("dev.hollowmere.tavlon.diff.themeDark"), QString() },
        { QStringLiteral("text"), QStringLiteral("true") },
        { QStringLiteral("number as text"), QStringLiteral("12") },
        { QStringLiteral("group/with/slashes"), QStringLiteral("kept flat") },
        { QStringLiteral("group"), false },
        { QStringLiteral("data"), QByteArray("\x00\xff{\"a\":1}", 9) },
        { QStringLiteral("list"), QVariantList { 1, QStringLiteral("two"), true } },
    };
    {
        const auto settings = UserDefaults::open(folder.filePath(QStringLiteral("prefs.json")));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
    }

    // Another program sees one flat object with the keys as written and native JSON types.
    const QJsonObject json = QJsonDocument::fromJson(folder.read(QStringLiteral("prefs.json"))).object();
    EXPECT_EQ(json.keys(), QStringList(values.keys()));
    EXPECT_TRUE(json.value(QStringLiteral("dev.hollowmere.tavlon.diff.showsBlame")).isBool());
    EXPECT_EQ(json.value(QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth")).toDouble(), 4);
    EXPECT_TRUE(json.value(QStringLiteral("dev.hollowmere.tavlon.diff.themeDark")).isString());
    EXPECT_EQ(json.value(QStringLiteral("group/with/slashes")).toString(), QStringLiteral("kept flat"));

    const auto reread = reopenCopy(folder, QStringLiteral("prefs.json"));
    EXPECT_EQ(UserDefaults::fileStatus(*reread), QSettings::NoError);
    EXPECT_EQ(reread->allKeys().size(), values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant read = reread->value(it.key());
        SCOPED_TRACE(it.key().toStdString());
        if (it.value().typeId() == QMetaType::Int) {
            EXPECT_EQ(UserDefaults::storedInteger(read), it.value().toInt());
        } else if (it.value().typeId() == QMetaType::QVariantList) {
            const QVariantList list = read.toList();
            ASSERT_EQ(list.size(), 3);
            EXPECT_EQ(UserDefaults::storedInteger(list[0]), 1);
            EXPECT_EQ(list[1].typeId(), QMetaType::QString);
            EXPECT_EQ(list[2].typeId(), QMetaType::Bool);
        } else {
            EXPECT_EQ(read.typeId(), it.value().typeId());
            EXPECT_EQ(read, it.value());
        }
    }
}

TEST(UserDefaults, MissingOrEmptyFileHoldsNoKeysAndCreatingItWritesNothing)
{
    TempFolder folder;
    {
        const auto missing = UserDefaults::open(folder.filePath(QStringLiteral("absent.json")));
        EXPECT_TRUE(missing->allKeys().isEmpty());
        EXPECT_EQ(UserDefaults::fileStatus(*missing), QSettings::NoError);
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("absent.json"))));

    const auto empty = UserDefaults::open(folder.write(QStringLiteral("empty.json"), " \n"));
    EXPECT_TRUE(empty->allKeys().isEmpty());
    EXPECT_EQ(UserDefaults::fileStatus(*empty), QSettings::NoError);
}

// The preferences hold recent comparison paths: only the user may read them, and a write that
// cannot be finished (a full disk) never leaves a short file in place of the old one.
TEST(UserDefaults, TheFileIsPrivateAndAnUnfinishedWriteKeepsTheOldOne)
{
    TempFolder folder;
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };
    const QString path = folder.filePath(QStringLiteral("Preferences/dev.hollowmere.tavlon.json"));
    const mode_t previousMask = ::umask(022);
    {
        const auto settings = UserDefaults::open(path);
        settings->setValue(QStringLiteral("recent"), QStringLiteral("/home/me/secret plans.txt"));
        EXPECT_EQ(UserDefaults::writeNow(*settings), QSettings::NoError);
    }
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("Preferences"))), 0700u);

    // A file left readable by others becomes private at the next write.
    const QString loose = folder.write(QStringLiteral("loose.json"), "{\"a\": 1}");
    ::chmod(QFile::encodeName(loose).constData(), 0644);
    {
        const auto settings = UserDefaults::open(loose);
        settings->setValue(QStringLiteral("b"), 2);
        EXPECT_EQ(UserDefaults::writeNow(*settings), QSettings::NoError);
    }
    ::umask(previousMask);
    EXPECT_EQ(modeOf(loose), 0600u);

    const QByteArray before = folder.read(QStringLiteral("loose.json"));
    {
        const auto settings = reopenCopy(folder, QStringLiteral("loose.json"));
        settings->setValue(QStringLiteral("long"), QString(1000, QLatin1Char('x')));
        tavlon::testing::FileSizeLimit limit(before.size() + 10);
        EXPECT_EQ(UserDefaults::writeNow(*settings), QSettings::AccessError);
        // Read while the disk is still full: the store makes the write again when it goes.
        EXPECT_EQ(folder.read(QStringLiteral("copy-loose.json")), before);
    }
}

// A change is not written at the next turn of the event loop (a write flushes a lock file and the
// file to disk while the thread waits) but a moment later, with the changes made meanwhile; one
// still unwritten when the object goes is written then.
TEST(UserDefaults, ChangesAreWrittenTogetherAMomentLaterAndWhenTheObjectGoes)
{
    TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("prefs.json"));
    const auto stored = [&] { return QJsonDocument::fromJson(folder.read(QStringLiteral("prefs.json"))).object(); };
    auto settings = UserDefaults::open(path);
    settings->setValue(QStringLiteral("dev.hollowmere.tavlon.diff.viewMode"), QStringLiteral("fluid"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(path)) << "written at the next turn";
    settings->setValue(QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth"), 8);
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return QFileInfo::exists(path); }, 5000));
    EXPECT_EQ(
        stored().value(QStringLiteral("dev.hollowmere.tavlon.diff.viewMode")).toString(), QStringLiteral("fluid"));
    EXPECT_EQ(stored().value(QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth")).toInt(), 8);

    settings->setValue(QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth"), 2);
    settings.reset();
    EXPECT_EQ(stored().value(QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth")).toInt(), 2);
}

// The file is written by a thread of its own. While a write is held at its start the main thread
// goes on turning its event loop, reads back what it sets at once, and its further changes make a
// later write that lands after the held one. Another process's key written meanwhile is kept.
TEST(UserDefaults, WritesOffTheMainThreadInTheOrderOfTheChanges)
{
    TempFolder folder;
    const QString path
        = folder.write(QStringLiteral("prefs.json"), R"({"gone": 1, "kept": "yes", "group": 1, "group/a": 1})");
    const auto stored = [&] { return QJsonDocument::fromJson(folder.read(QStringLiteral("prefs.json"))).object(); };
    HeldWriter writer;
    auto settings = UserDefaults::open(path);
    settings->setValue(QStringLiteral("order"), 1);
    settings->remove(QStringLiteral("gone"));
    // Removing a key removes the keys below it; one set again below it stays.
    settings->remove(QStringLiteral("group"));
    settings->setValue(QStringLiteral("group/a"), 2);
    // The main thread's delayed write handed the changes over and went on: the writer is held.
    ASSERT_TRUE(writer.waitForWrite(1));
    EXPECT_FALSE(stored().contains(QStringLiteral("order")));

    // Another process puts a key of its own in the file meanwhile.
    ASSERT_TRUE(
        writeFileAtomically(path, R"({"gone": 1, "kept": "yes", "group": 1, "group/a": 1, "theirs": true})").has_value());
    settings->setValue(QStringLiteral("order"), 2);
    settings->setValue(QStringLiteral("later"), QStringLiteral("x"));
    EXPECT_EQ(settings->value(QStringLiteral("order")), QVariant(2));
    EXPECT_FALSE(settings->contains(QStringLiteral("gone")));

    writer.release();
    // The second run of changes comes to the writer after the first write is done.
    ASSERT_TRUE(writer.waitForWrite(2));
    QJsonObject first = stored();
    EXPECT_EQ(first.value(QStringLiteral("order")).toInt(), 1);
    EXPECT_FALSE(first.contains(QStringLiteral("gone")));
    EXPECT_FALSE(first.contains(QStringLiteral("later")));
    EXPECT_TRUE(first.value(QStringLiteral("theirs")).toBool());
    EXPECT_FALSE(first.contains(QStringLiteral("group")));
    EXPECT_EQ(first.value(QStringLiteral("group/a")).toInt(), 2);

    writer.release();
    EXPECT_EQ(UserDefaults::writeNow(*settings), QSettings::NoError);
    const QJsonObject last = stored();
    EXPECT_EQ(last.value(QStringLiteral("order")).toInt(), 2);
    EXPECT_EQ(last.value(QStringLiteral("later")).toString(), QStringLiteral("x"));
    EXPECT_EQ(last.value(QStringLiteral("kept")).toString(), QStringLiteral("yes"));
    EXPECT_TRUE(last.value(QStringLiteral("theirs")).toBool());
    EXPECT_FALSE(last.contains(QStringLiteral("gone")));
    EXPECT_EQ(writer.entered(), 2);
}

// When the application is about to quit (SIGTERM comes the same way) and when the object goes,
// a write under way and the changes not yet handed over are both in the file before it returns.
TEST(UserDefaults, QuitAndDestructionWaitForEveryChange)
{
    for (const bool quit : { true, false }) {
        SCOPED_TRACE(quit ? "about to quit" : "object goes");
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("prefs.json"));
        HeldWriter writer;
        auto settings = UserDefaults::open(path);
        settings->setValue(QStringLiteral("first"), 1);
        ASSERT_TRUE(writer.waitForWrite(1));
        // Set while the first write is held, and not yet handed over.
        settings->setValue(QStringLiteral("last"), 2);
        std::thread letGo([&] { writer.releaseAll(); });
        if (quit)
            ASSERT_TRUE(
                QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        else
            settings.reset();
        letGo.join();
        const QJsonObject json = QJsonDocument::fromJson(folder.read(QStringLiteral("prefs.json"))).object();
        EXPECT_EQ(json.value(QStringLiteral("first")).toInt(), 1);
        EXPECT_EQ(json.value(QStringLiteral("last")).toInt(), 2);
    }
}

TEST(UserDefaults, UnreadableFileGivesNoKeysAndIsCopiedBeforeItIsReplaced)
{
    TempFolder folder;
    for (const QByteArray& bytes :
        { QByteArray("{\"dev.hollowmere.tavlon.diff.fontSize\": 14,"), QByteArray("[1, 2]") }) {
        const QString path = folder.write(QStringLiteral("prefs-%1.json").arg(bytes.size()), bytes);
        {
            const auto settings = UserDefaults::open(path);
            EXPECT_TRUE(settings->allKeys().isEmpty());
            EXPECT_EQ(UserDefaults::fileStatus(*settings), QSettings::FormatError);
            settings->setValue(QStringLiteral("dev.hollowmere.tavlon.diff.showsBlame"), true);
        }
        QFile copy(path + QStringLiteral(".unreadable"));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << bytes.toStdString();
        EXPECT_EQ(copy.readAll(), bytes);
    }
}

// What stands at the preferences file's name may be anything: only a regular file of a sane size
// is read or written. Anything else gives the defaults and a warning, never a start that waits
// for good, and is left exactly as it is.
TEST(UserDefaults, OnlyARegularFileIsReadOrWritten)
{
    TempFolder folder;
    const auto path = [&folder](const char* name) { return folder.filePath(QString::fromUtf8(name)); };
    const auto native = [](const QString& p) { return QFile::encodeName(p); };
    const QByteArray json = "{\"dev.hollowmere.tavlon.diff.fontSize\": 14}";
    folder.write(QStringLiteral("regular.json"), json);
    ASSERT_EQ(::mkfifo(native(path("fifo.json")).constData(), 0600), 0);
    // A device node of our own (a copy of /dev/null's numbers) where one can be made, else the real one.
    QString device = path("null-device");
    if (::mknod(native(device).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        device = QStringLiteral("/dev/null");
    ASSERT_EQ(::symlink(native(device).constData(), native(path("device-link.json")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere.json", native(path("dangling.json")).constData()), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.json")));
    {
        QFile huge(path("huge.json"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(json);
        ASSERT_TRUE(huge.resize(100 * 1024 * 1024)); // sparse: no 100 MB written
    }
    ASSERT_EQ(::symlink("regular.json", native(path("link.json")).constData()), 0);

    const auto stateOf = [&native](const QString& p) {
        struct stat entry { };
        ::lstat(native(p).constData(), &entry);
        return std::tuple(entry.st_mode, entry.st_size, entry.st_ino, entry.st_rdev);
    };
    for (const char* name : { "fifo.json", "device-link.json", "dangling.json", "folder.json", "huge.json" }) {
        SCOPED_TRACE(name);
        const auto before = stateOf(path(name));
        const auto deviceBefore = stateOf(device);
        tavlon::testing::LogCapture log("dev.hollowmere.tavlon.Settings");
        // Opened on a thread of its own so that a FIFO that blocks fails the test instead of hanging it.
        auto opening = std::async(std::launch::async, [&] { return UserDefaults::open(path(name)); });
        if (opening.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            QFile writer(path(name));
            writer.open(QIODevice::WriteOnly); // lets the blocked open go
            FAIL() << "opening blocked";
        }
        const auto settings = opening.get();
        EXPECT_TRUE(settings->allKeys().isEmpty());
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages()[0].contains(path(name))) << log.messages()[0].toStdString();
        // Changes last in memory; nothing is written anywhere.
        settings->setValue(QStringLiteral("dev.hollowmere.tavlon.diff.showsBlame"), true);
        settings->sync();
        EXPECT_EQ(settings->value(QStringLiteral("dev.hollowmere.tavlon.diff.showsBlame")), QVariant(true));
        EXPECT_EQ(stateOf(path(name)), before);
        EXPECT_EQ(stateOf(device), deviceBefore);
        EXPECT_FALSE(QFile::exists(path("nowhere.json")));
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QStringList { QStringLiteral("*.tmp"), QStringLiteral("*.lock") },
        QDir::AllEntries | QDir::Hidden).isEmpty());

    // A link to a regular file is read and written through; the link stays a link.
    {
        const auto settings = UserDefaults::open(path("link.json"));
        EXPECT_EQ(settings->value(QStringLiteral("dev.hollowmere.tavlon.diff.fontSize")).toInt(), 14);
        settings->setValue(QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth"), 8);
    }
    EXPECT_TRUE(QFileInfo(path("link.json")).isSymLink());
    EXPECT_TRUE(folder.read(QStringLiteral("regular.json")).contains("tabWidth"));
}

TEST(UserDefaults, ReadingRules)
{
    struct Case {
        QVariant value;
        std::optional<bool> storedBool;
        bool looseBool;
        std::optional<double> storedDouble;
        std::optional<qint64> storedInteger;
        std::optional<QString> storedText;
    };
    const auto text = [](const char* s) { return QVariant(QString::fromUtf8(s)); };
    const Case cases[] = {
        { QVariant(), std::nullopt, false, std::nullopt, std::nullopt, std::nullopt },
        { true, true, true, std::nullopt, std::nullopt, std::nullopt },
        { false, false, false, std::nullopt, std::nullopt, std::nullopt },
        { 12, std::nullopt, true, 12.0, 12, std::nullopt },
        { qint64(0), std::nullopt, false, 0.0, 0, std::nullopt },
        { 4.5, std::nullopt, true, 4.5, std::nullopt, std::nullopt },
        { -5.0, std::nullopt, true, -5.0, -5, std::nullopt },
        { 1e30, std::nullopt, true, 1e30, std::nullopt, std::nullopt },
        { std::numeric_limits<qint64>::max(), std::nullopt, true, std::nullopt, std::numeric_limits<qint64>::max(),
            std::nullopt },
        { text("12"), std::nullopt, true, std::nullopt, std::nullopt, QStringLiteral("12") },
        { text(""), std::nullopt, false, std::nullopt, std::nullopt, QString() },
        { text("YES"), std::nullopt, true, std::nullopt, std::nullopt, QStringLiteral("YES") },
        { text("  true"), std::nullopt, true, std::nullopt, std::nullopt, QStringLiteral("  true") },
        { text("-007"), std::nullopt, true, std::nullopt, std::nullopt, QStringLiteral("-007") },
        { text("000"), std::nullopt, false, std::nullopt, std::nullopt, QStringLiteral("000") },
        { text("no"), std::nullopt, false, std::nullopt, std::nullopt, QStringLiteral("no") },
        { QByteArray("1"), std::nullopt, false, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QDebug::toString(c.value).toStdString());
        EXPECT_EQ(UserDefaults::storedBool(c.value), c.storedBool);
        EXPECT_EQ(UserDefaults::looseBool(c.value), c.looseBool);
        EXPECT_EQ(UserDefaults::storedDouble(c.value), c.storedDouble);
        EXPECT_EQ(UserDefaults::storedInteger(c.value), c.storedInteger);
        EXPECT_EQ(UserDefaults::storedText(c.value), c.storedText);
    }
}

TEST(UserDefaults, LaunchArgumentValues)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> value;
    };
    const QString name = QStringLiteral("tavlonFontFamily");
    const Case cases[] = {
        { { "tavlon", "-tavlonFontFamily", "Iosevka Term" }, QStringLiteral("Iosevka Term") },
        { { "tavlon", "a.txt", "-tavlonFontFamily", "", "b.txt" }, QString() },
        { { "tavlon", "-tavlonFontFamily", "One", "-tavlonFontFamily", "Two" }, QStringLiteral("Two") },
        { { "tavlon", "a.txt", "-tavlonFontFamily" }, std::nullopt },
        { { "-tavlonFontFamily", "program name is skipped" }, std::nullopt },
        { { "tavlon", "--tavlonFontFamily", "X", "-tavlonfontfamily", "Y" }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserDefaults::argumentValue(c.arguments, name), c.value) << c.arguments.join(u' ').toStdString();
}

TEST(UserDefaults, StandardFileFollowsTheTestBaseDirectory)
{
    TempFolder folder;
    ApplicationFolders::setBaseDirectoryOverride(folder.path());
    const QString path = folder.filePath(QStringLiteral("Preferences/dev.hollowmere.tavlon.json"));
    EXPECT_EQ(UserDefaults::standardFilePath(), path);
    {
        // The folder is made on the first write.
        const auto settings = UserDefaults::open(path);
        settings->setValue(QStringLiteral("dev.hollowmere.tavlon.diff.showsBlame"), true);
    }
    EXPECT_TRUE(QFile::exists(path));
    ApplicationFolders::setBaseDirectoryOverride(QString());
    EXPECT_TRUE(UserDefaults::standardFilePath().endsWith(QStringLiteral("/dev.hollowmere.tavlon.json")));
}

TEST(RawValueEnum, ParsesOnlyExactRawValues)
{
    EXPECT_EQ(fromRawValue<ReviewListMode>(u"tree"), ReviewListMode::tree);
    for (const char* text : { "Tree", "TREE", " tree", "tree ", "" })
        EXPECT_EQ(fromRawValue<ReviewListMode>(QString::fromUtf8(text)), std::nullopt) << text;
    EXPECT_EQ(rawValue(ReviewListMode(42)), QString());
    EXPECT_EQ(allCases<ReviewListMode>(),
        (std::array { ReviewListMode::flat, ReviewListMode::grouped, ReviewListMode::tree }));
}

// A write that fails (a full disk) keeps its changes: the next write puts them in the file, also
// one asked for with nothing changed since (quitting, the object going, an explicit write).
TEST(UserDefaults, AFailedWriteIsMadeAgainByTheNextOne)
{
    enum class Next { writeNow, quit, objectGoes };
    for (const Next next : { Next::writeNow, Next::quit, Next::objectGoes }) {
        SCOPED_TRACE(int(next));
        TempFolder folder;
        const QString path = folder.write(QStringLiteral("prefs.json"), R"({"a": 1})");
        const QByteArray before = folder.read(QStringLiteral("prefs.json"));
        auto settings = UserDefaults::open(path);
        settings->setValue(QStringLiteral("long"), QString(1000, QLatin1Char('x')));
        {
            tavlon::testing::FileSizeLimit limit(before.size() + 10);
            EXPECT_EQ(UserDefaults::writeNow(*settings), QSettings::AccessError);
        }
        EXPECT_EQ(folder.read(QStringLiteral("prefs.json")), before);
        switch (next) {
        case Next::writeNow:
            // The status stays the first error met, as a QSettings object's own does.
            UserDefaults::writeNow(*settings);
            break;
        case Next::quit:
            ASSERT_TRUE(
                QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
            break;
        case Next::objectGoes:
            settings.reset();
            break;
        }
        const QJsonObject json = QJsonDocument::fromJson(folder.read(QStringLiteral("prefs.json"))).object();
        EXPECT_EQ(json.value(QStringLiteral("long")).toString().size(), 1000);
        EXPECT_EQ(json.value(QStringLiteral("a")).toInt(), 1);
    }
}

namespace {

// Holds every write of the preferences writer at its start while holding is on; counts the writes
// that came there. Turning holding off lets every held write go.
class WriteGate {
public:
    WriteGate()
    {
        UserDefaults::setBeforeWriteHook([state = state_](const QString&) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return !state->holding; });
        });
    }
    ~WriteGate()
    {
        setHolding(false);
        UserDefaults::setBeforeWriteHook({});
    }
    void setHolding(bool holding)
    {
        const std::lock_guard lock(state_->mutex);
        state_->holding = holding;
        state_->changed.notify_all();
    }
    bool holding() const
    {
        const std::lock_guard lock(state_->mutex);
        return state_->holding;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool holding = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

QJsonObject jsonOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

// Generated histories of changes, against a plain QSettings over a second file that writes at once
// after every step, as the preferences were written before they had a thread of their own. Between
// the changes the store hands them over (at once here), the writer is held at the start of its
// writes and let go, another process changes keys of its own in both files (while the writer is
// held before it reads the file again, or idle), a write meets a full disk, and the store is
// closed and opened again. After every write waited for, and at the end, the two files hold the
// same keys and values; the store reads back its own keys as the plain one does.
TEST(UserDefaults, GeneratedHistoriesEndWithTheFileThatWritingAtOnceMakes)
{
    constexpr quint32 firstStart = 1217;
    constexpr int histories = 300;
    UserDefaults::setWriteDelayForTesting(0);
    const auto restoreDelay = qScopeGuard([] { UserDefaults::setWriteDelayForTesting(std::nullopt); });
    const QStringList ours { QStringLiteral("g"), QStringLiteral("g/a"), QStringLiteral("g/b/c"), QStringLiteral("h"),
        QStringLiteral("i") };
    const QStringList removable = ours + QStringList { QStringLiteral("g/b") };
    const QStringList theirs { QStringLiteral("t"), QStringLiteral("u/v") };
    const QByteArray initial = R"({"g/a": "old", "h": 1, "t": "theirs"})";

    for (int history = 0; history < histories; ++history) {
        const quint32 start = firstStart + quint32(history);
        SCOPED_TRACE(QStringLiteral("generator's start %1").arg(start).toStdString());
        QRandomGenerator random(start);
        const auto pick = [&](const QStringList& list) { return list.at(int(random.bounded(quint32(list.size())))); };
        TempFolder folder;
        const QString path = folder.write(QStringLiteral("store.json"), initial);
        const QString plainPath = folder.write(QStringLiteral("plain.json"), initial);
        WriteGate gate;
        std::unique_ptr<QSettings> store = UserDefaults::open(path);
        QSettings plain(plainPath, UserDefaults::format());
        tavlon::testing::LogCapture log("dev.hollowmere.tavlon.Settings");
        // Nothing of the store's is being written: everything handed over is written, or the writer
        // is held before it reads the file again.
        bool quiet = true;
        QString steps;
        int theirWrites = 0;

        // Lets every held write go, writes what is left and waits; the files then agree.
        const auto settle = [&] {
            const bool holding = gate.holding();
            gate.setHolding(false);
            UserDefaults::writeNow(*store);
            gate.setHolding(holding);
            quiet = true;
            plain.sync();
            const auto text = [](const QString& file) {
                return QJsonDocument(jsonOf(file)).toJson(QJsonDocument::Compact).toStdString();
            };
            EXPECT_EQ(text(path), text(plainPath)) << steps.toStdString();
        };
        const auto checkReads = [&] {
            for (const QString& key : ours)
                ASSERT_EQ(QJsonValue::fromVariant(store->value(key)), QJsonValue::fromVariant(plain.value(key)))
                    << key.toStdString() << " after" << steps.toStdString();
        };

        for (int step = 0; step < 30; ++step) {
            switch (random.bounded(9)) {
            case 0:
            case 1:
            case 2: {
                const QString key = pick(ours);
                QVariant value;
                switch (random.bounded(4)) {
                case 0: value = int(random.bounded(3)); break;
                case 1: value = QStringLiteral("v%1").arg(random.bounded(3)); break;
                case 2: value = random.bounded(2) == 1; break;
                default: value = QVariantList { int(random.bounded(3)), QStringLiteral("x") }; break;
                }
                steps += QStringLiteral(" set %1=%2").arg(key, value.toString());
                store->setValue(key, value);
                plain.setValue(key, value);
                plain.sync();
                checkReads();
                break;
            }
            case 3: {
                const QString key = pick(removable);
                steps += QStringLiteral(" remove %1").arg(key);
                store->remove(key);
                plain.remove(key);
                plain.sync();
                checkReads();
                break;
            }
            case 4:
                // The delay has passed: what changed goes to the writer, which writes it unless held.
                steps += QStringLiteral(" turn");
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                if (!gate.holding())
                    quiet = false;
                break;
            case 5:
                steps += gate.holding() ? QStringLiteral(" release") : QStringLiteral(" hold");
                if (gate.holding())
                    settle();
                gate.setHolding(!gate.holding());
                break;
            case 6: {
                if (!quiet)
                    break;
                // Another process reads the file, changes a key of its own and puts the file back.
                const QString key = pick(theirs);
                const bool removes = random.bounded(3) == 0;
                const int value = int(random.bounded(100));
                steps += removes ? QStringLiteral(" they remove %1").arg(key)
                                 : QStringLiteral(" they set %1=%2").arg(key).arg(value);
                for (const QString& file : { path, plainPath }) {
                    QJsonObject json = jsonOf(file);
                    if (removes)
                        json.remove(key);
                    else
                        json.insert(key, value);
                    ASSERT_TRUE(writeFileAtomically(file, QJsonDocument(json).toJson()).has_value());
                    // QSettings takes a file of the size and time it last read or wrote for unchanged;
                    // a write of another program comes later than the clock tick of ours.
                    QFile written(file);
                    ASSERT_TRUE(written.open(QIODevice::ReadWrite));
                    ASSERT_TRUE(written.setFileTime(
                        QDateTime::currentDateTimeUtc().addSecs(++theirWrites), QFileDevice::FileModificationTime));
                }
                break;
            }
            case 7: {
                // A write meets a full disk; the next writes make it.
                steps += QStringLiteral(" full disk");
                const bool holding = gate.holding();
                gate.setHolding(false);
                UserDefaults::writeNow(*store);
                plain.sync();
                const QString key = pick(ours);
                // Longer than the whole file, so that the file grows past the limit whatever it replaces.
                const QString value = QString(int(QFileInfo(path).size()) + 100, QLatin1Char('a' + char(random.bounded(26))));
                store->setValue(key, value);
                plain.setValue(key, value);
                {
                    tavlon::testing::FileSizeLimit limit(QFileInfo(path).size() + 10);
                    EXPECT_EQ(UserDefaults::writeNow(*store), QSettings::AccessError) << steps.toStdString();
                    plain.sync();
                }
                gate.setHolding(holding);
                quiet = true;
                checkReads();
                break;
            }
            default:
                steps += QStringLiteral(" reopen");
                settle();
                {
                    const bool holding = gate.holding();
                    gate.setHolding(false);
                    store.reset();
                    store = UserDefaults::open(path);
                    gate.setHolding(holding);
                }
                checkReads();
                break;
            }
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure())
                return;
        }
        gate.setHolding(false);
        settle();
        if (::testing::Test::HasFailure())
            return;
    }
}

// In a process of its own. A write cut off part way (a write past the file-size limit ends the
// process with SIGXFSZ while the writing thread fills the new file) leaves the old file whole and
// private. Ending the event loop, as quitting and a termination signal do, waits for the write:
// the value is in the file although the process then leaves without a destructor.
TEST(UserDefaults, AWriteCutOffKeepsTheOldFileAndTheEndOfTheEventLoopWaitsForIt)
{
    TempFolder folder;
    const QByteArray old = "{\n    \"kept\": \"old\"\n}\n";
    const QString path = folder.write(QStringLiteral("prefs.json"), old);
    ::chmod(QFile::encodeName(path).constData(), 0600);
    const auto run = [&](qint64 characters, bool quit, std::optional<long long> limit) {
        tavlon::testing::ChildRun child;
        child.program = tavlon::testing::builtProgram("tavlon-test-probe");
        child.arguments = { QStringLiteral("preferences"), path, QStringLiteral("new"), QString::number(characters) };
        if (quit)
            child.arguments.append(QStringLiteral("quit"));
        child.fileSizeLimit = limit;
        return tavlon::testing::runChild(child);
    };
    const auto modeOf = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };

    for (const bool quit : { false, true }) {
        SCOPED_TRACE(quit ? "event loop ended" : "written at once");
        const tavlon::testing::ChildEnd cut = run(64 * 1024, quit, 16 * 1024);
        EXPECT_EQ(cut.signal, SIGXFSZ) << cut.output.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("prefs.json")), old);
        EXPECT_EQ(modeOf(), 0600u);
    }
    for (const bool quit : { false, true }) {
        SCOPED_TRACE(quit ? "event loop ended" : "written at once");
        const qint64 characters = quit ? 5000 : 4000;
        const tavlon::testing::ChildEnd whole = run(characters, quit, std::nullopt);
        EXPECT_EQ(whole.exitCode, 0) << whole.output.toStdString();
        const QJsonObject json = QJsonDocument::fromJson(folder.read(QStringLiteral("prefs.json"))).object();
        EXPECT_EQ(json.value(QStringLiteral("new")).toString().size(), characters);
        EXPECT_EQ(json.value(QStringLiteral("kept")).toString(), QStringLiteral("old"));
        EXPECT_EQ(modeOf(), 0600u);
    }
}
