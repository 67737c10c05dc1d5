// The search values and the search controller, driven through a fake host whose preparation
// completes when the test says so.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "Search/SearchController.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::waitUntil;

namespace {

class FakeHost : public QObject, public SearchHost {
public:
    std::vector<SearchSource> sources;
    std::vector<SearchHit> revealed;
    int sourceCalls = 0;
    bool holdsPreparation = false;
    std::vector<std::function<void()>> heldCompletions;

    std::vector<SearchSource> searchSources() override
    {
        ++sourceCalls;
        return sources;
    }
    void revealSearchHit(const SearchHit& hit) override { revealed.push_back(hit); }
    void prepareSearch(std::function<void()> completion) override
    {
        if (holdsPreparation)
            heldCompletions.push_back(std::move(completion));
        else
            completion();
    }
    void completePreparations()
    {
        auto held = std::move(heldCompletions);
        heldCompletions.clear();
        for (auto& completion : held)
            completion();
    }
};

struct ControllerTest : ::testing::Test {
    FakeHost host;
    SearchController search;
    ControllerTest() { search.setHost(&host); }

    // Waits until the run in progress applied.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); })); }
};

SearchSource source(std::int64_t file, SearchPanel panel, const char* text, const char* label = "")
{
    return SearchSource(file, panel, QString::fromUtf8(label), QString::fromUtf8(text));
}

} // namespace

TEST(SearchValues, LineStartOffsetsAndHitPlacement)
{
    const struct {
        const char* text;
        std::vector<std::int64_t> starts;
    } lines[] = {
        { "", { 0 } }, { "\n", { 0 } }, { "a\n", { 0 } }, { "a\nb", { 0, 2 } }, { "a\n\n", { 0, 2 } },
        { "ab\r\ncd", { 0, 4 } },
    };
    for (const auto& c : lines)
        EXPECT_EQ(lineStartOffsets(QString::fromUtf8(c.text)), c.starts) << c.text;

    const SearchSource rows(7, SearchPanel::trailing, QString(), QStringLiteral("abc\ndef"), { 0, 4 });
    const std::vector<SearchRange> ranges { { 3, 1 }, { 4, 1 }, { 2, 3 } };
    EXPECT_EQ(rows.hits(ranges), (std::vector<SearchHit> { { 7, SearchPanel::trailing, 0, 3, 1 },
                                     { 7, SearchPanel::trailing, 1, 0, 1 }, { 7, SearchPanel::trailing, 0, 2, 3 } }));
    const SearchSource noRows(0, SearchPanel::center, QString(), QStringLiteral("abc"), {});
    EXPECT_TRUE(noRows.hits(ranges).empty());

    EXPECT_EQ(searchPanelFromRawValue(2), SearchPanel::trailing);
    EXPECT_FALSE(searchPanelFromRawValue(3));
    EXPECT_FALSE(searchPanelFromRawValue(-1));
}

TEST(SearchValues, HitsSortByFileRowPanelAndStartAndBoxAcrossLineBreaks)
{
    SearchOptions regex;
    regex.regularExpression = true;
    const auto spanning = SearchController::search(QStringLiteral("b\nc"), regex, { source(0, SearchPanel::center, "ab\ncd") });
    ASSERT_EQ(spanning.hits.size(), 1u);
    EXPECT_EQ(spanning.hits[0].length, 3);
    EXPECT_EQ(spanning.boxes.at({ 0, SearchPanel::center }),
        (std::vector<SearchBox> { { 0, 1, 1, 0 }, { 1, 0, 1, 0 } }));
    // A match of a line break alone is a hit without a box.
    const auto lineBreak = SearchController::search(QStringLiteral("\n"), regex, { source(0, SearchPanel::center, "a\nb") });
    EXPECT_EQ(lineBreak.hits.size(), 1u);
    EXPECT_TRUE(lineBreak.boxes.empty());

    // Left row 5 before right row 5; right row 4 before both; files first.
    const char* sixRows = "x\nx\nx\nx\nx\nx\n";
    const auto sorted = SearchController::search(QStringLiteral("x"), {},
        { source(1, SearchPanel::leading, "x"), source(0, SearchPanel::trailing, sixRows),
            source(0, SearchPanel::leading, sixRows) });
    ASSERT_EQ(sorted.hits.size(), 13u);
    EXPECT_EQ(sorted.hits[9], (SearchHit { 0, SearchPanel::trailing, 4, 0, 1 }));
    EXPECT_EQ(sorted.hits[10], (SearchHit { 0, SearchPanel::leading, 5, 0, 1 }));
    EXPECT_EQ(sorted.hits[11], (SearchHit { 0, SearchPanel::trailing, 5, 0, 1 }));
    EXPECT_EQ(sorted.hits[12].file, 1);
    EXPECT_EQ(sorted.matchesByFile, (std::map<std::int64_t, std::int64_t> { { 0, 12 }, { 1, 1 } }));
    // Box hit indexes point into the sorted list.
    EXPECT_EQ(sorted.boxes.at({ 0, SearchPanel::trailing })[4].hit, 9);

    // A cancelled search is the empty outcome.
    EXPECT_EQ(SearchController::search(QStringLiteral("x"), {}, { source(0, SearchPanel::leading, sixRows) },
                  [] { return true; }),
        SearchController::Outcome {});
}

