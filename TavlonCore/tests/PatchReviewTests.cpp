#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include "Review/PairsManifest.h"
#include "Review/PairsReviewScanner.h"
#include "Review/PatchReview.h"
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
        { "Only in lines name no tree by themselves", lines({ "Only in new: x.txt", "Only in old: y.txt" }), {} },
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

    EXPECT_EQ(PatchReview::safeRelativePath(QStringLiteral("a/../../b//./c")), QStringLiteral("a/b/c"));
    EXPECT_EQ(PatchReview::safeRelativePath(QStringLiteral("../..")), QStringLiteral("unnamed"));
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
}

namespace {

using tavlon::testing::GitRepository;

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

QStringList patchNameStatus(const QByteArray& patch)
{
    QStringList entries;
    for (const UnifiedDiffPatch::File& file : parseUnifiedDiff(QString::fromUtf8(patch)).files) {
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
