// The search values and the search controller, driven through a fake host whose preparation
// completes when the test says so.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "Search/SearchController.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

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
    // So is the line feed that ends the text: the last row's line break, not its content.
    const auto last = SearchController::search(QStringLiteral("\n"), regex, { source(0, SearchPanel::center, "a\nb\r\n") });
    EXPECT_EQ(last.hits.size(), 2u);
    EXPECT_TRUE(last.boxes.empty());
    const auto lastRow = SearchController::search(QStringLiteral("b\r\n"), {}, { source(0, SearchPanel::center, "a\nb\r\n") });
    EXPECT_EQ(lastRow.boxes.at({ 0, SearchPanel::center }), (std::vector<SearchBox> { { 1, 0, 2, 0 } }));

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

// The matching held on its thread (a source read there waits until let go or cancelled) while the
// host's text is edited and another key typed: no run but the last one applies, exactly once, and
// it shows the query typed last over the text as edited. A controller closed while its matching is
// held is never called back.
TEST_F(ControllerTest, TheMatchingHeldOnItsThreadNeverAppliesAStaleRun)
{
    QSemaphore entered;
    QSemaphore release;
    const auto held = [&](const QString& text) {
        return SearchSource::deferred(0, SearchPanel::leading, QStringLiteral("A"),
            [&entered, &release, text](const std::function<bool()>& isCancelled) {
                entered.release();
                while (!release.tryAcquire(1, 1) && !isCancelled()) {
                }
                const std::vector<std::int64_t> starts = lineStartOffsets(text);
                return SearchSource::Rows { std::int64_t(starts.size()),
                    [text, starts](std::int64_t first, std::int64_t end, const std::function<bool()>&) {
                        const qsizetype from = first < qsizetype(starts.size()) ? starts[std::size_t(first)] : text.size();
                        const qsizetype to = end < qsizetype(starts.size()) ? starts[std::size_t(end)] : text.size();
                        std::vector<std::int64_t> rowStarts;
                        for (std::int64_t row = first; row < end; ++row)
                            rowStarts.push_back(starts[std::size_t(row)] - from);
                        return SearchSource::Text { text.mid(from, to - from), std::move(rowStarts) };
                    } };
            });
    };
    int applied = 0;
    QObject::connect(&search, &SearchController::changed, [&](SearchController::Field field) {
        if (field == SearchController::Field::sources)
            ++applied;
    });

    host.sources = { held(QStringLiteral("one two\none")) };
    search.show();
    search.setQuery(QStringLiteral("one"));
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // Held: the text is edited (the host refreshes), then another key is typed.
    host.sources = { source(0, SearchPanel::leading, "two one\ntwo two") };
    search.refresh();
    search.setQuery(QStringLiteral("two"));
    settle();
    QCoreApplication::processEvents(); // a stale run's outcome, were it queued
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(search.hits(), (std::vector<SearchHit> { { 0, SearchPanel::leading, 0, 0, 3 },
                                 { 0, SearchPanel::leading, 1, 0, 3 }, { 0, SearchPanel::leading, 1, 4, 3 } }));
    EXPECT_EQ(search.statusText(), "1 of 3");
    EXPECT_EQ(search.sources().at({ 0, SearchPanel::leading }).text, "two one\ntwo two");

    // Closed while its matching is held.
    auto closing = std::make_unique<SearchController>();
    FakeHost closingHost;
    closingHost.sources = { held(QStringLiteral("one")) };
    closing->setHost(&closingHost);
    closing->show();
    closing->setQuery(QStringLiteral("one"));
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    closing.reset();
    tavlon::workPool()->waitForDone(5000); // the held matching sees its cancel and ends
    QCoreApplication::processEvents();
    EXPECT_TRUE(closingHost.revealed.empty());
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

namespace {

// The plain search the controller must agree with, written without the text search or the row
// tables: Qt's own substring search (case folded by Qt's tables), or Qt's regular expressions,
// the word test by Qt's character categories, rows by counting line feeds, boxes by walking the
// units of each match.
struct PlainHit {
    std::int64_t file = 0;
    SearchPanel panel = SearchPanel::center;
    std::int64_t row = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t location = 0; // in the whole text, for the boxes
};

bool isPlainWordUnit(QChar unit)
{
    return unit == QLatin1Char('_') || (!unit.isSurrogate() && (unit.isLetterOrNumber() || unit.isMark()));
}

std::vector<std::pair<qsizetype, qsizetype>> plainMatches(const QString& text, const QString& query, const SearchOptions& options)
{
    std::vector<std::pair<qsizetype, qsizetype>> found;
    if (query.isEmpty() || text.isEmpty())
        return found;
    if (options.regularExpression) {
        QRegularExpression::PatternOptions flags
            = QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption;
        if (!options.caseSensitive)
            flags |= QRegularExpression::CaseInsensitiveOption;
        const QString pattern = options.wholeWord ? QStringLiteral("\\b(?:%1)\\b").arg(query) : query;
        const QRegularExpression expression(pattern, flags);
        for (auto it = expression.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedLength() > 0)
                found.emplace_back(match.capturedStart(), match.capturedLength());
        }
        return found;
    }
    const Qt::CaseSensitivity sensitivity = options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype at = text.indexOf(query, 0, sensitivity); at >= 0;
         at = text.indexOf(query, at + query.size(), sensitivity)) {
        const bool touches = options.wholeWord
            && ((at > 0 && isPlainWordUnit(text.at(at - 1)))
                || (at + query.size() < text.size() && isPlainWordUnit(text.at(at + query.size()))));
        if (!touches)
            found.emplace_back(at, query.size());
    }
    return found;
}