// A deferred source over a held one's text and rows: each run of rows read is handed over from
// a copy `handedOver` keeps, after noting whether every text handed over before it is held by
// nothing else any more (`earlierLetGo`).
struct Handing {
    std::vector<QString> handedOver;
    std::vector<bool> earlierLetGo;

    SearchSource deferred(const SearchSource& held)
    {
        return SearchSource::deferred(held.file, held.panel, held.label, [this, held](const std::function<bool()>&) {
            const std::vector<std::int64_t> starts = held.rowStarts();
            const auto count = static_cast<std::int64_t>(starts.size());
            return SearchSource::Rows { count,
                [this, held, starts, count](std::int64_t first, std::int64_t end, const std::function<bool()>&) {
                    for (QString& earlier : handedOver)
                        earlierLetGo.push_back(earlier.isDetached());
                    const std::int64_t from
                        = first < count ? starts[static_cast<std::size_t>(first)] : held.text.size();
                    const std::int64_t to = end < count ? starts[static_cast<std::size_t>(end)] : held.text.size();
                    handedOver.push_back(held.text.mid(from, to - from));
                    handedOver.back().detach();
                    std::vector<std::int64_t> rowStarts;
                    for (std::int64_t row = first; row < end; ++row)
                        rowStarts.push_back(starts[static_cast<std::size_t>(row)] - from);
                    return SearchSource::Text { handedOver.back(), std::move(rowStarts) };
                } };
        });
    }
};

TEST(SearchValues, DeferredSourcesAreReadInTurnAndSearchedAsHeldOnes)
{
    SearchOptions regex;
    regex.regularExpression = true;
    SearchOptions wholeWord;
    wholeWord.wholeWord = true;
    SearchOptions caseSensitive;
    caseSensitive.caseSensitive = true;
    const char* sixRows = "x\nxx\nx\n\nx\nx x\n";
    const std::vector<SearchSource> held { source(1, SearchPanel::leading, "x"),
        source(0, SearchPanel::trailing, sixRows), source(0, SearchPanel::leading, "a x\nx\nx"),
        source(2, SearchPanel::center, "X\r\n\xc3\x84x x\n\nxX\xc3\xa4\nx\r") };
    Handing handing;
    std::vector<SearchSource> deferred;
    for (const SearchSource& plain : held)
        deferred.push_back(handing.deferred(plain));
    // Literal patterns without a line feed are searched a run of rows at a time, with runs of
    // one row, of two, and of the whole source; the rest read each source whole.
    const std::pair<const char*, SearchOptions> queries[] = { { "x", regex }, { "x\nx", regex }, { "^$", regex },
        { "x$", regex }, { "x", {} }, { "xx", {} }, { "x", wholeWord }, { "X", caseSensitive }, { "\xc3\xa4", {} },
        { "x\r", {} }, { "x\nx", {} }, { "", {} } };
    for (const std::int64_t rowsAtOnce : { 1, 2, 1000 }) {
        for (const auto& [query, options] : queries) {
            SCOPED_TRACE(::testing::Message() << query << " " << options.regularExpression << " " << rowsAtOnce);
            handing.handedOver.clear();
            handing.earlierLetGo.clear();
            const QString text = QString::fromUtf8(query);
            const auto expected = SearchController::search(text, options, held);
            EXPECT_EQ(SearchController::search(text, options, deferred, {}, rowsAtOnce), expected);
            EXPECT_GE(handing.handedOver.size(), held.size());
            EXPECT_EQ(handing.earlierLetGo, std::vector<bool>(handing.earlierLetGo.size(), true));
        }
    }
    // A deferred source is not read once the run is cancelled.
    handing.handedOver.clear();
    EXPECT_EQ(
        SearchController::search(QStringLiteral("x"), {}, deferred, [] { return true; }), SearchController::Outcome {});
    EXPECT_TRUE(handing.handedOver.empty());
}

