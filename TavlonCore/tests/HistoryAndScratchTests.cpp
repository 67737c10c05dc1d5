/*
 * Tests, with GoogleTest on real temporary folders, a store that copies pairs of files or folders
 * into snapshot folders and a scratch area that holds pasted texts as files. The snapshot tests
 * build originals in one temporary folder, pass their paths to a store rooted in another, and then
 * look at what landed on disk: names, bytes, modes and links. The scratch tests hand the directory
 * to each call that needs one, and the sweep tests also pass the current time, so ages do not
 * depend on the clock. Helpers for sparse files, set timestamps and sorted listings make large
 * sizes, old dates and whole trees cheap to check.
 */
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Sessions/HistoryStore.h"
#include "Sessions/ScratchComparison.h"
#include "TestSupport.h"

using namespace tavlon;

namespace {

// Being 64-bit, this keeps products such as 400 * MiB out of int arithmetic.
constexpr qint64 MiB = 1024 * 1024;

// A file of `size` bytes that takes no disk space except for `head` at its start.
QString sparseFile(const QString& path, qint64 size, const QByteArray& head = "head")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a QString.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head);
    // Growing the file past `head` leaves a hole that reads as zero bytes. A size shorter than
    // `head` would cut it off.
    EXPECT_TRUE(file.resize(size));
    return path;
}

// A file that cannot be opened gives the same empty array as an empty file, so only a comparison
// with non-empty bytes also proves that the file is there. Reads stop at `limit`, so longer
// contents need a larger value.
QByteArray contents(const QString& path, qint64 limit = 1024)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(limit) : QByteArray();
}

