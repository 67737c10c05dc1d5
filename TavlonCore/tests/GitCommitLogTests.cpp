/*
 * Runs GitCommitLog against small repositories that the tests build with git, and compares what it
 * reads with what git itself prints or with values written out by hand. A test first makes its
 * commits, keeps their hashes, and only then queries, since the hashes serve as expected values.
 * GitBlame, GitTrackedFiles and FileHistoryContext join in where they must describe the same
 * commit or file, or fail in the same way. Argument building, parsing, initials and avatar hue are
 * checked without a repository. Results carry either a value or an error, so a test asserts that a
 * value is there before it looks inside.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include "Git/GitBlame.h"
#include "Git/GitCommit.h"
#include "Git/GitCommitLog.h"
#include "Git/GitPathBytes.h"
#include "Git/GitTrackedFiles.h"
#include "History/FileHistoryContext.h"
#include "GitFrontEndTestSupport.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::FixedStatusRunner;
using tavlon::testing::GitRepository;
using tavlon::testing::RecordingRunner;
using tavlon::testing::TempFolder;

namespace {

// What git itself says of the commits of a range: hash, parents, subject and trimmed body.
struct ReferenceCommit {
    QString sha;
    QStringList parents;
    QString subject;
    QString body;
    // Compares the four fields, parents in their order, so that whole lists can be given to
    // EXPECT_EQ.
    bool operator==(const ReferenceCommit&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints readable commits when
// a comparison fails; it has to stay in the same namespace as ReferenceCommit.
std::ostream& operator<<(std::ostream& out, const ReferenceCommit& commit)
{
    return out << commit.sha.toStdString() << " [" << commit.parents.join(u',').toStdString() << "] "
               << commit.subject.toStdString() << " | " << commit.body.toStdString();
}

QList<ReferenceCommit> referenceLog(const GitRepository& repository, const QStringList& range)
{
    // With -z git parts the commits by a NUL, so line breaks inside a body cannot be taken for the
    // end of a commit. Within a record the hash, the parents and the subject take one line each,
    // and whatever follows is the body.
    QList<ReferenceCommit> result;
    const QByteArray output = repository.git(
        QStringList { QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("--format=%H%n%P%n%s%n%b") } + range);
    for (const QByteArray& record : output.split('\0')) {
        // The NUL after the last commit leaves an empty piece at the end of the split, which is no
        // commit.
        if (record.isEmpty())
            continue;
        const QList<QByteArray> lines = record.split('\n');
        // value() gives an empty entry for an index past the end, so a record with fewer lines
        // yields empty fields instead of an assertion.
        ReferenceCommit commit;
        commit.sha = QString::fromUtf8(lines.value(0));
        // A root commit has an empty parents line; without SkipEmptyParts it would become a list
        // holding one empty string and differ from a list of no parents.
        commit.parents = QString::fromUtf8(lines.value(1)).split(u' ', Qt::SkipEmptyParts);
        commit.subject = QString::fromUtf8(lines.value(2));
        commit.body = QString::fromUtf8(lines.mid(3).join('\n')).trimmed();
        result.append(commit);
    }
    return result;
}

// Drops the fields that referenceLog does not ask git for, such as author and date, so that both
// sides have the same type.
QList<ReferenceCommit> asReference(const QList<GitCommit>& commits)
{
    QList<ReferenceCommit> result;
    for (const GitCommit& commit : commits)
        result.append({ commit.sha, commit.parents, commit.subject, commit.body });
    return result;
}

// root ← second ← (side branch) ← merge, plus a commit with no message at all.
struct HistoryFixture {
    GitRepository repository;
    QString root, second, side, merge, silent;

    // The steps build on each other: each hash is read right after its commit, while HEAD still
    // points at it. The result is five commits, with the silent one newest.
    HistoryFixture()
    {
        repository.write(QStringLiteral("a.txt"), "one\n");
        root = repository.commitAll(QStringLiteral("Root commit"));
        repository.write(QStringLiteral("a.txt"), "one\ntwo\n");
        // The extra blank lines, the indent and the trailing spaces are there to be tidied: what
        // is read back must be the body "Body line one\nBody line two". The -a stages a.txt, which
        // is already tracked.
        repository.git({ QStringLiteral("commit"), QStringLiteral("-qam"),
            QStringLiteral("Second\n\n\n  Body line one\nBody line two  \n\n\n") });
        second = head();
        repository.git({ QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("side") });
        repository.write(QStringLiteral("b.txt"), "side\n");
        side = repository.commitAll(QStringLiteral("Side"));
        // Relies on the repository's first branch being called main.
        repository.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        // Main has not moved since side branched off, so without --no-ff git would only move main
        // forward and there would be no merge commit.
        repository.git({ QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--no-ff"), QStringLiteral("-m"),
            QStringLiteral("Merge side"), QStringLiteral("side") });
        merge = head();
        // Git refuses a commit without changes and one without a message unless it is told to
        // allow each of them.
        repository.git({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
            QStringLiteral("--allow-empty-message"), QStringLiteral("-m"), QString() });
        silent = head();
    }

    QString head() const
    {
        // rev-parse ends its answer with a line break, which must not become part of the hash.
        return QString::fromUtf8(repository.git({ QStringLiteral("rev-parse"), QStringLiteral("HEAD") })).trimmed();
    }
};

} // namespace

// Each query is put to GitCommitLog and to plain git with the same range, and the two lists must
// agree in content and order.
TEST(GitCommitLog, LogEqualsGitsOwnListingOfTheRange)
{
    HistoryFixture fixture;
    const GitCommitLog log(fixture.repository.path());

    const auto all = log.log({});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(asReference(*all), referenceLog(fixture.repository, {}));
    // The size is checked as well, because two empty lists would also be equal.
    ASSERT_EQ(all->size(), 5);

    // The range leaves out its start and includes its end: root is not listed, second, side and
    // merge are, and silent lies after the end. That makes three.
    const auto range = log.commits(fixture.root, fixture.merge);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(
        asReference(*range), referenceLog(fixture.repository, { fixture.root + QStringLiteral("..") + fixture.merge }));
    EXPECT_EQ(range->size(), 3);

    // Paging: the window git gives for the same count and skip.
    const auto page = log.log({}, 2, 1);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(asReference(*page),
        referenceLog(fixture.repository, { QStringLiteral("--max-count=2"), QStringLiteral("--skip=1") }));
}

// Takes one commit of each shape from the fixture: an ordinary one with a body, a root without
// parents, a merge with two, and one without a message.
TEST(GitCommitLog, CommitFieldsOfRootMergeAndEmptyMessage)
{
    HistoryFixture fixture;
    const GitCommitLog log(fixture.repository.path());

    const auto second = log.commit(fixture.second);
    // There are two layers to check: the outer one says whether the query succeeded, the inner one
    // whether it gave a commit.
    ASSERT_TRUE(second.has_value() && second->has_value());
    const GitCommit& commit = **second;
    EXPECT_EQ(commit.sha, fixture.second);
    // The length 8 asked for with --abbrev is a minimum; git lengthens a short hash where 8 digits
    // would not be unique, so the test does not demand exactly 8.
    EXPECT_GE(commit.shortSHA.size(), 8);
    EXPECT_TRUE(fixture.second.startsWith(commit.shortSHA));
    EXPECT_EQ(commit.authorName, QStringLiteral("Test Author"));
    EXPECT_EQ(commit.authorEmail, QStringLiteral("author@example.com"));
    // The time of the commit is not known beforehand, so git is asked for the author time in
    // seconds since the epoch.
    const qint64 seconds
        = fixture.repository
              .git({ QStringLiteral("show"), QStringLiteral("-s"), QStringLiteral("--format=%at"), fixture.second })
              .trimmed()
              .toLongLong();
    EXPECT_EQ(commit.authorDate, QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
    EXPECT_EQ(commit.subject, QStringLiteral("Second"));
    EXPECT_EQ(commit.body, QStringLiteral("Body line one\nBody line two"));
    EXPECT_EQ(commit.firstParent(), std::optional(fixture.root));
    EXPECT_FALSE(commit.isMerge());

    const auto root = log.commit(fixture.root);
    ASSERT_TRUE(root.has_value() && root->has_value());
    EXPECT_TRUE((*root)->parents.isEmpty());
    EXPECT_EQ((*root)->firstParent(), std::nullopt);
    EXPECT_FALSE((*root)->isMerge());

    const auto merge = log.commit(fixture.merge);
    ASSERT_TRUE(merge.has_value() && merge->has_value());
    EXPECT_TRUE((*merge)->isMerge());
    // The order matters: first comes the commit the merge was made on, then the tip of the branch
    // merged in. firstParent() depends on it.
    EXPECT_EQ((*merge)->parents, (QStringList { fixture.second, fixture.side }));

    const auto silent = log.commit(fixture.silent);
    ASSERT_TRUE(silent.has_value() && silent->has_value());
    EXPECT_EQ((*silent)->subject, QString());
    EXPECT_EQ((*silent)->body, QString());
}

// The arguments are compared as a whole list, so a changed option or a changed order fails here.
// Count and skip have to come before the extras, because these may hold "--", after which git
// reads everything as a path.
TEST(GitCommitLog, LogArgumentsAddCountAndSkipOnlyWhenPositiveBeforeTheExtras)
{
    const QString format = QStringLiteral("--format=") + GitCommitLog::formatText();
    const QStringList head = { QStringLiteral("log"), QStringLiteral("--no-color"), QStringLiteral("--abbrev=8"), format,
        QStringLiteral("--encoding=UTF-8"), QStringLiteral("--no-show-signature") };
    const QStringList extra = { QStringLiteral("--follow"), QStringLiteral("--"), QStringLiteral("f") };
    struct Case {
        int maxCount;
        int skip;
        QStringList middle;
    };
    // Zero and negative numbers mean no limit and no skip, and add no option. The two are
    // independent: a count of 0 with a skip of 3 gives only --skip=3.
    const Case cases[] = {
        { 0, 0, {} },
        { -1, -5, {} },
        { 1, 0, { QStringLiteral("--max-count=1") } },
        { 0, 3, { QStringLiteral("--skip=3") } },
        { 100, 200, { QStringLiteral("--max-count=100"), QStringLiteral("--skip=200") } },
    };
    for (const Case& test : cases)
        EXPECT_EQ(GitCommitLog::logArguments(extra, test.maxCount, test.skip), head + test.middle + extra)
            << test.maxCount << " " << test.skip;

    // Eight fields, each ended by its own NUL, including the last. The parser counts on this
    // number and order, so the format and parseLog have to change together.
    EXPECT_EQ(GitCommitLog::formatText(), QStringLiteral("%H%x00%h%x00%aN%x00%aE%x00%at%x00%P%x00%s%x00%b%x00"));
    EXPECT_EQ(GitCommitLog::pageSize, 100);
}

// The input holds four records: a good one, one with an empty hash, one with an unreadable time,
// and one that breaks off after two of its eight fields. The first and the third are kept; the
// second and the fourth are dropped without spoiling their neighbours.
TEST(GitCommitLog, ParserSkipsMalformedRecordsAndKeepsTheRest)
{
    // As git writes the format: every field ended by a NUL, a line break after every commit.
    const auto record = [](const QStringList& fields) {
        QString text;
        for (const QString& field : fields)
            text += field + QChar(0);
        return text + QStringLiteral("\n");
    };
    const QString sha(40, u'a');
    const QString output = record({ sha, QStringLiteral("aaaaaaaa"), QStringLiteral("Ann"), QStringLiteral("ann@x"),
                               QStringLiteral("100"), QStringLiteral("p1  p2"), QStringLiteral("  Subject kept  "),
                               QStringLiteral("\n\n body \n") })
        + record({ QString(), QStringLiteral("c"), QStringLiteral("Empty hash"), QString(), QStringLiteral("1"),
            QString(), QStringLiteral("s"), QString() })
        + record({ QString(40, u'e'), QStringLiteral("eeeeeeee"), QStringLiteral("Eve"), QString(),
            QStringLiteral("not a time"), QString(), QStringLiteral("unit\x1f" "and record\x1e"),
            QStringLiteral("\x1e\n\x1f") })
        + QString(40, u'f') + QChar(0) + QStringLiteral("cut off") + QChar(0);

    const QList<GitCommit> commits = GitCommitLog::parseLog(output);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(commits[0].sha, sha);
    // The two spaces between p1 and p2 must not yield an empty parent.
    EXPECT_EQ(commits[0].parents, (QStringList { QStringLiteral("p1"), QStringLiteral("p2") }));
    // The subject is taken as it stands, spaces included, while the body below loses the white
    // space around it.
    EXPECT_EQ(commits[0].subject, QStringLiteral("  Subject kept  "));
    EXPECT_EQ(commits[0].body, QStringLiteral("body"));
    EXPECT_EQ(commits[0].authorDate, QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    // The hash begins right after the line break that ended the record before, and that line break
    // must not be read into it.
    EXPECT_EQ(commits[1].sha, QString(40, u'e'));
    // A time that is not a number does not cost the commit; it falls back to second 0 of the
    // epoch.
    EXPECT_EQ(commits[1].authorDate, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    // Only NUL parts the fields, so other control characters stay in the text. The literal is
    // written in two pieces because a hex escape takes in every hex digit that follows, and the
    // "a" of "and" would join \x1f.
    EXPECT_EQ(commits[1].subject, QStringLiteral("unit\x1f" "and record\x1e"));
    EXPECT_EQ(commits[1].body, QStringLiteral("\x1e\n\x1f"));
    EXPECT_TRUE(GitCommitLog::parseLog(QString()).isEmpty());
}

// For git log and git show, --output=FILE is an option that writes to a file. A revision that
// looks like it must reach git as a revision, which git then refuses because no such revision
// exists.
TEST(GitCommitLog, OutsideRevisionsNeverBecomeOptions)
{
    HistoryFixture fixture;
    TempFolder elsewhere;
    // The path lies outside the repository and nothing has been created there, so its existence at
    // the end would show that the text was read as an option.
    const QString trap = elsewhere.filePath(QStringLiteral("written"));
    RecordingRunner runner;
    const GitCommitLog log(fixture.repository.path(), runner);

    const auto range = log.commits(QStringLiteral("--output=") + trap, QStringLiteral("HEAD"));
    ASSERT_FALSE(range.has_value());
    EXPECT_EQ(range.error().kind, GitLogError::Kind::gitFailed);
    // The recording runner keeps the argument lists it was given; the last one belongs to the call
    // that just failed. Its two final entries must be the marker that ends the options and then
    // the range.
    const QStringList launched = runner.gitArguments().last();
    EXPECT_EQ(launched.mid(launched.size() - 2),
        (QStringList {
            QStringLiteral("--end-of-options"), QStringLiteral("--output=") + trap + QStringLiteral("..HEAD") }));
    EXPECT_EQ(range.error().command, GitProcess::commandText(launched));

    EXPECT_FALSE(log.commit(QStringLiteral("--output=") + trap).has_value());
    EXPECT_FALSE(log.changedFiles(QStringLiteral("--output=") + trap).has_value());
    EXPECT_FALSE(log.fileContents(QStringLiteral("--output=") + trap, QStringLiteral("a.txt"),
                        elsewhere.filePath(QStringLiteral("out")))
                     .has_value());
    EXPECT_FALSE(QFileInfo::exists(trap));
    // A file at a commit is named to git as revision:path, so as an option the same text would
    // have written to this longer name.
    EXPECT_FALSE(QFileInfo::exists(trap + QStringLiteral(":a.txt")));
}

TEST(GitCommitLog, UnknownRevisionIsGitsRefusalWithTheCommandText)
{
    HistoryFixture fixture;
    const GitCommitLog log(fixture.repository.path());

    const auto unknown = log.commit(QStringLiteral("no-such-branch"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, GitLogError::Kind::gitFailed);
    // Checks the start and the end of the text. The end also fixes the order: --max-count=1 has to
    // come before --end-of-options, since after it git would take it for a revision.
    EXPECT_TRUE(unknown.error().command.startsWith(QStringLiteral("git log --no-color --abbrev=8 --format=%H%x00%h")));
    EXPECT_TRUE(unknown.error().command.endsWith(QStringLiteral(" --max-count=1 --end-of-options no-such-branch")));
    EXPECT_FALSE(unknown.error().standardError.isEmpty());

    // Forty hex digits form a well-shaped hash, but there is no such object here, so the refusal
    // comes from looking it up and not from its form.
    const auto changes = log.changedFiles(QString(40, u'f'));
    ASSERT_FALSE(changes.has_value());
    EXPECT_EQ(changes.error().command, QStringLiteral("git show --name-status ") + QString(40, u'f'));
    EXPECT_FALSE(changes.error().standardError.isEmpty());
}

// The history has to cross the rename from "old name.txt" and leave out the commit that touches
// only other.txt. The star is a wildcard in git's path patterns, but here it is part of the file's
// name.
TEST(GitCommitLog, FileHistoryFollowsRenamesAndPages)
{
    GitRepository repository;
    repository.write(QStringLiteral("old name.txt"), "line one\nline two\nline three\nline four\n");
    const QString created = repository.commitAll(QStringLiteral("Create"));
    repository.write(QStringLiteral("other.txt"), "unrelated\n");
    repository.commitAll(QStringLiteral("Unrelated"));
    // The content is unchanged in this commit, so git recognises the new name as a rename of the
    // old one and can follow it further back.
    repository.git({ QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("new*name.txt") });
    const QString renamed = repository.commitAll(QStringLiteral("Rename"));
    repository.write(QStringLiteral("new*name.txt"), "line one\nline two\nline three\nline four\nline five\n");
    const QString edited = repository.commitAll(QStringLiteral("Edit"));

    const GitCommitLog log(repository.path());
    const auto history = log.fileHistory(QStringLiteral("new*name.txt"));
    ASSERT_TRUE(history.has_value());
    QStringList hashes;
    for (const GitCommit& commit : *history)
        hashes << commit.sha;
    EXPECT_EQ(hashes, (QStringList { edited, renamed, created }));

    const auto latest = log.fileHistory(QStringLiteral("new*name.txt"), 1, 0);
    ASSERT_TRUE(latest.has_value());
    ASSERT_EQ(latest->size(), 1);
    EXPECT_EQ(latest->first().sha, edited);
    // Skip and count go by the commits of the file, not of the repository. Skipping 1 passes over
    // edited, and the next two are renamed and created; the unrelated commit between them takes no
    // place.
    const auto earlier = log.fileHistory(QStringLiteral("new*name.txt"), 2, 1);
    ASSERT_TRUE(earlier.has_value());
    ASSERT_EQ(earlier->size(), 2);
    EXPECT_EQ(earlier->first().sha, renamed);
    EXPECT_EQ(earlier->last().sha, created);
}

// One commit deletes, changes, renames and adds a file, so each status appears once.
TEST(GitCommitLog, ChangedFilesOfACommit)
{
    GitRepository repository;
    repository.write(QStringLiteral("keep.txt"), "keep\n");
    repository.write(QStringLiteral("gone.txt"), "gone\n");
    repository.write(QStringLiteral("move me.txt"), "a longer text that stays the same\nover a few lines\n");
    const QString root = repository.commitAll(QStringLiteral("Root"));
    repository.write(QStringLiteral("keep.txt"), "kept and changed\n");
    QFile::remove(repository.path() + QStringLiteral("/gone.txt"));
    // Git's plain name-status output parts its columns by tabs, so a tab inside a name shows
    // whether names are still read whole.
    repository.git({ QStringLiteral("mv"), QStringLiteral("move me.txt"), QStringLiteral("moved\ttab.txt") });
    repository.write(QStringLiteral("new.txt"), "new\n");
    const QString change = repository.commitAll(QStringLiteral("Change"));

    const GitCommitLog log(repository.path());
    const auto files = log.changedFiles(change);
    ASSERT_TRUE(files.has_value());
    // The records come sorted by path, with the rename under its new name. Its old name is the
    // third field, which stays empty for the other statuses.
    const QList<GitNameStatusRecord> expected = {
        { GitChangeStatus::deleted, QStringLiteral("gone.txt"), std::nullopt },
        { GitChangeStatus::modified, QStringLiteral("keep.txt"), std::nullopt },
        { GitChangeStatus::renamed, QStringLiteral("moved\ttab.txt"), QStringLiteral("move me.txt") },
        { GitChangeStatus::added, QStringLiteral("new.txt"), std::nullopt },
    };
    EXPECT_EQ(*files, expected);

    // A root commit has no parent to compare with, so its three files count as added instead of
    // the list being empty.
    const auto rootFiles = log.changedFiles(root);
    ASSERT_TRUE(rootFiles.has_value());
    EXPECT_EQ(rootFiles->size(), 3);
}

// Settings that change how git prints a log for a person change nothing of what is read: an output
// encoding other than UTF-8 (one that can hold these names; the output is read as UTF-8), and a log
// that hides the files of a root commit.
TEST(GitCommitLog, RepositoryDisplaySettingsChangeNothingRead)
{
    GitRepository repository;
    // Git stores the author's name in the commit, so it has to be set before the commit is made.
    repository.git({ QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Zo\u00eb M\u00fcller") });
    repository.write(QStringLiteral("a.txt"), "a\n");
    const QString root = repository.commitAll(QStringLiteral("Caf\u00e9 first\n\nBody \u00fc"));
    repository.git({ QStringLiteral("config"), QStringLiteral("i18n.logOutputEncoding"), QStringLiteral("ISO-8859-1") });
    // With this setting git shows no changes for a root commit, yet changedFiles must still list
    // a.txt.
    repository.git({ QStringLiteral("config"), QStringLiteral("log.showRoot"), QStringLiteral("false") });

    const GitCommitLog log(repository.path());
    const auto commit = log.commit(root);
    ASSERT_TRUE(commit.has_value());
    ASSERT_TRUE(commit->has_value());
    EXPECT_EQ((*commit)->authorName, QStringLiteral("Zo\u00eb M\u00fcller"));
    EXPECT_EQ((*commit)->subject, QStringLiteral("Caf\u00e9 first"));
    EXPECT_EQ((*commit)->body, QStringLiteral("Body \u00fc"));

    const auto files = log.changedFiles(root);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, (QList<GitNameStatusRecord> { { GitChangeStatus::added, QStringLiteral("a.txt"), std::nullopt } }));

    // Blame describes the same commit in the same words.
    const auto blamed = GitBlame(repository.path()).run(QStringLiteral("a.txt"));
    ASSERT_TRUE(blamed.has_value());
    ASSERT_TRUE(blamed->commit(0).has_value());
    EXPECT_EQ(blamed->commit(0)->authorName, QStringLiteral("Zo\u00eb M\u00fcller"));
    EXPECT_EQ(blamed->commit(0)->subject, QStringLiteral("Caf\u00e9 first"));
}

// A log that shows signatures prints git's verdict on each signed commit ("No signature" where it
// cannot check one) into the output; none of it is read as part of a commit or of its files.
TEST(GitCommitLog, ShownSignaturesAreNoPartOfWhatIsRead)
{
    GitRepository repository;
    TempFolder keys;
    const QString key = keys.filePath(QStringLiteral("key"));
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
        { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
            QStringLiteral("-f"), key });
    // waitForFinished also returns false when the program could not be started, so a machine
    // without ssh-keygen skips the test instead of failing it.
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        GTEST_SKIP() << "ssh-keygen is not available to sign a commit";
    const QString root = repository.commitAll(QStringLiteral("Unsigned root"));
    // These settings come after the first commit, which is made without -S and stays unsigned, so
    // the log holds one commit of each kind.
    repository.git({ QStringLiteral("config"), QStringLiteral("gpg.format"), QStringLiteral("ssh") });
    repository.git({ QStringLiteral("config"), QStringLiteral("user.signingkey"), key + QStringLiteral(".pub") });
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("a.txt") });
    repository.git({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-S"), QStringLiteral("-m"),
        QStringLiteral("Signed") });
    const QString signedCommit
        = QString::fromUtf8(repository.git({ QStringLiteral("rev-parse"), QStringLiteral("HEAD") })).trimmed();
    repository.git({ QStringLiteral("config"), QStringLiteral("log.showSignature"), QStringLiteral("true") });

    const GitCommitLog log(repository.path());
    const auto listed = log.log({});
    ASSERT_TRUE(listed.has_value());
    // A printed verdict would stand ahead of a commit's own fields and run into the first of them,
    // the hash. Two entries with the right hashes show that none was read.
    ASSERT_EQ(listed->size(), 2);
    EXPECT_EQ(listed->first().sha, signedCommit);
    EXPECT_EQ(listed->last().sha, root);
    EXPECT_EQ(listed->first().subject, QStringLiteral("Signed"));
    const auto files = log.changedFiles(signedCommit);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, (QList<GitNameStatusRecord> { { GitChangeStatus::added, QStringLiteral("a.txt"), std::nullopt } }));
    const auto summary = log.rangeSummary(root, signedCommit);
    ASSERT_TRUE(summary.has_value()) << summary.error().standardError.toStdString();
    // The range leaves out root itself, so only the signed commit counts.
    EXPECT_EQ(summary->count, 1);
}

// An author the repository's mailmap names anew is shown as git shows them (log, show and blame
// alike), so one commit has one author wherever it is described.
TEST(GitCommitLog, AuthorsAreNamedThroughTheMailmapAsGitAndBlameName)
{
    GitRepository repository;
    // The line maps commits recorded under the second address, the one the test repository commits
    // with, to the first name and address. The commit itself keeps the old author.
    repository.write(QStringLiteral(".mailmap"), "Real Name <real@example.com> <author@example.com>\n");
    repository.write(QStringLiteral("a.txt"), "a\n");
    const QString hash = repository.commitAll(QStringLiteral("First"));

    const auto commit = GitCommitLog(repository.path()).commit(hash);
    ASSERT_TRUE(commit.has_value());
    ASSERT_TRUE(commit->has_value());
    EXPECT_EQ((*commit)->authorName, QStringLiteral("Real Name"));
    EXPECT_EQ((*commit)->authorEmail, QStringLiteral("real@example.com"));
    // Makes sure that git's own display uses the mailmap too, since that is what the values above
    // have to agree with.
    EXPECT_TRUE(QString::fromUtf8(repository.git({ QStringLiteral("show"), QStringLiteral("-s"), hash }))
                    .contains(QStringLiteral("Author: Real Name <real@example.com>")));

    const auto blamed = GitBlame(repository.path()).run(QStringLiteral("a.txt"));
    ASSERT_TRUE(blamed.has_value());
    ASSERT_TRUE(blamed->commit(0).has_value());
    EXPECT_EQ(blamed->commit(0)->authorName, (*commit)->authorName);
    EXPECT_EQ(blamed->commit(0)->authorEmail, (*commit)->authorEmail);
}

TEST(GitCommitLog, FileContentsWritesGitsBytesCreatingFoldersAndReplacing)
{
    GitRepository repository;
    // The length is given because the text holds a NUL, at which a plain C string would end after
    // 6 bytes. NUL, CRLF and the byte FF, which is never valid in UTF-8, would each be damaged by
    // treating the content as text.
    const QByteArray bytes("binary\0with\r\nCRLF and \xff bytes", 29);
    repository.write(QStringLiteral("dir/data.bin"), bytes);
    const QString hash = repository.commitAll(QStringLiteral("Data"));
    // The file on disk now differs from the commit, so the bytes can only match if they come from
    // the commit.
    repository.write(QStringLiteral("dir/data.bin"), "changed in the working tree\n");

    TempFolder output;
    const GitCommitLog log(repository.path());
    const QString destination = output.filePath(QStringLiteral("not/yet/there/data.bin"));
    const auto written = log.fileContents(hash, QStringLiteral("dir/data.bin"), destination);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, destination);
    EXPECT_EQ(output.read(QStringLiteral("not/yet/there/data.bin")), bytes);

    // The old text is longer than the 29 new bytes; if the file were overwritten without being
    // emptied first, its tail would remain.
    output.write(QStringLiteral("existing"), "a much longer text that was there before the write\n");
    ASSERT_TRUE(log.fileContents(hash, QStringLiteral("dir/data.bin"), output.filePath(QStringLiteral("existing"))));
    EXPECT_EQ(output.read(QStringLiteral("existing")), bytes);

    const auto missing
        = log.fileContents(hash, QStringLiteral("dir/missing.txt"), output.filePath(QStringLiteral("m")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, GitFileContentsError::Kind::git);
    // cat-file --batch takes object names from its standard input, ended by a NUL with -z. The
    // text in the error puts the name behind the command, so that it shows which object was asked
    // for.
    EXPECT_EQ(
        missing.error().gitError.command, QStringLiteral("git cat-file --batch -z ") + hash + QStringLiteral(":dir/missing.txt"));
    // A failed query must not leave an empty file behind.
    EXPECT_FALSE(QFileInfo::exists(output.filePath(QStringLiteral("m"))));

    // A folder cannot be made below a file.
    const auto blocked = log.fileContents(
        hash, QStringLiteral("dir/data.bin"), output.filePath(QStringLiteral("existing/below/file")));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().kind, GitFileContentsError::Kind::fileSystem);
}

// Each front end has its own error type, and the two failed checks, no usable git and no
// repository, must arrive in each of them as that type's own value.
TEST(GitFrontEnds, FailedChecksBecomeEachFrontEndsOwnErrors)
{
    FixedStatusRunner noGit({ 1 });
    EXPECT_EQ(GitCommitLog(QStringLiteral("/"), noGit).log({}).error(), GitLogError::gitUnavailable());

    // Git searches the parent folders for a repository as well, so this folder must not lie inside
    // one.
    TempFolder plain;
    EXPECT_EQ(GitCommitLog(plain.path()).log({}).error(), GitLogError::notARepository());
    EXPECT_EQ(GitCommitLog(plain.path()).changedFiles(QStringLiteral("HEAD")).error(), GitLogError::notARepository());
    // fileContents can also fail while writing, so its error wraps the log's error instead of
    // being one.
    EXPECT_EQ(GitCommitLog(plain.path())
                  .fileContents(QStringLiteral("HEAD"), QStringLiteral("a"), plain.filePath("x"))
                  .error(),
        GitFileContentsError::git(GitLogError::notARepository()));
    EXPECT_EQ(GitBlame(plain.path()).run(QStringLiteral("a")).error(), GitBlameError::notARepository());
    EXPECT_EQ(GitTrackedFiles(plain.path()).list().error(), GitTrackedFilesError::notARepository());

    // This folder is no repository either, but the missing git is what gets reported: that check
    // comes first. Statuses 1, 127 and -1 all count as git being unavailable.
    FixedStatusRunner noGitForBlame({ 127 });
    EXPECT_EQ(GitBlame(plain.path(), noGitForBlame).run(QStringLiteral("a")).error(), GitBlameError::gitUnavailable());
    FixedStatusRunner noGitForList({ -1 });
    EXPECT_EQ(GitTrackedFiles(plain.path(), noGitForList).list().error(), GitTrackedFilesError::gitUnavailable());
}

TEST(GitCommit, InitialsAndAvatarHue)
{
    struct Case {
        const char16_t* name;
        const char16_t* initials;
    };
    // The initials are the first characters of the first two words in upper case: a third word is
    // ignored, extra spaces make no words, and a name without words gives a question mark.
    const Case cases[] = {
        { u"ada", u"A" }, { u"Ada Lovelace", u"AL" }, { u"  ada   byron lovelace ", u"AB" }, { u"", u"?" },
        { u"    ", u"?" }, { u"\u00e9mile zola", u"\u00c9Z" },
        { u"e\u0301mile", u"E\u0301" }, // the combining accent belongs to the first character
    };
    for (const Case& test : cases) {
        GitCommit commit;
        commit.authorName = QString::fromUtf16(test.name);
        EXPECT_EQ(commit.initials(), QString::fromUtf16(test.initials)) << commit.authorName.toStdString();
    }

    const auto hue = [](const QString& email) {
        GitCommit commit;
        commit.authorEmail = email;
        return commit.avatarHue();
    };
    // With no characters to add, the hash stays at its start value 5381, and 5381 mod 360 = 341.
    EXPECT_DOUBLE_EQ(hue(QString()), 341.0 / 360.0);
    // 5381 × 33 + 97 = 177670, and 177670 mod 360 = 190.
    EXPECT_DOUBLE_EQ(hue(QStringLiteral("a")), 190.0 / 360.0);
    // The address is compared without regard to case, so one author keeps one colour however the
    // address is written.
    EXPECT_DOUBLE_EQ(hue(QStringLiteral("Ann@Example.COM")), hue(QStringLiteral("ann@example.com")));
    EXPECT_NE(hue(QStringLiteral("ann@example.com")), hue(QStringLiteral("bob@example.com")));
    // The hash grows about 33-fold with each character, so 500 of them run past the range of a
    // fixed-width integer. If the value turned negative, its remainder would too, and the hue
    // would drop below 0.
    for (const QString& email : { QStringLiteral("x@y"), QStringLiteral("\u00c4rger@\u00fc.de"), QString(500, u'z') }) {
        EXPECT_GE(hue(email), 0.0);
        EXPECT_LT(hue(email), 1.0);
    }
    // The hash git gives a tree without entries under SHA-1. It is the same in each SHA-1
    // repository, so it can stand in where there is no parent to compare with.
    EXPECT_STREQ(GitCommit::emptyTreeSHA, "4b825dc642cb6eb9a060e54bf8d69288fbee4904");
}

// A file whose name is not UTF-8 ("na\357ve.txt"), followed through a rename from another such
// name: its history, its bytes at a commit and its written-out revisions are those of that file,
// never of one whose name differs only in those bytes.
TEST(GitCommitLog, HistoryOfAFollowedFileWhoseNameIsNotUtf8)
{
    GitRepository repository;
    // The history is written as a fast-import stream, which can hold names of any bytes without a
    // file system or a command line having to accept them.
    QByteArray stream;
    // Appends one commit whose parent is the one with the mark before it; the first has none. The
    // times rise by a second with the mark, 1700000001 for mark 1, so that the order by date is
    // certain.
    const auto commit = [&](int mark, const QByteArray& changes) {
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(mark) + "\n";
        stream += "committer C <c@example.com> " + QByteArray::number(1700000000 + mark) + " +0000\n";
        stream += tavlon::testing::fastImportData("commit " + QByteArray::number(mark));
        if (mark > 1)
            stream += "from :" + QByteArray::number(mark - 1) + "\n";
        stream += changes;
    };
    using tavlon::testing::fastImportData;
    using tavlon::testing::fastImportPath;
    commit(1, "M 100644 inline " + fastImportPath("caf\xe9.txt") + "\n" + fastImportData("one\ntwo\nthree\n"));
    // The sibling differs from the followed file in a single byte, EE against EF. Neither name is
    // valid UTF-8, and if both bytes became the same replacement character the two names could no
    // longer be told apart.
    commit(2, "M 100644 inline " + fastImportPath("na\xeeve.txt") + "\n" + fastImportData("a sibling\n"));
    // R renames without touching the content, so git can follow the file back to its first name.
    commit(3, "R " + fastImportPath("caf\xe9.txt") + " " + fastImportPath("na\xefve.txt") + "\n");
    commit(4, "M 100644 inline " + fastImportPath("na\xefve.txt") + "\n" + fastImportData("one\ntwo\nthree\nfour\n"));
    commit(5, "M 100644 inline " + fastImportPath("other.txt") + "\n" + fastImportData("unrelated\n"));
    repository.fastImport(stream);
    // Newest first, so index 0 is commit 5 and index 4 is commit 1.
    const QStringList hashes = QString::fromLatin1(repository.git({ QStringLiteral("rev-list"), QStringLiteral("main") }))
                                   .split(u'\n', Qt::SkipEmptyParts); // newest first

    const QString followed = GitPathBytes::decode("na\xefve.txt");
    const QString sibling = GitPathBytes::decode("na\xeeve.txt");
    const GitCommitLog log(repository.path());
    const auto history = log.fileHistory(followed);
    ASSERT_TRUE(history.has_value());
    QStringList listed;
    for (const GitCommit& entry : *history)
        listed << entry.sha;
    // Commits 4, 3 and 1: the edit, the rename and the creation under the old name. Commit 2
    // belongs to the sibling and commit 5 to other.txt.
    EXPECT_EQ(listed, (QStringList { hashes.at(1), hashes.at(2), hashes.at(4) }));
    const auto page = log.fileHistory(followed, 1, 1);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->size(), 1);
    EXPECT_EQ(page->first().sha, hashes.at(2));

    const tavlon::testing::TempFolder out;
    // Commit 5 does not touch the file, so this asks for the file as it stood at that commit: the
    // four lines from commit 4.
    const auto written = log.fileContents(hashes.at(0), followed, out.filePath(QStringLiteral("followed")));
    ASSERT_TRUE(written.has_value());
    QFile file(*written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("one\ntwo\nthree\nfour\n"));

    // Written-out revisions of the two names are two files.
    const auto mine = FileHistoryContext::materialize({ repository.path(), followed }, hashes.at(0), SystemProcessRunner::shared());
    const auto theirs = FileHistoryContext::materialize({ repository.path(), sibling }, hashes.at(0), SystemProcessRunner::shared());
    ASSERT_TRUE(mine && theirs);
    EXPECT_NE(*mine, *theirs);
    QFile mineFile(*mine), theirsFile(*theirs);
    ASSERT_TRUE(mineFile.open(QIODevice::ReadOnly) && theirsFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(mineFile.readAll(), QByteArray("one\ntwo\nthree\nfour\n"));
    EXPECT_EQ(theirsFile.readAll(), QByteArray("a sibling\n"));
    // Each revision's record names its own file, so the revision's history and blame find it.
    EXPECT_EQ(FileHistoryContext::locationOfMaterialized(*mine), (GitFileLocation { repository.path(), followed }));
    EXPECT_EQ(FileHistoryContext::locationOfMaterialized(*theirs), (GitFileLocation { repository.path(), sibling }));
    // The revision folders are not among the temporary folders this test holds, so they are
    // removed by hand, after the last read from them.
    QDir(FileHistoryContext::revisionFolder({ repository.path(), followed })).removeRecursively();
    QDir(FileHistoryContext::revisionFolder({ repository.path(), sibling })).removeRecursively();
}
