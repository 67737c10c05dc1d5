/*
 * Pins down the JSON form of two value types, along with the titles of one and the equality and
 * hashing of the other. Tables of literal JSON go through parse() into fromJson(), which gives
 * either a value or an error. Round trips go the other way first, from a value through toJson()
 * and back, and count the keys written. Most checks print the JSON at fault, so a failing row can
 * be found in its table.
 */
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include "Git/GitDiffScope.h"
#include "Git/PullRequestContext.h"

using namespace tavlon;

namespace {

// Text that is not a JSON object gives an empty object here, so a typo in a table row reads as
// missing keys rather than as a syntax error.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(GitDiffScope, DecodesEachKindAndTreatsUnknownKindsAsWorkingTree)
{
    struct Case {
        const char* json;
        std::optional<GitDiffScope> expected;  // empty: a decoding error
    };
    // An unknown kind falls back to the working tree as long as it is a string, and matching is
    // case-sensitive: "Staged" is unknown. A missing or non-string kind is an error, and so is a
    // known kind without the refs it needs. Surplus keys are ignored.
    const Case cases[] = {
        {R"({"kind":"workingTree"})", GitDiffScope::workingTree()},
        {R"({"kind":"staged","ref":"ignored"})", GitDiffScope::staged()},
        {R"({"kind":"vsRef","ref":"feature/x"})", GitDiffScope::vsRef(QStringLiteral("feature/x"))},
        {R"({"kind":"range","base":"a","head":"b","extra":1})", GitDiffScope::range(QStringLiteral("a"), QStringLiteral("b"))},
        {R"({"kind":"Staged"})", GitDiffScope::workingTree()},
        {R"({"kind":"somethingNew"})", GitDiffScope::workingTree()},
        {R"({"kind":"vsRef"})", std::nullopt},
        {R"({"kind":"range","base":"a"})", std::nullopt},
        {R"({"ref":"main"})", std::nullopt},
        {R"({"kind":3})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = GitDiffScope::fromJson(parse(c.json));
        if (c.expected) {
            // ASSERT stops the test here, because the next line dereferences the result.
            ASSERT_TRUE(decoded.has_value()) << c.json;
            EXPECT_EQ(*decoded, *c.expected) << c.json;
        } else {
            EXPECT_FALSE(decoded.has_value()) << c.json;
        }
    }
}

TEST(GitDiffScope, RoundTripsAndWritesOnlyTheCasesKeys)
{
    const GitDiffScope scopes[] = {GitDiffScope::workingTree(), GitDiffScope::staged(),
                                   GitDiffScope::vsRef(QStringLiteral("v1.0")),
                                   GitDiffScope::range(QStringLiteral("main"), QStringLiteral("topic"))};
    for (const GitDiffScope& scope : scopes) {
        const QJsonObject json = scope.toJson();
        EXPECT_EQ(GitDiffScope::fromJson(json).value(), scope);
        // The kind is always written; vsRef adds its ref (2 keys) and range adds base and head
        // (3).
        const qsizetype expectedKeys = scope.kind == GitDiffScope::Kind::range ? 3 : scope.kind == GitDiffScope::Kind::vsRef ? 2 : 1;
        EXPECT_EQ(json.size(), expectedKeys);
    }
}

TEST(GitDiffScope, TitlesShortenOnlyFullCommitIds)
{
    // Exactly 40 hex digits, the length of a full SHA-1 id. The variant below that ends in "g" has
    // the same length but is not hex.
    const QString lower = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    const QString upper = lower.toUpper();
    const QString notHex = QStringLiteral("0123456789abcdef0123456789abcdef0123456g");
    struct Case {
        GitDiffScope scope;
        QString title;
    };
    // Each end of a range is shortened by itself to 8 characters, in either letter case. Ids of 39
    // or 41 digits stay whole, and so does the ref of vsRef, even when it is a full id.
    const Case cases[] = {
        {GitDiffScope::workingTree(), QStringLiteral("Working Tree")},
        {GitDiffScope::staged(), QStringLiteral("Staged")},
        {GitDiffScope::vsRef(lower), QStringLiteral("vs ") + lower},
        {GitDiffScope::range(lower, QStringLiteral("main")), QStringLiteral("01234567 .. main")},
        {GitDiffScope::range(QStringLiteral("main"), upper), QStringLiteral("main .. ") + upper.left(8)},
        {GitDiffScope::range(notHex, lower.left(39)), notHex + QStringLiteral(" .. ") + lower.left(39)},
        {GitDiffScope::range(lower + QLatin1Char('0'), lower), lower + QStringLiteral("0 .. 01234567")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.scope.title(), c.title);
}

TEST(PullRequestContext, EncodesGhPathOnlyWhenPresentAndRoundTrips)
{
    const PullRequestContext without{QStringLiteral("owner/name"), 42, QStringLiteral("abc"), std::nullopt};
    const PullRequestContext with{QStringLiteral("owner/name"), 42, QStringLiteral("abc"), QStringLiteral("/usr/bin/gh")};
    // An absent path leaves its key out rather than writing null: 3 keys without it, 4 with it.
    EXPECT_EQ(without.toJson().size(), 3);
    EXPECT_EQ(with.toJson().size(), 4);
    EXPECT_EQ(PullRequestContext::fromJson(without.toJson()).value(), without);
    EXPECT_EQ(PullRequestContext::fromJson(with.toJson()).value(), with);
    EXPECT_NE(with, without);
    // The two values differ in the gh path alone, so it must take part in both the comparison and
    // the hash.
    EXPECT_NE(qHash(with), qHash(without));
}

TEST(PullRequestContext, DecodingRejectsMissingAndMistypedKeys)
{
    struct Case {
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"repo":"o/n","number":1,"headSHA":"h","extra":true})", true},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":null})", true},
        {R"({"repo":"o/n","number":1})", false},
        {R"({"repo":"o/n","number":"1","headSHA":"h"})", false},
        {R"({"repo":"o/n","number":1.5,"headSHA":"h"})", false},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":7})", false},
        // The gh path is run as a program: only an absolute path to something named gh.
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"/usr/local/bin/gh"})", true},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"gh"})", false},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"bin/gh"})", false},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"/bin/sh"})", false},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"/tmp/evil/gh-wrapper"})", false},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"/usr/bin/gh\n/bin/sh"})", false},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"/usr/bin/gh\u0000/gh"})", false},
        {R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":""})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PullRequestContext::fromJson(parse(c.json)).has_value(), c.decodes) << c.json;
    // Dereferencing is fine because the same JSON is expected to decode in the table above; this
    // adds that null leaves the path unset.
    EXPECT_FALSE(PullRequestContext::fromJson(parse(R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":null})"))->ghPath);
    const auto refused = PullRequestContext::fromJson(parse(R"({"repo":"o/n","number":1,"headSHA":"h","ghPath":"/bin/sh"})"));
    // error() may be read only when there is no value, hence ASSERT rather than EXPECT.
    ASSERT_FALSE(refused.has_value());
    // The error names the offending key, and its description quotes the refused path.
    EXPECT_EQ(refused.error().key, QStringLiteral("ghPath"));
    EXPECT_EQ(refused.error().description(),
        QStringLiteral("The gh path \"/bin/sh\" is not an absolute path to a program named gh."));
}
