#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <atomic>
#include <iostream>
#include <map>
#include <random>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include "Git/GitPathBytes.h"
#include "Review/PairsManifest.h"
#include "Review/PairsReviewScanner.h"
#include "Review/PatchReview.h"
#include "BuildLocations.h"
#include "TestSupport.h"

using namespace tavlon;
using Status = UnifiedDiffPatch::File::Status;

namespace {

QString lines(std::initializer_list<const char*> list)
{
    QStringList all;
    for (const char* line : list)
        all.append(QString::fromUtf8(line));
    return all.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString describe(const UnifiedDiffPatch::File& file)
{
    static const char* names[] = { "added", "deleted", "modified", "renamed" };
    QString text = QStringLiteral("%1 %2<-%3").arg(QString::fromLatin1(names[int(file.status)]), file.path, file.oldPath);
    if (file.status == Status::renamed)
        text += QStringLiteral(" from ") + file.renamedFrom;
    text += QStringLiteral(" hunks:%1").arg(file.hunks.size());
    if (file.isBinary)
        text += QStringLiteral(" binary");
    if (file.isListedOnly)
        text += QStringLiteral(" listed-only");
    if (file.oldEndsWithoutNewline)
        text += QStringLiteral(" old-no-newline");
    if (file.newEndsWithoutNewline)
        text += QStringLiteral(" new-no-newline");
    return text;
}

QStringList describe(const QString& patch)
{
    QStringList files;
    for (const UnifiedDiffPatch::File& file : parseUnifiedDiff(patch).files)
        files.append(describe(file));
    return files;
}

} // namespace

TEST(UnifiedDiffPatch, ReadsTheFilesOfEveryKindOfDiff)
{
    struct Case {
        const char* name;
        QString patch;
        QStringList files;
    };
    const Case cases[] = {
        { "git diff of a modified file",
            lines({ "diff --git a/src/x.c b/src/x.c", "index 1..2 100644", "--- a/src/x.c", "+++ b/src/x.c", "@@ -1,2 +1,2 @@",
                " a", "-b", "+c" }),
            { "modified src/x.c<-src/x.c hunks:1" } },
        { "added and deleted",
            lines({ "--- /dev/null", "+++ b/new.txt", "@@ -0,0 +1 @@", "+n", "--- a/old.txt", "+++ /dev/null", "@@ -1 +0,0 @@",
                "-o" }),
            { "added new.txt<-new.txt hunks:1", "deleted old.txt<-old.txt hunks:1" } },
        { "a pure rename",
            lines({ "diff --git a/a.txt b/b.txt", "similarity index 100%", "rename from a.txt", "rename to b.txt" }),
            { "renamed b.txt<-a.txt from a.txt hunks:0" } },
        { "diff -u with time stamps",
            lines({ "--- old/f.txt\t2024-01-01 10:00:00", "+++ old/f.txt\t2024-01-02", "@@ -1 +1 @@", "-a", "+b" }),
            { "modified old/f.txt<-old/f.txt hunks:1" } },
        { "two plain diffs in a row",
            lines({ "--- a/one", "+++ b/one", "@@ -1 +1 @@", "-a", "+b", "--- a/two", "+++ b/two", "@@ -1 +1 @@", "-c", "+d" }),
            { "modified one<-one hunks:1", "modified two<-two hunks:1" } },
        { "no newline on both sides",
            lines({ "--- a/f", "+++ b/f", "@@ -1 +1 @@", "-a", "\\ No newline at end of file", "+b",
                "\\ No newline at end of file" }),
            { "modified f<-f hunks:1 old-no-newline new-no-newline" } },
        { "a truncated hunk keeps its lines; the next file starts",
            lines({ "diff --git a/p b/p", "--- a/p", "+++ b/p", "@@ -1,5 +1,5 @@", " a", "diff --git a/q b/q", "--- a/q", "+++ b/q",
                "@@ -1 +1 @@", "-x", "+y" }),
            { "modified p<-p hunks:1", "modified q<-q hunks:1" } },
        { "binary after a git header", lines({ "diff --git a/i.png b/i.png", "Binary files a/i.png and b/i.png differ" }),
            { "modified i.png<-i.png hunks:0 binary" } },
        { "binary as diff -r writes it, without a header", lines({ "Binary files a/i.png and b/i.png differ" }),
            { "modified i.png<-i.png hunks:0 binary" } },
        { "a commit message alone", lines({ "commit abc", "Author: me", "", "    Fix things" }), {} },
        { "quoted paths", lines({ "--- \"a/dir/na\\tme.txt\"", "+++ \"b/dir/na\\tme.txt\"", "@@ -1 +1 @@", "-a", "+b" }),
            { "modified dir/na\tme.txt<-dir/na\tme.txt hunks:1" } },
        { "a move between folders of the trees stays a rename",
            lines({ "--- a/g", "+++ b/g", "@@ -1 +1 @@", "-x", "+y", "--- a/x/f", "+++ b/y/f", "@@ -1 +1 @@", "-x", "+y" }),
            { "modified g<-g hunks:1", "renamed y/f<-x/f from x/f hunks:1" } },
        { "names diff wrote without quoting them",
            lines({ "--- old/dir \u00FC/with space \u00E9.txt\t2024-01-01 10:00:00.000000000 +0000",
                "+++ new/dir \u00FC/with space \u00E9.txt\t2024-01-01 10:00:01.000000000 +0000", "@@ -1 +1 @@", "-x", "+y" }),
            { "modified dir \u00FC/with space \u00E9.txt<-dir \u00FC/with space \u00E9.txt hunks:1" } },
        { "two files of different names",
            lines({ "--- foo.c\t2024-01-01 10:00:00.000000000 +0000", "+++ bar.c\t2024-01-02 10:00:00.000000000 +0000",
                "@@ -1 +1 @@", "-x", "+y" }),
            { "renamed bar.c<-foo.c from foo.c hunks:1" } },
        { "diff -N's epoch in other zones marks the missing side; a real empty file is modified",
            lines({ "diff -ruN old/n.txt new/n.txt", "--- old/n.txt\t1970-01-01 01:00:00.000000000 +0100",
                "+++ new/n.txt\t2024-01-01 10:00:00.000000000 +0100", "@@ -0,0 +1 @@", "+n", "diff -ruN old/o.txt new/o.txt",
                "--- old/o.txt\t2024-01-01 10:00:00 -0500", "+++ new/o.txt\t1969-12-31 19:00:00 -0500", "@@ -1 +0,0 @@", "-o",
                "diff -ruN old/e.txt new/e.txt", "--- old/e.txt\t2024-01-01 10:00:00.000000000 +0000",
                "+++ new/e.txt\t2024-01-01 10:00:01.000000000 +0000", "@@ -0,0 +1 @@", "+e" }),
            { "added n.txt<-n.txt hunks:1", "deleted o.txt<-o.txt hunks:1", "modified e.txt<-e.txt hunks:1" } },
        { "names of a binary file that hold \" and \"",
            lines({ "Binary files old/this and that.bin and new/this and that.bin differ" }),
            { "modified this and that.bin<-this and that.bin hunks:0 binary" } },
        { "Only in lines alone name their two trees", lines({ "Only in new: x.txt", "Only in old: y.txt" }),
            { "added x.txt<-x.txt hunks:0 listed-only", "deleted y.txt<-y.txt hunks:0 listed-only" } },
        { "a mail client's mailbox: the next mail's message quotes a hunk header",
            lines({ "--- a/f", "+++ b/f", "@@ -1 +1 @@", "-a", "+b", "", "From alice@example.com Mon Jan  1 10:00:00 2024",
                "From: Alice <alice@example.com>", "Subject: [PATCH 2/2] g", "", "@@ -1,2 +1,2 @@", " quoted", "+output", "---",
                " g | 2 +-", "", "--- a/g", "+++ b/g", "@@ -1 +1 @@", "-c", "+d" }),
            { "modified f<-f hunks:1", "modified g<-g hunks:1" } },
        { "Mercurial's headers",
            lines({ "diff -r 1a2b3c4d -r 5e6f7a8b src/f.c", "--- a/src/f.c\tThu Jan 01 00:00:00 1970 +0000",
                "+++ b/src/f.c\tThu Jan 01 00:00:01 1970 +0000", "@@ -1 +1 @@", "-x", "+y", "diff -r 1a2b3c4d src/n.c",
                "--- /dev/null\tThu Jan 01 00:00:00 1970 +0000", "+++ b/src/n.c\tThu Jan 01 00:00:01 1970 +0000",
                "@@ -0,0 +1 @@", "+n" }),
            { "modified src/f.c<-src/f.c hunks:1", "added src/n.c<-src/n.c hunks:1" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.patch), c.files) << c.name;

    // A blank line inside a hunk body is a context line with empty text.
    const auto blank = parseUnifiedDiff(lines({ "--- a/f", "+++ b/f", "@@ -1,3 +1,3 @@", " a", "", "-b", "+c" }));
    ASSERT_EQ(blank.files.size(), 1);
    ASSERT_EQ(blank.files[0].hunks[0].lines.size(), 4);
    EXPECT_EQ(blank.files[0].hunks[0].lines[1], (UnifiedDiffPatch::Line { UnifiedDiffPatch::Line::Kind::context, {} }));
}

TEST(UnifiedDiffPatch, WindowsLineEndsAreLineEnds)
{
    // A patch made or mailed on Windows reads as the same patch; a lone carriage return stays content.
    const QString unix = lines({ "--- a/f", "+++ b/f", "@@ -1,2 +1,2 @@", " keep", "-old", "+new" });
    QString windows = unix;
    windows.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(parseUnifiedDiff(windows), parseUnifiedDiff(unix));

    const QString mixed = lines({ "--- a/f", "+++ b/f", "@@ -1 +1 @@", "-old\r", "+new" });
    const auto patch = parseUnifiedDiff(mixed);
    ASSERT_EQ(patch.files.size(), 1);
    EXPECT_EQ(patch.files[0].hunks[0].lines[0].text, QStringLiteral("old\r"));
}

TEST(PatchReview, SideTextsShowGapsForLinesThePatchLeavesOut)
{
    const auto patch = parseUnifiedDiff(lines({ "--- a/f", "+++ b/f", "@@ -10,5 +10,5 @@", " a", " b", "-c", "+C", " d", " e",
        "@@ -30,1 +30,1 @@", "-x", "+y" }));
    const UnifiedDiffPatch::File& file = patch.files[0];
    EXPECT_EQ(PatchReview::sideText(file, false),
        QStringLiteral("\u22EF 9 unchanged lines \u22EF\na\nb\nc\nd\ne\n\u22EF 15 unchanged lines \u22EF\nx\n"));
    EXPECT_EQ(PatchReview::sideText(file, true),
        QStringLiteral("\u22EF 9 unchanged lines \u22EF\na\nb\nC\nd\ne\n\u22EF 15 unchanged lines \u22EF\ny\n"));

    const auto second = parseUnifiedDiff(lines({ "--- a/f", "+++ b/f", "@@ -2 +2 @@", "-x", "\\ No newline at end of file", "+y" }));
    EXPECT_EQ(PatchReview::sideText(second.files[0], false), QStringLiteral("\u22EF 1 unchanged line \u22EF\nx"));
    EXPECT_EQ(PatchReview::sideText(second.files[0], true), QStringLiteral("\u22EF 1 unchanged line \u22EF\ny\n"));

    // A hunk of no lines on a side (git diff -U0: two lines added after line 5, line 9 removed)
    // sits after the line it names: the gap before it counts every line up to that one.
    tavlon::testing::GitRepository repository;
    const QString name = QStringLiteral("f \u00FC.txt");
    QByteArray before;
    for (int line = 1; line <= 14; ++line)
        before += line == 9 ? QByteArray("r\n") : line == 12 ? QByteArray("o\n") : "l" + QByteArray::number(line) + '\n';
    repository.write(name, before);
    repository.commitAll(QStringLiteral("first"));
    QByteArray after = before;
    after.replace("l5\n", "l5\nn1\nn2\n").replace("r\n", "").replace("o\n", "p\n");
    repository.write(name, after);
    const QByteArray zeroPatch = repository.git({ QStringLiteral("diff"), QStringLiteral("-U0") });
    ASSERT_TRUE(zeroPatch.contains("@@ -5,0 +6,2 @@") && zeroPatch.contains("@@ -9 +10,0 @@")) << zeroPatch.toStdString();
    const auto zero = parseUnifiedDiff(QString::fromUtf8(zeroPatch));
    ASSERT_EQ(zero.files.size(), 1);
    EXPECT_EQ(PatchReview::sideText(zero.files[0], false),
        QStringLiteral("\u22EF 5 unchanged lines \u22EF\n\u22EF 3 unchanged lines \u22EF\nr\n\u22EF 2 unchanged lines "
                       "\u22EF\no\n"));
    EXPECT_EQ(PatchReview::sideText(zero.files[0], true),
        QStringLiteral("\u22EF 5 unchanged lines \u22EF\nn1\nn2\n\u22EF 3 unchanged lines \u22EF\n"
                       "\u22EF 2 unchanged lines \u22EF\np\n"));

    EXPECT_EQ(PatchReview::safeRelativePath(QStringLiteral("a/../../b//./c")), QStringLiteral("a/b/c"));
    EXPECT_EQ(PatchReview::safeRelativePath(QStringLiteral("../..")), QStringLiteral("unnamed"));
    // Names no file can have become names one can: a NUL, a name past 255 bytes (cut between whole
    // characters, here two-byte ones).
    EXPECT_EQ(PatchReview::safeRelativePath(QStringLiteral("d/n\0l.txt")), QStringLiteral("d/n\uFFFDl.txt"));
    const QString longName = PatchReview::safeRelativePath(QStringLiteral("d/") + QString(200, QChar(u'\u00E9')));
    EXPECT_EQ(longName, QStringLiteral("d/") + QString(126, QChar(u'\u00E9')) + QStringLiteral("\u2026"));
}

TEST(PatchReview, WritesBeforeAndAfterTreesAndTheirManifest)
{
    tavlon::testing::TempFolder root;
    const QString patch = lines({ "diff --git a/old/name.txt b/new/name2.txt", "rename from old/name.txt", "rename to new/name2.txt",
        "--- a/old/name.txt", "+++ b/new/name2.txt", "@@ -1 +1 @@", "-a", "+b", "--- /dev/null", "+++ b/added.txt",
        "@@ -0,0 +1 @@", "+new", "--- a/../../etc/x", "+++ b/../../etc/x", "@@ -1 +1 @@", "-p", "+q" });
    const QUuid id = QUuid::createUuid();
    const auto manifestPath = PatchReview::materializePatch(patch, QString(), id, root.path());
    ASSERT_TRUE(manifestPath.has_value()) << manifestPath.error().description().toStdString();
    const QString review = root.filePath(id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(*manifestPath, review + QStringLiteral("/pairs.json"));
    EXPECT_EQ(root.read(QFileInfo(review).fileName() + QStringLiteral("/before/old/name.txt")), QByteArray("a\n"));
    EXPECT_EQ(root.read(QFileInfo(review).fileName() + QStringLiteral("/after/new/name2.txt")), QByteArray("b\n"));
    EXPECT_FALSE(QFileInfo::exists(review + QStringLiteral("/before/added.txt")));
    EXPECT_TRUE(QFileInfo::exists(review + QStringLiteral("/before/etc/x")));
    EXPECT_EQ(QFileInfo(review).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());

    const auto manifest = loadManifest(*manifestPath);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->title, QStringLiteral("Piped diff"));
    EXPECT_EQ(manifest->subtitle, QStringLiteral("Unified diff \u2014 3 files"));
    ASSERT_EQ(manifest->pairs.size(), 3);
    EXPECT_EQ(manifest->pairs[0].name, QStringLiteral("name.txt \u2192 name2.txt"));
    EXPECT_EQ(manifest->pairs[0].status, QStringLiteral("modified"));
    EXPECT_EQ(manifest->pairs[0].path, QStringLiteral("new/name2.txt"));
    EXPECT_EQ(manifest->pairs[1].status, QStringLiteral("added"));
    EXPECT_EQ(manifest->pairs[1].left, review + QStringLiteral("/before/added.txt"));

    // Text without a diff: refused, nothing swept or written.
    const QString before = root.filePath(QStringLiteral("old-review"));
    QDir().mkpath(before);
    EXPECT_EQ(PatchReview::materializePatch(QStringLiteral("hello\n"), QStringLiteral("x"), QUuid::createUuid(), root.path()).error(),
        PatchReviewError { PatchReviewError::Kind::notAPatch });
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

TEST(PatchReview, TheSweepRemovesReviewsOlderThanAWeekWithoutFollowingLinks)
{
    tavlon::testing::TempFolder root;
    tavlon::testing::TempFolder outside;
    const QString kept = outside.write(QStringLiteral("keep.txt"), "mine");
    root.write(QStringLiteral("review/pairs.json"), "{}");
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath(QStringLiteral("link"))));
    const QDateTime now = QDateTime::currentDateTimeUtc();

    PatchReview::sweep(root.path(), now.addDays(6));
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("review/pairs.json"))));
    PatchReview::sweep(root.path(), now.addDays(8));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("review"))));
    EXPECT_FALSE(QFileInfo(root.filePath(QStringLiteral("link"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept));

    // A review that a window shows stays however old, through any spelling of its root, until the
    // last window showing it lets it go.
    root.write(QStringLiteral("shown/pairs.json"), "{}");
    {
        auto hold = std::make_unique<PatchReview::OpenReviewHold>(root.filePath(QStringLiteral("shown/pairs.json")));
        const PatchReview::OpenReviewHold second(root.filePath(QStringLiteral("./shown/../shown/pairs.json")));
        PatchReview::sweep(root.path(), now.addDays(8));
        hold.reset();
        PatchReview::sweep(root.path() + QStringLiteral("/"), now.addDays(8));
        EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("shown/pairs.json"))));
    }
    PatchReview::sweep(root.path(), now.addDays(8));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("shown"))));

    // A root that is itself a link: nothing of the folder it leads to is swept, however old.
    tavlon::testing::TempFolder base;
    const QString linkedRoot = base.filePath(QStringLiteral("PatchReviews"));
    ASSERT_TRUE(QFile::link(outside.path(), linkedRoot));
    PatchReview::sweep(linkedRoot, now.addDays(8));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo(linkedRoot).isSymLink());
}

