/*
 * Checks that search boxes, given as row, column, length and hit number, become highlights at
 * absolute text offsets, and that a hit is painted only where it should be. The resolving tests
 * work on plain numbers; the drawing test reads back pixels of a small image.
 */
#include <gtest/gtest.h>

#include "Panes/SearchHighlight.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace tavlon;

TEST(SearchHighlight, ResolvesBoxesClippedToTheirRows)
{
    // Rows "ab", "", "hello", "xyz": offsets 0, 3, 4, 10; text length 14 (every row ends in a line feed).
    const std::vector<std::int64_t> offsets = { 0, 3, 4, 10 };
    const std::int64_t length = 14;
    struct Case {
        const char* name;
        SearchBox box;
        std::optional<SearchHighlight> expected;
    };
    // A row's start offset plus the column gives the highlight's start, and the line feed before
    // the next row is left out: row 2 covers 4 to 9, so column 3 starts at 7 and length 10 is cut
    // to 2. The last row is cut at the text length instead, 14 - 11 = 3.
    const Case cases[] = {
        { "inside a row", { 0, 1, 1, 4 }, SearchHighlight { 0, 1, 1, 4 } },
        { "empty box", { 0, 0, 0, 1 }, std::nullopt },
        { "row outside the table", { 4, 0, 1, 1 }, std::nullopt },
        { "negative row", { -1, 0, 1, 1 }, std::nullopt },
        { "cut at the row's end", { 2, 3, 10, 2 }, SearchHighlight { 2, 7, 2, 2 } },
        { "start past the row's end", { 2, 6, 2, 2 }, std::nullopt },
        { "empty row", { 1, 0, 1, 3 }, std::nullopt },
        { "last row clipped at the text length", { 3, 1, 10, 5 }, SearchHighlight { 3, 11, 3, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchBox boxes[] = { c.box };
        const auto resolved = SearchHighlight::resolve(boxes, offsets, length);
        if (c.expected) {
            // Stops the test here, since front() on an empty vector is undefined.
            ASSERT_EQ(resolved.size(), 1u);
            EXPECT_EQ(resolved.front(), *c.expected);
        } else {
            EXPECT_TRUE(resolved.empty());
        }
    }
}

TEST(SearchHighlight, TextShorterThanTheRowTableDropsTheBox)
{
    // Row 2 starts at 6, beyond the text length of 5.
    const std::vector<std::int64_t> offsets = { 0, 3, 6 };
    const SearchBox boxes[] = { { 2, 0, 2, 0 }, { 0, 0, 2, 1 } };
    const auto resolved = SearchHighlight::resolve(boxes, offsets, 5);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved.front().hit, 1); // order of the boxes kept, the broken one left out
}

TEST(SearchHighlight, DrawsOnlyInsideTheClipAndBordersOnlyTheCurrentHit)
{
    auto draw = [](bool current, const QRectF& clip) {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        SearchHighlight::drawHit(
            painter, QRectF(5, 0, 30, 20), QPointF(0, 0), QColor(255, 220, 50), current, QColor(0, 0, 255), clip);
        // Painting must finish before the image is handed out.
        painter.end();
        return image;
    };
    const QImage outside = draw(true, QRectF(100, 100, 10, 10));
    EXPECT_EQ(outside.pixelColor(20, 10), QColor(Qt::white));

    const QImage plain = draw(false, QRectF(0, 0, 40, 20));
    const QImage current = draw(true, QRectF(0, 0, 40, 20));
    EXPECT_EQ(plain.pixelColor(20, 10), QColor(255, 220, 50));
    EXPECT_EQ(plain.pixelColor(20, 0), QColor(Qt::white)); // one point shorter at the top
    // The fill has blue 50 and the border 255, so more blue means a border.
    EXPECT_GT(current.pixelColor(20, 1).blue(), plain.pixelColor(20, 1).blue()); // the border along the top
}
