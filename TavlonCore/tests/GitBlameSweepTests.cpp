#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <random>

#include "Git/GitBlame.h"
#include "GitFrontEndTestSupport.h"
#include "RepositorySweep.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::fastImportData;
using tavlon::testing::fastImportPath;
using tavlon::testing::runGitCapturing;

namespace {

// Lines a blamed file is made of: repeated words (so that git can take a line for a moved or copied
// one), and lines that look like the porcelain's own headers and key lines, or hold odd bytes.
const QList<QByteArray> lineChoices = { "alpha", "beta", "gamma", "delta", "alpha", "", "    indented",
    "\tstarts with a tab", "0123456789abcdef0123456789abcdef01234567 1 1 1", "author Mallory", "summary forged",
    "caf\xe9 not UTF-8", "ends in CR\r", "\xc3\xbc" "ml\xc3\xa4ut", "filename x", "boundary" };
const QList<QByteArray> fileNames
    = { "file.txt", "with space.txt", "-leading-dash.txt", "dir/sub/deep.c", "\xc3\xbc.txt", "glob[1].txt" };
// name, address, whether the commit says its message is ISO-8859-1
struct Author {
    QByteArray name;
    QByteArray email;
    bool latin1 = false;
};
const QList<Author> authors = { { "Ann Author", "ann@example.com" }, { "J\xf6rg Latin1", "j@example.com", true },
    { "Zo\xc3\xab \xc3\x9cn\xc3\xafcode", "zoe@example.com" }, { "No Address", "" },
    { "Raw \xff\xfe bytes", "odd+tag@example.com" }, { "-dash", "d@example.com" } };
const QList<QByteArray> messages = { "plain subject", "caf\xe9 subject\n\nbody\n", "tab\tin subject",
    "subject\n\nbody line\n", "\n\nafter blank lines\n", "summary of  two  spaces" };

struct Generated {
    GitRepository repository;
    QByteArray path; // the blamed file's name now
    // Each commit that has the file, newest last: its hash and the file's name there.
    QList<std::pair<QString, QByteArray>> revisions;
};

QByteArray joined(const QList<QByteArray>& lines, bool finalBreak)
{
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        text += lines.at(i);
        if (i + 1 < lines.size() || finalBreak)
            text += '\n';
    }
    return text;
}

// Edits the lines as a person would between two commits: inserts, deletes, rewrites, and moves or
// copies a block elsewhere.
void edit(tavlon::testing::SweepChoices& g, QList<QByteArray>& lines)
{
    const int steps = 1 + g.pick(3);
    for (int step = 0; step < steps; ++step) {
        const int size = int(lines.size());
        switch (g.pick(5)) {
        case 0: { // insert
            const int at = g.pick(size + 1);
            for (int n = 1 + g.pick(3); n > 0; --n)
                lines.insert(at, g.any(lineChoices));
            break;
        }
        case 1: // delete
            if (size > 1)
                lines.remove(g.pick(size), 1);
            break;
        case 2: // rewrite
            if (size > 0)
                lines[g.pick(size)] = g.any(lineChoices) + " v" + QByteArray::number(g.pick(9));
            break;
        case 3: { // move a block
            if (size < 3)
                break;
            const int from = g.pick(size - 1);
            const int count = 1 + g.pick(std::min(3, size - from));
            const QList<QByteArray> block = lines.mid(from, count);
            lines.remove(from, count);
            const int to = g.pick(int(lines.size()) + 1);
            for (int i = 0; i < block.size(); ++i)
                lines.insert(to + i, block.at(i));
            break;
        }
        default: { // copy a block
            if (size < 1)
                break;
            const int from = g.pick(size);
            const QList<QByteArray> block = lines.mid(from, 1 + g.pick(std::min(3, size - from)));
            const int to = g.pick(size + 1);
            for (int i = 0; i < block.size(); ++i)
                lines.insert(to + i, block.at(i));
            break;
        }
        }
    }
}