namespace {

using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;

// The names git gives for a change, one per file, as "git diff --name-only -z" lists them.
QStringList gitNames(const GitRepository& repository, const QStringList& arguments)
{
    QStringList names;
    for (const QByteArray& name : repository.git(arguments).split('\0')) {
        if (!name.isEmpty())
            names.append(QString::fromUtf8(name));
    }
    return names;
}

QStringList patchPaths(const QByteArray& patch)
{
    QStringList paths;
    for (const UnifiedDiffPatch::File& file : parseUnifiedDiff(QString::fromUtf8(patch)).files)
        paths.append(file.path);
    return paths;
}

// Names that make git quote them, or write them with a tab after them, in its headers.
const QString awkwardNames[] = { QStringLiteral("caf\u00E9.txt"), QStringLiteral("dir \u00FCber/with space.txt"),
    QStringLiteral("quo\"te.txt"), QStringLiteral("tab\there.txt"), QStringLiteral("back\\slash.txt") };

} // namespace

TEST(UnifiedDiffPatch, ReadsTheNamesGitWritesInEveryHeaderForm)
{
    GitRepository repository;
    for (const QString& name : awkwardNames)
        repository.write(name, "one\ntwo\nthree\n");
    repository.write(QStringLiteral("\u00FC.png"), QByteArray("\x89PNG\0\x01", 6));
    repository.write(QStringLiteral("old name.txt"), "moved\nas\nit is\n");
    repository.commitAll(QStringLiteral("first"));
    for (const QString& name : awkwardNames)
        repository.write(name, "one\nTWO\nthree\n");
    repository.write(QStringLiteral("\u00FC.png"), QByteArray("\x89PNG\0\x02", 6));
    repository.git({ QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("n\u00E9w \"name\".txt") });
    repository.write(QStringLiteral("added \u00E9.txt"), "new\n");
    repository.commitAll(QStringLiteral("second"));

    const QStringList range { QStringLiteral("HEAD~1"), QStringLiteral("HEAD") };
    const QStringList expected = gitNames(repository, QStringList { "diff", "--name-only", "-z", "-M" } + range);
    ASSERT_EQ(expected.size(), 8);
    struct Form {
        const char* name;
        QStringList arguments;
    };
    const Form forms[] = {
        { "git diff", QStringList { "diff", "-M" } + range },
        { "git diff without quoting", QStringList { "-c", "core.quotePath=false", "diff", "-M" } + range },
        { "git diff --binary", QStringList { "diff", "-M", "--binary" } + range },
        { "git format-patch", { "format-patch", "-M", "--stdout", "HEAD~1..HEAD" } },
        { "git show --no-prefix", { "show", "-M", "--no-prefix", "HEAD" } },
    };
    for (const Form& form : forms) {
        QStringList paths = patchPaths(repository.git(form.arguments));
        paths.sort();
        QStringList sorted = expected;
        sorted.sort();
        EXPECT_EQ(paths, sorted) << form.name;
    }

    const auto patch = parseUnifiedDiff(QString::fromUtf8(repository.git(QStringList { "diff", "-M" } + range)));
    for (const UnifiedDiffPatch::File& file : patch.files) {
        if (file.path == QStringLiteral("\u00FC.png")) {
            EXPECT_TRUE(file.isBinary);
            EXPECT_EQ(file.status, Status::modified);
        } else if (file.path == QStringLiteral("n\u00E9w \"name\".txt")) {
            EXPECT_EQ(file.status, Status::renamed);
            EXPECT_EQ(file.renamedFrom, QStringLiteral("old name.txt"));
            EXPECT_TRUE(file.hunks.isEmpty());
        } else if (file.path == QStringLiteral("added \u00E9.txt")) {
            EXPECT_EQ(file.status, Status::added);
        } else {
            EXPECT_EQ(file.status, Status::modified) << file.path.toStdString();
            ASSERT_EQ(file.hunks.size(), 1) << file.path.toStdString();
        }
    }

    // A binary change alone is a patch of one binary file, and a copy is read with its names.
    const auto binary = parseUnifiedDiff(QString::fromUtf8(
        repository.git(QStringList { "diff" } + range + QStringList { "--", QStringLiteral("\u00FC.png") })));
    ASSERT_EQ(binary.files.size(), 1);
    EXPECT_EQ(binary.files[0].path, QStringLiteral("\u00FC.png"));
    EXPECT_TRUE(binary.files[0].isBinary);
    repository.write(QStringLiteral("c\u00F6py \"of\".txt"), "one\nTWO\nthree\n");
    repository.git({ QStringLiteral("add"), QStringLiteral(".") });
    const auto copy = parseUnifiedDiff(QString::fromUtf8(repository.git(
        { "diff", "--cached", "-C", "--find-copies-harder", "--", QStringLiteral("c\u00F6py \"of\".txt"), QStringLiteral("caf\u00E9.txt") })));
    ASSERT_EQ(copy.files.size(), 1);
    EXPECT_EQ(copy.files[0].path, QStringLiteral("c\u00F6py \"of\".txt"));
    EXPECT_EQ(copy.files[0].oldPath, QStringLiteral("caf\u00E9.txt"));
}

TEST(PatchReview, ASeriesThatChangesAFileTwiceShowsEachChangeInFilesOfItsOwn)
{
    GitRepository repository;
    const QString name = QStringLiteral("s\u00FCd/na\u00EFve \"file\".txt");
    repository.write(name, "one\ntwo\nthree\n");
    const QString base = repository.commitAll(QStringLiteral("first"));
    repository.write(name, "one\nTWO\nthree\n");
    repository.write(QStringLiteral("\u00FC.png"), QByteArray("\x89PNG\0\x01", 6));
    const QString middle = repository.commitAll(QStringLiteral("second"));
    repository.write(name, "one\nTWO\nTHREE\n");
    repository.commitAll(QStringLiteral("third"));
    const QByteArray series = repository.git({ "format-patch", "--stdout", base + QStringLiteral("..HEAD") });

    tavlon::testing::TempFolder root;
    const auto manifestPath
        = PatchReview::materializePatch(QString::fromUtf8(series), QString(), QUuid::createUuid(), root.path());
    ASSERT_TRUE(manifestPath.has_value()) << manifestPath.error().description().toStdString();
    const auto outcome = PairsReviewScanner(*manifestPath).scan({});
    ASSERT_TRUE(outcome.has_value());
    const QList<GitFileChange>& changes = outcome->result.changes;
    ASSERT_EQ(changes.size(), 3);

    // Each entry shows its own commit's change, read from files of its own.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const auto show = [&](const QString& commit) { return repository.git({ "show", commit + QLatin1Char(':') + name }); };
    EXPECT_EQ(read(changes[0].leftURL), show(base));
    EXPECT_EQ(read(changes[0].rightURL), show(middle));
    EXPECT_EQ(read(changes[2].leftURL), show(middle));
    EXPECT_EQ(read(changes[2].rightURL), show(QStringLiteral("HEAD")));
    EXPECT_NE(changes[0].rightURL, changes[2].rightURL);
    EXPECT_EQ(changes[1].status, GitChangeStatus::added);
    EXPECT_EQ(changes[1].path, QStringLiteral("\u00FC.png"));

    // Names the list shows whole: the file's own name, numbered when it comes again; both entries
    // are grouped under the file's path.
    for (const GitFileChange& change : changes)
        EXPECT_EQ(change.path.section(QLatin1Char('/'), -1), change.path);
    EXPECT_EQ(changes[0].groupPath, name);
    EXPECT_EQ(changes[2].groupPath, name);
    EXPECT_EQ(changes[0].path, QStringLiteral("na\u00EFve \"file\".txt"));
    EXPECT_EQ(changes[2].path, QStringLiteral("na\u00EFve \"file\".txt (2)"));
}

namespace {

// Two small trees as a user diffs them: a text change, a binary change, an added and a removed
// file, a removed folder and a nested file. Names hold spaces and non-ASCII letters, which diff
// quotes in its headers and writes as they are in its "Only in" and "Binary files" lines.
class TwoTrees {
public:
    TwoTrees()
    {
        folder_.write(QStringLiteral("old/t.txt"), "one\ntwo\nthree\n");
        folder_.write(QStringLiteral("new/t.txt"), "one\nTWO\nthree\n");
        folder_.write(QStringLiteral("old/pic \u00FC.png"), QByteArray("\x89PNG\0\x01", 6));
        folder_.write(QStringLiteral("new/pic \u00FC.png"), QByteArray("\x89PNG\0\x02", 6));
        folder_.write(QStringLiteral("new/added \u00E9.txt"), "fresh\n");
        folder_.write(QStringLiteral("old/removed.txt"), "gone\n");
        folder_.write(QStringLiteral("old/gone dir/f.txt"), "in a folder\n");
        folder_.write(QStringLiteral("old/sub/deeper/n.txt"), "a\n");
        folder_.write(QStringLiteral("new/sub/deeper/n.txt"), "b\n");
        folder_.write(QStringLiteral("old/dir \u00FC/with space \u00E9.txt"), "x\n");
        folder_.write(QStringLiteral("new/dir \u00FC/with space \u00E9.txt"), "y\n");
    }

    QString path() const { return folder_.path(); }
    QByteArray read(const QString& relative) const { return folder_.read(relative); }

    // What a tool prints for the two trees, run in their folder in a locale; it finds differences.
    QString run(const QString& program, const QStringList& arguments, const QString& locale) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder_.path());
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    tavlon::testing::TempFolder folder_;
};

QStringList sortedDescriptions(const QString& patch)
{
    QStringList files = describe(patch);
    files.sort();
    return files;
}

} // namespace

