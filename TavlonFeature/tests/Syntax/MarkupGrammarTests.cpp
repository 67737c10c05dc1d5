/*
 * Checks the HTML, Astro, Twig, JSON, YAML and Markdown grammars one line at a time. A grammar
 * receives a line and the state left by the line before, and returns tokens and the state for the
 * next line. Tables cover single lines through expectLines, and the lines() helper runs short
 * documents with the state passed along. The grammar objects are shared constants, so whatever
 * must survive a line break travels in LineState. A last test feeds random lines to all six and
 * checks only the shape of the tokens.
 */
#include <gtest/gtest.h>

#include "Syntax/JSONGrammar.h"
#include "Syntax/MarkdownGrammar.h"
#include "Syntax/MarkupHostGrammar.h"
#include "Syntax/YAMLGrammar.h"
#include "SyntaxTestSupport.h"

#include <random>

using namespace tavlon;
using namespace tavlon::syntaxtest;

namespace {

// The first flag turns on front matter between --- fences, the second the Twig delimiters. HTML
// has neither, and the tests below check that it leaves both as plain text.
const MarkupHostGrammar html(false, false);
const MarkupHostGrammar astro(true, false);
const MarkupHostGrammar twig(false, true);
const JSONGrammar json;
const YAMLGrammar yaml;
const MarkdownGrammar markdown;

// Both states default to normal, so a row that lists only tokens also asserts that the line leaves
// nothing open. Since after stands ahead of before, a row that merely starts inside something has
// to write {} for after.
struct LineCase {
    const char* name;
    QString line;
    Tokens tokens;
    LineState after = {};
    LineState before = {};
};

// EXPECT lets the remaining rows run after a failure, and the row's name tells which one failed.
void expectLines(const Grammar& grammar, const std::vector<LineCase>& cases)
{
    for (const LineCase& c : cases) {
        const auto result = line(grammar, c.line, c.before);
        EXPECT_EQ(result.tokens, c.tokens) << c.name;
        EXPECT_EQ(result.state, c.after) << c.name;
    }
}

LineState island(IslandKind kind, LineState inner = {})
{
    return LineState::island(kind, std::move(inner));
}

} // namespace

TEST(MarkupHostGrammarTest, TagsAttributesCommentsAndEntities)
{
    // Token ranges exclude their end, and text without a class leaves a gap: in <div class='a'>
    // the tag name is 1 to 4, the space at 4 has no token, and the attribute name is 5 to 10. An
    // unquoted value is coloured like an attribute name if it starts with a letter, while the 100
    // in width=100 gets no token. In <!--> the dashes of the opener cannot serve as the closer
    // too, so the comment is still open after the line.
    expectLines(html,
        {
            { "quoted attribute", QStringLiteral("<div class='a'>"),
                { { 0, 1, pq }, { 1, 4, tag }, { 5, 10, attr }, { 10, 11, pq }, { 11, 14, str }, { 14, 15, pq } } },
            { "closing tag", QStringLiteral("</p>"), { { 0, 2, pq }, { 2, 3, tag }, { 3, 4, pq } } },
            { "doctype", QStringLiteral("<!DOCTYPE html>"),
                { { 0, 2, pq }, { 2, 9, tag }, { 10, 14, attr }, { 14, 15, pq } } },
            { "unquoted values and a self-closing slash", QStringLiteral("<input value=abc disabled/>"),
                { { 0, 1, pq }, { 1, 6, tag }, { 7, 12, attr }, { 12, 13, pq }, { 13, 16, attr }, { 17, 25, attr },
                    { 25, 26, pq }, { 26, 27, pq } } },
            { "a value starting with a digit", QStringLiteral("<td width=100>"),
                { { 0, 1, pq }, { 1, 3, tag }, { 4, 9, attr }, { 9, 10, pq }, { 13, 14, pq } } },
            { "a less-than sign in text is a tag", QStringLiteral("a < b"), { { 2, 3, pq }, { 4, 5, attr } } },
            { "one comment", QStringLiteral("<!-- a --> x"), { { 0, 10, com } } },
            { "comment opener does not close itself", QStringLiteral("<!-->"), { { 0, 5, com } },
                LineState::blockComment(1) },
            { "comment continues", QStringLiteral("a --> <b>"),
                { { 0, 5, com }, { 6, 7, pq }, { 7, 8, tag }, { 8, 9, pq } }, {}, LineState::blockComment(1) },
            { "empty line inside a comment", QString(), {}, LineState::blockComment(1), LineState::blockComment(1) },
            { "named entity", QStringLiteral("&amp;"), { { 0, 5, kw } } },
            { "empty entity", QStringLiteral("&;"), { { 0, 2, kw } } },
            { "numeric entity", QStringLiteral("&#169;"), {} },
            { "lone ampersand", QStringLiteral("& b"), {} },
            { "twig delimiters are plain in HTML", QStringLiteral("{{ x }}"), {} },
        });
}

