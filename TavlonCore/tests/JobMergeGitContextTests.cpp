#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <ostream>
#include <chrono>
#include <future>
#include <random>

#include "Jobs/MergeGitContext.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::ScopedEnvironment;
using tavlon::testing::TempFolder;
using Operation = MergeGitContext::Operation;

namespace {

// A repository whose notes.txt was changed one way on main and another way by the first of
// three commits on feature, so that merging, picking or rebasing feature~2 conflicts.
class MergeGitContextTest : public ::testing::Test {
protected:
    MergeGitContextTest()
    {
        repo_.write("notes.txt", "base\n");
        repo_.commitAll("base");
        repo_.git({ "checkout", "-q", "-b", "feature" });
        repo_.write("notes.txt", "feature\n");
        repo_.commitAll("feature one");
        repo_.write("more.txt", "2\n");
        repo_.commitAll("feature two");
        repo_.write("more.txt", "3\n");
        repo_.commitAll("feature three");
        repo_.git({ "checkout", "-q", "main" });
        repo_.write("notes.txt", "main\n");
        repo_.commitAll("main change");
    }

    // Runs git where a non-zero exit is expected (a conflict stops the command).
    int gitMayFail(const QStringList& arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(repo_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GIT_CONFIG_NOSYSTEM", "1");
        environment.insert("GIT_CONFIG_GLOBAL", "/dev/null");
        environment.insert("GIT_EDITOR", "true");
        process.setProcessEnvironment(environment);
        process.start("git", arguments);
        process.waitForFinished(-1);
        return process.exitCode();
    }
    QString shortHead() const { return QString::fromUtf8(repo_.git({ "rev-parse", "--short", "HEAD" })).trimmed(); }
    std::optional<MergeGitContext> load(const QString& relative = "notes.txt") const
    {
        return MergeGitContext::load(repo_.path() + "/" + relative);
    }

    GitRepository repo_;
};

// A stand-in for /usr/bin/env that writes each run's arguments and git environment to a log,
// then either fails or starts the real program.
QString recordingProgram(const TempFolder& folder, bool passesThrough)
{
    const QString log = folder.filePath("runs.log");
    const QString script = folder.write("env.sh",
        QStringLiteral("#!/bin/sh\n"
                       "printf '%s|' \"$@\" >> '%1'\n"
                       "printf 'pager=%s prompt=%s locks=%s\\n' \"$GIT_PAGER\" \"$GIT_TERMINAL_PROMPT\" "
                       "\"$GIT_OPTIONAL_LOCKS\" >> '%1'\n"
                       "%2\n")
            .arg(log, passesThrough ? "exec /usr/bin/env \"$@\"" : "exit 1")
            .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

QStringList loggedRuns(const TempFolder& folder)
{
    return QString::fromUtf8(folder.read("runs.log")).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(MergeGitContextTest, AMergeConflictNamesBothSidesAndTheMergeMessage)
{
    ASSERT_NE(gitMayFail({ "merge", "feature~2" }), 0);

    const auto context = load();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->operation, Operation::merge);
    EXPECT_EQ(context->currentBranch, "main");
    EXPECT_EQ(context->sourceBranch, "feature") << "feature~2 is cut before the ~";
    EXPECT_EQ(context->description, "Merge branch 'feature' (early part)");
    EXPECT_EQ(context->localCaption(), "Version from main");
    EXPECT_EQ(context->incomingCaption(), "Version from feature");
    EXPECT_EQ(MergeGitContext::conflictTitle(context->operation), "Conflict during Merge");

    EXPECT_EQ(context->head.subject, "main change");
    EXPECT_EQ(context->head.authorName, "Test Author");
    EXPECT_EQ(context->head.shortSHA->size(), 8);
    ASSERT_TRUE(context->head.authorDate.has_value());
    EXPECT_LE(qAbs(context->head.authorDate->secsTo(QDateTime::currentDateTimeUtc())), 300);
    EXPECT_EQ(context->incoming.subject, "feature one");
    EXPECT_NE(context->incoming.shortSHA, context->head.shortSHA);

    // From a subfolder git names its git directory by an absolute path; the result is the same.
    repo_.write("src/other.txt", "x\n");
    EXPECT_EQ(load("src/other.txt"), context);

    // The first line with any character in it, spaces included; every kind of line break splits.
    QFile message(repo_.path() + "/.git/MERGE_MSG");
    ASSERT_TRUE(message.open(QIODevice::WriteOnly | QIODevice::Truncate));
    message.write("\n\r\n\xe2\x80\xa8   \nMerge branch 'feature'\n");
    message.close();
    EXPECT_EQ(load()->description, "   ");
    // A message that is not UTF-8 gives no description.
    ASSERT_TRUE(message.open(QIODevice::WriteOnly | QIODevice::Truncate));
    message.write("Merge \xff\n");
    message.close();
    EXPECT_EQ(load()->description, std::nullopt);

    // A merge outranks a cherry-pick when both heads resolve.
    QFile::copy(repo_.path() + "/.git/MERGE_HEAD", repo_.path() + "/.git/CHERRY_PICK_HEAD");
    EXPECT_EQ(load()->operation, Operation::merge);
}

TEST_F(MergeGitContextTest, ACherryPickConflictHasNoDescriptionAndAnEmptySubjectStaysAbsent)
{
    repo_.git({ "checkout", "-q", "-b", "other", "main~1" });
    repo_.write("notes.txt", "other\n");
    repo_.git({ "add", "-A" });
    repo_.git({ "commit", "-q", "--allow-empty-message", "-m", "" });
    repo_.git({ "checkout", "-q", "main" });
    ASSERT_NE(gitMayFail({ "cherry-pick", "other" }), 0);

    const auto context = load();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->operation, Operation::cherryPick);
    EXPECT_EQ(context->currentBranch, "main");
    EXPECT_EQ(context->sourceBranch, "other");
    EXPECT_EQ(context->description, std::nullopt);
    EXPECT_EQ(context->incoming.subject, std::nullopt);
    EXPECT_TRUE(context->incoming.shortSHA && context->incoming.authorName && context->incoming.authorDate);
    EXPECT_TRUE(context->incoming.hasDetails());
    EXPECT_EQ(MergeGitContext::conflictTitle(context->operation), "Conflict during Cherry-pick");
    EXPECT_EQ(MergeGitContext::progressVerb(context->operation), "Cherry-picking");
}

TEST_F(MergeGitContextTest, ARebaseConflictOnADetachedHeadAndOneWithoutRebaseHead)
{
    repo_.git({ "checkout", "-q", "feature" });
    ASSERT_NE(gitMayFail({ "rebase", "main" }), 0);

    const auto context = load();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->operation, Operation::rebase);
    EXPECT_EQ(context->currentBranch, shortHead()) << "a detached HEAD is named by its commit";
    EXPECT_EQ(context->sourceBranch, "feature");
    EXPECT_EQ(context->head.subject, "main change");
    EXPECT_EQ(context->incoming.subject, "feature one");
    EXPECT_EQ(MergeGitContext::conflictTitle(context->operation), "Conflict during Rebase");

    // Before git writes REBASE_HEAD, the rebase is found by its folder and HEAD stands for both sides.
    ASSERT_TRUE(QFile::remove(repo_.path() + "/.git/REBASE_HEAD"));
    const auto early = load();
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->operation, Operation::rebase);
    EXPECT_EQ(early->incoming, early->head);
    EXPECT_TRUE(early->head.hasDetails());
}

TEST_F(MergeGitContextTest, ACommitNoRefHoldsHasNoSourceBranchButABranchNamedUndefinedKeepsItsName)
{
    // A merge of a bare hash whose branch is gone: git has no name for it.
    const QString tip = QString::fromUtf8(repo_.git({ "rev-parse", "feature~2" })).trimmed();
    ASSERT_NE(gitMayFail({ "merge", tip }), 0);
    repo_.git({ "branch", "-q", "-D", "feature" });
    const auto unnamed = load();
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->sourceBranch, std::nullopt);
    EXPECT_EQ(unnamed->incomingCaption(), std::nullopt);
    EXPECT_EQ(unnamed->incoming.subject, "feature one");

