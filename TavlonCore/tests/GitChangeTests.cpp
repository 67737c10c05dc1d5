/*
 * Fixes the behaviour of the value types that describe a change, and of removing a change set's
 * folder from disk. The value tests cover raw strings, identity, equality and hashing. The removal
 * tests work on real temporary folders and check both what is deleted and what must survive.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include "Git/GitChangeScanError.h"
#include "Git/GitChangeSet.h"
#include "Git/GitChangeStatus.h"
#include "Git/GitFileChange.h"
#include "Git/StagingState.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

TEST(GitChangeStatus, RawValuesRoundTripAndAreCaseSensitive)
{
    const GitChangeStatus all[] = {GitChangeStatus::added,   GitChangeStatus::modified,    GitChangeStatus::deleted,
                                   GitChangeStatus::renamed, GitChangeStatus::copied,      GitChangeStatus::typeChanged,
                                   GitChangeStatus::untracked};
    QStringList names;
    for (const GitChangeStatus status : all) {
        names.append(rawValue(status));
        // The round trip alone would accept any spelling that both functions share, so the strings
        // are also compared with a written list below.
        EXPECT_EQ(gitChangeStatusFromRawValue(rawValue(status)), status);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("added"), QStringLiteral("modified"), QStringLiteral("deleted"),
                                  QStringLiteral("renamed"), QStringLiteral("copied"), QStringLiteral("typeChanged"),
                                  QStringLiteral("untracked")}));
    // Each is a near miss: other case, empty text, a trailing space, and git's own letter.
    // Matching is exact, without trimming or folding.
    for (const char16_t* other : {u"Added", u"typechanged", u"", u"added ", u"M"})
        EXPECT_EQ(gitChangeStatusFromRawValue(other), std::nullopt);

    EXPECT_EQ(rawValue(StagingState::unstaged), QStringLiteral("unstaged"));
    EXPECT_EQ(rawValue(StagingState::partial), QStringLiteral("partial"));
    EXPECT_EQ(rawValue(StagingState::staged), QStringLiteral("staged"));
    EXPECT_EQ(stagingStateFromRawValue(u"partial"), StagingState::partial);
    EXPECT_EQ(stagingStateFromRawValue(u"Staged"), std::nullopt);
}

TEST(GitFileChange, DisplayPathIsTheIdAndJoinsRenamesWithAnArrow)
{
    // The absent old path makes the display path just the path, with its space left as it is.
    GitFileChange modified{QStringLiteral("src/a b.c"), std::nullopt, GitChangeStatus::modified, {}, {}, {}, {}};
    EXPECT_EQ(modified.displayPath(), QStringLiteral("src/a b.c"));
    EXPECT_EQ(modified.id(), modified.displayPath());

    GitFileChange renamed = modified;
    renamed.status = GitChangeStatus::renamed;
    renamed.path = QStringLiteral("new/b.c");
    renamed.oldPath = QStringLiteral("old/a.c");
    // The old path comes first, then the arrow U+2192 without spaces around it, then the new path.
    EXPECT_EQ(renamed.displayPath(), QStringLiteral("old/a.c\u2192new/b.c"));
    EXPECT_EQ(renamed.id(), QStringLiteral("old/a.c\u2192new/b.c"));

    GitFileChange copied = renamed;
    copied.status = GitChangeStatus::copied;
    // The status is not part of the id, so a rename and a copy between the same two paths share
    // one.
    EXPECT_EQ(copied.id(), renamed.id());
}

TEST(GitFileChange, EqualityAndHashingCoverEveryField)
{
    // The variants below each differ from this value in one field, so a comparison that left that
    // field out would find them equal.
    const GitFileChange base{QStringLiteral("a"), std::nullopt, GitChangeStatus::modified, QStringLiteral("/r/old/a"),
                             QStringLiteral("/r/new/a"), QStringLiteral("a"), std::nullopt};
    GitFileChange unstaged = base;
    unstaged.staging = StagingState::unstaged;
    GitFileChange emptyOldPath = base;
    // A present but empty old path is a different value from an absent one.
    emptyOldPath.oldPath = QString();
    GitFileChange otherRight = base;
    otherRight.rightURL = QStringLiteral("/r/new/b");

    EXPECT_EQ(base, GitFileChange(base));
    EXPECT_NE(base, unstaged);  // absent staging is not `unstaged`
    EXPECT_NE(base, emptyOldPath);
    EXPECT_NE(base, otherRight);
    const QSet<GitFileChange> set{base, unstaged, emptyOldPath, otherRight, base};
    // Five values go in and base is there twice, so four remain. This needs hashing and equality
    // to agree.
    EXPECT_EQ(set.size(), 4);
}

TEST(GitChangeScanError, ComparesCaseAndBothTexts)
{
    const auto failed = GitChangeScanError::gitFailed(QStringLiteral("git show HEAD:a"), QStringLiteral("fatal\n"));
    EXPECT_EQ(failed, GitChangeScanError::gitFailed(QStringLiteral("git show HEAD:a"), QStringLiteral("fatal\n")));
    EXPECT_NE(failed, GitChangeScanError::gitFailed(QStringLiteral("git show HEAD:b"), QStringLiteral("fatal\n")));
    // The texts are compared exactly: here only the final newline differs.
    EXPECT_NE(failed, GitChangeScanError::gitFailed(QStringLiteral("git show HEAD:a"), QStringLiteral("fatal")));
    // Neither of these is given any text, so the case alone must tell them apart.
    EXPECT_NE(GitChangeScanError::notARepository(), GitChangeScanError::gitUnavailable());
}

TEST(GitChangeSet, RemoveMaterializationDeletesTheFolderButNeverFollowsLinks)
{
    TempFolder outside;
    outside.write(QStringLiteral("precious/keep.txt"), "keep\n");
    TempFolder temporary;
    const QString root = temporary.filePath(QStringLiteral("tavlon-gitreview-1"));
    temporary.write(QStringLiteral("tavlon-gitreview-1/old/dir/a.txt"), "old\n");
    temporary.write(QStringLiteral("tavlon-gitreview-1/new/dir/a.txt"), "new\n");
    // The link inside the folder points to a whole folder outside it. Removal has to delete the
    // link itself, since going through it would delete keep.txt.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("precious")), root + QStringLiteral("/new/link")));

    GitChangeSet set;
    set.materializationRoot = root;
    set.removeMaterialization();
    EXPECT_FALSE(QFileInfo::exists(root));
    // Checked apart from the root, because the root would be gone even if the link had been
    // followed.
    EXPECT_EQ(outside.read(QStringLiteral("precious/keep.txt")), QByteArray("keep\n"));

    set.removeMaterialization();  // already gone: nothing to report
}

TEST(GitChangeSet, RemoveMaterializationWithoutARootTouchesNothing)
{
    // An empty path names the current folder to the file system; it must never be removed.
    TempFolder current;
    current.write(QStringLiteral("file.txt"), "x\n");
    // The current folder belongs to the whole process, so it is saved here and put back for the
    // tests that run later.
    const QString previous = QDir::currentPath();
    // Without this stop, a failed change of folder would let the call below run in whatever folder
    // the tests were started from.
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    // A default-constructed set has no root assigned, which is the case under test.
    GitChangeSet().removeMaterialization();
    // Put back before the check, so the process no longer stands in the temporary folder when that
    // is cleaned up.
    QDir::setCurrent(previous);
    EXPECT_EQ(current.read(QStringLiteral("file.txt")), QByteArray("x\n"));
}
