/*
 * Exercises a cache that tokenizes a text from its first line onward, carrying the state after
 * each line into the next. Requests close to the computed lines are answered at once, while
 * distant ones start a preparation on the work pool and report through a completion. The tests
 * wait for that completion with waitUntil, and call settle() before asserting that nothing more
 * arrives. Most use the same text, whose long block comment shows whether the state was carried
 * correctly.
 */
#include <gtest/gtest.h>

#include "Syntax/BuiltInLanguage.h"
#include "Syntax/LineTokenCache.h"
#include "SyntaxTestSupport.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

using namespace tavlon;
using namespace tavlon::syntaxtest;
using tavlon::testing::waitUntil;

namespace {

// Lines "x" with a C block comment opened on line 10 and closed on line 500.
std::shared_ptr<const TextLines> commentedLines(int count = 1000)
{
    QStringList lines;
    // A text of 20 lines never reaches the closing line, so its comment stays open to the end.
    for (int i = 0; i < count; ++i)
        lines.append(i == 10 ? QStringLiteral("/*") : i == 500 ? QStringLiteral("*/ int") : QStringLiteral("x"));
    return TextLines::fromLines(lines);
}

GrammarPointer cGrammar()
{
    return BuiltInLanguages::grammar(BuiltInLanguage::c);
}

// Lets every started preparation finish and deliver (or drop) its result.
void settle()
{
    // The pool is drained first, since a running job could still post a result. The condition
    // after it is false on every check, so that wait ends only at its limit and leaves time for
    // deliveries.
    tavlon::workPool()->waitForDone(10000);
    waitUntil([] { return false; }, 50);
}

// Reads lines up to index 501, hence the demand for 502 computed lines before anything else. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void expectCommentShape(const LineTokenCache& cache)
{
    ASSERT_GE(cache.computedCount(), 502);
    EXPECT_EQ(cache.tokens(9).size(), 0u);
    EXPECT_EQ(std::vector<SyntaxToken>(cache.tokens(10).begin(), cache.tokens(10).end()), (Tokens { { 0, 2, com } }));
    // ASSERT stops at the first wrong line, so a lost state gives one failure instead of one for
    // each of the 489 lines.
    for (int line = 11; line < 500; ++line) {
        ASSERT_EQ(
            std::vector<SyntaxToken>(cache.tokens(line).begin(), cache.tokens(line).end()), (Tokens { { 0, 1, com } }))
            << "line " << line;
        ASSERT_EQ(cache.stateAfter(line), LineState::blockComment(1));
    }
    EXPECT_EQ(std::vector<SyntaxToken>(cache.tokens(500).begin(), cache.tokens(500).end()),
        (Tokens { { 0, 2, com }, { 3, 6, typ } }));
    EXPECT_EQ(cache.stateAfter(500), LineState());
    EXPECT_EQ(cache.tokens(501).size(), 0u);
}

} // namespace

TEST(LineTokenCacheTest, NearLinesAtOnceFarLinesInOnePreparation)
{
    // Reaching index 127 from an empty cache takes 128 lines, which is still done within the call.
    // Index 128 needs one more and goes to a preparation, as the second cache shows.
    LineTokenCache cache(cGrammar(), commentedLines());
    EXPECT_TRUE(cache.tokensReady(127, nullptr));
    EXPECT_EQ(cache.computedCount(), 128);
    EXPECT_FALSE(cache.isPreparing());

    LineTokenCache fresh(cGrammar(), commentedLines());
    int completions = 0;
    int lateCompletions = 0;
    EXPECT_FALSE(fresh.tokensReady(128, [&] { ++completions; }));
    EXPECT_TRUE(fresh.isPreparing());
    // While it runs, every ask past the computed lines waits, and its completion is never kept.
    EXPECT_FALSE(fresh.tokensReady(129, [&] { ++lateCompletions; }));
    EXPECT_FALSE(fresh.tokensReady(5, [&] { ++lateCompletions; }));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    // Waiting on after the first completion gives a repeated or wrongly kept one the chance to
    // show up.
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(lateCompletions, 0);
    EXPECT_EQ(fresh.computedCount(), 129);
    EXPECT_TRUE(fresh.tokensReady(128, nullptr));
    EXPECT_TRUE(fresh.tokensReady(5, nullptr)) << "a computed line is ready";
}

