#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>

#include <ostream>

#include "Jobs/MergeGitContext.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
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
