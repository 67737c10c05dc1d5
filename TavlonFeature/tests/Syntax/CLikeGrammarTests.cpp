/*
 * Checks the scanner for C-like languages on the built-in specs and on two specs made by hand. The
 * table tests go through expectLines, which scans one line per row from a given starting state and
 * compares both the tokens and the state left behind. Tests over several lines look at the state
 * after each one, since an open comment or string lives on only there. A token is written as
 * start, end and class, with the end one past the last character.
 */
#include <gtest/gtest.h>

#include "Syntax/BuiltInSpecs.h"
#include "Syntax/CLikeGrammar.h"
#include "SyntaxTestSupport.h"

using namespace tavlon;
using namespace tavlon::syntaxtest;

namespace {

// Dereferences the spec without a test, so the language must have a C-like one; for json,
// builtInSpec gives nullptr.
CLikeGrammar grammarOf(BuiltInLanguage language)
{
    return CLikeGrammar(*builtInSpec(language));
}

// A row that names no states starts in the default state and must end in it. The state after
// stands ahead of the one before, so a row can name the end state alone, as the lone opener does,
// while a row that starts inside a comment has to spell out both.
struct LineCase {
    const char* name;
    BuiltInLanguage language;
    QString line;
    Tokens tokens;
    LineState after = {};
    LineState before = {};
};

void expectLines(const std::vector<LineCase>& cases)
{
    for (const LineCase& c : cases) {
        const auto result = line(grammarOf(c.language), c.line, c.before);
        EXPECT_EQ(result.tokens, c.tokens) << c.name;
        EXPECT_EQ(result.state, c.after) << c.name;
    }
}

const LineState comment1 = LineState::blockComment(1);

} // namespace

TEST(CLikeGrammarTest, CommentsNumbersAndWords)
{
    using L = BuiltInLanguage;
    expectLines({
        { "swift keyword, hex literal, comment", L::swift, QStringLiteral("let x = 0xFF_a0 // c"),
            { { 0, 3, kw }, { 8, 15, num }, { 16, 20, com } } },
        { "lone block opener", L::c, QStringLiteral("/*"), { { 0, 2, com } }, comment1 },
        { "closing line", L::c, QStringLiteral("a */ b"), { { 0, 4, com } }, {}, comment1 },
        { "empty line inside a comment", L::c, QString(), {}, comment1, comment1 },
        { "/*/ does not close itself", L::c, QStringLiteral("/*/"), { { 0, 3, com } }, comment1 },
        { "a line comment marker inside a string", L::c, QStringLiteral("\"//\" x"), { { 0, 4, str } } },
        { "version number", L::c, QStringLiteral("1.2.3"), { { 0, 5, num } } },
        { "exponent sign at the line end", L::c, QStringLiteral("1e-"), { { 0, 3, num } } },
        { "leading dot", L::c, QStringLiteral(".5"), { { 0, 2, num } } },
        { "word then number", L::c, QStringLiteral("a.5"), { { 1, 3, num } } },
        { "no type suffixes", L::c, QStringLiteral("10u"), { { 0, 2, num } } },
        { "Arabic-Indic digits", L::c, QStringLiteral("\u0661\u0662"), { { 0, 2, num } } },
        { "quiet punctuation", L::c, QStringLiteral("f(a, b);"),
            { { 0, 1, fun }, { 1, 2, pq }, { 3, 4, pq }, { 6, 7, pq }, { 7, 8, pq } } },
        { "lua has no block comment", L::lua, QStringLiteral("--[[ x"), { { 0, 6, com } } },
    });
}

TEST(CLikeGrammarTest, NestedBlockCommentsEndAtTheMatchingCloser)
{
    using L = BuiltInLanguage;
    const QString slashStar = QStringLiteral("/* a /* b */ c */ d");
    // The inner opener at 5 raises the depth to 2, the closer at 10 brings it back to 1, and the
    // one at 15 ends the comment at 17. Without nesting, the closer at 10 already ends it, at 12.
    for (L nesting : { L::kotlin, L::rust, L::swift, L::dart }) {
        const auto result = line(grammarOf(nesting), slashStar);
        ASSERT_FALSE(result.tokens.empty());
        EXPECT_EQ(result.tokens.front(), (SyntaxToken { 0, 17, com })) << int(nesting);
        EXPECT_EQ(result.state, LineState());
    }
    const auto haskell = line(grammarOf(L::haskell), QStringLiteral("{- a {- b -} c -} d"));
    EXPECT_EQ(haskell.tokens, (Tokens { { 0, 17, com } }));
    for (L flat : { L::c, L::java, L::javascript }) {
        const auto result = line(grammarOf(flat), slashStar);
        ASSERT_FALSE(result.tokens.empty());
        EXPECT_EQ(result.tokens.front(), (SyntaxToken { 0, 12, com })) << int(flat);
    }
    // A nested comment left open keeps its depth for the next line.
    const auto open
        = lines(grammarOf(L::rust), { QStringLiteral("/* /*"), QStringLiteral("*/"), QStringLiteral("*/ x") });
    EXPECT_EQ(open[0].state, LineState::blockComment(2));
    EXPECT_EQ(open[1].state, LineState::blockComment(1));
    EXPECT_EQ(open[2].state, LineState());
    EXPECT_EQ(open[2].tokens, (Tokens { { 0, 2, com } }));
}

