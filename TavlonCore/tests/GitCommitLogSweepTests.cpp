// Generated repositories against the real git: every commit of the log read page by page, one by
// one and over a range, and the files each commit changed, compared with git's own answer read by a
// plain reader written here ("log -z" with NUL-separated fields, "show --raw -z"). The generator's
// start is printed with every failure so a failing repository replays.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QTimeZone>

#include <random>

#include "Git/GitCommitLog.h"
#include "Git/GitPathBytes.h"
#include "GitFrontEndTestSupport.h"
#include "RepositorySweep.h"
#include "TestSupport.h"

using namespace tavlon;

namespace tavlon {
// Defined beside the name-status parser's tests.
void PrintTo(const GitNameStatusRecord& record, std::ostream* out);
}

namespace {

using tavlon::testing::fastImportData;
using tavlon::testing::fastImportPath;

// Messages of every shape git keeps: empty, only white space, CR LF, lines like our own field and
// record separators or like trailers, a subject folded from two lines, bytes that are not UTF-8.
const QList<QByteArray> messages = { "plain subject", "", "   \n\t\n", "\n\nsubject after blank lines\n",
    "subject\n\nbody line\n", "two\nline subject\n\nand a body\n\n\nwith gaps\n", "CR LF subject\r\n\r\nbody\r\n",
    "unit\x1fseparator in the subject", "subject\n\nbody with a unit\x1fseparator\n",
    "record\x1eseparator\n\n\x1e\nbody after a record separator\x1e\n", "\x1f\x1e\n\x1e\x1f",
    "Fix\n\nSigned-off-by: A <a@example.com>\nCo-authored-by: B <b@example.com>\n", "---\n\n--\n- \n",
    "caf\xe9 not UTF-8\n\nbody \xff\xfe\n", "\xe2\x80\xa8separator-like line\n", "tab\tsubject\n\n\tbody\t\n" };
const QList<QByteArray> names = { "Test Author", "Zo\xc3\xab \xc3\x9cn\xc3\xafcode", "O'Brien \"Q\" -x", "x",
    "name\x1fwith unit", "\xe6\x97\xa5\xe6\x9c\xac" };
const QList<QByteArray> emails = { "a@example.com", "", "\"quoted\"@example.com", "\xc3\xbc@example.com",
    "odd\x1e@example.com" };
// Author times: before 1970 (git lists none), the start of the epoch, recent, and far ahead.
const QList<QByteArray> times = { "-86400", "0", "1", "1700000000", "4102444800", "253402300799" };
const QList<QByteArray> zones = { "+0000", "+1400", "-1200", "+0545", "-0930" };
// Names git quotes or that are not UTF-8.
const QList<QByteArray> paths = { "plain.txt", "with space.txt", "quote\"d 'name'.txt", "new\nline.txt",
    "tab\there.txt", "\xc3\xbcml\xc3\xa4ut.txt", "dir/sub/file.c", "lat\xe9n.txt", "lat\xe8n.txt", "-dash.txt" };

class Generator : public tavlon::testing::SweepChoices {
public:
    using SweepChoices::SweepChoices;

