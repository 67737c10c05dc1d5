#include <gtest/gtest.h>

#include "Syntax/DiffPalette.h"
#include "RowModel/MeasureCache.h"
#include "RowModel/RowMeasurer.h"
#include "Support/WorkPool.h"

#include <QtCore/QStringList>
#include <QtCore/QThreadPool>

#include <algorithm>

using namespace tavlon;
namespace Measurer = tavlon::RowMeasurer;

namespace {

// A pane text: every row followed by a line feed, with the start of each row.
struct PaneText {
    QString text;
    std::vector<std::int64_t> starts;

    explicit PaneText(const QStringList& rows)
    {
        for (const QString& row : rows) {
            starts.push_back(text.size());
            text += row + QLatin1Char('\n');
        }
    }
};

constexpr double fontSize = 12;

double zeroWidth()
{
    return digitWidth(editorFont(std::nullopt, fontSize));
}

// A width holding exactly `digits` digit widths.
double widthFor(int digits)
{
    return digits * zeroWidth() + 0.25;
}

Measurer::Request requestFor(const PaneText& pane, double width, std::int64_t tabWidth = 4)
{
    return Measurer::Request { pane.text, pane.starts, std::int64_t(pane.starts.size()), std::nullopt, width, fontSize,
        15, tabWidth };
}

// A row no other test measures, so the shared cache never answers for another test.
QString uniqueRow()
{
    static int next = 0;
    return QStringLiteral("#%1").arg(++next);
}

} // namespace

TEST(RowMeasurer, PicksOnlyRowsThatCanWrap)
{
    const QString forty(40, QLatin1Char('a'));
    struct Case {
        QString row;
        bool picked;
    };
    const Case cases[] = {
        { forty, false },
        { QString(49, QLatin1Char('a')), false },
        { QString(50, QLatin1Char('a')), true },
        { forty.left(20) + QLatin1Char('\t') + forty.left(19), true },
        { QStringLiteral("caf\u00e9"), true },
        { QStringLiteral("bell\x07"), true },
        { QStringLiteral("tilde ~ is printable"), false },
        { QString(), false },
    };
    for (const Case& c : cases) {
        const PaneText pane({ c.row });
        // 50 digit widths leave room for 49 characters.
        const std::int64_t limit = Measurer::characterLimit(50 * 7.0, 7.0);
        ASSERT_EQ(limit, 49);
        const auto picked = Measurer::rowsNeedingLayout(pane.text, pane.starts, 1, limit);
        EXPECT_EQ(!picked.empty(), c.picked) << c.row.toStdString();
    }
}

TEST(RowMeasurer, RowRangesLeaveOutTheLineFeedAndStopAtTheText)
{
    // 49 characters and their line feed fit in 49; rows without a start are empty.
    const PaneText pane({ QString(49, QLatin1Char('a')), QString(60, QLatin1Char('b')) });
    EXPECT_EQ(Measurer::rowsNeedingLayout(pane.text, pane.starts, 4, 49), std::vector<std::int64_t> { 1 });
    const PaneText shortRow({ QStringLiteral("abc") });
    const std::vector<std::int64_t> outOfRange { 0, 1000 };
    EXPECT_EQ(Measurer::rowsNeedingLayout(shortRow.text, outOfRange, 3, 2), std::vector<std::int64_t> { 0 });
}