    // The same commit held by a branch that is really called "undefined".
    repo_.git({ "branch", "undefined", tip });
    EXPECT_EQ(load()->sourceBranch, "undefined");
}

// Settings that change what git log prints leave the commits' fields as they are stored: another
// output encoding, and signature checks printed ahead of a signed commit's line.
TEST_F(MergeGitContextTest, CommitFieldsIgnoreTheLogEncodingAndSignatureSettings)
{
    // The commit is signed where ssh-keygen is there to make a key (it is no dependency of the
    // build); the other setting is read either way.
    TempFolder keys;
    QProcess keygen;
    keygen.start("ssh-keygen", { "-q", "-t", "ed25519", "-N", "", "-f", keys.filePath("key") });
    keygen.waitForFinished(-1);
    const bool signs = QFileInfo::exists(keys.filePath("key"));
    if (signs) {
        repo_.git({ "config", "gpg.format", "ssh" });
        repo_.git({ "config", "user.signingKey", keys.filePath("key") });
    }
    repo_.git({ "config", "user.name", "Zoë Ångström" });
    repo_.write("notes.txt", "main again\n");
    repo_.git({ "add", "-A" });
    repo_.git(signs ? QStringList { "commit", "-q", "-S", "-m", "Größe geändert" }
                    : QStringList { "commit", "-q", "-m", "Größe geändert" });
    repo_.git({ "config", "i18n.logOutputEncoding", "ISO-8859-1" });
    repo_.git({ "config", "log.showSignature", "true" });
    ASSERT_NE(gitMayFail({ "merge", "feature~2" }), 0);

    const auto context = load();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->head.authorName, "Zoë Ångström");
    EXPECT_EQ(context->head.subject, "Größe geändert");
    EXPECT_EQ(context->head.shortSHA, QString::fromUtf8(repo_.git({ "rev-parse", "--short=8", "HEAD" })).trimmed());
    EXPECT_TRUE(context->head.authorDate.has_value());
}

