/*
 * Renders DiffTextView widgets into images and checks single pixels, or counts of dark ones,
 * against colours computed from the same palette the view draws with. The tests build a small
 * document, pass it to makeView for a view with predictable geometry, change one setting at a time
 * and render again. Expected colours are layered with over() in drawing order, starting from the
 * white pane. The later tests look past pixels to the layout work itself: how many rows are laid
 * out, when wrapped rows get their true height, and when text is held back.
 */
#include <gtest/gtest.h>

#include "Panes/DiffTextViewTestSupport.h"
#include "Syntax/DiffPalette.h"

#include <QtWidgets/QScrollBar>

using namespace tavlon;
using namespace tavlon::testing;

namespace {

constexpr int lineHeight = 15;

// Views drawn in the light appearance on a white pane, without scroll bars, so the viewport is the
// whole widget and every pixel can be predicted.
class DiffTextViewDrawing : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so it is set before a test makes its view and
    // removed afterwards, or later tests would inherit the light appearance.
    void SetUp() override { qputenv("TAVLON_FORCE_APPEARANCE", "light"); }
    void TearDown() override { qunsetenv("TAVLON_FORCE_APPEARANCE"); }

    std::unique_ptr<DiffTextView> makeView(const PaneDocument& document, int width = 400, int height = 200)
    {
        auto view = std::make_unique<DiffTextView>();
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFrameShape(QFrame::NoFrame);
        view->setLineHeight(lineHeight);
        // Marks for invisible characters would put ink on pixels the tests predict; a test that
        // wants them turns them on itself.
        view->setInvisiblesMode(InvisiblesMode::never);
        view->setDocument(document);
        view->resize(width, height);
        return view;
    }

    // Samples the middle of a row in a view that is not scrolled and whose rows are one line high:
    // row 4 covers y 60 to 74 and is read at 4 * 15 + 7 = 67.
    static QColor pixel(const QImage& image, int x, int row) { return image.pixelColor(x, row * lineHeight + 7); }
    static QColor light(const DynamicColor& color) { return color.resolved(Appearance::light); }
};

PaneDocument fiveKinds()
{
    return documentOf({ { "context", RowKind::context }, { "removed", RowKind::removed }, { "added", RowKind::added },
        { "changed", RowKind::changed }, { "", RowKind::filler } });
}

// A document with a closed fold whose band covers rows 5 to 7 (label on row 6).
PaneDocument foldedDocument()
{
    std::vector<RowSample> samples;
    for (int i = 0; i < 10; ++i)
        samples.push_back({ i == 1 ? "removed" : "text", i == 1 ? RowKind::removed : RowKind::context });
    samples[5] = samples[6] = samples[7] = { "", RowKind::filler };
    PaneDocument document = documentOf(samples);
    // The row range is half open, so { 5, 8 } is the three filler rows set above, and 45 is the
    // length of the second range, 50 - 5.
    document.folds = { FoldRow { 6, { 5, 8 }, { 5, 50 }, 45, 1 } };
    return document;
}

} // namespace