TEST(MarkupHostGrammarTest, ScriptAndStyleIslands)
{
    // Tokens inside an island are reported in offsets of the whole line: let follows the eight
    // units of <script> and so sits at 8 to 11. Case matters for opening but not for closing, so
    // <SCRIPT> starts no island while </SCRIPT> ends one. The closing tag ends the island even
    // without its >, whereas an opening tag that is unfinished or self-closing starts none.
    expectLines(html,
        {
            { "script on one line", QStringLiteral("<script>let a = 1;</script>"),
                { { 0, 1, pq }, { 1, 7, tag }, { 7, 8, pq }, { 8, 11, kw }, { 16, 17, num }, { 17, 18, pq },
                    { 18, 20, pq }, { 20, 26, tag }, { 26, 27, pq } } },
            { "ts in single quotes", QStringLiteral("<script lang='ts'>"),
                { { 0, 1, pq }, { 1, 7, tag }, { 8, 12, attr }, { 12, 13, pq }, { 13, 17, str }, { 17, 18, pq } },
                island(IslandKind::typescript) },
            { "upper-case opening tag opens nothing", QStringLiteral("<SCRIPT>"),
                { { 0, 1, pq }, { 1, 7, tag }, { 7, 8, pq } } },
            { "upper-case closing tag closes", QStringLiteral("x</SCRIPT> y"),
                { { 1, 3, pq }, { 3, 9, tag }, { 9, 10, pq } }, {}, island(IslandKind::javascript) },
            { "closing tag needs no >", QStringLiteral("</style"), { { 0, 2, pq }, { 2, 7, tag } }, {},
                island(IslandKind::css) },
            { "self-closing script", QStringLiteral("<script src='a.js'/>"),
                { { 0, 1, pq }, { 1, 7, tag }, { 8, 11, attr }, { 11, 12, pq }, { 12, 18, str }, { 18, 19, pq },
                    { 19, 20, pq } } },
            { "unfinished script tag", QStringLiteral("<script"), { { 0, 1, pq }, { 1, 7, tag } } },
            { "empty line inside an island", QString(), {}, island(IslandKind::scss, LineState::blockComment(1)),
                island(IslandKind::scss, LineState::blockComment(1)) },
        });

    struct KindCase {
        QString tag;
        bool style;
        IslandKind kind;
    };
    // Quotes take part in the choice: lang='tsx' gives JavaScript, but lang=tsx without quotes
    // gives TypeScript. For styles, sass and SCSS in either case lead to scss, and a language that
    // is not recognised, such as less, falls back to css.
    for (const KindCase& c : std::vector<KindCase> {
             { QStringLiteral("<script lang='ts'>"), false, IslandKind::typescript },
             { QStringLiteral("<script lang=\"ts\">"), false, IslandKind::typescript },
             { QStringLiteral("<script type='text/typescript'>"), false, IslandKind::typescript },
             { QStringLiteral("<script lang='tsx'>"), false, IslandKind::javascript },
             { QStringLiteral("<script lang=tsx>"), false, IslandKind::typescript },
             { QStringLiteral("<script>"), false, IslandKind::javascript },
             { QStringLiteral("<style lang='sass'>"), true, IslandKind::scss },
             { QStringLiteral("<style lang='SCSS'>"), true, IslandKind::scss },
             { QStringLiteral("<style lang='less'>"), true, IslandKind::css },
         }) {
        // islandKind is told whether the tag is a style tag. The next check runs the whole grammar
        // on the same tag, so both ways must arrive at the same kind.
        EXPECT_EQ(MarkupHostGrammar::islandKind(c.tag, c.style), c.kind) << c.tag.toStdString();
        EXPECT_EQ(line(html, c.tag).state, island(c.kind)) << c.tag.toStdString();
    }

    // The island's own block comment stays open across lines and is forgotten at the closing tag.
    const auto document = lines(html,
        { QStringLiteral("<script>"), QStringLiteral("a /* c"), QStringLiteral("b"),
            QStringLiteral("*/ </script> <i>") });
    // The open comment is stored as the inner state of the island, so the next line is resumed by
    // the script grammar and not by the host.
    EXPECT_EQ(document[1].state, island(IslandKind::javascript, LineState::blockComment(1)));
    EXPECT_EQ(document[2].tokens, (Tokens { { 0, 1, com } }));
    EXPECT_EQ(document[2].state, document[1].state);
    EXPECT_EQ(document[3].tokens.front(), (SyntaxToken { 0, 2, com }));
    // The last token is the > of <i>, which shows that markup resumes on the same line after the
    // closing tag.
    EXPECT_EQ(document[3].tokens.back(), (SyntaxToken { 15, 16, pq }));
    EXPECT_EQ(document[3].state, LineState());
    // The closing tag wins over the open CSS comment. If the inner state survived it, <b> would be
    // one comment token instead of its three markup tokens.
    const auto forgotten
        = lines(html, { QStringLiteral("<style>/* open"), QStringLiteral("</style>"), QStringLiteral("<b>") });
    EXPECT_EQ(forgotten[1].state, LineState());
    EXPECT_EQ(forgotten[2].tokens.size(), 3u);
}