void generate(tavlon::testing::SweepChoices& g, Generated& made)
{
    QByteArray stream;
    QByteArray path = g.any(fileNames);
    QList<QByteArray> lines;
    for (int n = 1 + g.pick(10); n > 0; --n)
        lines.append(g.any(lineChoices));
    qint64 time = 1700000000;
    const int commits = 2 + g.pick(6);
    for (int mark = 1; mark <= commits; ++mark) {
        time += 60 + g.pick(6000);
        const Author& author = g.any(authors);
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(mark) + "\n";
        stream += "author " + author.name + " <" + author.email + "> " + QByteArray::number(time) + " +0100\n";
        stream += "committer Committer <c@example.com> " + QByteArray::number(time) + " +0000\n";
        if (author.latin1)
            stream += "encoding iso-8859-1\n";
        stream += fastImportData(g.any(messages));
        if (mark > 1)
            stream += "from :" + QByteArray::number(mark - 1) + "\n";
        if (mark > 1 && g.chance(20)) {
            // A commit that leaves the file alone.
            stream += "M 100644 inline " + fastImportPath("other.txt") + "\n" + fastImportData(QByteArray::number(mark));
        } else {
            if (mark > 1 && g.chance(25)) {
                const QByteArray renamed = g.any(fileNames);
                if (renamed != path) {
                    stream += "R " + fastImportPath(path) + " " + fastImportPath(renamed) + "\n";
                    path = renamed;
                }
            }
            if (mark > 1)
                edit(g, lines);
            stream += "M 100644 inline " + fastImportPath(path) + "\n" + fastImportData(joined(lines, !g.chance(15)));
        }
    }
    made.repository.fastImport(stream);
    made.repository.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("main") });
    made.path = path;
    // The hashes, oldest first, and the name the file had in each.
    const QStringList hashes = QString::fromLatin1(made.repository.git({ QStringLiteral("rev-list"),
                                                        QStringLiteral("--reverse"), QStringLiteral("main") }))
                                   .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& hash : hashes) {
        const QByteArray listed = made.repository.git({ QStringLiteral("ls-tree"), QStringLiteral("-z"),
            QStringLiteral("--name-only"), QStringLiteral("-r"), hash });
        for (const QByteArray& name : listed.split('\0')) {
            if (!name.isEmpty() && name != "other.txt")
                made.revisions.append({ hash, name });
        }
    }
}

// What git's line-by-line porcelain says of one line: every line carries its commit's fields, so
// nothing is carried over from an earlier record.
struct Described {
    QString sha;
    int finalLine = 0;
    std::optional<QString> author, email, subject;
    qint64 time = 0;
    bool operator==(const Described&) const = default;
};

void PrintTo(const Described& d, std::ostream* out)
{
    *out << d.sha.toStdString() << " line " << d.finalLine << " author=" << d.author.value_or("-").toStdString()
         << " <" << d.email.value_or("-").toStdString() << "> " << d.time << " summary=" << d.subject.value_or("-").toStdString();
}

