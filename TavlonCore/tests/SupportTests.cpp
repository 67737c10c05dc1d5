#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <memory>
#include <vector>

#include <functional>

#include <cerrno>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundTask.h"
#include "Support/Log.h"
#include "Support/ProcessRunner.h"
#include "Support/Trash.h"
#include "AnotherUser.h"
#include "TestSupport.h"
#include "TrashEntries.h"
#include "Support/WorkPool.h"

using namespace tavlon;
using tavlon::testing::FileSizeLimit;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

TEST(AtomicFile, WritesSortedIndentedJsonAndLeavesNoTemporary)
{
    TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("nested/store.json"));
    QJsonObject object;
    object.insert(QStringLiteral("zeta"), 1);
    object.insert(QStringLiteral("alpha"), QStringLiteral("a"));
    object.insert(QStringLiteral("mid"), QJsonObject{{QStringLiteral("y"), 2}, {QStringLiteral("b"), 3}});

    ASSERT_TRUE(writeJsonAtomically(path, QJsonDocument(object)).has_value());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));

    const QByteArray written = folder.read(QStringLiteral("nested/store.json"));
    EXPECT_LT(written.indexOf("\"alpha\""), written.indexOf("\"mid\""));
    EXPECT_LT(written.indexOf("\"mid\""), written.indexOf("\"zeta\""));
    EXPECT_LT(written.indexOf("\"b\""), written.indexOf("\"y\""));
    EXPECT_TRUE(written.contains("\n    \"alpha\""));  // indented
}

TEST(AtomicFile, ReplacesAnExistingFileAndKeepsItWhenTheFolderIsUnwritable)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("file.txt"), "old");
    ASSERT_TRUE(writeFileAtomically(path, "new").has_value());
    EXPECT_EQ(folder.read(QStringLiteral("file.txt")), QByteArray("new"));

    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    ::chmod(QFile::encodeName(folder.path()).constData(), 0500);
    const auto result = writeFileAtomically(path, "lost");
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(folder.read(QStringLiteral("file.txt")), QByteArray("new"));
}

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

} // namespace

TEST(AtomicFile, NewFilesArePrivateExistingOnesKeepTheirModeAndNoOtherFileIsTouched)
{
    TempFolder folder;
    // Even with a permissive umask, a new file of ours is never readable by others, and the
    // folders made for it are private.
    const mode_t previousMask = ::umask(0);
    const auto created = writeFileAtomically(folder.filePath(QStringLiteral("made/deeper/new.json")), "{}");
    ::umask(previousMask);
    ASSERT_TRUE(created.has_value()) << created.error().toStdString();
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("made/deeper/new.json"))), 0600u);
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("made"))), 0700u);
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("made/deeper"))), 0700u);

    // An existing file keeps its mode, also bits a strict umask would take away.
    const QString shared = folder.write(QStringLiteral("shared.txt"), "old");
    ::chmod(QFile::encodeName(shared).constData(), 0664);
    const mode_t strictMask = ::umask(077);
    const auto replaced = writeFileAtomically(shared, "new");
    ::umask(strictMask);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(modeOf(shared), 0664u);
    EXPECT_EQ(folder.read(QStringLiteral("shared.txt")), QByteArray("new"));

    // A file of the user's named like a fixed temporary is never clobbered, and nothing is left.
    folder.write(QStringLiteral("shared.txt.tmp"), "mine");
    ASSERT_TRUE(writeFileAtomically(shared, "newer").has_value());
    ASSERT_TRUE(writeUserFileAtomically(shared, "newest").has_value());
    EXPECT_EQ(folder.read(QStringLiteral("shared.txt.tmp")), QByteArray("mine"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList { "shared.txt", "shared.txt.tmp" }));
    EXPECT_EQ(folder.read(QStringLiteral("shared.txt")), QByteArray("newest"));
}

TEST(AtomicFile, AFailedWriteSaysWhyAndLeavesTheOldFileWhole)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("settings.json"), "old contents");
    const QByteArray hundred(100, 'x');
    std::expected<void, QString> ours;
    std::expected<void, QString> users;
    {
        FileSizeLimit limit(10);
        ours = writeFileAtomically(path, hundred);
        users = writeUserFileAtomically(path, hundred);
    }
    ASSERT_FALSE(ours.has_value());
    EXPECT_EQ(ours.error(), QStringLiteral("Could not write %1: File too large").arg(path));
    ASSERT_FALSE(users.has_value());
    EXPECT_EQ(users.error(), QStringLiteral("File too large"));
    EXPECT_EQ(folder.read(QStringLiteral("settings.json")), QByteArray("old contents"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "settings.json" });
}