TEST(MarkupHostGrammarTest, TwigSpansAndAstroFrontMatter)
{
    // A template span state holds the delimiter it waits for, so a line that starts inside {%
    // looks for %} and nothing else. The # in {#} belongs to the opener and cannot also begin #},
    // which leaves the comment open. After a closing delimiter the rest of the line is markup
    // again, as the <b> behind {% if a %} shows. Plain names such as user.name get no token, but a
    // name before a parenthesis is a function.
    expectLines(twig,
        {
            { "expression", QStringLiteral("{{ user.name }}"), { { 0, 2, pq }, { 13, 15, pq } } },
            { "expression tokens", QStringLiteral("{{ foo(1) }}"),
                { { 0, 2, pq }, { 3, 6, fun }, { 6, 7, pq }, { 7, 8, num }, { 8, 9, pq }, { 10, 12, pq } } },
            { "comment", QStringLiteral("{# note #}"), { { 0, 10, com } } },
            { "comment opener does not close itself", QStringLiteral("{#}"), { { 0, 3, com } },
                LineState::templateSpan(QStringLiteral("#}")) },
            { "empty expression", QStringLiteral("{{}}"), { { 0, 2, pq }, { 2, 4, pq } } },
            { "a tag after a span", QStringLiteral("{% if a %}<b>"),
                { { 0, 2, pq }, { 3, 5, kw }, { 8, 10, pq }, { 10, 11, pq }, { 11, 12, tag }, { 12, 13, pq } } },
            { "span continues", QStringLiteral("and b %} x"), { { 0, 3, kw }, { 6, 8, pq } }, {},
                LineState::templateSpan(QStringLiteral("%}")) },
            { "span stays open", QStringLiteral("not x"), { { 0, 3, kw } },
                LineState::templateSpan(QStringLiteral("}}")), LineState::templateSpan(QStringLiteral("}}")) },
        });

    // The fence is recognised on any line and not just the first. Dashes with spaces around them
    // count as well, so " - - -" after the markup opens front matter again.
    const auto document = lines(astro,
        { QStringLiteral("---"), QStringLiteral("const x: string = 'a';"), QString(), QStringLiteral("---"),
            QStringLiteral("<p>"), QStringLiteral(" - - -") });
    EXPECT_EQ(document[0].tokens, (Tokens { { 0, 3, pq } }));
    EXPECT_EQ(document[0].state, island(IslandKind::frontmatter));
    // The type annotation gets a type token at 9 to 15, so front matter is read as TypeScript.
    EXPECT_EQ(document[1].tokens, (Tokens { { 0, 5, kw }, { 9, 15, typ }, { 18, 21, str }, { 21, 22, pq } }));
    EXPECT_EQ(document[1].state, island(IslandKind::frontmatter));
    EXPECT_TRUE(document[2].tokens.empty());
    EXPECT_EQ(document[3].tokens, (Tokens { { 0, 3, pq } }));
    EXPECT_EQ(document[3].state, LineState());
    EXPECT_EQ(document[5].state, island(IslandKind::frontmatter)) << "a later fence reopens";
    EXPECT_EQ(line(html, QStringLiteral("---")).state, LineState()) << "no front matter outside Astro";
}

