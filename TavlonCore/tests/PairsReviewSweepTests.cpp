// A randomized sweep over review manifests: generated pairs over real files (same and changed
// bytes, text and binary, missing sides, links, FIFOs, folders, ".." spellings, exact repeats)
// and damaged documents (wrong types, missing keys, other schemas, huge numbers, cut-off and
// non-UTF-8 text). Each scan must agree with a plain byte comparison of what the test wrote,
// refuse what is not a manifest with the right error, and leave the files it was given alone.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMap>

#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "Review/PairsReviewScanner.h"
#include "TestSupport.h"

using namespace tavlon;
using Kind = PairsManifestError::Kind;

namespace {

// Every entry below a folder (links not followed) with its type, size and modification time.
QMap<QString, QString> snapshot(const QString& root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries.insert(path,
            QStringLiteral("%1:%2:%3.%4")
                .arg(info.st_mode)
                .arg(info.st_size)
                .arg(info.st_mtim.tv_sec)
                .arg(info.st_mtim.tv_nsec));
    }
    return entries;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the test made at a side's path.
enum class Made { file, missing, link, fifo, folder };

struct Side {
    QString path; // as written in the manifest
    Made made = Made::missing;
    QByteArray bytes; // for files and links to files
};

class Sweep {
public:
    explicit Sweep(quint32 start) : random_(start) { }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    QByteArray content()
    {
        QByteArray bytes;
        const int size = below(4) == 0 ? 0 : below(200);
        const bool binary = chance(30);
        for (int i = 0; i < size; ++i)
            bytes.append(binary ? char(below(256)) : "abc \n"[below(5)]);
        return bytes;
    }