TEST(LineTokenCacheTest, OutsideIndexesAreReadyAndComputeNothing)
{
    // Valid indexes are 0 to 19. Anything outside counts as ready, so a caller never waits for a
    // line that does not exist.
    LineTokenCache cache(cGrammar(), commentedLines(20));
    EXPECT_TRUE(cache.tokensReady(-1, nullptr));
    EXPECT_TRUE(cache.tokensReady(20, nullptr));
    EXPECT_TRUE(cache.tokensReady(1000000, nullptr));
    EXPECT_EQ(cache.computedCount(), 0);
    cache.advance(-3);
    EXPECT_EQ(cache.computedCount(), 0);
    cache.advance(1000);
    EXPECT_EQ(cache.computedCount(), 20) << "advance stops at the last line";

    LineTokenCache empty(cGrammar(), TextLines::split(QString(), TextLines::CarriageReturns::keep));
    EXPECT_EQ(empty.lineCount(), 1) << "an empty text is one empty line";
    EXPECT_TRUE(empty.tokensReady(0, nullptr));
    EXPECT_EQ(empty.tokens(0).size(), 0u);
}

TEST(LineTokenCacheTest, LinesComputedMeanwhileMakeThePreparationStale)
{
    LineTokenCache cache(cGrammar(), commentedLines());
    int completions = 0;
    ASSERT_FALSE(cache.tokensReady(900, [&] { ++completions; }));
    cache.advance(40);
    EXPECT_EQ(cache.computedCount(), 41);
    ASSERT_TRUE(waitUntil([&] { return completions == 1; })) << "the completion still runs";
    EXPECT_EQ(cache.computedCount(), 41) << "the stale result is dropped";
    EXPECT_FALSE(cache.isPreparing());
}

TEST(LineTokenCacheTest, ReleasedDuringAPreparationNeverCallsBack)
{
    int completions = 0;
    // The large text keeps the preparation busy long enough for the delete to fall into it. The
    // counter outlives the cache, so a late callback would be seen.
    auto* cache = new LineTokenCache(cGrammar(), commentedLines(200000));
    ASSERT_FALSE(cache->tokensReady(199999, [&] { ++completions; }));
    delete cache;
    settle();
    EXPECT_EQ(completions, 0);
}

TEST(LineTokenCacheTest, CarriedStatesColourACommentHoweverItsLinesWereReached)
{
    LineTokenCache stepwise(cGrammar(), commentedLines());
    for (int line = 0; line < 1000; line += 100)
        ASSERT_TRUE(stepwise.tokensReady(line, nullptr));
    expectCommentShape(stepwise);

    LineTokenCache jumped(cGrammar(), commentedLines());
    bool done = false;
    ASSERT_FALSE(jumped.tokensReady(999, [&] { done = true; }));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    expectCommentShape(jumped);

    LineTokenCache mixed(cGrammar(), commentedLines());
    mixed.advance(250);
    done = false;
    ASSERT_FALSE(mixed.tokensReady(700, [&] { done = true; }));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    expectCommentShape(mixed);
}

TEST(TextLinesTest, CarriageReturnsStayOrGoAsAsked)
{
    // Three line feeds make four lines, the third of them empty. The last carriage return has no
    // line feed after it and stays in both modes.
    const auto kept = TextLines::split(QStringLiteral("a\r\nb\n\nc\r"), TextLines::CarriageReturns::keep);
    ASSERT_EQ(kept->size(), 4);
    EXPECT_EQ(kept->line(0), u"a\r");
    EXPECT_EQ(kept->line(2), u"");
    EXPECT_EQ(kept->line(3), u"c\r");
    const auto dropped = TextLines::split(QStringLiteral("a\r\nb\n\nc\r"), TextLines::CarriageReturns::drop);
    EXPECT_EQ(dropped->line(0), u"a");
    EXPECT_EQ(dropped->line(3), u"c\r") << "only a carriage return before a line feed goes";
}