TEST(JSONGrammarTest, KeysValuesNumbersAndComments)
{
    // The string state is foreign to JSON: an unterminated string in the table ends with its line
    // and leaves the normal state. The row that starts from it checks that a line comment hands
    // such a state on unchanged.
    const LineState comment1 = LineState::blockComment(1);
    const LineState string = LineState::multilineString(QStringLiteral("\""));
    // A string is a key if a colon follows, even after a space, so "k" in the first row is a
    // property and "c" in the second a plain string. An escaped quote does not end a string:
    // "a\"b" is one token from 0 to 6. Number tokens run on through letters, so 12abc is a single
    // token, but a minus needs a digit behind it. Literals are case-sensitive, which leaves True
    // without a token.
    expectLines(json,
        {
            { "key and number", QStringLiteral("\"k\" : 1,"),
                { { 0, 3, prop }, { 4, 5, pq }, { 6, 7, num }, { 7, 8, pq } } },
            { "escaped quote and values", QStringLiteral("\"a\\\"b\", \"c\""),
                { { 0, 6, str }, { 6, 7, pq }, { 8, 11, str } } },
            { "unterminated string", QStringLiteral("\"abc"), { { 0, 4, str } } },
            { "exponent", QStringLiteral("-12.5e+3"), { { 0, 8, num } } },
            { "hexadecimal", QStringLiteral("0xFF"), { { 0, 4, num } } },
            { "letters after digits", QStringLiteral("12abc"), { { 0, 5, num } } },
            { "minus before a letter", QStringLiteral("-x"), {} },
            { "literals", QStringLiteral("[true, null]"),
                { { 0, 1, pq }, { 1, 5, kw }, { 5, 6, pq }, { 7, 11, kw }, { 11, 12, pq } } },
            { "other words", QStringLiteral("True NaN"), {} },
            { "block comment then number", QStringLiteral("/* a */ 1"), { { 0, 7, com }, { 8, 9, num } } },
            { "open block comment", QStringLiteral("1 /*"), { { 0, 1, num }, { 2, 4, com } }, comment1 },
            { "closing line", QStringLiteral("x */ 2"), { { 0, 4, com }, { 5, 6, num } }, {}, comment1 },
            { "still open", QStringLiteral("x"), { { 0, 1, com } }, comment1, comment1 },
            { "line comment keeps a foreign state", QStringLiteral("// c"), { { 0, 4, com } }, string, string },
            { "lone slash", QStringLiteral("/"), {} },
            { "empty line", QString(), {}, comment1, comment1 },
        });
}

TEST(YAMLGrammarTest, MarkersKeysAndValues)
{
    // A colon makes a key only with a space after it in these rows, so key:value stays plain. A
    // dash needs a space to be a list marker, and -1 is therefore a number. A # starts a comment
    // even in the middle of a word, which in a#b: c also hides the later colon. The document
    // marker takes exactly three dashes: the fourth in ---- is plain, and in ---1 the number
    // starts at 3. In !!str the first mark is an empty tag without a token, so the coloured part
    // begins at 1.
    expectLines(yaml,
        {
            { "key", QStringLiteral("key: value"), { { 0, 3, prop }, { 3, 4, pq } } },
            { "colon without a space is no key", QStringLiteral("key:value"), {} },
            { "list item with a key", QStringLiteral("- name: x"), { { 0, 1, pq }, { 2, 6, prop }, { 6, 7, pq } } },
            { "negative number", QStringLiteral("-1"), { { 0, 2, num } } },
            { "quoted key", QStringLiteral("'a b': 1"), { { 0, 5, prop }, { 5, 6, pq }, { 7, 8, num } } },
            { "comment before a colon", QStringLiteral("a#b: c"), { { 1, 6, com } } },
            { "tag after an empty tag", QStringLiteral("!!str"), { { 1, 5, kw } } },
            { "anchor and alias", QStringLiteral("a: &x *y"),
                { { 0, 1, prop }, { 1, 2, pq }, { 3, 5, kw }, { 6, 8, kw } } },
            { "tilde", QStringLiteral("~"), { { 0, 1, kw } } },
            { "upper-case true", QStringLiteral("TRUE"), { { 0, 4, kw } } },
            { "Off is no literal", QStringLiteral("Off"), {} },
            { "date", QStringLiteral("2024-01-02"), { { 0, 10, num } } },
            { "capital exponent", QStringLiteral("1E5"), { { 0, 1, num } } },
            { "double-quoted escapes", QStringLiteral("x: \"a\\\"b\" # c"),
                { { 0, 1, prop }, { 1, 2, pq }, { 3, 9, str }, { 10, 13, com } } },
            { "document marker and tag", QStringLiteral("--- !tag"), { { 0, 3, pq }, { 4, 8, kw } } },
            { "four dashes", QStringLiteral("----"), { { 0, 3, pq } } },
            { "number inside the marker starts after it", QStringLiteral("---1"), { { 0, 3, pq }, { 3, 4, num } } },
            { "key inside the marker starts after it", QStringLiteral("---a: b"),
                { { 0, 3, pq }, { 3, 4, prop }, { 4, 5, pq } } },
            { "indented end marker", QStringLiteral("  ..."), { { 2, 5, pq } } },
            { "blank line", QStringLiteral(" \t"), {} },
        });
}