// An author the repository's mailmap names anew is named so in the banner, as git's log names them
// and as the commit list and blame do.
TEST_F(MergeGitContextTest, AuthorsAreNamedThroughTheMailmap)
{
    ASSERT_NE(gitMayFail({ "merge", "feature~2" }), 0);
    repo_.write(".mailmap", "Mapped Name <mapped@example.com> <author@example.com>\n");

    const auto context = load();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->head.authorName, "Mapped Name");
    EXPECT_EQ(context->head.authorName, QString::fromUtf8(repo_.git({ "log", "-1", "--format=%aN", "HEAD" })).trimmed());
    EXPECT_EQ(context->incoming.authorName, "Mapped Name");
}

// MERGE_MSG is read only as a regular file of a sensible size: a FIFO in its place never blocks
// the lookup, and a huge file is not read into memory. The rest of the context stays.
TEST_F(MergeGitContextTest, AMergeMessageThatIsNoRegularFileOrTooLargeGivesNoDescription)
{
    ASSERT_NE(gitMayFail({ "merge", "feature~2" }), 0);
    const QString message = repo_.path() + "/.git/MERGE_MSG";

    ASSERT_TRUE(QFile::remove(message));
    ASSERT_EQ(QProcess::execute("mkfifo", { message }), 0);
    auto pending = std::async(std::launch::async, [&] { return load(); });
    if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the lookup waits for a writer of the FIFO";
        QFile writer(message); // lets the blocked read end, so that the test can finish
        writer.open(QIODevice::WriteOnly);
    }
    const auto fromFifo = pending.get();
    ASSERT_TRUE(fromFifo.has_value());
    EXPECT_EQ(fromFifo->operation, Operation::merge);
    EXPECT_EQ(fromFifo->description, std::nullopt);
    EXPECT_EQ(fromFifo->sourceBranch, "feature");

    ASSERT_TRUE(QFile::remove(message));
    QFile large(message);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write("Merge branch 'feature'\n");
    ASSERT_TRUE(large.resize(64 * 1024 * 1024)); // sparse: no disk is used
    large.close();
    const auto fromLarge = load();
    ASSERT_TRUE(fromLarge.has_value());
    EXPECT_EQ(fromLarge->description, std::nullopt);
}

// The output's folder names the repository: variables the application inherited that point git
// at another one (an empty repository here) are not passed on.
TEST_F(MergeGitContextTest, InheritedRepositoryVariablesDoNotRedirectTheLookup)
{
    ASSERT_NE(gitMayFail({ "merge", "feature~2" }), 0);
    const auto expected = load();
    ASSERT_TRUE(expected.has_value());

    GitRepository other;
    const ScopedEnvironment gitDir("GIT_DIR", (other.path() + "/.git").toUtf8());
    const ScopedEnvironment workTree("GIT_WORK_TREE", other.path().toUtf8());
    const ScopedEnvironment index("GIT_INDEX_FILE", (other.path() + "/.git/index").toUtf8());
    EXPECT_EQ(load(), expected);
}

// git leaves REBASE_HEAD behind when a rebase ends on a pick that had stopped; a later conflict
// is no rebase.
TEST_F(MergeGitContextTest, ARebaseHeadLeftByAFinishedRebaseIsNoRebase)
{
    repo_.git({ "checkout", "-q", "-b", "one-pick", "feature~2" });
    ASSERT_NE(gitMayFail({ "rebase", "main" }), 0);
    repo_.write("notes.txt", "resolved\n");
    repo_.git({ "add", "-A" });
    ASSERT_EQ(gitMayFail({ "rebase", "--continue" }), 0);
    ASSERT_TRUE(QFile::exists(repo_.path() + "/.git/REBASE_HEAD")) << "git keeps it after the rebase";

    EXPECT_EQ(load(), std::nullopt);
    // A conflicted stash pop afterwards is no operation of the three either.
    repo_.write("notes.txt", "stashed\n");
    repo_.git({ "stash", "-q" });
    repo_.write("notes.txt", "after\n");
    repo_.commitAll("after");
    ASSERT_NE(gitMayFail({ "stash", "pop" }), 0);
    EXPECT_EQ(load(), std::nullopt);
}