TEST(UnifiedDiffPatch, ReadsEveryFormOfARecursiveDiffOfTwoTrees)
{
    const TwoTrees trees;
    const QString spaced = QStringLiteral("dir \u00FC/with space \u00E9.txt");
    const QStringList common { QStringLiteral("modified ") + spaced + QStringLiteral("<-") + spaced + QStringLiteral(" hunks:1"),
        QStringLiteral("modified sub/deeper/n.txt<-sub/deeper/n.txt hunks:1"), QStringLiteral("modified t.txt<-t.txt hunks:1") };
    // With missing files as empty (-N), diff shows what they held; without, it lists their names.
    const QStringList newFile = QStringList { QStringLiteral("added added \u00E9.txt<-added \u00E9.txt hunks:1"),
        QStringLiteral("deleted gone dir/f.txt<-gone dir/f.txt hunks:1"), QStringLiteral("deleted removed.txt<-removed.txt hunks:1") };
    const QStringList onlyIn = QStringList { QStringLiteral("added added \u00E9.txt<-added \u00E9.txt hunks:0 listed-only"),
        QStringLiteral("deleted gone dir<-gone dir hunks:0 listed-only"),
        QStringLiteral("deleted removed.txt<-removed.txt hunks:0 listed-only") };
    const QString binary = QStringLiteral("modified pic \u00FC.png<-pic \u00FC.png hunks:0 binary");
    // -a diffs the binary file as text.
    const QString binaryAsText = QStringLiteral("modified pic \u00FC.png<-pic \u00FC.png hunks:1 old-no-newline new-no-newline");
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };

    struct Form {
        QString program;
        QStringList arguments;
        QStringList files;
    };
    const QString diff = QStringLiteral("diff");
    const Form forms[] = {
        { diff, { "-ruN", "old", "new" }, sorted(common + newFile + QStringList { binary }) },
        { diff, { "-urN", "old", "new" }, sorted(common + newFile + QStringList { binary }) },
        { diff, { "-Naur", "old", "new" }, sorted(common + newFile + QStringList { binaryAsText }) },
        { diff, { "-ru", "old", "new" }, sorted(common + onlyIn + QStringList { binary }) },
        { diff, { "-r", "-u", "old", "new" }, sorted(common + onlyIn + QStringList { binary }) },
        { diff, { "--recursive", "--unified=1", "--new-file", "old/", "new/" }, sorted(common + newFile + QStringList { binary }) },
        { diff, { "-ruN", trees.path() + QStringLiteral("/old"), trees.path() + QStringLiteral("/new") },
            sorted(common + newFile + QStringList { binary }) },
        { diff, { "-ru", QStringLiteral("old"), trees.path() + QStringLiteral("/new") }, sorted(common + onlyIn + QStringList { binary }) },
        // git's own diff of two folders names every file below both.
        { QStringLiteral("git"), { "diff", "--no-index", "old", "new" }, sorted(common + newFile + QStringList { binary }) },
        { QStringLiteral("git"), { "-c", "diff.mnemonicPrefix=true", "diff", "--no-index", "old", "new" },
            sorted(common + newFile + QStringList { binary }) },
    };
    for (const QString& locale : { QStringLiteral("C"), QStringLiteral("C.UTF-8") }) {
        for (const Form& form : forms) {
            const QString patch = trees.run(form.program, form.arguments, locale);
            EXPECT_EQ(sortedDescriptions(patch), form.files)
                << form.arguments.join(QLatin1Char(' ')).toStdString() << " in " << locale.toStdString() << "\n"
                << patch.toStdString();
        }
    }
}

TEST(PatchReview, ATreeDiffListsEveryEntryOnceUnderItsOwnName)
{
    const TwoTrees trees;
    const QString patch = trees.run(QStringLiteral("diff"), { "-ru", "old", "new" }, QStringLiteral("C.UTF-8"));
    tavlon::testing::TempFolder root;
    const auto manifestPath = PatchReview::materializePatch(patch, QStringLiteral("trees.diff"), QUuid::createUuid(), root.path());
    ASSERT_TRUE(manifestPath.has_value()) << manifestPath.error().description().toStdString();
    const auto outcome = PairsReviewScanner(*manifestPath).scan({});
    ASSERT_TRUE(outcome.has_value());

    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    QStringList listed;
    for (const GitFileChange& change : outcome->result.changes) {
        listed.append(QStringLiteral("%1 %2 %3").arg(rawValue(change.status), change.groupPath.value_or(QString()), change.displayPath()));
        if (change.groupPath == QStringLiteral("t.txt")) {
            EXPECT_EQ(read(change.rightURL), trees.read(QStringLiteral("new/t.txt")));
            EXPECT_EQ(read(change.leftURL), QByteArray("one\ntwo\nthree\n"));
        } else if (change.groupPath == QStringLiteral("removed.txt")) {
            // Named by the patch alone: the one side says that its contents are not in the patch.
            EXPECT_TRUE(read(change.leftURL).contains("its contents are not in the patch"));
            EXPECT_EQ(read(change.rightURL), QByteArray());
        } else if (change.groupPath == QStringLiteral("pic \u00FC.png")) {
            // A changed binary file is not shown as two identical files.
            EXPECT_EQ(read(change.leftURL),
                QByteArray("(binary file \xE2\x80\x94 its contents are not in the patch)\n(before the change)\n"));
            EXPECT_EQ(read(change.rightURL),
                QByteArray("(binary file \xE2\x80\x94 its contents are not in the patch)\n(after the change)\n"));
        }
    }
    listed.sort();
    EXPECT_EQ(listed,
        (QStringList { QStringLiteral("added added \u00E9.txt added \u00E9.txt"),
            QStringLiteral("deleted gone dir gone dir"), QStringLiteral("deleted removed.txt removed.txt"),
            QStringLiteral("modified dir \u00FC/with space \u00E9.txt with space \u00E9.txt"),
            QStringLiteral("modified pic \u00FC.png pic \u00FC.png"), QStringLiteral("modified sub/deeper/n.txt n.txt"),
            QStringLiteral("modified t.txt t.txt") }));
}

namespace {

// git's own list of the changes of a diff command, as "<status letter> <path>" or "R <old> -> <new>".
QStringList gitNameStatus(const GitRepository& repository, const QStringList& arguments)
{
    const QList<QByteArray> fields = repository.git(arguments + QStringList { "--name-status", "-z" }).split('\0');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString status = QString::fromUtf8(fields[i]).left(1);
        QString entry = status + QLatin1Char(' ') + QString::fromUtf8(fields[i + 1]);
        if (status == QLatin1String("R") && i + 2 < fields.size())
            entry += QStringLiteral(" -> ") + QString::fromUtf8(fields[++i + 1]);
        entries.append(entry);
    }
    entries.sort();
    return entries;
}

QStringList patchNameStatus(const QList<UnifiedDiffPatch::File>& files)
{
    QStringList entries;
    for (const UnifiedDiffPatch::File& file : files) {
        switch (file.status) {
        case Status::added:
            entries.append(QStringLiteral("A ") + file.path);
            break;
        case Status::deleted:
            entries.append(QStringLiteral("D ") + file.path);
            break;
        case Status::modified:
            entries.append(QStringLiteral("M ") + file.path);
            break;
        case Status::renamed:
            entries.append(QStringLiteral("R ") + file.renamedFrom + QStringLiteral(" -> ") + file.path);
            break;
        }
    }
    entries.sort();
    return entries;
}

QStringList patchNameStatus(const QByteArray& patch)
{
    return patchNameStatus(parseUnifiedDiff(QString::fromUtf8(patch)).files);
}

} // namespace

TEST(UnifiedDiffPatch, NamesAgreeWithGitWhateverPrefixesItWrites)
{
    GitRepository repository;
    // Real folders named "a" and "b": a patch without prefixes keeps them.
    repository.write(QStringLiteral("a/inner.txt"), "a one\n");
    repository.write(QStringLiteral("b/x.txt"), "b one\n");
    repository.write(QStringLiteral("t.txt"), "one\ntwo\n");
    repository.write(QStringLiteral("dir \u00FC/with space \u00E9.txt"), "x\n");
    repository.write(QStringLiteral("old name.txt"), "moved\nas\nit is\n");
    repository.write(QStringLiteral("gone.txt"), "gone\n");
    repository.write(QStringLiteral("i.png"), QByteArray("\x89PNG\0\x01", 6));
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a/inner.txt"), "a two\n");
    repository.write(QStringLiteral("b/x.txt"), "b two\n");
    repository.write(QStringLiteral("t.txt"), "one\nTWO\n");
    repository.write(QStringLiteral("dir \u00FC/with space \u00E9.txt"), "y\n");
    repository.git({ QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("n\u00E9w name.txt") });
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("gone.txt") });
    repository.write(QStringLiteral("a/added \u00E9.txt"), "new\n");
    repository.write(QStringLiteral("i.png"), QByteArray("\x89PNG\0\x02", 6));
    repository.git({ QStringLiteral("add"), QStringLiteral("-A") });
    // One more change left in the work tree, for a diff of the index and the work tree.
    repository.write(QStringLiteral("a/inner.txt"), "a three\n");

    const QStringList mnemonic { "-c", "diff.mnemonicPrefix=true" };
    struct Form {
        const char* name;
        QStringList options;  // before the command
        QStringList command;  // what git's own list is asked for
        QStringList printing; // after the command: how names are printed
    };
    const Form forms[] = {
        { "a/ and b/", {}, { "diff", "--cached", "-M" }, {} },
        { "c/ and i/", mnemonic, { "diff", "--cached", "-M" }, {} },
        { "c/ and w/", mnemonic, { "diff", "HEAD", "-M" }, {} },
        { "i/ and w/", mnemonic, { "diff" }, {} },
        { "no prefix", {}, { "diff", "--cached", "-M" }, { "--no-prefix" } },
        { "no prefix by setting", { "-c", "diff.noprefix=true" }, { "diff", "HEAD", "-M" }, {} },
        { "unquoted with mnemonic prefixes", QStringList { "-c", "core.quotePath=false" } + mnemonic,
            { "diff", "--cached", "-M" }, {} },
        { "prefixes of the user's choice", {}, { "diff", "--cached", "-M" }, { "--src-prefix=old tree/", "--dst-prefix=new/" } },
    };
    for (const Form& form : forms) {
        const QStringList expected = gitNameStatus(repository, form.command);
        ASSERT_FALSE(expected.isEmpty()) << form.name;
        EXPECT_EQ(patchNameStatus(repository.git(form.options + form.command + form.printing)), expected) << form.name;
    }
    EXPECT_TRUE(gitNameStatus(repository, { "diff", "--cached" }).contains(QStringLiteral("M a/inner.txt")));
}

namespace {

// Runs a tool on a patch given on its standard input, in `folder`; its standard output, as bytes,
// and whether it succeeded.
std::pair<QByteArray, bool> runOnPatchBytes(
    const QString& folder, const QString& program, const QStringList& arguments, const QByteArray& patch)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.write(patch);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return { process.readAllStandardOutput(), process.exitCode() == 0 };
}

std::pair<QString, bool> runOnPatch(
    const QString& folder, const QString& program, const QStringList& arguments, const QByteArray& patch)
{
    const auto [output, worked] = runOnPatchBytes(folder, program, arguments, patch);
    return { QString::fromUtf8(output), worked };
}

// git's names of a rename or copy in its summary, "a/{x => y}/b" or "x => y": the old and the new name.
std::pair<QString, QString> summaryRename(const QString& text)
{
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.indexOf(QLatin1Char('}'));
    if (open < 0 || close < open)
        return { text.section(QStringLiteral(" => "), 0, 0), text.section(QStringLiteral(" => "), 1) };
    const QString inner = text.mid(open + 1, close - open - 1);
    const QString before = text.left(open);
    const QString after = text.mid(close + 1);
    const auto join = [](QString path) { return path.replace(QStringLiteral("//"), QStringLiteral("/")); };
    return { join(before + inner.section(QStringLiteral(" => "), 0, 0) + after),
        join(before + inner.section(QStringLiteral(" => "), 1) + after) };
}

// How git apply --numstat --summary reads a patch, as patchNameStatus lists ours: "A x", "D x",
// "M x", "R old -> new" (a copy too, which the reader gives as a rename from the file copied).
// Names keep every byte (GitPathBytes), as apply writes them: raw in -z records and in its summary.
QStringList gitApplyList(const QString& folder, const QByteArray& patch, const QString& strip = QStringLiteral("-p1"))
{
    const auto [output, worked] = runOnPatchBytes(folder, QStringLiteral("git"),
        { "-c", "core.quotePath=false", "apply", strip, "--numstat", "-z", "--summary", "-" }, patch);
    EXPECT_TRUE(worked) << strip.toStdString() << "\n" << patch.toStdString();
    QList<QByteArray> records = output.split('\0');
    const QList<QByteArray> summary = records.takeLast().split('\n');
    QStringList created;
    QStringList deleted;
    QHash<QString, QString> renamedFrom;
    for (const QByteArray& line : summary) {
        const QString text = GitPathBytes::decode(line).trimmed();
        // " create mode 100644 x", or " create x" for a plain diff, which tells no mode.
        const auto named = [&](QLatin1StringView word) {
            return text.sliced(word.size() + 1).startsWith(QLatin1String("mode ")) ? text.section(QLatin1Char(' '), 3)
                                                                                   : text.section(QLatin1Char(' '), 1);
        };
        if (text.startsWith(QLatin1String("create ")))
            created.append(named(QLatin1String("create")));
        else if (text.startsWith(QLatin1String("delete ")))
            deleted.append(named(QLatin1String("delete")));
        else if (text.startsWith(QLatin1String("rename ")) || text.startsWith(QLatin1String("copy "))) {
            const auto [from, to] = summaryRename(text.section(QLatin1Char(' '), 1).section(QStringLiteral(" ("), 0, 0));
            renamedFrom.insert(to, from);
        }
    }
    QStringList entries;
    for (const QByteArray& record : std::as_const(records)) {
        const QString path = GitPathBytes::decode(record.sliced(record.indexOf('\t', record.indexOf('\t') + 1) + 1));
        // A file whose kind changed (a file made a link) is deleted and created under one name.
        if (deleted.removeOne(path))
            entries.append(QStringLiteral("D ") + path);
        else if (created.removeOne(path))
            entries.append(QStringLiteral("A ") + path);
        else if (renamedFrom.contains(path)) // once: a series may change the file again after
            entries.append(QStringLiteral("R ") + renamedFrom.take(path) + QStringLiteral(" -> ") + path);
        else
            entries.append(QStringLiteral("M ") + path);
    }
    entries.sort();
    return entries;
}

