/*
 * Exercises language definitions from JSON text to highlighted tokens. Lenient JSON is cleaned and
 * parsed into a definition, which then either reuses the grammar of the built-in language it is
 * based on or builds a C-like grammar of its own. Definitions can also be installed in a registry
 * shared through static calls, where they compete with each other and with the built-in languages
 * for a file name. Because that registry outlives a single test, a test that fills it has to empty
 * it again. The last test covers how whole texts are cut into lines before tokenizing.
 */
#include <gtest/gtest.h>

#include "Syntax/JSONGrammar.h"
#include "Syntax/LanguageDefinition.h"
#include "Syntax/LenientJSONReader.h"
#include "Syntax/SyntaxHighlighter.h"
#include "Syntax/SyntaxLanguage.h"
#include "SyntaxTestSupport.h"

#include <QtCore/QJsonObject>

#include <limits>

using namespace tavlon;
using namespace tavlon::syntaxtest;

namespace {

std::optional<LanguageDefinition> parse(const char* json, const QString& fallback = QStringLiteral("fallback"))
{
    return LanguageDefinition::parse(QByteArray(json), fallback);
}

// A failed parse is recorded as a test failure, but the caller still gets a default-constructed
// definition, so the rest of the test runs without dereferencing an empty optional.
LanguageDefinition definition(const char* json)
{
    auto parsed = parse(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed.value_or(LanguageDefinition {});
}

// Restores the empty registry after a test that installs definitions.
struct InstalledDefinitions {
    explicit InstalledDefinitions(std::vector<LanguageDefinition> definitions)
    {
        SyntaxLanguage::setInstalledDefinitions(std::move(definitions));
    }
    // Also runs when an ASSERT returns from the test early, so installed definitions can't leak
    // into tests that expect built-in detection.
    ~InstalledDefinitions() { SyntaxLanguage::setInstalledDefinitions({}); }
};

} // namespace

TEST(LenientJSONReaderTest, StripsCommentsAndTrailingCommasOutsideStrings)
{
    struct Case {
        const char* input;
        const char* stripped;
    };
    const std::vector<Case> cases {
        { "{\"a\": 1, }", "{\"a\": 1 }" },
        { "[1,\n  ]", "[1\n  ]" },
        { "[1, // note\n  ]", "[1 \n  ]" },
        { "[1, /* x */ 2]", "[1,  2]" },
        { "[\"//\", \"/*\"]", "[\"//\", \"/*\"]" },
        { "[\"a\\\"//\", 1]", "[\"a\\\"//\", 1]" },
        { "[\"a\\\\\", 1] // c", "[\"a\\\\\", 1] " },
        { "[1,,]", "[1,]" },
        { "[1],", "[1]" },
        { "['//x', 1]", "['" },
        { "[1 /*/ 2 */]", "[1 ]" },
        { "[1] /* open", "[1] " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LenientJSONReader::stripCommentsAndTrailingCommas(QByteArray(c.input)), QByteArray(c.stripped))
            << c.input;
    // The second comma is followed by a comment and a line feed before the brace, so the search
    // for a closing bracket has to look past both. The failing inputs below are a doubled comma, a
    // top-level value that isn't an object, and an unterminated string.
    EXPECT_TRUE(LenientJSONReader::jsonObject("{\"a\": [1, 2,], // x\n}").has_value());
    EXPECT_FALSE(LenientJSONReader::jsonObject("[1,,]").has_value());
    EXPECT_FALSE(LenientJSONReader::jsonObject("\"text\"").has_value());
    EXPECT_FALSE(LenientJSONReader::jsonObject("{\"a\": \"open").has_value());
}

TEST(LanguageDefinitionTest, ParsingAndNormalForm)
{
    const auto clean = parse(R"({"id": "x", "extensions": ["x"], "keywords": ["a", "b"]})");
    const auto commented = parse("{ // my language\n \"id\": \"x\", /* claims */ \"extensions\": [\"x\",],\n"
                                 " \"keywords\": [\"a\", \"b\",], }");
    ASSERT_TRUE(clean && commented);
    EXPECT_EQ(*clean, *commented);

    // The id is lower-cased but not trimmed, so its outer spaces survive. An id of nothing but
    // whitespace gives way to the fallback.
    EXPECT_EQ(definition(R"({"id": "  Foo ", "extensions": ["f"]})").id, QStringLiteral("  foo "));
    EXPECT_EQ(definition(R"({"id": " \t", "extensions": ["f"]})").id, QStringLiteral("fallback"));
    // Leading dots are stripped and the rest lower-cased, so "..d.ts" becomes "d.ts" with its
    // inner dot kept. Entries with nothing left are dropped, and a definition that ends up with no
    // claim at all is rejected below.
    EXPECT_EQ(definition(R"({"id": "x", "extensions": [".TS", "..d.ts", "", "."]})").extensions,
        (QStringList { "ts", "d.ts" }));
    EXPECT_FALSE(parse(R"({"id": "x", "extensions": ["."]})")) << "claims nothing";
    const auto emptyName = parse(R"({"id": "x", "extensions": [], "fileNames": [""]})");
    ASSERT_TRUE(emptyName) << "an empty file name still counts as a claim";
    EXPECT_EQ(emptyName->matchScore(QStringLiteral("a.x")), std::nullopt);

    // The null fallback matters here: with the default one, a definition lacking an id would take
    // "fallback" and parse. The other inputs show that one wrongly typed or incomplete member
    // rejects the whole definition instead of being skipped.
    for (const char* rejected : {
             R"({"extensions": ["x"]})",
             R"({"id": null, "extensions": ["x"]})",
             R"({"id": "x", "extensions": "x"})",
             R"({"id": "x", "extensions": ["x", 1]})",
             R"({"id": "x", "extensions": ["x"], "prose": "yes"})",
             R"({"id": "x", "extensions": ["x"], "blockComment": {"open": "/*"}})",
             R"({"id": "x", "extensions": ["x"], "strings": [{"multiline": true}]})",
             R"({"id": "", "extensions": ["x"]})",
             R"(["id", "x"])",
             "not json",
         })
        EXPECT_FALSE(parse(rejected, QString())) << rejected;
    // A null optional member counts as absent, and unknown keys are ignored whatever their type.
    const auto nulls = parse(R"({"id": "x", "extensions": ["x"], "name": null, "unknown": 3})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->name.has_value());
}

TEST(LanguageDefinitionTest, NamesSummariesAndScores)
{
    const LanguageDefinition jake = definition(R"({"id": "jake", "basedOn": "JavaScript",
        "fileNames": ["Jakefile"], "extensions": ["jake", "jsm", "cjsx", "mjsx"]})");
    // File names come before extensions, and the list stops after four claims, so the fifth,
    // ".mjsx", is left out.
    EXPECT_EQ(jake.summaryLine(), QString::fromUtf8("Based on JavaScript \u00b7 Jakefile, .jake, .jsm, .cjsx"));
    // A base that names no built-in language is left out of the summary, but the definition still
    // parses.
    EXPECT_EQ(
        definition(R"({"id": "x", "basedOn": "nothing", "extensions": ["x"]})").summaryLine(), QStringLiteral(".x"));
    // Built by hand because the parser rejects a definition without claims.
    LanguageDefinition bare;
    bare.id = QStringLiteral("x");
    EXPECT_EQ(bare.summaryLine(), QString()) << "no claims, no base";
    // A name of only whitespace counts as unset, so the display name is derived from the id. A
    // name with visible text is kept as written, outer spaces included.
    EXPECT_EQ(definition(R"({"id": "my-lang", "name": " \t", "extensions": ["x"]})").displayName(),
        QStringLiteral("My Lang"));
    EXPECT_EQ(
        definition(R"({"id": "x", "name": " Mine ", "extensions": ["x"]})").displayName(), QStringLiteral(" Mine "));

    // Hyphens and underscores separate words, empty pieces vanish, and just the first character of
    // each word changes, so "objectiveC" keeps its inner capital. When no word remains, as for
    // "--", the input comes back unchanged.
    EXPECT_EQ(humanizedIdentifier(QStringLiteral("my-lang_v2")), QStringLiteral("My Lang V2"));
    EXPECT_EQ(humanizedIdentifier(QStringLiteral("objectiveC")), QStringLiteral("ObjectiveC"));
    EXPECT_EQ(humanizedIdentifier(QStringLiteral("__init__")), QStringLiteral("Init"));
    EXPECT_EQ(humanizedIdentifier(QStringLiteral("--")), QStringLiteral("--"));
    EXPECT_EQ(humanizedIdentifier(QString()), QString());
    EXPECT_EQ(humanizedIdentifier(QStringLiteral("x__y")), QStringLiteral("X Y"));
    EXPECT_EQ(humanizedIdentifier(QStringLiteral("\u00dfig")), QStringLiteral("SSig")) << "full upper-casing";

    const LanguageDefinition both = definition(R"({"id": "b", "extensions": ["ts", "d.ts"]})");
    // The score is the length of the longest matching extension: "d.ts" gives 4 and beats "ts"
    // with 2. Directories are ignored, and so is case.
    EXPECT_EQ(both.matchScore(QStringLiteral("/src/Main.D.TS")), 4);
    EXPECT_EQ(definition(R"({"id": "t", "extensions": ["ts"]})").matchScore(QStringLiteral("Main.D.TS")), 2);
    // An exact file name gets the largest possible score, so no extension, however long, can
    // outrank it.
    EXPECT_EQ(definition(R"({"id": "n", "fileNames": ["main.d.ts"]})").matchScore(QStringLiteral("Main.D.TS")),
        std::numeric_limits<std::int64_t>::max());
    // The dot that starts a hidden file's name doesn't introduce an extension.
    EXPECT_EQ(
        definition(R"({"id": "s", "extensions": ["bashrc"]})").matchScore(QStringLiteral(".bashrc")), std::nullopt);
}

TEST(LanguageDefinitionTest, GrammarFromDefinitionAndBase)
{
    // With no rules of its own, the definition gets the grammar of its base, matched without
    // regard to case.
    const LanguageDefinition jsonOnly = definition(R"({"id": "j", "basedOn": "JSON", "extensions": ["j"]})");
    EXPECT_FALSE(jsonOnly.definesOwnRules());
    EXPECT_NE(
        dynamic_cast<const JSONGrammar*>(SyntaxHighlighter::grammar(SyntaxLanguage::custom(jsonOnly)).get()), nullptr);
    // A single keyword is enough to need a C-like grammar. The JSON base has no C-like rules to
    // contribute, so the quoted "no" yields no token and just "yes" at offsets 0 to 3 is marked.
    const LanguageDefinition jsonKeyword
        = definition(R"({"id": "j", "basedOn": "json", "extensions": ["j"], "keywords": ["yes"]})");
    const GrammarPointer cLike = SyntaxHighlighter::grammar(SyntaxLanguage::custom(jsonKeyword));
    ASSERT_NE(dynamic_cast<const CLikeGrammar*>(cLike.get()), nullptr);
    EXPECT_EQ(line(*cLike, QStringLiteral("yes \"no\"")).tokens, (Tokens { { 0, 3, kw } }))
        << "empty spec plus one word";

    // Strings are ordered longest first, stably.
    const LanguageDefinition strings = definition(R"({"id": "s", "extensions": ["s"], "strings": [
        {"delimiter": "'"}, {"delimiter": "'''", "multiline": true, "escape": "\\x"}, {"delimiter": "\""}]})");
    const CLikeGrammar stringsGrammar = strings.makeGrammar();
    // The longest delimiter has to be tried first, or the first quote of ''' would open a
    // one-character string. The two delimiters of length one keep their order from the definition.
    ASSERT_EQ(stringsGrammar.spec().strings.size(), 3u);
    EXPECT_EQ(stringsGrammar.spec().strings[0].delimiter, QStringLiteral("'''"));
    // The JSON text gives a two-character escape, a backslash and an x, of which the first
    // character is kept.
    EXPECT_EQ(stringsGrammar.spec().strings[0].escape, QStringLiteral("\\"));
    EXPECT_EQ(stringsGrammar.spec().strings[1].delimiter, QStringLiteral("'"));
    EXPECT_EQ(stringsGrammar.spec().strings[2].delimiter, QStringLiteral("\""));

    // Case-insensitive words are lower-cased, on the definition's switch or the base's.
    EXPECT_TRUE(
        definition(R"({"id": "q", "extensions": ["q"], "keywords": ["SELECT"], "caseInsensitiveKeywords": true})")
            .makeGrammar()
            .spec()
            .keywords.contains(QStringLiteral("select")));
    EXPECT_TRUE(definition(R"({"id": "q", "basedOn": "sql", "extensions": ["q"], "keywords": ["MERGE"]})")
                    .makeGrammar()
                    .spec()
                    .keywords.contains(QStringLiteral("merge")));
    // The C base is case-sensitive, so the word keeps its spelling; lower-casing it would stop it
    // from matching MERGE in a source text.
    EXPECT_TRUE(definition(R"({"id": "q", "basedOn": "c", "extensions": ["q"], "keywords": ["MERGE"]})")
                    .makeGrammar()
                    .spec()
                    .keywords.contains(QStringLiteral("MERGE")));

    const LanguageDefinition emptyPrefix
        = definition(R"({"id": "p", "basedOn": "shell", "extensions": ["p"], "variablePrefix": ""})");
    // A prefix that is present but empty counts as a rule of its own, yet the base's "$" stays in
    // force.
    EXPECT_TRUE(emptyPrefix.definesOwnRules());
    EXPECT_EQ(emptyPrefix.makeGrammar().spec().variablePrefix, QStringLiteral("$"));
    const LanguageDefinition noCalls = definition(R"({"id": "f", "extensions": ["f"], "functionCalls": false})");
    EXPECT_TRUE(noCalls.definesOwnRules());
    EXPECT_FALSE(noCalls.makeGrammar().spec().functionCalls);
    // Prose doesn't affect tokenizing, so it doesn't count as a grammar rule.
    EXPECT_FALSE(definition(R"({"id": "p", "extensions": ["p"], "prose": true})").definesOwnRules());

    // Empty markers and delimiters of a definition never stop the scan.
    const LanguageDefinition empties = definition(R"({"id": "e", "extensions": ["e"], "lineComments": [""],
        "blockComment": {"open": "", "close": ""}, "strings": [{"delimiter": ""}], "variablePrefix": ""})");
    // Neither the quotes nor "$c" produce a token, and the scan still reaches the call at the end:
    // "f" at 9 to 10 and its parenthesis at 10 to 11.
    EXPECT_EQ(line(empties.makeGrammar(), QStringLiteral("a \"b\" $c f(")).tokens,
        (Tokens { { 9, 10, fun }, { 10, 11, pq } }));
}

TEST(SyntaxLanguageTest, InstalledDefinitionsClaimFilesFirst)
{
    // Baseline with an empty registry: the same file name goes to a custom definition once one
    // claims "md".
    EXPECT_EQ(SyntaxLanguage::detect(QStringLiteral("README.md"), std::nullopt),
        SyntaxLanguage::builtIn(BuiltInLanguage::markdown));
    // The guard needs a name, since an unnamed temporary would empty the registry again at the end
    // of this statement.
    const InstalledDefinitions installed({
        definition(R"({"id": "beta", "extensions": ["md", "x"]})"),
        definition(R"({"id": "alpha", "extensions": ["x"]})"),
        definition(R"({"id": "gz", "extensions": ["gz"]})"),
        definition(R"({"id": "tarball", "extensions": ["tar.gz"]})"),
        definition(R"({"id": "mk", "fileNames": ["Makefile"], "extensions": ["mk"]})"),
    });
    const auto detected = SyntaxLanguage::detect(QStringLiteral("/docs/README.md"), std::nullopt);
    ASSERT_TRUE(detected);
    EXPECT_TRUE(detected->isCustom());
    EXPECT_EQ(detected->id(), QStringLiteral("beta"));
    // Both "beta" and "alpha" score 1 for "x", and the tie goes to the id that sorts first, not to
    // the one installed first.
    EXPECT_EQ(SyntaxLanguage::installedMatch(QStringLiteral("a.x"))->id, QStringLiteral("alpha"));
    // "tar.gz" scores 6 against 2 for "gz", so the more specific definition wins.
    EXPECT_EQ(SyntaxLanguage::installedMatch(QStringLiteral("archive.tar.gz"))->id, QStringLiteral("tarball"));
    EXPECT_EQ(SyntaxLanguage::detect(QStringLiteral("Makefile"), std::nullopt)->id(), QStringLiteral("mk"));
    EXPECT_EQ(SyntaxLanguage::detect(QStringLiteral("tool"), QStringLiteral("#!/usr/bin/env python"))->kind,
        SyntaxLanguage::Kind::builtIn)
        << "a definition never claims by interpreter line";

    // The other registry order gives the same winner.
    SyntaxLanguage::setInstalledDefinitions({ definition(R"({"id": "alpha", "extensions": ["x"]})"),
        definition(R"({"id": "beta", "extensions": ["x"]})") });
    EXPECT_EQ(SyntaxLanguage::installedMatch(QStringLiteral("a.x"))->id, QStringLiteral("alpha"));
    // Installing replaces the previous list; appending would have left seven definitions.
    EXPECT_EQ(SyntaxLanguage::allInstalled().size(), 2u);
}

TEST(SyntaxLanguageTest, EqualityProseAndSortedLists)
{
    const SyntaxLanguage swift = SyntaxLanguage::custom(definition(R"({"id": "swift", "extensions": ["swift"]})"));
    // A custom language equals the built-in one with the same id, even though their kinds differ.
    // Equal values must also hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(swift, SyntaxLanguage::builtIn(BuiltInLanguage::swift));
    EXPECT_EQ(qHash(swift), qHash(SyntaxLanguage::builtIn(BuiltInLanguage::swift)));

    EXPECT_TRUE(SyntaxLanguage::builtIn(BuiltInLanguage::markdown).isProse());
    EXPECT_FALSE(SyntaxLanguage::builtIn(BuiltInLanguage::html).isProse());
    const auto prose = [](const char* json) { return SyntaxLanguage::custom(definition(json)).isProse(); };
    // An explicit prose flag overrides the base. Without one the base decides, and it must be
    // given by its name in any case; the file extension "md" isn't accepted as a base.
    EXPECT_FALSE(prose(R"({"id": "n", "extensions": ["n"], "basedOn": "markdown", "prose": false})"));
    EXPECT_TRUE(prose(R"({"id": "n", "extensions": ["n"], "basedOn": "Markdown"})"));
    EXPECT_FALSE(prose(R"({"id": "n", "extensions": ["n"], "basedOn": "md"})"));
    EXPECT_TRUE(prose(R"({"id": "n", "extensions": ["n"], "prose": true})"));

    const auto all = SyntaxLanguage::allBuiltIn();
    ASSERT_EQ(all.size(), 47u);
    // Finds the index through the equality checked above; a language not in the list would give
    // 47, one past the last index.
    const auto position = [&all](BuiltInLanguage language) {
        return std::find(all.begin(), all.end(), SyntaxLanguage::builtIn(language)) - all.begin();
    };
    EXPECT_LT(position(BuiltInLanguage::markdown), position(BuiltInLanguage::nginx));
    EXPECT_LT(position(BuiltInLanguage::nginx), position(BuiltInLanguage::objectivec));
    EXPECT_EQ(all.front().displayName(), QStringLiteral("Apache"));
}

TEST(SyntaxHighlighterTest, WholeTextsSplitAtLineFeeds)
{
    const SyntaxLanguage c = SyntaxLanguage::builtIn(BuiltInLanguage::c);
    EXPECT_EQ(SyntaxHighlighter::tokenize(QString(), c).size(), 1u);
    // Line feeds separate lines instead of ending them, so the trailing one adds an empty fourth
    // line. For the same reason the empty text above still counts as one line.
    EXPECT_EQ(SyntaxHighlighter::tokenize(QStringLiteral("a\n\nb\n"), c).size(), 4u);
    const auto crlf = SyntaxHighlighter::tokenize(QStringLiteral("/* a\r\nb */ int\r\nx"), c);
    ASSERT_EQ(crlf.size(), 3u) << "CR LF ends a line";
    EXPECT_EQ(crlf[0], (Tokens { { 0, 4, com } })) << "the CR is not part of the line";
    EXPECT_EQ(crlf[1], (Tokens { { 0, 4, com }, { 5, 8, typ } }));
    EXPECT_TRUE(crlf[2].empty());
}