TEST(AtomicFile, AUsersFileIsWrittenThroughItsLinkAndANewOneGetsTheUsualMode)
{
    TempFolder folder;
    const QString target = folder.write(QStringLiteral("real.txt"), "old\n");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), folder.filePath(QStringLiteral("link.txt"))));
    ASSERT_TRUE(writeUserFileAtomically(folder.filePath(QStringLiteral("link.txt")), "new\n").has_value());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_EQ(folder.read(QStringLiteral("real.txt")), QByteArray("new\n"));
    EXPECT_EQ(modeOf(target), 0640u);

    const mode_t previousMask = ::umask(022);
    const auto created = writeUserFileAtomically(folder.filePath(QStringLiteral("copy.txt")), "x");
    ::umask(previousMask);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("copy.txt"))), 0644u);
    // A user's file goes into a folder that exists; none is made for it.
    EXPECT_FALSE(writeUserFileAtomically(folder.filePath(QStringLiteral("missing/copy.txt")), "x").has_value());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("missing"))));
}

namespace {

struct FileState {
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
};

FileState stateOf(const QString& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return { info.st_ino, info.st_uid, info.st_gid, mode_t(info.st_mode & 07777), info.st_nlink };
}

std::optional<QByteArray> attribute(const QString& path, const char* name)
{
    char value[256];
    const ssize_t length = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return length < 0 ? std::nullopt : std::optional(QByteArray(value, length));
}

// Runs `work` as the user "nobody" (65534) in a child process, with `temporary` as its TMPDIR;
// its answer is the child's exit status.
int asAnotherUser(const QString& temporary, const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TMPDIR", QFile::encodeName(temporary).constData(), 1);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A save changes the bytes, never what the file is: its owner and group, mode, other hard links
// and extended attributes.
TEST(AtomicFile, AUsersFileKeepsOwnerGroupModeLinksAndAttributes)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("shared.txt"), "old\n");
    const QString other = folder.filePath(QStringLiteral("also shared.txt"));
    ::chmod(QFile::encodeName(path).constData(), 0664);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const bool attributes = ::setxattr(QFile::encodeName(path).constData(), "user.origin", "test", 4, 0) == 0;
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    const FileState before = stateOf(path);

    // Two links: written in place, so both names see the new bytes.
    ASSERT_TRUE(writeUserFileAtomically(path, "new\n").has_value());
    const FileState linked = stateOf(path);
    EXPECT_EQ(linked.inode, before.inode);
    EXPECT_EQ(linked.links, 2u);
    EXPECT_EQ(folder.read(QStringLiteral("also shared.txt")), QByteArray("new\n"));

    // One link: a new file takes the old one's place with all the old one had.
    ASSERT_EQ(::unlink(QFile::encodeName(other).constData()), 0);
    ASSERT_TRUE(writeUserFileAtomically(path, "newer\n").has_value());
    const FileState replaced = stateOf(path);
    EXPECT_EQ(folder.read(QStringLiteral("shared.txt")), QByteArray("newer\n"));
    for (const FileState& after : { linked, replaced }) {
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.group, before.group);
        EXPECT_EQ(after.mode, 0664u);
    }
    if (attributes)
        EXPECT_EQ(attribute(path, "user.origin"), QByteArray("test"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "shared.txt" });
}