TEST_F(DiffTextViewDrawing, RowsAreFilledWithTheirKindsColour)
{
    auto view = makeView(fiveKinds());
    const QImage image = rendered(*view);
    const QColor white(Qt::white);
    struct Case {
        int row;
        QColor expected;
    };
    // Context rows have no fill and stay white. The sampled x of 350 lies well past the short
    // words, so no glyph can disturb the colour.
    const Case cases[] = {
        { 0, white },
        { 1, over(light(DiffPalette::removedFill()), white) },
        { 2, over(light(DiffPalette::addedFill()), white) },
        { 3, over(light(DiffPalette::changedFill()), white) },
        { 4, over(light(DiffPalette::fillerFill()), white) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_TRUE(near(pixel(image, 350, c.row), c.expected)) << pixel(image, 350, c.row).name().toStdString();
    }
}

TEST_F(DiffTextViewDrawing, CurrentBlockIsTintedButFoldRowsGetNoTint)
{
    auto view = makeView(foldedDocument());
    // The block takes in the fold's rows as well as row 1, so a missing tint there comes from the
    // fold and not from where the block ends.
    view->setCurrentBlockRows(RowRange { 0, 9 });
    const QImage image = rendered(*view);
    const QColor white(Qt::white);
    // The order of layers matters: the row's fill goes on the pane first and the block's tint over
    // that.
    const QColor removedTinted
        = over(light(*DiffPalette::rowTint(RowKind::removed)), over(light(DiffPalette::removedFill()), white));
    EXPECT_TRUE(near(pixel(image, 350, 1), removedTinted));
    // Gap rows show only the faint fold band, whatever block they are in.
    EXPECT_TRUE(near(pixel(image, 350, 5), over(light(DiffPalette::foldBand()), white), 1));
    // Row 6 is not sampled because the fold's dashed rule and pill are drawn there.
    EXPECT_TRUE(near(pixel(image, 350, 7), over(light(DiffPalette::foldBand()), white), 1));
}

TEST_F(DiffTextViewDrawing, FoldBandAndBarNeedMoreThanFortyPoints)
{
    // The two widths on either side of the limit: 40 must draw nothing of the fold, 41 must draw
    // it.
    for (const int width : { 40, 41 }) {
        SCOPED_TRACE(width);
        auto view = makeView(foldedDocument(), width);
        const QImage image = rendered(*view);
        int darkPixels = 0;
        // Scans the label row, y 90 to 104. The row has no text, so dark pixels can only come from
        // the fold's bar.
        for (int y = 6 * lineHeight; y < 7 * lineHeight; ++y)
            for (int x = 0; x < width; ++x)
                darkPixels += image.pixelColor(x, y).lightness() < 230;
        if (width == 40) {
            // Row 5 is a filler row, so plain white also shows that the filler fill is not used
            // inside a fold.
            EXPECT_EQ(pixel(image, 20, 5), QColor(Qt::white));
            EXPECT_EQ(darkPixels, 0);
        } else {
            EXPECT_NE(pixel(image, 20, 5), QColor(Qt::white));
            EXPECT_GT(darkPixels, 0); // the dashed rule and the pill
        }
    }
}

TEST_F(DiffTextViewDrawing, StaleModeDrawsBackgroundsFaintlyWithoutSpansOrEndingMarks)
{
    // Row 0: a changed row of spaces with an inline span over them; row 1: an added row with a
    // line-ending mark after its one character.
    auto view = makeView(documentOf({ { "        ", RowKind::changed }, { "x", RowKind::added } }));
    FixedSpans spans;
    spans.spanTable[0] = { { 0, 8 } };
    view->setHighlighter(&spans);

    const QColor white(Qt::white);
    const QColor changed = light(DiffPalette::changedFill());
    // Counts the pixels of row 1 that differ from its own background, read far to the right, so
    // the same count works for normal and faint fills. The columns start at 20 to leave out the
    // "x", which stale mode still draws.
    auto endingInk = [&](const QImage& image) {
        const QColor background = image.pixelColor(350, lineHeight + 7);
        int ink = 0;
        for (int y = lineHeight; y < 2 * lineHeight; ++y)
            for (int x = 20; x < 60; ++x)
                ink += image.pixelColor(x, y) != background;
        return ink;
    };

    view->setInvisiblesMode(InvisiblesMode::never);
    QImage image = rendered(*view);
    const QColor withSpan = pixel(image, 10, 0);
    EXPECT_TRUE(near(withSpan, over(QColor::fromRgbF(0.30f, 0.52f, 0.92f, 0.30f), over(changed, white))))
        << withSpan.name().toStdString();

    view->setInvisiblesMode(InvisiblesMode::automatic);
    view->setHighlighter(nullptr); // keeps the row of spaces free of "·" marks
    EXPECT_GT(endingInk(rendered(*view)), 0);

    // The spans are put back so that their absence in the next image is due to stale mode alone.
    view->setHighlighter(&spans);
    view->setInvisiblesMode(InvisiblesMode::never);
    view->setDecorationsAreStale(true);
    image = rendered(*view);
    // Stale mode keeps the fill's colour and scales its opacity: an alpha of 0.5 would become 0.2.
    QColor faint = changed;
    faint.setAlphaF(changed.alphaF() * 0.4f);
    EXPECT_TRUE(near(pixel(image, 10, 0), over(faint, white), 1)) << pixel(image, 10, 0).name().toStdString();
    // The same colour past the text as under the span shows that the span left no trace.
    EXPECT_TRUE(near(pixel(image, 350, 0), over(faint, white), 1));

    // These are the settings under which the mark was found earlier; only the stale flag differs.
    view->setHighlighter(nullptr);
    view->setInvisiblesMode(InvisiblesMode::automatic);
    EXPECT_EQ(endingInk(rendered(*view)), 0);
}

TEST_F(DiffTextViewDrawing, BlockEmphasisRightEdgeUnlessTheLeftPaneConnectsAcross)
{
    struct Case {
        DiffPane pane;
        bool connects;
        bool hasEdge;
    };
    const Case cases[] = {
        { DiffPane::left, true, false },
        { DiffPane::left, false, true },
        { DiffPane::right, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pane) * 10 + c.connects);
        auto view = makeView(fiveKinds());
        view->setPane(c.pane);
        view->setEmphasisConnectsAcross(c.connects);
        view->setCurrentBlockRows(RowRange { 1, 3 });
        const QImage image = rendered(*view);
        // Both samples lie in row 1 on the same fill, so a difference between them can only be the
        // edge line in the last column.
        const QColor edge = pixel(image, view->viewport()->width() - 1, 1);
        const QColor inside = pixel(image, view->viewport()->width() - 20, 1);
        EXPECT_EQ(edge != inside, c.hasEdge);
        // Top and bottom lines are always drawn.
        EXPECT_NE(image.pixelColor(350, lineHeight), pixel(image, 350, 1));
    }
}