struct PlainOutcome {
    std::vector<PlainHit> hits;
    std::unordered_map<SearchPanelKey, std::vector<SearchBox>> boxes;
    std::map<std::int64_t, std::int64_t> matchesByFile;
};

PlainOutcome plainSearch(const QString& query, const SearchOptions& options, const std::vector<SearchSource>& sources)
{
    PlainOutcome outcome;
    std::unordered_map<SearchPanelKey, QString> texts;
    for (const SearchSource& source : sources) {
        texts.try_emplace(source.key(), source.text);
        for (const auto& [at, length] : plainMatches(source.text, query, options)) {
            const QStringView before = QStringView(source.text).left(at);
            const auto row = static_cast<std::int64_t>(before.count(QLatin1Char('\n')));
            const qsizetype lineStart = before.lastIndexOf(QLatin1Char('\n')) + 1;
            outcome.hits.push_back({ source.file, source.panel, row, at - lineStart, length, at });
            ++outcome.matchesByFile[source.file];
        }
    }
    std::stable_sort(outcome.hits.begin(), outcome.hits.end(), [](const PlainHit& a, const PlainHit& b) {
        return std::tuple(a.file, a.row, rawValue(a.panel), a.start) < std::tuple(b.file, b.row, rawValue(b.panel), b.start);
    });
    for (std::size_t i = 0; i < outcome.hits.size(); ++i) {
        const PlainHit& hit = outcome.hits[i];
        const QString& text = texts.at({ hit.file, hit.panel });
        // Each unit that is not a line feed belongs to the row of the line feeds before it.
        std::int64_t row = hit.row;
        std::int64_t column = hit.start;
        std::vector<SearchBox>& boxes = outcome.boxes[{ hit.file, hit.panel }];
        std::optional<SearchBox> box;
        for (qsizetype at = hit.location; at < hit.location + hit.length; ++at) {
            if (text.at(at) == QLatin1Char('\n')) {
                if (box)
                    boxes.push_back(*box);
                box.reset();
                ++row;
                column = 0;
                continue;
            }
            if (!box)
                box = SearchBox { row, column, 0, static_cast<std::int64_t>(i) };
            ++box->length;
            ++column;
        }
        if (box)
            boxes.push_back(*box);
    }
    std::erase_if(outcome.boxes, [](const auto& entry) { return entry.second.empty(); });
    return outcome;
}

} // namespace

