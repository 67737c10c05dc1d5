#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <limits>

#include "Git/GitHunk.h"

using namespace tavlon;

namespace {

const QByteArray fileHeader = "diff --git a/f.txt b/f.txt\n"
                              "index 1111111..2222222 100644\n"
                              "--- a/f.txt\n"
                              "+++ b/f.txt\n";

GitLineRange range(qint64 lower, qint64 upper)
{
    return { lower, upper };
}

} // namespace

TEST(GitPatchHeader, ReadsRangesFromHeaderLines)
{
    struct Case {
        const char16_t* line;
        GitLineRange oldRange;
        GitLineRange newRange;
    };
    const qint64 maximum = std::numeric_limits<qint64>::max();
    const Case cases[] = {
        { u"@@ -3,4 +3,5 @@", range(3, 7), range(3, 8) },
        { u"@@ -10,2 +12,3 @@ int main(void)", range(10, 12), range(12, 15) },
        { u"@@ -1 +1 @@", range(1, 2), range(1, 2) }, // counts omitted: one line each
        { u"@@ -0,0 +1,3 @@", range(0, 0), range(1, 4) }, // a new file
        { u"@@ -5,2 +4,0 @@", range(5, 7), range(4, 4) }, // all lines removed
        { u"@@ -7, +7,x @@", range(7, 8), range(7, 8) }, // trailing comma, count not a number
        { u"@@ -a,3 +b @@", range(0, 3), range(0, 1) }, // start not a number
        { u"@@  -3,4   +3,5  @@", range(3, 7), range(3, 8) }, // runs of blanks
        { u"@@@ -1,2 -1,2 +1,3 @@@", range(0, 0), range(0, 0) }, // combined diff
        { u"diff --git a/x b/x", range(0, 0), range(0, 0) }, // not a header at all
        { u"@@ -1,2", range(0, 0), range(0, 0) }, // too few pieces
        { u"", range(0, 0), range(0, 0) }, { u"@@ -1,-3 +2,3 @@", range(1, 1), range(2, 5) }, // negative count: empty
        { u"@@ -9223372036854775806,5 +1 @@", range(maximum - 1, maximum), range(1, 2) }, // no overflow
    };
    for (const Case& c : cases) {
        const auto [oldRange, newRange] = GitPatch::parseHunkHeader(c.line);
        EXPECT_EQ(oldRange, c.oldRange) << QString::fromUtf16(c.line).toStdString();
        EXPECT_EQ(newRange, c.newRange) << QString::fromUtf16(c.line).toStdString();
    }
}

TEST(GitPatchParse, DiffsWithoutHunksGiveNone)
{
    EXPECT_TRUE(GitPatch::parse({}).isEmpty());
    EXPECT_TRUE(
        GitPatch::parse("diff --git a/b.png b/b.png\nindex 1..2 100644\nBinary files a/b.png and b/b.png differ\n")
            .isEmpty());
    EXPECT_TRUE(GitPatch::parse("diff --git a/s b/s\nold mode 100644\nnew mode 100755\n").isEmpty());
}

TEST(GitPatchParse, EveryHunkCarriesTheFileHeaderAndItsOwnLinesOnly)
{
    const QByteArray first = "@@ -1,3 +1,3 @@ intro\n a\n-b\n+B\n c\n";
    const QByteArray second = "@@ -10,2 +10,3 @@\n j\n+k\n l\n";
    const QByteArray third = "@@ -20 +21 @@\n-t\n+T\n\\ No newline at end of file\n";
    const QList<GitHunk> hunks = GitPatch::parse(fileHeader + first + second + third);

    ASSERT_EQ(hunks.size(), 3);
    EXPECT_EQ(hunks[0].id, 0);
    EXPECT_EQ(hunks[1].id, 1);
    EXPECT_EQ(hunks[2].id, 2);
    EXPECT_EQ(hunks[0].patchText, fileHeader + first);
    EXPECT_EQ(hunks[1].patchText, fileHeader + second);
    // The marker for a missing final newline stays with the change it qualifies.
    EXPECT_EQ(hunks[2].patchText, fileHeader + third);
    for (const GitHunk& hunk : hunks)
        EXPECT_EQ(hunk.patchText.count("\n@@"), 1);

    EXPECT_EQ(hunks[0].header, QStringLiteral("@@ -1,3 +1,3 @@ intro"));
    EXPECT_EQ(hunks[0].oldRange, range(1, 4));
    EXPECT_EQ(hunks[1].newRange, range(10, 13));
    EXPECT_EQ(hunks[2].oldRange, range(20, 21));
    EXPECT_EQ(hunks[2].newRange, range(21, 22));
}

TEST(GitPatchParse, KeepsLineEndingsAndBytesExactly)
{
    // Carriage returns stay inside the lines; the header loses only its line break.
    const QByteArray crlf = "@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+c\r\n@@ -9 +9 @@\r\n-y\r\n+z";
    const QList<GitHunk> hunks = GitPatch::parse(fileHeader + crlf);
    ASSERT_EQ(hunks.size(), 2);
    EXPECT_EQ(hunks[0].header, QStringLiteral("@@ -1,2 +1,2 @@"));
    EXPECT_EQ(hunks[0].patchText, fileHeader + "@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+c\r\n");
    // Text without a final line feed: the last hunk ends without one as well.
    EXPECT_EQ(hunks[1].patchText, fileHeader + "@@ -9 +9 @@\r\n-y\r\n+z");

    // Bytes that are not UTF-8 survive unchanged; only the header is decoded.
    const QByteArray latin1 = "@@ -1 +1 @@\n-cafe\n+caf\xE9\n";
    const QList<GitHunk> bytes = GitPatch::parse(fileHeader + latin1);
    ASSERT_EQ(bytes.size(), 1);
    EXPECT_EQ(bytes[0].patchText, fileHeader + latin1);
}

TEST(GitPatchParse, UnreadableHeaderStillGivesACompleteHunk)
{
    const QByteArray text = "@@ nonsense\n+x\n";
    const QList<GitHunk> hunks = GitPatch::parse(text);
    ASSERT_EQ(hunks.size(), 1);
    EXPECT_EQ(hunks[0].oldRange, range(0, 0));
    EXPECT_EQ(hunks[0].newRange, range(0, 0));
    EXPECT_EQ(hunks[0].patchText, text); // no file header before the first "@@"
}