TEST(MarkdownGrammarTest, BlocksAndInlineConstructs)
{
    // A link gives two tokens that touch, the text with its brackets and the target with its own,
    // and an image leaves the leading ! plain. A bracket that never closes must not swallow a
    // later link: in [[x](u) the scan fails at 0 and finds the link at 1 to 4. In [[a] b][c](d)
    // the outer pair closes at 7 and [c] is taken as its reference, so (d) stays plain. An angle
    // bracket is dropped at a space, while a second one without a space joins the same token.
    expectLines(markdown,
        {
            { "heading", QStringLiteral("## Title"), { { 0, 8, head } } },
            { "indented hash", QStringLiteral("  #tag"), { { 2, 6, head } } },
            { "no heading inside a quote", QStringLiteral("> # Title"), { { 0, 1, pq } } },
            { "bullets", QStringLiteral("* item"), { { 0, 1, pq } } },
            { "no space after the dash", QStringLiteral("-item"), {} },
            { "rule", QStringLiteral("***"), {} },
            { "ordered", QStringLiteral("12. item"), { { 0, 3, pq } } },
            { "parenthesis is no ordered marker", QStringLiteral("12) item"), {} },
            { "quoted list link", QStringLiteral("> - [x](y)"),
                { { 0, 1, pq }, { 2, 3, pq }, { 4, 7, lnk }, { 7, 10, fun } } },
            { "image", QStringLiteral("![alt](img.png)"), { { 1, 6, lnk }, { 6, 15, fun } } },
            { "nested brackets", QStringLiteral("[a [b] c](u)"), { { 0, 9, lnk }, { 9, 12, fun } } },
            { "unclosed target", QStringLiteral("[a](u"), { { 0, 3, lnk }, { 3, 5, fun } } },
            { "reference", QStringLiteral("[a][r] x"), { { 0, 3, lnk }, { 3, 6, fun } } },
            { "no target", QStringLiteral("[a] b"), {} },
            { "code spans", QStringLiteral("`a` and `b`"), { { 0, 3, str }, { 8, 11, str } } },
            { "open code span", QStringLiteral("x `open"), { { 2, 7, str } } },
            { "autolink", QStringLiteral("<a:b/c>"), { { 0, 7, lnk } } },
            { "tag", QStringLiteral("<br>"), { { 0, 4, lnk } } },
            { "empty angle brackets", QStringLiteral("<>"), {} },
            { "comparison", QStringLiteral("a < b > c"), {} },
            // Brackets and angle brackets that open nothing leave later ones to open links.
            { "an unclosed bracket before a link", QStringLiteral("[[x](u)"), { { 1, 4, lnk }, { 4, 7, fun } } },
            { "an image inside an unclosed bracket", QStringLiteral("[![a](b) [c]"), { { 2, 5, lnk }, { 5, 8, fun } } },
            { "a closed bracket without a target, then a link", QStringLiteral("[[a] b][c](d)"),
                { { 0, 7, lnk }, { 7, 10, fun } } },
            { "brackets that never close", QStringLiteral("[[[ ![ ["), {} },
            { "an angle bracket cut by a space, then a tag", QStringLiteral("<a <b>"), { { 3, 6, lnk } } },
            { "angle brackets running into one tag", QStringLiteral("<<a>"), { { 0, 4, lnk } } },
            { "angle brackets that never close", QStringLiteral("<<!--<<x"), {} },
            { "emphasis", QStringLiteral("*a* _a_ | b"), {} },
        });

    // The document has a blank line and a tilde fence inside the block, and closes it with an
    // indented fence that has text behind it.
    const auto fenced = lines(markdown,
        { QStringLiteral("```swift"), QStringLiteral("let x"), QString(), QStringLiteral("~~~"),
            QStringLiteral("   ``` more"), QStringLiteral("after") });
    // The state keeps the fence characters themselves, so only a fence of the same kind can end
    // the block.
    const LineState inBackticks = LineState::multilineString(QStringLiteral("```"));
    EXPECT_EQ(fenced[0].tokens, (Tokens { { 0, 8, pq } }));
    EXPECT_EQ(fenced[0].state, inBackticks);
    EXPECT_EQ(fenced[1].tokens, (Tokens { { 0, 5, str } }));
    EXPECT_TRUE(fenced[2].tokens.empty());
    EXPECT_EQ(fenced[2].state, inBackticks);
    EXPECT_EQ(fenced[3].tokens, (Tokens { { 0, 3, str } })) << "a tilde fence does not close a backtick block";
    // The whole closing line is one token, the three leading spaces and the trailing word
    // included: 3 + 3 + 5 = 11.
    EXPECT_EQ(fenced[4].tokens, (Tokens { { 0, 11, pq } }));
    EXPECT_EQ(fenced[4].state, LineState());
    EXPECT_TRUE(fenced[5].tokens.empty());
}