// Another user who may write a file saves it in place: in a folder that takes no new file, and
// where a new file would be theirs instead of the owner's.
TEST(AtomicFile, AWritableFileInAReadOnlyFolderAndAnotherUsersFileAreSavedInPlace)
{
    TempFolder folder;
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    const QString data = folder.filePath(QStringLiteral("share"));
    for (const QString& open : { temporary, data }) {
        QDir().mkpath(open);
        ::chmod(QFile::encodeName(open).constData(), 01777);
    }
    const tavlon::testing::ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(data));
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    if (::geteuid() == 0 && !tavlon::testing::nobodyMay(folder.path(), X_OK))
        GTEST_SKIP() << "the user nobody cannot reach the temporary folder " << QDir::tempPath().toStdString();
    const QString readOnly = folder.write(QStringLiteral("read-only/notes.txt"), "old\n");
    const QString shared = folder.write(QStringLiteral("shared/plan.txt"), "old\n");
    for (const QString& file : { readOnly, shared })
        ::chmod(QFile::encodeName(file).constData(), 0666);
    ::chmod(QFile::encodeName(folder.filePath(QStringLiteral("shared"))).constData(), 0777);
    ::chmod(QFile::encodeName(folder.filePath(QStringLiteral("read-only"))).constData(), 0555);
    const auto restore = qScopeGuard([&folder] {
        ::chmod(QFile::encodeName(folder.filePath(QStringLiteral("read-only"))).constData(), 0755);
    });
    const FileState readOnlyBefore = stateOf(readOnly);
    const FileState sharedBefore = stateOf(shared);

    // The read-only folder's file is the saving user's own: only the folder stands in the way.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(readOnly).constData(), 65534, 65534), 0);
    const auto save = [](const QString& path, const QByteArray& bytes) {
        return [path, bytes] { return writeUserFileAtomically(path, bytes).has_value(); };
    };
    if (::geteuid() == 0) {
        EXPECT_EQ(asAnotherUser(temporary, save(readOnly, "from nobody\n")), 0);
        EXPECT_EQ(asAnotherUser(temporary, save(shared, "from nobody\n")), 0);
        EXPECT_EQ(folder.read(QStringLiteral("shared/plan.txt")), QByteArray("from nobody\n"));
        const FileState after = stateOf(shared);
        EXPECT_EQ(after.inode, sharedBefore.inode);
        EXPECT_EQ(after.owner, sharedBefore.owner) << "still the owner's file";
        // The copy of the old bytes is gone once the save is done, and none went to the temporary folder.
        EXPECT_EQ(QDir(interruptedSavesFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    } else {
        ASSERT_TRUE(save(readOnly, "from nobody\n")());
    }
    EXPECT_EQ(folder.read(QStringLiteral("read-only/notes.txt")), QByteArray("from nobody\n"));
    EXPECT_EQ(stateOf(readOnly).inode, readOnlyBefore.inode);
    EXPECT_EQ(stateOf(readOnly).mode, 0666u);
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("read-only"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { "notes.txt" });
}

// A save's temporary files are hidden and carry our mark, and only files with that mark are ever
// cleaned up. What a killed save left beside the file goes at the next save of it, and nothing
// else: not a file of the user's named like a temporary (a date, "original", eight letters and
// digits as the temporaries of earlier versions had, our mark without the leading dot), not a save
// still going (it holds its lock), not another user's file, not the leftovers of another file.
TEST(AtomicFile, ASaveRemovesOnlyTheLeftoversItsOwnMarkSaysAreOurs)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("notes.txt"), "v1");
    const QStringList users { "notes.txt.20261216.tmp", "notes.txt.original.tmp", "notes.txt.Ab3dE6gH.tmp",
        "notes.txt.backup.tmp", "notes.txt.tavlon-save-Ab3dE6gH.tmp", ".notes.txt.tavlon-save-Ab3dE6gH.tmp.orig",
        ".notes.txt.tavlon-save-short.tmp", ".other.txt.tavlon-save-Ab3dE6gH.tmp" };
    for (const QString& name : users)
        folder.write(name, "mine");
    const QString going = folder.write(QStringLiteral(".notes.txt.tavlon-save-Zz9yY8xX.tmp"), "being written");
    QFile goingFile(going);
    ASSERT_TRUE(goingFile.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(goingFile.handle(), LOCK_EX), 0);
    QStringList kept = users + QStringList { "notes.txt", ".notes.txt.tavlon-save-Zz9yY8xX.tmp" };
    if (::geteuid() == 0) {
        const QString theirs = folder.write(QStringLiteral(".notes.txt.tavlon-save-QQQQQQQQ.tmp"), "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        kept.append(QStringLiteral(".notes.txt.tavlon-save-QQQQQQQQ.tmp"));
    }
    kept.sort();

    using Save = std::function<std::expected<void, QString>(const QString&, const QByteArray&)>;
    const Save usersFile = [](const QString& target, const QByteArray& bytes) { return writeUserFileAtomically(target, bytes); };
    const Save ourFile = [](const QString& target, const QByteArray& bytes) { return writeFileAtomically(target, bytes); };
    for (const auto& [name, save] : { std::pair { "a user's file", usersFile }, std::pair { "a file of ours", ourFile } }) {
        SCOPED_TRACE(name);
        folder.write(QStringLiteral(".notes.txt.tavlon-save-Ab3dE6gH.tmp"), "half");
        ASSERT_TRUE(save(path, name).has_value());
        EXPECT_EQ(folder.read(QStringLiteral("notes.txt")), QByteArray(name));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);
        for (const QString& user : users)
            EXPECT_EQ(folder.read(user), QByteArray("mine")) << user.toStdString();
    }
}

