// Generated repositories against the real git: a file's history read page by page through the
// history context, the revisions it writes out, and blame, each compared with git's own answer read
// by a plain reader written here. The generator's start is printed with every failure so a failing
// repository replays.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QThreadPool>
#include <QtCore/QTimeZone>

#include <condition_variable>
#include <mutex>
#include <random>

#include <sys/stat.h>

#include "Git/GitBlame.h"
#include "Git/GitCommitLog.h"
#include "GitFrontEndTestSupport.h"
#include "History/FileHistoryContext.h"
#include "Support/ProcessRunner.h"
#include "RepositorySweep.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

using namespace tavlon;

namespace {

using GitRun = tavlon::testing::GitOutcome;

GitRun runGit(const QString& folder, const QStringList& arguments, const QString& inputFile = {})
{
    return tavlon::testing::runGitCapturing(folder, arguments, inputFile);
}

using tavlon::testing::fastImportData;
using tavlon::testing::fastImportPath;

// Names a followed file may take over its life: spaces, quotes, a leading dash, a line break, a tab,
// letters beyond ASCII, folders.
const QList<QByteArray> followedNames = { "plain.txt", "with space.txt", "quote\"d 'name'.txt", "-leading-dash.txt",
    "new\nline.txt", "tab\there.txt", "\xc3\xbcml\xc3\xa4ut.txt", "dir/sub/file.c", "dir/other name.c", "ends in CR\r", "glob[1].txt", ":colon.txt" };
// Files that only come and go beside it: one named with a byte that is not UTF-8, and two that a
// followed name would match if it were read as a pattern.
const QList<QByteArray> otherNames = { "other.txt", "lat\xe9n.txt", "notes/x y.md", "glob1.txt", "colon.txt" };

const QList<QByteArray> messages = { "plain subject", "", "\n\nsubject after blank lines\n", "subject\n\nbody line\n",
    "two\nline subject\n\nand a body\n\n\nwith gaps\n", "tab\tin\tsubject\n\n\tindented body\t\n",
    "caf\xe9 not UTF-8\n\nbody \xff\xfe\n", "CR LF subject\r\n\r\nbody\r\n", "\xe2\x80\xa8separator-like line\n" };
const QList<QByteArray> authors = { "Test Author", "Zo\xc3\xab \xc3\x9cn\xc3\xafcode", "O'Brien \"Q\" -x", "J\xf6" "rg Latin1",
    "-dash", "x" };

class Generator : public tavlon::testing::SweepChoices {
public:
    using SweepChoices::SweepChoices;

    QByteArray message()
    {
        if (chance(5))
            return QByteArray(3000, 'L') + " very long subject\n\nbody";
        return messages.at(pick(int(messages.size())));
    }

    QByteArray line()
    {
        static const QList<QByteArray> words = { "alpha", "beta", "gamma", "delta", "  indented", "\ttabbed", "}", "" };
        return words.at(pick(int(words.size()))) + ' ' + QByteArray::number(pick(40));
    }

    // Some lines, now and then with CR LF breaks, without a last break, or binary.
    QByteArray content()
    {
        if (chance(6)) {
            QByteArray binary;
            for (int i = 0, n = 20 + pick(200); i < n; ++i)
                binary += char(pick(256));
            return binary;
        }
        const QByteArray end = chance(15) ? "\r\n" : "\n";
        QByteArray text;
        for (int i = 0, n = 4 + pick(12); i < n; ++i)
            text += line() + end;
        if (chance(10))
            text.chop(end.size());
        return text;
    }