TEST(RowMeasurer, ChunksHoldAtLeast1500RowsAndAtMostOnePerProcessor)
{
    struct Case {
        std::int64_t picked;
        std::int64_t processors;
        std::vector<std::int64_t> sizes;
    };
    const Case cases[] = {
        { 0, 8, {} },
        { 10, 8, { 10 } },
        { 1500, 8, { 1500 } },
        { 1501, 8, { 751, 750 } },
        { 3000, 8, { 1500, 1500 } },
        { 3001, 8, { 1001, 1001, 999 } }, // equal chunks, the last one the rest
        { 100000, 8, std::vector<std::int64_t>(8, 12500) },
        { 100001, 8, { 12501, 12501, 12501, 12501, 12501, 12501, 12501, 12494 } },
        { 5000, 1, { 5000 } },
        { 5000, 0, { 5000 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Measurer::chunkSizes(c.picked, c.processors), c.sizes) << c.picked << " on " << c.processors;
}

TEST(RowMeasurer, CountsWrappedLinesPerRow)
{
    const QString word = QStringLiteral("abcdefg");
    const QString tenWords = QStringList(10, word).join(QLatin1Char(' '));
    const PaneText pane({ uniqueRow(), QString(45, QLatin1Char('x')), tenWords, QStringLiteral("\u00e9t\u00e9"),
        QLatin1Char('\t') + QString(18, QLatin1Char('y')) });
    // 20 digits per line: 45 letters take three lines, two 7-letter words fit on a line, and a
    // tab of four digits pushes 18 letters onto a line of their own.
    EXPECT_EQ(Measurer::measure(requestFor(pane, widthFor(20))), (std::vector<std::int64_t> { 1, 3, 5, 1, 2 }));
    // A tab width below 2 counts as one digit: the tab and the 18 letters share one line.
    const PaneText narrowTab({ uniqueRow(), QLatin1Char('\t') + QString(18, QLatin1Char('y')) });
    EXPECT_EQ(Measurer::measure(requestFor(narrowTab, widthFor(20), 0)), (std::vector<std::int64_t> { 1, 1 }));
}

TEST(RowMeasurer, MeasuresManyRowsAcrossChunks)
{
    QStringList rows { uniqueRow() };
    for (int i = 0; i < 3200; ++i)
        rows << (i % 2 ? QString(45, QLatin1Char('x')) : QStringLiteral("short"));
    const PaneText pane(rows);
    const auto counts = Measurer::measure(requestFor(pane, widthFor(20)));
    ASSERT_EQ(counts.size(), rows.size());
    for (std::size_t row = 1; row < counts.size(); ++row)
        ASSERT_EQ(counts[row], row % 2 ? 1 : 3) << "row " << row;
}

TEST(RowMeasurer, CompletesFromEveryThreadOfABusyPool)
{
    // Callers that fill the whole pool still finish: nobody waits for a job that cannot start.
    QThreadPool* pool = tavlon::workPool();
    const int callers = pool->maxThreadCount();
    std::vector<std::vector<std::int64_t>> results(static_cast<std::size_t>(callers));
    for (int caller = 0; caller < callers; ++caller) {
        QStringList rows { uniqueRow() };
        for (int i = 0; i < 1600; ++i)
            rows << QString(45, QLatin1Char('x'));
        pool->start([rows, &results, caller] {
            const PaneText pane(rows);
            results[std::size_t(caller)] = Measurer::measure(requestFor(pane, widthFor(20)));
        });
    }
    ASSERT_TRUE(pool->waitForDone(10000));
    for (const auto& counts : results) {
        ASSERT_EQ(counts.size(), 1601u);
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 3), 1600);
    }
}

TEST(RowMeasurer, MeasuresARangeOfRowsGuessesTheRestAndStopsWhenCancelled)
{
    const QString tenWords = QStringList(10, QStringLiteral("abcdefg")).join(QLatin1Char(' '));
    const PaneText pane({ uniqueRow(), QString(45, QLatin1Char('x')), tenWords, QStringLiteral("short"),
        QString(8, QLatin1Char('\t')) + QStringLiteral("tabbed") });
    const auto request = requestFor(pane, widthFor(20));
    const std::vector<std::int64_t> whole { 1, 3, 5, 1, 2 };
    ASSERT_EQ(Measurer::measure(request), whole);

    // A range gives what the whole measure gives for its rows; ranges past the rows are clamped.
    struct Range {
        std::int64_t first;
        std::int64_t last;
        std::vector<std::int64_t> counts;
    };
    for (const Range& range : { Range { 1, 3, { 3, 5 } }, Range { 2, 2, {} }, Range { -4, 2, { 1, 3 } },
             Range { 3, 99, { 1, 2 } }, Range { 4, 1, {} } })
        EXPECT_EQ(Measurer::measureRows(request, range.first, range.last), range.counts)
            << range.first << ".." << range.last;

    // The guess reads lengths only: a tab counts one character, so the tabbed row falls short.
    EXPECT_EQ(Measurer::estimatedCounts(request), (std::vector<std::int64_t> { 1, 3, 5, 1, 1 }));
    EXPECT_EQ(Measurer::estimatedCounts(requestFor(pane, 0)), (std::vector<std::int64_t>(5, 1)));

    // A cancelled measure answers nothing and leaves nothing in the cache.
    const PaneText other({ uniqueRow(), QString(45, QLatin1Char('x')) });
    auto cancelled = requestFor(other, widthFor(20));
    cancelled.cancelled = std::make_shared<const std::atomic<bool>>(true);
    EXPECT_FALSE(Measurer::measureUnlessCancelled(cancelled));
    EXPECT_FALSE(MeasureCache::shared().counts(Measurer::keyFor(cancelled), other.text));
    cancelled.cancelled = std::make_shared<const std::atomic<bool>>(false);
    EXPECT_EQ(Measurer::measureUnlessCancelled(cancelled), (std::vector<std::int64_t> { 1, 3 }));
}