// git am keeps its state in rebase-apply, as a rebase with --apply does; only the rebase is one.
TEST_F(MergeGitContextTest, AStoppedGitAmIsNoRebaseButARebaseWithApplyIs)
{
    const TempFolder patches;
    const QString patch = patches.filePath("feature-one.patch");
    QFile out(patch);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(repo_.git({ "format-patch", "-1", "--stdout", "feature~2" }));
    out.close();
    ASSERT_NE(gitMayFail({ "am", "-3", patch }), 0);
    ASSERT_TRUE(QFile::exists(repo_.path() + "/.git/rebase-apply/applying"));
    EXPECT_EQ(load(), std::nullopt);
    ASSERT_EQ(gitMayFail({ "am", "--abort" }), 0);

    repo_.git({ "checkout", "-q", "feature" });
    ASSERT_NE(gitMayFail({ "rebase", "--apply", "main" }), 0);
    const auto rebase = load();
    ASSERT_TRUE(rebase.has_value());
    EXPECT_EQ(rebase->operation, Operation::rebase);
    EXPECT_EQ(rebase->incoming.subject, "feature one");
}

TEST_F(MergeGitContextTest, NothingOutsideAWorkingTreeOrWithNothingInProgress)
{
    TempFolder outside;
    TempFolder log;
    EXPECT_EQ(MergeGitContext::load(outside.filePath("notes.txt"), recordingProgram(log, true)), std::nullopt);
    EXPECT_EQ(loggedRuns(log),
        QStringList { "git|-C|" + outside.path() + "|rev-parse|--is-inside-work-tree|pager=cat prompt=0 locks=0" })
        << "one git run, with paging, prompts and optional locks off";

    TempFolder cleanLog;
    EXPECT_EQ(MergeGitContext::load(repo_.path() + "/notes.txt", recordingProgram(cleanLog, true)), std::nullopt);
    QStringList runs;
    for (const QString& line : loggedRuns(cleanLog))
        runs.append(line.section('|', 3, -2));
    EXPECT_EQ(runs,
        QStringList({ "rev-parse|--is-inside-work-tree", "rev-parse|--git-dir", "rev-parse|--verify|--quiet|MERGE_HEAD",
            "rev-parse|--verify|--quiet|CHERRY_PICK_HEAD", "rev-parse|--verify|--quiet|REBASE_HEAD" }));

    // git missing (the program fails): nothing.
    TempFolder failingLog;
    EXPECT_EQ(MergeGitContext::load(repo_.path() + "/notes.txt", recordingProgram(failingLog, false)), std::nullopt);
    EXPECT_EQ(MergeGitContext::load(repo_.path() + "/notes.txt", repo_.path() + "/no-such-program"), std::nullopt);
}

TEST(MergeGitContextValuesTest, OperationsReadAndWriteTheirRawValues)
{
    for (const Operation operation : { Operation::merge, Operation::rebase, Operation::cherryPick })
        EXPECT_EQ(MergeGitContext::operationFromRawValue(MergeGitContext::rawValue(operation)), operation);
    EXPECT_EQ(MergeGitContext::rawValue(Operation::cherryPick), "cherryPick");
    EXPECT_EQ(MergeGitContext::operationFromRawValue("Merge"), std::nullopt);
    EXPECT_EQ(MergeGitContext::progressVerb(Operation::rebase), "Rebasing");

    MergeGitContext context;
    EXPECT_EQ(context.localCaption(), std::nullopt);
    EXPECT_EQ(context.incomingCaption(), std::nullopt);
    EXPECT_FALSE(context.head.hasDetails());
    MergeGitContext other = context;
    other.head.subject = "x";
    EXPECT_NE(other, context);
    EXPECT_NE(qHash(other), qHash(context));
}