    // The text with a line or two changed, added or removed, so a rename with it is still found.
    QByteArray edited(const QByteArray& text)
    {
        QList<QByteArray> lines = text.split('\n');
        for (int i = 0, n = 1 + pick(2); i < n; ++i) {
            const int at = pick(int(lines.size()));
            switch (pick(3)) {
            case 0: lines[at] = line(); break;
            case 1: lines.insert(at, line()); break;
            default:
                if (lines.size() > 2)
                    lines.removeAt(at);
            }
        }
        return lines.join('\n');
    }
};

// One generated repository and the path its followed file has at the end.
struct Generated {
    tavlon::testing::GitRepository repository;
    QByteArray followed;
};

void generate(Generator& g, Generated& made)
{
    QByteArray stream;
    QMap<QByteArray, QByteArray> files; // the main line's tree
    QByteArray followed = followedNames.at(g.pick(int(followedNames.size())));
    bool followedExists = false;
    int mark = 0;
    int mainTip = 0;
    qint64 time = 1700000000;

    const auto header = [&](const QByteArray& ref) {
        ++mark;
        time += 60 + g.pick(600);
        const QByteArray author = authors.at(g.pick(int(authors.size())));
        const QByteArray email = g.chance(10) ? QByteArray() : "a" + QByteArray::number(g.pick(5)) + "@example.com";
        QByteArray text = "commit " + ref + "\nmark :" + QByteArray::number(mark) + "\n";
        text += "author " + author + " <" + email + "> " + QByteArray::number(time) + " +0100\n";
        text += "committer Committer <c@example.com> " + QByteArray::number(time) + " +0000\n";
        return text + fastImportData(g.message());
    };
    const auto put = [&](const QByteArray& path, const QByteArray& bytes) {
        return "M 100644 inline " + fastImportPath(path) + "\n" + fastImportData(bytes);
    };

    const bool longHistory = g.chance(18);
    const int commits = longHistory ? 110 + g.pick(140) : 6 + g.pick(20);
    for (int i = 0; i < commits; ++i) {
        QByteArray commit = header("refs/heads/main");
        if (mainTip != 0)
            commit += "from :" + QByteArray::number(mainTip) + "\n";
        const int kind = !followedExists ? (g.chance(70) ? 0 : 5) : g.pick(10);
        if (!followedExists && kind == 0) { // added, or added again after a delete
            files[followed] = g.content();
            commit += put(followed, files[followed]);
            followedExists = true;
        } else if (kind == 0 || kind == 2) { // an edit
            files[followed] = g.edited(files[followed]);
            commit += put(followed, files[followed]);
        } else if (kind == 3 || kind == 4) { // a rename, with an edit or without
            QByteArray target = followedNames.at(g.pick(int(followedNames.size())));
            if (files.contains(target) || target == followed)
                target = "renamed-" + QByteArray::number(i) + ".txt";
            commit += "R " + fastImportPath(followed) + " " + fastImportPath(target) + "\n";
            files[target] = files.take(followed);
            followed = target;
            if (kind == 4) {
                files[followed] = g.edited(files[followed]);
                commit += put(followed, files[followed]);
            }
        } else if (kind == 6) { // a copy, then the original changes
            const QByteArray copy = "copy-" + QByteArray::number(i) + ".txt";
            commit += "C " + fastImportPath(followed) + " " + fastImportPath(copy) + "\n";
            files[copy] = files[followed];
            files[followed] = g.edited(files[followed]);
            commit += put(followed, files[followed]);
        } else if (kind == 7) { // deleted, to come back later
            commit += "D " + fastImportPath(followed) + "\n";
            files.remove(followed);
            followedExists = false;
        } else if (kind == 8) { // empty
        } else if (kind == 9 && mainTip != 0) { // a side line merged back
            const int fork = mainTip;
            QByteArray side = header("refs/heads/side") + "from :" + QByteArray::number(fork) + "\n";
            const QByteArray theirs = g.edited(files[followed]);
            side += put(followed, theirs);
            stream += side;
            const int sideTip = mark;
            commit = header("refs/heads/main") + "from :" + QByteArray::number(fork) + "\nmerge :"
                + QByteArray::number(sideTip) + "\n";
            files[followed] = g.chance(50) ? theirs : g.edited(theirs);
            commit += put(followed, files[followed]);
        } else { // only other files change
            const QByteArray other = otherNames.at(g.pick(int(otherNames.size())));
            files[other] = g.content();
            commit += put(other, files[other]);
        }
        stream += commit;
        mainTip = mark;
        if (longHistory && kind != 0 && g.chance(60)) { // interleave commits that leave the file alone
            QByteArray apart = header("refs/heads/main") + "from :" + QByteArray::number(mainTip) + "\n";
            const QByteArray other = otherNames.at(g.pick(int(otherNames.size())));
            files[other] = g.content();
            stream += apart + put(other, files[other]);
            mainTip = mark;
        }
    }
    if (!followedExists) {
        files[followed] = g.content();
        stream += header("refs/heads/main") + "from :" + QByteArray::number(mainTip) + "\n" + put(followed, files[followed]);
    }

    const QString file = made.repository.write(QStringLiteral(".git/import-stream"), stream);
    const GitRun imported = runGit(made.repository.path(), { QStringLiteral("fast-import"), QStringLiteral("--quiet") }, file);
    ASSERT_EQ(imported.status, 0) << imported.error.toStdString();
    made.repository.git({ QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("main") });
    made.followed = followed;
}

// Every field of a commit on one line, so a difference shows as text.
QString described(const GitCommit& commit)
{
    return QStringList { commit.sha, commit.shortSHA, commit.authorName, commit.authorEmail,
        QString::number(commit.authorDate.toSecsSinceEpoch()), commit.parents.join(QLatin1Char(',')), commit.subject,
        commit.body }
        .join(QStringLiteral(" | "));
}

QStringList described(const QList<GitCommit>& commits)
{
    QStringList lines;
    for (const GitCommit& commit : commits)
        lines.append(described(commit));
    return lines;
}

QStringList described(const BlameResult& blame)
{
    QStringList lines;
    for (const BlameLine& line : blame.lines)
        lines.append(line.sha + QLatin1Char(':') + QString::number(line.lineNumber));
    QList<GitCommit> values = blame.commits.values();
    for (GitCommit& commit : values) {
        // git dates lines not committed yet at the moment it runs: two runs may differ by a second.
        if (commit.sha == BlameLine::uncommittedSHA())
            commit.authorDate = {};
    }
    QStringList commits = described(values);
    commits.sort();
    return lines + commits;
}

// --- Plain readers of git's own output -------------------------------------------------------------

QList<GitCommit> gitFileHistory(const QString& repository, const QString& path)
{
    // The path names the one file, never a pattern. NUL ends every field: no message, name or
    // address holds one.
    const GitRun run = runGit(repository,
        { QStringLiteral("--literal-pathspecs"), QStringLiteral("log"), QStringLiteral("--follow"),
            QStringLiteral("--abbrev=8"), QStringLiteral("--format=%H%x00%h%x00%an%x00%ae%x00%at%x00%P%x00%s%x00%b%x00"), QStringLiteral("--"), path });
    EXPECT_EQ(run.status, 0) << run.error.toStdString();
    QList<QByteArray> fields = run.output.split('\0');
    QList<GitCommit> commits;
    for (qsizetype i = 0; i + 8 <= fields.size(); i += 8) {
        GitCommit commit;
        commit.sha = QString::fromLatin1(fields[i].trimmed());
        commit.shortSHA = QString::fromLatin1(fields[i + 1]);
        commit.authorName = QString::fromUtf8(fields[i + 2]);
        commit.authorEmail = QString::fromUtf8(fields[i + 3]);
        commit.authorDate = QDateTime::fromSecsSinceEpoch(fields[i + 4].toLongLong(), Qt::UTC);
        commit.parents = QString::fromLatin1(fields[i + 5]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        commit.subject = QString::fromUtf8(fields[i + 6]);
        commit.body = QString::fromUtf8(fields[i + 7]).trimmed();
        commits.append(commit);
    }
    return commits;
}

// "git blame --porcelain": a header "<hash> <original> <final> [<count>]", the commit's key lines
// at its first record, then the line itself after a tab.
BlameResult gitBlame(const QString& repository, const QString& path, const std::optional<QString>& revision)
{
    QStringList arguments { QStringLiteral("blame"), QStringLiteral("--porcelain") };
    if (revision)
        arguments << *revision;
    arguments << QStringLiteral("--") << path;
    const GitRun run = runGit(repository, arguments);
    EXPECT_EQ(run.status, 0) << run.error.toStdString();
    const QList<QByteArray> lines = run.output.split('\n');
    QMap<int, BlameLine> byLine;
    BlameResult result;
    qsizetype i = 0;
    while (i < lines.size() && !lines[i].isEmpty()) {
        const QList<QByteArray> head = lines[i++].split(' ');
        const QString sha = QString::fromLatin1(head.at(0));
        const int final = head.at(2).toInt();
        QHash<QByteArray, QByteArray> keys;
        while (i < lines.size() && !lines[i].startsWith('\t')) {
            const qsizetype space = lines[i].indexOf(' ');
            keys.insert(lines[i].left(space), space < 0 ? QByteArray() : lines[i].mid(space + 1));
            ++i;
        }
        ++i; // the line's text
        byLine.insert(final, { sha, final });
        if (!keys.isEmpty()) {
            GitCommit commit;
            commit.sha = sha;
            commit.shortSHA = sha.left(8);
            commit.authorName = QString::fromUtf8(keys.value("author"));
            QByteArray mail = keys.value("author-mail");
            if (mail.startsWith('<') && mail.endsWith('>'))
                mail = mail.mid(1, mail.size() - 2);
            commit.authorEmail = QString::fromUtf8(mail);
            commit.authorDate = QDateTime::fromSecsSinceEpoch(keys.value("author-time").toLongLong(), Qt::UTC);
            commit.subject = QString::fromUtf8(keys.value("summary"));
            result.commits.insert(sha, commit);
        }
    }
    EXPECT_EQ(byLine.isEmpty() ? 0 : byLine.lastKey(), byLine.size()) << "every line is described once";
    for (const BlameLine& line : byLine)
        result.lines.append(line);
    return result;
}

// Writes a file of the work tree under any name git allows (a leading ":" included).
void writeFile(const QString& repository, const QString& path, const QByteArray& bytes)
{
    QFile file(repository + QLatin1Char('/') + path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file.fileName()).absolutePath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Every page through the context, as the rail's "Load Earlier Commits" asks for them, until the
// context has no more; a bounded number of loads, so a history that never ends shows as a failure.
QList<GitCommit> loadAllPages(FileHistoryContext& context)
{
    context.loadIfNeeded();
    for (int load = 0; load < 12; ++load) {
        EXPECT_TRUE(tavlon::testing::waitUntil([&] { return !context.isLoading(); }, 60000));
        if (!context.hasMore())
            break;
        context.loadMore();
    }
    EXPECT_FALSE(context.hasMore());
    EXPECT_EQ(context.errorMessage(), std::nullopt);
    return context.commits();
}

void sweepOne(std::mt19937& random)
{
    Generator g(random);
    Generated made;
    generate(g, made);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString repository = made.repository.path();
    const QString path = QString::fromUtf8(made.followed);
    const GitFileLocation location { repository, path };
    SCOPED_TRACE(::testing::Message() << "followed file \"" << path.toStdString() << "\"");

    // The history, page by page, is git's log of the file, commit for commit and field for field.
    const QList<GitCommit> expected = gitFileHistory(repository, path);
    FileHistoryContext context(location, [](const FileHistoryLoad&) {});
    const QList<GitCommit> history = loadAllPages(context);
    ASSERT_EQ(described(history), described(expected));
    ASSERT_EQ(history, expected);

    // Each revision written out holds git's bytes at the file's path exactly, in folders of our own;
    // a commit that has no file at that path writes nothing.
    // A long history is sampled: its newest and oldest commits and a few between.
    const QString folder = FileHistoryContext::revisionFolder(location);
    QList<GitCommit> sampled = history;
    while (sampled.size() > 6)
        sampled.removeAt(1 + g.pick(int(sampled.size()) - 2));
    for (const GitCommit& commit : std::as_const(sampled)) {
        // "--" keeps a name with a wildcard from being read as a path pattern when the commit lacks it.
        const GitRun shown
            = runGit(repository, { QStringLiteral("show"), commit.sha + QLatin1Char(':') + path, QStringLiteral("--") });
        const std::optional<QString> written = context.materialize(commit.sha);
        ASSERT_EQ(written.has_value(), shown.status == 0) << commit.sha.toStdString();
        if (!written)
            continue;
        QFile file(*written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_EQ(file.readAll(), shown.output) << commit.sha.toStdString();
        EXPECT_EQ(modeOf(*written), mode_t(0600));
        EXPECT_EQ(modeOf(folder + commit.sha), mode_t(0700));
    }
    if (QFileInfo::exists(folder)) {
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        EXPECT_EQ(modeOf(FileHistoryContext::revisionRoot()), mode_t(0700));
        // The record names the file exactly, or nothing where a name would not read back whole.
        const bool recordable = !path.contains(QLatin1Char('\n')) && !path.endsWith(QLatin1Char('\r'));
        const QString revision = folder + history.front().sha + QLatin1Char('/') + location.fileName();
        const std::optional<GitFileLocation> recorded = FileHistoryContext::locationOfMaterialized(revision);
        EXPECT_EQ(recorded.has_value(), recordable);
        if (recorded)
            EXPECT_EQ(recorded->repository + QLatin1Char('|') + recorded->path, repository + QLatin1Char('|') + path);
    }

    // Blame at the newest commit, at one older commit that has the file, and of the working tree
    // with an edit not yet committed.
    QList<std::optional<QString>> revisions { QStringLiteral("HEAD") };
    const GitCommit& older = history.at(g.pick(int(history.size())));
    if (runGit(repository, { QStringLiteral("cat-file"), QStringLiteral("-e"), older.sha + QLatin1Char(':') + path })
            .status
        == 0)
        revisions.append(older.sha);
    QByteArray tree = runGit(repository, { QStringLiteral("show"), QStringLiteral("HEAD:") + path, QStringLiteral("--") }).output;
    if (g.chance(60)) {
        tree = "uncommitted first line\n" + tree + "\nuncommitted last line\n";
        writeFile(repository, path, tree);
    }
    revisions.append(std::nullopt);
    for (const std::optional<QString>& revision : revisions) {
        const auto blamed = GitBlame(repository).run(path, revision);
        ASSERT_TRUE(blamed.has_value()) << revision.value_or("working tree").toStdString();
        const BlameResult wanted = gitBlame(repository, path, revision);
        EXPECT_EQ(described(*blamed), described(wanted)) << revision.value_or("working tree").toStdString();
    }

    QDir(folder).removeRecursively();
}

// A runner that holds the next git command (or the next with a given argument) until released, so
// a test can act while the work that runs it is under way; every other command runs at once.
class HoldingRunner final : public ProcessRunner {
public:
    explicit HoldingRunner(QString argument = {})
        : argument_(std::move(argument))
    {
    }
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel = nullptr) override
    {
        std::unique_lock lock(mutex_);
        if (!holding_ || (!argument_.isEmpty() && !request.arguments.contains(argument_))) {
            lock.unlock();
            return SystemProcessRunner::shared().run(request, cancel);
        }
        holding_ = false; // only the one
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        lock.unlock();
        return SystemProcessRunner::shared().run(request, cancel);
    }
    int held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    QString argument_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = true;
    int held_ = 0;
    bool released_ = false;
};

} // namespace

TEST(FileHistorySweep, HistoryRevisionsAndBlameAgreeWithGit)
{
    tavlon::testing::sweepRepositories(20261217, 30, [](std::mt19937& random) { sweepOne(random); });
}

// A later page of a file whose commits lie among many that leave it alone begins right after the
// commits already held: git's own skip would count the others too and hand back commits held.
TEST(FileHistorySweep, PagesOfAFileAmongOtherCommitsJoinUp)
{
    tavlon::testing::GitRepository repository;
    QByteArray stream;
    for (int i = 1; i <= 400; ++i) {
        const bool touches = i % 3 == 0;
        const QByteArray message = (touches ? "f " : "other ") + QByteArray::number(i);
        stream += "commit refs/heads/main\ncommitter T <t@example.com> " + QByteArray::number(1700000000 + i) + " +0000\n";
        stream += fastImportData(message);
        stream += "M 100644 inline " + QByteArray(touches ? "f.txt" : "other.txt") + "\n"
            + fastImportData(QByteArray::number(i) + "\n");
    }
    const QString file = repository.write(QStringLiteral(".git/import-stream"), stream);
    ASSERT_EQ(runGit(repository.path(), { QStringLiteral("fast-import"), QStringLiteral("--quiet") }, file).status, 0);

    const QList<GitCommit> expected = gitFileHistory(repository.path(), QStringLiteral("f.txt"));
    ASSERT_EQ(expected.size(), 133);
    const auto second = GitCommitLog(repository.path()).fileHistory(QStringLiteral("f.txt"), 100, 100);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(described(*second), described(expected.mid(100)));

    FileHistoryContext context({ repository.path(), QStringLiteral("f.txt") }, [](const FileHistoryLoad&) {});
    EXPECT_EQ(described(loadAllPages(context)), described(expected));
}

// While a page loads, neither the rail's first load nor "Load Earlier Commits" starts another; a
// page that arrives after its context is gone changes nothing and presents nothing.
TEST(FileHistorySweep, APageHeldInGitStartsNoOtherAndOutlivesItsContext)
{
    tavlon::testing::GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\n");
    const QString first = repository.commitAll(QStringLiteral("first"));
    const GitFileLocation location { repository.path(), QStringLiteral("f.txt") };

    HoldingRunner runner(QStringLiteral("log"));
    int presented = 0;
    auto context = std::make_unique<FileHistoryContext>(location, [&](const FileHistoryLoad&) { ++presented; }, runner);
    int changes = 0;
    QObject::connect(context.get(), &FileHistoryContext::changed, [&] { ++changes; });
    context->loadIfNeeded();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return runner.held() == 1; }));
    context->loadIfNeeded();
    context->loadMore();
    EXPECT_TRUE(context->isLoading());
    runner.release();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return !context->isLoading(); }));
    EXPECT_EQ(runner.held(), 1);
    ASSERT_EQ(context->commits().size(), 1);
    EXPECT_EQ(context->commits().front().sha, first);

    HoldingRunner second(QStringLiteral("log"));
    context = std::make_unique<FileHistoryContext>(location, [&](const FileHistoryLoad&) { ++presented; }, second);
    context->loadIfNeeded();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return second.held() == 1; }));
    context.reset();
    second.release();
    // The page's work ends on the pool and queues its delivery; both have run past this point.
    tavlon::workPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(presented, 0);
    EXPECT_GE(changes, 2);
}