// A name as long as a file system takes (255 bytes, in ASCII and in two-byte letters) is saved
// like any other: its temporary's name is cut to fit, and nothing is left beside it.
TEST(AtomicFile, ANameAsLongAsAFileSystemTakesIsSaved)
{
    TempFolder folder;
    for (const QString& name : { QString(251, QLatin1Char('n')) + QStringLiteral(".txt"),
             QString(125, QChar(0x00E9)) + QStringLiteral(".txt") }) {
        SCOPED_TRACE(QFile::encodeName(name).size());
        const QString path = folder.write(name, "old");
        ASSERT_TRUE(writeUserFileAtomically(path, "new").has_value());
        ASSERT_TRUE(writeFileAtomically(path, "newer").has_value());
        EXPECT_EQ(folder.read(name), QByteArray("newer"));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { name });
        QFile::remove(path);
    }
}

TEST(ApplicationFolders, OverrideReplacesBothRootsAndTemporaryFolderIsPrivate)
{
    TempFolder folder;
    ApplicationFolders::setBaseDirectoryOverride(folder.path());
    EXPECT_EQ(ApplicationFolders::applicationSupport(QStringLiteral("Jobs")), folder.path() + QStringLiteral("/ApplicationSupport/Jobs"));
    EXPECT_EQ(ApplicationFolders::caches(QStringLiteral("Scratch")), folder.path() + QStringLiteral("/Caches/Scratch"));
    ApplicationFolders::setBaseDirectoryOverride({});
    EXPECT_TRUE(ApplicationFolders::applicationSupport().endsWith(QStringLiteral("/Tavlon")));
    EXPECT_TRUE(ApplicationFolders::caches().endsWith(QStringLiteral("/dev.hollowmere.tavlon")));

    const auto temporary = ApplicationFolders::privateTemporaryDirectory();
    ASSERT_TRUE(temporary.has_value()) << temporary.error().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(*temporary).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Trash, EveryEntryNamesItsOldPathUrlEscapedSoItComesBackUnderItsOwnName)
{
    TempFolder folder;
    const tavlon::testing::ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("share"))));
    // "%25" read without unescaping would come back as "%"; a space and non-ASCII must be escaped.
    const QString name = QStringLiteral("50%25 off \u00E9t\u00E9.txt");
    const QString first = folder.write(QStringLiteral("one/") + name, "first\n");
    const QString second = folder.write(QStringLiteral("two \u00FC/") + name, "second\n");
    const QString folderItem = QFileInfo(folder.write(QStringLiteral("three/dir 100%/inner.txt"), "inner\n")).absolutePath();

    for (const QString& item : { first, second, folderItem })
        ASSERT_TRUE(moveToTrash(item).has_value()) << item.toStdString();
    for (const QString& item : { first, second, folderItem })
        EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();

    // Each entry in "files" has its ".trashinfo", whose Path is where the item was, whatever name
    // the Trash gave it to keep two items of one name apart.
    const QString files = folder.filePath(QStringLiteral("share/Trash/files"));
    QStringList restored;
    QStringList contents;
    for (const QString& entry : QDir(files).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const auto original = tavlon::testing::trashedOriginalPath(files + QLatin1Char('/') + entry);
        ASSERT_TRUE(original.has_value()) << entry.toStdString();
        restored.append(*original);
        QFile file(files + QLatin1Char('/') + entry + (entry.startsWith(QStringLiteral("dir")) ? QStringLiteral("/inner.txt") : QString()));
        contents.append(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>"));
    }
    restored.sort();
    contents.sort();
    QStringList expected { first, second, folderItem };
    expected.sort();
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(contents, (QStringList { QStringLiteral("first\n"), QStringLiteral("inner\n"), QStringLiteral("second\n") }));
}

