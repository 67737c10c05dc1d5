/*
 * Checks how git's index listing becomes a list of paths, against real repositories and against
 * hand-made bytes. The repository tests build an index with git commands and then read it through
 * list(), whose result must hold a value before it is used. The last test hands raw records
 * straight to parse(), which needs no repository.
 */
#include <gtest/gtest.h>

#include "Git/GitTrackedFiles.h"
#include "GitFrontEndTestSupport.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::runGitAllowingFailure;

TEST(GitTrackedFiles, ListsTheIndexWithoutSubmodulesAndConflictsOnce)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.write(QStringLiteral("conflict.txt"), "base\n");
    repository.write(QStringLiteral("dir/with space.txt"), "s\n");
    repository.write(QStringLiteral("dir/with\ttab.txt"), "t\n");
    repository.write(QStringLiteral("z.txt"), "z\n");
    const QString base = repository.commitAll(QStringLiteral("Base"));
    // A gitlink, as a submodule leaves in the index.
    repository.git({ QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--cacheinfo"),
        QStringLiteral("160000,") + base + QStringLiteral(",sub") });
    repository.commitAll(QStringLiteral("Submodule"));

    repository.git({ QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("other") });
    repository.write(QStringLiteral("conflict.txt"), "theirs\n");
    repository.commitAll(QStringLiteral("Theirs"));
    repository.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
    repository.write(QStringLiteral("conflict.txt"), "ours\n");
    repository.commitAll(QStringLiteral("Ours"));
    // The merge has to fail: both branches changed the same line, so the index now holds
    // conflict.txt at several stages instead of one.
    ASSERT_NE(runGitAllowingFailure(
                  repository.path(), { QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("other") }),
        0);
    ASSERT_TRUE(repository.git({ QStringLiteral("ls-files"), QStringLiteral("--stage") }).contains(" 3\tconflict.txt"));

    const auto files = GitTrackedFiles(repository.path()).list();
    ASSERT_TRUE(files.has_value());
    // The order is git's byte order, where a tab (0x09) sorts before a space (0x20). The gitlink
    // "sub" is left out.
    EXPECT_EQ(*files,
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("conflict.txt"), QStringLiteral("dir/with\ttab.txt"),
            QStringLiteral("dir/with space.txt"), QStringLiteral("z.txt") }));
}

// A repository without an index entry is a success with an empty list, not an error.
TEST(GitTrackedFiles, FreshRepositoryListsNothing)
{
    GitRepository repository;
    const auto files = GitTrackedFiles(repository.path()).list();
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->isEmpty());
}

TEST(GitTrackedFiles, ParserSkipsMalformedRecords)
{
    const QByteArray blob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
    // The path starts after the first tab, so later tabs and trailing blanks belong to it. Each
    // NUL is added as a char, since a "\0" literal would append nothing.
    const QByteArray output = "100644 " + blob + " 0\tkept.txt" + '\0' + "no tab here" + '\0' + "\tno mode" + '\0'
        + "100644 " + blob + " 0\t" + '\0' // empty path
        + "160000 " + blob + " 0\tsubmodule" + '\0' + "  100755   " + blob + "  0\ttab\tinside and  blanks " + '\0'
        + "100644 " + blob + " 1\tbad \xff byte" + '\0' + "100644 " + blob + " 2\tbad \xff byte" + '\0' + "120000 "
        + blob + " 0\tlink"; // the last record without its NUL
    // Stages 1 and 2 of the same path collapse into one entry, with the invalid byte read as
    // U+FFFD.
    EXPECT_EQ(GitTrackedFiles::parse(output),
        (QStringList { QStringLiteral("kept.txt"), QStringLiteral("tab\tinside and  blanks "),
            QStringLiteral("bad \uFFFD byte"), QStringLiteral("link") }));
    EXPECT_TRUE(GitTrackedFiles::parse(QByteArray()).isEmpty());
}
