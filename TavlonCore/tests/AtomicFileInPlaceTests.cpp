// Saves that write a file in place (several hard links, another user's file, a read-only folder)
// stopped at any moment: by kill -9, by a crash, with no temporary folder to go to.

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <chrono>
#include <iostream>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AnotherUser.h"
#include "BuildLocations.h"
#include "Support/AtomicFile.h"
#include "Support/InterruptedSaveNotices.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::ChildEnd;
using tavlon::testing::ChildRun;
using tavlon::testing::ProgramForNobody;
using tavlon::testing::runChild;
using tavlon::testing::ScopedEnvironment;
using tavlon::testing::TempFolder;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` into the file itself, so that its other links see them too.
void rewrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The probe saving `count` bytes of `fill` over the file, as the application's save does.
ChildRun probeSave(const QString& path, qint64 count, char fill)
{
    ChildRun run;
    run.program = tavlon::testing::builtProgram("tavlon-test-probe");
    run.arguments = { QStringLiteral("save"), path, QString::number(count), QString(QChar::fromLatin1(fill)) };
    return run;
}

// The same run as the user "nobody", from the copy of the probe that user may start.
ChildRun asNobody(ChildRun run, const ProgramForNobody& probe)
{
    run.program = probe.path();
    run.asNobody = true;
    return run;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Where an in-place save may keep a file's old text: the lasting folder of interrupted saves lies
// under a data folder of the test's own, which the user "nobody" may write to, and the temporary
// folder is one of the test's own too, so that a backup put there would be seen.
struct SaveFolders {
    TempFolder data;
    TempFolder temporary;
    ScopedEnvironment dataHome;
    SaveFolders()
        : dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))))
    {
        QDir().mkpath(data.filePath(QStringLiteral("share")));
        for (const QString& folder : { data.path(), data.filePath(QStringLiteral("share")), temporary.path() })
            ::chmod(QFile::encodeName(folder).constData(), 01777);
    }
    QString interruptedSaves() const { return interruptedSavesFolder(); }
};

// kill -9 at fifty moments spread over a whole save of a 4 MB file (5 MB after) that is written in
// place, each save in a process of its own, killed that long after it says it starts: a
// hard-linked file, whose backup goes beside it, and (as another user) a writable file in a
// read-only folder, whose backup goes into the lasting folder of interrupted saves. Afterwards the
// file holds the old bytes or the new ones, or else the old bytes are whole in a backup that
// interruptedSaveBackups finds, beside the file or in that lasting folder, never in the temporary
// folder that a restart clears. Never the new bytes followed by zeros, never a file whose old text
// is nowhere. What a killed save leaves besides is hidden and carries our mark. The next whole save
// removes those leftovers and leaves no backup.
TEST(AtomicFileInPlace, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewTextOrAWholeBackup)
{
    for (const bool readOnlyFolder : { false, true }) {
        SCOPED_TRACE(readOnlyFolder ? "a read-only folder" : "a hard-linked file");
        if (readOnlyFolder && ::geteuid() != 0) {
            std::cout << "a read-only folder needs another user to stand in the way (root writes anywhere)\n";
            continue;
        }
        std::optional<ProgramForNobody> probe;
        if (readOnlyFolder)
            probe.emplace("tavlon-test-probe");
        if (probe && probe->path().isEmpty()) {
            std::cout << "a read-only folder is not tried: " << probe->whyNot() << '\n';
            continue;
        }
        SaveFolders places;
        TempFolder folder;
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
        const QString path = folder.filePath(QStringLiteral("shared.bin"));
        const QString other = folder.filePath(QStringLiteral("also shared.bin"));
        const QByteArray oldBytes(4 * 1024 * 1024, 'o');
        const qint64 newCount = 5 * 1024 * 1024;
        const QByteArray newBytes(newCount, 'n');
        rewrite(path, oldBytes);
        if (readOnlyFolder) {
            ASSERT_TRUE(QFile::copy(path, other));
            ::chmod(QFile::encodeName(path).constData(), 0666);
            ::chmod(QFile::encodeName(folder.path()).constData(), 0555);
        } else {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        }
        const auto restore = qScopeGuard([&folder] { ::chmod(QFile::encodeName(folder.path()).constData(), 0755); });
        const auto shown = [&]() { return readAll(readOnlyFolder ? path : other); };
        const auto save = [&] {
            ChildRun run = probeSave(path, newCount, 'n');
            if (probe)
                run = asNobody(run, *probe);
            run.temporaryFolder = QFile::encodeName(places.temporary.path());
            return run;
        };

        constexpr int runs = 50;
        int keptOld = 0;
        int gotNew = 0;
        int torn = 0;
        int backups = 0;
        int leftovers = 0;
        int killCount = 0;
        std::chrono::milliseconds span { 0 };
        // The kills are spread over how long one whole save took; on a busy machine a later save can
        // take far longer or shorter than the one measured, so that no kill lands while the file is
        // written: then the save is measured again and the kills spread anew, a few rounds at most.
        for (int round = 0; round < 4 && torn + backups == 0; ++round) {
            SCOPED_TRACE(round);
            // One save from start to end: how long it takes once the probe has started.
            const ChildEnd whole = runChild(save());
            ASSERT_EQ(whole.exitCode, 0) << whole.output.toStdString();
            const qsizetype took = whole.output.indexOf(" ms=");
            ASSERT_GT(took, 0) << whole.output.toStdString();
            span = std::chrono::milliseconds(qMax(1, whole.output.mid(took + 4).split(' ').first().toInt()));
            ASSERT_EQ(shown(), newBytes);
            rewrite(path, oldBytes);

            for (int run = 0; run < runs; ++run, ++killCount) {
                SCOPED_TRACE(run);
                ChildRun killed = save();
                killed.killAfter
                    = std::chrono::duration_cast<std::chrono::microseconds>(span) * (2 * run + 1) / (2 * runs);
                killed.killAfterFirstLine = true;
                const ChildEnd end = runChild(killed);
                ASSERT_TRUE(end.signal == SIGKILL || end.exitCode == 0);

                const QByteArray now = shown();
                const QStringList found = interruptedSaveBackups(path);
                for (const QString& backup : found) {
                    const QString where = QFileInfo(backup).absolutePath();
                    EXPECT_EQ(where, readOnlyFolder ? places.interruptedSaves() : folder.path())
                        << backup.toStdString();
                    EXPECT_TRUE(readAll(backup) == oldBytes) << "a whole copy of the old text";
                    EXPECT_EQ(QFileInfo(backup).permissions() & 0x0077, 0) << "readable by the user alone";
                }
                EXPECT_EQ(
                    QDir(places.temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                    QStringList())
                    << "nothing in the temporary folder";
                if (now == oldBytes) {
                    ++keptOld;
                } else if (now == newBytes) {
                    ++gotNew;
                } else {
                    ++torn;
                    EXPECT_FALSE(found.isEmpty()) << "a file cut half-way keeps its old text in a backup";
                    EXPECT_FALSE(now.contains('\0')) << "the file never runs ahead of its bytes";
                }
                backups += int(found.size());
                for (const QString& leftFolder : { folder.path(), places.interruptedSaves() }) {
                    for (const QString& name : entries(leftFolder)) {
                        if (!name.endsWith(QLatin1String(".tmp")))
                            continue;
                        ++leftovers;
                        EXPECT_TRUE(name.startsWith(QLatin1Char('.')) && name.contains(QLatin1String(".tavlon-save-")))
                            << "hidden and marked as ours: " << name.toStdString();
                    }
                }
                // The next run starts from the old text again, with no backup about.
                for (const QString& backup : found)
                    ASSERT_TRUE(QFile::remove(backup));
                if (now != oldBytes)
                    rewrite(path, oldBytes);
            }
        }
        std::cout << "[ kills    ] " << killCount << " saves of " << span.count() << " ms killed: " << keptOld
                  << " kept the old text, " << gotNew << " had the new text, " << torn
                  << " cut half-way (each with its old text whole in a backup); " << backups << " backups found, "
                  << leftovers << " unfinished temporaries seen\n";
        EXPECT_GT(torn + backups, 0) << "no kill came while the file was being written";

        // A save that runs to its end tidies what the killed ones left and leaves no backup.
        ASSERT_EQ(runChild(save()).exitCode, 0);
        EXPECT_EQ(shown(), newBytes);
        EXPECT_EQ(interruptedSaveBackups(path), QStringList());
        EXPECT_EQ(entries(folder.path()), (QStringList { "also shared.bin", "shared.bin" }));
        EXPECT_EQ(entries(places.interruptedSaves()), QStringList());
    }
}

// The backup beside the file is what a crash leaves: a process that dies of a write past its
// file-size limit (SIGXFSZ) half-way through the new bytes. interruptedSaveBackups reports it,
// and not what only looks like one, nor the backup of a save still running (locked).
TEST(AtomicFileInPlace, ABackupLeftByACrashIsFoundAndNothingElseIs)
{
    TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    rewrite(path, QByteArray(4096, 'o'));
    ASSERT_EQ(
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(folder.filePath("link.txt")).constData()), 0);
    folder.write(QStringLiteral("notes.txt.tavlon-backup-short"), "mine");
    folder.write(QStringLiteral("other.txt.tavlon-backup-Ab3dE6gH"), "another file's");
    EXPECT_EQ(interruptedSaveBackups(path), QStringList());

    ChildRun crash = probeSave(path, 64 * 1024, 'n');
    crash.fileSizeLimit = 32 * 1024;
    const ChildEnd end = runChild(crash);
    ASSERT_EQ(end.signal, SIGXFSZ) << end.output.toStdString();
    const QByteArray cut = readAll(path);
    EXPECT_EQ(cut.size(), 32 * 1024) << "the new bytes up to the limit";
    const QStringList found = interruptedSaveBackups(path);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(QFileInfo(found[0]).fileName().startsWith(QLatin1String("notes.txt.tavlon-backup-")));
    EXPECT_EQ(readAll(found[0]), QByteArray(4096, 'o'));

    // While a save holds a backup, it is that save's own.
    QFile held(found[0]);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);
    EXPECT_EQ(interruptedSaveBackups(path), QStringList());
    held.close();

    // A later save leaves the backup where it is: it may be the only copy of the old text.
    ASSERT_TRUE(writeUserFileAtomically(path, "fixed\n").has_value());
    EXPECT_EQ(interruptedSaveBackups(path), found);
    EXPECT_EQ(readAll(found[0]), QByteArray(4096, 'o'));
}

// A save in place never needs the temporary folder: its backup goes beside the file, or, where
// the file's folder takes no backup (read-only), into the lasting folder of interrupted saves, and
// is gone once the save is done. Without that folder either it refuses before changing a byte.
TEST(AtomicFileInPlace, SavesInPlaceNeedNoTemporaryFolder)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("linked.txt"), "old\n");
    ASSERT_EQ(
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(folder.filePath("link.txt")).constData()), 0);
    {
        ScopedEnvironment nowhere("TMPDIR", QByteArray("/nonexistent/nowhere"));
        const auto saved = writeUserFileAtomically(path, "new\n");
        ASSERT_TRUE(saved.has_value()) << saved.error().toStdString();
    }
    EXPECT_EQ(folder.read(QStringLiteral("link.txt")), QByteArray("new\n"));
    EXPECT_EQ(entries(folder.path()), (QStringList { "link.txt", "linked.txt" }));

    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only folder needs another user to stand in the way (root writes anywhere)";
    const ProgramForNobody probe("tavlon-test-probe");
    if (probe.path().isEmpty())
        GTEST_SKIP() << probe.whyNot();
    // Another user's writable file in a folder that user may not write to.
    TempFolder shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
    const QString readOnly = shared.write(QStringLiteral("plan.txt"), "old plan\n");
    ::chmod(QFile::encodeName(readOnly).constData(), 0666);
    ChildRun nobody = asNobody(probeSave(readOnly, 9, 'n'), probe);
    nobody.temporaryFolder = QByteArray("/nonexistent/nowhere");

    // No lasting folder to be had (a data folder that user may not write to): refused.
    {
        TempFolder closed;
        ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(closed.path()));
        const ChildEnd refused = runChild(nobody);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.output.contains("Permission denied")) << refused.output.toStdString();
        EXPECT_EQ(shared.read(QStringLiteral("plan.txt")), QByteArray("old plan\n"));
    }

    SaveFolders places;
    const ChildEnd done = runChild(nobody);
    EXPECT_EQ(done.exitCode, 0) << done.output.toStdString();
    EXPECT_EQ(shared.read(QStringLiteral("plan.txt")), QByteArray("nnnnnnnnn"));
    EXPECT_EQ(entries(places.interruptedSaves()), QStringList());
    EXPECT_EQ(entries(shared.path()), QStringList { "plan.txt" });
}

// Killed half-way in a read-only folder, the backup lies in the lasting folder of interrupted
// saves, where a restart leaves it: the user who saved finds it there, and so does the notice that
// names the file.
TEST(AtomicFileInPlace, ABackupThatCouldNotGoBesideTheFileIsFoundInTheLastingFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only folder needs another user to stand in the way (root writes anywhere)";
    const ProgramForNobody probe("tavlon-test-probe");
    if (probe.path().isEmpty())
        GTEST_SKIP() << probe.whyNot();
    SaveFolders places;
    TempFolder shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
    const QString file = shared.write(QStringLiteral("read-only/plan.txt"), QByteArray(4096, 'o'));
    ::chmod(QFile::encodeName(file).constData(), 0666);
    ::chmod(QFile::encodeName(shared.filePath(QStringLiteral("read-only"))).constData(), 0555);
    const auto restore = qScopeGuard(
        [&shared] { ::chmod(QFile::encodeName(shared.filePath(QStringLiteral("read-only"))).constData(), 0755); });

    ChildRun crash = asNobody(probeSave(file, 64 * 1024, 'n'), probe);
    crash.temporaryFolder = QFile::encodeName(places.temporary.path());
    crash.fileSizeLimit = 32 * 1024;
    ASSERT_EQ(runChild(crash).signal, SIGXFSZ);
    EXPECT_EQ(shared.read(QStringLiteral("read-only/plan.txt")).size(), 32 * 1024);
    EXPECT_EQ(entries(places.temporary.path()), QStringList());

    // That user finds it there, whole, in a folder private to them.
    ChildRun look = asNobody({}, probe);
    look.arguments = { QStringLiteral("backups"), file };
    look.temporaryFolder = crash.temporaryFolder;
    const ChildEnd listed = runChild(look);
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    const QStringList found = entries(places.interruptedSaves());
    ASSERT_EQ(found.size(), 1);
    const QString backup = places.interruptedSaves() + QLatin1Char('/') + found[0];
    EXPECT_TRUE(listed.output.startsWith("backups=" + QFile::encodeName(backup) + ' ')) << listed.output.toStdString();
    EXPECT_TRUE(found[0].contains(QLatin1String("-plan.txt.tavlon-backup-"))) << found[0].toStdString();
    EXPECT_EQ(readAll(backup), QByteArray(4096, 'o'));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(places.interruptedSaves()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The notice of a window that opens the file names the file and where its old text is.
    InterruptedSaveNotices notices;
    const std::optional<QString> notice = notices.newNotice(file);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->contains(QStringLiteral("\u201Cplan.txt\u201D"))) << notice->toStdString();
    EXPECT_TRUE(notice->contains(backup)) << notice->toStdString();
}

// Earlier versions kept the old text of a save in place as "saved-copy.XXXXXXXX.tmp" in the
// private temporary folder, or there as "<digest>-<name>.tavlon-backup-XXXXXXXX" where the file's
// folder could not hold a backup, and a killed save left it there. Those copies move into the
// lasting folder of interrupted saves with their bytes and mode, on the same file system or across
// to another (the temporary folder is often a tmpfs), where the file finds its backup again; one
// that a running save holds locked stays, and nothing else in the temporary folder moves.
TEST(AtomicFileInPlace, CopiesEarlierVersionsLeftMoveWhereTheyLast)
{
    struct stat shm { };
    struct stat here { };
    TempFolder home;
    const bool otherFileSystem = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)
        && ::stat(QFile::encodeName(home.path()).constData(), &here) == 0 && shm.st_dev != here.st_dev;
    for (const bool acrossFileSystems : { false, true }) {
        SCOPED_TRACE(acrossFileSystems ? "across file systems" : "same file system");
        if (acrossFileSystems && !otherFileSystem) {
            std::cout << "no second file system (/dev/shm) to move the copies across\n";
            continue;
        }
        TempFolder temporary(
            acrossFileSystems ? QStringLiteral("/dev/shm/tavlon-keep-XXXXXX") : home.filePath("tmp-XXXXXX"));
        ScopedEnvironment dataHome(
            "XDG_DATA_HOME", QFile::encodeName(home.filePath(acrossFileSystems ? "across" : "here")));
        const QString keptIn = interruptedSavesFolder();
        const QString notes = home.write(QStringLiteral("read-only/notes.txt"), "cut hal");
        const QString backupName = QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(notes), QCryptographicHash::Sha256).toHex().left(16)
            + "-notes.txt.tavlon-backup-Ab3dE6gH");
        temporary.write(backupName, "old text of notes.txt\n");
        temporary.write(QStringLiteral("saved-copy.Ab3dE6gH.tmp"), "old text of one file\n");
        temporary.write(QStringLiteral("saved-copy.Zz9yX8wV.tmp"), QByteArray(200 * 1024, 'o'));
        temporary.write(QStringLiteral("saved-copy.Qq1wE2rT.tmp"), "being written\n");
        temporary.write(QStringLiteral("notes.txt.tavlon-backup-Ab3dE6gH"), "a backup of today's saves\n");
        temporary.write(QStringLiteral("other.tmp"), "not ours to move\n");
        for (const QString& name : entries(temporary.path()))
            ::chmod(QFile::encodeName(temporary.filePath(name)).constData(), 0600);
        QFile running(temporary.filePath(QStringLiteral("saved-copy.Qq1wE2rT.tmp")));
        ASSERT_TRUE(running.open(QIODevice::ReadOnly));
        ASSERT_EQ(::flock(running.handle(), LOCK_EX), 0);

        EXPECT_EQ(interruptedSaveBackups(notes), QStringList());
        const QStringList kept = keepEarlierSaveCopies(temporary.path(), keptIn);
        EXPECT_EQ(kept,
            (QStringList {
                keptIn + '/' + backupName, keptIn + "/saved-copy.Ab3dE6gH.tmp", keptIn + "/saved-copy.Zz9yX8wV.tmp" }));
        EXPECT_EQ(readAll(kept.value(0)), QByteArray("old text of notes.txt\n"));
        EXPECT_EQ(readAll(kept.value(1)), QByteArray("old text of one file\n"));
        EXPECT_EQ(readAll(kept.value(2)), QByteArray(200 * 1024, 'o'));
        EXPECT_EQ(interruptedSaveBackups(notes), QStringList { kept.value(0) });
        const auto mode = [](const QString& path) {
            struct stat info { };
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
        };
        for (const QString& path : kept)
            EXPECT_EQ(mode(path), 0600u);
        EXPECT_EQ(mode(keptIn), 0700u);
        EXPECT_EQ(entries(temporary.path()),
            (QStringList { "notes.txt.tavlon-backup-Ab3dE6gH", "other.tmp", "saved-copy.Qq1wE2rT.tmp" }));

        // Once the save ends its copy goes the same way; the ones kept already stay as they are.
        running.close();
        temporary.write(QStringLiteral("saved-copy.Ab3dE6gH.tmp"), "a second copy under a name already kept\n");
        EXPECT_EQ(keepEarlierSaveCopies(temporary.path(), keptIn), QStringList { keptIn + "/saved-copy.Qq1wE2rT.tmp" });
        EXPECT_EQ(readAll(kept.value(1)), QByteArray("old text of one file\n"));
        EXPECT_TRUE(QFileInfo::exists(temporary.filePath(QStringLiteral("saved-copy.Ab3dE6gH.tmp"))));
    }
}