namespace {

// Makes a file at a native path holding `bytes`.
bool writeNative(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

bool existsNative(const QByteArray& path)
{
    struct stat info { };
    return ::lstat(path.constData(), &info) == 0;
}

QList<tavlon::testing::TrashedItem> sortedByOrigin(QList<tavlon::testing::TrashedItem> items)
{
    std::ranges::sort(items, {}, &tavlon::testing::TrashedItem::original);
    return items;
}

} // namespace

// Any name goes to the Trash and is named in its entry by its bytes: a line feed (which would end
// the entry's line), a byte that is not UTF-8 beside the UTF-8 name U+FFFD would make of it, a
// "%0A" that is only text, a tab. Each entry decodes back to exactly its item's old path, with its
// contents, and nothing else moves. A path that names nothing, or is not absolute, moves nothing.
TEST(Trash, AnyNameComesBackByItsOwnBytes)
{
    TempFolder folder;
    const tavlon::testing::ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("share"))));
    const QByteArray base = QFile::encodeName(folder.path()) + '/';
    const QList<QByteArray> names { "two\nlines.txt", "caf\351.txt", "caf\xEF\xBF\xBD.txt", "100%0A.txt", "a\tb" };
    QList<tavlon::testing::TrashedItem> expected;
    for (const QByteArray& name : names) {
        ASSERT_TRUE(writeNative(base + name, "text of " + name));
        expected.append({ base + name, "text of " + name });
    }
    ASSERT_TRUE(writeNative(base + "stays.txt", "stays"));

    for (const QByteArray& name : names) {
        const auto moved = moveBytesToTrash(base + name);
        ASSERT_TRUE(moved.has_value()) << name.toStdString() << ": " << moved.error().toStdString();
        EXPECT_FALSE(existsNative(base + name)) << name.toStdString();
    }
    const QByteArray trash = QFile::encodeName(folder.filePath(QStringLiteral("share/Trash")));
    EXPECT_EQ(sortedByOrigin(tavlon::testing::trashedItemsByBytes(trash)), sortedByOrigin(expected));
    EXPECT_TRUE(existsNative(base + "stays.txt"));

    EXPECT_EQ(trashInfoPathValue("/a/two\nlines 100%.txt"), QByteArray("/a/two%0Alines%20100%25.txt"));
    EXPECT_EQ(trashInfoPathValue("/caf\351/x~_-.y"), QByteArray("/caf%E9/x~_-.y"));

    EXPECT_FALSE(moveBytesToTrash(base + "missing.txt").has_value());
    EXPECT_FALSE(moveBytesToTrash("stays.txt").has_value());
    EXPECT_TRUE(existsNative(base + "stays.txt"));
    EXPECT_EQ(tavlon::testing::trashedItemsByBytes(trash).size(), names.size());
}

// An item on another file system goes into the Trash at the top of that file system, its entry
// naming it relative to the top: "<top>/.Trash/<uid>" where the administrator made "<top>/.Trash"
// a folder with the sticky bit, else "<top>/.Trash-<uid>" (also when "<top>/.Trash" is a link).
// Nothing goes across to the home Trash. The file system is a tmpfs mounted in a mount namespace
// of a child's own, so it goes away with the child.
TEST(Trash, AnItemOnAnotherFileSystemGoesToTheTrashAtItsTop)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system of the test's own needs root";
    TempFolder folder;
    const tavlon::testing::ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("share"))));
    const QByteArray top = QFile::encodeName(folder.filePath(QStringLiteral("disk")));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("disk"))));
    const QByteArray reportPath = QFile::encodeName(folder.filePath(QStringLiteral("report")));

    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", top.constData(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(3);
        const QByteArray uid = QByteArray::number(::geteuid());
        QByteArray report;
        // Where each item went: "<trash below the top> <Path of its entry>".
        const auto trashed = [&](const QByteArray& item, const QByteArray& trash) {
            ::mkdir((top + "/dir").constData(), 0755);
            writeNative(top + '/' + item, item);
            report += item + ": " + (moveBytesToTrash(top + '/' + item).has_value() ? "moved" : "refused");
            for (const tavlon::testing::TrashedItem& found : tavlon::testing::trashedItemsByBytes(top + '/' + trash)) {
                if (found.bytes == item)
                    report += ' ' + trash + ' ' + found.original;
            }
            report += '\n';
        };
        trashed("dir/first.txt", ".Trash-" + uid);
        ::mkdir((top + "/.Trash").constData(), 01777);
        ::chmod((top + "/.Trash").constData(), 01777);
        trashed("second.txt", ".Trash/" + uid);
        ::rename((top + "/.Trash").constData(), (top + "/shared").constData());
        ::symlink("shared", (top + "/.Trash").constData());
        trashed("dir/third.txt", ".Trash-" + uid);
        writeNative(reportPath, report);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no mount namespace of the test's own";
    const QByteArray uid = QByteArray::number(::geteuid());
    EXPECT_EQ(tavlon::testing::nativeFileBytes(reportPath).value_or("<no report>"),
        "dir/first.txt: moved .Trash-" + uid + " dir/first.txt\n"
        "second.txt: moved .Trash/" + uid + " second.txt\n"
        "dir/third.txt: moved .Trash-" + uid + " dir/third.txt\n");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("share/Trash/files"))));
}

