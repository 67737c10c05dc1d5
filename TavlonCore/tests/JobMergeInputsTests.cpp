/*
 * Checks how merge inputs are copied into a cache folder, kept per job and role, and removed
 * again, by running the store on real files in temporary folders. The fixture gives each test new
 * folders for inputs and caches, so a test can show that nothing was written by looking for the
 * store's base folder. Staging answers with the path to read, either the copy or the input itself,
 * and the tests tell the two apart by comparing paths. Discarding and sweeping are judged by what
 * is left on disk, with modification times set by hand instead of waiting.
 */
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <fcntl.h>
#include <sys/stat.h>

#include "Sessions/DifftoolTemporary.h"
#include "Jobs/MergeInputStore.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

const QUuid jobID = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016cb3d4ec2}"));
// QUuid prints its digits in lower case, so the upper-case folder name is spelled out here rather
// than derived from the id.
const QString jobFolderName = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016CB3D4EC2");

// Sets a file's or folder's modification time, to the nanosecond.
void setModified(const QString& path, const QDateTime& time)
{
    const qint64 milliseconds = time.toMSecsSinceEpoch();
    // 1500 ms becomes 1 s and 500,000,000 ns; the remainder keeps the nanoseconds below one
    // billion, as the system call demands.
    const timespec stamp { time_t(milliseconds / 1000), long(milliseconds % 1000) * 1'000'000 };
    const timespec times[2] = { stamp, stamp };
    // With AT_SYMLINK_NOFOLLOW a link would be stamped itself, not its target. A failed assertion
    // leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

class MergeInputStoreTest : public ::testing::Test {
protected:
    TempFolder inputs_; // under the system temporary folder, like git mergetool's files
    TempFolder caches_;
    MergeInputStore store_ { caches_.path() };
};

} // namespace

TEST_F(MergeInputStoreTest, TheDefaultStoreLivesInTheCachesFolder)
{
    TempFolder base;
    ApplicationFolders::setBaseDirectoryOverride(base.path());
    const MergeInputStore store;
    // Cleared before the checks, so they pass only if the store settled its path when it was
    // constructed.
    ApplicationFolders::setBaseDirectoryOverride({});
    EXPECT_EQ(store.baseDirectory(), base.path() + "/Caches/MergeInputs");
    EXPECT_EQ(store_.baseDirectory(), caches_.path() + "/MergeInputs");
    EXPECT_EQ(store_.jobDirectory(jobID), caches_.path() + "/MergeInputs/" + jobFolderName);
}