namespace {

// Where a sweep case keeps its working tree and how git finds the repository from it. With an
// inherited git dir the application's own environment names another repository, which the
// output's folder overrules.
enum class Layout { plain, linkedWorkTree, gitFile, inheritedGitDir, submodule };
// The state that real git is put into before the context is read.
enum class GitState {
    nothing,
    merge,
    mergeOfUnnamedCommit,
    octopusMerge,
    rebaseMerge,
    rebaseInteractive,
    rebaseAutostash,
    rebaseBeforeRebaseHead,
    cherryPick,
    cherryPickSequence,
    revert,
    revertSequence,
    amStopped,
    bisect,
    stashPopConflict,
    truncatedMergeHead,
    halfWrittenSequencer,
    stashPopConflictAfterARebase,
    rebaseApply,
};
constexpr int gitStateCount = int(GitState::rebaseApply) + 1;

struct GitRun {
    int exitCode = -1;
    QByteArray output;
};

// One generated repository driven by real git, with its own environment so that the
// environment-git-dir layout can point git at a repository kept outside the working tree.
class SweepRepository {
public:
    // `settings` are pairs of a configuration key and its value, set in the new repository.
    SweepRepository(const TempFolder& root, Layout layout, const QString& branch, const QStringList& settings)
        : layout_(layout)
        , settings_(settings)
    {
        environment_ = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY" })
            environment_.remove(name);
        environment_.insert("GIT_CONFIG_NOSYSTEM", "1");
        environment_.insert("GIT_CONFIG_GLOBAL", "/dev/null");
        environment_.insert("GIT_EDITOR", "true");
        environment_.insert("GIT_SEQUENCE_EDITOR", "true");
        environment_.insert("GIT_AUTHOR_NAME", "Ada Löwe");
        environment_.insert("GIT_AUTHOR_EMAIL", "ada@example.com");
        environment_.insert("GIT_COMMITTER_NAME", "Ada Löwe");
        environment_.insert("GIT_COMMITTER_EMAIL", "ada@example.com");

        const QString home = root.filePath("home repo");
        QDir().mkpath(home);
        switch (layout) {
        case Layout::plain:
        case Layout::linkedWorkTree:
        case Layout::inheritedGitDir:
        case Layout::submodule:
            workTree_ = home;
            mustRun({ "init", "-q", "-b", branch });
            break;
        case Layout::gitFile:
            workTree_ = home;
            gitDirectory_ = root.filePath("kept apart.git");
            mustRun({ "init", "-q", "-b", branch, "--separate-git-dir", gitDirectory_ });
            break;
        }
        mustRun({ "config", "commit.gpgsign", "false" });
        for (qsizetype at = 0; at + 1 < settings.size(); at += 2)
            mustRun({ "config", settings[at], settings[at + 1] });
        if (gitDirectory_.isEmpty())
            gitDirectory_ = home + "/.git";
    }

    // Moves the work into a second working tree whose git directory lies in the first one's.
    void moveToLinkedWorkTree(const QString& folder, const QString& branch)
    {
        mustRun({ "worktree", "add", "-q", "-b", branch, folder });
        workTree_ = folder;
        gitDirectory_ = readGitFile(folder + "/.git");
    }

    // Moves the work into a submodule of a new repository, cloned from this one: its .git is a
    // file naming a folder inside the outer repository's git directory.
    void moveIntoSubmodule(const QString& outer)
    {
        const QString source = workTree_;
        QDir().mkpath(outer);
        workTree_ = outer;
        mustRun({ "init", "-q", "-b", "outer" });
        mustRun({ "-c", "protocol.file.allow=always", "submodule", "add", "-q", source, "mod dir" });
        mustRun({ "commit", "-q", "-m", "outer with its submodule" });
        workTree_ = outer + "/mod dir";
        gitDirectory_ = QDir(workTree_).absoluteFilePath(readGitFile(workTree_ + "/.git"));
        mustRun({ "config", "commit.gpgsign", "false" });
        for (qsizetype at = 0; at + 1 < settings_.size(); at += 2)
            mustRun({ "config", settings_[at], settings_[at + 1] });
    }

    GitRun run(const QStringList& arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(workTree_);
        process.setProcessEnvironment(environment_);
        process.start("git", arguments);
        process.waitForFinished(-1);
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput() };
    }
    QByteArray mustRun(const QStringList& arguments) const
    {
        const GitRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << "git " << arguments.join(' ').toStdString();
        return result.output;
    }
    QString text(const QStringList& arguments) const { return QString::fromUtf8(mustRun(arguments)).trimmed(); }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = workTree_ + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void commitAll(const QString& message) const
    {
        mustRun({ "add", "-A" });
        mustRun({ "commit", "-q", "-m", message });
    }

    static QString readGitFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString line = QString::fromUtf8(file.readAll()).trimmed();
        return line.startsWith("gitdir: ") ? line.mid(8) : QString();
    }

    Layout layout() const { return layout_; }
    const QString& workTree() const { return workTree_; }
    const QString& gitDirectory() const { return gitDirectory_; }
    const QProcessEnvironment& environment() const { return environment_; }

private:
    Layout layout_;
    QStringList settings_;
    QString workTree_;
    QString gitDirectory_;
    QProcessEnvironment environment_;
};