// The files patch --dry-run would change, as "M x" (in the folder that holds them).
QStringList patchDryRunList(const QString& folder, const QByteArray& patch)
{
    const QString output = runOnPatch(folder, QStringLiteral("patch"), { "--dry-run", "--batch", "-p0" }, patch).first;
    QStringList entries;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("checking file ")))
            continue;
        QString name = line.mid(14);
        if (name.startsWith(QLatin1Char('\'')) && name.endsWith(QLatin1Char('\'')))
            name = name.mid(1, name.size() - 2);
        entries.append(QStringLiteral("M ") + name);
    }
    entries.sort();
    return entries;
}

} // namespace

// diff -u of a file and its backup changes the file, whatever the backup's suffix and wherever the
// pair lies, as git apply and patch read the same patch.
TEST(UnifiedDiffPatch, APlainDiffOfAFileAndItsBackupChangesTheFile)
{
    TempFolder folder;
    const struct {
        const char* backup;
        const char* file;
    } pairs[] = {
        { "foo bar \u00FC.c.orig", "foo bar \u00FC.c" },
        { "notes \u00E9.txt~", "notes \u00E9.txt" },
        { "src dir/x.c.~1~", "src dir/x.c" },
        { "caf\u00E9/l\u00E9a.h.bak", "caf\u00E9/l\u00E9a.h" },
    };
    for (const auto& pair : pairs) {
        const QString backup = QString::fromUtf8(pair.backup);
        const QString file = QString::fromUtf8(pair.file);
        folder.write(backup, "one\ntwo\nthree\n");
        folder.write(file, "one\nTWO\nthree\n");
        QProcess diff;
        diff.setWorkingDirectory(folder.path());
        diff.start(QStringLiteral("diff"), { QStringLiteral("-u"), backup, file });
        ASSERT_TRUE(diff.waitForFinished(60000));
        const QByteArray patch = diff.readAllStandardOutput();
        ASSERT_FALSE(patch.isEmpty()) << pair.file;

        const QStringList ours = patchNameStatus(patch);
        EXPECT_EQ(ours, QStringList { QStringLiteral("M ") + file }) << patch.toStdString();
        EXPECT_EQ(ours, gitApplyList(folder.path(), patch, QStringLiteral("-p0"))) << pair.file;
        EXPECT_EQ(ours, patchDryRunList(folder.path(), patch)) << pair.file;
    }

    // A backup in one tree beside the file in the other, after a file both trees hold: the trees'
    // top folders come off both names, and the backup's suffix off the old one.
    folder.write(QStringLiteral("old tree/src \u00FC/foo \u00E9.c~"), "x\n");
    folder.write(QStringLiteral("new tree/src \u00FC/foo \u00E9.c"), "y\n");
    folder.write(QStringLiteral("old tree/g.c"), "x\n");
    folder.write(QStringLiteral("new tree/g.c"), "y\n");
    QByteArray patch;
    for (const auto& [older, newer] : { std::pair { "old tree/g.c", "new tree/g.c" },
             std::pair { "old tree/src \u00FC/foo \u00E9.c~", "new tree/src \u00FC/foo \u00E9.c" } }) {
        QProcess diff;
        diff.setWorkingDirectory(folder.path());
        diff.start(QStringLiteral("diff"), { QStringLiteral("-u"), QString::fromUtf8(older), QString::fromUtf8(newer) });
        ASSERT_TRUE(diff.waitForFinished(60000));
        patch += diff.readAllStandardOutput();
    }
    EXPECT_EQ(patchNameStatus(patch), (QStringList { QStringLiteral("M g.c"), QStringLiteral("M src \u00FC/foo \u00E9.c") }))
        << patch.toStdString();
}

// Both prefixes the same ("a/" and "a/", or any other): one folder comes off every name that has
// one, as git apply -p1 takes it, also for a real folder named like the prefix.
TEST(UnifiedDiffPatch, EqualPrefixesComeOffEveryName)
{
    GitRepository repository;
    repository.write(QStringLiteral("top \u00FC.txt"), "one\n");
    repository.write(QStringLiteral("d \u00FC/f g.txt"), "one\n");
    repository.write(QStringLiteral("a/in.txt"), "one\n");
    repository.write(QStringLiteral("a/b/deep.txt"), "one\n");
    repository.write(QStringLiteral("old name.txt"), "moved\nas\nit is\n");
    repository.write(QStringLiteral("gone.txt"), "gone\n");
    repository.commitAll(QStringLiteral("first"));
    for (const char* name : { "top \u00FC.txt", "d \u00FC/f g.txt", "a/in.txt", "a/b/deep.txt" })
        repository.write(QString::fromUtf8(name), "two\n");
    repository.git({ QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("d \u00FC/n\u00E9w name.txt") });
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("gone.txt") });
    repository.write(QStringLiteral("a/added \u00E9.txt"), "new\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("-A") });

    const QStringList truth = gitNameStatus(repository, { "diff", "--cached", "-M" });
    ASSERT_EQ(truth.size(), 7);
    for (const char* prefix : { "a/", "b/", "x y/" }) {
        const QByteArray patch = repository.git({ "diff", "--cached", "-M", QStringLiteral("--src-prefix=") + prefix,
            QStringLiteral("--dst-prefix=") + prefix });
        EXPECT_EQ(patchNameStatus(patch), truth) << prefix << "\n" << patch.toStdString();
        EXPECT_EQ(patchNameStatus(patch), gitApplyList(repository.path(), patch)) << prefix;
    }
}

namespace {

// Two trees that differ only in files one of them holds, under folder names of a user's choice:
// files and a folder added, files and a folder removed, down in a folder both trees hold; names
// with spaces and non-ASCII letters.
struct OneSidedTrees {
    TempFolder folder;
    QString oldTree;
    QString newTree;

    OneSidedTrees(const QString& older, const QString& newer, bool adds = true, bool removes = true)
        : oldTree(older), newTree(newer)
    {
        for (const QString& tree : { older, newer })
            folder.write(tree + QStringLiteral("/same/kept \u00FC.txt"), "same\n");
        if (adds) {
            folder.write(newer + QStringLiteral("/added \u00E9.txt"), "new\n");
            folder.write(newer + QStringLiteral("/same/deeper ad\u00E9d.txt"), "new\n");
            folder.write(newer + QStringLiteral("/new dir/inside.txt"), "new\n");
        }
        if (removes) {
            folder.write(older + QStringLiteral("/gone \u00F6.txt"), "old\n");
            folder.write(older + QStringLiteral("/same/gone too.txt"), "old\n");
        }
    }

    // What is in one tree alone, as "A x" and "D x", by looking at the trees.
    QStringList truth() const
    {
        QStringList entries;
        const auto only = [&](const QString& in, const QString& other, const QString& mark) {
            QDirIterator walk(folder.filePath(in), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (walk.hasNext()) {
                const QString relative = QDir(folder.filePath(in)).relativeFilePath(walk.next());
                const QString parent = QFileInfo(relative).path();
                // A folder one tree alone holds is one entry; what is inside it is not listed.
                if (!QFileInfo::exists(folder.filePath(other + QLatin1Char('/') + relative))
                    && (parent == QLatin1String(".") || QFileInfo::exists(folder.filePath(other + QLatin1Char('/') + parent))))
                    entries.append(mark + relative);
            }
        };
        only(oldTree, newTree, QStringLiteral("D "));
        only(newTree, oldTree, QStringLiteral("A "));
        entries.sort();
        return entries;
    }

    QByteArray diff(const QStringList& prefix = {}) const
    {
        QProcess process;
        process.setWorkingDirectory(folder.path());
        process.start(QStringLiteral("diff"), { QStringLiteral("-ru"), oldTree, newTree });
        EXPECT_TRUE(process.waitForFinished(60000));
        QByteArray text;
        for (const QString& line : prefix)
            text += line.toUtf8() + '\n';
        return text + process.readAllStandardOutput();
    }
};

} // namespace

// A diff -ru whose trees differ only in the files one of them holds is all "Only in" lines: they
// name the two trees themselves. Neither git apply nor patch reads such lines (they find no patch
// in the text); the trees themselves tell what is right.
TEST(UnifiedDiffPatch, OnlyInLinesAloneNameTheirTrees)
{
    struct Case {
        const char* name;
        QString older;
        QString newer;
        bool adds = true;
        bool removes = true;
        QStringList prefix = {};
    };
    const Case cases[] = {
        { "old and new", QStringLiteral("old"), QStringLiteral("new") },
        { "a backup of the tree", QStringLiteral("proj \u00FC.orig"), QStringLiteral("proj \u00FC") },
        { "versions", QStringLiteral("release-1.9"), QStringLiteral("release-1.10") },
        { "trees down in a folder", QStringLiteral("work/tree v1"), QStringLiteral("work/tree v2") },
        { "names that say nothing, and diff's command line", QStringLiteral("mine"), QStringLiteral("theirs"), true, true,
            { QStringLiteral("diff -ru mine theirs") } },
        { "names that say nothing, in the other order", QStringLiteral("theirs"), QStringLiteral("mine"), true, true,
            { QStringLiteral("diff -ru theirs mine") } },
        { "only files added", QStringLiteral("before"), QStringLiteral("after"), true, false },
        { "only files removed", QStringLiteral("old"), QStringLiteral("new"), false, true },
    };
    for (const Case& c : cases) {
        const OneSidedTrees trees(c.older, c.newer, c.adds, c.removes);
        const QByteArray patch = trees.diff(c.prefix);
        ASSERT_TRUE(patch.contains("Only in ")) << c.name;
        ASSERT_FALSE(patch.contains("@@")) << c.name;
        EXPECT_EQ(patchNameStatus(patch), trees.truth()) << c.name << "\n" << patch.toStdString();
        EXPECT_FALSE(runOnPatch(trees.folder.path(), QStringLiteral("git"), { "apply", "--numstat", "-" }, patch).second);
        EXPECT_TRUE(patchDryRunList(trees.folder.path(), patch).isEmpty());
    }

    // The review lists them with a notice on the side that exists.
    const OneSidedTrees trees(QStringLiteral("old"), QStringLiteral("new"));
    TempFolder root;
    const auto manifestPath
        = PatchReview::materializePatch(QString::fromUtf8(trees.diff()), QString(), QUuid::createUuid(), root.path());
    ASSERT_TRUE(manifestPath.has_value()) << manifestPath.error().description().toStdString();
    const auto outcome = PairsReviewScanner(*manifestPath).scan({});
    ASSERT_TRUE(outcome.has_value());
    QStringList listed;
    for (const GitFileChange& change : outcome->result.changes)
        listed.append(QStringLiteral("%1 %2").arg(rawValue(change.status), change.groupPath.value_or(change.path)));
    listed.sort();
    EXPECT_EQ(listed,
        (QStringList { QStringLiteral("added added \u00E9.txt"), QStringLiteral("added new dir"),
            QStringLiteral("added same/deeper ad\u00E9d.txt"), QStringLiteral("deleted gone \u00F6.txt"),
            QStringLiteral("deleted same/gone too.txt") }));
}

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A git diff of `files` files of `lines` lines each, every tenth line changed (about 100 bytes a
// line), written to `path`; the new side of file 0 as the review should rebuild it.
QByteArray writeLargePatch(const QString& path, int files, int lines)
{
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    QByteArray firstAfter;
    const QByteArray padding(72, 'x');
    for (int f = 0; f < files; ++f) {
        const QByteArray name = "src/d\xC3\xBC" "r/file " + QByteArray::number(f) + ".txt";
        QByteArray text = "diff --git a/" + name + " b/" + name + "\nindex 1111111..2222222 100644\n--- a/" + name
            + "\n+++ b/" + name + "\n@@ -1," + QByteArray::number(lines) + " +1," + QByteArray::number(lines) + " @@\n";
        for (int i = 0; i < lines; ++i) {
            const QByteArray body = " line " + QByteArray::number(i) + ' ' + padding;
            if (i % 10 == 0) {
                text += "-old" + body + "\n+new" + body + '\n';
                if (f == 0)
                    firstAfter += "new" + body + '\n';
            } else {
                text += ' ' + body + '\n';
                if (f == 0)
                    firstAfter += body + '\n';
            }
        }
        out.write(text);
    }
    return firstAfter;
}

long peakKiB(const QByteArray& probeOutput)
{
    const qsizetype at = probeOutput.indexOf("peakKiB=");
    return at < 0 ? -1 : probeOutput.mid(at + 8).trimmed().toLong();
}

// Every line the reader hands a sink, with the entry it belongs to.
class RecordingSink final : public UnifiedDiffLineSink {
public:
    void hunkBegan(qsizetype entry, const UnifiedDiffPatch::Hunk&) override { entry_ = entry; }
    void hunkLine(UnifiedDiffPatch::Line::Kind kind, QByteArrayView text) override
    {
        lines.append({ entry_, { kind, unifiedDiffText(text) } });
    }
    void entryEnded(bool, bool) override { }

    QList<std::pair<qsizetype, UnifiedDiffPatch::Line>> lines;

private:
    qsizetype entry_ = -1;
};

// The files of a patch read from its bytes in slices of `slice` bytes, its line ends told first.
QList<UnifiedDiffReader::File> readInSlices(QByteArrayView bytes, qsizetype slice, UnifiedDiffLineSink* sink = nullptr)
{
    UnifiedDiffReader::LineEnds ends;
    for (qsizetype at = 0; at < bytes.size(); at += slice)
        ends.read(bytes.sliced(at, std::min(slice, bytes.size() - at)));
    UnifiedDiffReader reader(sink);
    reader.setWindowsLineEnds(ends.areWindows());
    for (qsizetype at = 0; at < bytes.size(); at += slice)
        reader.read(bytes.sliced(at, std::min(slice, bytes.size() - at)));
    return reader.finish();
}

// The three readings of a patch agree: whole, the hunks keeping their lines; in slices of a byte,
// a few bytes and a few kilobytes, the same files with their lines handed to a sink in the same
// order; and into a review written from its file, every side written being the side text of the
// lines read. Returns the whole reading's files.
QList<UnifiedDiffPatch::File> expectReadingsAgree(const QByteArray& bytes)
{
    const QList<UnifiedDiffReader::File> whole = readInSlices(bytes, std::max<qsizetype>(bytes.size(), 1));
    QList<std::pair<qsizetype, UnifiedDiffPatch::Line>> wholeLines;
    for (const UnifiedDiffReader::File& read : whole) {
        for (const UnifiedDiffPatch::Hunk& hunk : read.file.hunks) {
            for (const UnifiedDiffPatch::Line& line : hunk.lines)
                wholeLines.append({ read.entry, line });
        }
    }
    for (const qsizetype slice : { 1, 7, 4096 }) {
        RecordingSink sink;
        const QList<UnifiedDiffReader::File> sliced = readInSlices(bytes, slice, &sink);
        EXPECT_EQ(sliced.size(), whole.size()) << "slices of " << slice;
        for (qsizetype i = 0; i < std::min(sliced.size(), whole.size()); ++i) {
            UnifiedDiffPatch::File withoutLines = whole[i].file;
            withoutLines.hunks.clear();
            EXPECT_EQ(sliced[i].entry, whole[i].entry) << "slices of " << slice;
            EXPECT_TRUE(sliced[i].file == withoutLines) << "slices of " << slice << ": " << whole[i].file.path.toStdString();
        }
        EXPECT_TRUE(sink.lines == wholeLines) << "slices of " << slice;
    }

    TempFolder folder;
    const QString path = folder.write(QStringLiteral("p.diff"), bytes);
    const auto manifestPath = PatchReview::materializePatchFile(path, std::nullopt, QUuid::createUuid(), folder.path());
    QList<UnifiedDiffPatch::File> files;
    for (const UnifiedDiffReader::File& read : whole)
        files.append(read.file);
    EXPECT_EQ(manifestPath.has_value(), !files.isEmpty());
    if (!manifestPath)
        return files;
    const auto manifest = loadManifest(*manifestPath);
    EXPECT_TRUE(manifest.has_value());
    if (!manifest || manifest->pairs.size() != files.size()) {
        ADD_FAILURE() << "the manifest does not list every file";
        return files;
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const UnifiedDiffPatch::File& file = files[i];
        if (file.status != Status::added) {
            EXPECT_EQ(readAll(manifest->pairs[i].left), PatchReview::sideText(file, false).toUtf8()) << file.path.toStdString();
        }
        if (file.status != Status::deleted) {
            EXPECT_EQ(readAll(manifest->pairs[i].right), PatchReview::sideText(file, true).toUtf8()) << file.path.toStdString();
        }
    }
    return files;
}

} // namespace

// The reader never holds a patch's text: a 26 MB patch is written out as it is read, and the
// process that does it (a child of its own, so that its peak is its own) peaks well below the
// patch's size above what a one-line patch costs it. Holding the text once would pass that bound,
// holding it twice (bytes and text, or text and its lines) would pass it twice over.
TEST(PatchReview, ALargePatchIsWrittenOutAsItIsRead)
{
    TempFolder folder;
    const QString large = folder.filePath(QStringLiteral("large.diff"));
    const QByteArray firstAfter = writeLargePatch(large, 28, 10000);
    const qint64 size = QFileInfo(large).size();
    ASSERT_GT(size, 25 * 1000 * 1000);
    const QString small = folder.write(QStringLiteral("small.diff"), "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n");

    const auto probe = [&](const QString& patch) {
        tavlon::testing::ChildRun run;
        run.program = tavlon::testing::builtProgram("tavlon-test-probe");
        run.arguments = { QStringLiteral("patch"), patch, folder.filePath(QStringLiteral("reviews")) };
        const tavlon::testing::ChildEnd end = tavlon::testing::runChild(run);
        EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
        std::cout << "[ patch    ] " << QFileInfo(patch).fileName().toStdString() << ": " << end.output.trimmed().toStdString()
                  << '\n';
        return end.output;
    };
    const QByteArray baseline = probe(small);
    const QByteArray reading = probe(large);
    ASSERT_GT(peakKiB(baseline), 0);
    EXPECT_LT(peakKiB(reading) - peakKiB(baseline), size / 1024 / 2) << "the patch's text was held";

    // What was written is the review of the whole patch.
    const qsizetype at = reading.indexOf("manifest=");
    const QString manifestPath = QString::fromUtf8(reading.mid(at + 9, reading.indexOf(' ', at) - at - 9));
    const auto manifest = loadManifest(manifestPath);
    ASSERT_TRUE(manifest.has_value()) << manifestPath.toStdString();
    ASSERT_EQ(manifest->pairs.size(), 28);
    EXPECT_EQ(manifest->pairs[0].path, QStringLiteral("src/d\u00FCr/file 0.txt"));
    EXPECT_EQ(readAll(manifest->pairs[0].right), firstAfter);
    EXPECT_EQ(QFileInfo(manifest->pairs[27].left).size(), QFileInfo(manifest->pairs[27].right).size());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(manifestPath).path() + QStringLiteral("/.reading")));
}

