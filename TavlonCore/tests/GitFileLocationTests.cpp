/*
 * Checks that a path is split into the work tree holding it and its place inside that tree, using
 * real repositories made afresh for each test that resolves one. An answer is an optional: empty
 * when the path names no file of a work tree, otherwise a repository folder and a path relative to
 * it. Expected folders mostly come from git itself through topLevel, so both sides agree on how
 * the folder is spelled. A recording runner is passed in where it matters whether git was started
 * at all.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "Git/GitFileLocation.h"
#include "GitFrontEndTestSupport.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::RecordingRunner;
using tavlon::testing::TempFolder;

namespace {

// git prints the top folder with symbolic links resolved, which the fixture's own path need not
// be, so comparing with that path directly could fail where the temporary folder is reached
// through a link.
QString topLevel(const GitRepository& repository, const QString& folder = {})
{
    QStringList arguments;
    // An absolute folder after "-C" replaces the one git would start in, which lets a test ask
    // from inside a submodule of the same fixture.
    if (!folder.isEmpty())
        arguments << QStringLiteral("-C") << folder;
    arguments << QStringLiteral("rev-parse") << QStringLiteral("--show-toplevel");
    // git ends the name with a newline, which would make every comparison fail.
    return QString::fromUtf8(repository.git(arguments)).trimmed();
}

} // namespace

TEST(GitFileLocation, ResolvesFilesAtAnyDepthExistingOrNot)
{
    GitRepository repository;
    repository.write(QStringLiteral("top.txt"), "t\n");
    repository.write(QStringLiteral("a/b/c/f"), "f\n");
    repository.write(QStringLiteral("with space/\xc3\xa9t\xc3\xa9.txt"), "e\n");
    repository.commitAll(QStringLiteral("Files"));

    struct Case {
        QString relative;
        QString path;
        QString fileName;
    };
    // Only the folder has to exist: "not yet written.txt" is never created and still resolves. In
    // "a/./b/../b/c/f" the "." drops out and "b/.." cancels, because b is a real folder and no
    // link, leaving "a/b/c/f".
    const Case cases[] = {
        { QStringLiteral("top.txt"), QStringLiteral("top.txt"), QStringLiteral("top.txt") },
        { QStringLiteral("a/b/c/f"), QStringLiteral("a/b/c/f"), QStringLiteral("f") },
        { QStringLiteral("a/b/not yet written.txt"), QStringLiteral("a/b/not yet written.txt"),
            QStringLiteral("not yet written.txt") },
        { QStringLiteral("a/./b/../b/c/f"), QStringLiteral("a/b/c/f"), QStringLiteral("f") },
        { QStringLiteral("with space/\u00e9t\u00e9.txt"), QStringLiteral("with space/\u00e9t\u00e9.txt"),
            QStringLiteral("\u00e9t\u00e9.txt") },
    };
    for (const Case& test : cases) {
        const std::optional<GitFileLocation> location
            = GitFileLocation::resolve(repository.path() + u'/' + test.relative);
        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE(location.has_value()) << test.relative.toStdString();
        EXPECT_EQ(location->repository, topLevel(repository));
        EXPECT_EQ(location->path, test.path);
        EXPECT_EQ(location->fileName(), test.fileName);
    }
}

TEST(GitFileLocation, NothingOutsideAWorkTreeAndNoGitForAMissingFolder)
{
    GitRepository repository;
    TempFolder outside;
    outside.write(QStringLiteral("loose.txt"), "x\n");

    // Shared by the first three lookups, so its list shows which of them reached git.
    RecordingRunner runner;
    // The parent folder does not exist, so there is nowhere to run git and the answer is empty at
    // once.
    EXPECT_EQ(GitFileLocation::resolve(repository.path() + QStringLiteral("/missing/folder/f"), runner), std::nullopt);
    // Here the parent "loose.txt" exists but is a file, which is no folder to run git in either.
    EXPECT_EQ(GitFileLocation::resolve(outside.filePath(QStringLiteral("loose.txt/below")), runner), std::nullopt);
    EXPECT_TRUE(runner.requests.isEmpty());

    // This parent is a real folder, so git has to be asked, and its one failing run gives the
    // empty answer. gitArguments leaves out the "-C" folder, so only the command itself is
    // compared.
    EXPECT_EQ(GitFileLocation::resolve(outside.filePath(QStringLiteral("loose.txt")), runner), std::nullopt);
    EXPECT_EQ(runner.requests.size(), 1);
    EXPECT_EQ(runner.gitArguments().first(),
        (QStringList { QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel") }));

    // The top folder itself is no file of the work tree, nor is a file beside it reached through "..".
    EXPECT_EQ(GitFileLocation::resolve(repository.path()), std::nullopt);
    // "/." spells the top folder once more; its last part must not pass for a file named ".".
    EXPECT_EQ(GitFileLocation::resolve(repository.path() + QStringLiteral("/.")), std::nullopt);
}

TEST(GitFileLocation, SymbolicLinksResolveToTheSamePath)
{
    GitRepository repository;
    repository.write(QStringLiteral("real/dir/f.txt"), "f\n");
    repository.commitAll(QStringLiteral("File"));
    // The first argument is the target and the second the new link. A failed link would otherwise
    // show up later as a puzzling empty answer.
    ASSERT_TRUE(QFile::link(
        repository.path() + QStringLiteral("/real/dir"), repository.path() + QStringLiteral("/inside-link")));
    TempFolder outside;
    const QString repositoryLink = outside.filePath(QStringLiteral("repository-link"));
    ASSERT_TRUE(QFile::link(repository.path(), repositoryLink));

    // The same file by three routes: directly, through a link inside the work tree, and through a
    // link elsewhere that leads to the whole repository.
    const auto direct = GitFileLocation::resolve(repository.path() + QStringLiteral("/real/dir/f.txt"));
    const auto viaInsideLink = GitFileLocation::resolve(repository.path() + QStringLiteral("/inside-link/f.txt"));
    const auto viaOutsideLink = GitFileLocation::resolve(repositoryLink + QStringLiteral("/real/dir/f.txt"));
    ASSERT_TRUE(direct && viaInsideLink && viaOutsideLink);
    EXPECT_EQ(direct->path, QStringLiteral("real/dir/f.txt"));
    EXPECT_EQ(*viaInsideLink, *direct);
    EXPECT_EQ(viaOutsideLink->path, direct->path);
    // A file that does not exist has no canonical path of its own, so the link must be resolved in
    // its folder and the name added afterwards.
    const auto newFileViaLink = GitFileLocation::resolve(repositoryLink + QStringLiteral("/real/new.txt"));
    ASSERT_TRUE(newFileViaLink.has_value());
    EXPECT_EQ(newFileViaLink->path, QStringLiteral("real/new.txt"));
}

TEST(GitFileLocation, InsideASubmoduleTheInnermostWorkTreeWins)
{
    GitRepository inner;
    inner.write(QStringLiteral("lib/code.c"), "int x;\n");
    inner.commitAll(QStringLiteral("Library"));
    GitRepository outer;
    outer.write(QStringLiteral("main.c"), "int main;\n");
    outer.commitAll(QStringLiteral("Main"));
    // git refuses to clone a submodule from a local path by default; the setting allows it for
    // this one command.
    outer.git({ QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
        QStringLiteral("add"), QStringLiteral("-q"), inner.path(), QStringLiteral("vendor/inner") });

    const auto location = GitFileLocation::resolve(outer.path() + QStringLiteral("/vendor/inner/lib/code.c"));
    ASSERT_TRUE(location.has_value());
    // Asked from inside the submodule, git names the submodule's own top folder. The path is
    // counted from there, so it is "lib/code.c" and not "vendor/inner/lib/code.c".
    EXPECT_EQ(location->repository, topLevel(outer, outer.path() + QStringLiteral("/vendor/inner")));
    EXPECT_EQ(location->path, QStringLiteral("lib/code.c"));

    const auto beside = GitFileLocation::resolve(outer.path() + QStringLiteral("/main.c"));
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(beside->repository, topLevel(outer));
}

TEST(GitFileLocation, FileNameOfOddPaths)
{
    // Built by hand, without a repository, since fileName works on the stored path alone. A
    // trailing slash is passed over, so "a/b/" gives "b", while a path of nothing but slashes
    // comes back whole.
    const struct {
        const char* path;
        const char* fileName;
    } cases[] = { { "a/b/c.txt", "c.txt" }, { "c.txt", "c.txt" }, { "", "" }, { "a/b/", "b" }, { "///", "///" } };
    for (const auto& test : cases)
        EXPECT_EQ((GitFileLocation { QStringLiteral("/r"), QString::fromUtf8(test.path) }.fileName()),
            QString::fromUtf8(test.fileName))
            << test.path;
}

// The path git uses is the one the system reaches: a ".." after a linked folder climbs out of the
// link's target, as git's "-C" and every open do, not out of the folder that holds the link.
TEST(GitFileLocation, DotDotAfterALinkAndNamesInsideTheGitFolder)
{
    // Two files are named a.txt so that a wrong climb shows: it would reach the other existing
    // file instead of failing.
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "top\n");
    repository.write(QStringLiteral("deep/a.txt"), "deep\n");
    repository.write(QStringLiteral("deep/dir/f.txt"), "f\n");
    repository.commitAll(QStringLiteral("Files"));
    ASSERT_TRUE(QFile::link(repository.path() + QStringLiteral("/deep/dir"), repository.path() + QStringLiteral("/link")));

    // What git itself names for each spelling, asked in the spelled folder.
    const auto gitsPath = [&](const QString& folder, const QString& name) {
        // "--full-name" prints the path from the top folder rather than from the folder git runs
        // in, which is the form the location uses.
        return QString::fromUtf8(repository.git({ QStringLiteral("-C"), repository.path() + u'/' + folder,
                                     QStringLiteral("ls-files"), QStringLiteral("--full-name"), QStringLiteral("--"), name }))
            .trimmed();
    };
    struct Case {
        QString spelled;
        QString path;
    };
    // "link" leads to deep/dir, so "link/.." is deep and "link/../a.txt" is deep/a.txt. Cancelling
    // "link/.." as text would give the top a.txt.
    const Case cases[] = {
        { QStringLiteral("link/../a.txt"), QStringLiteral("deep/a.txt") },
        { QStringLiteral("link/../dir/f.txt"), QStringLiteral("deep/dir/f.txt") },
        { QStringLiteral("link/../not yet.txt"), QStringLiteral("deep/not yet.txt") },
        { QStringLiteral("deep/dir/../a.txt"), QStringLiteral("deep/a.txt") },
        { QStringLiteral("link/f.txt"), QStringLiteral("deep/dir/f.txt") },
    };
    for (const Case& test : cases) {
        const auto location = GitFileLocation::resolve(repository.path() + u'/' + test.spelled);
        ASSERT_TRUE(location.has_value()) << test.spelled.toStdString();
        EXPECT_EQ(location->path, test.path) << test.spelled.toStdString();
        EXPECT_EQ(location->repository, topLevel(repository));
        // ls-files lists tracked files only, so for the file not yet written git has no path to
        // compare with.
        if (!test.spelled.contains(QStringLiteral("not yet"))) {
            // "link/../a.txt" is cut at index 7 into the folder "link/.." and the name "a.txt", so
            // git itself walks the link and the "..".
            const qsizetype slash = test.spelled.lastIndexOf(u'/');
            EXPECT_EQ(location->path, gitsPath(test.spelled.left(slash), test.spelled.mid(slash + 1)))
                << test.spelled.toStdString();
        }
    }

    // Files of git's own folder are no files of the work tree.
    for (const QString& inside : { QStringLiteral(".git/config"), QStringLiteral(".git/refs/heads/main"),
             QStringLiteral(".git/new") })
        EXPECT_EQ(GitFileLocation::resolve(repository.path() + u'/' + inside), std::nullopt) << inside.toStdString();

    // An environment that points git at another repository changes nothing: the file's own wins.
    GitRepository other;
    // These two variables normally override git's search upwards from its folder, so a lookup that
    // passed them on would be answered for the other repository.
    tavlon::testing::ScopedEnvironmentVariable gitDir("GIT_DIR", (other.path() + QStringLiteral("/.git")).toUtf8());
    tavlon::testing::ScopedEnvironmentVariable workTree("GIT_WORK_TREE", other.path().toUtf8());
    const auto pinned = GitFileLocation::resolve(repository.path() + QStringLiteral("/deep/a.txt"));
    ASSERT_TRUE(pinned.has_value());
    EXPECT_EQ(pinned->path, QStringLiteral("deep/a.txt"));
    // Computed without git, because topLevel would run it while the two variables above are set.
    EXPECT_EQ(pinned->repository, QFileInfo(repository.path()).canonicalFilePath());
}