TEST(CLikeGrammarTest, StringsEscapesAndContinuation)
{
    using L = BuiltInLanguage;
    // The quote at 3 is escaped, so the first string ends with the quote at 5: { 0, 6 }. The last
    // row starts inside a template span closed by "}}", and that state must come out unchanged
    // although the string on the line is never closed.
    expectLines({
        { "escaped quote stays inside", L::c, QStringLiteral("\"a\\\"b\" x"), { { 0, 6, str } } },
        { "unclosed single-line string ends at the line end", L::c, QStringLiteral("\"abc"), { { 0, 4, str } } },
        { "single-line string never changes the state", L::c, QStringLiteral("\"abc"), { { 0, 4, str } },
            LineState::templateSpan(QStringLiteral("}}")), LineState::templateSpan(QStringLiteral("}}")) },
    });

    // A backslash last on the line escapes nothing: the string goes on to the next line, where the
    // first backslash escapes the quote after it.
    const auto rust = lines(grammarOf(L::rust), { QStringLiteral("let s = \"a\\"), QStringLiteral("\\\"b\" x") });
    EXPECT_EQ(rust[0].tokens.back(), (SyntaxToken { 8, 11, str }));
    EXPECT_EQ(rust[0].state, LineState::multilineString(QStringLiteral("\"")));
    EXPECT_EQ(rust[1].tokens, (Tokens { { 0, 4, str } }));
    EXPECT_EQ(rust[1].state, LineState());

    // The state holds the closing text, here three quotes. So the single quote in the second line
    // does not end the string, and all 11 characters of that line belong to it.
    const auto python = lines(grammarOf(L::python),
        { QStringLiteral("x = \"\"\"doc"), QStringLiteral("more \" text"), QString(),
            QStringLiteral("end\"\"\" + y") });
    EXPECT_EQ(python[0].tokens, (Tokens { { 4, 10, str } }));
    EXPECT_EQ(python[0].state, LineState::multilineString(QStringLiteral("\"\"\"")));
    EXPECT_EQ(python[1].tokens, (Tokens { { 0, 11, str } }));
    EXPECT_TRUE(python[2].tokens.empty());
    EXPECT_EQ(python[2].state, python[0].state) << "an empty line keeps the state";
    EXPECT_EQ(python[3].tokens, (Tokens { { 0, 6, str } }));
    EXPECT_EQ(python[3].state, LineState());

    // Go backquotes run over lines and know no escape.
    const auto go = lines(grammarOf(L::go), { QStringLiteral("s := `a\\"), QStringLiteral("b` + c") });
    EXPECT_EQ(go[0].state, LineState::multilineString(QStringLiteral("`")));
    EXPECT_EQ(go[1].tokens, (Tokens { { 0, 2, str } }));
    EXPECT_EQ(go[1].state, LineState());
}

TEST(CLikeGrammarTest, PrefixedWords)
{
    using L = BuiltInLanguage;
    // The prefix and its brackets are part of the token. A bracket without a partner takes the
    // rest of the line, blanks included, so $(CC x gives all 6 characters. A prefix with nothing
    // usable after it gives no token. What the at sign means depends on the language: a keyword in
    // CSS and Python, a property in Ruby.
    expectLines({
        { "braced variable", L::shell, QStringLiteral("${x}"), { { 0, 4, prop } } },
        { "positional variable", L::shell, QStringLiteral("$1"), { { 0, 2, prop } } },
        { "dollar before a space", L::shell, QStringLiteral("$ "), {} },
        { "dollar and parenthesis at the end", L::shell, QStringLiteral("a $("), { { 2, 4, prop } } },
        { "unclosed bracket runs to the end", L::makefile, QStringLiteral("$(CC x"), { { 0, 6, prop } } },
        { "hash colour", L::css, QStringLiteral("#fff"), { { 0, 4, num } } },
        { "at-rule", L::css, QStringLiteral("@media x"), { { 0, 6, kw } } },
        { "lone at sign at the end", L::css, QStringLiteral("a @"), {} },
        { "ruby instance variable", L::ruby, QStringLiteral("@name"), { { 0, 5, prop } } },
        { "python decorator", L::python, QStringLiteral("@cache-x"), { { 0, 8, kw } } },
    });
}