// Lists folders only and leaves hidden ones out, so a loose file in the directory does not change
// the count. A missing directory gives an empty list.
QStringList snapshotNames(const QString& directory)
{
    return QDir(directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Stamps a link itself and not its target, which the sweep tests need to age a link. Call it after
// a folder has been filled, because adding an entry sets the folder's modification time anew.
void setModificationTime(const QString& path, qint64 secondsSinceEpoch)
{
    struct timespec times[2] = { { secondsSinceEpoch, 0 }, { secondsSinceEpoch, 0 } };
    // A failure here ends only this helper; the calling test is marked as failed but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// GoogleTest builds a new fixture for each test, so no snapshots carry over. `root_` must stay
// declared before `store_`, whose initialiser reads it. The originals live in a separate folder,
// so they are never inside the store.
class HistoryStoreTest : public ::testing::Test {
protected:
    tavlon::testing::TempFolder inputs_;
    tavlon::testing::TempFolder root_;
    HistoryStore store_ { root_.filePath("Tavlon/History") };
};

} // namespace

TEST_F(HistoryStoreTest, PairSnapshotKeepsNamesAndBytes)
{
    const QString left = inputs_.write("a/notes.txt", "left side\n");
    // The explicit length, 5 + 1 + 4 = 10, carries the bytes after the zero, where a plain C
    // string would end. Both files are called notes.txt, so the copies can only keep that name in
    // separate left and right folders.
    const QString right = inputs_.write("b/notes.txt", QByteArray("right\0side", 10));
    const auto copies = store_.snapshotPair(left, right);
    ASSERT_TRUE(copies);
    const QStringList names = snapshotNames(store_.baseDirectory());
    ASSERT_EQ(names.size(), 1);
    const QString folder = store_.baseDirectory() + "/" + names.front();
    EXPECT_EQ(names.front(), names.front().toUpper());
    // 36 characters is the length of a UUID in text form without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(names.front().size(), 36);
    EXPECT_EQ(copies->first, folder + "/left/notes.txt");
    EXPECT_EQ(copies->second, folder + "/right/notes.txt");
    EXPECT_EQ(contents(copies->first), "left side\n");
    EXPECT_EQ(contents(copies->second), QByteArray("right\0side", 10));
    EXPECT_TRUE(store_.contains(copies->first));
    // The check is strict: the base directory does not count as being inside itself.
    EXPECT_FALSE(store_.contains(store_.baseDirectory()));
    EXPECT_FALSE(store_.contains(left));
}

TEST_F(HistoryStoreTest, SnapshotsArePrivateToTheUserWhateverTheOriginalsModes)
{
    // git's temporary blobs and the user's files are often 0644 or 0755; their copies are the user's alone.
    const mode_t previous = ::umask(022);
    // With a mask of 022, files would normally come out as 0644 and folders as 0755, so the
    // private modes expected below cannot come from the mask.
    const QString left = inputs_.write("a/run.sh", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(left).constData(), 0755);
    const QString right = inputs_.write("b/run.sh", "#!/bin/sh\nexit 1\n");
    inputs_.write("tree-left/sub/f", "x");
    inputs_.write("tree-right/f", "y");
    const auto pair = store_.snapshotPair(left, right);
    const auto tree = store_.snapshotTree(inputs_.filePath("tree-left"), inputs_.filePath("tree-right"));
    ::umask(previous);
    // The mask belongs to the whole process and is put back before the first ASSERT, since a
    // failing ASSERT leaves the test at once and later tests would inherit the change.
    ASSERT_TRUE(pair);
    ASSERT_TRUE(tree);
    // Keeps the permission, set-id and sticky bits and drops the file type. A path that cannot be
    // read gives 0, which matches neither expected mode.
    const auto modeOf = [](const QString& path) {
        struct stat info { };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    EXPECT_EQ(modeOf(store_.baseDirectory()), 0700u);
    // run.sh was made 0755, so its copy must also lose the execute bit.
    for (const QString& file : { pair->first, pair->second, tree->first + "/sub/f", tree->second + "/f" })
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    // Going up twice from left/run.sh reaches the left folder and then the snapshot folder itself,
    // so each level is checked.
    for (const QString& folder : { QFileInfo(pair->first).path(), QFileInfo(QFileInfo(pair->first).path()).path(),
             tree->first, tree->first + "/sub", tree->second })
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
}

TEST_F(HistoryStoreTest, CopiesUpToTwoHundredMebibytesAndNotOneByteMore)
{
    // The limit applies to both sides together: 150 MiB + 50 MiB = 209715200 bytes, which is
    // exactly 200 MiB and still accepted.
    const QString left = sparseFile(inputs_.filePath("big/left.bin"), 150 * MiB);
    {
        QFile file(left);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Puts data in the middle of the hole, so a copy that kept only the start and the length
        // would be found out.
        file.seek(100 * MiB);
        file.write("middle");
    }
    const QString right = sparseFile(inputs_.filePath("big/right.bin"), 50 * MiB, "tail");
    const auto copies = store_.snapshotPair(left, right);
    ASSERT_TRUE(copies);
    EXPECT_EQ(QFileInfo(copies->first).size() + QFileInfo(copies->second).size(), 209715200);
    EXPECT_EQ(contents(copies->second, 4), "tail");
    QFile copiedLeft(copies->first);
    ASSERT_TRUE(copiedLeft.open(QIODevice::ReadOnly));
    EXPECT_EQ(copiedLeft.read(4), "head");
    // Starting two bytes early and reading ten takes in two zeros, the six letters of "middle" and
    // two more zeros, so a shift in either direction shows.
    copiedLeft.seek(100 * MiB - 2);
    EXPECT_EQ(copiedLeft.read(10), QByteArray("\0\0middle\0\0", 10));

    // The first snapshot has to go, or the check for an empty store below would see it instead of
    // the result of the refused one.
    store_.clear();
    // One more byte makes the sum 209715201, and the whole pair is refused, not just the side that
    // grew.
    QFile(right).resize(50 * MiB + 1);
    EXPECT_FALSE(store_.snapshotPair(left, right));
    EXPECT_TRUE(snapshotNames(store_.baseDirectory()).isEmpty());
}

TEST_F(HistoryStoreTest, AFailedCopyLeavesNoSnapshotFolder)
{
    const QString left = inputs_.write("left.txt", "l");
    // In both calls the left side exists and only the right is missing, so whatever was set up for
    // the left must be gone as well.
    EXPECT_FALSE(store_.snapshotPair(left, inputs_.filePath("vanished.txt")));
    EXPECT_FALSE(store_.snapshotTree(inputs_.path(), inputs_.filePath("no-such-folder")));
    EXPECT_TRUE(snapshotNames(store_.baseDirectory()).isEmpty());
}

TEST_F(HistoryStoreTest, TreeSnapshotCopiesLinksAsLinks)
{
    inputs_.write("left/src/main.c", "int main;\n");
    inputs_.write("left/.hidden", "h");
    inputs_.write("right/readme", "r");
    // The targets lie outside the copied tree, so a copy that followed the links would bring in
    // content that the tree itself does not hold.
    tavlon::testing::TempFolder outside;
    const QString secret = outside.write("secret.txt", "do not copy");
    ASSERT_TRUE(QFile::link(secret, inputs_.filePath("left/link-to-file")));
    ASSERT_TRUE(QFile::link(outside.path(), inputs_.filePath("left/link-to-folder")));

    const auto copies = store_.snapshotTree(inputs_.filePath("left"), inputs_.filePath("right"));
    ASSERT_TRUE(copies);
    EXPECT_EQ(contents(copies->first + "/src/main.c"), "int main;\n");
    EXPECT_TRUE(QFileInfo::exists(copies->first + "/.hidden"));
    EXPECT_TRUE(QFileInfo::exists(copies->second + "/readme"));
    // The link must still lead to the original file, not to a copy inside the snapshot.
    EXPECT_EQ(QFileInfo(copies->first + "/link-to-file").symLinkTarget(), secret);
    EXPECT_TRUE(QFileInfo(copies->first + "/link-to-folder").isSymLink());

    // Clearing removes the links, never what they point at.
    store_.clear();
    EXPECT_TRUE(QFileInfo::exists(secret));
    EXPECT_TRUE(QDir(store_.baseDirectory()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(HistoryStoreTest, TheFiftyFirstSnapshotPrunesTheOldest)
{
    const QString left = inputs_.write("l.txt", "l");
    const QString right = inputs_.write("r.txt", "r");
    for (int n = 0; n < 50; ++n) {
        // Numbers are padded to two digits, so 7 gives old-07 and the names sort in the order of
        // creation.
        QDir().mkpath(store_.directory() + QStringLiteral("/old-%1").arg(n, 2, 10, QLatin1Char('0')));
        if (n == 0)
            QThread::msleep(20); // the first one is clearly the oldest by any clock
    }
    // With 50 folders in place this makes 51, one above the limit, so exactly one has to go.
    ASSERT_TRUE(store_.snapshotPair(left, right));
    const QStringList names = snapshotNames(store_.baseDirectory());
    EXPECT_EQ(names.size(), 50);
    EXPECT_FALSE(names.contains("old-00"));
    // Shows that pruning stops as soon as the limit is met and takes no second folder.
    EXPECT_TRUE(names.contains("old-01"));
}

TEST_F(HistoryStoreTest, PruningKeepsTheTotalWithinFourHundredMebibytes)
{
    // 39 folders stay below the limit of 50 even with the new one, so only the total size can
    // cause pruning. The files are sparse, so the total has to be reckoned from file lengths, not
    // from the disk space used.
    for (int n = 0; n < 39; ++n)
        sparseFile(store_.directory() + QStringLiteral("/old-%1/left/f").arg(n, 2, 10, QLatin1Char('0')), 10 * MiB);
    store_.directory();
    // Were this file counted, the total would be 300 MiB higher and far more than one snapshot
    // would have to go.
    const QString stray = sparseFile(store_.baseDirectory() + "/stray.bin", 300 * MiB);
    const QString left = sparseFile(inputs_.filePath("l.bin"), 10 * MiB);
    const QString right = sparseFile(inputs_.filePath("r.bin"), 10 * MiB);

    const auto copies = store_.snapshotPair(left, right);
    ASSERT_TRUE(copies);
    const QStringList names = snapshotNames(store_.baseDirectory());
    // 390 MiB + 20 MiB: the oldest goes, leaving 380 + 20; the stray file is neither counted nor removed.
    EXPECT_EQ(names.size(), 39);
    EXPECT_FALSE(names.contains("old-00"));
    EXPECT_TRUE(QFileInfo::exists(copies->first));
    EXPECT_TRUE(QFileInfo::exists(stray));
    // Clearing goes further than pruning: it also removes loose files that are not snapshots.
    store_.clear();
    EXPECT_FALSE(QFileInfo::exists(stray));
}

TEST_F(HistoryStoreTest, PruningNeverRemovesTheSnapshotJustMade)
{
    QDir().mkpath(store_.directory() + "/older");
    QDir().mkpath(store_.directory() + "/just-made");
    // Even when its dates say otherwise, the folder named as newest goes last.
    setModificationTime(store_.baseDirectory() + "/just-made", 1000);
    // One folder may stay, and both are empty, so size plays no part. By date alone just-made,
    // stamped 1000 seconds after the epoch, would be the one to go; naming it here reverses that.
    store_.prune(1, HistoryStore::maximumTotalBytes, "just-made");
    EXPECT_EQ(snapshotNames(store_.baseDirectory()), QStringList { "just-made" });
}

TEST_F(HistoryStoreTest, MissingDirectoryAndBackgroundSnapshots)
{
    // Neither call may fail on a missing directory, nor create it.
    store_.prune();
    store_.clear();
    EXPECT_FALSE(QFileInfo::exists(store_.baseDirectory()));

    inputs_.write("left/a.txt", "a");
    inputs_.write("right/a.txt", "b");
    QObject context;
    // The outer optional tells whether the callback has run, the inner one whether the snapshot
    // succeeded. The callback writes here by reference, so this variable has to outlive it.
    std::optional<std::optional<HistoryStore::Pair>> delivered;
    store_.snapshotInBackground(inputs_.filePath("left"), inputs_.filePath("right"), true, &context,
        [&](std::optional<HistoryStore::Pair> result) { delivered = result; });
    // Waits for the callback whatever its result; the next check then tells a failed snapshot from
    // one that never reported back.
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return delivered.has_value(); }));
    ASSERT_TRUE(delivered->has_value());
    EXPECT_TRUE(QFileInfo::exists((*delivered)->second + "/a.txt"));
}

TEST(ScratchComparison, MakeWritesTwoFilesInAFreshFolder)
{
    tavlon::testing::TempFolder caches;
    const QString directory = caches.filePath("Scratch");
    // Null strings are valid input and give two empty files, not a failure.
    const auto first = ScratchComparison::make(QString(), QString(), directory);
    const auto second = ScratchComparison::make(QStringLiteral("caf\u00e9\n"), QString(), directory);
    ASSERT_TRUE(first && second);
    const auto* files = first->as<ComparisonRequest::FileDiff>();
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->left.endsWith("/left.txt"));
    EXPECT_TRUE(files->right.endsWith("/right.txt"));
    EXPECT_EQ(QFileInfo(files->left).size(), 0);
    EXPECT_EQ(QFileInfo(files->right).size(), 0);
    const QString folder = QFileInfo(files->left).absolutePath();
    EXPECT_EQ(QFileInfo(folder).fileName().size(), 36);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // The scratch folder made on the way and the pasted texts are the user's alone too.
    const QFile::Permissions others = QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther | QFile::ExeGroup;
    EXPECT_EQ(QFileInfo(directory).permissions() & others, QFile::Permissions());
    EXPECT_EQ(QFileInfo(files->left).permissions() & others, QFile::Permissions());
    // Hidden files are counted too, so a leftover helper file next to the two texts would fail
    // this.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    const auto* other = second->as<ComparisonRequest::FileDiff>();
    // Each call gets its own folder, so a later comparison cannot overwrite the files of an
    // earlier one.
    EXPECT_NE(QFileInfo(other->left).absolutePath(), folder);
    // The text is stored as UTF-8 without a byte order mark: é becomes the two bytes C3 A9.
    EXPECT_EQ(contents(other->left), "caf\xC3\xA9\n");

    EXPECT_TRUE(ScratchComparison::isScratch(*first, directory));
    // One side in the scratch directory is enough to involve it, while being a scratch comparison
    // takes both sides, so the same request gives true here and false on the next check.
    EXPECT_TRUE(ScratchComparison::involvesScratch(ComparisonRequest::fileDiff("/x", files->right), directory));
    EXPECT_FALSE(ScratchComparison::isScratch(ComparisonRequest::fileDiff("/x", files->right), directory));
    // A folder comparison does not count, even though both of its paths lie in the scratch
    // directory.
    EXPECT_FALSE(
        ScratchComparison::involvesScratch(ComparisonRequest::folderDiff(files->left, files->right), directory));
    EXPECT_EQ(ScratchComparison::labels(), ComparisonLabels::make("Left", "Right", "Untitled Comparison"));
}

TEST(ScratchComparison, RecognisesFilesInsideTheDirectoryAlsoThroughLinks)
{
    tavlon::testing::TempFolder caches;
    const QString directory = caches.filePath("Scratch");
    const auto request = ScratchComparison::make("a", "b", directory);
    ASSERT_TRUE(request);
    const QString left = request->as<ComparisonRequest::FileDiff>()->left;
    tavlon::testing::TempFolder elsewhere;
    // The path through this link has no text in common with the scratch directory, so it can only
    // be recognised by resolving the link.
    ASSERT_TRUE(QFile::link(QFileInfo(left).absolutePath(), elsewhere.filePath("via-link")));

    EXPECT_TRUE(ScratchComparison::isScratchFile(left, directory));
    EXPECT_TRUE(ScratchComparison::isScratchFile(elsewhere.filePath("via-link/left.txt"), directory));
    // Nothing exists at this path, so the answer cannot depend on the file being there.
    EXPECT_TRUE(ScratchComparison::isScratchFile(directory + "/deeper/folder/x.txt", directory));
    EXPECT_FALSE(ScratchComparison::isScratchFile(directory, directory));
    EXPECT_FALSE(ScratchComparison::isScratchFile(directory + "/", directory));
    // "ScratchOther" begins with the same letters as "Scratch"; a bare prefix test without the
    // separator would wrongly accept it.
    EXPECT_FALSE(ScratchComparison::isScratchFile(directory + "Other/x.txt", directory));
}

TEST(ScratchComparison, PurgeRemovesOnlyWhatIsOlderThanTheAge)
{
    tavlon::testing::TempFolder root;
    tavlon::testing::TempFolder outside;
    const QString target = outside.write("keep-me/file.txt", "x");
    // A fixed time is used both to stamp the entries and as the sweep's present, so the one-second
    // boundary is exact on every run.
    const qint64 now = 1'800'000'000;
    const qint64 week = ScratchComparison::launchSweepAgeSeconds;
    struct Entry {
        QString name;
        qint64 age;
        bool survives;
    };
    // An entry goes only when it is strictly older than the age: a week stays, a week and one
    // second goes. Hidden entries stay however old they are, and kept-old stays because a file
    // inside it is passed to the sweep as one to keep. Loose files and links are removed like
    // folders.
    const Entry entries[] = {
        { "exactly-a-week", week, true },
        { "a-second-older", week + 1, false },
        { "fresh", 10, true },
        { ".hidden-old", week * 10, true },
        { "kept-old", week * 10, true },
        { "stray-file.txt", week * 2, false },
        { "link-old", week * 2, false },
    };
    for (const Entry& e : entries) {
        const QString path = root.filePath(e.name);
        if (e.name.endsWith(".txt"))
            root.write(e.name, "stray");
        else if (e.name == "link-old")
            ASSERT_TRUE(QFile::link(outside.filePath("keep-me"), path));
        else
            root.write(e.name + "/left.txt", "");
        // Comes last because writing left.txt would reset the folder's time. For link-old it ages
        // the link and leaves the folder behind it as it was.
        setModificationTime(path, now - e.age);
    }

    ScratchComparison::purge(
        root.path(), QDateTime::fromSecsSinceEpoch(now, Qt::UTC), { root.filePath("kept-old/left.txt") }, week);
    // exists() follows links, so the second test is needed to notice a link that remains after its
    // target has gone.
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo(root.filePath(e.name)).exists() || QFileInfo(root.filePath(e.name)).isSymLink(), e.survives)
            << e.name.toStdString();
    // Removing link-old must take away the link alone and not empty the folder it points to.
    EXPECT_TRUE(QFileInfo::exists(target));

    // A scratch directory that does not exist yet is no failure.
    ScratchComparison::purge(root.filePath("missing"), QDateTime::currentDateTimeUtc(), {}, week);
}

// The scratch folder replaced by a link (to the user's documents, say): the sweep would otherwise
// remove every old entry of the folder it leads to.
TEST(ScratchComparison, PurgeLeavesALinkedScratchFolderAlone)
{
    tavlon::testing::TempFolder caches;
    tavlon::testing::TempFolder documents;
    const QString old = documents.write("last year/report.txt", "the user's");
    const qint64 now = 1'800'000'000;
    // Both the folder and the file in it are a year old, so their age would not spare them if the
    // sweep went through the link.
    setModificationTime(QFileInfo(old).path(), now - 365 * 86400);
    setModificationTime(old, now - 365 * 86400);
    const QString root = caches.filePath("Scratch");
    ASSERT_TRUE(QFile::link(documents.path(), root));

    ScratchComparison::purge(root, QDateTime::fromSecsSinceEpoch(now, Qt::UTC), {},
        ScratchComparison::launchSweepAgeSeconds);
    EXPECT_TRUE(QFileInfo::exists(old));

    // The folder itself, once it is a real folder of this user, is swept as before.
    ASSERT_TRUE(QFile::remove(root));
    ASSERT_TRUE(QDir().mkpath(root + "/OLD"));
    // This is the counter-check: the same call with the same present time does remove a 30-day-old
    // folder, so the file above survived because of the link and not because the sweep does
    // nothing.
    setModificationTime(root + "/OLD", now - 30 * 86400);
    ScratchComparison::purge(root, QDateTime::fromSecsSinceEpoch(now, Qt::UTC), {},
        ScratchComparison::launchSweepAgeSeconds);
    EXPECT_FALSE(QFileInfo::exists(root + "/OLD"));
}

namespace {

// Every entry below `root` as "<relative path> <kind> <mode>" (links by their target), sorted.
QStringList listing(const QString& root, bool withModes)
{
    QStringList lines;
    // System is needed for dangling links, which Qt leaves out otherwise. Without FollowSymlinks
    // the iterator lists a link but does not go into it, so links that form a loop do no harm.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info { };
        ::lstat(QFile::encodeName(path).constData(), &info);
        // Reads the target as it is stored in the link. An absolute, resolved target would differ
        // between an original and its copy whenever the link is relative.
        const QString kind = S_ISLNK(info.st_mode) ? QStringLiteral("link:") + QString::fromStdString(std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).string())
            : S_ISDIR(info.st_mode)                ? QStringLiteral("dir")
                                                   : QStringLiteral("file");
        QString line = QDir(root).relativeFilePath(path) + QLatin1Char(' ') + kind;
        // Modes are written in octal, such as " 600". Links get none, since their own mode bits
        // say nothing about privacy.
        if (withModes && !S_ISLNK(info.st_mode))
            line += QStringLiteral(" %1").arg(info.st_mode & 07777, 0, 8);
        lines.append(line);
    }
    // Directory order is not fixed, so two equal trees could otherwise give different lists.
    lines.sort();
    return lines;
}

} // namespace

