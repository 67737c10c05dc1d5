/*
 * Checks blame from two sides. The repository tests run git and compare the result with the same
 * command's answer in another output form, while the parser tests hand GitBlame::parse porcelain
 * text written in place, which allows input that git itself would not write. A result is read by
 * index from zero, but BlameLine carries git's line number from one, so lines[2] has number 3.
 */
#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include "Git/GitBlame.h"
#include "GitFrontEndTestSupport.h"
#include "TestSupport.h"

using namespace tavlon;

namespace tavlon {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// BlameLine. In an unnamed namespace it would not be found and a failed comparison would not print
// hash and number.
void PrintTo(const BlameLine& line, std::ostream* out)
{
    *out << line.sha.toStdString() << ":" << line.lineNumber;
}
} // namespace tavlon
using tavlon::testing::GitRepository;
using tavlon::testing::RecordingRunner;
using tavlon::testing::TempFolder;

namespace {

// git's own answer in another output form: "<40-hex hash> <final line>) content" per line.
QList<BlameLine> referenceBlame(const GitRepository& repository, const QStringList& revisionAndPath)
{
    // Serves as the expected value for the tests that run git. It never goes through
    // GitBlame::parse, so an error in the parser cannot appear on both sides of a comparison.
    QList<BlameLine> lines;
    // The pattern below depends on these options: -l prints the whole hash, -s leaves out author
    // and date, and -n adds the original line number. Without --root git marks lines of the root
    // commit with a caret before the hash, and those would not match.
    const QString output
        = QString::fromUtf8(repository.git(QStringList { QStringLiteral("blame"), QStringLiteral("-l"),
                                               QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("--root") }
            + revisionAndPath));
    // The optional group steps over the original line number, so the second capture is the final
    // one: "<hash> 1 3) gamma" gives 3.
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-f]{40}) +(?:\\S+ +)?(\\d+)\\)"));
    // Skipping empty parts drops only the piece after the last newline. A blank line of the file
    // still has its hash and number in front.
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(line);
        // This does not stop the loop. A line that fails to match is still appended, with an empty
        // hash and number 0, so the caller's comparison fails as well.
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        lines.append({ match.captured(1), match.captured(2).toInt() });
    }
    return lines;
}

// Two commits and one unsaved edit give each line a known owner: alpha and gamma belong to first,
// BETA to second, and the fourth line to no commit. The folder and the space in the path check
// that it reaches git as one argument.
struct BlameFixture {
    GitRepository repository;
    QString first, second;

    BlameFixture()
    {
        repository.write(QStringLiteral("dir/file name.txt"), "alpha\nbeta\ngamma\n");
        first = repository.commitAll(QStringLiteral("First version"));
        repository.write(QStringLiteral("dir/file name.txt"), "alpha\nBETA\ngamma\n");
        second = repository.commitAll(QStringLiteral("Shout beta"));
        // Has to come after the last commitAll, or the fourth line would belong to a commit.
        repository.write(QStringLiteral("dir/file name.txt"), "alpha\nBETA\ngamma\nnot committed\n");
    }
};

} // namespace