TEST(SearchValues, ASourceSearchedInRunsStopsAtItsLimitAsAWholeOneDoes)
{
    // One match a row: the limit is reached within a run, at a run's end, or not at all.
    Handing handing;
    for (const std::int64_t rows :
        { SearchController::matchLimitPerSource, SearchController::matchLimitPerSource + 1 }) {
        QString text;
        for (std::int64_t row = 0; row < rows; ++row)
            text += QStringLiteral("a x\n");
        const SearchSource held(0, SearchPanel::leading, QString(), text);
        const SearchSource deferred = handing.deferred(held);
        for (const std::int64_t rowsAtOnce : { std::int64_t { 7 }, std::int64_t { 4000 } }) {
            SCOPED_TRACE(::testing::Message() << rows << " rows, " << rowsAtOnce << " at once");
            const auto expected = SearchController::search(QStringLiteral("x"), {}, { held });
            EXPECT_EQ(expected.isTruncated, rows > SearchController::matchLimitPerSource);
            EXPECT_EQ(SearchController::search(QStringLiteral("x"), {}, { deferred }, {}, rowsAtOnce), expected);
        }
    }
}

TEST(SearchValues, TheRunStopsAtAMillionHitsInAll)
{
    // 60 sources of 20,000 matches each would be 1.2 million hits. The last ten are searched a
    // run of rows at a time: a full run stops at the first of them that has a match, as at a held one.
    const QString letters(20000, QLatin1Char('a'));
    Handing handing;
    std::vector<SearchSource> sources;
    for (int file = 0; file < 60; ++file) {
        const SearchSource held(file, SearchPanel::leading, QString(), letters, std::vector<std::int64_t> { 0 });
        sources.push_back(file < 50 ? held : handing.deferred(held));
    }
    const auto outcome = SearchController::search(QStringLiteral("a"), {}, sources);
    EXPECT_EQ(outcome.hits.size(), std::size_t(SearchController::matchLimitInAll));
    EXPECT_TRUE(outcome.isTruncated);
    EXPECT_EQ(outcome.matchesByFile.size(), 50u);
    EXPECT_EQ(handing.handedOver.size(), 1u);
}

TEST_F(ControllerTest, StatusTexts)
{
    search.show();
    EXPECT_EQ(search.statusText(), "");
    SearchOptions regex;
    regex.regularExpression = true;
    search.setOptions(regex);
    search.setQuery(QStringLiteral("("));
    EXPECT_FALSE(search.isQueryValid());
    EXPECT_EQ(search.statusText(), "Invalid pattern");
    search.setOptions({});
    EXPECT_TRUE(search.isQueryValid());
    settle();
    EXPECT_EQ(search.statusText(), "Not found"); // a literal "(" is searched

    // 42 hits, five of six files matched: the third hit current.
    host.sources.clear();
    for (int file = 0; file < 6; ++file)
        host.sources.emplace_back(file, SearchPanel::leading, QString(),
            QString(file == 0 ? 38 : file < 5 ? 1 : 0, QLatin1Char('q')), std::vector<std::int64_t> { 0 });
    search.setQuery(QStringLiteral("q"));
    settle();
    search.step(+1);
    search.step(+1);
    EXPECT_EQ(search.statusText(), "3 of 42 \u00B7 5 files");

    using In = SearchController::StatusInputs;
    const struct {
        In in;
        const char* expected;
    } table[] = {
        { In { "q", true, 42, false, 2, 6, 1 }, "3 of 42" }, // one matched file: no suffix
        { In { "q", true, 1, false, std::nullopt, 1, 1 }, "1 matches" },
        { In { "q", true, 1, false, 0, 1, 1 }, "1 of 1" },
        { In { "q", true, 20000, false, std::nullopt, 1, 1 }, "20000 matches" },
        { In { "q", true, 20000, true, std::nullopt, 1, 1 }, "20000+ matches" },
        { In { "q", true, 1000000, true, 0, 20000, 20000 }, "1 of 1000000+ \u00B7 20000 files" },
        { In { "", false, 3, false, 0, 1, 1 }, "" },
    };
    for (const auto& row : table)
        EXPECT_EQ(SearchController::statusText(row.in), QString::fromUtf8(row.expected));

    // The engine flags truncation only when a further match exists.
    for (const auto& [count, truncated] : { std::pair(20000, false), std::pair(20001, true) }) {
        const auto outcome = SearchController::search(QStringLiteral("q"), {},
            { SearchSource(0, SearchPanel::center, QString(), QString(count, QLatin1Char('q')), { 0 }) });
        EXPECT_EQ(outcome.hits.size(), 20000u);
        EXPECT_EQ(outcome.isTruncated, truncated);
    }
}