// Generated texts and queries, searched by the controller and by the plain search above: the hits
// (file, pane, row, start and length in UTF-16 units), their order, the boxes with their hit
// numbers, the counts per file, the status line, the current hit as steps wrap around and as a
// changed query keeps it in place, and the same outcome from sources read a run of rows at a time.
// The texts repeat and overlap short pieces, mix case, carry letters whose case is not plain
// (ß and ẞ, İ and ı, final and other sigma, the Kelvin sign, a Deseret letter outside the basic
// plane), combining marks, an emoji, and LF, CR LF and lone CR line ends; queries run over line
// breaks. The generator's start is in every failure's trace.
TEST_F(ControllerTest, AGeneratedSweepAgreesWithAPlainSearch)
{
    const std::uint32_t start = 0x5ea4c7u;
    std::mt19937 random(start);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const QString pieces[] = { "a", "A", "ab", "aB", "ba", " ", "_", "1", "x", "X", "\u00DF", "\u1E9E", "ss",
        "\u0130", "i", "I", "\u0131", "\u03A3", "\u03C3", "\u03C2", "e\u0301", "\u00E9", "k", "\u212A",
        QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"), QString::fromUcs4(U"\U0001F600"), "\n",
        "\r\n", "\r", ".", "-" };
    // Regular expressions where ICU and Qt's engine agree: no dot, no anchors (a lone CR ends a
    // line for one of them only), ASCII letters without folding oddities.
    const QString expressions[] = { "a", "ab", "a+", "[ab]b", "b|x", "(?:ab|ba)", "\\d", "a\\s*b", "b\\r?\\n",
        "x\\nA", "_\\w", "1|A" };
    // ICU's word boundaries pass over combining marks, Qt's engine's do not: a round of whole-word
    // regular expressions leaves the marks out of its texts.
    bool marks = true;
    const auto text = [&] {
        QString result;
        for (std::size_t count = below(60); count > 0; --count) {
            const QString& piece = pieces[below(std::size(pieces))];
            if (marks || !piece.contains(QChar(0x0301)))
                result += piece;
        }
        return result;
    };

    int compared = 0;
    int withHits = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(::testing::Message() << "generator's start " << start << ", round " << round);
        SearchOptions options;
        options.caseSensitive = below(2) == 0;
        options.wholeWord = below(3) == 0;
        options.regularExpression = below(4) == 0;
        marks = !(options.wholeWord && options.regularExpression);
        std::vector<SearchSource> sources;
        const std::size_t files = 1 + below(3);
        for (std::size_t file = 0; file < files; ++file)
            for (const SearchPanel panel : { SearchPanel::leading, SearchPanel::center, SearchPanel::trailing })
                if (below(3) != 0)
                    sources.emplace_back(std::int64_t(file), panel, panel == SearchPanel::leading ? "A" : "B", text());
        std::shuffle(sources.begin(), sources.end(), random);

        QString query;
        if (options.regularExpression) {
            query = expressions[below(std::size(expressions))];
        } else if (!sources.empty() && below(3) != 0) {
            // A piece of a text, so that it is found: whole pieces' worth of units, possibly over a
            // line break.
            const QString& from = sources[below(sources.size())].text;
            if (!from.isEmpty()) {
                qsizetype at = qsizetype(below(std::size_t(from.size())));
                qsizetype length = 1 + qsizetype(below(4));
                if (from.at(at).isLowSurrogate())
                    --at;
                length = std::min(length, from.size() - at);
                if (from.at(at + length - 1).isHighSurrogate() && at + length < from.size())
                    ++length;
                query = from.mid(at, length);
            }
        } else {
            for (std::size_t count = below(4); count > 0; --count)
                query += pieces[below(std::size(pieces))];
        }
        QString shownQuery = query;
        shownQuery.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        SCOPED_TRACE(::testing::Message() << "query \"" << shownQuery.toStdString() << "\" case " << options.caseSensitive
                                          << " word " << options.wholeWord << " regex " << options.regularExpression);

        // The matching itself, of held sources and of the same read a few rows at a time.
        const PlainOutcome plain = plainSearch(query, options, sources);
        const SearchController::Outcome outcome = SearchController::search(query, options, sources);
        std::vector<PlainHit> found;
        for (const SearchHit& hit : outcome.hits)
            found.push_back({ hit.file, hit.panel, hit.row, hit.start, hit.length });
        ASSERT_EQ(found.size(), plain.hits.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const PlainHit& a = found[i];
            const PlainHit& b = plain.hits[i];
            EXPECT_TRUE(a.file == b.file && a.panel == b.panel && a.row == b.row && a.start == b.start && a.length == b.length)
                << "hit " << i << ": " << a.file << "/" << rawValue(a.panel) << " row " << a.row << " start " << a.start
                << " length " << a.length << ", plainly " << b.file << "/" << rawValue(b.panel) << " row " << b.row
                << " start " << b.start << " length " << b.length;
        }
        EXPECT_EQ(outcome.boxes, plain.boxes);
        EXPECT_EQ(outcome.matchesByFile, plain.matchesByFile);
        EXPECT_FALSE(outcome.isTruncated);
        Handing handing;
        std::vector<SearchSource> deferred;
        for (const SearchSource& held : sources)
            deferred.push_back(handing.deferred(held));
        EXPECT_EQ(SearchController::search(query, options, deferred, {}, std::int64_t(1 + below(3))), outcome);

        // The controller over a host with these sources: status, current hit, steps.
        host.sources = sources;
        search.setOptions(options);
        search.setQuery(query);
        if (!search.isPresented())
            search.show();
        search.refresh(); // the query and options may be those of the round before
        settle();
        ASSERT_EQ(search.hits(), outcome.hits);
        const auto count = static_cast<std::int64_t>(plain.hits.size());
        std::set<std::int64_t> searchedFiles;
        for (const SearchSource& source : sources)
            searchedFiles.insert(source.file);
        const auto status = [&](std::optional<std::int64_t> current) {
            if (query.isEmpty())
                return QString();
            if (count == 0)
                return QStringLiteral("Not found");
            QString line = current ? QStringLiteral("%1 of %2").arg(*current + 1).arg(count)
                                   : QStringLiteral("%1 matches").arg(count);
            if (searchedFiles.size() >= 2 && plain.matchesByFile.size() >= 2)
                line += QStringLiteral(" \u00B7 %1 files").arg(plain.matchesByFile.size());
            return line;
        };
        EXPECT_EQ(search.statusText(), status(search.currentIndex()));
        if (count > 0) {
            ++withHits;
            ASSERT_TRUE(search.currentIndex());
            std::int64_t expected = *search.currentIndex();
            for (int step = 0; step < 5; ++step) {
                const int direction = below(2) ? +1 : -1;
                search.step(direction);
                expected = (expected + direction + count) % count;
                ASSERT_EQ(search.currentIndex(), expected);
                EXPECT_EQ(search.statusText(), status(expected));
                ASSERT_FALSE(host.revealed.empty());
                EXPECT_EQ(host.revealed.back(), outcome.hits[std::size_t(expected)]);
            }
            // The texts change under the current hit (a refresh): it stays on the first hit at or
            // after its file, row and pane, else goes to the first.
            const SearchHit anchor = outcome.hits[std::size_t(expected)];
            std::shuffle(host.sources.begin(), host.sources.end(), random);
            for (SearchSource& source : host.sources)
                if (below(3) == 0)
                    source = SearchSource(source.file, source.panel, source.label, text() + source.text);
            search.refresh();
            settle();
            const PlainOutcome again = plainSearch(query, options, host.sources);
            std::optional<std::int64_t> kept;
            if (!again.hits.empty()) {
                kept = 0;
                for (std::size_t i = 0; i < again.hits.size(); ++i) {
                    const PlainHit& hit = again.hits[i];
                    if (std::tuple(hit.file, hit.row, rawValue(hit.panel))
                        >= std::tuple(anchor.file, anchor.row, rawValue(anchor.panel))) {
                        kept = std::int64_t(i);
                        break;
                    }
                }
            }
            EXPECT_EQ(search.currentIndex(), kept);
        }
        ++compared;
    }
    EXPECT_EQ(compared, 300);
    EXPECT_GE(withHits, 150) << "too few queries were found";
}
