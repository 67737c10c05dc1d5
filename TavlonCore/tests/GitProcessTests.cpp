/*
 * Checks how GitProcess launches git and reports the outcome: arguments, folder, environment,
 * pipes, exit status and the preflight check. Launch details are seen through FakeGit, a script
 * found first on PATH that writes what it received to files the test reads back. Each of its runs
 * overwrites those files, so results have to be checked before the next run. ScriptedRunner
 * replaces the process layer to count and inspect preflight launches, and other tests run real git
 * in temporary repositories. Variables are set in the test process itself, because GitProcess
 * derives git's environment from it.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>

#include <optional>
#include <thread>
#include <vector>

#include "Git/GitChangeScanner.h"
#include "Git/GitErrors.h"
#include "Git/GitProcess.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::ScopedEnvironment;
using tavlon::testing::TempFolder;

namespace {

// A fake "git" first on the search path. Every run records its arguments, current folder,
// environment and standard input in `record/`, then runs `behaviour` (shell).
class FakeGit {
public:
    // The behaviour runs last, so it can use `$rec`, write output and choose the exit status.
    // Without one the script ends with the status of its final `cat`.
    explicit FakeGit(const QByteArray& behaviour = {})
    {
        const QByteArray record = QFile::encodeName(folder_.filePath(QStringLiteral("record")));
        // The script's redirections create files but not folders, so the record folder has to
        // exist before the first run.
        QDir().mkpath(folder_.filePath(QStringLiteral("record")));
        // A NUL after each argument keeps arguments with blanks or line breaks apart. The kind of
        // standard input is read from the shell's own descriptor 0, and `cat` then drains the
        // input before the behaviour starts, which is why a behaviour reads the saved copy
        // instead.
        const QString script = folder_.write(QStringLiteral("bin/git"),
                                             "#!/bin/sh\n"
                                             "rec='" + record + "'\n"
                                             "printf '%s\\0' \"$@\" > \"$rec/argv\"\n"
                                             "pwd -P > \"$rec/cwd\"\n"
                                             "env -0 > \"$rec/env\"\n"
                                             "readlink /proc/$$/fd/0 > \"$rec/stdin-kind\"\n"
                                             "cat > \"$rec/stdin\"\n"
                                             + behaviour + "\n");
        // Without the execute permission the search would pass over this file and run the real git
        // further along PATH.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The former PATH stays behind the fake's folder because the script itself needs tools
        // such as cat and readlink.
        environment_.set("PATH", QFile::encodeName(folder_.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
    }

    ScopedEnvironment& environment() { return environment_; }

    QStringList arguments() const
    {
        QStringList result;
        for (const QByteArray& piece : folder_.read(QStringLiteral("record/argv")).split('\0'))
            result.append(QString::fromUtf8(piece));
        result.removeLast();  // the piece after the last NUL
        return result;
    }
    QString currentFolder() const { return QString::fromUtf8(folder_.read(QStringLiteral("record/cwd"))).trimmed(); }
    // Returns nullopt for a variable git did not receive, and an empty string for one set to
    // nothing. The records are split at NULs, so a value may contain line breaks.
    std::optional<QString> variable(const QString& name) const
    {
        for (const QByteArray& line : folder_.read(QStringLiteral("record/env")).split('\0')) {
            const QString text = QString::fromUtf8(line);
            // Including the `=` stops a name from matching a longer one that begins the same way.
            // For `GIT_PAGER=cat` the name has 9 characters, and mid(10) gives `cat`.
            if (text.startsWith(name + QLatin1Char('=')))
                return text.mid(name.size() + 1);
        }
        return std::nullopt;
    }
    // Gives the target of descriptor 0, `/dev/null` or `pipe:` with a number. It separates absent
    // input from empty input, which leave the same empty record.
    QString standardInputKind() const
    {
        return QString::fromUtf8(folder_.read(QStringLiteral("record/stdin-kind"))).trimmed();
    }
    QByteArray standardInput() const { return folder_.read(QStringLiteral("record/stdin")); }

private:
    // Members are destroyed in reverse order, so environment_ goes before the folder that its PATH
    // entry points into.
    TempFolder folder_;
    ScopedEnvironment environment_;
};

// Matches the `pwd -P` of the fake script, which resolves symbolic links as well; a temporary
// folder reached through a link would otherwise compare unequal. A path that does not exist gives
// an empty string.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// A runner that answers from a script of results and keeps the requests it was given.
class ScriptedRunner final : public ProcessRunner {
public:
    explicit ScriptedRunner(QList<int> statuses)
        : statuses_(std::move(statuses))
    {
    }
    // Starts nothing and ignores the cancel flag.
    ProcessResult run(const ProcessRequest& request, const CancelFlag&) override
    {
        requests.append(request);
        ProcessResult result;
        // One status is used up per run. Once they are gone, further runs succeed with 0, so an
        // unexpected extra launch shows in the number of requests rather than failing in
        // takeFirst.
        result.exitStatus = statuses_.isEmpty() ? 0 : statuses_.takeFirst();
        return result;
    }
    QList<ProcessRequest> requests;

private:
    QList<int> statuses_;
};

} // namespace

TEST(GitProcess, LaunchLineNamesTheFolderUnlessToldNotToAndAlwaysStartsInIt)
{
    FakeGit fake;
    TempFolder work;
    const GitProcess git(work.path());

    EXPECT_TRUE(git.run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z")}).succeeded());
    EXPECT_EQ(fake.arguments(), (QStringList{QStringLiteral("-C"), work.path(), QStringLiteral("status"),
                                             QStringLiteral("--porcelain"), QStringLiteral("-z")}));
    EXPECT_EQ(fake.currentFolder(), canonical(work.path()));

    // The option removes only `-C` and the folder from the arguments; the process still starts in
    // that folder.
    EXPECT_TRUE(git.run({QStringLiteral("--version")}, {.withoutDirectory = true}).succeeded());
    EXPECT_EQ(fake.arguments(), QStringList{QStringLiteral("--version")});
    EXPECT_EQ(fake.currentFolder(), canonical(work.path()));

    // Arguments reach git one by one, whatever they hold; no shell ever sees them.
    const QStringList odd{QStringLiteral("show"), QStringLiteral("HEAD:a b;$(touch x)\n*")};
    // A shell would run `touch x` in the working folder and expand the `*`, so the missing file x
    // below is evidence that none was involved.
    git.run(odd);
    // The first two arguments are `-C` and the folder.
    EXPECT_EQ(fake.arguments().mid(2), odd);
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("x"))));
}

TEST(GitProcess, EnvironmentSetsPagerPromptAndLiteralPathsAlwaysAndOptionalLocksByOption)
{
    FakeGit fake;
    // These values differ from the ones GitProcess sets, so an inherited value that slipped
    // through would show. TAVLON_TEST_INHERITED is the counterpart that must arrive unchanged.
    fake.environment().set("GIT_PAGER", "less");
    fake.environment().set("GIT_TERMINAL_PROMPT", "1");
    fake.environment().set("GIT_OPTIONAL_LOCKS", "1");
    fake.environment().set("TAVLON_TEST_INHERITED", "kept");
    TempFolder work;
    const GitProcess git(work.path());

    git.run({QStringLiteral("diff")});
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_PAGER")), QStringLiteral("cat"));
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_LITERAL_PATHSPECS")), QStringLiteral("1"));
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_OPTIONAL_LOCKS")), QStringLiteral("0"));
    EXPECT_EQ(fake.variable(QStringLiteral("TAVLON_TEST_INHERITED")), QStringLiteral("kept"));

    // Allowing optional locks leaves the inherited variable as it is; the 1 seen here comes from
    // the test's own setting.
    git.run({QStringLiteral("add")}, {.allowsOptionalLocks = true});
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_OPTIONAL_LOCKS")), QStringLiteral("1"));
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_PAGER")), QStringLiteral("cat"));

    // With nothing to inherit, the variable must stay absent, which shows that the option does not
    // write a 1 itself. The next plain run sets 0 again.
    fake.environment().unset("GIT_OPTIONAL_LOCKS");
    git.run({QStringLiteral("add")}, {.allowsOptionalLocks = true});
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_OPTIONAL_LOCKS")), std::nullopt);
    git.run({QStringLiteral("diff")});
    EXPECT_EQ(fake.variable(QStringLiteral("GIT_OPTIONAL_LOCKS")), QStringLiteral("0"));
}

TEST(GitProcess, InheritedRepositoryPinningVariablesNeverReachGit)
{
    // The two repositories hold differently named files, so a listing tells which one git opened.
    // Both files are changed after their commit to give the later scan something to report.
    GitRepository mine;
    mine.write(QStringLiteral("mine.txt"), "mine\n");
    mine.commitAll(QStringLiteral("mine"));
    mine.write(QStringLiteral("mine.txt"), "mine, changed\n");
    GitRepository other;
    other.write(QStringLiteral("other.txt"), "other\n");
    other.commitAll(QStringLiteral("other"));
    other.write(QStringLiteral("other.txt"), "other, changed\n");

    // As when git started the application, or a shell exported them.
    ScopedEnvironment environment;
    // An inherited GIT_DIR outranks the folder given with `-C`, so if these were passed on, git
    // would answer for the other repository while appearing to run in this one.
    environment.set("GIT_DIR", QFile::encodeName(other.path() + QStringLiteral("/.git")));
    environment.set("GIT_WORK_TREE", QFile::encodeName(other.path()));
    environment.set("GIT_INDEX_FILE", QFile::encodeName(other.path() + QStringLiteral("/.git/index")));
    environment.set("GIT_OBJECT_DIRECTORY", QFile::encodeName(other.path() + QStringLiteral("/.git/objects")));
    environment.set("GIT_COMMON_DIR", QFile::encodeName(other.path() + QStringLiteral("/.git")));
    environment.set("GIT_NAMESPACE", "elsewhere");
    environment.set("GIT_CEILING_DIRECTORIES", QFile::encodeName(QFileInfo(mine.path()).absolutePath()));

    const GitProcess::Result listed = GitProcess(mine.path()).run({ QStringLiteral("ls-files") });
    ASSERT_TRUE(listed.succeeded()) << listed.standardError.toStdString();
    EXPECT_EQ(listed.standardOutput, QByteArray("mine.txt\n"));

    const auto scanned = GitChangeScanner(mine.path()).scan(GitDiffScope::workingTree());
    ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
    QStringList ids;
    for (const GitFileChange& change : scanned->changes)
        ids.append(change.id());
    // The folder created for the scan is removed here by the caller. The ids have been copied out
    // by then, so the check below does not depend on it.
    QDir(scanned->materializationRoot).removeRecursively();
    EXPECT_EQ(ids, QStringList { QStringLiteral("mine.txt") });
    // Only the child's environment changes: the application's own keeps what it was given.
    EXPECT_EQ(qEnvironmentVariable("GIT_NAMESPACE"), QStringLiteral("elsewhere"));
}

TEST(GitProcess, StandardInputIsAbsentEmptyOrTheGivenBytes)
{
    FakeGit fake;
    TempFolder work;
    const GitProcess git(work.path());

    // Without input the child reads /dev/null and meets the end at once, instead of sharing the
    // application's standard input.
    git.run({QStringLiteral("status")});
    EXPECT_EQ(fake.standardInputKind(), QStringLiteral("/dev/null"));
    EXPECT_TRUE(fake.standardInput().isEmpty());

    // An empty array is still a value in the optional, so the child gets a pipe that closes
    // without data.
    git.run({QStringLiteral("apply")}, {.input = QByteArray()});
    EXPECT_TRUE(fake.standardInputKind().startsWith(QLatin1String("pipe:"))) << fake.standardInputKind().toStdString();
    EXPECT_TRUE(fake.standardInput().isEmpty());

    // The length is explicit because the data contains a NUL. The written characters make 8 + 8 +
    // 2 = 18 bytes, so 19 also takes in the literal's terminator and the input ends with a NUL.
    const QByteArray patch("--- a/f\n+++ b/f\n\0\xff", 19);
    git.run({QStringLiteral("apply"), QStringLiteral("--cached"), QStringLiteral("-")}, {.input = patch});
    EXPECT_EQ(fake.standardInput(), patch);
}

TEST(GitProcess, OutputStaysByteExactAndStandardErrorIsDecodedWithReplacement)
{
    // The doubled backslashes leave octal escapes for the shell's printf, which emits NUL, 0xFF
    // and 0xFE.
    FakeGit fake("printf 'a\\000\\377\\376b\\n'\nprintf 'bad \\377 byte\\n' >&2\nexit 3");
    TempFolder work;
    const GitProcess::Result result = GitProcess(work.path()).run({QStringLiteral("log")});
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(result.succeeded());
    // Six bytes, compared undecoded. The literal is split before `b` because the hex escape would
    // otherwise take that letter as another digit.
    EXPECT_EQ(result.standardOutput, QByteArray("a\0\xff\xfe" "b\n", 6));
    EXPECT_EQ(result.standardError, QStringLiteral("bad \uFFFD byte\n"));
}

TEST(GitProcess, LargeInputAndChattyOutputOnBothPipesDoNotBlock)
{
    // git echoes its input and writes a megabyte of errors meanwhile: neither pipe may stall the other.
    FakeGit fake("head -c 1048576 /dev/zero | tr '\\0' e >&2\ncat \"$rec/stdin\"");
    TempFolder work;
    QByteArray input(4 * 1024 * 1024, 'x');
    input[17] = '\n';
    // The child writes its whole megabyte of errors before any standard output. A pipe holds far
    // less, so a runner that read standard output to its end first would wait for a child that is
    // itself stuck on the other pipe.
    const GitProcess::Result result = GitProcess(work.path()).run({QStringLiteral("apply")}, {.input = input});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, input);
    EXPECT_EQ(result.standardError.size(), 1048576);
}

TEST(GitProcess, AProgramThatCannotStartGivesStatusMinusOneAndAMessage)
{
    TempFolder work;
    // The third argument replaces the launching program, otherwise /usr/bin/env. Its absence means
    // no process starts at all, reported as -1, whereas an env that runs but finds no git exits
    // with 127.
    const GitProcess git(work.path(), SystemProcessRunner::shared(), work.filePath(QStringLiteral("no-such-env")));
    const GitProcess::Result result = git.run({QStringLiteral("status")});
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.standardOutput.isEmpty());
    EXPECT_FALSE(result.standardError.isEmpty());
    EXPECT_EQ(git.preflight(), std::unexpected(GitPreflightFailure::gitUnavailable));
}

TEST(GitProcess, CommandTextJoinsTheArgumentsAfterGit)
{
    // Arguments are joined with blanks and not quoted, so `HEAD:a b` reads like two words. The
    // text is not fit for running again.
    EXPECT_EQ(GitProcess::commandText({QStringLiteral("show"), QStringLiteral("HEAD:a b")}), QStringLiteral("git show HEAD:a b"));
}

TEST(GitPreflight, TellsAMissingGitFromAFolderOutsideAnyRepository)
{
    GitRepository repository;
    repository.write(QStringLiteral("sub/file.txt"), "x\n");
    TempFolder outside;

    EXPECT_TRUE(GitProcess(repository.path()).preflight().has_value());
    EXPECT_TRUE(GitProcess(repository.path() + QStringLiteral("/sub")).preflight().has_value());
    // git exits 0 inside its administrative folder (printing "false"); only the status counts.
    EXPECT_TRUE(GitProcess(repository.path() + QStringLiteral("/.git")).preflight().has_value());
    EXPECT_EQ(GitProcess(outside.path()).preflight(), std::unexpected(GitPreflightFailure::notARepository));
    // A folder that is gone is no repository; git itself is still there.
    EXPECT_EQ(GitProcess(outside.filePath(QStringLiteral("gone"))).preflight(),
              std::unexpected(GitPreflightFailure::notARepository));

    // env is started by its full path and still runs, but finds no git in the empty folder. The
    // repository is valid, so only the missing git can cause this result.
    TempFolder emptyBin;
    ScopedEnvironment environment;
    environment.set("PATH", QFile::encodeName(emptyBin.path()));
    EXPECT_EQ(GitProcess(repository.path()).preflight(), std::unexpected(GitPreflightFailure::gitUnavailable));
}

TEST(GitPreflight, ChecksGitFirstWithoutTheFolderAndStopsAtTheFirstFailure)
{
    struct Case {
        QList<int> statuses;
        std::expected<void, GitPreflightFailure> expected;
        qsizetype runs;
    };
    // The first status answers `--version`, the second the repository check. Both -1 and 127 end
    // the preflight after one launch; 128 in second place means git works but the folder is no
    // repository.
    const Case cases[] = {
        {{0, 0}, {}, 2},
        {{-1}, std::unexpected(GitPreflightFailure::gitUnavailable), 1},
        {{127}, std::unexpected(GitPreflightFailure::gitUnavailable), 1},
        {{0, 128}, std::unexpected(GitPreflightFailure::notARepository), 2},
    };
    for (const Case& c : cases) {
        ScriptedRunner runner(c.statuses);
        EXPECT_EQ(GitProcess(QStringLiteral("/repo"), runner).preflight(), c.expected);
        // The indexing below relies on this count, so a mismatch has to end the test rather than
        // continue.
        ASSERT_EQ(runner.requests.size(), c.runs);
        EXPECT_EQ(runner.requests[0].program, QStringLiteral("/usr/bin/env"));
        // The version is asked without `-C`, so a folder that does not exist cannot be mistaken
        // for a missing git.
        EXPECT_EQ(runner.requests[0].arguments, (QStringList{QStringLiteral("git"), QStringLiteral("--version")}));
        if (c.runs > 1) {
            EXPECT_EQ(runner.requests[1].arguments,
                      (QStringList{QStringLiteral("git"), QStringLiteral("-C"), QStringLiteral("/repo"),
                                   QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}));
            EXPECT_EQ(runner.requests[1].workingDirectory, QStringLiteral("/repo"));
            EXPECT_FALSE(runner.requests[1].standardInput.has_value());
        }
    }
}

TEST(GitPreflight, MapsToEachFrontEndsOwnError)
{
    EXPECT_EQ(gitPreflightError<GitChangeScanError>(GitPreflightFailure::gitUnavailable),
              GitChangeScanError::gitUnavailable());
    EXPECT_EQ(gitPreflightError<GitBlameError>(GitPreflightFailure::notARepository), GitBlameError::notARepository());
    EXPECT_EQ(gitPreflightError<GitWriteError>(GitPreflightFailure::gitUnavailable).message(),
              QStringLiteral("Tavlon couldn't find git."));
    EXPECT_EQ(gitPreflightError<GitWriteError>(GitPreflightFailure::notARepository).message(),
              QStringLiteral("This folder isn't a git repository."));
    // Errors compare by their full text: a single trailing line feed makes them different,
    // although message() would trim it away.
    EXPECT_NE(GitLogError::gitFailed(QStringLiteral("git log"), QStringLiteral("x")),
              GitLogError::gitFailed(QStringLiteral("git log"), QStringLiteral("x\n")));
    EXPECT_NE(GitTrackedFilesError::gitUnavailable(), GitTrackedFilesError::notARepository());
}

TEST(GitWriteError, MessagesForTheUser)
{
    // The path `../%1 x` holds a QString::arg marker that must come out unchanged. An error text
    // of blanks alone falls back to a fixed sentence. Row 3 is used by index after the loop, so
    // new rows belong behind it.
    const std::pair<GitWriteError, QString> cases[] = {
        {GitWriteError::operationInProgress(QStringLiteral("merge")),
         QStringLiteral("A merge is in progress. Finish or abort it before staging.")},
        {GitWriteError::pathOutsideRepository(QStringLiteral("../%1 x")), QStringLiteral("../%1 x is outside this repository.")},
        {GitWriteError::pathBeyondSymbolicLink(QStringLiteral("ln/a")),
         QStringLiteral("ln/a is beyond a symbolic link; Tavlon changes only files inside the repository.")},
        {GitWriteError::gitFailed(QStringLiteral("git add -A -- f"), QStringLiteral("\n  fatal: no\t\n")),
         QStringLiteral("fatal: no")},
        {GitWriteError::gitFailed(QStringLiteral("git add -A -- f"), QStringLiteral(" \n\t")),
         QStringLiteral("git refused the change.")},
        {GitWriteError::trashFailed(QStringLiteral("Couldn't move a to the Trash: denied")),
         QStringLiteral("Couldn't move a to the Trash: denied")},
        {GitWriteError::gitUnavailable(), QStringLiteral("Tavlon couldn't find git.")},
        {GitWriteError::notARepository(), QStringLiteral("This folder isn't a git repository.")},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(error.message(), message);
    // The standard error is kept untrimmed; only the message trims it.
    EXPECT_EQ(cases[3].first.standardError, QStringLiteral("\n  fatal: no\t\n"));
}

TEST(GitProcessSafety, ARefFromOutsideAfterEndOfOptionsNeverBecomesAnOption)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("f.txt"), "two\n");
    TempFolder elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("x"));
    // Read as an option, this would make `git diff` write its output to the target file.
    const QString ref = QStringLiteral("--output=") + target;

    const GitProcess git(repository.path());
    const GitProcess::Result result = git.run({QStringLiteral("diff"), QStringLiteral("--name-status"),
                                               QStringLiteral("-M"), QStringLiteral("-z"),
                                               QStringLiteral("--end-of-options"), ref});
    // After `--end-of-options` git looks for a revision of this name and fails. The exit status
    // alone would not prove that nothing was written, hence the check for the file.
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(QFileInfo::exists(target));

    // The same place still takes a real ref.
    const GitProcess::Result real = git.run({QStringLiteral("diff"), QStringLiteral("--name-status"),
                                             QStringLiteral("-z"), QStringLiteral("--end-of-options"),
                                             QStringLiteral("HEAD")});
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.standardOutput, QByteArray("M\0f.txt\0", 8));
}

TEST(GitProcessSafety, PathsAreLiteralSoAWildcardNameTouchesOnlyItself)
{
    GitRepository repository;
    // As a pattern, `x*` matches both files. The `--` in the command below only ends the options
    // and does not turn off wildcards; that is the work of GIT_LITERAL_PATHSPECS.
    repository.write(QStringLiteral("x*"), "star\n");
    repository.write(QStringLiteral("xa"), "a\n");
    const GitProcess git(repository.path());
    const GitProcess::Result added = git.run({QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"),
                                              QStringLiteral("x*")},
                                             {.allowsOptionalLocks = true});
    ASSERT_EQ(added.status, 0) << added.standardError.toStdString();
    const QByteArray status = repository.git({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z")});
    // Two records of 6 bytes each: `x*` is staged and `xa` remains untracked.
    EXPECT_EQ(status, QByteArray("A  x*\0?? xa\0", 12));
}

TEST(GitProcess, RunsInParallelFromBackgroundThreads)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "x\n");
    repository.commitAll(QStringLiteral("first"));
    const GitProcess git(repository.path());

    // The vector has its final size before any thread starts, so the references stay valid, and
    // each thread writes only to its own element.
    std::vector<GitProcess::Result> results(4);
    std::vector<std::thread> threads;
    for (GitProcess::Result& result : results)
        threads.emplace_back([&git, &result] { result = git.run({QStringLiteral("ls-files"), QStringLiteral("-z")}); });
    // Joining comes before the results are read, and a thread still joinable when destroyed would
    // terminate the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const GitProcess::Result& result : results) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standardOutput, QByteArray("f.txt\0", 6));
    }
}