TEST(CLikeGrammarTest, WordClasses)
{
    using L = BuiltInLanguage;
    // The word lists are asked before the parenthesis counts: int( is a type, and foo( a function
    // only because no list holds it. Constants share the keyword class. Blanks before the
    // parenthesis are looked past: in the foo row the name ends at 3 and the parenthesis sits at
    // 5.
    expectLines({
        { "type before a parenthesis", L::c, QStringLiteral("int(x)"), { { 0, 3, typ }, { 3, 4, pq }, { 5, 6, pq } } },
        { "capitalised call is a type with capitalised types", L::swift, QStringLiteral("Foo("),
            { { 0, 3, typ }, { 3, 4, pq } } },
        { "capitalised call is a function otherwise", L::c, QStringLiteral("Foo("), { { 0, 3, fun }, { 3, 4, pq } } },
        { "blanks before the parenthesis", L::c, QStringLiteral("foo \t("), { { 0, 3, fun }, { 5, 6, pq } } },
        { "unknown word", L::c, QStringLiteral("foo"), {} },
        { "case-insensitive SQL", L::sql, QStringLiteral("SELECT x"), { { 0, 6, kw } } },
        { "CMake IF", L::cmake, QStringLiteral("IF"), { { 0, 2, kw } } },
        { "CMake On is a constant", L::cmake, QStringLiteral("On"), { { 0, 2, kw } } },
        { "php upper-case constant", L::php, QStringLiteral("TRUE"), { { 0, 4, kw } } },
        { "cpp nullptr", L::cpp, QStringLiteral("nullptr"), { { 0, 7, kw } } },
        { "cpp capitalised type", L::cpp, QStringLiteral("Widget w"), { { 0, 6, typ } } },
        { "c knows no nullptr", L::c, QStringLiteral("nullptr"), {} },
        { "c has no capitalised types", L::c, QStringLiteral("Widget w"), {} },
        { "R T", L::r, QStringLiteral("T"), { { 0, 1, kw } } },
        { "letters of other scripts", L::c, QStringLiteral("\u00e9t\u00e9("), { { 0, 3, fun }, { 3, 4, pq } } },
    });
}

TEST(CLikeGrammarTest, BuiltInSpecsTakeTheirBaseAndChangedFields)
{
    const LanguageSpec& scss = *builtInSpec(BuiltInLanguage::scss);
    const LanguageSpec& css = *builtInSpec(BuiltInLanguage::css);
    EXPECT_TRUE(css.lineComments.isEmpty());
    EXPECT_EQ(scss.lineComments, QStringList { QStringLiteral("//") });
    EXPECT_EQ(scss.variablePrefix, QStringLiteral("$"));
    EXPECT_TRUE(scss.keywords.contains(QStringLiteral("important")));
    EXPECT_TRUE(scss.keywords.contains(QStringLiteral("mixin")));
    EXPECT_EQ(css.keywords.size(), 12u);
    const LanguageSpec& objc = *builtInSpec(BuiltInLanguage::objectivec);
    EXPECT_TRUE(objc.atPrefix);
    EXPECT_TRUE(objc.capitalizedType);
    EXPECT_TRUE(objc.types.contains(QStringLiteral("size_t")));
    // 42 words come from the JavaScript list, and 17 are TypeScript's own.
    EXPECT_EQ(builtInSpec(BuiltInLanguage::typescript)->keywords.size(), 42u + 17u);
    EXPECT_EQ(builtInSpec(BuiltInLanguage::json), nullptr);
    EXPECT_EQ(twigExpressionSpec().constants.size(), 8u);

    // Each number is cast back to a language, so the enum values must run from 0 without gaps. The
    // word table in LanguageChoiceSweepTests.cpp has the same 38 entries.
    int cLike = 0;
    for (int i = 0; i < builtInLanguageCount; ++i)
        cLike += builtInSpec(BuiltInLanguage(i)) ? 1 : 0;
    EXPECT_EQ(cLike, 38);
}

TEST(CLikeGrammarTest, EmptyMarkersAndDelimitersAreIgnoredSoTheScanEnds)
{
    // An empty text matches at every place and takes up no characters, so a scan that honoured it
    // could stand still. Each kind of marker is left empty once.
    LanguageSpec spec = LanguageSpec::empty();
    spec.lineComments = { QString(), QStringLiteral("#") };
    spec.blockComment = LanguageSpec::BlockComment { QString(), QStringLiteral("*/"), true };
    spec.strings = { { QString(), true, QStringLiteral("\\") }, { QStringLiteral("'"), false, QString() } };
    spec.variablePrefix = QString();
    const CLikeGrammar grammar(spec);
    const QString text = QStringLiteral("a /* b */ 'c' $d # e");
    EXPECT_EQ(line(grammar, text).tokens, (Tokens { { 10, 13, str }, { 17, 20, com } }));
    // States a spec cannot leave still end: an empty closing text, a block comment without markers.
    EXPECT_EQ(line(grammar, text, LineState::multilineString(QString())).state, LineState::multilineString(QString()));
    EXPECT_EQ(line(grammar, QStringLiteral("x */ y"), comment1).tokens, (Tokens { { 0, 4, com } }));

    LanguageSpec emptyClose = LanguageSpec::empty();
    // The reverse case, an opener whose closer is empty: the pair is dropped as a whole, or the
    // text from 2 on would become a comment.
    emptyClose.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QString(), false };
    EXPECT_EQ(line(CLikeGrammar(emptyClose), text).tokens, (Tokens {}));
}