TEST(Log, CategoriesCarryTheApplicationPrefixAndAreShared)
{
    const QLoggingCategory& category = TAVLON_LOG("JobIntake");
    EXPECT_STREQ(category.categoryName(), "dev.hollowmere.tavlon.JobIntake");
    EXPECT_EQ(&category, &TAVLON_LOG("JobIntake"));
}

TEST(BackgroundTaskSlot, NewTaskCancelsThePreviousAndOnlyTheLastIsDelivered)
{
    QObject context;
    BackgroundTaskSlot slot(&context);
    QSemaphore release;
    std::atomic<bool> firstSawCancel = false;
    QList<int> delivered;

    slot.start(
        [&](const CancelFlag& cancel) {
            release.acquire();
            firstSawCancel = cancel->load();
            return 1;
        },
        [&](int value) { delivered.append(value); });
    slot.start([](const CancelFlag&) { return 2; }, [&](int value) { delivered.append(value); });
    release.release();

    ASSERT_TRUE(waitUntil([&] { return !slot.isRunning() && !delivered.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(firstSawCancel);
    EXPECT_EQ(delivered, QList<int>{2});
}

TEST(BackgroundTaskSlot, CancelAfterTheWorkEndsStillSuppressesDelivery)
{
    QObject context;
    BackgroundTaskSlot slot(&context);
    bool delivered = false;
    slot.start([](const CancelFlag&) { return 7; }, [&](int) { delivered = true; });
    // Wait without running the event loop, so the queued result cannot be delivered yet.
    QElapsedTimer clock;
    clock.start();
    while (slot.isRunning() && clock.elapsed() < 5000)
        QThread::msleep(1);
    ASSERT_FALSE(slot.isRunning());
    slot.cancel();  // the result is queued but not yet delivered
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(BackgroundTaskSlot, DeliversOnTheContextThread)
{
    QObject context;
    BackgroundTaskSlot slot(&context);
    QThread* workThread = nullptr;
    QThread* deliverThread = nullptr;
    slot.start([&](const CancelFlag&) { workThread = QThread::currentThread(); },
               [&]() { deliverThread = QThread::currentThread(); });
    ASSERT_TRUE(waitUntil([&] { return deliverThread != nullptr; }));
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(deliverThread, QThread::currentThread());
}

// The context dies on the main thread while workers are finishing their tasks: nothing may be
// delivered to it, whether its slots die with it (the usual member slot) or outlive it.
TEST(BackgroundTaskSlot, ContextDestroyedWhileTasksFinishGetsNothing)
{
    struct Owner : QObject {
        BackgroundTaskSlot ownSlot { this };
    };
    constexpr int rounds = 40;
    constexpr int outlivingSlots = 3;
    std::atomic<int> delivered = 0;
    for (int round = 0; round < rounds; ++round) {
        auto* owner = new Owner;
        std::vector<std::unique_ptr<BackgroundTaskSlot>> outliving;
        std::atomic<bool> go = false;
        auto work = [&go](const CancelFlag&) {
            while (!go.load())
                QThread::yieldCurrentThread();
            return 1;
        };
        auto deliver = [&delivered](int) { delivered.fetch_add(1); };
        owner->ownSlot.start(work, deliver);
        for (int i = 0; i < outlivingSlots; ++i) {
            outliving.push_back(std::make_unique<BackgroundTaskSlot>(owner));
            outliving.back()->start(work, deliver);
        }
        go.store(true);
        delete owner;
        ASSERT_TRUE(waitUntil([&] {
            return std::ranges::none_of(outliving, [](const auto& slot) { return slot->isRunning(); });
        }));
        tavlon::workPool()->waitForDone(5000);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(delivered.load(), 0);
}

TEST(SystemProcessRunner, ReturnsOutputBytesErrorTextAndStatus)
{
    SystemProcessRunner runner;
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    // The script is our own fixture; the arguments after it reach it verbatim, never re-parsed.
    request.arguments = {QStringLiteral("-c"), QStringLiteral("printf 'a\\000b\\r\\n'; printf 'oops: %s' \"$1\" >&2; exit 3"),
                         QStringLiteral("sh"), QStringLiteral("$(touch /tmp/should-not-exist) ; x")};
    const ProcessResult result = runner.run(request);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardOutput, QByteArray("a\0b\r\n", 5));
    EXPECT_EQ(result.standardError, QStringLiteral("oops: $(touch /tmp/should-not-exist) ; x"));
}

TEST(SystemProcessRunner, PassesStandardInputEnvironmentAndWorkingDirectory)
{
    TempFolder folder;
    SystemProcessRunner runner;
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), QStringLiteral("cat; printf '%s|%s' \"$TAVLON_TEST_VALUE\" \"$(pwd -P)\"")};
    request.standardInput = QByteArray("input-bytes\n");
    request.environment.insert(QStringLiteral("TAVLON_TEST_VALUE"), QStringLiteral("v"));
    request.workingDirectory = folder.path();
    const ProcessResult result = runner.run(request);
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput,
              QByteArray("input-bytes\nv|") + QFileInfo(folder.path()).canonicalFilePath().toUtf8());
}

// A child's output is taken up to the request's limit: one that prints more is ended and the result
// says so, one that prints exactly the limit is whole. Standard error is kept up to its own limit
// and the rest dropped, without stopping the child.
TEST(SystemProcessRunner, OutputPastItsLimitEndsTheChildAndErrorsAreKeptUpToTheirs)
{
    TempFolder folder;
    SystemProcessRunner runner;
    ProcessRequest endless;
    endless.program = QStringLiteral("/bin/sh");
    endless.arguments = { QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec yes"), QStringLiteral("sh"),
        folder.filePath(QStringLiteral("pid")) };
    endless.outputLimit = 1024 * 1024;
    const ProcessResult stopped = runner.run(endless);
    EXPECT_EQ(stopped.exitStatus, -1);
    EXPECT_TRUE(stopped.standardOutput.isEmpty());
    EXPECT_EQ(stopped.standardError, QStringLiteral("/bin/sh printed more than 1 MB and was stopped"));
    const pid_t child = pid_t(folder.read(QStringLiteral("pid")).trimmed().toLongLong());
    ASSERT_GT(child, 0);
    errno = 0;
    EXPECT_NE(::kill(child, 0), 0);
    EXPECT_EQ(errno, ESRCH);

    ProcessRequest exact;
    exact.program = QStringLiteral("/bin/sh");
    exact.arguments = { QStringLiteral("-c"), QStringLiteral("head -c 1048576 /dev/zero") };
    exact.outputLimit = 1024 * 1024;
    const ProcessResult whole = runner.run(exact);
    EXPECT_EQ(whole.exitStatus, 0);
    EXPECT_EQ(whole.standardOutput, QByteArray(1024 * 1024, '\0'));

    ProcessRequest noisy;
    noisy.program = QStringLiteral("/bin/sh");
    noisy.arguments = { QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' e >&2; printf done") };
    const ProcessResult kept = runner.run(noisy);
    EXPECT_EQ(kept.exitStatus, 0);
    EXPECT_EQ(kept.standardOutput, QByteArray("done"));
    EXPECT_EQ(kept.standardError, QString(processErrorLimit, u'e'));
}

TEST(SystemProcessRunner, ReportsMinusOneForAProgramThatCannotStartOrIsCancelled)
{
    SystemProcessRunner runner;
    ProcessRequest missing;
    missing.program = QStringLiteral("/nonexistent/tavlon-no-such-program");
    const ProcessResult notStarted = runner.run(missing);
    EXPECT_EQ(notStarted.exitStatus, -1);
    EXPECT_TRUE(notStarted.standardError.contains(QStringLiteral("tavlon-no-such-program")));

    ProcessRequest slow;
    slow.program = QStringLiteral("/bin/sleep");
    slow.arguments = {QStringLiteral("30")};
    CancelFlag cancel = makeCancelFlag();
    cancel->store(true);
    const ProcessResult cancelled = runner.run(slow, cancel);
    EXPECT_EQ(cancelled.exitStatus, -1);
    EXPECT_FALSE(cancelled.standardError.isEmpty());
}