    QByteArray content()
    {
        QByteArray text;
        if (chance(10)) {
            for (int i = 0, n = 20 + pick(100); i < n; ++i)
                text += char(pick(256));
            return text;
        }
        for (int i = 0, n = 6 + pick(10); i < n; ++i)
            text += "line " + QByteArray::number(pick(1000)) + "\n";
        return text;
    }
};

// A repository of branches with edits, renames, copies, mode and type changes, submodules and
// symbolic links, empty commits, and merges of two and three parents, made with fast-import.
void generate(Generator& g, const tavlon::testing::GitRepository& repository)
{
    QByteArray stream;
    int mark = 0;
    QList<int> tips; // marks of the branch tips, one per branch
    QList<QMap<QByteArray, QByteArray>> trees; // each branch's files
    const int branches = 1 + g.pick(3);
    const int commits = 8 + g.pick(30);
    for (int i = 0; i < commits; ++i) {
        const int branch = g.pick(branches);
        const QByteArray ref = branch == 0 ? "refs/heads/main" : "refs/heads/b" + QByteArray::number(branch);
        while (trees.size() <= branch) {
            trees.append(QMap<QByteArray, QByteArray>());
            tips.append(0);
        }
        ++mark;
        QByteArray commit = "commit " + ref + "\nmark :" + QByteArray::number(mark) + "\n";
        commit += "author " + g.any(names) + " <" + g.any(emails) + "> " + g.any(times) + " " + g.any(zones) + "\n";
        commit += "committer C <c@example.com> " + QByteArray::number(1700000000 + i) + " +0000\n";
        QByteArray message = g.any(messages);
        if (message.contains('\xe9') && g.chance(50))
            commit += "encoding ISO-8859-1\n";
        commit += fastImportData(message);
        auto& files = trees[branch];
        if (tips[branch] != 0)
            commit += "from :" + QByteArray::number(tips[branch]) + "\n";
        // Merges of the other branches' tips, two or three parents in all.
        if (tips[branch] != 0 && branches > 1 && g.chance(30)) {
            QByteArray taken;
            for (int other = 0; other < tips.size(); ++other) {
                if (other != branch && tips[other] != 0 && (g.chance(60) || other == (branch + 1) % branches)) {
                    commit += "merge :" + QByteArray::number(tips[other]) + "\n";
                    for (auto it = trees[other].cbegin(); it != trees[other].cend(); ++it) {
                        if (!files.contains(it.key()) && g.chance(50)) {
                            files[it.key()] = it.value();
                            taken += "M 100644 inline " + fastImportPath(it.key()) + "\n" + fastImportData(it.value());
                        }
                    }
                }
            }
            commit += taken;
        }
        for (int change = 0, n = g.chance(10) ? 0 : 1 + g.pick(3); change < n; ++change) {
            const QByteArray path = g.any(paths) + (g.chance(30) ? QByteArray::number(g.pick(3)) : QByteArray());
            const bool exists = files.contains(path);
            const int kind = exists ? g.pick(8) : 0;
            QByteArray target = g.any(paths) + "-" + QByteArray::number(i);
            if (kind == 0 || kind == 1) {
                files[path] = g.content();
                commit += "M 100644 inline " + fastImportPath(path) + "\n" + fastImportData(files[path]);
            } else if (kind == 2) {
                files.remove(path);
                commit += "D " + fastImportPath(path) + "\n";
            } else if (kind == 3 && !files.contains(target)) {
                files[target] = files.take(path);
                commit += "R " + fastImportPath(path) + " " + fastImportPath(target) + "\n";
            } else if (kind == 4 && !files.contains(target)) {
                files[target] = files[path];
                commit += "C " + fastImportPath(path) + " " + fastImportPath(target) + "\n";
            } else if (kind == 5) {
                commit += "M 100755 inline " + fastImportPath(path) + "\n" + fastImportData(files[path]);
            } else if (kind == 6) {
                files[path] = "target/of a link";
                commit += "M 120000 inline " + fastImportPath(path) + "\n" + fastImportData(files[path]);
            } else {
                files.remove(path);
                QByteArray object = QByteArray::number(quint64(g.pick(1 << 30)) * 7919, 16).rightJustified(40, '1');
                commit += "D " + fastImportPath(path) + "\nM 160000 " + object + " " + fastImportPath(path + "-module") + "\n";
            }
        }
        stream += commit + "\n";
        tips[branch] = mark;
    }
    repository.fastImport(stream);
}

QString text(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

// The commits git lists for the arguments, read from NUL-separated fields.
// git's standard output in the folder; a refusal fails the test.
QByteArray gitOutput(const QString& folder, const QStringList& arguments)
{
    const auto run = tavlon::testing::runGitCapturing(folder, arguments);
    EXPECT_EQ(run.status, 0) << arguments.join(u' ').toStdString() << ": " << run.error.toStdString();
    return run.output;
}

QList<GitCommit> gitsLog(const QString& folder, const QStringList& arguments)
{
    const QByteArray output = gitOutput(folder, QStringList { QStringLiteral("log"), QStringLiteral("-z"),
                                                  QStringLiteral("--abbrev=8"),
                                                  QStringLiteral("--format=%H%x00%h%x00%aN%x00%aE%x00%at%x00%P%x00%s%x00%b") }
        + arguments);
    QList<QByteArray> fields = output.split('\0');
    if (fields.size() % 8 == 1)
        fields.removeLast(); // the last commit's own terminator
    EXPECT_EQ(fields.size() % 8, 0);
    QList<GitCommit> commits;
    for (qsizetype at = 0; at + 8 <= fields.size(); at += 8) {
        GitCommit commit;
        commit.sha = text(fields[at]);
        commit.shortSHA = text(fields[at + 1]);
        commit.authorName = text(fields[at + 2]);
        commit.authorEmail = text(fields[at + 3]);
        commit.authorDate = QDateTime::fromSecsSinceEpoch(fields[at + 4].toLongLong(), Qt::UTC);
        commit.parents = text(fields[at + 5]).split(u' ', Qt::SkipEmptyParts);
        commit.subject = text(fields[at + 6]);
        commit.body = text(fields[at + 7]).trimmed();
        commits.append(commit);
    }
    return commits;
}

// The files git lists as changed by the commit, read from its raw listing, where every record
// begins with a header of colons, modes and objects. A merge's record (one colon per parent) names
// only the merged path; a rename there is counted as a change of that path.
QList<GitNameStatusRecord> gitsChangedFiles(const QString& folder, const QString& hash)
{
    const QByteArray output = gitOutput(folder, { QStringLiteral("show"), QStringLiteral("--raw"), QStringLiteral("-z"),
        QStringLiteral("--format="), QStringLiteral("-M"), hash });
    const QList<QByteArray> fields = output.split('\0');
    QList<GitNameStatusRecord> records;
    for (qsizetype at = 0; at < fields.size(); ++at) {
        const QByteArray& header = fields[at];
        if (!header.startsWith(':'))
            continue;
        const bool combined = header.startsWith("::");
        const QByteArray status = header.split(' ').last();
        const char letter = status.front();
        GitNameStatusRecord record;
        record.status = letter == 'A' ? GitChangeStatus::added
            : letter == 'D'           ? GitChangeStatus::deleted
            : letter == 'T'           ? GitChangeStatus::typeChanged
            : letter == 'R' && !combined ? GitChangeStatus::renamed
            : letter == 'C' && !combined ? GitChangeStatus::copied
                                         : GitChangeStatus::modified;
        // Paths keep git's bytes, those that are not UTF-8 included, so two names never read as one.
        if (!combined && (letter == 'R' || letter == 'C')) {
            record.oldPath = GitPathBytes::decode(fields.value(at + 1));
            record.path = GitPathBytes::decode(fields.value(at + 2));
            at += 2;
        } else {
            record.path = GitPathBytes::decode(fields.value(at + 1));
            at += 1;
        }
        records.append(record);
    }
    return records;
}

// A commit's authorDate where git lists no time (before 1970): the start of the epoch.
void expectSameCommits(const QList<GitCommit>& read, const QList<GitCommit>& git)
{
    ASSERT_EQ(read.size(), git.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "commit " << i << " " << git[i].sha.toStdString());
        EXPECT_EQ(read[i].sha, git[i].sha);
        EXPECT_EQ(read[i].shortSHA, git[i].shortSHA);
        EXPECT_EQ(read[i].authorName, git[i].authorName);
        EXPECT_EQ(read[i].authorEmail, git[i].authorEmail);
        EXPECT_EQ(read[i].authorDate.toSecsSinceEpoch(), git[i].authorDate.toSecsSinceEpoch());
        EXPECT_EQ(read[i].parents, git[i].parents);
        EXPECT_EQ(read[i].subject, git[i].subject);
        EXPECT_EQ(read[i].body, git[i].body);
    }
}

} // namespace