TEST_F(ControllerTest, AHiddenBarDoesNotSearchAndShowSearchesWithoutRevealing)
{
    host.sources = { source(0, SearchPanel::leading, "one two\nthree two") };
    search.setQuery(QStringLiteral("two"));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.sourceCalls, 0);
    EXPECT_FALSE(search.isRunning());

    search.show();
    EXPECT_EQ(search.focusNonce(), 1);
    settle();
    EXPECT_EQ(search.hits().size(), 2u);
    EXPECT_EQ(search.currentIndex(), 0);
    EXPECT_TRUE(host.revealed.empty());

    // Typing reveals the first hit at or after the old current one.
    search.step(+1);
    ASSERT_EQ(host.revealed.size(), 1u);
    EXPECT_EQ(host.revealed.back().row, 1);
    search.setQuery(QStringLiteral("tw"));
    settle();
    EXPECT_EQ(search.currentIndex(), 1);
    ASSERT_EQ(host.revealed.size(), 2u);
    EXPECT_EQ(host.revealed.back().row, 1);
    // A refresh keeps it, without revealing.
    search.refresh();
    settle();
    EXPECT_EQ(search.currentIndex(), 1);
    EXPECT_EQ(host.revealed.size(), 2u);
    // Nothing at or after the anchor: the first hit.
    host.sources = { source(0, SearchPanel::leading, "tw\nx") };
    search.setQuery(QStringLiteral("t"));
    settle();
    EXPECT_EQ(search.currentIndex(), 0);
}

TEST_F(ControllerTest, HideDuringARunNeverAppliesAndEmptiesAtOnce)
{
    host.sources = { source(0, SearchPanel::leading, "aa") };
    search.show();
    search.setQuery(QStringLiteral("a"));
    settle();
    ASSERT_EQ(search.hits().size(), 2u);

    host.holdsPreparation = true;
    search.setQuery(QStringLiteral("aa"));
    EXPECT_TRUE(search.isRunning());
    const std::int64_t generation = search.generation();
    search.hide();
    EXPECT_TRUE(search.hits().empty());
    EXPECT_TRUE(search.boxesByPanel().empty());
    EXPECT_FALSE(search.currentIndex());
    EXPECT_EQ(search.generation(), generation + 1);
    host.completePreparations();
    QCoreApplication::processEvents();
    EXPECT_TRUE(search.hits().empty());
    EXPECT_EQ(host.sourceCalls, 1); // the held run never asked for sources
    EXPECT_EQ(search.query(), "aa");
}

// Typing faster than the runs: a run a newer key superseded never applies nor reads the texts;
// the one applied holds its own sources (row table included) and its boxes and counts.
TEST_F(ControllerTest, AQueryTypedBeforeTheRunBeforeAppliedSupersedesIt)
{
    host.sources = { source(0, SearchPanel::leading, "a\nab\nabc") };
    search.show();
    host.holdsPreparation = true;
    search.setQuery(QStringLiteral("a"));
    search.setQuery(QStringLiteral("abc"));
    const std::int64_t generation = search.generation();
    host.completePreparations();
    settle();
    EXPECT_EQ(host.sourceCalls, 1);
    EXPECT_EQ(search.generation(), generation + 1); // one run applied
    ASSERT_EQ(search.hits().size(), 1u);
    EXPECT_EQ(search.hits()[0].row, 2);
    EXPECT_EQ(search.statusText(), "1 of 1");
    EXPECT_EQ(search.boxes({ 0, SearchPanel::leading }), (std::vector<SearchBox> { { 2, 0, 3, 0 } }));
    ASSERT_EQ(search.sources().size(), 1u);
    EXPECT_EQ(search.sources().begin()->second.rowStarts(), (std::vector<std::int64_t> { 0, 2, 5 }));
}

