/*
 * Checks the fold chips: which rows they stand on, which chip wins a shared row, how the hovered
 * id lives through updates, and what a chip paints. Folds go in through update, and the tests read
 * the chips back as a list, by single row or by a stretch of rows. The drawing test skips update
 * and hands its chips straight to draw, so painting there needs no fold list.
 */
#include <gtest/gtest.h>

#include "Panes/FoldControls.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <iterator>

using namespace tavlon;

namespace {

// Rows 4 up to but not including 20, hence 16 lines, with id 1. The chip of an open fold stands on
// the first row of its range.
const std::vector<OpenFold> openFolds = { OpenFold { { 4, 20 }, 16, 1 } };
// The gap covers rows 30 to 32 around row 31, and the count of 20 is the length of the range from
// 40 to 60.
const std::vector<FoldRow> closedFolds = { FoldRow { 31, { 30, 33 }, { 40, 60 }, 20, 2 } };

} // namespace

TEST(FoldControls, UpdateBuildsOpenThenClosedControlsAndAnswersWhetherTheyChanged)
{
    FoldControls controls;
    EXPECT_TRUE(controls.update(openFolds, closedFolds));
    EXPECT_FALSE(controls.update(openFolds, closedFolds));
    const std::vector<FoldControls::Control> expected = { { 1, 4, true, 16 }, { 2, 30, false, 20 } };
    EXPECT_EQ(controls.controls(), expected);
    EXPECT_EQ(controls.control(30), expected[1]);
    EXPECT_EQ(controls.control(31), std::nullopt); // a closed chip stands on the first gap row
}

TEST(FoldControls, OpenFoldKeepsARowItSharesWithAClosedOne)
{
    FoldControls controls;
    // The gap starts on row 4, so this closed chip claims the row where open fold 1 already
    // stands.
    const std::vector<FoldRow> sameRow = { FoldRow { 5, { 4, 7 }, { 4, 30 }, 26, 9 } };
    controls.update(openFolds, sameRow);
    ASSERT_TRUE(controls.control(4));
    EXPECT_EQ(controls.control(4)->id, 1);
}

TEST(FoldControls, EachRowFindsItsChipWhateverOrderTheFoldsComeIn)
{
    // Open and closed chips interleaved by row, in row order and shuffled; a row both hold keeps the open chip.
    const std::vector<OpenFold> open = { OpenFold { { 10, 14 }, 4, 1 }, OpenFold { { 50, 60 }, 10, 2 } };
    // Closed fold 13 starts on row 50 like open fold 2, so a lookup there must give 2. The other
    // closed chips, on rows 0, 20 and 90, lie around the open ones.
    std::vector<FoldRow> closed = { FoldRow { 1, { 0, 3 }, {}, 8, 11 }, FoldRow { 21, { 20, 23 }, {}, 9, 12 },
        FoldRow { 51, { 50, 53 }, {}, 6, 13 }, FoldRow { 91, { 90, 93 }, {}, 7, 14 } };
    const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> cases = { { -1, {} }, { 0, 11 },
        { 1, {} }, { 10, 1 }, { 20, 12 }, { 50, 2 }, { 90, 14 }, { 91, {} }, { 1000, {} } };
    for (int order = 0; order < 2; ++order) {
        // Reversing the closed folds alone is enough to shuffle. Even the first round gives a list
        // that is not sorted by row, since the open chips on 10 and 50 come before the closed
        // ones.
        if (order == 1)
            std::ranges::reverse(closed);
        FoldControls controls;
        controls.update(open, closed);
        for (const auto& [row, id] : cases) {
            const auto control = controls.control(row);
            EXPECT_EQ(control ? std::optional(control->id) : std::nullopt, id) << row << " order " << order;
        }
        // The chips on a stretch of rows (what a paint of it draws): those of the list on those
        // rows, in the list's order, both ends included.
        const std::vector<std::pair<std::int64_t, std::int64_t>> stretches
            = { { -5, -1 }, { 0, 0 }, { 0, 20 }, { 10, 50 }, { 50, 50 }, { 51, 89 }, { 0, 1000 } };
        for (const auto& [first, last] : stretches) {
            std::vector<FoldControls::Control> expected;
            // A plain filter over the whole list is the reference, so the lookup must match its
            // order as well as its content. Rows 51 to 89 lie between two chips and must give
            // nothing.
            std::ranges::copy_if(controls.controls(), std::back_inserter(expected),
                [&](const FoldControls::Control& c) { return c.row >= first && c.row <= last; });
            EXPECT_EQ(controls.controlsOnRows(first, last), expected) << first << "-" << last << " order " << order;
        }
    }
}

TEST(FoldControls, HoverSurvivesUpdatesUnlessTheListEmpties)
{
    FoldControls controls;
    controls.update(openFolds, closedFolds);
    controls.hovered = 99;
    // No fold here has id 99, yet it stays: update does not match the hovered id against the new
    // folds.
    controls.update({}, closedFolds);
    EXPECT_EQ(controls.hovered, 99);
    controls.update({}, {});
    EXPECT_EQ(controls.hovered, std::nullopt);
}

TEST(FoldControls, ChevronPointsUpWhenClosedAndDownWhenOpenAndOnlyTheHoveredChipHasABackground)
{
    auto draw = [](const FoldControls& controls, const FoldControls::Control& control) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        controls.draw(painter, control, QRectF(0, 0, 24, 24));
        painter.end();
        return image;
    };
    auto inkAt = [](const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha(); };
    FoldControls controls;
    const FoldControls::Control open { 1, 0, true, 3 };
    const FoldControls::Control closed { 2, 0, false, 3 };
    // The chevron's middle point lies below the ends for an open chip and above them for a closed one.
    const QImage openImage = draw(controls, open);
    const QImage closedImage = draw(controls, closed);
    // The chip's centre is at 12, 12, so this compares ink two pixels below the centre with ink
    // two pixels above it.
    EXPECT_GT(inkAt(openImage, 12, 14), inkAt(openImage, 12, 10));
    EXPECT_GT(inkAt(closedImage, 12, 10), inkAt(closedImage, 12, 14));
    EXPECT_EQ(inkAt(openImage, 4, 4), 0);

    controls.hovered = 1;
    const QImage hovered = draw(controls, open);
    // The point 4, 4 is clear of the chevron, as the check on the plain chip shows, so ink here
    // comes from the hover background.
    EXPECT_GT(inkAt(hovered, 4, 4), 0);
    EXPECT_GT(inkAt(hovered, 12, 14), inkAt(openImage, 12, 14)); // full-strength ink
}