TEST_F(HistoryStoreTest, SnapshotsHoldExactlyWhatTheyWereTakenOf)
{
    // Generated folder pairs (odd names, empty files and folders, hidden files, binary bytes, links)
    // are snapshotted and compared with the originals by diff and by a listing; every copy is
    // private to the user. Pairs of files keep their bytes under their own names.
    constexpr unsigned startValue = 4110u;
    // The generator gives the same sequence for the same start value, so the round named in a
    // failure message can be repeated.
    std::mt19937 random(startValue);
    const QStringList names { "a", "B", ".hidden", "with space", "\u00e9t\u00e9", "new\nline", "x.txt", "-dash",
        "\U0001F600", "tab\tname" };
    // Forty rounds can make up to 80 snapshots, more than the 50 the store keeps, so pruning runs
    // along the way and must spare the snapshot being checked.
    for (int round = 0; round < 40; ++round) {
        const std::string context = "start value " + std::to_string(startValue) + ", round " + std::to_string(round);
        QStringList sides;
        for (const char* side : { "left", "right" }) {
            const QString root = inputs_.filePath(QStringLiteral("r%1/%2").arg(round).arg(side));
            QDir().mkpath(root);
            const int entries = int(random() % 12);
            for (int e = 0; e < entries; ++e) {
                QString relative;
                // A depth of 0 to 3 gives one to four path parts; a depth of 2 might give
                // "a/B/x.txt".
                const int depth = int(random() % 4);
                for (int d = 0; d <= depth; ++d)
                    relative += (d ? "/" : "") + names[int(random() % names.size())];
                const QString path = root + QLatin1Char('/') + relative;
                // exists() is false for a dangling link, so links are tested separately to avoid
                // reusing a taken path.
                if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                    continue;
                // One value in six makes a folder, one a link and the other four a file. If a
                // parent of the path is already a plain file, nothing can be created and the entry
                // is silently dropped, so the number drawn is only an upper bound.
                switch (random() % 6) {
                case 0: QDir().mkpath(path); break;
                case 1:
                    QDir().mkpath(QFileInfo(path).path());
                    // The target is a bare name, so it is relative to the link's own folder. It
                    // may name a sibling, the link itself or nothing at all.
                    QFile::link(names[int(random() % names.size())], path);
                    break;
                default: {
                    // About a third of the files are empty; the others have between 0 and 4999
                    // bytes.
                    QByteArray bytes(int(random() % 3 == 0 ? 0 : random() % 5000), '\0');
                    for (char& byte : bytes)
                        byte = char(random());
                    QDir().mkpath(QFileInfo(path).path());
                    QFile file(path);
                    if (file.open(QIODevice::WriteOnly))
                        file.write(bytes);
                }
                }
            }
            sides.append(root);
        }
        const auto tree = store_.snapshotTree(sides[0], sides[1]);
        ASSERT_TRUE(tree) << context;
        for (int s = 0; s < 2; ++s) {
            const QString copy = s == 0 ? tree->first : tree->second;
            // Modes are left out because the copies are meant to differ from the originals in
            // them.
            EXPECT_EQ(listing(copy, false), listing(sides[s], false)) << context;
            QProcess diff;
            // With --no-dereference, diff compares where links point instead of following them, so
            // dangling links cause no errors. It exits with 0 only if it finds no difference.
            diff.start(QStringLiteral("diff"), { QStringLiteral("-r"), QStringLiteral("--no-dereference"), sides[s], copy });
            // Also fails if diff cannot be started, so a missing tool does not pass as a match.
            ASSERT_TRUE(diff.waitForFinished(30000)) << context;
            EXPECT_EQ(diff.exitCode(), 0) << context << "\n" << diff.readAllStandardOutput().toStdString();
            for (const QString& line : listing(copy, true)) {
                if (!line.contains(QLatin1String(" link:")))
                    EXPECT_TRUE(line.endsWith(QLatin1String(" 600")) || line.endsWith(QLatin1String(" 700")))
                        << context << " " << line.toStdString();
            }
        }
        // One file of each side as a pair.
        QStringList files[2];
        for (int s = 0; s < 2; ++s) {
            for (const QString& line : listing(sides[s], false)) {
                // The ending " file" is five characters long, so chopping it turns "a/x.txt file"
                // back into "a/x.txt". Folders and links do not match and stay out of the pair
                // test.
                if (line.endsWith(QLatin1String(" file")))
                    files[s].append(sides[s] + QLatin1Char('/') + line.chopped(5));
            }
        }
        // A side may have come out with no plain file, and then there is no pair to take in this
        // round.
        if (files[0].isEmpty() || files[1].isEmpty())
            continue;
        const QString left = files[0][int(random() % files[0].size())];
        const QString right = files[1][int(random() % files[1].size())];
        const auto pair = store_.snapshotPair(left, right);
        ASSERT_TRUE(pair) << context;
        EXPECT_EQ(QFileInfo(pair->first).fileName(), QFileInfo(left).fileName()) << context;
        EXPECT_EQ(QFileInfo(pair->second).fileName(), QFileInfo(right).fileName()) << context;
        // The limit of 1048576 bytes is well above the largest generated file, so whole files are
        // compared; the default of 1024 would cover only their start.
        EXPECT_EQ(contents(pair->first, 1 << 20), contents(left, 1 << 20)) << context;
        EXPECT_EQ(contents(pair->second, 1 << 20), contents(right, 1 << 20)) << context;
    }
}