// A reading tells how far it got, never back, up to the whole file; a reading given up stops and
// leaves nothing; what is not a regular file is refused before it is read.
TEST(PatchReview, AReadingReportsHowFarItGotAndStopsWhenCancelled)
{
    TempFolder folder;
    const QString patch = folder.filePath(QStringLiteral("some.diff"));
    writeLargePatch(patch, 6, 5000);
    const qint64 size = QFileInfo(patch).size();
    const QString root = folder.filePath(QStringLiteral("reviews"));

    QList<std::pair<qint64, qint64>> reports;
    PatchReview::Reading reading;
    reading.progress = [&](qint64 read, qint64 total) { reports.append({ read, total }); };
    ASSERT_TRUE(PatchReview::materializePatchFile(patch, std::nullopt, QUuid::createUuid(), root, reading).has_value());
    ASSERT_GE(reports.size(), 2);
    for (qsizetype i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].first, reports[i - 1].first);
    EXPECT_EQ(reports.last(), (std::pair<qint64, qint64> { size, size }));

    std::atomic<bool> cancel = false;
    reading.cancel = &cancel;
    reading.progress = [&](qint64, qint64) { cancel = true; };
    const QUuid cancelled = QUuid::createUuid();
    EXPECT_EQ(PatchReview::materializePatchFile(patch, std::nullopt, cancelled, root, reading).error().kind,
        PatchReviewError::Kind::cancelled);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(PatchReview::manifestPath(cancelled, root)).path()));

    const QString fifo = folder.filePath(QStringLiteral("fifo.diff"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(PatchReview::materializePatchFile(fifo, std::nullopt, QUuid::createUuid(), root).error().kind,
        PatchReviewError::Kind::unreadable);
}

// The sides written as the lines are read are the sides the reader reads, whole and in slices:
// gaps, missing final newlines, Windows line ends, a byte order mark, bytes that are not UTF-8, a
// hunk cut short, a hunk that announces no lines, binary files.
TEST(PatchReview, TheSidesWrittenAreTheSidesRead)
{
    const QByteArray patches[] = {
        "--- a/f\n+++ b/f\n@@ -10,5 +10,5 @@\n a\n b\n-c\n+C\n d\n e\n@@ -30 +30 @@\n-x\n\\ No newline at end of file\n+y\n",
        "\xEF\xBB\xBF--- a/w\r\n+++ b/w\r\n@@ -1,2 +1,2 @@\r\n keep\r\n-old\r\n+new\r\n",
        "--- a/l\n+++ b/l\n@@ -1,2 +1,2 @@\n-caf\xE9\n+caf\xC3\xA9\n \xE2\x82\n",
        "diff --git a/p b/p\n--- a/p\n+++ b/p\n@@ -1,5 +1,5 @@\n a\ndiff --git a/q b/q\n--- a/q\n+++ b/q\n@@ -2,0 +3,0 @@\n"
        "@@ -4 +4 @@\n-x\n+y\n",
        "diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ\n--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+n\n",
        "--- a/b\n+++ b/b\n@@ -1 +1 @@\n-\xEF\xBB\xBFold \xFF\n+\xEF\xBB\xBFnew\n",
    };
    for (const QByteArray& bytes : patches) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_FALSE(expectReadingsAgree(bytes).isEmpty());
    }
    // Spot checks of what the sides are.
    const UnifiedDiffPatch windows = parseUnifiedDiff(QString::fromUtf8(patches[1]));
    ASSERT_EQ(windows.files.size(), 1);
    EXPECT_EQ(PatchReview::sideText(windows.files[0], true), QStringLiteral("keep\nnew\n"));
    const UnifiedDiffPatch latin = parseUnifiedDiff(QString::fromUtf8(patches[2]));
    EXPECT_TRUE(PatchReview::sideText(latin.files[0], false).startsWith(QStringLiteral("caf\uFFFD\n")));
    // A byte order mark that starts a line (not the text) is the line's.
    const UnifiedDiffPatch marked = parseUnifiedDiff(QString::fromUtf8(patches[5]));
    EXPECT_EQ(PatchReview::sideText(marked.files[0], false), QStringLiteral("\uFEFFold \uFFFD\n"));
    EXPECT_EQ(PatchReview::sideText(marked.files[0], true), QStringLiteral("\uFEFFnew\n"));
}


// A file that became a folder (and a folder that became a file) is one name on one side and a
// folder on the other: both sides are written, each entry under its own name, and every change of
// the patch is listed.
TEST(PatchReview, AFileThatBecameAFolderIsReviewedWithEverythingElse)
{
    GitRepository repository;
    repository.write(QStringLiteral("n \u00FC"), "was a file\n");
    repository.write(QStringLiteral("d/inside.txt"), "was in a folder\n");
    repository.write(QStringLiteral("kept.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("n \u00FC"), QStringLiteral("d/inside.txt") });
    repository.write(QStringLiteral("n \u00FC/x.txt"), "now in a folder\n");
    repository.write(QStringLiteral("d"), "now a file\n");
    repository.write(QStringLiteral("kept.txt"), "two\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("-A") });
    const QByteArray patch = repository.git({ QStringLiteral("diff"), QStringLiteral("--cached") });

    tavlon::testing::TempFolder root;
    const auto manifestPath
        = PatchReview::materializePatch(QString::fromUtf8(patch), QString(), QUuid::createUuid(), root.path());
    ASSERT_TRUE(manifestPath.has_value()) << manifestPath.error().description().toStdString();
    const auto outcome = PairsReviewScanner(*manifestPath).scan({});
    ASSERT_TRUE(outcome.has_value());
    QStringList listed;
    for (const GitFileChange& change : outcome->result.changes)
        listed.append(QStringLiteral("%1 %2").arg(rawValue(change.status), change.groupPath.value_or(change.path)));
    listed.sort();
    // What git says the patch does, in the review's words.
    QStringList truth;
    const QList<QByteArray> fields = repository.git({ "diff", "--cached", "--name-status", "-z" }).split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString word = fields[i] == "A" ? QStringLiteral("added")
            : fields[i] == "D"                 ? QStringLiteral("deleted")
                                               : QStringLiteral("modified");
        truth.append(word + QLatin1Char(' ') + QString::fromUtf8(fields[i + 1]));
    }
    truth.sort();
    ASSERT_EQ(truth.size(), 5);
    EXPECT_EQ(listed, truth) << patch.toStdString();

    // A series in which the file is changed, then becomes a folder: each change in files of its own.
    repository.commitAll(QStringLiteral("second"));
    repository.write(QStringLiteral("kept.txt"), "three\n");
    repository.commitAll(QStringLiteral("third"));
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("kept.txt") });
    repository.write(QStringLiteral("kept.txt/x.txt"), "now in a folder\n");
    repository.commitAll(QStringLiteral("fourth"));
    const QByteArray series = repository.git({ QStringLiteral("format-patch"), QStringLiteral("--stdout"), QStringLiteral("HEAD~2") });
    const auto seriesManifest
        = PatchReview::materializePatch(QString::fromUtf8(series), QString(), QUuid::createUuid(), root.path());
    ASSERT_TRUE(seriesManifest.has_value()) << seriesManifest.error().description().toStdString();
    const auto seriesOutcome = PairsReviewScanner(*seriesManifest).scan({});
    ASSERT_TRUE(seriesOutcome.has_value());
    QStringList changes;
    for (const GitFileChange& change : seriesOutcome->result.changes) {
        changes.append(QStringLiteral("%1 %2").arg(rawValue(change.status), change.groupPath.value_or(change.path)));
        if (change.status == GitChangeStatus::added)
            EXPECT_EQ(readAll(change.rightURL), QByteArray("now in a folder\n"));
    }
    changes.sort();
    EXPECT_EQ(changes,
        (QStringList { QStringLiteral("added kept.txt/x.txt"), QStringLiteral("deleted kept.txt"),
            QStringLiteral("modified kept.txt") }));
}