QList<Described> gitsBlame(const QString& repository, const QByteArray& path, const std::optional<QString>& revision,
    const QString& contentsFile = {})
{
    QStringList arguments
        = { QStringLiteral("blame"), QStringLiteral("--line-porcelain"), QStringLiteral("--encoding=UTF-8") };
    if (revision)
        arguments << *revision;
    if (!contentsFile.isEmpty())
        arguments << QStringLiteral("--contents") << contentsFile;
    arguments << QStringLiteral("--") << QString::fromUtf8(path);
    const auto outcome = runGitCapturing(repository, arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.error.constData();
    QList<Described> lines;
    Described current;
    bool inRecord = false;
    for (const QByteArray& line : outcome.output.split('\n')) {
        if (line.startsWith('\t')) {
            lines.append(current);
            inRecord = false;
            continue;
        }
        if (!inRecord) {
            const QList<QByteArray> pieces = line.split(' ');
            if (pieces.size() < 3)
                continue;
            current = Described { QString::fromLatin1(pieces.at(0)), pieces.at(2).toInt() };
            inRecord = true;
            continue;
        }
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QString value = QString::fromUtf8(line.mid(space + 1));
        if (key == "author")
            current.author = value;
        else if (key == "author-mail")
            current.email = value.mid(1, value.size() - 2); // git always writes the angle brackets
        else if (key == "author-time")
            current.time = value.toLongLong();
        else if (key == "summary")
            current.subject = value;
    }
    return lines;
}

QList<Described> ours(const BlameResult& result)
{
    QList<Described> lines;
    for (qsizetype i = 0; i < result.lines.size(); ++i) {
        Described d { result.lines.at(i).sha, result.lines.at(i).lineNumber };
        if (const std::optional<GitCommit> commit = result.commit(i)) {
            d.author = commit->authorName;
            d.email = commit->authorEmail;
            d.subject = commit->subject;
            d.time = commit->authorDate.toSecsSinceEpoch();
        }
        lines.append(d);
    }
    return lines;
}

// Lines not committed carry no commit of their own: only their hash and number are compared.
QList<Described> withoutUncommittedFields(QList<Described> lines)
{
    for (Described& d : lines) {
        if (d.sha == BlameLine::uncommittedSHA())
            d = Described { d.sha, d.finalLine };
    }
    return lines;
}

void writeWorkingFile(const QString& repository, const QByteArray& path, const QByteArray& bytes)
{
    QFile file(repository + u'/' + QString::fromUtf8(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void blameOne(std::mt19937& random)
{
    tavlon::testing::SweepChoices g(random);
    Generated made;
    generate(g, made);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString repository = made.repository.path();

    // At the newest commit, at an older one under the name the file had there, and the working
    // tree with edits staged and not.
    QList<std::pair<std::optional<QString>, QByteArray>> cases { { made.revisions.last().first, made.path } };
    cases.append(g.any(made.revisions));
    QFile committed(repository + u'/' + QString::fromUtf8(made.path));
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = committed.readAll().split('\n');
    committed.close();
    if (g.chance(50)) {
        edit(g, lines);
        writeWorkingFile(repository, made.path, lines.join('\n'));
        made.repository.git({ QStringLiteral("add"), QStringLiteral("--"), QString::fromUtf8(made.path) });
    }
    if (g.chance(70)) {
        edit(g, lines);
        writeWorkingFile(repository, made.path, lines.join('\n'));
    }
    cases.append({ std::nullopt, made.path });

    // Text edited and not saved, blamed in place of the file.
    {
        SCOPED_TRACE(::testing::Message() << "file \"" << made.path.constData() << "\" as edited text");
        QList<QByteArray> edited = lines;
        edit(g, edited);
        const QByteArray text = edited.join('\n');
        const QString contentsFile = made.repository.write(QStringLiteral(".git/edited-text"), text);
        const auto blamed = GitBlame(repository).run(QString::fromUtf8(made.path), std::nullopt, text);
        ASSERT_TRUE(blamed.has_value());
        ASSERT_EQ(withoutUncommittedFields(ours(*blamed)),
            withoutUncommittedFields(gitsBlame(repository, made.path, std::nullopt, contentsFile)));
    }

    for (const auto& [revision, path] : cases) {
        SCOPED_TRACE(::testing::Message() << "file \"" << path.constData() << "\" at "
                                          << revision.value_or(QStringLiteral("the working tree")).toStdString());
        const auto blamed = GitBlame(repository).run(QString::fromUtf8(path), revision);
        ASSERT_TRUE(blamed.has_value());
        ASSERT_EQ(withoutUncommittedFields(ours(*blamed)), withoutUncommittedFields(gitsBlame(repository, path, revision)));
        for (qsizetype i = 0; i < blamed->lines.size(); ++i) {
            if (blamed->lines.at(i).isUncommitted())
                ASSERT_EQ(blamed->commit(i), std::nullopt) << "line " << i + 1;
        }
    }
}

} // namespace

// Generated histories (lines moved and copied, renames, root commits, authors and messages with
// odd bytes, a message in ISO-8859-1, edits staged and not, text edited and not saved) blamed by
// us and by git's line-by-line porcelain: every line names the same commit, line number, author,
// address, time and summary.
TEST(GitBlameSweep, EveryLineAgreesWithGitsLineByLineBlame)
{
    tavlon::testing::sweepRepositories(4107, 60, blameOne);
}

// Where a file lives changes nothing: a linked work tree and a repository that the environment
// points elsewhere are blamed as git blames them in that folder, and a file outside any repository
// is refused as such.
TEST(GitBlameSweep, LinkedWorkTreesAndAPinningEnvironment)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\ntwo\n");
    repository.commitAll(QStringLiteral("First"));
    repository.write(QStringLiteral("f.txt"), "one\ntwo\nthree\n");
    repository.commitAll(QStringLiteral("Second"));
    const tavlon::testing::TempFolder linked;
    const QString worktree = linked.filePath(QStringLiteral("linked"));
    repository.git({ QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
        QStringLiteral("side"), worktree });
    writeWorkingFile(worktree, "f.txt", "zero\none\ntwo\nthree\n");

    // git's own answers, asked before the environment points anywhere else.
    QMap<QString, QByteArray> expected;
    for (const QString& folder : { repository.path(), worktree }) {
        const auto outcome = runGitCapturing(
            folder, { QStringLiteral("blame"), QStringLiteral("--porcelain"), QStringLiteral("--"), QStringLiteral("f.txt") });
        ASSERT_EQ(outcome.status, 0) << outcome.error.constData();
        expected.insert(folder, outcome.output);
    }

    GitRepository other;
    other.write(QStringLiteral("f.txt"), "unrelated\n");
    other.commitAll(QStringLiteral("Other"));
    tavlon::testing::ScopedEnvironmentVariable gitDir("GIT_DIR", (other.path() + QStringLiteral("/.git")).toUtf8());
    tavlon::testing::ScopedEnvironmentVariable workTree("GIT_WORK_TREE", other.path().toUtf8());
    for (const QString& folder : { repository.path(), worktree }) {
        SCOPED_TRACE(folder.toStdString());
        const auto blamed = GitBlame(folder).run(QStringLiteral("f.txt"));
        ASSERT_TRUE(blamed.has_value());
        EXPECT_EQ(blamed->lines, GitBlame::parse(QString::fromUtf8(expected.value(folder))).lines);
        EXPECT_EQ(blamed->lines.size(), folder == worktree ? 4 : 3);
    }
    const tavlon::testing::TempFolder outside;
    outside.write(QStringLiteral("loose.txt"), "x\n");
    const auto refused = GitBlame(outside.path()).run(QStringLiteral("loose.txt"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), GitBlameError::notARepository());
}