TEST(RowMeasurer, NoRowsOrNoWidthGiveOnesWithoutCaching)
{
    const PaneText pane({ uniqueRow(), QString(300, QLatin1Char('x')) });
    EXPECT_TRUE(Measurer::measure({ pane.text, pane.starts, 0, std::nullopt, 100, fontSize, 15, 4 }).empty());
    for (const double width : { 0.0, -20.0 }) {
        const auto request = requestFor(pane, width);
        EXPECT_EQ(Measurer::measure(request), (std::vector<std::int64_t> { 1, 1 }));
        EXPECT_FALSE(MeasureCache::shared().counts(Measurer::keyFor(request), pane.text));
    }
}

TEST(RowMeasurer, AnswersRepeatedMeasurementsFromTheCache)
{
    const PaneText pane({ uniqueRow(), QString(45, QLatin1Char('x')) });
    const auto request = requestFor(pane, widthFor(20));
    const auto key = Measurer::keyFor(request);
    // Counts no layout would give show that the second measurement laid nothing out.
    const std::vector<std::int64_t> planted { 7, 9 };
    MeasureCache::shared().store(key, pane.text, planted);
    EXPECT_EQ(Measurer::measure(request), planted);

    // The same key stored for another text (equal hash and length) is not taken.
    MeasureCache::shared().store(key, pane.text + QLatin1Char('!'), planted);
    EXPECT_EQ(Measurer::measure(request), (std::vector<std::int64_t> { 1, 3 }));
    EXPECT_EQ(MeasureCache::shared().counts(key, pane.text), (std::vector<std::int64_t> { 1, 3 }));
}

TEST(MeasureCache, KeepsTheTwelveMostRecentlyUsed)
{
    const auto keyNumber = [](int n) { return MeasureKey { n, 1, 1, 100, 12, std::nullopt, 15, 4 }; };
    const QString text = QStringLiteral("x");

    MeasureCache evicting;
    for (int n = 0; n < 13; ++n)
        evicting.store(keyNumber(n), text, { n });
    EXPECT_FALSE(evicting.counts(keyNumber(0), text));
    EXPECT_EQ(evicting.counts(keyNumber(1), text), std::vector<std::int64_t> { 1 });
    EXPECT_EQ(evicting.counts(keyNumber(12), text), std::vector<std::int64_t> { 12 });

    MeasureCache touched;
    for (int n = 0; n < 12; ++n)
        touched.store(keyNumber(n), text, { n });
    EXPECT_TRUE(touched.counts(keyNumber(0), text)); // used again: now the most recent
    touched.store(keyNumber(12), text, { 12 });
    EXPECT_TRUE(touched.counts(keyNumber(0), text));
    EXPECT_FALSE(touched.counts(keyNumber(1), text));
}

TEST(MeasureCache, KeysDifferInEveryField)
{
    const MeasureKey base { 1, 2, 3, 100, 12, std::nullopt, 15, 4 };
    const QString text = QStringLiteral("x");
    MeasureCache cache;
    cache.store(base, text, { 1 });
    auto family = base;
    family.fontFamily = QString();
    auto width = base;
    width.containerWidth = 101;
    auto tab = base;
    tab.tabWidth = 8;
    for (const MeasureKey& other : { family, width, tab })
        EXPECT_FALSE(cache.counts(other, text));
    EXPECT_TRUE(cache.counts(base, text));
}

TEST(MeasureCache, DropsTheMeasurementsOfTextsNoPaneHoldsAnyMore)
{
    const auto keyAt = [](double width) { return MeasureKey { 1, 100, 1, width, 12, std::nullopt, 15, 4 }; };
    // Equal content in a buffer of its own, to ask the cache with.
    const auto copyOf = [](const QString& text) { return QString(text.constData(), text.size()); };
    MeasureCache cache;
    QString closed(100, QLatin1Char('c')); // a closing comparison's pane, measured at two widths
    const QString shown(100, QLatin1Char('s'));
    const QString closedCopy = copyOf(closed);
    cache.store(keyAt(100), closed, { 1 });
    cache.store(keyAt(200), closed, { 2 });
    cache.store(keyAt(300), shown, { 3 });

    cache.dropUnheldTexts();
    EXPECT_EQ(cache.counts(keyAt(200), closedCopy), std::vector<std::int64_t> { 2 });

    closed = QString();
    cache.dropUnheldTexts();
    EXPECT_FALSE(cache.counts(keyAt(100), closedCopy));
    EXPECT_FALSE(cache.counts(keyAt(200), closedCopy));
    EXPECT_EQ(cache.counts(keyAt(300), copyOf(shown)), std::vector<std::int64_t> { 3 });
    // The kept entry still shares the pane's text, and the order of use still evicts it.
    cache.dropUnheldTexts();
    EXPECT_TRUE(cache.counts(keyAt(300), shown));
    for (int n = 0; n < MeasureCache::limit; ++n)
        cache.store(keyAt(1000 + n), shown, { n });
    EXPECT_FALSE(cache.counts(keyAt(300), shown));
}