TEST_F(MergeInputStoreTest, TemporaryInputsAreCopiedIntoOneFolderPerJobAndRole)
{
    // Only inputs in a temporary location are copied, so this must hold before the path checks
    // below mean anything.
    ASSERT_TRUE(isDifftoolTemporary(inputs_.path() + "/x"));
    const QString base = inputs_.write("notes_BASE_1.txt", "base\n");
    // git names local and remote alike when they come from different folders.
    const QString local = inputs_.write("one/notes.txt", "local\n");
    const QString remote = inputs_.write("two/notes.txt", "remote\n");

    const auto staged = store_.stageInputs(base, local, remote, jobID);
    const QString job = store_.jobDirectory(jobID);
    EXPECT_EQ(staged[0], job + "/base/notes_BASE_1.txt");
    EXPECT_EQ(staged[1], job + "/local/notes.txt");
    EXPECT_EQ(staged[2], job + "/remote/notes.txt");
    QFile localCopy(staged[1]);
    QFile remoteCopy(staged[2]);
    ASSERT_TRUE(localCopy.open(QIODevice::ReadOnly));
    ASSERT_TRUE(remoteCopy.open(QIODevice::ReadOnly));
    EXPECT_EQ(localCopy.readAll(), "local\n");
    EXPECT_EQ(remoteCopy.readAll(), "remote\n");
    // Qt's permission flags use one hex digit per class, and 0x0077 covers group and others. A
    // folder with mode 0750 would leave 0x0050 here and fail.
    EXPECT_EQ(QFileInfo(job).permissions() & 0x0077, 0) << "copies of the user's files are private";
    for (const QString& copy : staged)
        EXPECT_EQ(QFileInfo(copy).permissions() & 0x0077, 0) << copy.toStdString();
    // A cache folder that is not there yet is made private too, with every folder on the way.
    const MergeInputStore fresh(caches_.path() + "/not/yet");
    // Getting the input's own path back would mean no copy was made, and the folder checks below
    // would have nothing to look at.
    ASSERT_NE(fresh.stageInputs(base, "base", jobID), base);
    for (const char* made : { "/not", "/not/yet", "/not/yet/MergeInputs" })
        EXPECT_EQ(QFileInfo(caches_.path() + made).permissions() & 0x0077, 0) << made;

    // Staging a role again replaces its copy.
    inputs_.write("one/notes.txt", "local, rewritten\n");
    EXPECT_EQ(store_.stageInputs(local, "local", jobID), staged[1]);
    // The old handle has been read to its end and may belong to the file that was replaced;
    // opening the path again reads what stands there now.
    localCopy.close();
    ASSERT_TRUE(localCopy.open(QIODevice::ReadOnly));
    EXPECT_EQ(localCopy.readAll(), "local, rewritten\n");

    store_.discard(jobID);
    EXPECT_FALSE(QFileInfo::exists(job));
    EXPECT_TRUE(QFileInfo::exists(local)) << "discarding never touches the inputs";
    store_.discard(QUuid::createUuid()); // a job that staged nothing
}

TEST_F(MergeInputStoreTest, InputsAreReadInPlaceWhenTheyAreNotTemporaryMissingOrTooLarge)
{
    // A folder beside the test's working folder is not a temporary location.
    QTemporaryDir lasting(QDir::currentPath() + "/merge-input-XXXXXX");
    ASSERT_TRUE(lasting.isValid());
    const QString kept = lasting.filePath("notes.txt");
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
    keptFile.write("mine\n");
    keptFile.close();
    // If the tests run from inside a temporary location, this file counts as temporary too and
    // would be copied, so the check is left out there.
    if (!isDifftoolTemporary(kept)) {
        EXPECT_EQ(store_.stageInputs(kept, "local", jobID), kept);
        EXPECT_FALSE(QFileInfo::exists(store_.baseDirectory())) << "nothing is written";
    }

    const QString missing = inputs_.filePath("gone.txt");
    EXPECT_EQ(store_.stageInputs(missing, "base", jobID), missing);
    EXPECT_FALSE(QFileInfo::exists(store_.baseDirectory()));

    // 64 MiB is still copied; one byte more is read where it is. Sparse files keep this cheap.
    const QString atLimit = inputs_.write("limit.bin", {});
    const QString overLimit = inputs_.write("over.bin", {});
    ASSERT_TRUE(QFile::resize(atLimit, MergeInputStore::maximumCopyBytes));
    ASSERT_TRUE(QFile::resize(overLimit, MergeInputStore::maximumCopyBytes + 1));
    const QString copy = store_.stageInputs(atLimit, "remote", jobID);
    EXPECT_EQ(copy, store_.jobDirectory(jobID) + "/remote/limit.bin");
    EXPECT_EQ(QFileInfo(copy).size(), MergeInputStore::maximumCopyBytes);
    EXPECT_EQ(store_.stageInputs(overLimit, "base", jobID), overLimit);
    // The refused base input leaves no role folder behind, although the same job already holds a
    // remote copy.
    EXPECT_FALSE(QFileInfo::exists(store_.jobDirectory(jobID) + "/base"));
}

