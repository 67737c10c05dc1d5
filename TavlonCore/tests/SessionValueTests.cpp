/*
 * Checks the small value types behind a comparison tab (captions, side origins, accents, sessions)
 * and the rules that say which files may be edited or count as temporary. Rules with several
 * outcomes are laid out as local Case tables walked by one loop, so a new outcome is a new row.
 * JSON is checked as a round trip and with hand-written input that has to be refused or tolerated.
 * The editing tests need real files, and they point ApplicationFolders at a folder of their own;
 * that override outlives a single test, so it has to be cleared again when the test ends.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>

#include "Sessions/DifftoolTemporary.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonSession.h"
#include "Sessions/EditableFile.h"
#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionTab.h"
#include "Sessions/SideOrigin.h"
#include "Sessions/TabAccent.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

using namespace tavlon;

namespace {

// Text that is not valid JSON gives a null document and so an empty object, not an error: a typo
// in a literal below shows up as missing keys.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(ComparisonLabels, MakeTrimsAndDropsEmptyTexts)
{
    // A text that is blank after trimming becomes an absent caption, not an empty one: "\t" ends
    // up the same as the nullopt passed for the title.
    const auto labels = ComparisonLabels::make(QStringLiteral("  notes.txt \n"), QStringLiteral("\t"), std::nullopt);
    EXPECT_EQ(labels.left, QStringLiteral("notes.txt"));
    EXPECT_FALSE(labels.right);
    EXPECT_FALSE(labels.title);
    // Trimming has to know Unicode white space too: line separator, no-break space, next line and
    // ideographic space all go, while the two spaces inside "in  side" stay.
    const auto unicode = ComparisonLabels::make(QStringLiteral("\u2028\u00a0in  side\u0085"), QStringLiteral("\u3000"));
    EXPECT_EQ(unicode.left, QStringLiteral("in  side"));
    EXPECT_FALSE(unicode.right);
    EXPECT_TRUE(ComparisonLabels::make(QString(), QStringLiteral(" "), QStringLiteral("\r\n")).isEmpty());
}

TEST(ComparisonLabels, SummariesAndSwapping)
{
    struct Case {
        ComparisonLabels labels;
        std::optional<QString> sideSummary;
        std::optional<QString> summary;
    };
    // The two captions are joined by " .. " only when both are there; a single one stands alone
    // without the separator. The title goes in front, two spaces apart, and with nothing to show
    // the summary is absent rather than an empty string.
    const Case cases[] = {
        { ComparisonLabels::make("Before", "After", "Review"), "Before .. After", "Review  Before .. After" },
        { ComparisonLabels::make(std::nullopt, std::nullopt, "Review"), std::nullopt, "Review" },
        { ComparisonLabels::make(std::nullopt, "After"), "After", "After" },
        { ComparisonLabels::make("Before"), "Before", "Before" },
        { ComparisonLabels {}, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.labels.sideSummary(), c.sideSummary);
        EXPECT_EQ(c.labels.summary(), c.summary);
    }
    // An absent caption changes sides as well, so "L" on the left becomes nothing on the left and
    // "L" on the right. The title belongs to neither side and stays.
    EXPECT_EQ(ComparisonLabels::make("L").swapped(), ComparisonLabels::make(std::nullopt, "L"));
    EXPECT_EQ(ComparisonLabels::make("L", "R", "T").swapped(), ComparisonLabels::make("R", "L", "T"));
}

TEST(ComparisonLabels, EqualityIsCanonicalAndHashingAgrees)
{
    // The same word in two encodings: U+00E9 is one code unit, "e" with U+0301 is two, so a plain
    // QString comparison would call them different. Equality treats them as one, and the hash must
    // follow, or equal labels could land in different buckets of a hash table. Case still counts.
    const auto composed = ComparisonLabels::make(QStringLiteral("caf\u00e9"));
    const auto decomposed = ComparisonLabels::make(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_NE(composed, ComparisonLabels::make(QStringLiteral("Caf\u00e9")));
    // The side is part of the value: one text on the left is not equal to the same text on the
    // right.
    EXPECT_NE(ComparisonLabels::make("a"), ComparisonLabels::make(std::nullopt, "a"));
}

TEST(ComparisonLabels, JsonKeepsStoredTextsAndWritesOnlyPresentCaptions)
{
    EXPECT_TRUE(ComparisonLabels {}.toJson().isEmpty());
    const auto full = ComparisonLabels::make("L", "R", "T");
    EXPECT_EQ(ComparisonLabels::fromJson(full.toJson()).value(), full);
    // An absent caption leaves no key behind, not even one with a null value.
    EXPECT_EQ(ComparisonLabels::make(std::nullopt, "R").toJson().keys(), QStringList { "right" });

    // Decoding does not go through the trimming of make(): a stored "" stays a present, empty
    // caption. The comparison with QString() holds only for a present value, since an absent
    // optional equals no string, and so these labels differ from labels without captions.
    const auto emptyLeft = ComparisonLabels::fromJson(parse(R"({"left":""})")).value();
    EXPECT_EQ(emptyLeft.left, QString());
    EXPECT_NE(emptyLeft, ComparisonLabels {});
    // Stored spaces survive as they are, and neither a null title nor an unknown key makes
    // decoding fail. A title of the wrong type, as in the check after this one, does.
    EXPECT_EQ(ComparisonLabels::fromJson(parse(R"({"left":" x ","title":null,"other":1})")).value().left,
        QStringLiteral(" x "));
    EXPECT_FALSE(ComparisonLabels::fromJson(parse(R"({"title":5})")).has_value());
}

TEST(SideOrigin, RawValuesAreExactAndOriginsSwap)
{
    // Raw values are matched exactly, including case, and an empty string names no origin.
    EXPECT_EQ(sideOriginFromRawValue("snapshot"), SideOrigin::snapshot);
    EXPECT_FALSE(sideOriginFromRawValue("Snapshot"));
    EXPECT_FALSE(sideOriginFromRawValue(""));
    EXPECT_EQ(sideOriginFromJson(toJson(SideOrigin::materialized)).value(), SideOrigin::materialized);
    // An unknown string and a value that is not a string are both decoding errors; neither falls
    // back to a default origin.
    EXPECT_FALSE(sideOriginFromJson(QJsonValue("user")).has_value());
    EXPECT_FALSE(sideOriginFromJson(QJsonValue(1)).has_value());
    EXPECT_EQ((SideOrigins { SideOrigin::snapshot, SideOrigin::userNamed }).swapped(),
        (SideOrigins { SideOrigin::userNamed, SideOrigin::snapshot }));
    EXPECT_EQ(SideOrigins::userNamed(), (SideOrigins { SideOrigin::userNamed, SideOrigin::userNamed }));
}

TEST(EditableFile, RefusalMessagesAreExact)
{
    using Refusal = EditableFile::Refusal;
    struct Case {
        Refusal refusal;
        const char* utf8;
    };
    // The messages are compared as UTF-8 bytes, so the dash and the curly quotes are spelled as
    // escapes. The snapshot text is split in two literals because a hex escape takes every hex
    // digit that follows: without the split, the "be" of "before" would be read as part of \x9C.
    const Case cases[] = {
        { Refusal::byOrigin(SideOrigin::userNamed), "Tavlon can't write to this file." },
        { Refusal::byOrigin(SideOrigin::materialized),
            "This side is a copy git made \xE2\x80\x94 editing it would write to a file that is about to be deleted." },
        { Refusal::byOrigin(SideOrigin::snapshot),
            "This side is the \xE2\x80\x9C"
            "before\xE2\x80\x9D snapshot the review is built on, so Tavlon leaves it alone." },
        { Refusal::byOrigin(SideOrigin::placeholder), "There is no file on this side." },
        { Refusal::of(Refusal::Kind::throwawayLocation),
            "This file is in a temporary location, so an edit wouldn't last." },
        { Refusal::of(Refusal::Kind::missing), "There is no file on this side." },
        { Refusal::of(Refusal::Kind::notARegularFile), "This isn't a regular file." },
        { Refusal::of(Refusal::Kind::notWritable), "This file is read-only." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.refusal.message().toUtf8(), QByteArray(c.utf8));
}

TEST(EditableFile, ThrowawayLocationsAreTextualPrefixes)
{
    // Cleaned so that adding "/sub/file" below gives a plain path even when the configured
    // temporary folder is written with a trailing or doubled slash.
    const QString temp = QDir::cleanPath(QDir::tempPath());
    struct Case {
        QString path;
        bool throwaway;
    };
    // A path counts when it lies below a temporary folder, not when it is that folder: "/tmp/"
    // cleans to "/tmp" and is no match. The prefix must end at a slash, which keeps "/tmpfiles/a"
    // out, and ".." is resolved first, so "/tmp/../etc/passwd" is judged as "/etc/passwd". No file
    // has to exist for this.
    const Case cases[] = {
        { "/tmp/a.txt", true },
        { "/tmp", false },
        { "/tmp/", false },
        { "/tmpfiles/a", false },
        { "/var/tmp/x/y", true },
        { "/var/folders/ab/T/x", true },
        { temp + "/sub/file", true },
        { "/tmp/../etc/passwd", false },
        { "/home/user/notes.txt", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditableFile::isThrowawayLocation(c.path), c.throwaway) << c.path.toStdString();
}

// Gives a test a fresh folder on disk and an Application Support folder inside it. GoogleTest
// makes a new fixture object for every test, so no files carry over. TearDown also runs when SetUp
// skips or fails, which is why clearing the override there is enough.
class EditableFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder that is not itself a temporary location: beside the test executable.
        workspace_.emplace(tavlon::testing::lastingFolderBase() + "/editable-XXXXXX");
        ASSERT_TRUE(workspace_->isValid());
        // Every file made here would be refused for its location before any other rule was
        // reached, so the test could prove nothing. The check looks at the text of the path, so
        // "x" need not exist.
        if (EditableFile::isThrowawayLocation(workspace_->filePath("x")))
            GTEST_SKIP() << "the build folder lies in a temporary location";
        // Application Support lies outside the temporary folders too, so only its own rule applies.
        ApplicationFolders::setBaseDirectoryOverride(workspace_->filePath("base"));
    }
    void TearDown() override { ApplicationFolders::setBaseDirectoryOverride({}); }

    // Makes a small file below the workspace, with the folders it needs, and returns its full
    // path. The QFile closes on return, so the text is on disk before the caller uses the path.
    QString write(const QString& relative)
    {
        const QString path = workspace_->filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text\n");
        return path;
    }
    QString path(const QString& relative) const { return workspace_->filePath(relative); }

    // Empty until SetUp fills it. Its destructor removes the folder and everything in it, after
    // TearDown has already cleared the override that points inside.
    std::optional<QTemporaryDir> workspace_;
};

TEST_F(EditableFileOnDisk, RulesApplyInOrder)
{
    using Refusal = EditableFile::Refusal;
    const QString writable = write("doc.txt");
    const QString readOnly = write("locked.txt");
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QDir().mkpath(path("folder"));
    QFile::link(writable, path("link-to-file"));
    QFile::link(path("folder"), path("link-to-folder"));
    // A pipe exists and may be written, yet is no regular file. Opening one can block until the
    // other end is opened, so a check that tried to open it could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    // Lies under the workspace's "base" folder, outside the temporary folders. The file exists and
    // is writable, so the refusal expected below can come only from the rule about Application
    // Support.
    const QString inSupport = ApplicationFolders::applicationSupport("History/X/left/a.txt");
    QDir().mkpath(QFileInfo(inSupport).absolutePath());
    QFile(inSupport).open(QIODevice::WriteOnly);
    // The path below this link reads as part of the workspace but leads into /tmp. Refusing it
    // takes more than the textual test: links among the folders have to be followed.
    QFile::link("/tmp", path("tmp-link"));

    struct Case {
        QString path;
        SideOrigin origin;
        std::optional<Refusal> refusal;
    };
    // Rows that break several rules at once fix the order: origin first, then location, then the
    // file itself. "/tmp/does-not-exist" is refused by origin when materialized, and for its
    // location, not as missing, when named by the user. A link to a file is refused even though
    // its target, the first row, may be edited.
    const Case cases[] = {
        { writable, SideOrigin::userNamed, std::nullopt },
        { writable, SideOrigin::snapshot, Refusal::byOrigin(SideOrigin::snapshot) },
        { path("missing"), SideOrigin::placeholder, Refusal::byOrigin(SideOrigin::placeholder) },
        { "/tmp/does-not-exist", SideOrigin::materialized, Refusal::byOrigin(SideOrigin::materialized) },
        { "/tmp/does-not-exist", SideOrigin::userNamed, Refusal::of(Refusal::Kind::throwawayLocation) },
        { path("tmp-link/x.txt"), SideOrigin::userNamed, Refusal::of(Refusal::Kind::throwawayLocation) },
        { inSupport, SideOrigin::userNamed, Refusal::of(Refusal::Kind::throwawayLocation) },
        { path("missing"), SideOrigin::userNamed, Refusal::of(Refusal::Kind::missing) },
        { path("folder"), SideOrigin::userNamed, Refusal::of(Refusal::Kind::notARegularFile) },
        { path("link-to-folder"), SideOrigin::userNamed, Refusal::of(Refusal::Kind::notARegularFile) },
        { path("link-to-file"), SideOrigin::userNamed, Refusal::of(Refusal::Kind::notARegularFile) },
        { path("pipe"), SideOrigin::userNamed, Refusal::of(Refusal::Kind::notARegularFile) },
        { readOnly, SideOrigin::userNamed, Refusal::of(Refusal::Kind::notWritable) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditableFile::check(c.path, c.origin), c.refusal) << c.path.toStdString();
        EXPECT_EQ(EditableFile::isEditable(c.path, c.origin), !c.refusal) << c.path.toStdString();
    }
    // A missing file and a placeholder side are different refusals with the same text for the
    // user.
    EXPECT_EQ(EditableFile::check(path("missing"), SideOrigin::userNamed)->message(), "There is no file on this side.");
}

// A cache folder under /tmp (XDG_CACHE_HOME on a tmpfs) holds the scratch files of pasted and
// typed text: those stay editable, while every other file in a temporary location is refused, and
// the other rules still hold inside the scratch folder.
TEST(EditableFile, ScratchFilesAreEditableWhereverTheCacheLies)
{
    using Refusal = EditableFile::Refusal;
    tavlon::testing::TempFolder temporary;
    // The guard is declared after the folder and so runs first: the override is cleared before the
    // folder it points into goes away.
    ApplicationFolders::setBaseDirectoryOverride(temporary.filePath("cache-home"));
    const auto restore = qScopeGuard([] { ApplicationFolders::setBaseDirectoryOverride({}); });
    // The right text is empty on purpose: that side still gets a file, and it must be as editable
    // as the left one.
    const auto made = ScratchComparison::make(QStringLiteral("left\n"), QString());
    ASSERT_TRUE(made.has_value()) << made.error().toStdString();
    const auto [left, right] = made->sideURLs();
    // Without this the rows below would prove nothing: the scratch files have to be in a place
    // that is otherwise refused. It stops the test rather than letting the rows pass for the wrong
    // reason.
    ASSERT_TRUE(EditableFile::isThrowawayLocation(left)) << "the scratch folder lies in a temporary location";
    const QString folder = QFileInfo(left).absolutePath();
    // A neighbour in the same temporary folder but outside the scratch folder. It is refused
    // itself, and also serves as the target of the link placed inside the scratch folder.
    const QString beside = temporary.write("notes.txt", "x\n");
    ASSERT_TRUE(QFile::link(beside, folder + "/link.txt"));
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));

    struct Case {
        QString path;
        SideOrigin origin;
        std::optional<Refusal> refusal;
    };
    // Lying in the scratch folder lifts the location rule and nothing more. A snapshot origin
    // still refuses the very file that the first row allows, and a link, a folder and a missing
    // file there get their usual refusals.
    const Case cases[] = {
        { left, SideOrigin::userNamed, std::nullopt },
        { right, SideOrigin::userNamed, std::nullopt },
        { left, SideOrigin::snapshot, Refusal::byOrigin(SideOrigin::snapshot) },
        { beside, SideOrigin::userNamed, Refusal::of(Refusal::Kind::throwawayLocation) },
        // ".." leads out of the scratch folder: the file is no scratch file.
        { ScratchComparison::directory() + "/../../notes.txt", SideOrigin::userNamed,
            Refusal::of(Refusal::Kind::throwawayLocation) },
        { folder + "/link.txt", SideOrigin::userNamed, Refusal::of(Refusal::Kind::notARegularFile) },
        { folder + "/sub", SideOrigin::userNamed, Refusal::of(Refusal::Kind::notARegularFile) },
        { folder + "/gone.txt", SideOrigin::userNamed, Refusal::of(Refusal::Kind::missing) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditableFile::check(c.path, c.origin), c.refusal) << c.path.toStdString();
}

TEST(TabAccent, RawValuesDisplayNamesAndJson)
{
    // The number of accents and both ends of the list are fixed here, so adding or reordering
    // accents means changing these lines as well.
    EXPECT_EQ(allTabAccents.size(), 8u);
    EXPECT_EQ(allTabAccents.front(), TabAccent::red);
    EXPECT_EQ(allTabAccents.back(), TabAccent::graphite);
    // Every listed accent must come back from its own raw value, which catches one that was added
    // to the list but not to the conversion.
    for (TabAccent accent : allTabAccents)
        EXPECT_EQ(tabAccentFromRawValue(rawValue(accent)), accent);
    // The display name and the raw value differ in case: "Graphite" is shown, "graphite" is
    // stored, and the capitalised form is not accepted when reading.
    EXPECT_EQ(displayName(TabAccent::graphite), "Graphite");
    EXPECT_FALSE(tabAccentFromRawValue("Red"));
    EXPECT_FALSE(tabAccentFromRawValue("grey"));

    const QJsonValue encoded = toJson(TabAccent::graphite);
    EXPECT_TRUE(encoded.isString());
    EXPECT_EQ(encoded.toString(), "graphite");
    EXPECT_EQ(tabAccentFromJson(QJsonValue("pink")).value(), TabAccent::pink);
    const auto bad = tabAccentFromJson(QJsonValue("Pink"));
    // Has to stop the test on failure, because the next line reads the error, which exists only in
    // a failed result.
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, JsonDecodeError::Kind::dataCorrupted);
}

TEST(ComparisonSession, TitlesFollowNameThenPreferredLabelThenRequest)
{
    const auto differentNames = ComparisonRequest::fileDiff("/a/x.txt", "/a/y.txt");
    const auto sameName = ComparisonRequest::fileDiff("/a/x.txt", "/b/x.txt");
    const auto captioned = ComparisonLabels::make("Left", "Right", "Captioned");
    // Builds requests that differ in nothing but the pull request number, so that number alone
    // must tell their titles apart.
    const auto pull = [](qint64 number) {
        return ComparisonRequest::gitChanges("/src/widgets", GitDiffScope::range("a1", "b2"),
            PullRequestContext { "octo/widgets", number, "b2", std::nullopt });
    };
    struct Case {
        ComparisonRequest request;
        ComparisonLabels labels;
        std::optional<QString> customName;
        QString title;
        QString defaultTitle;
        bool fromLabels;
    };
    const QString joined = QStringLiteral("x.txt \u2194 y.txt");
    // A custom name wins. Next comes the label title, but for a file comparison only when the two
    // file names differ: with "x.txt" on both sides it is passed over. Last is the title made from
    // the request. An empty custom name is skipped for the title, yet because it is present the
    // title is not reported as coming from the labels. Captions without a title change nothing. A
    // pull request puts the label title after its number, and that does not count as coming from
    // the labels either.
    const Case cases[] = {
        { differentNames, captioned, "Mine", "Mine", "Captioned", false },
        { differentNames, captioned, std::nullopt, "Captioned", "Captioned", true },
        { differentNames, captioned, QString(), "Captioned", "Captioned", false },
        { sameName, captioned, std::nullopt, "x.txt", "x.txt", false },
        { differentNames, ComparisonLabels::make("Left"), std::nullopt, joined, joined, false },
        // Two pull requests of one repository: told apart by number, and by title when they have one.
        { pull(41), {}, std::nullopt, "widgets \u2014 #41", "widgets \u2014 #41", false },
        { pull(42), {}, std::nullopt, "widgets \u2014 #42", "widgets \u2014 #42", false },
        { pull(42), ComparisonLabels::make({}, {}, "Fix the knob"), std::nullopt, "#42 Fix the knob",
            "#42 Fix the knob", false },
    };
    for (const Case& c : cases) {
        // Values are given by position, so a member added in the middle of the session has to be
        // added here too.
        const ComparisonSession session { QUuid::createUuid(), c.request, c.labels, false, SideOrigins::userNamed(),
            c.customName, std::nullopt };
        EXPECT_EQ(session.title(), c.title);
        EXPECT_EQ(session.defaultTitle(), c.defaultTitle);
        EXPECT_EQ(session.titleComesFromLabels(), c.fromLabels);
    }
}

TEST(ComparisonSession, SessionsDifferingOnlyInIdAreUnequal)
{
    ComparisonSession a { QUuid::createUuid(), ComparisonRequest::folderDiff("/l/", "/r/"), {}, false, {}, {},
        TabAccent::blue };
    ComparisonSession b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_TRUE(a.isFolderComparison());
    // The id is part of equality: two sessions showing the same comparison with the same settings
    // are still two sessions.
    b.id = QUuid::createUuid();
    EXPECT_NE(a, b);

    // A tab has an id of its own and counts as empty until it holds a session.
    SessionTab tab { QUuid::createUuid(), std::nullopt };
    EXPECT_TRUE(tab.isEmpty());
    tab.session = a;
    EXPECT_FALSE(tab.isEmpty());
}

TEST(DifftoolTemporary, RecognisesTemporaryFoldersAndDifftoolPaths)
{
    struct Case {
        QString path;
        bool temporary;
    };
    // Two kinds of match: a path below a temporary folder, and a folder name that gives it away
    // elsewhere, such as "git-difftool.XYZ" in a home folder or "TemporaryItems" on a mounted
    // disk. The near misses are the temporary folder itself, a name that merely begins like it,
    // and a path that leaves it through "..".
    const Case cases[] = {
        { QDir::tempPath() + "/x/a.c", true },
        { "/tmp/git-blob-abc/a.c", true },
        { "/var/tmp/a.c", true },
        { "/tmp", false },
        { "/tmpfiles/a.c", false },
        { "/tmp/../home/a.c", false },
        { "/home/me/.cache/git-difftool.XYZ/left/a.c", true },
        { "/media/TemporaryItems/a.c", true },
        { "/home/me/project/a.c", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDifftoolTemporary(c.path), c.temporary) << c.path.toStdString();
}
