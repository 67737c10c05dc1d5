#include <gtest/gtest.h>

#include "Panes/FoldControls.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace tavlon;

namespace {

const std::vector<OpenFold> openFolds = { OpenFold { { 4, 20 }, 16, 1 } };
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
    const std::vector<FoldRow> sameRow = { FoldRow { 5, { 4, 7 }, { 4, 30 }, 26, 9 } };
    controls.update(openFolds, sameRow);
    ASSERT_TRUE(controls.control(4));
    EXPECT_EQ(controls.control(4)->id, 1);
}

TEST(FoldControls, HoverSurvivesUpdatesUnlessTheListEmpties)
{
    FoldControls controls;
    controls.update(openFolds, closedFolds);
    controls.hovered = 99;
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
    EXPECT_GT(inkAt(openImage, 12, 14), inkAt(openImage, 12, 10));
    EXPECT_GT(inkAt(closedImage, 12, 10), inkAt(closedImage, 12, 14));
    EXPECT_EQ(inkAt(openImage, 4, 4), 0);

    controls.hovered = 1;
    const QImage hovered = draw(controls, open);
    EXPECT_GT(inkAt(hovered, 4, 4), 0);
    EXPECT_GT(inkAt(hovered, 12, 14), inkAt(openImage, 12, 14)); // full-strength ink
}