TEST_F(MergeInputStoreTest, AFailedCopyIsLoggedWithItsRoleAndTheInputIsReadInPlace)
{
    const QString input = inputs_.write("notes.txt", "local\n");
    // A file stands where the job's folder should be.
    QDir().mkpath(store_.baseDirectory());
    // A file in the way makes creating the folder fail even for root, whom permission bits would
    // not stop.
    QFile blocker(store_.jobDirectory(jobID));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Static because a message handler is a plain function pointer, so the lambda cannot capture
    // anything. It is cleared for the case that the test runs more than once in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
              if (QByteArray(context.category) == "dev.hollowmere.tavlon.MergeInputStore" && type == QtCriticalMsg)
                  logged.append(message);
          });
    const QString staged = store_.stageInputs(input, "local", jobID);
    // Put back before the checks, because a failing ASSERT returns at once and would leave the
    // handler installed.
    qInstallMessageHandler(previous);

    EXPECT_EQ(staged, input);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("Could not copy the local input; reading it in place: "))
        << logged[0].toStdString();
}

TEST_F(MergeInputStoreTest, SweepRemovesEntriesOlderThanTheCutOffAndKeepsOneExactlyAtIt)
{
    EXPECT_EQ(store_.sweepStale(MergeInputStore::staleAgeSeconds), 0) << "no base folder yet";

    // A fixed instant, handed to the sweep below, keeps the one-millisecond margin independent of
    // the real clock.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QDateTime cutOff = now.addSecs(-MergeInputStore::staleAgeSeconds);
    const QString base = store_.baseDirectory();
    const auto job = [&](const QString& name, const QDateTime& modified) {
        const QString folder = base + "/" + name;
        // EXPECT rather than ASSERT, since ASSERT returns nothing and this lambda must return a
        // path.
        EXPECT_TRUE(QDir().mkpath(folder + "/local"));
        QFile file(folder + "/local/notes.txt");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Stamped last, because creating the local folder inside it updates the job folder's own
        // modification time.
        setModified(folder, modified);
        return folder;
    };
    const QString old = job("OLD", cutOff.addMSecs(-1));
    const QString atCutOff = job("EDGE", cutOff);
    const QString fresh = job("FRESH", now);
    const QString stray = caches_.write("MergeInputs/.stray", "x");
    setModified(stray, cutOff.addDays(-3));
    setModified(base, now);

    // Two entries go: OLD, one millisecond past the cut-off, and the stray file, three days past
    // it. EDGE lies exactly on it and stays, so the age comparison is strict.
    EXPECT_EQ(store_.sweepStale(MergeInputStore::staleAgeSeconds, now), 2);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(QFileInfo::exists(atCutOff + "/local/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(fresh + "/local/notes.txt"));
}

TEST_F(MergeInputStoreTest, RemovingALinkNeverFollowsIt)
{
    // A link in the base folder (or standing for a job folder) goes, not what it points to.
    TempFolder elsewhere;
    elsewhere.write("precious.txt", "keep");
    QDir().mkpath(store_.baseDirectory());
    ASSERT_TRUE(QFile::link(elsewhere.path(), store_.jobDirectory(jobID)));
    store_.discard(jobID);
    // isSymLink looks at the link itself, whereas exists would answer for the folder behind it.
    EXPECT_FALSE(QFileInfo(store_.jobDirectory(jobID)).isSymLink());
    EXPECT_EQ(elsewhere.read("precious.txt"), "keep");

    // A link standing for the base folder itself: the sweep never reaches the old files behind it.
    setModified(elsewhere.filePath("precious.txt"), QDateTime::currentDateTimeUtc().addDays(-30));
    // The name has to be free before a link can take the base folder's place.
    ASSERT_TRUE(QDir(store_.baseDirectory()).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), store_.baseDirectory()));
    EXPECT_EQ(store_.sweepStale(MergeInputStore::staleAgeSeconds), 0);
    EXPECT_EQ(elsewhere.read("precious.txt"), "keep");
}