// The full hash on the first line of a file in the git directory, when it names an object that
// exists; git's own ref reading refuses anything else.
std::optional<QString> headFile(const SweepRepository& repo, const QString& name)
{
    QFile file(repo.gitDirectory() + "/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromLatin1(file.readLine()).trimmed();
    static const QRegularExpression fullHash(QStringLiteral("^[0-9a-f]{40}$"));
    if (!fullHash.match(line).hasMatch() || repo.run({ "cat-file", "-e", line + "^{commit}" }).exitCode != 0)
        return std::nullopt;
    return line;
}

// The author's name and the subject, read from the raw commit object.
std::pair<QString, std::optional<QString>> authorAndSubject(const SweepRepository& repo, const QString& commit)
{
    const QString raw = QString::fromUtf8(repo.mustRun({ "cat-file", "commit", commit }));
    const qsizetype blank = raw.indexOf("\n\n");
    QString author;
    for (const QString& line : raw.left(blank).split('\n'))
        if (line.startsWith("author "))
            author = line.mid(7).section(" <", 0, 0);
    const QString subject = raw.mid(blank + 2).section('\n', 0, 0).trimmed();
    return { author, subject.isEmpty() ? std::nullopt : std::optional<QString>(subject) };
}

} // namespace

// Generated repositories put by real git into each state it can be in around a conflict, in
// every way the working tree can find its repository, with conflicted files whose names hold
// spaces, quotes, non-ASCII letters or a leading dash. What the context says is compared with
// what git says: the state files read here, `git status --porcelain=v2 --branch`, rev-parse and
// the raw commit objects.
TEST(MergeGitContextSweep, AgreesWithGitInEveryStateAndLayout)
{
    constexpr unsigned generatorStart = 0x6d657267;
    constexpr int caseCount = 6 * gitStateCount;
    const QStringList branches { "feature", "topic/odd-ü", "fix.1", "-x" };
    const QStringList homeBranches { "main", "trunk", "rel/ß" };
    const QStringList fileNames { "notes.txt", "two words.txt", "quo\"te's.txt", "ünïcødé.txt", "-dash.txt" };
    const QStringList folders { "", "sub dir/", "-lead/", "ñ/deep/" };

    // A key to sign commits with, for the repositories where log.showSignature is on.
    TempFolder keys;
    {
        QProcess keygen;
        keygen.start("ssh-keygen", { "-q", "-t", "ed25519", "-N", "", "-f", keys.filePath("key") });
        keygen.waitForFinished(-1);
    }
    const bool canSign = QFileInfo::exists(keys.filePath("key"));

    // Another repository, stopped in a merge of its own, that the inherited-git-dir cases name.
    const TempFolder otherRoot;
    SweepRepository other(otherRoot, Layout::plain, "elsewhere", {});
    other.write("x.txt", "base\n");
    other.commitAll("other base");
    other.mustRun({ "checkout", "-q", "-b", "other-side" });
    other.write("x.txt", "side\n");
    other.commitAll("other side");
    other.mustRun({ "checkout", "-q", "elsewhere" });
    other.write("x.txt", "here\n");
    other.commitAll("other here");
    ASSERT_NE(other.run({ "merge", "other-side" }).exitCode, 0);
    const QByteArray otherGitDir = other.gitDirectory().toUtf8();
    const QByteArray otherWorkTree = other.workTree().toUtf8();

    for (int index = 0; index < caseCount; ++index) {
        std::mt19937 random(generatorStart + index);
        const auto pick = [&random](const QStringList& list) {
            return list[std::uniform_int_distribution<int>(0, int(list.size()) - 1)(random)];
        };
        const Layout layout = Layout(std::uniform_int_distribution<int>(0, 4)(random));
        const GitState state = GitState(index % gitStateCount);
        QString branch = pick(branches);
        if (branch.startsWith('-'))
            branch = "b" + branch; // git refuses branch names with a leading dash
        const QString home = pick(homeBranches);
        const QString file = pick(folders) + pick(fileNames);
        // Settings that change what git log prints: another output encoding, signature checks.
        QStringList settings;
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
            settings << "i18n.logOutputEncoding" << "ISO-8859-1";
        if (canSign && std::uniform_int_distribution<int>(0, 3)(random) == 0)
            settings << "gpg.format" << "ssh" << "user.signingKey" << keys.filePath("key") << "commit.gpgSign"
                     << "true" << "log.showSignature" << "true";
        SCOPED_TRACE(::testing::Message() << "generator start " << generatorStart + index << ", state "
                                          << int(state) << ", layout " << int(layout) << ", file "
                                          << file.toStdString() << ", branch " << branch.toStdString()
                                          << ", settings " << settings.join(' ').toStdString());

        TempFolder root;
        SweepRepository repo(root, layout, home, settings);
        repo.write(file, "base\n");
        repo.write("other.txt", "1\n");
        repo.commitAll("base");
        QString current = home;
        if (layout == Layout::linkedWorkTree) {
            current = "second";
            repo.moveToLinkedWorkTree(root.filePath("second work tree"), current);
        } else if (layout == Layout::submodule) {
            repo.moveIntoSubmodule(root.filePath("outer repo"));
        }
        // branch: one commit that conflicts on the file, one that does not, one more on the file.
        repo.mustRun({ "checkout", "-q", "-b", branch });
        repo.write(file, "incoming one\n");
        repo.commitAll("incoming one");
        repo.write("other.txt", "2\n");
        repo.commitAll("incoming two");
        repo.write(file, "incoming three\n");
        repo.commitAll("incoming three");
        repo.mustRun({ "checkout", "-q", "-b", "side", current });
        repo.write("side.txt", "s\n");
        repo.commitAll("side");
        repo.mustRun({ "checkout", "-q", current });
        repo.write(file, "current\n");
        repo.commitAll("current change");

        // A stash of the file popped over a commit that changed it: the pop stops in a conflict.
        const auto popAConflictingStash = [&] {
            repo.write(file, "stashed\n");
            repo.mustRun({ "stash", "-q" });
            repo.write(file, "after stash\n");
            repo.commitAll("after stash");
            repo.run({ "stash", "pop" });
        };
        switch (state) {
        case GitState::nothing:
            break;
        case GitState::merge:
            repo.run({ "merge", branch });
            break;
        case GitState::mergeOfUnnamedCommit: {
            const QString tip = repo.text({ "rev-parse", branch });
            repo.run({ "merge", tip });
            repo.mustRun({ "branch", "-q", "-D", branch });
            break;
        }
        case GitState::octopusMerge:
            repo.run({ "merge", "side", branch });
            break;
        case GitState::rebaseApply:
            repo.mustRun({ "checkout", "-q", branch });
            repo.run({ "rebase", "--apply", current });
            EXPECT_TRUE(QFileInfo::exists(repo.gitDirectory() + "/rebase-apply")) << "the rebase stopped";
            break;
        case GitState::rebaseMerge:
        case GitState::rebaseInteractive:
        case GitState::rebaseAutostash:
        case GitState::rebaseBeforeRebaseHead:
            repo.mustRun({ "checkout", "-q", branch });
            if (state == GitState::rebaseAutostash) {
                repo.write("other.txt", "uncommitted\n");
                repo.run({ "rebase", "--autostash", current });
            } else {
                repo.run({ "rebase", state == GitState::rebaseInteractive ? "-i" : "--merge", current });
            }
            if (state == GitState::rebaseBeforeRebaseHead)
                QFile::remove(repo.gitDirectory() + "/REBASE_HEAD");
            break;
        case GitState::cherryPick:
            repo.run({ "cherry-pick", branch + "~2" });
            break;
        case GitState::cherryPickSequence:
            repo.run({ "cherry-pick", branch + "~2", branch });
            break;
        case GitState::revert:
        case GitState::revertSequence:
            repo.mustRun({ "checkout", "-q", branch });
            if (state == GitState::revert)
                repo.run({ "revert", "--no-edit", "HEAD~2" });
            else
                repo.run({ "revert", "--no-edit", "HEAD~2", "HEAD~1" });
            break;
        case GitState::amStopped: {
            const QString patch = root.filePath("one.patch");
            QFile out(patch);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(repo.mustRun({ "format-patch", "-1", "--stdout", branch + "~2" }));
            out.close();
            repo.run({ "am", "-3", patch });
            EXPECT_TRUE(QFileInfo::exists(repo.gitDirectory() + "/rebase-apply/applying")) << "git am stopped";
            break;
        }
        case GitState::bisect:
            repo.mustRun({ "bisect", "start" });
            repo.run({ "bisect", "bad", branch });
            repo.run({ "bisect", "good", branch + "~2" });
            break;
        case GitState::stashPopConflict:
            popAConflictingStash();
            break;
        case GitState::stashPopConflictAfterARebase:
            // A rebase whose last pick stopped and was then carried on to its end leaves
            // REBASE_HEAD behind.
            repo.mustRun({ "checkout", "-q", "-b", "one-pick", branch + "~2" });
            repo.run({ "rebase", "--merge", current });
            repo.write(file, "resolved\n");
            repo.mustRun({ "add", "-A" });
            repo.run({ "rebase", "--continue" });
            repo.mustRun({ "checkout", "-q", current });
            popAConflictingStash();
            break;
        case GitState::truncatedMergeHead: {
            repo.run({ "merge", branch });
            QFile head(repo.gitDirectory() + "/MERGE_HEAD");
            ASSERT_TRUE(head.open(QIODevice::ReadWrite));
            head.resize(std::uniform_int_distribution<int>(0, 39)(random));
            break;
        }
        case GitState::halfWrittenSequencer: {
            repo.run({ "cherry-pick", branch + "~2", branch });
            QFile::remove(repo.gitDirectory() + "/CHERRY_PICK_HEAD");
            QFile todo(repo.gitDirectory() + "/sequencer/todo");
            if (todo.open(QIODevice::ReadWrite))
                todo.resize(todo.size() / 2);
            break;
        }
        }

        // What git says. A rebase is in progress while its folder exists and is no git am
        // session (git status's rule); its incoming commit is REBASE_HEAD once git has written it.
        std::optional<Operation> operation;
        std::optional<QString> incoming;
        if ((incoming = headFile(repo, "MERGE_HEAD"))) {
            operation = Operation::merge;
        } else if ((incoming = headFile(repo, "CHERRY_PICK_HEAD"))) {
            operation = Operation::cherryPick;
        } else if (QFileInfo::exists(repo.gitDirectory() + "/rebase-merge")
            || (QFileInfo::exists(repo.gitDirectory() + "/rebase-apply")
                && !QFileInfo::exists(repo.gitDirectory() + "/rebase-apply/applying"))) {
            operation = Operation::rebase;
            incoming = headFile(repo, "REBASE_HEAD");
            if (!incoming)
                incoming = repo.text({ "rev-parse", "HEAD" });
        }

        std::optional<MergeGitContext> context;
        {
            const bool inherits = layout == Layout::inheritedGitDir;
            ScopedEnvironment gitDir("GIT_DIR", inherits ? std::optional<QByteArray>(otherGitDir) : std::nullopt);
            ScopedEnvironment workTree("GIT_WORK_TREE", inherits ? std::optional<QByteArray>(otherWorkTree) : std::nullopt);
            ScopedEnvironment index(
                "GIT_INDEX_FILE", inherits ? std::optional<QByteArray>(otherGitDir + "/index") : std::nullopt);
            context = MergeGitContext::load(repo.workTree() + "/" + file);
        }
        if (!operation) {
            EXPECT_EQ(context, std::nullopt);
            continue;
        }
        ASSERT_TRUE(context.has_value());
        EXPECT_EQ(context->operation, *operation);

        QString statusHead;
        for (const QString& line : QString::fromUtf8(repo.mustRun({ "status", "--porcelain=v2", "--branch" })).split('\n'))
            if (line.startsWith("# branch.head "))
                statusHead = line.mid(14);
        EXPECT_EQ(context->currentBranch,
            statusHead == "(detached)" ? repo.text({ "rev-parse", "--short", "HEAD" }) : statusHead);

        const QString headCommit = repo.text({ "rev-parse", "HEAD" });
        EXPECT_EQ(context->head.shortSHA, repo.text({ "rev-parse", "--short=8", "HEAD" }));
        EXPECT_EQ(context->incoming.shortSHA, repo.text({ "rev-parse", "--short=8", *incoming }));
        const auto [headAuthor, headSubject] = authorAndSubject(repo, headCommit);
        EXPECT_EQ(context->head.authorName, headAuthor);
        EXPECT_EQ(context->head.subject, headSubject);
        const auto [incomingAuthor, incomingSubject] = authorAndSubject(repo, *incoming);
        EXPECT_EQ(context->incoming.authorName, incomingAuthor);
        EXPECT_EQ(context->incoming.subject, incomingSubject);

        // A name only for a commit that some ref holds, and then one of those refs.
        const bool named = !repo.mustRun({ "for-each-ref", "--contains", *incoming }).trimmed().isEmpty();
        if (!named) {
            EXPECT_EQ(context->sourceBranch, std::nullopt);
        } else {
            EXPECT_TRUE(context->sourceBranch.has_value());
            if (context->sourceBranch)
                EXPECT_EQ(repo.run({ "merge-base", "--is-ancestor", *incoming, *context->sourceBranch }).exitCode, 0)
                    << context->sourceBranch->toStdString();
        }

        if (*operation == Operation::merge) {
            QFile message(repo.gitDirectory() + "/MERGE_MSG");
            ASSERT_TRUE(message.open(QIODevice::ReadOnly));
            QString first;
            for (const QString& line : QString::fromUtf8(message.readAll()).split('\n', Qt::SkipEmptyParts)) {
                first = line;
                break;
            }
            EXPECT_EQ(context->description, first);
        } else {
            EXPECT_EQ(context->description, std::nullopt);
        }
    }
}