TEST(GitCommitLogSweep, CommitsAndTheirFilesAreWhatGitLists)
{
    tavlon::testing::sweepRepositories(20261217, 12, [](std::mt19937& random) {
        Generator g(random);
        const tavlon::testing::GitRepository repository;
        generate(g, repository);
        if (::testing::Test::HasFatalFailure())
            return;
        // Some authors named anew by a mailmap in the work tree.
        if (g.chance(50))
            repository.write(QStringLiteral(".mailmap"),
                "Mapped Name <mapped@example.com> <a@example.com>\nNur Name <\xc3\xbc@example.com>\n");
        const GitCommitLog log(repository.path());
        const QStringList all = { QStringLiteral("--all"), QStringLiteral("--topo-order") };
        const QList<GitCommit> expected = gitsLog(repository.path(), all);
        ASSERT_FALSE(expected.isEmpty());

        // Page by page: the pages join up to git's whole listing, nothing repeated or left out.
        const int pageSize = 1 + g.pick(7);
        QList<GitCommit> paged;
        for (int skip = 0;; skip += pageSize) {
            const auto page = log.log(all, pageSize, skip);
            ASSERT_TRUE(page.has_value());
            paged += *page;
            if (page->size() < pageSize)
                break;
        }
        expectSameCommits(paged, expected);

        // A range from a root to the main line's tip.
        const QString root = expected.last().sha;
        const auto range = log.commits(root, QStringLiteral("main"));
        ASSERT_TRUE(range.has_value());
        const QList<GitCommit> gitsRange = gitsLog(repository.path(), { root + QStringLiteral("..main") });
        expectSameCommits(*range, gitsRange);
        // Its count and oldest date, read apart from the messages.
        const auto summary = log.rangeSummary(root, QStringLiteral("main"));
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->count, gitsRange.size());
        if (!gitsRange.isEmpty())
            EXPECT_EQ(summary->oldestAuthorDate.toSecsSinceEpoch(), gitsRange.last().authorDate.toSecsSinceEpoch());

        for (const GitCommit& commit : expected) {
            SCOPED_TRACE(commit.sha.toStdString());
            const auto one = log.commit(commit.sha);
            ASSERT_TRUE(one.has_value());
            ASSERT_TRUE(one->has_value());
            expectSameCommits({ **one }, { commit });
            const auto files = log.changedFiles(commit.sha);
            ASSERT_TRUE(files.has_value());
            EXPECT_EQ(*files, gitsChangedFiles(repository.path(), commit.sha));
        }
    });
}

