#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include "Jobs/MergeLeftoverCleaner.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::TemporaryTrash;
using tavlon::testing::TempFolder;

namespace {

QStringList names(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result.append(QFileInfo(path).fileName());
    return result;
}

QStringList entries(const TempFolder& folder)
{
    return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every sweep moves files into a Trash of the test's own.
class MergeLeftoverCleanerTest : public ::testing::Test {
protected:
    QStringList trashedNames() const
    {
        QStringList result;
        for (const QString& path : trash.items().keys())
            result.append(QFileInfo(path).fileName());
        result.sort();
        return result;
    }

    TemporaryTrash trash;
};

} // namespace

TEST(MergeLeftoverCleanerNamesTest, NamesMatchOnlyTheShapesGitsMergeToolLeaves)
{
    struct Case {
        const char* output;
        const char* name;
        bool isLeftover;
    };
    const Case cases[] = {
        { "notes.txt", "notes.txt.orig", true },
        { "notes.txt", "notes_BACKUP_12345.txt", true },
        { "notes.txt", "notes_LOCAL_7.txt", true },
        { "notes.txt", "notes_REMOTE_88.txt", true },
        { "notes.txt", "notes_BASE_1.txt", true },
        { "notes.txt", "notes_LOCAL_.txt", false },
        { "notes.txt", "notes_LOCAL_12a.txt", false },
        { "notes.txt", "notes_local_12.txt", false },
        { "notes.txt", "notes_LOCAL_12.md", false },
        { "notes.txt", "notes.orig", false },
        { "notes.txt", "notes_LOCAL_12", false },
        { "notes.txt", "notes_LOCAL_١٢.txt", true }, // Arabic-Indic digits are number characters
        { "Makefile", "Makefile_BASE_4021", true },
        { "Makefile", "Makefile_BASE_4021.txt", false },
        { "Makefile", "Makefile.orig", true },
        { "archive.tar.gz", "archive.tar_LOCAL_5.gz", true },
        { "archive.tar.gz", "archive_LOCAL_5.tar.gz", false },
        // Stem and extension are matched as text, never as patterns.
        { "a+b.c", "a+b_BASE_3.c", true },
        { "a+b.c", "aab_BASE_3.c", false },
        { ".bashrc", ".bashrc_BASE_3", true },
        { "", ".orig", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            MergeLeftoverCleaner::isLeftoverName(QString::fromUtf8(c.name), QString::fromUtf8(c.output)), c.isLeftover)
            << c.output << " / " << c.name;
    }
}

TEST_F(MergeLeftoverCleanerTest, SweepMovesTheLeftoversBesideAJobMergeToTheTrashAndNothingElse)
{
    TempFolder folder;
    const QString output = folder.write("notes.txt", "merged\n");
    const QStringList leftovers = { "notes.txt.orig", "notes_BACKUP_12345.txt", "notes_BASE_1.txt", "notes_LOCAL_7.txt",
        "notes_REMOTE_88.txt" };
    const QStringList kept = { "notes.orig", "notes.txt", "notes_LOCAL_.txt", "notes_LOCAL_12.md",
        "notes_LOCAL_12a.txt", "notes_local_12.txt", "sub" };
    for (const QString& name : leftovers + kept) {
        if (name != "sub" && name != "notes.txt")
            folder.write(name, "x");
    }
    // Leftover names one folder down are not looked at.
    folder.write("sub/notes_BASE_2.txt", "x");

    EXPECT_EQ(names(MergeLeftoverCleaner::leftovers(output)), leftovers);
    EXPECT_EQ(entries(folder).size(), leftovers.size() + kept.size()) << "listing removes nothing";

    const QStringList removed = MergeLeftoverCleaner::sweepLeftovers(output, true, true);
    EXPECT_EQ(names(removed), leftovers);
    EXPECT_EQ(entries(folder), kept);
    EXPECT_TRUE(QFile::exists(folder.filePath("sub/notes_BASE_2.txt")));
    // Nothing is deleted: each one can be put back from the Trash, which knows where it came from.
    const QMap<QString, QByteArray> trashed = trash.items();
    EXPECT_EQ(trashed.keys(), removed);
    for (const QByteArray& bytes : trashed)
        EXPECT_EQ(bytes, "x");
}

TEST_F(MergeLeftoverCleanerTest, SweepDoesNothingUnlessTheMergeCameFromAJobAndThePreferenceIsOn)
{
    for (const auto& [isJob, isOn] :
        { std::pair { false, true }, std::pair { true, false }, std::pair { false, false } }) {
        TempFolder folder;
        const QString output = folder.write("notes.txt", "merged\n");
        folder.write("notes.txt.orig", "x");
        EXPECT_TRUE(MergeLeftoverCleaner::sweepLeftovers(output, isJob, isOn).isEmpty());
        EXPECT_TRUE(QFile::exists(folder.filePath("notes.txt.orig")));
    }
}

TEST_F(MergeLeftoverCleanerTest, FoldersAndLinksWithLeftoverNamesAreTheUsersAndStay)
{
    TempFolder folder;
    const QString output = folder.write("notes.txt", "merged\n");
    folder.write("notes_BASE_1.txt/keep.txt", "the user's work");
    const QString target = folder.write("elsewhere.txt", "target");
    ASSERT_TRUE(QFile::link(target, folder.filePath("notes_LOCAL_2.txt")));
    folder.write("notes_REMOTE_3.txt", "x");

    const QStringList removed = MergeLeftoverCleaner::sweepLeftovers(output, true, true);
    EXPECT_EQ(names(removed), QStringList { "notes_REMOTE_3.txt" });
    EXPECT_EQ(folder.read("notes_BASE_1.txt/keep.txt"), "the user's work");
    EXPECT_TRUE(QFileInfo(folder.filePath("notes_LOCAL_2.txt")).isSymLink());
    EXPECT_EQ(folder.read("elsewhere.txt"), "target");
}

TEST_F(MergeLeftoverCleanerTest, TheOutputItselfIsNeverRemovedAndAnEmptyStemHasNoLeftovers)
{
    TempFolder folder;
    // An output whose own name has a leftover's shape.
    const QString output = folder.write("notes_BASE_1.txt", "merged\n");
    folder.write("notes_BASE_1.txt.orig", "x");
    EXPECT_EQ(names(MergeLeftoverCleaner::sweepLeftovers(output, true, true)), QStringList { "notes_BASE_1.txt.orig" });
    EXPECT_TRUE(QFile::exists(output));

    folder.write(".orig", "x");
    EXPECT_TRUE(MergeLeftoverCleaner::leftovers(folder.path() + "/").isEmpty());
    EXPECT_TRUE(MergeLeftoverCleaner::leftovers(folder.filePath("missing/notes.txt")).isEmpty());
}

// git's merge tool still waits on the run whose inputs the ticket named: its BASE, LOCAL, REMOTE
// and BACKUP are git's (it renames or restores the BACKUP once answered). Earlier runs' files and
// a stale ".orig" go.
TEST_F(MergeLeftoverCleanerTest, TheFilesOfTheRunALauncherWaitsOnStay)
{
    TempFolder folder;
    const QString output = folder.write("notes.txt", "merged\n");
    const QStringList waiting = { "notes_BACKUP_4242.txt", "notes_BASE_4242.txt", "notes_LOCAL_4242.txt",
        "notes_REMOTE_4242.txt" };
    const QStringList earlier = { "notes.txt.orig", "notes_BACKUP_17.txt", "notes_LOCAL_17.txt" };
    for (const QString& name : waiting + earlier)
        folder.write(name, "x");
    // The ticket names the inputs as the launcher got them, through another spelling of the folder.
    const QString sameFolder = folder.path() + "/./";
    const QStringList toolInputs
        = { sameFolder + "notes_BASE_4242.txt", sameFolder + "notes_LOCAL_4242.txt", sameFolder + "notes_REMOTE_4242.txt" };

    EXPECT_EQ(names(MergeLeftoverCleaner::sweepLeftovers(output, true, true, toolInputs)), earlier);
    EXPECT_EQ(entries(folder), QStringList { "notes.txt" } + waiting);

    // Inputs that lie elsewhere (git's writeToTemp) keep nothing beside the output.
    TempFolder elsewhere;
    const QString input = elsewhere.write("notes_LOCAL_4242.txt", "x");
    EXPECT_EQ(names(MergeLeftoverCleaner::leftovers(output, { input })), waiting);
}

// A file of a leftover's name that git tracks is the user's: committed, or only added to the index,
// it stays, and `git status` shows nothing changed. An untracked one goes to the Trash.
TEST_F(MergeLeftoverCleanerTest, AFileGitTracksIsNeverALeftover)
{
    GitRepository repository;
    repository.write("notes.txt", "notes\n");
    repository.write("notes.txt.orig", "the user's backup\n");
    repository.write("notes_BASE_2.txt", "the user's base\n");
    repository.commitAll("files of leftover names");
    repository.write("notes_REMOTE_3.txt", "added only\n");
    repository.git({ "add", "notes_REMOTE_3.txt" });
    const QString untracked = repository.write("notes_LOCAL_7.txt", "untracked\n");
    const QString output = repository.path() + "/notes.txt";

    EXPECT_EQ(names(MergeLeftoverCleaner::sweepLeftovers(output, true, true)), QStringList { "notes_LOCAL_7.txt" });
    EXPECT_EQ(repository.git({ "status", "--porcelain" }), "A  notes_REMOTE_3.txt\n");
    EXPECT_EQ(trash.items(), (QMap<QString, QByteArray> { { untracked, "untracked\n" } }));

    // One folder down, the index's paths are still matched against the names in that folder.
    repository.write("sub/notes.txt", "notes\n");
    repository.write("sub/notes.txt.orig", "tracked below\n");
    repository.commitAll("a folder");
    repository.write("sub/notes_BASE_9.txt", "untracked below\n");
    EXPECT_EQ(names(MergeLeftoverCleaner::sweepLeftovers(repository.path() + "/sub/notes.txt", true, true)),
        QStringList { "notes_BASE_9.txt" });
    EXPECT_TRUE(QFile::exists(repository.path() + "/sub/notes.txt.orig"));

    // Names are matched as they are: a leading ":" or a "[" is no pathspec magic or pattern to git.
    for (const QString name : { QStringLiteral("/:[n]otes.txt"), QStringLiteral("/:[n]otes.txt.orig") }) {
        QFile file(repository.path() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("tracked, of an odd name\n");
    }
    repository.commitAll("odd names");
    EXPECT_TRUE(MergeLeftoverCleaner::sweepLeftovers(repository.path() + "/:[n]otes.txt", true, true).isEmpty());
    EXPECT_TRUE(QFile::exists(repository.path() + "/:[n]otes.txt.orig"));
    EXPECT_EQ(repository.git({ "status", "--porcelain" }), "");
}

// Whether a file is the user's cannot be told when git fails in a work tree: nothing moves. Outside
// every work tree git is not needed at all.
TEST_F(MergeLeftoverCleanerTest, WhenGitCannotTellNothingMoves)
{
    GitRepository repository;
    repository.write("notes.txt", "notes\n");
    repository.commitAll("notes");
    repository.write("notes.txt.orig", "x");
    EXPECT_TRUE(MergeLeftoverCleaner::sweepLeftovers(repository.path() + "/notes.txt", true, true, {}, "/bin/false")
                    .isEmpty());
    EXPECT_TRUE(QFile::exists(repository.path() + "/notes.txt.orig"));

    TempFolder plain;
    const QString output = plain.write("notes.txt", "merged\n");
    plain.write("notes.txt.orig", "x");
    EXPECT_EQ(names(MergeLeftoverCleaner::sweepLeftovers(output, true, true, {}, "/bin/false")),
        QStringList { "notes.txt.orig" });
    EXPECT_EQ(trashedNames(), QStringList { "notes.txt.orig" });
}

// The files are found first and moved later, off the main thread: a file put in the place of a found
// one meanwhile (git moving its backup to "notes.txt.orig" once the launcher answered) is not the
// one that was found, and stays.
TEST_F(MergeLeftoverCleanerTest, AFileReplacedAfterItWasFoundStays)
{
    TempFolder folder;
    const QString output = folder.write("notes.txt", "merged\n");
    folder.write("notes.txt.orig", "stale\n");
    folder.write("notes_LOCAL_7.txt", "stale\n");
    const MergeLeftoverCleaner::Sweep sweep = MergeLeftoverCleaner::prepareSweep(output, true, true);
    ASSERT_EQ(sweep.found.size(), 2);
    const QString backup = folder.write("notes_BACKUP_42.txt", "git's backup\n");
    ASSERT_TRUE(QFile::remove(folder.filePath("notes.txt.orig")));
    ASSERT_TRUE(QFile::rename(backup, folder.filePath("notes.txt.orig")));

    EXPECT_EQ(names(MergeLeftoverCleaner::finishSweep(sweep)), QStringList { "notes_LOCAL_7.txt" });
    EXPECT_EQ(folder.read("notes.txt.orig"), "git's backup\n");
}

// Without a Trash to move them to, the leftovers stay where they are: they are never deleted instead.
TEST_F(MergeLeftoverCleanerTest, WithoutATrashEveryLeftoverStays)
{
    TempFolder folder;
    const QString output = folder.write("notes.txt", "merged\n");
    folder.write("notes.txt.orig", "x");
    const QString blocked = folder.write("not-a-folder", "a file where the data folder would be");
    const tavlon::testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", QFile::encodeName(blocked));
    EXPECT_TRUE(MergeLeftoverCleaner::sweepLeftovers(output, true, true).isEmpty());
    EXPECT_EQ(folder.read("notes.txt.orig"), "x");
}