// Without prefixes every name is whole, as git apply -p0 reads it, however its folders look: top
// folders named "a" and "b", or a move between top folders whose two names agree past their first
// folder. A rename written with its own names, or a name without a folder written twice, proves
// that the names carry no prefix; the same changes with prefixes still lose them.
TEST(UnifiedDiffPatch, NamesWithoutPrefixesKeepEveryFolder)
{
    struct Form {
        std::string name;
        QByteArray patch;
        QStringList truth; // git's own list of the changes
        QString strip;     // how git apply reads the patch
    };
    QList<Form> forms;

    // Real top folders "a" and "b", a name with a space, and a move from one to the other.
    GitRepository halves;
    for (const char* name : { "a/x.txt", "a/b/z.txt", "a/sp ace.txt", "b/y.txt", "b/a/w.txt" })
        halves.write(QString::fromUtf8(name), "one\ntwo\nthree\n");
    halves.write(QStringLiteral("a/sub/k.txt"), "moved\nas\nit is\n");
    halves.commitAll(QStringLiteral("first"));
    for (const char* name : { "a/x.txt", "a/b/z.txt", "a/sp ace.txt", "b/y.txt", "b/a/w.txt" })
        halves.write(QString::fromUtf8(name), "one\nTWO\nthree\n");
    halves.write(QStringLiteral("b/new.txt"), "new\n");
    halves.git({ QStringLiteral("mv"), QStringLiteral("a/sub"), QStringLiteral("b/sub") });
    halves.git({ QStringLiteral("add"), QStringLiteral("-A") });
    const QStringList halvesTruth = gitNameStatus(halves, { "diff", "--cached", "-M" });
    EXPECT_EQ(halvesTruth.size(), 7);
    forms.append({ "folders a and b, --no-prefix", halves.git({ "diff", "--cached", "--no-prefix", "-M" }), halvesTruth, "-p0" });
    forms.append({ "folders a and b, prefixed", halves.git({ "diff", "--cached", "-M" }), halvesTruth, "-p1" });

    // A move between top folders beside files in and out of folders; then the same move without any
    // name outside a folder, the renames alone telling.
    GitRepository moves;
    moves.write(QStringLiteral("README"), "read\nme\n");
    moves.write(QStringLiteral("sub/notes.txt"), "one\ntwo\n");
    moves.write(QStringLiteral("contrib/tool.sh"), "echo one\necho two\necho three\n");
    moves.commitAll(QStringLiteral("first"));
    moves.git({ QStringLiteral("mv"), QStringLiteral("contrib"), QStringLiteral("tools") });
    moves.write(QStringLiteral("README"), "read\nME\n");
    moves.write(QStringLiteral("sub/notes.txt"), "one\nTWO\n");
    moves.git({ QStringLiteral("add"), QStringLiteral("-A") });
    const QStringList smallest = gitNameStatus(moves, { "diff", "--cached", "-M" });
    forms.append({ "a move and a name without a folder", moves.git({ "diff", "--cached", "--no-prefix", "-M" }), smallest, "-p0" });
    moves.commitAll(QStringLiteral("second"));

    moves.write(QStringLiteral("ci/run-static-analysis.sh"), "make one\nmake two\n");
    moves.write(QStringLiteral("contrib/meson.build"), "subdir('x')\nsubdir('y')\n");
    moves.write(QStringLiteral("tools/meson.build"), "subdir('z')\n");
    moves.write(QStringLiteral("contrib/x/run \u00FC.sh"), "run\nit\nonce\nmore\n");
    moves.write(QStringLiteral("contrib/x/README.md"), "# x\n\nsome\nwords\n");
    const QString before = moves.commitAll(QStringLiteral("third"));
    moves.git({ QStringLiteral("mv"), QStringLiteral("contrib/x"), QStringLiteral("tools/x") });
    moves.write(QStringLiteral("ci/run-static-analysis.sh"), "make one\nmake TWO\n");
    moves.write(QStringLiteral("contrib/meson.build"), "subdir('y')\n");
    moves.write(QStringLiteral("tools/meson.build"), "subdir('x')\nsubdir('z')\n");
    const QString after = moves.commitAll(QStringLiteral("Move x from contrib to tools"));
    const QStringList moved = gitNameStatus(moves, { "diff", "-M", before, after });
    EXPECT_EQ(moved.size(), 5);
    forms.append({ "a move between top folders, format-patch --no-prefix",
        moves.git({ "format-patch", "-1", "--stdout", "--no-prefix", "-M", after }), moved, "-p0" });
    forms.append({ "a move between top folders, format-patch", moves.git({ "format-patch", "-1", "--stdout", "-M", after }),
        moved, "-p1" });

    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(patchNameStatus(form.patch), form.truth) << form.patch.toStdString();
        EXPECT_EQ(patchNameStatus(form.patch), gitApplyList(halves.path(), form.patch, form.strip));
        expectReadingsAgree(form.patch);
    }
}

namespace {

// Writes a file whose name is given as bytes (not every name is UTF-8).
void writeNamed(const QString& folder, const QByteArray& name, const QByteArray& content)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0) << path.toStdString();
    EXPECT_EQ(::write(descriptor, content.constData(), size_t(content.size())), content.size());
    ::close(descriptor);
}

// The paths a review made of a patch lists, each a file's path in its tree, sorted.
QStringList reviewPaths(const QByteArray& patch)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("p.diff"), patch);
    const auto manifestPath = PatchReview::materializePatchFile(path, std::nullopt, QUuid::createUuid(), folder.path());
    if (!manifestPath)
        return {};
    const auto outcome = PairsReviewScanner(*manifestPath).scan({});
    EXPECT_TRUE(outcome.has_value());
    QStringList paths;
    if (outcome) {
        for (const GitFileChange& change : outcome->result.changes)
            paths.append(change.groupPath.value_or(change.path));
    }
    paths.sort();
    return paths;
}

// The path each entry of a name-status list ends at: "x" of "M x", "y" of "R x -> y".
QStringList endPaths(const QStringList& entries)
{
    QStringList paths;
    for (const QString& entry : entries)
        paths.append(entry.contains(QStringLiteral(" -> ")) ? entry.section(QStringLiteral(" -> "), 1) : entry.mid(2));
    paths.sort();
    return paths;
}

} // namespace

// Every commit of a repository, written in every prefix form git offers, is read with the names git
// apply gives it with the -p that form needs: whole, in slices, and into a review. The commits
// change files at the top, inside one folder, inside several top folders (and nowhere else, the
// form --no-prefix used to lose a folder of), files of one base name in two folders; rename and
// copy across folders; delete, change a mode; and the names hold spaces, quotes, non-ASCII letters,
// control characters, bytes that are not UTF-8 and a leading byte order mark.
TEST(UnifiedDiffPatch, NamesEqualGitApplysInEveryPrefixForm)
{
    GitRepository repository;
    const QByteArray latin = "lat\351.txt";
    const QByteArray marked = "\xEF\xBB\xBF" "a.txt";
    const QString spaced = QStringLiteral("with space/and \"more\".txt");
    const QString accented = QStringLiteral("caf\u00E9/\u00FC.txt");
    const QString control = QStringLiteral("ctl\x01na\tme.txt");
    const QByteArray copied = "one\ntwo\nthree\nfour\nfive\nsix\nseven\n";
    for (const char* name : { "top.txt", "a.txt", "src/Makefile", "docs/Makefile", "src/main.c", "lib/deep/x.c",
             "del.txt", "docs/gone.txt" })
        repository.write(QString::fromUtf8(name), QByteArray(name) + "\none\ntwo\n");
    for (const QString& name : { spaced, accented, control })
        repository.write(name, name.toUtf8() + "\none\ntwo\n");
    repository.write(QStringLiteral("run.sh"), "echo run\n");
    repository.write(QStringLiteral("cp-src.c"), copied);
    writeNamed(repository.path(), latin, "latin\none\ntwo\n");
    writeNamed(repository.path(), marked, "marked\none\ntwo\n");
    repository.commitAll(QStringLiteral("base"));

    QStringList commits;
    // Files inside folders only, two of one base name.
    for (const char* name : { "src/Makefile", "docs/Makefile", "src/main.c" })
        repository.write(QString::fromUtf8(name), "changed\n");
    commits.append(repository.commitAll(QStringLiteral("inside folders")));
    // Files at the top and in folders, with awkward names; files added.
    for (const QString& name : { QStringLiteral("top.txt"), QStringLiteral("lib/deep/x.c"), spaced, accented, control })
        repository.write(name, "changed\n");
    writeNamed(repository.path(), latin, "changed\n");
    writeNamed(repository.path(), marked, "changed\n");
    repository.write(QStringLiteral("new \u00E9.txt"), "new\n");
    repository.write(QStringLiteral("lib/n\x02w.c"), "new\n");
    commits.append(repository.commitAll(QStringLiteral("top and awkward names")));
    // Renames and a copy across folders.
    repository.git({ QStringLiteral("mv"), QStringLiteral("src/main.c"), QStringLiteral("lib/main.c") });
    repository.git({ QStringLiteral("mv"), accented, QStringLiteral("docs/\u00FC moved.txt") });
    repository.write(QStringLiteral("docs/cp.c"), copied);
    commits.append(repository.commitAll(QStringLiteral("renames and a copy")));
    // Deletions and a mode change.
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("del.txt"), QStringLiteral("docs/gone.txt") });
    repository.git({ QStringLiteral("update-index"), QStringLiteral("--chmod=+x"), QStringLiteral("run.sh") });
    commits.append(repository.commitAll(QStringLiteral("deletions and a mode")));
    // Deletions and renames only (what a prefix pair of unequal depth can be applied with).
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("lib/deep/x.c") });
    repository.git({ QStringLiteral("mv"), QStringLiteral("docs/Makefile"), QStringLiteral("lib/Makefile") });
    const QString lastCommit = repository.commitAll(QStringLiteral("deletions and renames"));
    commits.append(lastCommit);

    struct Form {
        const char* name;
        QStringList options; // before the command
        QStringList printing; // after it
        const char* strip;
        bool onlyDeletionsAndRenames = false;
    };
    const QStringList mnemonic { "-c", "diff.mnemonicPrefix=true" };
    const QList<Form> forms {
        { "default", {}, {}, "-p1" },
        { "--no-prefix", {}, { "--no-prefix" }, "-p0" },
        { "diff.noprefix", { "-c", "diff.noprefix=true" }, {}, "-p0" },
        { "mnemonic", mnemonic, {}, "-p1" },
        { "--src-prefix=old/ --dst-prefix=new/", {}, { "--src-prefix=old/", "--dst-prefix=new/" }, "-p1" },
        { "--src-prefix=\"x y/\" --dst-prefix=z/", {}, { "--src-prefix=x y/", "--dst-prefix=z/" }, "-p1" },
        // git apply -p2 takes a folder off the names of rename lines too (which carry no prefix):
        // git's own list of the commit is what this form must read as.
        { "--src-prefix=a/b/ --dst-prefix=c/", {}, { "--src-prefix=a/b/", "--dst-prefix=c/" }, nullptr, true },
        { "--relative=lib", {}, { "--relative=lib" }, "-p1" },
        { "--relative=docs --no-prefix", {}, { "--relative=docs", "--no-prefix" }, "-p0" },
    };
    const QStringList finding { "-M", "-C", "--find-copies-harder", "--binary" };
    struct Written {
        std::string name;
        QByteArray patch;
        const char* strip; // none: git's own list of the commit is the truth
        QString commit;
    };
    QList<Written> patches;
    for (const QString& commit : std::as_const(commits)) {
        for (const Form& form : forms) {
            if (form.onlyDeletionsAndRenames && commit != lastCommit)
                continue;
            const std::string name = form.name + std::string(" of ") + commit.left(8).toStdString();
            patches.append({ "show " + name,
                repository.git(form.options + QStringList { "show", "--format=" } + finding + form.printing + QStringList { commit }),
                form.strip, commit });
            patches.append({ "format-patch " + name,
                repository.git(form.options + QStringList { "format-patch", "-1", "--stdout" } + finding + form.printing
                    + QStringList { commit }),
                form.strip, commit });
        }
        // git's mnemonic prefixes of a commit and the index (c/ and i/), and of a commit and the work
        // tree (c/ and w/): the commit's parent checked out, its own tree in the index and work tree.
        repository.git({ "checkout", "-q", "--detach", commit + QStringLiteral("^") });
        repository.git({ "read-tree", "-u", "--reset", commit });
        for (const QStringList& command : { QStringList { "diff", "--cached" }, QStringList { "diff", "HEAD" } })
            patches.append({ "mnemonic " + command.join(QLatin1Char(' ')).toStdString() + " of " + commit.left(8).toStdString(),
                repository.git(mnemonic + command + finding), "-p1", commit });
        repository.git({ "checkout", "-q", "-f", lastCommit });
    }

    TempFolder elsewhere; // git apply reads the patches outside any repository
    for (const Written& written : std::as_const(patches)) {
        SCOPED_TRACE(written.name);
        if (written.patch.isEmpty())
            continue; // --relative to a folder the commit leaves alone
        const QStringList truth = written.strip
            ? gitApplyList(elsewhere.path(), written.patch, QString::fromLatin1(written.strip))
            : gitNameStatus(repository, { "show", "--format=", "-M", written.commit });
        ASSERT_FALSE(truth.isEmpty()) << written.patch.toStdString();
        EXPECT_EQ(patchNameStatus(expectReadingsAgree(written.patch)), truth) << written.patch.toStdString();
        EXPECT_EQ(reviewPaths(written.patch), endPaths(truth));
    }
}