    // A side in `folder`: a file, a link to a file, a FIFO, a folder or nothing, sometimes
    // spelt with "." and ".." or doubled slashes.
    Side side(const QString& folder, const QString& name, const QByteArray* sameAs)
    {
        Side side;
        const QString path = folder + QLatin1Char('/') + name;
        const int kind = below(20);
        if (kind < 13) {
            side.made = Made::file;
            side.bytes = sameAs ? *sameAs : content();
            writeFile(path, side.bytes);
        } else if (kind < 15) {
            side.made = Made::link;
            side.bytes = sameAs ? *sameAs : content();
            writeFile(path + QStringLiteral(".target"), side.bytes);
            ::symlink(QFile::encodeName(name + QStringLiteral(".target")).constData(), QFile::encodeName(path).constData());
        } else if (kind == 15) {
            side.made = Made::fifo;
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        } else if (kind == 16) {
            side.made = Made::folder;
            QDir().mkpath(path);
        } else if (kind == 17) {
            // A link that leads nowhere is missing.
            ::symlink("nowhere", QFile::encodeName(path).constData());
        }
        side.path = path;
        if (chance(15))
            side.path = folder + QStringLiteral("/./sub/..//") + name;
        return side;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

private:
    std::mt19937 random_;
};

constexpr const char* statuses[] = { "added", "modified", "deleted", "renamed", "copied", "typeChanged", "untracked" };

} // namespace

// Valid manifests over real files: every change's sides, status and bytes follow from what was
// written, exact repeats are left out, names stay unique, and nothing below the folder changes.
TEST(PairsReviewSweepTest, ScansAgreeWithTheFilesWritten)
{
    const quint32 start = 20261217;
    Sweep sweep(start);
    const QString placeholder = PairsReviewScanner::emptyPlaceholderPath();
    ASSERT_FALSE(placeholder.isEmpty());
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(::testing::Message() << "generator start " << start << ", round " << round);
        tavlon::testing::TempFolder folder;
        QDir().mkpath(folder.filePath(QStringLiteral("sub")));
        QList<QPair<Side, Side>> sides;
        QJsonArray pairs;
        const int count = 1 + sweep.below(8);
        for (int i = 0; i < count; ++i) {
            if (i > 0 && sweep.chance(15)) {
                // An exact repeat of an earlier pair.
                const int earlier = sweep.below(i);
                sides.append(sides[earlier]);
                pairs.append(pairs[earlier]);
                continue;
            }
            const QString leftFolder = folder.filePath(QStringLiteral("left%1").arg(sweep.below(2)));
            const QString rightFolder = folder.filePath(QStringLiteral("right%1").arg(sweep.below(2)));
            QDir().mkpath(leftFolder);
            QDir().mkpath(rightFolder);
            // Names repeat across folders so that display names collide.
            const QString name = QStringLiteral("f%1-%2.txt").arg(sweep.below(3)).arg(i);
            const QString shown = QStringLiteral("n%1.txt").arg(sweep.below(3));
            Side left = sweep.side(leftFolder, name, nullptr);
            const bool same = sweep.chance(40) && !left.bytes.isNull();
            Side right = sweep.side(rightFolder, name, same ? &left.bytes : nullptr);
            QJsonObject pair { { "left", left.path }, { "right", right.path } };
            if (sweep.chance(30))
                pair.insert("name", sweep.chance(20) ? QStringLiteral(" \t") : shown);
            if (sweep.chance(30))
                pair.insert("status", sweep.chance(20) ? QStringLiteral("gone") : QString::fromLatin1(statuses[sweep.below(7)]));
            if (sweep.chance(20))
                pair.insert("path", QStringLiteral("group/%1").arg(i));
            pairs.append(pair);
            sides.append({ left, right });
        }
        const QString manifestPath
            = folder.write(QStringLiteral("review.json"), QJsonDocument(QJsonObject { { "pairs", pairs } }).toJson());
        const QMap<QString, QString> before = snapshot(folder.path());

        const auto outcome = PairsReviewScanner(manifestPath).scan({});

        ASSERT_TRUE(outcome.has_value()) << outcome.error().errorDescription().toStdString();
        EXPECT_EQ(snapshot(folder.path()), before) << "the scan changed the folder it was given";
        const QList<GitFileChange>& changes = outcome->result.changes;
        EXPECT_EQ(outcome->fingerprints.size(), changes.size());
        EXPECT_EQ(outcome->result.revisedIDs.size(), changes.size());

        QSet<QString> shownNames;
        QSet<QPair<QString, QString>> kept;
        qsizetype next = 0;
        for (qsizetype i = 0; i < sides.size(); ++i) {
            const auto& [left, right] = sides[i];
            const QString cleanLeft = QDir::cleanPath(left.path);
            const QString cleanRight = QDir::cleanPath(right.path);
            const bool leftExists = left.made != Made::missing;
            const bool rightExists = right.made != Made::missing;
            const QString expectedLeft = leftExists ? cleanLeft : placeholder;
            const QString expectedRight = rightExists ? cleanRight : placeholder;
            if (next == changes.size() || changes[next].leftURL != expectedLeft || changes[next].rightURL != expectedRight) {
                // Only an exact repeat of a pair already shown may be left out.
                EXPECT_TRUE(kept.contains({ cleanLeft, cleanRight })) << "pair " << i << " left out";
                continue;
            }
            const GitFileChange& change = changes[next++];
            kept.insert({ cleanLeft, cleanRight });
            EXPECT_FALSE(shownNames.contains(change.path)) << "display name shown twice: " << change.path.toStdString();
            shownNames.insert(change.path);
            const QJsonObject pair = pairs[i].toObject();
            if (!pair.contains("status") || !QStringList { std::begin(statuses), std::end(statuses) }.contains(pair["status"].toString())) {
                const GitChangeStatus expected = leftExists && !rightExists ? GitChangeStatus::deleted
                    : !leftExists && rightExists                            ? GitChangeStatus::added
                                                                            : GitChangeStatus::modified;
                EXPECT_EQ(change.status, expected) << "pair " << i;
            }
            // The bytes a review compares are the bytes written, and a missing side reads as empty.
            const bool leftFile = left.made == Made::file || left.made == Made::link;
            const bool rightFile = right.made == Made::file || right.made == Made::link;
            if (leftFile) {
                EXPECT_EQ(readAll(change.leftURL), left.bytes) << "pair " << i;
            }
            if (rightFile) {
                EXPECT_EQ(readAll(change.rightURL), right.bytes) << "pair " << i;
            }
            if (leftFile && rightFile) {
                EXPECT_EQ(readAll(change.leftURL) == readAll(change.rightURL), left.bytes == right.bytes) << "pair " << i;
            }
            if (!leftExists) {
                EXPECT_EQ(QFileInfo(change.leftURL).size(), 0);
            }
            if (!rightExists) {
                EXPECT_EQ(QFileInfo(change.rightURL).size(), 0);
            }
        }
        EXPECT_EQ(next, changes.size()) << "changes that no pair accounts for, or out of manifest order";

        // A second scan over untouched files revises nothing.
        const auto again = PairsReviewScanner(manifestPath).scan(outcome->fingerprints);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(again->result.revisedIDs.isEmpty());
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

// Damaged documents: each is refused with the error its damage calls for, or (for random cuts
// and flipped bytes, where the damage may still be JSON) read or refused without a crash.
TEST(PairsReviewSweepTest, DamagedManifestsAreRefusedWithTheirError)
{
    const quint32 start = 1217;
    Sweep sweep(start);
    tavlon::testing::TempFolder folder;
    const QString file = folder.write(QStringLiteral("a.txt"), "a\n");
    const QByteArray valid = QJsonDocument(QJsonObject {
        { "schema", 1 }, { "title", "t" }, { "pairs", QJsonArray { QJsonObject { { "left", file }, { "right", file } } } } })
                                 .toJson(QJsonDocument::Compact);
    struct Damage {
        const char* what;
        QByteArray json;
        std::optional<Kind> expected; // none: either outcome, only no crash
    };
    const QByteArray pair = R"({"left": "/x", "right": "/y"})";
    const Damage fixed[] = {
        { "schema 2", R"({"schema": 2})", Kind::unsupportedSchema },
        { "a huge schema", R"({"schema": 1e300})", Kind::malformed },
        { "a schema past 2^53", R"({"schema": 18446744073709551616})", Kind::malformed },
        { "a fractional schema", R"({"schema": 1.5})", Kind::malformed },
        { "a schema as text", R"({"schema": "1"})", Kind::malformed },
        { "pairs not a list", R"({"pairs": {"left": "/x", "right": "/y"}})", Kind::malformed },
        { "a pair not an object", R"({"pairs": ["/x"]})", Kind::malformed },
        { "a null left", R"({"pairs": [{"left": null, "right": "/y"}]})", Kind::malformed },
        { "a number for a name", R"({"pairs": [{"left": "/x", "right": "/y", "name": 7}]})", Kind::malformed },
        { "a relative right with dots", R"({"pairs": [{"left": "/x", "right": "../y"}]})", Kind::relativePath },
        { "an empty left", R"({"pairs": [{"left": "", "right": "/y"}]})", Kind::relativePath },
        { "a top-level list", "[" + pair + "]", Kind::malformed },
        { "bytes that are not UTF-8", "{\"title\": \"\xff\xfe\x80\"}", std::nullopt },
        { "nested a hundred thousand deep", QByteArray(100000, '['), Kind::malformed },
    };
    const auto check = [&](const char* what, const QByteArray& json, std::optional<Kind> expected) {
        const QString path = folder.write(QStringLiteral("review.json"), json);
        const QMap<QString, QString> before = snapshot(folder.path());
        const auto outcome = PairsReviewScanner(path).scan({});
        if (expected) {
            EXPECT_FALSE(outcome.has_value()) << what;
            if (!outcome) {
                EXPECT_EQ(outcome.error().kind, *expected) << what << ": " << outcome.error().errorDescription().toStdString();
            }
        }
        EXPECT_EQ(snapshot(folder.path()), before) << what;
    };
    for (const Damage& damage : fixed)
        check(damage.what, damage.json, damage.expected);

    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(::testing::Message() << "generator start " << start << ", round " << round);
        QByteArray json = valid;
        if (sweep.chance(50)) {
            json.truncate(sweep.below(int(json.size())));
        } else {
            for (int flips = 1 + sweep.below(3); flips > 0; --flips)
                json[sweep.below(int(json.size()))] = char(sweep.below(256));
        }
        check("damaged", json, std::nullopt);
    }
}

// A manifest that is not a regular file is unreadable, and a FIFO is never waited on.
TEST(PairsReviewSweepTest, AManifestThatIsNoFileIsUnreadable)
{
    tavlon::testing::TempFolder folder;
    const QString fifo = folder.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dir = folder.filePath(QStringLiteral("dir.json"));
    QDir().mkpath(dir);
    for (const QString& path : { fifo, dir, folder.filePath(QStringLiteral("missing.json")), QStringLiteral("/dev/zero") }) {
        const auto outcome = PairsReviewScanner(path).scan({});
        ASSERT_FALSE(outcome.has_value()) << path.toStdString();
        EXPECT_EQ(outcome.error().kind, Kind::unreadable) << path.toStdString();
        EXPECT_EQ(outcome.error().text, QFileInfo(path).fileName());
    }
}

// A taken display name takes the first free number, also where a later pair's own name is one
// of the numbered forms.
TEST(PairsReviewSweepTest, RepeatedNamesTakeTheFirstFreeNumber)
{
    PairsManifest manifest;
    const QStringList names { "a", "a", "a (3)", "a", "a (2)", "a", "b", "a" };
    for (qsizetype i = 0; i < names.size(); ++i)
        manifest.pairs.append({ QStringLiteral("/nowhere/l%1").arg(i), QStringLiteral("/nowhere/r%1").arg(i), names[i], {}, {} });
    QStringList shown;
    for (const GitFileChange& change : PairsReviewScanner::changes(manifest))
        shown.append(change.path);
    EXPECT_EQ(shown, (QStringList { "a", "a (2)", "a (3)", "a (4)", "a (2) (2)", "a (5)", "b", "a (6)" }));
}