TEST_F(DiffTextViewDrawing, ContextRowsAreDimmedOnlyWhenAskedAndNotStale)
{
    auto view = makeView(documentOf({ { "MMMMMMMM", RowKind::context }, { "MMMMMMMM", RowKind::removed } }));
    auto darkest = [](const QImage& image, int row) {
        int lowest = 255;
        for (int y = row * lineHeight; y < (row + 1) * lineHeight; ++y)
            for (int x = 0; x < 100; ++x)
                lowest = std::min(lowest, image.pixelColor(x, y).lightness());
        return lowest;
    };
    const QImage plain = rendered(*view);
    view->setDimUnchangedLines(true);
    const QImage dimmed = rendered(*view);
    // Dimming is still on here, so text as dark as in the plain image shows that stale mode
    // overrides it.
    view->setDecorationsAreStale(true);
    const QImage stale = rendered(*view);

    EXPECT_LT(darkest(plain, 0), 60);
    EXPECT_GT(darkest(dimmed, 0), darkest(plain, 0) + 60);
    EXPECT_EQ(darkest(dimmed, 1), darkest(plain, 1));
    EXPECT_EQ(darkest(stale, 0), darkest(plain, 0));
}

TEST_F(DiffTextViewDrawing, EmptyViewOrZeroLineHeightDrawsOnlyTheBackground)
{
    auto empty = makeView(PaneDocument {});
    const QImage image = rendered(*empty);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));

    auto flat = makeView(fiveKinds());
    flat->setLineHeight(0);
    const QImage flatImage = rendered(*flat);
    // At the normal line height y 22 would be the middle of the removed row, so white means no row
    // was drawn.
    EXPECT_EQ(flatImage.pixelColor(350, 22), QColor(Qt::white));
}

TEST_F(DiffTextViewDrawing, OnlyTheRowsInViewAreLaidOut)
{
    std::vector<RowSample> samples(20000, RowSample { "some text of a row", RowKind::context });
    auto view = makeView(documentOf(samples), 400, 300);
    rendered(*view);
    EXPECT_GT(view->rowsLaidOutByLastPaint(), 0);
    // A height of 300 holds 20 rows of 15; the two extra allow for rows cut off at the top and
    // bottom, which makes 22.
    EXPECT_LE(view->rowsLaidOutByLastPaint(), 300 / lineHeight + 2);

    view->verticalScrollBar()->setValue(10000 * lineHeight);
    rendered(*view);
    // Two views' worth, 44 layouts: the rows jumped over between the two paints must not have been
    // laid out and kept.
    EXPECT_LE(view->cachedLayoutCount(), std::size_t(2 * (300 / lineHeight + 2)));
}

TEST_F(DiffTextViewDrawing, LayingWrappedRowsOutCorrectsTheirHeights)
{
    // The middle row has no space to break at, so it must wrap inside the word.
    auto view = makeView(documentOf({ { "short" }, { QString(200, u'x') }, { "after" } }), 200, 200);
    view->setWrapsLines(true);
    int changes = 0;
    QObject::connect(view.get(), &DiffTextView::rowGeometryChanged, [&] { ++changes; });
    EXPECT_EQ(view->firstUnlaidCharacter(), 0);
    view->layOutCharacters(0, view->textLength());
    EXPECT_EQ(view->firstUnlaidCharacter(), view->textLength());
    // One signal covers the whole call, however many rows were corrected.
    EXPECT_EQ(changes, 1);
    const double wrappedHeight = view->rowGeometry().top(2) - view->rowGeometry().top(1);
    EXPECT_GT(wrappedHeight, 2 * lineHeight);
    // A wrapped row is a whole number of lines high: five lines would give 75, with no remainder.
    EXPECT_EQ(std::fmod(wrappedHeight, lineHeight), 0);
    EXPECT_EQ(view->rowGeometry().top(1), lineHeight);

    // Laying the same rows out again finds nothing to correct.
    view->layOutCharacters(0, view->textLength());
    EXPECT_EQ(changes, 1);
}

TEST_F(DiffTextViewDrawing, FarRegionsOfWrappedTextDrawDecorationsButNoText)
{
    std::vector<RowSample> samples(20000, RowSample { "MMMMMMMM", RowKind::removed });
    auto view = makeView(documentOf(samples), 400, 150);
    view->setWrapsLines(true);
    // The offset is an exact multiple of the line height, so a row starts at the top of the view
    // and y 7 is its middle.
    view->verticalScrollBar()->setValue(10000 * lineHeight);
    auto darkest = [](const QImage& image) {
        int lowest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 100; ++x)
                lowest = std::min(lowest, image.pixelColor(x, y).lightness());
        return lowest;
    };
    const QImage heldBack = rendered(*view);
    EXPECT_TRUE(near(heldBack.pixelColor(350, 7), over(light(DiffPalette::removedFill()), Qt::white)));
    // The fill alone is light; one drawn "M" would bring the minimum far below 200.
    EXPECT_GT(darkest(heldBack), 200);
    EXPECT_TRUE(view->layoutAhead()->isHoldingText());

    // Laying out everything ends the holding back, and the same place then shows its glyphs.
    view->layOutCharacters(0, view->textLength());
    EXPECT_LT(darkest(rendered(*view)), 100);
}