// Random lines of the characters the grammars care about, with the state carried from line to
// line: every grammar ends, and its tokens lie inside the line, in ascending order, apart.
TEST(GrammarInvariantsTest, TokensAreOrderedDisjointAndInsideTheLine)
{
    const std::vector<std::pair<const char*, const Grammar*>> grammars { { "html", &html }, { "astro", &astro },
        { "twig", &twig }, { "json", &json }, { "yaml", &yaml }, { "markdown", &markdown } };
    // The combining accent joins the character before it, so character counts and UTF-16 offsets
    // drift apart. A grammar that mixed the two up would produce ranges that fail below.
    const QString alphabet = QStringLiteral("<>/!-{}#%\"'`&;:=[]()*~._ \tabSs19\u0301\u00e9");
    std::mt19937 random(20240611); // fixed random start, so a failure repeats
    // One generator runs through all grammars, so adding or moving an entry changes the lines that
    // later ones see. The state starts fresh for each, so a grammar only receives states it
    // returned itself.
    for (const auto& [name, grammar] : grammars) {
        LineState state;
        for (int lineIndex = 0; lineIndex < 3000; ++lineIndex) {
            QString text;
            // Lengths run from 0 to 23, so empty lines occur too and must pass an open state
            // through without trouble.
            const int length = int(random() % 24);
            for (int k = 0; k < length; ++k)
                text += alphabet[int(random() % alphabet.size())];
            // Random characters would hardly ever spell this tag, and without it the islands would
            // go untested.
            if (random() % 7 == 0)
                text = QStringLiteral("<script>") + text;
            // Replaces the whole line, a script tag added just before included, because a fence
            // must stand alone to open or close front matter.
            if (random() % 11 == 0)
                text = QStringLiteral("---");
            const auto result = line(*grammar, text, state);
            // Starts at 0 for every line, which also rules out negative starts. Touching tokens
            // pass: { 0, 1 } then { 1, 4 } compares 1 with 1, while { 0, 2 } then { 1, 4 } fails
            // since 2 is greater than 1.
            std::int32_t previousEnd = 0;
            for (const SyntaxToken& token : result.tokens) {
                ASSERT_LE(previousEnd, token.start) << name << " line " << text.toStdString();
                ASSERT_LE(token.start, token.end) << name << " line " << text.toStdString();
                ASSERT_LE(token.end, text.size()) << name << " line " << text.toStdString();
                previousEnd = token.end;
            }
            // Carrying the state on lets random lines begin inside comments, islands, spans and
            // fenced blocks, which single lines from a normal state would not reach.
            state = result.state;
        }
    }
}
