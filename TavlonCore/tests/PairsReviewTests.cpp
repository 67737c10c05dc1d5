/*
 * Checks how a pairs manifest turns into a list of changes to review: its JSON is loaded and
 * validated, its pairs get display names, statuses and group paths, and repeated scans tell which
 * changes were revised. Tests that need the disk write small files below the fixture's temporary
 * folder and compare the outcome with literal values. The fingerprints from one scan are the input
 * of the next, so the steps of the scan test depend on their order. The last test covers deleting
 * the folder a scan result owns.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <sys/stat.h>
#include <utime.h>

#include "Git/GitChangeSet.h"
#include "Review/PairsReviewScanner.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

using namespace tavlon;
using Kind = PairsManifestError::Kind;

namespace {

// Gives each test its own folder, helpers that write below it and return the written path, and a
// TMPDIR pointing into it.
class PairsReviewTest : public ::testing::Test {
protected:
    // Calls with the default name write to the same path, so a later manifest takes the place of
    // an earlier one in the same test.
    QString manifest(const QByteArray& json, const QString& name = QStringLiteral("review.json")) const
    {
        return folder_.write(name, json);
    }
    // The default content is two bytes long, and the fingerprint expected in the scan test
    // contains that size.
    QString file(const QString& relative, const QByteArray& bytes = "x\n") const { return folder_.write(relative, bytes); }
    // Writes only the two required keys, so names, statuses and the schema number are left to
    // their defaults.
    QByteArray pairsJson(const QList<QPair<QString, QString>>& pairs) const
    {
        QJsonArray array;
        for (const auto& [left, right] : pairs)
            array.append(QJsonObject { { "left", left }, { "right", right } });
        return QJsonDocument(QJsonObject { { "pairs", array } }).toJson();
    }
    // Must stay declared before the environment member, whose initializer reads this folder's
    // path. Members are destroyed in reverse order, so the environment override also ends before
    // the folder goes away.
    tavlon::testing::TempFolder folder_;
    // The empty stand-in of a missing side lives in the temporary folder, which test programs
    // running beside this one share: one of them making the stand-in anew would read here as a
    // side that changed. Each test has a temporary folder of its own.
    tavlon::testing::ScopedEnvironment privateTemporaryFolder_ { "TMPDIR", QFile::encodeName(folder_.path()) };
};

} // namespace

TEST_F(PairsReviewTest, LoadingReportsEachErrorInOrder)
{
    struct Case {
        const char* name;
        QByteArray json;
        PairsManifestError expected;
    };
    // The first two rows hold more than one error, to fix which is reported. Schema 2 wins over
    // the relative left path "a". In the second row the first pair's relative right path is
    // reported although the second pair's left is relative too, so manifest order comes before
    // side.
    const Case cases[] = {
        { "schema 2", R"({"schema": 2, "pairs": [{"left": "a", "right": "/b"}]})", { Kind::unsupportedSchema, {}, 2 } },
        { "first relative path, left before right",
            R"({"pairs": [{"left": "/a", "right": "b/r.txt"}, {"left": "src/a.txt", "right": "/x"}]})",
            { Kind::relativePath, "b/r.txt" } },
        { "a missing right", R"({"pairs": [{"left": "/a"}]})", { Kind::malformed, {} } },
        { "a wrong type", R"({"title": 3})", { Kind::malformed, {} } },
        { "not JSON", "pairs: none", { Kind::malformed, {} } },
    };
    for (const Case& c : cases) {
        const auto loaded = loadManifest(manifest(c.json));
        ASSERT_FALSE(loaded.has_value()) << c.name;
        EXPECT_EQ(loaded.error().kind, c.expected.kind) << c.name;
        // For malformed documents only the kind is compared, which leaves the wording of the
        // detail text free to change.
        if (c.expected.kind != Kind::malformed) {
            EXPECT_EQ(loaded.error(), c.expected) << c.name;
        }
    }
    EXPECT_EQ(PairsManifestError({ Kind::unsupportedSchema, {}, 2 }).recoverySuggestion(),
        QStringLiteral("Update Tavlon, or have the tool that wrote it emit schema 1."));
    EXPECT_EQ(PairsManifestError({ Kind::relativePath, "src/a.txt" }).errorDescription(),
        QStringLiteral("A manifest has to use absolute paths \u2014 \u201Csrc/a.txt\u201D is relative."));

    // The error carries just the file name, without its folders, and the message shown to the user
    // is built from that.
    const auto missing = loadManifest(folder_.filePath(QStringLiteral("nowhere/review.json")));
    EXPECT_EQ(missing.error(), (PairsManifestError { Kind::unreadable, "review.json" }));
    EXPECT_EQ(missing.error().errorDescription(), QStringLiteral("Tavlon couldn't read \u201Creview.json\u201D."));
    // A FIFO is refused as unreadable without blocking.
    const QString fifo = folder_.filePath(QStringLiteral("fifo.json"));
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(loadManifest(fifo).error().kind, Kind::unreadable);

    // Only a newer schema is refused. A lower number loads and is kept as written, not raised to
    // 1.
    const auto zero = loadManifest(manifest(R"({"schema": 0})"));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->schema, 0);
}

TEST_F(PairsReviewTest, ManifestJsonRoundTripsWithOptionalKeysOnlyWhenSet)
{
    PairsManifest written;
    written.title = QStringLiteral("Piped diff");
    // The name is left unset while status and path are filled in, so the checks below cover both
    // an absent key and values that must survive the round trip.
    written.pairs = { { "/a/x", "/b/x", std::nullopt, QStringLiteral("modified"), QStringLiteral("x") } };
    const QJsonObject object = written.toJson();
    EXPECT_FALSE(object.contains(QStringLiteral("subtitle")));
    EXPECT_FALSE(object[QStringLiteral("pairs")].toArray()[0].toObject().contains(QStringLiteral("name")));
    EXPECT_EQ(PairsManifest::fromJson(object), written);

    // An empty object is a valid manifest: the schema falls back to 1, the pair list is empty, and
    // the title comes from the file name.
    const PairsManifest empty = *loadManifest(manifest("{}"));
    EXPECT_EQ(empty.schema, 1);
    EXPECT_TRUE(empty.pairs.isEmpty());
    EXPECT_EQ(empty.displayTitle(folder_.filePath(QStringLiteral("review.json"))), QStringLiteral("review"));
    // Only the last suffix is cut, so "changes.v2.json" gives "changes.v2". Spaces and tabs count
    // as a blank title, but a newline doesn't, so "\n" is returned as it is.
    EXPECT_EQ(PairsManifest::displayTitle(QStringLiteral("  \t"), QStringLiteral("/x/changes.v2.json")), QStringLiteral("changes.v2"));
    EXPECT_EQ(PairsManifest::displayTitle(QStringLiteral("\n"), QStringLiteral("/x/r.json")), QStringLiteral("\n"));
}

TEST_F(PairsReviewTest, ChangesNameStatusAndGroupEveryPair)
{
    const QString one = file(QStringLiteral("w/one/main.c"));
    const QString two = file(QStringLiteral("w/two/main.c"));
    const QString twoAgain = file(QStringLiteral("w/two/other/main.c"));
    const QString old = file(QStringLiteral("w/old.c"));
    const QString gone = folder_.filePath(QStringLiteral("w/gone.c"));

    PairsManifest manifest;
    // Unnamed pairs, and the one whose name is only spaces, take the right side's file name, here
    // "main.c". The two pairs of gone and one both stay, because they differ in name and status
    // and so aren't exact repeats. The dropped repeat moves later pairs down by one: the pair at
    // index 5 here becomes changes[4].
    manifest.pairs = {
        { old, one },
        { old, two },
        { old, two }, // an exact repeat: left out
        { one, two }, // its name is taken twice: numbered
        { twoAgain, twoAgain, QStringLiteral("main.c (2)") },
        { gone, one, QStringLiteral("  ") },
        { gone, one, QStringLiteral("added.c"), QStringLiteral("modified") },
        { old, gone, QStringLiteral("deleted.c"), QStringLiteral("Renamed") },
        { gone, gone, QStringLiteral("both.c"), QStringLiteral("renamed") },
    };
    // Statuses derived from the sides depend on which files exist on disk now, so the files above
    // have to be written before this call.
    const QList<GitFileChange> changes = PairsReviewScanner::changes(manifest);
    const QString placeholder = PairsReviewScanner::emptyPlaceholderPath();
    QStringList paths;
    for (const GitFileChange& change : changes)
        paths.append(change.path);
    // Every pair the manifest names is shown, under the first free number, never under a path
    // (the list shows a change's name after its last "/").
    EXPECT_EQ(paths, (QStringList { "main.c", "main.c (2)", "main.c (3)", "main.c (2) (2)", "main.c (4)", "added.c",
                         "deleted.c", "both.c" }));
    // Asserted, not merely expected, since the lines below index the list up to 7.
    ASSERT_EQ(changes.size(), 8);
    EXPECT_EQ(changes[5].status, GitChangeStatus::modified);  // status given
    EXPECT_EQ(changes[5].leftURL, placeholder);               // yet the missing side is the placeholder
    EXPECT_EQ(changes[4].status, GitChangeStatus::added);     // from the sides
    EXPECT_EQ(changes[6].status, GitChangeStatus::deleted);   // "Renamed" is no status
    EXPECT_EQ(changes[6].rightURL, placeholder);
    EXPECT_EQ(changes[7].status, GitChangeStatus::renamed);   // kept without an old path

    // The placeholder lives in our private folder and comes back when something removes it.
    EXPECT_TRUE(placeholder.startsWith(*ApplicationFolders::privateTemporaryDirectory()));
    QFile::remove(placeholder);
    EXPECT_EQ(PairsReviewScanner::emptyPlaceholderPath(), placeholder);
    EXPECT_EQ(QFileInfo(placeholder).size(), 0);
    // Puts content into the placeholder, which would otherwise make a missing side read as
    // non-empty. Closing the file flushes the bytes before the next call looks at it.
    QFile planted(placeholder);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("not empty");
    planted.close();
    // Called for its effect alone: asking for the path also empties the file again.
    PairsReviewScanner::emptyPlaceholderPath();
    EXPECT_EQ(QFileInfo(placeholder).size(), 0);
}

TEST_F(PairsReviewTest, DefaultGroupPathsFollowTheSharedFolders)
{
    PairsManifest manifest;
    // The folder shared by these paths is /p/src. The first file lies directly in it and gets no
    // group path, while the others keep the part below it, "ui/b.c" and "ui/c.c". The doubled
    // slash in the last pair makes no difference.
    manifest.pairs = { { "/p/src/a.c", "/p/src/a.c" }, { "/p/src/ui/b.c", "/p/src/ui/b.c" },
        { "/p/src/ui/c.c", "/p//src/ui/c.c" } };
    EXPECT_EQ(PairsReviewScanner::defaultGroupPaths(manifest),
        (QList<std::optional<QString>> { std::nullopt, QStringLiteral("ui/b.c"), QStringLiteral("ui/c.c") }));
    // With only the first pair left, its own folder is the shared one, so nothing remains to group
    // by.
    manifest.pairs.resize(1);
    EXPECT_EQ(PairsReviewScanner::defaultGroupPaths(manifest), QList<std::optional<QString>> { std::nullopt });
}

TEST_F(PairsReviewTest, ScansReviseOnlyWhatChanged)
{
    const QString a = file(QStringLiteral("r/a.txt"));
    const QString b = file(QStringLiteral("r/b.txt"));
    // Named in the manifest but not created yet, so the first two scans see it as missing on both
    // sides.
    const QString later = folder_.filePath(QStringLiteral("r/later.txt"));
    const PairsReviewScanner scanner(manifest(pairsJson({ { a, a }, { b, b }, { later, later } })));

    // Without earlier fingerprints each of the three changes counts as revised, the missing one
    // included.
    const auto first = scanner.scan({});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->result.revisedIDs.size(), 3);
    EXPECT_FALSE(first->result.materializationRoot.has_value());

    const auto second = scanner.scan(first->fingerprints);
    EXPECT_TRUE(second->result.revisedIDs.isEmpty());

    // Setting a fixed old time changes b's fingerprint although its content and size stay the
    // same. It also makes the expected text below predictable.
    struct utimbuf times { 1'000'000'000, 1'000'000'000 };
    ASSERT_EQ(::utime(QFile::encodeName(b).constData(), &times), 0);
    file(QStringLiteral("r/later.txt"));
    const auto third = scanner.scan(second->fingerprints);
    // Revised IDs are display names, not paths. The untouched a.txt is absent, and later.txt is
    // there because the file now exists.
    EXPECT_EQ(third->result.revisedIDs, (QSet<QString> { "b.txt", "later.txt" }));
    // The format is path, size, then seconds and nanoseconds of the modification time. For a file
    // that doesn't exist, size and seconds are both -1.
    EXPECT_EQ(PairsReviewScanner::fileFingerprint(b), b + ":2:1000000000.0");
    EXPECT_EQ(PairsReviewScanner::fileFingerprint(folder_.filePath("none")), folder_.filePath("none") + ":-1:-1.0");

    const auto empty = PairsReviewScanner(manifest("{}", QStringLiteral("empty.json"))).scan({});
    EXPECT_TRUE(empty->result.changes.isEmpty());
    EXPECT_TRUE(empty->fingerprints.isEmpty());
}

TEST_F(PairsReviewTest, ScanResultsRemoveOnlyTheirOwnFolder)
{
    ReviewScanResult pairs;
    // A default result has no folder of its own, so removal must do nothing.
    pairs.removeMaterialization(); // nothing to do
    const QString root = folder_.filePath(QStringLiteral("scan"));
    file(QStringLiteral("scan/old/a.txt"));
    const QString outside = file(QStringLiteral("kept/secret.txt"));
    // The link inside the scan folder leads to a folder outside it. Removal has to delete the link
    // itself, since following it would delete the file behind it.
    ASSERT_TRUE(QFile::link(folder_.filePath(QStringLiteral("kept")), root + QStringLiteral("/old/link")));
    GitChangeSet set;
    set.materializationRoot = root;
    set.revisedIDs = { QStringLiteral("a.txt") };
    const ReviewScanResult result = ReviewScanResult::fromChangeSet(set);
    EXPECT_EQ(result.materializationRoot, root);
    result.removeMaterialization();
    // The folder is already gone by now, so a repeated removal has to be harmless.
    result.removeMaterialization();
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside));
}