TEST(GitBlame, WorkingTreeBlameEqualsGitsAndDescribesItsCommits)
{
    BlameFixture fixture;
    const auto blame = GitBlame(fixture.repository.path()).run(QStringLiteral("dir/file name.txt"));
    ASSERT_TRUE(blame.has_value());

    QList<BlameLine> expected
        = referenceBlame(fixture.repository, { QStringLiteral("--"), QStringLiteral("dir/file name.txt") });
    EXPECT_EQ(blame->lines, expected);
    // Stops the test here if the count is wrong, since the indexing below would run past the end
    // of the list.
    ASSERT_EQ(blame->lines.size(), 4);
    EXPECT_EQ(blame->lines[0], (BlameLine { fixture.first, 1 }));
    EXPECT_EQ(blame->lines[1], (BlameLine { fixture.second, 2 }));
    EXPECT_TRUE(blame->lines[3].isUncommitted());
    EXPECT_EQ(blame->lines[3].lineNumber, 4);
    // The line exists but has no commit to describe, so the answer is empty, just as for an index
    // out of range.
    EXPECT_EQ(blame->commit(3), std::nullopt);

    // The first commit owns two lines and is described once.
    const std::optional<GitCommit> commit = blame->commit(2);
    ASSERT_TRUE(commit.has_value());
    EXPECT_EQ(blame->commit(0), commit);
    EXPECT_EQ(commit->sha, fixture.first);
    EXPECT_EQ(commit->shortSHA, fixture.first.left(8));
    EXPECT_EQ(commit->authorName, QStringLiteral("Test Author"));
    EXPECT_EQ(commit->authorEmail, QStringLiteral("author@example.com"));
    EXPECT_EQ(commit->subject, QStringLiteral("First version"));
    EXPECT_TRUE(commit->body.isEmpty());
    EXPECT_TRUE(commit->parents.isEmpty());
    // The time is asked of git, so the test does not depend on when or how the fixture's commits
    // are dated.
    const qint64 seconds
        = fixture.repository
              .git({ QStringLiteral("show"), QStringLiteral("-s"), QStringLiteral("--format=%at"), fixture.first })
              .trimmed()
              .toLongLong();
    EXPECT_EQ(commit->authorDate, QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
    EXPECT_TRUE(blame->commits.contains(fixture.second));
}

TEST(GitBlame, BlameAtARevisionResolvesItFirst)
{
    BlameFixture fixture;
    RecordingRunner runner;
    const auto blame = GitBlame(fixture.repository.path(), runner)
                           .run(QStringLiteral("dir/file name.txt"), QStringLiteral("HEAD~1"));
    ASSERT_TRUE(blame.has_value());
    EXPECT_EQ(blame->lines, (QList<BlameLine> { { fixture.first, 1 }, { fixture.first, 2 }, { fixture.first, 3 } }));
    EXPECT_EQ(blame->lines,
        referenceBlame(
            fixture.repository, { fixture.first, QStringLiteral("--"), QStringLiteral("dir/file name.txt") }));
    // The last recorded call is the blame itself. It must carry the full hash in place of HEAD~1,
    // and the path must follow "--" so that git cannot take it for a revision or an option.
    EXPECT_EQ(runner.gitArguments().last(),
        (QStringList { QStringLiteral("blame"), QStringLiteral("--porcelain"), QStringLiteral("--encoding=UTF-8"),
            fixture.first, QStringLiteral("--"),
            QStringLiteral("dir/file name.txt") }));
}

TEST(GitBlame, RefusalsAreGitFailures)
{
    BlameFixture fixture;
    TempFolder elsewhere;
    const GitBlame blame(fixture.repository.path());

    const auto untracked = blame.run(QStringLiteral("no such file"));
    ASSERT_FALSE(untracked.has_value());
    EXPECT_EQ(untracked.error().kind, GitBlameError::Kind::gitFailed);
    EXPECT_FALSE(untracked.error().standardError.isEmpty());

    // The fixture has two commits, so HEAD~5 reaches past the root and names nothing.
    const auto notInRevision = blame.run(QStringLiteral("dir/file name.txt"), QStringLiteral("HEAD~5"));
    ASSERT_FALSE(notInRevision.has_value());
    EXPECT_EQ(notInRevision.error().kind, GitBlameError::Kind::gitFailed);

    // A revision from outside that reads as an option is refused, and writes nothing.
    const QString trap = elsewhere.filePath(QStringLiteral("written"));
    const auto option = blame.run(QStringLiteral("dir/file name.txt"), QStringLiteral("--output=") + trap);
    ASSERT_FALSE(option.has_value());
    EXPECT_EQ(option.error().kind, GitBlameError::Kind::gitFailed);
    // Both spellings are looked for, because a revision resolved with the suffix "^{commit}" would
    // carry that suffix into the file name if git took the text as an option.
    EXPECT_FALSE(QFileInfo::exists(trap));
    EXPECT_FALSE(QFileInfo::exists(trap + QStringLiteral("^{commit}")));
}

TEST(GitBlame, EmptyFileHasNoLinesAndNoCommits)
{
    GitRepository repository;
    repository.write(QStringLiteral("empty"), QByteArray());
    repository.commitAll(QStringLiteral("Empty"));
    const auto blame = GitBlame(repository.path()).run(QStringLiteral("empty"));
    ASSERT_TRUE(blame.has_value());
    // A file without lines is a success with an empty result, distinct from the failures above.
    EXPECT_TRUE(blame->lines.isEmpty());
    EXPECT_TRUE(blame->commits.isEmpty());
}

TEST(GitBlameParser, HeadersKeyLinesAndContent)
{
    const QString a(40, u'a');
    const QString b = QStringLiteral("0123456789ABCDEFabcdef0123456789abcdef01");
    const QString porcelain = a
        + QStringLiteral(" 1 1 2\n"
                         "author Ann Author\n"
                         "author-mail <ann@example.com>\n"
                         "author-time 1700000000\n"
                         "summary A summary with  spaces\n"
                         "filename f\n"
                         "\tfirst line\n")
        + a
        + QStringLiteral(" 2 2\n"
                         "\t")
        + b + QStringLiteral(" 9 9 1\n") // content that looks like a header
        + b
        + QStringLiteral("  7  +3 \n"
                         "author-mail plain@example.com\n"
                         "author-time soon\n"
                         "author Bea\n"
                         "author Bea Later\n"
                         " leading space is no key\n"
                         "boundary\n"
                         "\tthird line\n");

    const BlameResult result = GitBlame::parse(porcelain);
    EXPECT_EQ(result.lines, (QList<BlameLine> { { a, 1 }, { a, 2 }, { b, 3 } }));
    ASSERT_EQ(result.commits.size(), 2);
    const GitCommit ann = result.commits.value(a);
    EXPECT_EQ(ann.authorName, QStringLiteral("Ann Author"));
    EXPECT_EQ(ann.authorEmail, QStringLiteral("ann@example.com"));
    EXPECT_EQ(ann.authorDate, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(ann.subject, QStringLiteral("A summary with  spaces"));
    EXPECT_EQ(ann.shortSHA, QStringLiteral("aaaaaaaa"));
    const GitCommit bea = result.commits.value(b);
    // When a key comes twice, the later value replaces the earlier one.
    EXPECT_EQ(bea.authorName, QStringLiteral("Bea Later"));
    EXPECT_EQ(bea.authorEmail, QStringLiteral("plain@example.com"));
    // A time that is not a number falls back to the start of the epoch, and the record's other
    // keys are kept.
    EXPECT_EQ(bea.authorDate, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(bea.subject, QString());

    EXPECT_EQ(result.line(-1), std::nullopt);
    // With three lines the last index is 2, so 3 is the first one past the end.
    EXPECT_EQ(result.line(3), std::nullopt);
    EXPECT_EQ(result.line(2), (BlameLine { b, 3 }));
    EXPECT_EQ(result.commit(-1), std::nullopt);
    EXPECT_EQ(result.commit(3), std::nullopt);
    EXPECT_EQ(result.commit(1), ann);
}

TEST(GitBlameParser, MalformedHeadersAreNotHeaders)
{
    const QString good(40, u'c');
    struct Case {
        const char* name;
        QString text;
        QList<BlameLine> lines;
        qsizetype commits;
    };
    // Slots that no header fills hold this hash with line number 0.
    const QString zeros = BlameLine::uncommittedSHA();
    const Case cases[] = {
        { "empty output", QString(), {}, 0 },
        { "39 characters", QString(39, u'c') + QStringLiteral(" 1 1\nauthor X\n"), {}, 0 },
        { "41 characters", QString(41, u'c') + QStringLiteral(" 1 1\nauthor X\n"), {}, 0 },
        { "not hexadecimal", QString(39, u'c') + QStringLiteral("g 1 1\nauthor X\n"), {}, 0 },
        { "third piece not a number", good + QStringLiteral(" 1 x\nauthor X\n"), {}, 0 },
        { "third piece missing", good + QStringLiteral(" 1\nauthor X\n"), {}, 0 },
        { "a sign without digits", good + QStringLiteral(" 1 +\n"), {}, 0 },
        { "a gap left uncommitted", good + QStringLiteral(" 1 3\n\tcontent\n"),
            { { zeros, 0 }, { zeros, 0 }, { good, 3 } }, 0 },
        { "zero and negative lines fill nothing", good + QStringLiteral(" 1 0\n") + good + QStringLiteral(" 1 -2\n"),
            {}, 0 },
        { "a later record for a line wins",
            good + QStringLiteral(" 1 1\n") + QString(40, u'd') + QStringLiteral(" 1 1\n"),
            { { QString(40, u'd'), 1 } }, 0 },
        { "key lines after content and a broken header are ignored",
            good + QStringLiteral(" 1 1\n\tx\n") + QString(39, u'c') + QStringLiteral(" 1 2\nauthor Nobody\n"),
            { { good, 1 } }, 0 },
        { "a line number beyond the output does not size the result",
            good + QStringLiteral(" 1 2000000000\nauthor X\n"), { { zeros, 0 }, { zeros, 0 }, { zeros, 0 } }, 1 },
        { "a line number beyond 64 bits is no number", good + QStringLiteral(" 1 99999999999999999999\n"), {}, 0 },
    };
    for (const Case& test : cases) {
        const BlameResult result = GitBlame::parse(test.text);
        // Both checks let the loop go on, so one run reports every failing case, each by its name.
        EXPECT_EQ(result.lines, test.lines) << test.name;
        EXPECT_EQ(result.commits.size(), test.commits) << test.name;
    }
}

TEST(BlameLine, UncommittedIsFortyZeros)
{
    // The zeros are written out so that the function is not checked against itself.
    EXPECT_EQ(BlameLine::uncommittedSHA(), QStringLiteral("0000000000000000000000000000000000000000"));
    // The inner parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_TRUE((BlameLine { QString(40, u'0'), 3 }.isUncommitted()));
    EXPECT_FALSE((BlameLine { QString(39, u'0'), 3 }.isUncommitted()));

    // git describes uncommitted lines with a record of their own; that entry is never a line's commit.
    const QString porcelain = QString(40, u'0') + QStringLiteral(" 1 1 1\nauthor Not Committed Yet\n\tedit\n");
    const BlameResult result = GitBlame::parse(porcelain);
    // The record stays in commits under the zero hash, so code that goes through that map directly
    // will meet it. Only commit() leaves it out.
    EXPECT_TRUE(result.commits.contains(QString(40, u'0')));
    ASSERT_TRUE(result.line(0).has_value());
    EXPECT_TRUE(result.line(0)->isUncommitted());
    EXPECT_EQ(result.commit(0), std::nullopt);
}