TEST_F(ControllerTest, StepsWrapAndAStepWhileHiddenOpensSearchesAndSteps)
{
    host.sources = { source(0, SearchPanel::leading, "x x x") };
    search.show();
    search.setQuery(QStringLiteral("x"));
    settle();
    search.step(-1);
    EXPECT_EQ(search.currentIndex(), 2);
    search.step(+1);
    EXPECT_EQ(search.currentIndex(), 0);
    search.step(-1);
    EXPECT_EQ(search.currentIndex(), 2);

    // Without a current hit, -1 goes to the last.
    search.hide();
    search.show();
    settle();
    EXPECT_EQ(search.currentIndex(), 0);

    search.hide();
    host.revealed.clear();
    const std::int64_t nonce = search.focusNonce();
    std::int64_t generations = 0;
    QObject::connect(&search, &SearchController::changed, [&](SearchController::Field field) {
        if (field == SearchController::Field::generation)
            ++generations;
    });
    search.step(+1);
    EXPECT_TRUE(search.isPresented());
    EXPECT_EQ(search.focusNonce(), nonce + 1);
    EXPECT_EQ(search.pendingStep(), 1);
    settle();
    EXPECT_EQ(search.currentIndex(), 0);
    EXPECT_EQ(generations, 2);
    ASSERT_EQ(host.revealed.size(), 1u);
    EXPECT_EQ(host.revealed[0].start, 0);
    EXPECT_FALSE(search.pendingStep());
    // Bar shown, no hits: a step does nothing.
    host.sources.clear();
    search.refresh();
    settle();
    search.step(+1);
    EXPECT_FALSE(search.currentIndex());
}

TEST_F(ControllerTest, UseSelectionTakesTheFirstLineAndRunsWhenReshown)
{
    host.sources = { source(0, SearchPanel::leading, "foo bar a") };
    search.useSelection(QStringLiteral("\nfoo"));
    EXPECT_FALSE(search.isPresented());
    EXPECT_TRUE(search.query().isEmpty());

    search.useSelection(QStringLiteral("foo\nbar"));
    EXPECT_TRUE(search.isPresented());
    EXPECT_EQ(search.query(), "foo");
    EXPECT_EQ(search.focusNonce(), 0);
    settle();
    EXPECT_EQ(search.hits().size(), 1u);

    search.useSelection(QStringLiteral("a\r\nb"));
    EXPECT_EQ(search.query(), "a");

    // Hidden with the same text as the query: the bar shows the matches again, not "Not found".
    settle();
    search.hide();
    search.useSelection(QStringLiteral("a"));
    settle();
    EXPECT_EQ(search.hits().size(), 2u);
    EXPECT_NE(search.statusText(), "Not found");
}

TEST_F(ControllerTest, SourceLabelNamesThePaneOfTheCurrentHitOnlyWhenItsFileHasTwo)
{
    host.sources = { source(0, SearchPanel::leading, "k", "A"), source(0, SearchPanel::trailing, "k", "B"),
        source(1, SearchPanel::center, "k", "Unified") };
    search.show();
    search.setQuery(QStringLiteral("k"));
    settle();
    EXPECT_EQ(search.currentSourceLabel(), "A");
    search.step(+1);
    EXPECT_EQ(search.currentSourceLabel(), "B");
    search.step(+1);
    EXPECT_FALSE(search.currentSourceLabel());
    EXPECT_EQ(search.matchedFileCount(), 2);
    EXPECT_EQ(search.matchCount(1), 1);
    EXPECT_FALSE(search.matchCount(5));
}

TEST_F(ControllerTest, HasMatchesDrivesTheFindRecord)
{
    EXPECT_FALSE(search.hasMatches());
    search.setQuery(QStringLiteral("z"));
    EXPECT_TRUE(search.hasMatches()); // hidden with a query: a step can search
    search.show();
    settle();
    EXPECT_FALSE(search.hasMatches()); // shown without hits
    const auto record = findCommands(&search, [] { return QString(); });
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isPresented);
    EXPECT_FALSE(record->hasMatches);
    record->hide();
    EXPECT_FALSE(search.isPresented());
    record->useSelection(); // no selection: acts as "Find…"
    EXPECT_TRUE(search.isPresented());
}

TEST(SearchControllerHost, AHostThatIsGoneIsNeverCalled)
{
    SearchController search;
    auto* host = new FakeHost;
    host->sources = { source(0, SearchPanel::leading, "a") };
    search.setHost(host);
    delete host;
    EXPECT_EQ(search.host(), nullptr);
    search.show();
    search.setQuery(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
    EXPECT_TRUE(search.hits().empty());
    EXPECT_EQ(search.searchedFileCount(), 0);
}