// The record beside a written-out revision names its file exactly, or nothing: a name with a line
// break (or a CR before the record's own LF) would read back as the location of another file.
TEST(FileHistorySweep, ARevisionsRecordNamesItsFileExactlyOrNothing)
{
    tavlon::testing::GitRepository repository;
    struct Case {
        QString path;
        bool recorded;
    };
    const Case cases[] = { { QStringLiteral("new\nline.txt"), false }, { QStringLiteral("ends in CR\r"), false },
        { QStringLiteral("dir/CR\rinside.txt"), true }, { QStringLiteral("-dash \"quoted\".txt"), true } };
    for (const Case& c : cases)
        repository.write(c.path, "text\n");
    // A file that the broken name's first line would name.
    repository.write(QStringLiteral("new"), "another file\n");
    const QString commit = repository.commitAll(QStringLiteral("files"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const GitFileLocation location { repository.path(), c.path };
        const std::optional<QString> written = FileHistoryContext::materialize(location, commit, SystemProcessRunner::shared());
        ASSERT_TRUE(written.has_value());
        const std::optional<GitFileLocation> recorded = FileHistoryContext::locationOfMaterialized(*written);
        EXPECT_EQ(recorded.has_value(), c.recorded);
        if (recorded)
            EXPECT_EQ(recorded->path, c.path);
        QDir(FileHistoryContext::revisionFolder(location)).removeRecursively();
    }
}

// Comparisons asked for one after another are presented in that order even when an earlier one's
// revision is still being written: the one asked for last is the one left showing, as when each was
// written before the next was asked for.
TEST(FileHistorySweep, ComparisonsArePresentedInTheOrderAskedWhileAnEarlierOneIsHeld)
{
    tavlon::testing::GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("f.txt"), "two\n");
    repository.commitAll(QStringLiteral("second"));
    const GitFileLocation location { repository.path(), QStringLiteral("f.txt") };
    QDir(FileHistoryContext::revisionFolder(location)).removeRecursively();
    const QList<GitCommit> commits = gitFileHistory(repository.path(), QStringLiteral("f.txt"));
    ASSERT_EQ(commits.size(), 2);
    const GitCommit& newer = commits[0];
    const GitCommit& older = commits[1];
    const FileHistoryContext::Comparison shown { repository.path() + QStringLiteral("/f.txt"),
        repository.path() + QStringLiteral("/f.txt"), SideOrigins::userNamed() };

    HoldingRunner runner; // holds the first git command: the writing of the first revision asked for
    QList<FileHistoryLoad> presented;
    FileHistoryContext context(location, [&](const FileHistoryLoad& load) { presented.append(load); }, runner);
    context.showRevision(older, FileHistoryContext::Side::a, shown, false);
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return runner.held() == 1; }));
    // In the window: the newer revision on B, its comparison with its parent's in a new tab, and
    // the changeset; each is ready long before the held one.
    context.showRevision(newer, FileHistoryContext::Side::b, shown, false);
    context.presentCompareWithPrevious(newer, true);
    context.openChangeset(newer);
    ASSERT_TRUE(tavlon::testing::waitUntil([] { return tavlon::workPool()->activeThreadCount() == 1; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(presented.isEmpty());

    runner.release();
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return presented.size() == 4; }));
    const auto sides = [](const FileHistoryLoad& load) {
        const auto* pair = load.request.as<ComparisonRequest::FileDiff>();
        return pair ? QStringList { FileHistoryContext::materializedSHA(pair->left).value_or(QStringLiteral("-")),
                          FileHistoryContext::materializedSHA(pair->right).value_or(QStringLiteral("-")) }
                    : QStringList { QStringLiteral("changes") };
    };
    EXPECT_EQ(sides(presented[0]), (QStringList { older.sha, "-" }));
    EXPECT_EQ(sides(presented[1]), (QStringList { "-", newer.sha }));
    EXPECT_EQ(sides(presented[2]), (QStringList { older.sha, newer.sha }));
    EXPECT_TRUE(presented[2].inNewTab);
    EXPECT_EQ(sides(presented[3]), QStringList { "changes" });
}

// A file's history is that file's alone, whatever its name holds: brackets, a star or a leading
// colon are no pattern and no magic of git's path patterns (git runs with literal path patterns).
TEST(FileHistorySweep, AHistoryNamesItsFileLiterally)
{
    tavlon::testing::GitRepository repository;
    const QString names[] = { QStringLiteral("a[1].txt"), QStringLiteral("a1.txt"), QStringLiteral(":foo"),
        QStringLiteral("foo"), QStringLiteral("st*r.txt"), QStringLiteral("stXXr.txt") };
    for (const QString& name : names) {
        writeFile(repository.path(), name, name.toUtf8() + "\n");
        repository.commitAll(name);
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto history = GitCommitLog(repository.path()).fileHistory(name);
        ASSERT_TRUE(history.has_value());
        QStringList subjects;
        for (const GitCommit& commit : *history)
            subjects.append(commit.subject);
        EXPECT_EQ(subjects, QStringList { name });
    }
}