// Names that would pass for others in a review's list are shown apart, as git quotes them, and each
// file's sides are its own: three names that differ only in a byte that is not UTF-8 or in U+FFFD,
// a right-to-left override, and a leading byte order mark beside the plain name; whether git
// quotes the names in its headers or writes their bytes as they are.
TEST(PatchReview, NamesThatPassForOthersAreListedApart)
{
    GitRepository repository;
    const QList<std::pair<QByteArray, QString>> files {
        { "lat\351.txt", QStringLiteral("\"lat\\351.txt\"") },
        { "lat\352.txt", QStringLiteral("\"lat\\352.txt\"") },
        { "lat\xEF\xBF\xBD.txt", QStringLiteral("lat\uFFFD.txt") },
        { "rlo\xE2\x80\xAEtxt.exe", QStringLiteral("\"rlo\\342\\200\\256txt.exe\"") },
        { "\xEF\xBB\xBF" "a.txt", QStringLiteral("\"\\357\\273\\277a.txt\"") },
        { "a.txt", QStringLiteral("a.txt") },
    };
    // Each file's lines tell which file it is.
    const auto text = [&](const char* side, QByteArrayView name) {
        const auto at = std::ranges::find(files, name, &std::pair<QByteArray, QString>::first) - files.begin();
        return side + QByteArray(" ") + QByteArray::number(at) + "\n";
    };
    for (const auto& [name, shown] : files)
        writeNamed(repository.path(), name, text("old", name));
    repository.commitAll(QStringLiteral("first"));
    for (const auto& [name, shown] : files)
        writeNamed(repository.path(), name, text("new", name));
    repository.commitAll(QStringLiteral("second"));

    for (const QStringList& options : { QStringList {}, QStringList { "-c", "core.quotePath=false" } }) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        const QByteArray patch = repository.git(options + QStringList { "show", "--format=", "HEAD" });
        const QList<UnifiedDiffPatch::File> read = expectReadingsAgree(patch);
        QList<QByteArray> names;
        for (const UnifiedDiffPatch::File& file : read)
            names.append(GitPathBytes::encode(file.path));
        QList<QByteArray> expectedNames;
        for (const auto& [name, shown] : files)
            expectedNames.append(name);
        std::ranges::sort(names);
        std::ranges::sort(expectedNames);
        EXPECT_EQ(names, expectedNames);

        TempFolder folder;
        const auto manifestPath = PatchReview::materializePatchFile(
            folder.write(QStringLiteral("p.diff"), patch), std::nullopt, QUuid::createUuid(), folder.path());
        ASSERT_TRUE(manifestPath.has_value());
        const auto outcome = PairsReviewScanner(*manifestPath).scan({});
        ASSERT_TRUE(outcome.has_value());
        QStringList listed;
        for (const GitFileChange& change : outcome->result.changes) {
            const QString shown = GitPathBytes::shown(change.path);
            listed.append(shown);
            const auto file = std::ranges::find(files, shown, &std::pair<QByteArray, QString>::second);
            ASSERT_NE(file, files.end()) << shown.toStdString();
            EXPECT_EQ(readAll(change.leftURL), text("old", file->first)) << shown.toStdString();
            EXPECT_EQ(readAll(change.rightURL), text("new", file->first)) << shown.toStdString();
        }
        QStringList expected;
        for (const auto& [name, shown] : files)
            expected.append(shown);
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected);
    }
}

// A series is read as git am splits it: a later commit's message that quotes test output beginning
// with a hunk header, and a diff, adds no lines to the file before it. The files and both sides of
// each are what git am applies, read from the commits it makes; with and without the summary
// after "---", without prefixes, and mailed with Windows line ends.
TEST(PatchReview, ASeriesReadsEachMessageAsAMessage)
{
    GitRepository repository;
    const QString notes = QStringLiteral("Documentation/RelNotes/2.53.0.adoc");
    repository.write(notes, "Git v2.53 Release Notes\n\n * one\n");
    repository.write(QStringLiteral("t/t0001 \u00FC.sh"), "test_expect_success 'one' '\n\ttrue\n'\n");
    repository.write(QStringLiteral("diff.c"), "int a;\nint b;\nint c;\nint d;\nint e;\n");
    const QString base = repository.commitAll(QStringLiteral("first"));
    repository.write(notes, "Git v2.53 Release Notes\n\n * one\n * two\n");
    repository.commitAll(QStringLiteral("Update the release notes"));
    repository.write(QStringLiteral("t/t0001 \u00FC.sh"), "test_expect_success 'one' '\n\tfalse\n'\n");
    repository.write(QStringLiteral("diff.c"), "int a;\nint B;\nint c;\nint d;\nint e;\n");
    repository.commitAll(QStringLiteral(
        "diff: count the lines of a hunk right\n"
        "\n"
        "The test printed\n"
        "\n"
        "@@ -1,5 +1,5 @@\n"
        " int a;\n"
        "-int b;\n"
        "+int B;\n"
        " int c;\n"
        "\n"
        "where the fix that was discussed reads\n"
        "\n"
        "    diff --git a/diff.c b/diff.c\n"
        "    --- a/diff.c\n"
        "    +++ b/diff.c\n"
        "    @@ -2 +2 @@\n"
        "    -int b;\n"
        "    +int B;\n"
        "\n"
        "> diff --git a/t/t0001.sh b/t/t0001.sh\n"
        "> @@ -1 +1 @@\n"
        "\n"
        "Signed-off-by: Test Author <author@example.com>"));

    TempFolder folder;
    const auto show = [&](const QString& commit, const QString& path) {
        return repository.git({ QStringLiteral("show"), commit + QLatin1Char(':') + path });
    };
    struct Form {
        const char* name;
        QStringList options;
        bool windows;
        QString strip; // how git am reads the names
    };
    const Form forms[] = {
        { "format-patch", {}, false, "-p1" },
        { "format-patch --no-stat", { "--no-stat" }, false, "-p1" },
        { "format-patch --no-prefix", { "--no-prefix" }, false, "-p0" },
        { "format-patch with Windows line ends", {}, true, "-p1" },
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        QByteArray series = repository.git(QStringList { "format-patch", "--stdout" } + form.options + QStringList { base + "..main" });
        if (form.windows)
            series.replace("\n", "\r\n");
        // git am splits the series into the two commits; its commits are the truth.
        const QString mailbox = folder.write(QStringLiteral("series.mbox"), series);
        repository.git({ "checkout", "-q", "--detach", base });
        repository.git({ "am", "-q", form.strip, mailbox });
        const QString applied = QString::fromUtf8(repository.git({ "rev-parse", "HEAD" })).trimmed();
        repository.git({ "checkout", "-q", "main" });
        EXPECT_EQ(repository.git({ "rev-parse", applied + "^{tree}" }), repository.git({ "rev-parse", "main^{tree}" }));
        struct Change {
            QString commit;
            QString path;
        };
        QList<Change> truth;
        for (const QString& commit : { applied + QStringLiteral("~1"), applied }) {
            for (const QByteArray& path : repository.git({ "diff-tree", "-r", "--name-only", "-z", "--no-commit-id", commit }).split('\0')) {
                if (!path.isEmpty())
                    truth.append({ commit, QString::fromUtf8(path) });
            }
        }
        ASSERT_EQ(truth.size(), 3);

        const QList<UnifiedDiffPatch::File> files = expectReadingsAgree(series);
        ASSERT_EQ(files.size(), truth.size()) << series.toStdString();
        for (qsizetype i = 0; i < files.size(); ++i) {
            const UnifiedDiffPatch::File& file = files[i];
            EXPECT_EQ(file.path, truth[i].path);
            EXPECT_EQ(file.status, Status::modified) << file.path.toStdString();
            // The files are short enough that their hunks hold them whole.
            EXPECT_EQ(PatchReview::sideText(file, false),
                QString::fromUtf8(show(truth[i].commit + QStringLiteral("~1"), truth[i].path)))
                << file.path.toStdString();
            EXPECT_EQ(PatchReview::sideText(file, true), QString::fromUtf8(show(truth[i].commit, truth[i].path)))
                << file.path.toStdString();
        }
    }
}

namespace {

// A tree of files as a generated pair of trees holds it: each entry's bytes and kind, by its name's bytes.
struct TreeEntry {
    enum class Kind { file, executable, link };
    QByteArray content; // a link's target
    Kind kind = Kind::file;
};
using Tree = std::map<QByteArray, TreeEntry>;

// Writes `tree` into `folder`, making its folders; names are bytes, as the tree holds them.
void writeTree(const QString& folder, const Tree& tree)
{
    const QByteArray base = QFile::encodeName(folder);
    ::mkdir(base.constData(), 0755);
    for (const auto& [name, entry] : tree) {
        const QByteArray path = base + '/' + name;
        for (qsizetype slash = path.indexOf('/', base.size() + 1); slash >= 0; slash = path.indexOf('/', slash + 1))
            ::mkdir(path.left(slash).constData(), 0755);
        ::unlink(path.constData());
        if (entry.kind == TreeEntry::Kind::link) {
            ASSERT_EQ(::symlink(entry.content.constData(), path.constData()), 0) << path.toStdString();
            continue;
        }
        writeNamed(folder, name, entry.content);
        ::chmod(path.constData(), entry.kind == TreeEntry::Kind::executable ? 0755 : 0644);
    }
}

void removeTree(const QString& folder, const Tree& tree)
{
    for (const auto& [name, entry] : tree)
        ::unlink((QFile::encodeName(folder) + '/' + name).constData());
}

// Makes random pairs of trees: every kind of change git tells apart, names that need quoting or are
// not UTF-8, contents that look like patch syntax, lines without a final newline or with CRLF.
class TreePairs {
public:
    explicit TreePairs(std::uint32_t start)
        : random_(start)
    {
    }

    int below(int bound) { return int(random_() % std::uint32_t(bound)); }
    bool chance(int percent) { return below(100) < percent; }

    QByteArray name()
    {
        static const char* folders[]
            = { "", "", "", "src/", "deep/er/still/down/", "dir \xC3\xBC/", "a/", "b/", "sp ace/" };
        static const char* bases[] = { "f", "with space ", "t\tab", "quo\"te", "back\\slash", "caf\xC3\xA9 ", "lat\xE9",
            "--- x", "+++ y", "@@ z", "diff --git x", "\\ n", "-dash", "+plus", "\xEF\xBB\xBF_bom" };
        return QByteArray(folders[below(std::size(folders))]) + bases[below(std::size(bases))]
            + QByteArray::number(serial_++) + (chance(50) ? ".txt" : "");
    }

    QByteArray line()
    {
        static const char* shapes[] = { "plain line ", "--- a/x ", "+++ b/x ", "@@ -1,2 +1,2 @@ ",
            "diff --git a/x b/x ", "\\ No newline at end of file ", "", "-minus ", "+plus ", " space ", "From someone ",
            "index 1234567..89abcde ", "Binary files a/x and b/x differ ", "caf\xC3\xA9 ", "lat\xE9 " };
        QByteArray text = QByteArray(shapes[below(std::size(shapes))]) + QByteArray::number(below(1000));
        if (chance(10))
            text += '\r';
        return text;
    }

    QByteArray text(int lineCount)
    {
        QByteArray bytes;
        for (int i = 0; i < lineCount; ++i)
            bytes += line() + '\n';
        if (!bytes.isEmpty() && chance(20))
            bytes.chop(1);
        return bytes;
    }

    QByteArray binary()
    {
        QByteArray bytes("\x89PNG\0", 5);
        for (int i = below(40); i >= 0; --i)
            bytes += char(below(256));
        return bytes;
    }

    // Some lines changed, added or removed; the final newline kept or not.
    QByteArray edited(const QByteArray& original)
    {
        QList<QByteArray> lines = original.split('\n');
        const bool ended = original.endsWith('\n');
        if (ended)
            lines.removeLast();
        for (int edits = 1 + below(3); edits > 0; --edits) {
            const int at = lines.isEmpty() ? 0 : below(int(lines.size()));
            switch (below(3)) {
            case 0:
                lines.insert(at, line());
                break;
            case 1:
                if (!lines.isEmpty())
                    lines.removeAt(at);
                break;
            default:
                if (!lines.isEmpty())
                    lines[at] = line();
            }
        }
        QByteArray bytes = lines.join('\n');
        if (!lines.isEmpty() && (chance(85) ? ended : !ended))
            bytes += '\n';
        return bytes;
    }

    TreeEntry entry()
    {
        TreeEntry made;
        const int kind = below(20);
        made.content = kind == 0 ? binary() : kind == 1 ? QByteArray() : text(1 + below(30));
        if (chance(10))
            made.kind = TreeEntry::Kind::executable;
        return made;
    }

    Tree before()
    {
        Tree tree;
        for (int i = 3 + below(8); i > 0; --i)
            tree[name()] = entry();
        return tree;
    }

    Tree after(const Tree& before)
    {
        Tree tree;
        for (const auto& [path, entry] : before) {
            TreeEntry changed = entry;
            switch (below(12)) {
            case 0: // deleted
                continue;
            case 1: // renamed, with an edit or without
            case 2:
                if (chance(50) && entry.kind != TreeEntry::Kind::link)
                    changed.content = edited(entry.content);
                tree[name()] = changed;
                continue;
            case 3: // copied, the copy edited or not, the original edited too
                tree[name()] = TreeEntry { chance(50) ? edited(entry.content) : entry.content, entry.kind };
                changed.content = edited(entry.content);
                break;
            case 4: // its mode changed
                changed.kind
                    = entry.kind == TreeEntry::Kind::executable ? TreeEntry::Kind::file : TreeEntry::Kind::executable;
                break;
            case 5: // turned into a link
                changed = TreeEntry { "target " + QByteArray::number(below(100)), TreeEntry::Kind::link };
                break;
            case 6: // emptied
                changed.content.clear();
                break;
            case 7:
            case 8:
            case 9:
                changed.content = entry.content.startsWith("\x89PNG") ? binary() : edited(entry.content);
                break;
            default: // left alone
                break;
            }
            tree[path] = changed;
        }
        for (int i = below(3); i > 0; --i)
            tree[name()] = entry();
        // A link's target is one line that is not empty.
        for (auto& [path, entry] : tree) {
            if (entry.kind == TreeEntry::Kind::link && (entry.content.isEmpty() || entry.content.contains('\n')))
                entry.content = "target " + QByteArray::number(below(100));
        }
        return tree;
    }

private:
    std::mt19937 random_;
    int serial_ = 0;
};

// The text of a file as the reader reads its lines: each line's text (UTF-8 or U+FFFD), joined by
// line feeds, ending with one unless the file ends without one.
QString linesText(const QByteArray& bytes)
{
    QStringList texts;
    for (const QByteArray& line : bytes.split('\n'))
        texts.append(unifiedDiffText(line));
    return texts.join(QLatin1Char('\n'));
}

// A file's after side made from its before side and the hunks read: the before side's lines the
// hunks do not hold are kept, every context and removed line must be the before side's. Empty, and
// `why` told, when the hunks do not fit the before side.
std::optional<QString> applyHunks(const QByteArray& before, const UnifiedDiffPatch::File& file, std::string* why)
{
    QStringList old;
    if (!before.isEmpty()) {
        for (const QByteArray& line : before.split('\n'))
            old.append(unifiedDiffText(line));
        if (before.endsWith('\n'))
            old.removeLast();
    }
    const bool oldEnded = before.isEmpty() || before.endsWith('\n');
    if (file.hunks.isEmpty())
        return linesText(before);
    QStringList out;
    qsizetype at = 0;
    for (const UnifiedDiffPatch::Hunk& hunk : file.hunks) {
        const qsizetype start = hunk.oldCount == 0 ? hunk.oldStart : hunk.oldStart - 1;
        if (start < at || start > old.size()) {
            *why = "a hunk starts at line " + std::to_string(hunk.oldStart) + " of " + std::to_string(old.size());
            return std::nullopt;
        }
        out.append(old.mid(at, start - at));
        at = start;
        for (const UnifiedDiffPatch::Line& line : hunk.lines) {
            if (line.kind == UnifiedDiffPatch::Line::Kind::added) {
                out.append(line.text);
                continue;
            }
            if (at >= old.size() || old[at] != line.text) {
                *why = "line " + std::to_string(at + 1) + " is not \"" + line.text.toStdString() + "\"";
                return std::nullopt;
            }
            if (line.kind == UnifiedDiffPatch::Line::Kind::context)
                out.append(line.text);
            ++at;
        }
    }
    const bool restKept = at < old.size();
    out.append(old.mid(at));
    if (out.isEmpty())
        return QString();
    const bool ended = restKept ? oldEnded : !file.newEndsWithoutNewline;
    return out.join(QLatin1Char('\n')) + (ended ? QStringLiteral("\n") : QString());
}

} // namespace