// A repository in every form git writes is read as git reads it, or refused by git's own words:
// packed refs, a detached head, a shallow clone (its oldest commit without parents), a second work
// tree, a work tree whose git folder lies elsewhere (named by a ".git" file), and an unborn branch.
TEST(GitCommitLogSweep, RepositoryFormsAreReadAsGitReadsThem)
{
    tavlon::testing::TempFolder folder;
    const QString source = folder.filePath(QStringLiteral("source"));
    const auto git = [](const QString& where, const QStringList& arguments) { gitOutput(where, arguments); };
    QDir().mkpath(source);
    git(source, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
    for (int i = 0; i < 4; ++i) {
        QFile file(source + QStringLiteral("/f") + QString::number(i % 2));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("line " + QByteArray::number(i) + "\n");
        file.close();
        git(source, { QStringLiteral("add"), QStringLiteral("-A") });
        git(source, { QStringLiteral("-c"), QStringLiteral("user.name=A"), QStringLiteral("-c"),
                        QStringLiteral("user.email=a@x"), QStringLiteral("commit"), QStringLiteral("-qm"),
                        QStringLiteral("commit ") + QString::number(i) });
    }
    const QString packed = folder.filePath(QStringLiteral("packed"));
    git(folder.path(), { QStringLiteral("clone"), QStringLiteral("-q"), source, packed });
    git(packed, { QStringLiteral("pack-refs"), QStringLiteral("--all") });
    const QString detached = folder.filePath(QStringLiteral("detached"));
    git(folder.path(), { QStringLiteral("clone"), QStringLiteral("-q"), source, detached });
    git(detached, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach"), QStringLiteral("HEAD~1") });
    const QString shallow = folder.filePath(QStringLiteral("shallow"));
    git(folder.path(), { QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--depth=2"),
                           QStringLiteral("file://") + source, shallow });
    const QString worktree = folder.filePath(QStringLiteral("worktree"));
    git(source, { QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("--detach"),
                    worktree, QStringLiteral("HEAD~2") });
    const QString linked = folder.filePath(QStringLiteral("linked"));
    git(folder.path(), { QStringLiteral("clone"), QStringLiteral("-q"),
                           QStringLiteral("--separate-git-dir=") + folder.filePath(QStringLiteral("linked.git")), source,
                           linked });

    for (const QString& form : { source, packed, detached, shallow, worktree, linked }) {
        SCOPED_TRACE(form.toStdString());
        const GitCommitLog log(form);
        const QList<GitCommit> expected = gitsLog(form, {});
        ASSERT_FALSE(expected.isEmpty());
        const auto listed = log.log({});
        ASSERT_TRUE(listed.has_value());
        expectSameCommits(*listed, expected);
        for (const GitCommit& commit : expected) {
            const auto files = log.changedFiles(commit.sha);
            ASSERT_TRUE(files.has_value());
            EXPECT_EQ(*files, gitsChangedFiles(form, commit.sha));
        }
        const auto summary = log.rangeSummary(expected.last().sha, QStringLiteral("HEAD"));
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->count, expected.size() - 1);
    }
    EXPECT_EQ(gitsLog(shallow, {}).size(), 2);
    EXPECT_TRUE(gitsLog(shallow, {}).last().parents.isEmpty());

    // An unborn branch has no commits to list: git's refusal, told as such, never an empty success.
    const QString unborn = folder.filePath(QStringLiteral("unborn"));
    QDir().mkpath(unborn);
    git(unborn, { QStringLiteral("init"), QStringLiteral("-q") });
    const GitCommitLog log(unborn);
    const auto listed = log.log({});
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().kind, GitLogError::Kind::gitFailed);
    EXPECT_FALSE(listed.error().standardError.isEmpty());
    const auto head = log.commit(QStringLiteral("HEAD"));
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error().kind, GitLogError::Kind::gitFailed);
}
