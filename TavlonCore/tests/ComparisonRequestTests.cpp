/*
 * Checks the request that names what to compare (two files, two folders, a merge, a repository's
 * changes or a list of pairs) from how it is built to how it is stored. Some tests write real
 * files and folders under a temporary folder, because building from two items and the existence
 * checks look at the disk. Others use made-up paths and treat them as plain text. The JSON tests
 * send requests through file URLs and back, and rely on the textual equality that an earlier test
 * pins down. The tests share only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

#include "Sessions/ComparisonRequest.h"
#include "Sessions/FileURL.h"
#include "TestSupport.h"

using namespace tavlon;

namespace {

// Text that is not a JSON object comes back as an empty object, not as an error. A typo in a
// case's JSON would therefore be refused just as "{}" is, so keep the case texts well-formed.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// QJsonObject keeps its keys sorted, so the text depends on the key names and not on the order of
// insertion. Expected texts must list keys alphabetically, "left" before "right" and "repo" before
// "scope".
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Forty hex digits, as a full commit hash has. The first eight differ between the two constants,
// so a shortened title shows which end of the range it came from.
const QString fullSha1 = QStringLiteral("1a2b3c4d00000000000000000000000000000000");
const QString fullSha2 = QStringLiteral("5e6f7a8b11111111111111111111111111111111");
// Fixed, so that two merges built from the same paths compare equal. The lower-case spelling
// matters too: the JSON test expects the same ID in upper case.
const QUuid someJob = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

} // namespace

TEST(ComparisonRequest, TitlesAndWhetherALabelTitleReplacesThem)
{
    // The same visible name in two Unicode spellings: one code point for the accented letter, or a
    // plain "e" followed by a combining accent. They must count as one name, so the title is a
    // single name, in the left side's spelling.
    const QString composed = QStringLiteral("caf\u00e9.txt");
    const QString decomposed = QStringLiteral("cafe\u0301.txt");
    struct Case {
        ComparisonRequest request;
        QString title;
        bool prefersLabel;
    };
    // Two equal names give one name, and different ones give both with an arrow; a difference in
    // case alone is enough, as in "X.txt" and "x.txt". A folder's trailing slash does not empty
    // its name. A range shortens full hashes to eight digits. A pairs review drops only the last
    // suffix, so "a.tar.gz" becomes "a.tar". A label is preferred where two names differ and for
    // pairs reviews.
    const Case cases[] = {
        { ComparisonRequest::fileDiff("/a/x.txt", "/b/x.txt"), "x.txt", false },
        { ComparisonRequest::fileDiff("/a/x.txt", "/a/y.txt"), QStringLiteral("x.txt \u2194 y.txt"), true },
        { ComparisonRequest::fileDiff("/a/" + composed, "/b/" + decomposed), composed, false },
        { ComparisonRequest::fileDiff("/a/X.txt", "/b/x.txt"), QStringLiteral("X.txt \u2194 x.txt"), true },
        { ComparisonRequest::folderDiff("/work/old/", "/work/new/"), QStringLiteral("old \u2194 new"), true },
        { ComparisonRequest::folderDiff("/one/app/", "/two/app/"), "app", false },
        { ComparisonRequest::merge("/m/base", "/m/local", "/m/remote", "/m/out.c", someJob), "out.c", false },
        { ComparisonRequest::gitChanges("/work/app/", GitDiffScope::workingTree()),
            QStringLiteral("app \u2014 Working Tree"), false },
        { ComparisonRequest::gitChanges("/work/app/", GitDiffScope::vsRef("main")),
            QStringLiteral("app \u2014 vs main"), false },
        { ComparisonRequest::gitChanges("/work/app", GitDiffScope::range(fullSha1, fullSha2)),
            QStringLiteral("app \u2014 1a2b3c4d .. 5e6f7a8b"), false },
        { ComparisonRequest::pairsReview("/r/release-review.json"), "release-review", true },
        { ComparisonRequest::pairsReview("/r/pairs"), "pairs", true },
        { ComparisonRequest::pairsReview("/r/a.tar.gz"), "a.tar", true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.title(), c.title) << c.title.toStdString();
        EXPECT_EQ(c.request.prefersLabelTitle(), c.prefersLabel) << c.title.toStdString();
    }
}

TEST(ComparisonRequest, ForItemsGivesAFolderDiffOnlyForTwoFolders)
{
    tavlon::testing::TempFolder folder;
    const QString fileA = folder.write("a.txt", "a");
    const QString fileB = folder.write("b.txt", "b");
    // These must exist on disk, since whether a path is a folder is found by looking and not from
    // its spelling.
    QDir(folder.path()).mkpath("left");
    QDir(folder.path()).mkpath("right");
    const QString left = folder.filePath("left");
    const QString right = folder.filePath("right");
    const QString linkToRight = folder.filePath("link");
    ASSERT_TRUE(QFile::link(right, linkToRight));
    const QString missing = folder.filePath("missing");

    // Folders are named as the job router names them, with a trailing "/": the picker, the command line
    // and a ticket for the same two folders make one request (one tab, one recent entry).
    EXPECT_EQ(ComparisonRequest::forItems(left, right), ComparisonRequest::folderDiff(left + "/", right + "/"));
    EXPECT_EQ(ComparisonRequest::forItems(left + "/", right + "/"), ComparisonRequest::forItems(left, right));
    // A link to a folder counts as a folder, but keeps its own path: the request names the link,
    // not the folder it points to.
    EXPECT_EQ(
        ComparisonRequest::forItems(left, linkToRight), ComparisonRequest::folderDiff(left + "/", linkToRight + "/"));
    // One folder is not enough for a folder diff. The folder still gets its trailing slash inside
    // the file diff.
    EXPECT_EQ(ComparisonRequest::forItems(left, fileA), ComparisonRequest::fileDiff(left + "/", fileA));
    EXPECT_EQ(ComparisonRequest::forItems(fileA, fileB), ComparisonRequest::fileDiff(fileA, fileB));
    // A missing path cannot be told to be a folder, so it falls to a file diff and stays without a
    // slash.
    EXPECT_EQ(ComparisonRequest::forItems(left, missing), ComparisonRequest::fileDiff(left + "/", missing));
}

TEST(ComparisonRequest, FileURLPathMarksExistingFoldersWithATrailingSlash)
{
    tavlon::testing::TempFolder folder;
    QDir(folder.path()).mkpath("dir");
    const QString file = folder.write("f.txt", "");
    EXPECT_EQ(fileURLPath(folder.filePath("dir")), folder.filePath("dir") + "/");
    // Marking a path twice changes nothing: the slash is added only where it is not there yet.
    EXPECT_EQ(fileURLPath(folder.filePath("dir") + "/"), folder.filePath("dir") + "/");
    EXPECT_EQ(fileURLPath(file), file);
    EXPECT_EQ(fileURLPath(folder.filePath("gone")), folder.filePath("gone"));
    // A relative path is made absolute against the current directory, so this line needs that
    // directory to hold no folder called "rel.txt".
    EXPECT_EQ(fileURLPath("rel.txt"), QDir::currentPath() + "/rel.txt");
    // Doubled slashes fold; a missing path gets no trailing slash.
    EXPECT_EQ(fileURLPath("/" + folder.path() + "//gone"), folder.filePath("gone"));
    // Dot components are kept as written. Only doubled slashes are folded, so two spellings of one
    // place can remain different paths.
    EXPECT_EQ(fileURLPath("/a/../b/./c"), "/a/../b/./c");
}

// A path written with a leading "//" is the same file on Linux; its URL must not take the
// first component for a host (which decoding refuses, so the recent entry would vanish).
TEST(ComparisonRequestJson, APathBeginningWithTwoSlashesSurvivesTheRoundTrip)
{
    EXPECT_EQ(encodeFileURL("//tmp/x"), "file:///tmp/x");
    EXPECT_EQ(decodeFileURL(encodeFileURL("//tmp/x")), "/tmp/x");
    // Paths that do not exist, so that no trailing slash is added whatever this machine holds.
    tavlon::testing::TempFolder folder;
    const QString x = folder.filePath("x");
    const QString y = folder.filePath("y");
    // The temporary paths are absolute already, so the left side starts with two slashes and the
    // right with three, plus a doubled one in the middle. All must fold to the plain paths
    // compared below.
    const ComparisonRequest request
        = ComparisonRequest::fileDiff(fileURLPath("/" + x), fileURLPath("//" + folder.path() + "//y"));
    const auto reread = ComparisonRequest::fromJson(request.toJson());
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(*reread, ComparisonRequest::fileDiff(x, y));
}

TEST(ComparisonRequest, SidesInputsAndExistenceLeaveTheMergeOutputOut)
{
    tavlon::testing::TempFolder folder;
    const QString base = folder.write("base", "");
    const QString local = folder.write("local", "");
    const QString remote = folder.write("remote", "");
    // Only the path is made; nothing is written there. The merge must still count as existing,
    // because its output is a result and not an input.
    const QString output = folder.filePath("not-written-yet");

    const auto merge = ComparisonRequest::merge(base, local, remote, output, someJob);
    // The two sides of a merge are local and remote. The base appears only among the inputs, where
    // it comes first.
    EXPECT_EQ(merge.sideURLs(), std::pair(local, remote));
    EXPECT_EQ(merge.inputURLs(), (QList<QString> { base, local, remote }));
    EXPECT_TRUE(merge.filesExist());
    EXPECT_FALSE(ComparisonRequest::merge(folder.filePath("gone"), local, remote, output, someJob).filesExist());

    const auto review = ComparisonRequest::gitChanges(folder.path() + "/", GitDiffScope::staged());
    // A repository review has one location, so it stands for both sides.
    EXPECT_EQ(review.sideURLs(), std::pair(folder.path() + "/", folder.path() + "/"));
    EXPECT_TRUE(review.filesExist());
    // An empty file passes as a manifest here: existence is asked, not whether the content can be
    // read as pairs.
    EXPECT_TRUE(ComparisonRequest::pairsReview(base).filesExist());
    EXPECT_FALSE(ComparisonRequest::pairsReview(output).filesExist());
    EXPECT_FALSE(ComparisonRequest::fileDiff(local, output).filesExist());
}

TEST(ComparisonRequest, EqualityIsTextualAndHashingAgrees)
{
    const auto plain = ComparisonRequest::fileDiff("/a/x", "/b/x");
    EXPECT_EQ(plain, ComparisonRequest::fileDiff("/a/x", "/b/x"));
    // Equal requests must hash alike, or a hash container would hold the same request twice.
    EXPECT_EQ(qHash(plain), qHash(ComparisonRequest::fileDiff("/a/x", "/b/x")));
    EXPECT_NE(plain, ComparisonRequest::fileDiff("/a/x/", "/b/x"));
    EXPECT_NE(plain, ComparisonRequest::fileDiff("/a/./x", "/b/x"));
    // The paths are the same and only the kind differs, so the kind has to take part in equality.
    EXPECT_NE(plain, ComparisonRequest::folderDiff("/a/x", "/b/x"));
    EXPECT_NE(ComparisonRequest::merge("/b", "/l", "/r", "/o", someJob),
        ComparisonRequest::merge("/b", "/l", "/r", "/o", QUuid::createUuid()));
    const PullRequestContext pr { "o/n", 7, "abc", std::nullopt };
    // The pull request counts as well: the same repository and scope with and without one are two
    // requests.
    EXPECT_NE(ComparisonRequest::gitChanges("/r/", GitDiffScope::staged()),
        ComparisonRequest::gitChanges("/r/", GitDiffScope::staged(), pr));
}

TEST(ComparisonRequestJson, WritesPercentEncodedFileURLsAndLeavesAnAbsentPullRequestOut)
{
    EXPECT_EQ(compact(ComparisonRequest::fileDiff("/tmp/left copy.txt", "/tmp/r.txt").toJson()),
        R"({"fileDiff":{"left":"file:///tmp/left%20copy.txt","right":"file:///tmp/r.txt"}})");
    EXPECT_EQ(compact(ComparisonRequest::gitChanges("/work/app/", GitDiffScope::workingTree()).toJson()),
        R"({"gitChanges":{"repo":"file:///work/app/","scope":{"kind":"workingTree"}}})");
    // The ID is written in upper case and without braces, unlike QUuid's own default text, which
    // is lower case in braces.
    const QJsonObject merge = ComparisonRequest::merge("/b", "/l", "/r", "/o", someJob).toJson();
    EXPECT_EQ(merge["merge"].toObject()["jobID"].toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(ComparisonRequestJson, EveryCaseRoundTripsToAnEqualRequest)
{
    // The paths hold characters that mean something in a URL: "%" begins an escape, "#" a fragment
    // and "?" a query. Unescaped, they would cut or change the path on reading. One folder has a
    // trailing slash and the other none, and both spellings must come back as they were.
    const ComparisonRequest requests[] = {
        ComparisonRequest::fileDiff("/tmp/left copy.txt", QStringLiteral("/home/\u00e9l\u00e8ve/r%#?.txt")),
        ComparisonRequest::merge("/m/base", "/m/local", "/m/remote", "/m/out put", someJob),
        ComparisonRequest::folderDiff("/work/a/", "/work/b"),
        ComparisonRequest::gitChanges("/work/app/", GitDiffScope::range("main", fullSha2)),
        ComparisonRequest::gitChanges(
            "/work/app/", GitDiffScope::vsRef("v1"), PullRequestContext { "o/n", 3, "h", {} }),
        ComparisonRequest::pairsReview("/r/release-review.json"),
    };
    for (const ComparisonRequest& request : requests) {
        const QJsonObject written = request.toJson();
        // Goes through JSON text and a second parse instead of handing the object straight back,
        // so that what is read is what a stored request would hold.
        const auto reread
            = ComparisonRequest::fromJson(QJsonDocument::fromJson(QJsonDocument(written).toJson()).object());
        ASSERT_TRUE(reread.has_value()) << compact(written).toStdString();
        EXPECT_EQ(*reread, request) << compact(written).toStdString();
    }
}

TEST(ComparisonRequestJson, ReadingNeedsExactlyOneCaseAndLocalFileURLs)
{
    const QString oneKey = QStringLiteral("Invalid number of keys found, expected one.");
    // A case either expects a request or a failure. The message, and with it the error kind, is
    // compared only for failing cases that set one.
    struct Case {
        const char* json;
        std::optional<ComparisonRequest> expected; // empty: fails
        QString message = {}; // checked when set
    };
    // Only known case names are counted: "other" alone makes none, "merge" beside "fileDiff" makes
    // two, and an extra "comment" is ignored. A null pull request reads as an absent one. An
    // unknown scope kind falls back to the working tree, while a missing scope fails. URLs with a
    // host, another scheme or no scheme are refused, and so is a job ID in braces.
    const Case cases[] = {
        { "{}", std::nullopt, oneKey },
        { R"({"other":1})", std::nullopt, oneKey },
        { R"({"fileDiff":{"left":"file:///a","right":"file:///b"},"merge":{}})", std::nullopt, oneKey },
        { R"({"fileDiff":{"left":"file:///a","right":"file:///b"},"comment":"x"})",
            ComparisonRequest::fileDiff("/a", "/b") },
        { R"({"gitChanges":{"repo":"file:///w/app/","scope":{"kind":"workingTree"},"pullRequest":null}})",
            ComparisonRequest::gitChanges("/w/app/", GitDiffScope::workingTree()) },
        { R"({"gitChanges":{"repo":"file:///w/app/","scope":{"kind":"fromTheFuture"}}})",
            ComparisonRequest::gitChanges("/w/app/", GitDiffScope::workingTree()) },
        { R"({"gitChanges":{"repo":"file:///w/app/"}})", std::nullopt },
        { R"({"fileDiff":{"left":"file:///a"}})", std::nullopt },
        { R"({"fileDiff":{"left":"file:///a","right":3}})", std::nullopt },
        { R"({"fileDiff":"file:///a"})", std::nullopt },
        { R"({"fileDiff":{"left":"https://example.com/a","right":"file:///b"}})", std::nullopt },
        { R"({"fileDiff":{"left":"file://server/share/a","right":"file:///b"}})", std::nullopt },
        { R"({"fileDiff":{"left":"/plain/path","right":"file:///b"}})", std::nullopt },
        { R"({"pairsReview":{"manifest":"file:///r/m.json"}})", ComparisonRequest::pairsReview("/r/m.json") },
        { R"({"merge":{"base":"file:///b","local":"file:///l","remote":"file:///r","output":"file:///o",
             "jobID":"0f8fad5b-d9cb-469f-a165-70867728950e"}})",
            ComparisonRequest::merge("/b", "/l", "/r", "/o", someJob) },
        { R"({"merge":{"base":"file:///b","local":"file:///l","remote":"file:///r","output":"file:///o",
             "jobID":"not-a-uuid"}})",
            std::nullopt },
        { R"({"merge":{"base":"file:///b","local":"file:///l","remote":"file:///r","output":"file:///o",
             "jobID":"{0f8fad5b-d9cb-469f-a165-70867728950e}"}})",
            std::nullopt },
    };
    for (const Case& c : cases) {
        const auto decoded = ComparisonRequest::fromJson(parse(c.json));
        if (c.expected) {
            // Stops the test here on failure, because the next line dereferences the result and
            // needs a value in it.
            ASSERT_TRUE(decoded.has_value()) << c.json << " " << decoded.error().description().toStdString();
            EXPECT_EQ(*decoded, *c.expected) << c.json;
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.json;
            if (!c.message.isEmpty()) {
                EXPECT_EQ(decoded.error().description(), c.message) << c.json;
                EXPECT_EQ(decoded.error().kind, JsonDecodeError::Kind::typeMismatch);
            }
        }
    }
}