// Generated pairs of trees, each change written in every form git and diff write patches in, read
// whole, in slices and into a review: the files read (names and statuses) are the files git apply
// reads, and every text file's after side made from its before side and the hunks read is the file
// in the after tree. The generator's start is printed on a failure, so that it replays.
TEST(UnifiedDiffPatch, GeneratedTreePairsReadAsGitReadsThem)
{
    constexpr std::uint32_t start = 20261217;
    constexpr int pairs = 20;
    TreePairs generate(start);
    TempFolder elsewhere; // git apply reads the patches outside any repository
    int patchesRead = 0;
    for (int round = 0; round < pairs; ++round) {
        SCOPED_TRACE("generator's start " + std::to_string(start) + ", pair " + std::to_string(round));
        GitRepository repository;
        const Tree before = generate.before();
        const Tree after = generate.after(before);
        writeTree(repository.path(), before);
        const QString first = repository.commitAll(QStringLiteral("before"));
        removeTree(repository.path(), before);
        writeTree(repository.path(), after);
        const QString second = repository.commitAll(QStringLiteral("after"));
        TempFolder trees;
        writeTree(trees.filePath(QStringLiteral("old")), before);
        writeTree(trees.filePath(QStringLiteral("new")), after);

        struct Form {
            std::string name;
            QByteArray patch;
            const char* strip;
            bool plain = false; // diff's own output, without git's headers
            bool series = false; // mails of several commits: no one pair of trees
            bool reversed = false; // from the after tree to the before tree
        };
        QList<Form> forms;
        const QStringList range { first, second };
        const auto diff = [&](const QStringList& options, const QStringList& printing) {
            return repository.git(options + QStringList { "diff" } + printing + range);
        };
        const QStringList mnemonic { "-c", "diff.mnemonicPrefix=true" };
        const QStringList unquoted { "-c", "core.quotePath=false" };
        forms.append({ "diff", diff({}, {}), "-p1" });
        forms.append({ "diff -M", diff({}, { "-M" }), "-p1" });
        forms.append(
            { "diff -C --find-copies-harder --binary", diff({}, { "-C", "--find-copies-harder", "--binary" }), "-p1" });
        forms.append({ "diff --no-renames --text", diff({}, { "--no-renames", "--text" }), "-p1" });
        forms.append({ "diff -U0 -M", diff({}, { "-U0", "-M" }), "-p1" });
        forms.append({ "diff -U1 --inter-hunk-context=2", diff({}, { "-U1", "--inter-hunk-context=2" }), "-p1" });
        forms.append({ "diff -U10 --full-index --binary", diff({}, { "-U10", "--full-index", "--binary" }), "-p1" });
        forms.append({ "diff --no-prefix -M", diff({}, { "--no-prefix", "-M" }), "-p0" });
        forms.append(
            { "diff custom prefixes -M", diff({}, { "--src-prefix=old tree/", "--dst-prefix=n/", "-M" }), "-p1" });
        forms.append({ "diff mnemonic unquoted -M", diff(mnemonic + unquoted, { "-M" }), "-p1" });
        forms.append({ "diff -R -M", diff({}, { "-R", "-M" }), "-p1", false, false, true });
        forms.append({ "show -M --stat", repository.git({ "show", "-M", "--stat", "-p", second }), "-p1" });
        forms.append({ "format-patch -M",
            repository.git({ "format-patch", "-M", "--stdout", first + QStringLiteral("..") + second }), "-p1" });
        repository.git({ "read-tree", second });
        forms.append({ "mnemonic diff --cached",
            repository.git(mnemonic + QStringList { "diff", "--cached", "-M", first }), "-p1" });
        forms.append({ "diff --no-index",
            runOnPatchBytes(trees.path(), QStringLiteral("git"), { "diff", "--no-index", "old", "new" }, {}).first,
            "-p2" });
        forms.append({ "diff -ruN",
            runOnPatchBytes(trees.path(), QStringLiteral("diff"), { "-ruN", "old", "new" }, {}).first, "-p1", true });
        // A series of two mails, the second changing the after tree again.
        const Tree later = generate.after(after);
        removeTree(repository.path(), after);
        writeTree(repository.path(), later);
        const QString third = repository.commitAll(QStringLiteral("later"));
        forms.append({ "format-patch series",
            repository.git({ "format-patch", "-M", "--stdout", first + QStringLiteral("..") + third }), "-p1", false,
            true });

        for (const Form& form : std::as_const(forms)) {
            SCOPED_TRACE(form.name);
            if (form.patch.isEmpty())
                continue;
            ++patchesRead;
            QStringList truth = gitApplyList(elsewhere.path(), form.patch, QString::fromLatin1(form.strip));
            const QList<UnifiedDiffPatch::File> files = expectReadingsAgree(form.patch);
            QList<UnifiedDiffPatch::File> listed = files;
            if (form.plain) {
                // Where git apply reads a plain diff otherwise than the trees say, the trees hold: it
                // skips diff's "Binary files … differ" lines, and takes a file emptied for a deleted
                // one and an empty file filled for an added one (diff's times, no epoch, say neither).
                listed.removeIf([](const UnifiedDiffPatch::File& file) { return file.isBinary; });
                for (QString& entry : truth) {
                    const QByteArray path = GitPathBytes::encode(entry.mid(2));
                    if ((entry.startsWith(QLatin1String("D ")) && after.contains(path))
                        || (entry.startsWith(QLatin1String("A ")) && before.contains(path)))
                        entry[0] = QLatin1Char('M');
                }
                truth.sort();
            }
            // Without a file changed in both trees, nothing in git diff --no-index tells its trees'
            // folders from folders of a repository's files that a patch adds, removes or renames.
            if (qstrcmp(form.strip, "-p2") == 0 && !truth.contains(QRegularExpression(QStringLiteral("^M "))))
                continue;
            EXPECT_EQ(patchNameStatus(listed), truth) << form.patch.toStdString();
            // The same patch with every line ended by CRLF (mailed from Windows) reads the same.
            const QByteArray windows = QByteArray(form.patch).replace("\n", "\r\n");
            const auto wholeFiles = [](const QByteArray& bytes) {
                QList<UnifiedDiffPatch::File> read;
                for (UnifiedDiffReader::File& file : readInSlices(bytes, bytes.size()))
                    read.append(std::move(file.file));
                return read;
            };
            EXPECT_TRUE(wholeFiles(windows) == files) << "with CRLF line ends";
            if (form.series)
                continue;
            const Tree& from = form.reversed ? after : before;
            const Tree& to = form.reversed ? before : after;
            for (const UnifiedDiffPatch::File& file : files) {
                const auto side = [](const Tree& tree, const QString& path) {
                    const auto found = tree.find(GitPathBytes::encode(path));
                    return found == tree.end() ? std::optional<QByteArray>() : std::optional(found->second.content);
                };
                if (file.isBinary || file.isListedOnly)
                    continue;
                const std::optional<QByteArray> old
                    = file.status == Status::added ? QByteArray() : side(from, file.oldPath);
                const std::optional<QByteArray> now
                    = file.status == Status::deleted ? QByteArray() : side(to, file.path);
                if (!old || !now) {
                    ADD_FAILURE() << "no such file in the trees: " << file.oldPath.toStdString() << " -> "
                                  << file.path.toStdString();
                    continue;
                }
                std::string why;
                const std::optional<QString> made = applyHunks(*old, file, &why);
                EXPECT_TRUE(made.has_value()) << file.path.toStdString() << ": " << why << "\n"
                                              << form.patch.toStdString();
                if (made) {
                    EXPECT_EQ(*made, linesText(*now)) << file.path.toStdString() << "\n" << form.patch.toStdString();
                }
            }
        }
    }
    std::cout << "[ sweep    ] " << patchesRead << " patches of " << pairs << " pairs of trees\n";
}

// A change of a file's mode alone (made executable, or no longer) is a change of the file, as git
// apply lists it: in every form git writes it, at the end of a patch, alone, and beside changes of
// contents.
TEST(UnifiedDiffPatch, AChangeOfModeAloneIsAChange)
{
    GitRepository repository;
    repository.write(QStringLiteral("run.sh"), "echo run\n");
    repository.write(QStringLiteral("dir \u00FC/tool"), "#!/bin/sh\n");
    repository.write(QStringLiteral("edited.sh"), "one\ntwo\n");
    repository.write(QStringLiteral("text.txt"), "one\ntwo\n");
    ::chmod(QFile::encodeName(repository.path() + QStringLiteral("/dir \u00FC/tool")).constData(), 0755);
    const QString first = repository.commitAll(QStringLiteral("first"));
    for (const char* name : { "run.sh", "edited.sh" })
        ::chmod((QFile::encodeName(repository.path()) + '/' + name).constData(), 0755);
    ::chmod(QFile::encodeName(repository.path() + QStringLiteral("/dir \u00FC/tool")).constData(), 0644);
    repository.write(QStringLiteral("edited.sh"), "one\nTWO\n");
    repository.write(QStringLiteral("text.txt"), "one\nTWO\n");
    const QString second = repository.commitAll(QStringLiteral("modes"));

    const QStringList range { first, second };
    struct Form {
        const char* name;
        QStringList arguments;
        const char* strip;
    };
    const Form forms[] = {
        { "diff", QStringList { "diff" } + range, "-p1" },
        { "diff -U0", QStringList { "diff", "-U0" } + range, "-p1" },
        { "diff --no-prefix", QStringList { "diff", "--no-prefix" } + range, "-p0" },
        { "format-patch", { "format-patch", "--stdout", first + QStringLiteral("..") + second }, "-p1" },
        { "a mode alone", QStringList { "diff" } + range + QStringList { "--", "run.sh" }, "-p1" },
        { "two modes alone",
            QStringList { "diff" } + range + QStringList { "--", "run.sh", QStringLiteral("dir \u00FC/tool") }, "-p1" },
    };
    TempFolder elsewhere;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const QByteArray patch = repository.git(form.arguments);
        const QList<UnifiedDiffPatch::File> files = expectReadingsAgree(patch);
        EXPECT_EQ(patchNameStatus(files), gitApplyList(elsewhere.path(), patch, QString::fromLatin1(form.strip)))
            << patch.toStdString();
        for (const UnifiedDiffPatch::File& file : files) {
            if (file.path == QStringLiteral("run.sh")) {
                EXPECT_EQ(file.status, Status::modified);
                EXPECT_TRUE(file.hunks.isEmpty());
            }
        }
    }
}

// git diff --no-index of two folders writes the trees' folders into every name: behind its prefix
// in the header, on rename lines, and on both names of a header for a binary file added or removed.
// They come off every one of those names, as git apply -p2 reads them, however many files are
// renamed beside the changed ones.
TEST(UnifiedDiffPatch, AGitDiffOfTwoFoldersNamesRenamesAndBinaryFilesWithinTheTrees)
{
    TempFolder trees;
    const QByteArray body = "one\ntwo\nthree\nfour\nfive\nsix\n";
    trees.write(QStringLiteral("old/changed.txt"), "a\n");
    trees.write(QStringLiteral("new/changed.txt"), "b\n");
    for (const char* name : { "x.txt", "sub/y.txt", "z \xC3\xBC.txt" }) {
        trees.write(QStringLiteral("old/") + QString::fromUtf8(name), QByteArray(name) + '\n' + body);
        trees.write(QStringLiteral("new/moved/") + QString::fromUtf8(name), QByteArray(name) + '\n' + body);
    }
    trees.write(QStringLiteral("new/sub/edited.txt"), body + "seven\n");
    trees.write(QStringLiteral("old/edited.txt"), body);
    trees.write(QStringLiteral("new/added.png"), QByteArray("\x89PNG\0\x01", 6));
    trees.write(QStringLiteral("old/sub/removed.png"), QByteArray("\x89PNG\0\x02", 6));

    TempFolder elsewhere;
    for (const QStringList& options : { QStringList {}, QStringList { "-c", "diff.mnemonicPrefix=true" } }) {
        const QByteArray patch = runOnPatchBytes(
            trees.path(), QStringLiteral("git"), options + QStringList { "diff", "--no-index", "-M", "old", "new" }, {})
                                     .first;
        SCOPED_TRACE(patch.toStdString());
        ASSERT_TRUE(patch.contains("rename from old/x.txt"));
        const QStringList truth = gitApplyList(elsewhere.path(), patch, QStringLiteral("-p2"));
        EXPECT_EQ(truth,
            (QStringList { "A added.png", "D sub/removed.png", "M changed.txt", "R edited.txt -> sub/edited.txt",
                "R sub/y.txt -> moved/sub/y.txt", "R x.txt -> moved/x.txt",
                QStringLiteral("R z \u00FC.txt -> moved/z \u00FC.txt") }));
        EXPECT_EQ(patchNameStatus(expectReadingsAgree(patch)), truth);
    }
}
