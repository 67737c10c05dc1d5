/*
 * Checks how job tickets and results go between JSON bytes and their types, how their file names
 * are formed, and how paths become job URLs. The decoding cases start from one valid ticket object
 * and change one key through withKey, so an unexpected result points at that key. Bad input must
 * give an error of a given kind, loose input must equal the plain ticket, and a filled ticket must
 * survive encoding and decoding. The URL test works in a temporary folder, since a folder's URL
 * depends on what is on disk.
 */
#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "Jobs/JobTicket.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// A valid diff ticket; each decoding case changes one key of it.
QJsonObject validTicketJson()
{
    return QJsonDocument::fromJson(R"({
        "version": 1,
        "id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF",
        "mode": "diff",
        "roles": {"/work/a.txt": "left", "/work/b.txt": "right"},
        "wait": true,
        "createdAt": "2025-03-01T09:30:00Z"
    })")
        .object();
}

// An undefined value takes the key out, while a null value stays in the JSON as null, so missing
// and null can be tested apart. Other values replace what validTicketJson gave or add a new key.
QByteArray withKey(const char* key, const QJsonValue& value)
{
    QJsonObject object = validTicketJson();
    if (value.isUndefined())
        object.remove(QLatin1StringView(key));
    else
        object.insert(QLatin1StringView(key), value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonValue parsed(const char* json)
{
    // A bare value such as 0 is put in an array first, so the document has an array at its top,
    // and element 0 is taken out again. Broken JSON would give an empty array and so an undefined
    // value, which withKey takes as a request to remove the key.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

} // namespace

TEST(JobTicket, RejectsMalformedTicketsAsAWhole)
{
    using Kind = JobTicketDecodeError::Kind;
    struct Case {
        const char* key;
        QJsonValue value; // undefined: the key is removed
        Kind kind;
    };
    // A wrong JSON type, such as 1 for the mode or 1.5 for the version, is typeMismatch; the right
    // type with text that is not accepted is invalidValue; a required key that is missing or null
    // is keyNotFound. The last also holds inside an object: {"ref": "main"} is an object, as
    // reviewScope needs, but lacks a key of its own.
    const Case cases[] = {
        { "mode", QStringLiteral("Diff"), Kind::invalidValue },
        { "mode", QStringLiteral("compare"), Kind::invalidValue },
        { "mode", 1, Kind::typeMismatch },
        { "roles", parsed(R"({"/work/a.txt": "LEFT"})"), Kind::invalidValue },
        { "roles", parsed(R"({"/work/a.txt": 0})"), Kind::typeMismatch },
        { "roles", parsed(R"(["/work/a.txt"])"), Kind::typeMismatch },
        { "roles", QJsonValue::Undefined, Kind::keyNotFound },
        { "version", QStringLiteral("1"), Kind::typeMismatch },
        { "version", 1.5, Kind::typeMismatch },
        { "version", QJsonValue::Null, Kind::keyNotFound },
        { "wait", 1, Kind::typeMismatch },
        { "wait", QJsonValue::Undefined, Kind::keyNotFound },
        { "createdAt", QStringLiteral("2025-03-01T09:30:00.250Z"), Kind::invalidValue },
        { "createdAt", QStringLiteral("2025-03-01T09:30:00"), Kind::invalidValue },
        { "createdAt", QStringLiteral("2025-03-01T09:30:00+01:00"), Kind::invalidValue },
        { "createdAt", QStringLiteral("2025-02-30T09:30:00Z"), Kind::invalidValue },
        { "createdAt", 1740821400, Kind::typeMismatch },
        { "id", QStringLiteral("{6F9619FF-8B86-D011-B42D-00CF4FC964FF}"), Kind::invalidValue },
        { "id", QStringLiteral("6F9619FF8B86D011B42D00CF4FC964FF"), Kind::invalidValue },
        { "id", QJsonValue::Undefined, Kind::keyNotFound },
        { "labelLeft", false, Kind::typeMismatch },
        { "background", QStringLiteral("true"), Kind::typeMismatch },
        { "watch", 0, Kind::typeMismatch },
        { "reviewScope", parsed(R"({"ref": "main"})"), Kind::keyNotFound },
        { "reviewScope", QStringLiteral("staged"), Kind::typeMismatch },
        { "pullRequest", parsed(R"({"repo": "o/n", "number": 7})"), Kind::keyNotFound },
    };
    for (const Case& c : cases) {
        const QByteArray bytes = withKey(c.key, c.value);
        const auto decoded = JobTicket::decode(bytes);
        // This has to stop the test, because error() may not be called on a result that holds a
        // ticket.
        ASSERT_FALSE(decoded.has_value()) << bytes.constData();
        EXPECT_EQ(decoded.error().kind, c.kind) << bytes.constData();
        // The text names the outer key even when the missing one is nested, as in the reviewScope
        // and pullRequest cases.
        EXPECT_TRUE(decoded.error().description().contains(QLatin1StringView(c.key))) << bytes.constData();
    }

    EXPECT_EQ(JobTicket::decode("{").error().kind, JobTicketDecodeError::Kind::invalidJson);
    EXPECT_EQ(JobTicket::decode("[]").error().kind, JobTicketDecodeError::Kind::notAnObject);
    // Keys are case-sensitive: "Mode" does not stand in for "mode".
    QJsonObject renamed = validTicketJson();
    // take removes the old key and returns its value before insert runs, so the object ends up
    // with "Mode" and without "mode".
    renamed.insert(QStringLiteral("Mode"), renamed.take(QStringLiteral("mode")));
    EXPECT_FALSE(JobTicket::decode(QJsonDocument(renamed).toJson()).has_value());
}

TEST(JobTicket, DecodesLenientlyWhereTheFormatAllows)
{
    const JobTicket base = JobTicket::decode(QJsonDocument(validTicketJson()).toJson()).value();
    EXPECT_EQ(base.version, 1);
    EXPECT_EQ(base.mode, JobTicket::Mode::diff);
    EXPECT_TRUE(base.wait);
    EXPECT_EQ(base.createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
    EXPECT_EQ(base.path(JobTicket::Role::right), QStringLiteral("/work/b.txt"));
    // Absent is kept apart from false: the optional is empty and holds no default.
    EXPECT_FALSE(base.background.has_value());

    // An unknown key is ignored; null optionals are absent.
    EXPECT_EQ(JobTicket::decode(withKey("extra", parsed(R"({"nested": [1]})"))).value(), base);
    EXPECT_EQ(JobTicket::decode(withKey("background", QJsonValue::Null)).value(), base);
    EXPECT_EQ(JobTicket::decode(withKey("reviewScope", QJsonValue::Null)).value(), base);

    // Another version decodes; the intake refuses it later.
    EXPECT_EQ(JobTicket::decode(withKey("version", 2)).value().version, 2);

    // An empty roles object decodes; such a ticket names no path.
    const JobTicket empty = JobTicket::decode(withKey("roles", QJsonObject {})).value();
    EXPECT_TRUE(empty.roles.isEmpty());
    EXPECT_TRUE(empty.roleURLs().isEmpty());

    // A lower-case id decodes and names its files in upper case.
    const JobTicket lower
        = JobTicket::decode(withKey("id", QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"))).value();
    // A QUuid holds the number and not its spelling, so both ids are equal and the file names
    // cannot keep the sender's letter case.
    EXPECT_EQ(lower.id, base.id);
    EXPECT_EQ(JobTicket::ticketFileName(lower.id), QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF.json"));
    EXPECT_EQ(JobTicket::resultFileName(lower.id), QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF.result.json"));
    EXPECT_EQ(JobTicket::temporaryResultFileName(lower.id),
        QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF.result.json.tmp"));
}

TEST(JobTicket, EncodesEveryFieldAndDecodesItBack)
{
    JobTicket full;
    full.id = QUuid::createUuid();
    full.mode = JobTicket::Mode::review;
    full.roles = { { QStringLiteral("/repo"), JobTicket::Role::left } };
    full.wait = true;
    // The time has whole seconds because the written form has no fraction; milliseconds could not
    // come back unchanged.
    full.createdAt = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC);
    full.labelLeft = QStringLiteral("HEAD");
    full.labelRight = QStringLiteral("Working Tree");
    full.labelTitle = QStringLiteral("Review");
    full.reviewScope = GitDiffScope::range(QStringLiteral("main"), QStringLiteral("topic"));
    full.background = true;
    full.pullRequest = PullRequestContext { QStringLiteral("owner/name"), 42, QStringLiteral("abc123"), std::nullopt };
    // A set false must come back as false and not as an absent value, which a test with true alone
    // would not show.
    full.watch = false;

    const QByteArray bytes = full.encode();
    const JobTicket decoded = JobTicket::decode(bytes).value();
    EXPECT_EQ(decoded, full);
    EXPECT_EQ(qHash(decoded), qHash(full));
    EXPECT_TRUE(bytes.contains("\"createdAt\": \"2026-12-31T23:59:59Z\"")) << bytes.constData();

    // Optional fields that are not given are left out rather than written as null.
    JobTicket minimal = full;
    minimal.labelLeft = minimal.labelRight = minimal.labelTitle = std::nullopt;
    minimal.reviewScope = std::nullopt;
    minimal.background = minimal.watch = std::nullopt;
    minimal.pullRequest = std::nullopt;
    const QJsonObject json = minimal.toJson();
    // QJsonObject returns its keys in sorted order, so the list is alphabetical whatever order
    // toJson fills it in. The six names are the required keys, the same ones validTicketJson
    // holds.
    EXPECT_EQ(json.keys(), QStringList({ "createdAt", "id", "mode", "roles", "version", "wait" }));
    EXPECT_EQ(JobTicket::decode(minimal.encode()).value(), minimal);
    EXPECT_NE(minimal, full);
}

TEST(JobTicket, NamesAndStringValues)
{
    struct Case {
        const char* name;
        bool isTicket;
    };
    // A ticket name needs the exact lower-case ending .json with something before it, and must not
    // end in .result.json. The part before need not be an id, and a further dot does no harm:
    // a.b.json counts, a.result.json does not.
    const Case cases[] = {
        { "6F9619FF-8B86-D011-B42D-00CF4FC964FF.json", true },
        { "anything.json", true },
        { "a.b.json", true },
        { "a.JSON", false },
        { "a.result.json", false },
        { "a.result.json.tmp", false },
        { "a.json.tmp", false },
        { ".json", false },
        { "a.jsonl", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobTicket::isTicketFile(QString::fromLatin1(c.name)), c.isTicket) << c.name;

    for (const char* mode : { "diff", "merge", "folder", "review", "pairs", "patch" })
        EXPECT_EQ(
            JobTicket::toString(JobTicket::modeFromString(QString::fromLatin1(mode)).value()), QLatin1StringView(mode));
    for (const char* role : { "left", "right", "base", "local", "remote", "output" })
        EXPECT_EQ(
            JobTicket::toString(JobTicket::roleFromString(QString::fromLatin1(role)).value()), QLatin1StringView(role));
    // Matching is exact: a capital or a trailing blank is enough to be refused.
    EXPECT_FALSE(JobTicket::modeFromString(u"Merge").has_value());
    EXPECT_FALSE(JobTicket::roleFromString(u"left ").has_value());

    // The first path in the map's order carries a role that two paths share.
    JobTicket ticket;
    // QMap sorts by key, so "/a" comes before "/b" although it is listed second.
    ticket.roles = { { QStringLiteral("/b"), JobTicket::Role::left }, { QStringLiteral("/a"), JobTicket::Role::left } };
    EXPECT_EQ(ticket.path(JobTicket::Role::left), QStringLiteral("/a"));
    EXPECT_FALSE(ticket.path(JobTicket::Role::output).has_value());
}

TEST(JobResult, IsPrettyPrintedAndReadsAnyWhitespace)
{
    EXPECT_EQ(JobResult { JobResult::Status::aborted }.encode(), QByteArray("{\n    \"status\": \"aborted\"\n}\n"));
    EXPECT_EQ(
        JobResult::decode(JobResult { JobResult::Status::merged }.encode()).value().status, JobResult::Status::merged);
    EXPECT_EQ(JobResult::decode(R"({"status":"aborted"})").value().status, JobResult::Status::aborted);
    EXPECT_FALSE(JobResult::decode(R"({"status":"Merged"})").has_value());
    EXPECT_FALSE(JobResult::decode(R"({})").has_value());
    EXPECT_FALSE(JobResult::decode("merged").has_value());
}

TEST(JobURL, StandardisesDotSegmentsAndFolders)
{
    TempFolder folder;
    // The file has to exist so that sub is a real folder: jobURL gets "/sub" without a slash at
    // the end and can tell a folder from a file only by looking at the disk.
    folder.write(QStringLiteral("sub/file.txt"), "x");
    const QString root = folder.path();

    EXPECT_EQ(jobURL(root + QStringLiteral("/sub/../sub/./file.txt")),
        QUrl::fromLocalFile(root + QStringLiteral("/sub/file.txt")));
    // A folder ends with "/" whether or not the path or the opened URL had one.
    const QUrl folderURL = QUrl::fromLocalFile(root + QStringLiteral("/sub/"));
    EXPECT_EQ(jobURL(root + QStringLiteral("/sub")), folderURL);
    EXPECT_EQ(standardizedJobURL(QUrl::fromLocalFile(root + QStringLiteral("/sub"))), folderURL);
    EXPECT_EQ(standardizedJobURL(folderURL), folderURL);
    // Letter case and characters that look like URL escapes are kept as they are.
    EXPECT_NE(jobURL(QStringLiteral("/tmp/A.txt")), jobURL(QStringLiteral("/tmp/a.txt")));
    // A path is taken as plain text, so "%41" must not turn into "A", and the blank, "&" and "="
    // come back as they went in.
    EXPECT_EQ(jobURL(QStringLiteral("/tmp/%41 b&c=d.txt")).toLocalFile(), QStringLiteral("/tmp/%41 b&c=d.txt"));
    // Anything but a file URL is left alone.
    const QUrl web(QStringLiteral("https://example.com/a/../b"));
    EXPECT_EQ(standardizedJobURL(web), web);
}
