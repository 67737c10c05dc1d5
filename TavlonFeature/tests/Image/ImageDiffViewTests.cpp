#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtGui/QColorSpace>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "App/ImageComparisons.h"
#include "Chrome/FilePropertiesPopover.h"
#include "Chrome/MenuActionRecords.h"
#include "Image/CanvasInteractionView.h"
#include "Image/Checkerboard.h"
#include "Image/ImageCanvas.h"
#include "Image/ImageDiffView.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/ImagePyramid.h"
#include "Image/Minimap.h"
#include "Image/PixelCopyMenu.h"
#include "Image/PixelInspectorView.h"
#include "Image/SplitImageCanvas.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "ImageFiles.h"
#include "TestSupport.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using Kind = ImageDiffViewModel::State::Kind;

namespace {

QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QString writePng(const TempFolder& folder, const QString& name, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return folder.write(name, bytes);
}

// The window host's way to an image comparison: the stores and view factories of the application,
// a pair presented as a comparison, and its view made in a window of the given size once the host
// took the pair for images.
struct ImageWindowHost {
    TempFolder folder;
    DiffSettings settings {folder.filePath("preferences.json"), std::nullopt};
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath("defaults.json"));
    SessionStore store {std::make_shared<RecentComparisons>(*defaults), HistoryStore(folder.filePath("History"))};
    DiffViewModelStore models {settings};
    ComparisonViewFactories views;
    QWidget window;

    ImageWindowHost() { installImageComparisons(models, views); }
    ~ImageWindowHost() { models.prune({}); }

    // The comparison's model and the view in the window, shown; no model when the host does not
    // take the pair for images.
    std::pair<std::shared_ptr<ImageDiffViewModel>, QWidget*> show(const QString& left, const QString& right, QSize size)
    {
        store.present(ComparisonRequest::fileDiff(left, right));
        const ComparisonSession session = *store.activeSession();
        if (!models.isImagePair(session))
            return {};
        auto model = std::dynamic_pointer_cast<ImageDiffViewModel>(models.imageModel(session, settings));
        if (!model)
            return {};
        window.resize(size);
        ComparisonViewContext context {session, ComparisonViewKind::image, store, models, settings};
        context.imageModel = model;
        QWidget* content = views.makeView(context, &window);
        content->resize(size);
        window.show();
        content->show(); // a view made in a window shown before
        return {model, content};
    }
};

struct Loaded {
    TempFolder folder;
    DiffSettings settings {folder.filePath("settings.json"), std::nullopt};
    std::unique_ptr<ImageDiffViewModel> model;
    QStringList clipboard;
    explicit Loaded(QImage left = filled(4, 4, QColor(30, 144, 255)), QImage right = filled(2, 2, QColor(30, 144, 250)))
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(writePng(folder, "l.png", left), writePng(folder, "r.png", right));
        model = std::make_unique<ImageDiffViewModel>(session, settings, nullptr, QStringList {"tavlon"});
        model->copyToClipboard = [this](const QString& text) { clipboard << text; };
        model->load();
        EXPECT_TRUE(waitUntil([&] { return model->state().kind == Kind::ready; }, 10000));
    }
};

struct Recorder {
    QList<QSizeF> pans;
    QList<double> zooms;
    int smart = 0;
    int clicks = 0;
    int customDoubleClicks = 0;
    QList<std::optional<QPointF>> hovers;
    void attach(CanvasInteractionView& view, bool withHandle = false)
    {
        auto& c = view.callbacks;
        c.onPan = [this](const QSizeF& d) { pans << d; };
        c.onZoom = [this](double f, const QPointF&, const QSizeF&) { zooms << f; };
        c.onSmartZoom = [this](const QPointF&, const QSizeF&) { ++smart; };
        c.onClick = [this](const QPointF&, const QSizeF&) { ++clicks; };
        c.onHover = [this](const std::optional<QPointF>& p, const QSizeF&) { hovers << p; };
        if (withHandle) {
            c.hitTest = [](const QPointF& p, const QSizeF&) -> std::optional<int> {
                return p.x() < 20 ? std::optional(7) : std::nullopt;
            };
            c.onCustomDoubleClick = [this](int) { ++customDoubleClicks; };
        }
    }
};

void press(QWidget* w, QPointF p)
{
    QMouseEvent event(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void release(QWidget* w, QPointF p)
{
    QMouseEvent event(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void wheel(QWidget* w, QPoint pixel, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), pixel, pixel * 8, Qt::NoButton, modifiers,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

} // namespace

TEST(CanvasInteractionView, ClicksDragsAndWheels)
{
    CanvasInteractionView view;
    view.requiresActiveWindow = false;
    view.resize(100, 100);
    Recorder r;
    r.attach(view);
    press(&view, {10, 10});
    release(&view, {11.9, 10});
    EXPECT_EQ(r.clicks, 1);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    press(&view, {10, 10});
    release(&view, {12, 10});
    EXPECT_EQ(r.clicks, 1); // 2 points apart: no click
    // A second press soon after is a double click: smart zoom, no drag.
    press(&view, {12, 10});
    EXPECT_EQ(r.smart, 1);
    release(&view, {12, 10});
    EXPECT_EQ(r.clicks, 1);
    press(&view, {12, 10}); // a triple click: no click
    release(&view, {12, 10});
    EXPECT_EQ(r.clicks, 1);

    wheel(&view, {0, 5}, Qt::ControlModifier);
    ASSERT_EQ(r.zooms.size(), 1);
    EXPECT_DOUBLE_EQ(r.zooms.front(), 1.05);
    wheel(&view, {0, 0}, Qt::ControlModifier);
    EXPECT_EQ(r.zooms.size(), 1);
    wheel(&view, {3, 5}, Qt::NoModifier);
    EXPECT_EQ(r.pans.back(), QSizeF(3, 5));

    // Dragging reports pans and no hover; leaving reports the absent point.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    const int hoversBefore = r.hovers.size();
    press(&view, {40, 40});
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 45), view.mapToGlobal(QPointF(50, 45)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(r.pans.back(), QSizeF(10, 5));
    EXPECT_EQ(r.hovers.size(), hoversBefore);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(r.hovers.back(), std::nullopt);
    release(&view, {50, 45});
}

TEST(CanvasInteractionView, DoubleClickOnAHandle)
{
    CanvasInteractionView view;
    view.resize(100, 100);
    Recorder r;
    r.attach(view, true);
    press(&view, {5, 5});
    release(&view, {5, 5});
    press(&view, {5, 5});
    release(&view, {5, 5});
    EXPECT_EQ(r.customDoubleClicks, 1);
    EXPECT_EQ(r.smart, 0);
    EXPECT_EQ(r.clicks, 0);
}

TEST(ImageCanvas, DrawsAtTheModelGeometry)
{
    Loaded loaded(filled(200, 100, Qt::red), filled(200, 100, Qt::red));
    ImageCanvas canvas(*loaded.model, QSizeF(200, 100), std::nullopt);
    canvas.resize(400, 400);
    canvas.setLayers({{loaded.model->leftImage(), 1.0}});
    EXPECT_EQ(canvas.fitScale(), 2.0);
    EXPECT_EQ(canvas.imageRect(), QRectF(0, 100, 400, 200));
    QImage shot(400, 400, QImage::Format_ARGB32);
    canvas.render(&shot);
    EXPECT_EQ(shot.pixelColor(200, 200), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(200, 50), QColor(Qt::red)); // checkerboard above the image
    loaded.model->setPan(QSizeF(30, -10));
    EXPECT_EQ(canvas.imageRect().topLeft(), QPointF(30, 90));
    QImage moved(400, 400, QImage::Format_ARGB32);
    canvas.render(&moved);
    EXPECT_EQ(moved.pixelColor(5, 5), shot.pixelColor(5, 5)); // the checkerboard stays

    // A 25 × 12 checkerboard of cell 10: (10, 0) and (0, 10) are dark.
    QImage board(25, 12, QImage::Format_ARGB32);
    QPainter painter(&board);
    Checkerboard::paint(painter, QRectF(0, 0, 25, 12), 10);
    painter.end();
    EXPECT_EQ(board.pixelColor(10, 0), board.pixelColor(0, 10));
    EXPECT_NE(board.pixelColor(10, 0), board.pixelColor(0, 0));
    EXPECT_LT(board.pixelColor(10, 0).red(), board.pixelColor(0, 0).red());
}

// Columns where x % 8 is 3 or 4 are white, the rest black: every 8 × 8 block averages a quarter of white.
static QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, (x % 8 == 3 || x % 8 == 4) ? Qt::white : Qt::black);
    return image;
}

TEST(ImagePyramid, LevelsAverageAndTheDrawPicksTheNearestLargerOne)
{
    // A lone last column averages with itself.
    QImage row(3, 1, QImage::Format_ARGB32);
    row.setPixelColor(0, 0, Qt::white);
    row.setPixelColor(1, 0, Qt::black);
    row.setPixelColor(2, 0, Qt::white);
    QImage tall = row.scaled(3, 32); // tall enough for one level
    const ImagePyramid small(tall);
    ASSERT_FALSE(small.levels().isEmpty());
    const QImage& half = small.levels().front();
    EXPECT_EQ(half.size(), QSize(2, 16));
    EXPECT_EQ(half.pixelColor(0, 0).red(), 128);
    EXPECT_EQ(half.pixelColor(1, 0).red(), 255);

    const ImagePyramid pyramid(stripes(1600, 800));
    QList<int> widths;
    for (const QImage& level : pyramid.levels())
        widths << level.width();
    EXPECT_EQ(widths, (QList<int> {800, 400, 200, 100, 50, 25}));
    const struct {
        double scale;
        int width; // 0: the full image
    } cases[] = {{2.0, 0}, {1.0, 0}, {0.6, 0}, {0.5, 800}, {0.3, 800}, {0.25, 400}, {0.125, 200}, {0.01, 25}};
    for (const auto& c : cases) {
        const QImage* level = pyramid.levelFor(c.scale);
        EXPECT_EQ(level ? level->width() : 0, c.width) << c.scale;
        EXPECT_EQ(ImagePyramid::levelIndex(QSize(1600, 800), c.scale), c.width ? std::countr_zero(unsigned(800 / c.width)) : -1)
            << c.scale;
    }
    EXPECT_EQ(ImagePyramid(QImage()).levelFor(0.1), nullptr);

    // Kept from the quarter-size level down: a draw that needs the half-size one finds nothing
    // (and draws the full image), the others find their levels, the full image's scales need none.
    ImagePyramid coarse(stripes(1600, 800), 1);
    widths.clear();
    for (const QImage& level : coarse.levels())
        widths << level.width();
    EXPECT_EQ(widths, (QList<int> {400, 200, 100, 50, 25}));
    EXPECT_EQ(coarse.levelFor(0.3), nullptr);
    EXPECT_FALSE(coarse.holdsLevelFor(0.3));
    EXPECT_TRUE(coarse.holdsLevelFor(0.6));
    ASSERT_TRUE(coarse.holdsLevelFor(0.125));
    EXPECT_EQ(coarse.levelFor(0.125)->width(), 200);
    EXPECT_EQ(coarse.levelFor(0.125)->pixelColor(0, 0), pyramid.levelFor(0.125)->pixelColor(0, 0));
    coarse.keepFrom(3);
    EXPECT_EQ(coarse.levels().front().width(), 100);
    EXPECT_FALSE(coarse.holdsLevelFor(0.125));
    EXPECT_TRUE(coarse.holdsLevelFor(0.05));
}

// An 8:1 reduction of fine stripes shows their average, not whichever stripe a sample lands on.
TEST(ImageCanvas, ReductionsDrawFromThePyramidWithoutAliasing)
{
    Loaded loaded(stripes(1600, 800), stripes(1600, 800));
    ImageCanvas canvas(*loaded.model, QSizeF(1600, 800), std::nullopt);
    canvas.resize(200, 100);
    canvas.setLayers({{loaded.model->leftImage(), 1.0}});
    ASSERT_EQ(canvas.fitScale(), 0.125);
    QImage shot(200, 100, QImage::Format_ARGB32);
    canvas.render(&shot); // the first paint has the pyramid built
    ASSERT_TRUE(waitUntil([&] { return canvas.hasPyramids(); }));
    canvas.render(&shot);
    for (int x = 0; x < 200; x += 7)
        EXPECT_NEAR(shot.pixelColor(x, 50).red(), 64, 12) << x;

    // Another canvas over the same image (a view-mode change) at the same size finds the pyramid
    // built; at the fit it keeps only the levels the canvas and its minimap draw from.
    ImageCanvas again(*loaded.model, QSizeF(1600, 800), std::nullopt);
    again.resize(200, 100);
    again.setLayers({{loaded.model->leftImage(), 1.0}});
    EXPECT_TRUE(again.hasPyramids());
    EXPECT_EQ(ImagePyramid::cached(loaded.model->leftImage().cacheKey())->levels().front().width(), 200);

    // Zoomed in to where the half-size level is drawn, a paint has the finer levels built; the
    // reduction then averages as before.
    loaded.model->zoomBy(3.0, 0.125); // scale 0.375
    EXPECT_FALSE(canvas.hasPyramids());
    canvas.render(&shot);
    ASSERT_TRUE(waitUntil([&] { return canvas.hasPyramids(); }));
    EXPECT_EQ(ImagePyramid::cached(loaded.model->leftImage().cacheKey())->levels().front().width(), 800);
    canvas.render(&shot);
    // As drawn from the whole pyramid (left of the minimap, which shows when zoomed in).
    const ImagePyramid whole(loaded.model->leftImage());
    QImage expected(200, 100, QImage::Format_ARGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    const QSizeF view(200, 100);
    const QSizeF reference(1600, 800);
    ImageCanvasBase::drawLayer(painter, loaded.model->leftImage(), loaded.model->imageOrigin(view, reference),
        loaded.model->displayedScale(view, reference), QRectF(0, 0, 200, 100), &whole);
    painter.end();
    ASSERT_GE(canvas.minimap()->geometry().left(), 20);
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(shot.pixel(x, y), expected.pixel(x, y)) << x << "," << y;

    // The split canvas builds the pyramids of its two images too.
    Loaded other(stripes(1600, 800), stripes(800, 1600));
    SplitImageCanvas split(*other.model, other.model->leftImage(), other.model->rightImage(), QSizeF(1600, 1600));
    split.resize(200, 200);
    QImage splitShot(200, 200, QImage::Format_ARGB32);
    split.render(&splitShot);
    ASSERT_TRUE(waitUntil([&] { return split.hasPyramids(); }));
    EXPECT_NE(ImagePyramid::cached(other.model->rightImage().cacheKey()), nullptr);
}

TEST(SplitImageCanvas, LineSidesAndDrags)
{
    Loaded loaded;
    SplitImageCanvas canvas(*loaded.model, loaded.model->leftImage(), loaded.model->rightImage(), QSizeF(4, 4));
    const QSizeF size(400, 300);
    EXPECT_EQ(canvas.sideAt({150, 80}, size), PixelSample::Side::a);
    EXPECT_EQ(canvas.sideAt({250, 80}, size), PixelSample::Side::b);
    EXPECT_EQ(canvas.sideAt({200, 80}, size), PixelSample::Side::a);
    EXPECT_EQ(canvas.hitTest({200, 16}, size), SplitImageCanvas::handleA);
    EXPECT_EQ(canvas.hitTest({200, 150}, size), SplitImageCanvas::line);
    EXPECT_FALSE(canvas.hitTest({100, 150}, size));
    const auto drag = [&](QPointF to) {
        canvas.beginDrag({200, 150});
        canvas.continueDrag(SplitImageCanvas::line, to, size);
        canvas.endDrag();
    };
    drag({250, 150});
    EXPECT_EQ(loaded.model->splitLine(), (SplitLine {0.625, 2.375}));
    canvas.resetLine();
    drag({200, 110});
    EXPECT_EQ(loaded.model->splitLine(), SplitLine::centred());
    drag({450, 150});
    EXPECT_EQ(loaded.model->splitLine(), (SplitLine {1, 2}));
    canvas.continueDrag(SplitImageCanvas::handleA, {0, 0}, size); // no drag begun: nothing
    EXPECT_EQ(loaded.model->splitLine(), (SplitLine {1, 2}));
    canvas.resetLine();
    EXPECT_EQ(loaded.model->splitLine(), SplitLine::centred());
}

TEST(Minimap, ThumbnailViewportAndCentring)
{
    Loaded loaded;
    QWidget canvas;
    canvas.resize(400, 300);
    Minimap minimap(*loaded.model, QSizeF(4000, 1000), &canvas);
    EXPECT_DOUBLE_EQ(minimap.thumbnailScale(), 0.04);
    EXPECT_EQ(minimap.thumbnailSize(), QSizeF(160, 40));
    loaded.model->zoomBy(1.001, 0.1); // zoom 1.001
    EXPECT_FALSE(minimap.isShownForZoom());
    EXPECT_TRUE(minimap.testAttribute(Qt::WA_TransparentForMouseEvents));
    loaded.model->setPan(QSizeF(40, 40));
    loaded.model->zoomBy(4, 0.1);
    minimap.setImage(filled(4000, 1000, Qt::red));
    EXPECT_TRUE(minimap.isShownForZoom());
    EXPECT_FALSE(minimap.testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(&minimap, Qt::LeftButton, {}, QPoint(4 + 80, 4 + 20));
    EXPECT_NEAR(loaded.model->pan().width(), 0, 1e-9);
    EXPECT_NEAR(loaded.model->pan().height(), 0, 1e-9);
    EXPECT_GE(minimap.viewportRect().width(), 3);
}

TEST(PixelCopyMenu, ItemsFollowTheInspectorAndTheSample)
{
    Loaded loaded;
    ImageDiffViewModel& model = *loaded.model;
    const auto titles = [&]() {
        std::unique_ptr<QMenu> menu(PixelCopyMenu::make(model));
        QStringList texts;
        if (menu)
            for (QAction* action : menu->actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
        return texts;
    };
    EXPECT_EQ(titles(), (QStringList {"Show Pixel Inspector"}));
    model.setShowsInspector(true);
    EXPECT_EQ(titles(), (QStringList {"Move the pointer over the image (off)"}));
    model.hover(QPointF(35, 35), PixelSample::Side::a, QSizeF(40, 40), QSizeF(4, 4)); // pixel (3, 3): left only
    EXPECT_EQ(titles(), (QStringList {"Copy A  #1E90FF", "B \u2014 outside this image (off)", "Copy Coordinates (3, 3)", "-",
                            "Copy As", "-", "Hide Pixel Inspector"}));
    std::unique_ptr<QMenu> menu(PixelCopyMenu::make(model));
    menu->actions()[2]->trigger();
    EXPECT_EQ(loaded.clipboard.back(), "3, 3");
    EXPECT_EQ(model.copyNote(), "3, 3");
    QMenu* formats = menu->actions()[4]->menu();
    ASSERT_TRUE(formats);
    EXPECT_EQ(formats->actions()[1]->text(), "CSS  \u2014  rgb(30 144 255)");
    EXPECT_TRUE(formats->actions()[0]->isChecked());
    const int copies = loaded.clipboard.size();
    formats->actions()[1]->trigger();
    EXPECT_EQ(loaded.clipboard.size(), copies); // choosing a format copies nothing
    EXPECT_EQ(loaded.settings.pixelCopyFormat(), PixelCopyFormat::css);

    Loaded none;
    ComparisonSession session;
    session.request = ComparisonRequest::fileDiff("/nonexistent/a", "/nonexistent/b");
    ImageDiffViewModel empty(session, none.settings, nullptr, {"tavlon"});
    EXPECT_EQ(PixelCopyMenu::make(empty), nullptr);
}

TEST(PixelInspectorView, GradesAndRows)
{
    using Tone = PixelInspectorView::Tone;
    EXPECT_EQ(PixelInspectorView::visibilityVerdict(0.996).tone, Tone::secondary);
    EXPECT_EQ(PixelInspectorView::visibilityVerdict(1.0).tone, Tone::accent);
    EXPECT_EQ(PixelInspectorView::visibilityVerdict(3.0).help, "Plainly a different colour");
    EXPECT_EQ(PixelInspectorView::colorSpaceRow("sRGB", "sRGB")->caption, "sRGB");
    EXPECT_TRUE(PixelInspectorView::colorSpaceRow("sRGB", "Display P3")->differ);
    EXPECT_FALSE(PixelInspectorView::colorSpaceRow(std::nullopt, std::nullopt));
    EXPECT_EQ(PixelInspectorView::colorSpaceRow(std::nullopt, "sRGB")->help,
        "Only one file declares a colour space. Values above are read in sRGB.");

    Loaded loaded(filled(4, 4, QColor(10, 20, 30)), filled(4, 4, QColor(10, 20, 30)));
    loaded.model->setShowsInspector(true);
    PixelInspectorView inspector(*loaded.model);
    auto* header = inspector.findChild<QLabel*>("tavlon.image.inspector.header");
    EXPECT_EQ(header->text(), "\u2014");
    loaded.model->hover(QPointF(5, 5), PixelSample::Side::a, QSizeF(40, 40), QSizeF(4, 4));
    EXPECT_EQ(header->text(), "0, 0");
    EXPECT_EQ(inspector.findChild<QLabel*>("tavlon.image.inspector.deltaE")->text(), "\u2713 match");
    EXPECT_TRUE(inspector.findChild<QLabel*>("tavlon.image.inspector.rangeA")->text().contains("10\u201310"));
}

TEST(ImageDiffView, ZoomPercent)
{
    EXPECT_EQ(ImageDiffView::zoomPercentText(0.5, 1), "50%");
    EXPECT_EQ(ImageDiffView::zoomPercentText(0.125, 1), "13%");
    EXPECT_EQ(ImageDiffView::zoomPercentText(1, 1), "100%");
}

TEST(ImageComparisons, TheWindowShowsEveryModeAndTheInspectorFollowsThePointer)
{
    TempFolder folder;
    QImage left = filled(40, 30, QColor(30, 144, 255));
    QImage right = filled(40, 30, QColor(30, 144, 255));
    right.setPixelColor(5, 5, Qt::red);
    ImageWindowHost host;
    const auto [model, content]
        = host.show(writePng(folder, "left.png", left), writePng(folder, "right.png", right), QSize(900, 600));
    ASSERT_TRUE(model);
    QStringList copied;
    model->copyToClipboard = [&](const QString& text) { copied << text; };
    auto* view = content->findChild<ImageDiffView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return model->state().kind == Kind::ready; }, 10000));
    EXPECT_EQ(content->findChild<QLabel*>("tavlon.image.verdict")->text(), "Images differ");
    EXPECT_TRUE(FocusedActions::of(view).records().pixelInspector.has_value());

    for (const ImageViewMode mode : allCases<ImageViewMode>()) {
        QTest::mouseClick(content->findChild<QToolButton*>("tavlon.image.viewMode." + rawValue(mode)), Qt::LeftButton);
        EXPECT_EQ(model->viewMode(), mode);
        QApplication::processEvents();
        const bool split = mode == ImageViewMode::split;
        EXPECT_EQ(content->findChild<SplitImageCanvas*>() != nullptr, split);
        EXPECT_EQ(content->findChild<QToolButton*>("tavlon.image.splitReset")->isVisibleTo(view), split);
        EXPECT_EQ(content->findChild<QSlider*>("tavlon.image.onionSlider") != nullptr, mode == ImageViewMode::onion);
    }

    QTest::mouseClick(content->findChild<QToolButton*>("tavlon.image.viewMode.twoUp"), Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(content->findChild<QToolButton*>("tavlon.image.inspectorToggle"), Qt::LeftButton);
    ASSERT_TRUE(model->showsInspector());
    auto* inspector = content->findChild<PixelInspectorView*>();
    ASSERT_TRUE(inspector && inspector->isVisibleTo(view));
    // Symbols no font here has are icons: the inspector's copy button, the difference steppers.
    for (const char* name : { "tavlon.image.inspector.copy", "tavlon.image.previousDifference", "tavlon.image.nextDifference" }) {
        const auto* button = content->findChild<QToolButton*>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
        EXPECT_TRUE(button->text().isEmpty()) << name;
    }
    // The pointer over the left canvas, then a click copies the value under it.
    ImageCanvas* canvas = content->findChildren<ImageCanvas*>().front();
    canvas->interaction()->requiresActiveWindow = false;
    const QPointF inside = canvas->imageRect().center();
    QMouseEvent move(QEvent::MouseMove, inside, canvas->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->interaction(), &move);
    ASSERT_TRUE(model->sample());
    EXPECT_NE(inspector->findChild<QLabel*>("tavlon.image.inspector.header")->text(), "\u2014");
    QTest::mouseClick(canvas->interaction(), Qt::LeftButton, {}, inside.toPoint());
    ASSERT_FALSE(copied.isEmpty());
    EXPECT_EQ(copied.back(), "#1E90FF");
}

// Files whose headers claim far more than their bytes hold, each opened beside a photograph: the
// window takes the pair for images (their headers are images'), and the comparison says that one
// of them could not be decoded, without decoding the raster it claims.
// Open properties describe the sides as the window shows them now: a swap, and an image rewritten
// and read again, build them again while they stay open.
TEST(ImageComparisons, OpenPropertiesFollowTheSidesAsShown)
{
    TempFolder folder;
    const QString left = writePng(folder, "left.png", filled(40, 30, Qt::red));
    const QString right = writePng(folder, "right.png", filled(20, 10, Qt::blue));
    ImageWindowHost host;
    const auto [model, content] = host.show(left, right, QSize(900, 600));
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return model->state().kind == Kind::ready; }, 10000));
    auto* button = content->findChild<QToolButton*>("tavlon.image.properties");
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    const auto shown = [&]() -> FilePropertiesPopover* {
        for (FilePropertiesPopover* popover : content->findChildren<FilePropertiesPopover*>())
            if (popover->isVisible())
                return popover;
        return nullptr;
    };
    const auto dimensions = [&](bool rightSide) {
        FilePropertiesPopover* popover = shown();
        if (!popover)
            return QString();
        return (rightSide ? popover->right() : popover->left()).dimensions.value_or(QString());
    };
    ASSERT_TRUE(waitUntil([&] { return shown() != nullptr; }));
    EXPECT_TRUE(dimensions(false).startsWith("40 × 30"));
    EXPECT_TRUE(dimensions(true).startsWith("20 × 10"));

    model->swapSides();
    ASSERT_TRUE(waitUntil([&] { return model->state().kind == Kind::ready && shown() && dimensions(false).startsWith("20 × 10"); }))
        << dimensions(false).toStdString();
    EXPECT_TRUE(dimensions(true).startsWith("40 × 30"));

    // Read again after another program rewrote it: the window shows its progress meanwhile, and
    // properties still open then describe the new image.
    writePng(folder, "right.png", filled(64, 48, Qt::green));
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->state().kind == Kind::ready; }));
    QApplication::processEvents();
    EXPECT_TRUE(!shown() || dimensions(false).startsWith("64 × 48")) << dimensions(false).toStdString();
    EXPECT_LE(content->findChildren<FilePropertiesPopover*>().size(), 1) << "one popover at a time";
}

TEST(ImageComparisons, AFileWhoseHeaderLiesOpensAsAnImageThatCouldNotBeDecoded)
{
    namespace images = tavlon::testing::images;
    TempFolder folder;
    const QString photo = writePng(folder, "photo.png", filled(40, 30, QColor(30, 144, 255)));
    ImageWindowHost host;
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"comments.gif", images::gifAfterComments(10001, 10000, 10000)},
        {"no area.gif", images::gifOfNoArea()},
        {"rle8.bmp", images::rle8Bmp(10000, 10000)},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const auto [model, content] = host.show(folder.write(file.name, file.bytes), photo, QSize(800, 600));
        ASSERT_TRUE(model);
        ASSERT_TRUE(waitUntil([&] { return model->state().kind != Kind::loading; }, 10000));
        EXPECT_EQ(model->state().kind, Kind::failed);
        QApplication::processEvents();
        const auto* page = content->findChild<QWidget*>("tavlon.image.failed");
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(page->findChild<QLabel*>("tavlon.image.failed.detail")->text(),
            QStringLiteral("One of the images couldn\u2019t be decoded."));
        delete content;
    }
}

// Two valid images with more pixels than are compared open as images and say so, with their sizes
// and the limit, rather than that they could not be decoded; nothing of their pixels is decoded.
TEST(ImageComparisons, ImagesOverTheCanvasCapSayTheyAreTooLargeWithTheirSizesAndTheLimit)
{
    namespace images = tavlon::testing::images;
    TempFolder folder;
    const QByteArray grey = images::greyPng(16000, 16000, 128); // a few hundred kilobytes
    ImageWindowHost host;
    const auto [model, content]
        = host.show(folder.write("left.png", grey), folder.write("right.png", grey), QSize(800, 600));
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return model->state().kind != Kind::loading; }, 10000));
    const QString message = QStringLiteral("The images are too large to compare: 16000 \u00d7 16000 and 16000 \u00d7 "
                                           "16000 pixels. At most 100 million pixels (10000 \u00d7 10000) are compared.");
    EXPECT_EQ(model->state().kind, Kind::failed);
    EXPECT_EQ(model->state().message, message);
    QApplication::processEvents();
    const auto* page = content->findChild<QWidget*>("tavlon.image.failed");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>("tavlon.image.failed.detail")->text(), message);
}

// A large pair shows its preview while the full images decode: the images' page with the names
// above and the zoom below, the reduced preview drawn over the whole rectangle the full image
// takes; the verdict and the swap wait for the images, which then take its place.
TEST(ImageDiffView, APreviewShowsWhileTheFullImagesDecode)
{
    TempFolder folder;
    DiffSettings settings {folder.filePath("settings.json"), std::nullopt};
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(
        writePng(folder, "l.png", filled(80, 60, Qt::red)), writePng(folder, "r.png", filled(80, 60, Qt::blue)));
    ImageDiffViewModel model(session, settings, nullptr, QStringList {"tavlon"});
    std::atomic<bool> mayFinish = false;
    model.setDecoder([&mayFinish](const QString& left, const QString& right, const CancelFlag& cancelled) {
        for (int waited = 0; !mayFinish && waited < 10000; waited += 5)
            QThread::msleep(5);
        return ImageDiffViewModel::decodePair(left, right, cancelled);
    });
    QImage leftPreview = filled(20, 15, QColor(200, 0, 0));
    leftPreview.setDevicePixelRatio(0.25);
    QImage rightPreview = filled(20, 15, QColor(0, 0, 200));
    rightPreview.setDevicePixelRatio(0.25);
    model.setPreviewer([&](const QString&, const QString&) {
        return std::optional(ImageDiffViewModel::Preview {leftPreview, rightPreview});
    });
    ImageDiffView view(model);
    view.resize(800, 500);
    view.show();
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.preview().has_value(); }));
    EXPECT_EQ(model.state().kind, Kind::loading);
    EXPECT_TRUE(view.findChild<QWidget*>("tavlon.image.content")->isVisible());
    EXPECT_FALSE(view.findChild<QWidget*>("tavlon.image.loading")->isVisible());
    EXPECT_TRUE(view.findChild<QWidget*>("tavlon.image.header")->isVisible());
    EXPECT_TRUE(view.findChild<QWidget*>("tavlon.image.bottomBar")->isVisible());
    EXPECT_FALSE(view.findChild<QWidget*>("tavlon.diff.swap")->isVisible());
    EXPECT_EQ(view.findChild<QLabel*>("tavlon.image.verdict")->text(), "");
    EXPECT_FALSE(view.findChild<QWidget*>("tavlon.image.inspectorToggle")->isEnabled());
    QList<ImageCanvas*> canvases = view.findChildren<ImageCanvas*>();
    ASSERT_EQ(canvases.size(), 2);
    EXPECT_EQ(canvases[0]->layers().front().image.cacheKey(), leftPreview.cacheKey());
    EXPECT_EQ(canvases[1]->layers().front().image.cacheKey(), rightPreview.cacheKey());
    EXPECT_TRUE(canvases[0]->hasPyramids()); // a preview gets no reductions
    const QRectF previewRect = canvases[0]->imageRect();
    EXPECT_NEAR(previewRect.width() / previewRect.height(), 80.0 / 60.0, 0.01);
    // Drawn over the whole rectangle, not at its own pixel size in the top-left quarter.
    const QImage shown = canvases[0]->grab().toImage();
    for (const QPointF at : {previewRect.topLeft() + QPointF(2, 2), previewRect.bottomRight() - QPointF(3, 3)})
        EXPECT_EQ(shown.pixelColor(at.toPoint()), QColor(200, 0, 0)) << at.x() << "," << at.y();

    mayFinish = true;
    ASSERT_TRUE(waitUntil([&] { return model.state().kind == Kind::ready; }, 10000));
    EXPECT_FALSE(model.preview());
    canvases = view.findChildren<ImageCanvas*>();
    ASSERT_EQ(canvases.size(), 2);
    EXPECT_EQ(canvases[0]->layers().front().image.cacheKey(), model.leftImage().cacheKey());
    EXPECT_EQ(canvases[0]->imageRect(), previewRect);
    EXPECT_EQ(view.findChild<QLabel*>("tavlon.image.verdict")->text(), "Images differ");
    EXPECT_TRUE(view.findChild<QWidget*>("tavlon.diff.swap")->isVisible());
}

// The window opens a large pair while Qt's global pool is one, then two threads wide (as on a
// two-processor machine), with a second load started while the first runs: decoding, conversions
// and painting share that pool, and none of it may wait on work queued behind it. The first paint
// of the images arrives, and the event loop answers a timer within a second all along.
TEST(ImageDiffView, LoadsNeverStallANarrowThreadPool)
{
    TempFolder folder;
    // Large enough that Qt cuts its conversions and painting into segments spread over its pool,
    // small enough that painting it is no long work for the main thread even in a debug build on a
    // busy machine; one side tagged with a colour profile, so its pixels also go through a colour
    // conversion.
    QImage pattern(1200, 800, QImage::Format_ARGB32);
    for (int y = 0; y < pattern.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pattern.scanLine(y));
        for (int x = 0; x < pattern.width(); ++x)
            row[x] = qRgba(x & 255, y & 255, (x + y) & 255, 200 + (x & 31));
    }
    const QString left = writePng(folder, "left.png", pattern);
    pattern.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QString right = writePng(folder, "right.png", pattern);

    QThreadPool* pool = QThreadPool::globalInstance();
    const int savedThreads = pool->maxThreadCount();
    // A stall would hang the test for good: it ends the run instead.
    std::mutex watch;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(watch);
        if (!finished.wait_for(lock, std::chrono::seconds(120), [&] { return done; })) {
            std::fprintf(stderr, "the image comparison stalled Qt's global thread pool\n");
            std::abort();
        }
    });
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        pool->setMaxThreadCount(threads);
        DiffSettings settings {folder.filePath(QStringLiteral("settings-%1.json").arg(threads)), std::nullopt};
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(left, right);
        ImageDiffViewModel model(session, settings, nullptr, QStringList {"tavlon"});
        ImageDiffView view(model);
        view.resize(1000, 700);

        // Paints of an image canvas once the full images are in.
        struct PaintWatch : QObject {
            ImageDiffViewModel* model = nullptr;
            bool painted = false;
            bool eventFilter(QObject* receiver, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && model->state().kind == Kind::ready
                    && (qobject_cast<ImageCanvas*>(receiver) || qobject_cast<SplitImageCanvas*>(receiver)))
                    painted = true;
                return false;
            }
        } paints;
        paints.model = &model;
        qApp->installEventFilter(&paints);
        QElapsedTimer clock;
        clock.start();
        qint64 lastBeat = 0;
        qint64 longestGap = 0;
        QTimer beat;
        beat.setInterval(20);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - lastBeat);
            lastBeat = clock.elapsed();
        });
        beat.start();

        view.show(); // starts the first load
        ASSERT_TRUE(waitUntil([&] { return model.isLoadUnderway(); }));
        QTest::qWait(30);
        model.load(); // and a second while the first runs
        EXPECT_TRUE(waitUntil([&] { return paints.painted; }, 60000));
        EXPECT_EQ(model.state().kind, Kind::ready);
        EXPECT_EQ(model.verdictText(), "Images differ");
        // Every canvas's reductions (built on the global pool) come too, and the window still answers.
        EXPECT_TRUE(waitUntil([&] {
            const auto canvases = view.findChildren<ImageCanvasBase*>();
            return !canvases.isEmpty()
                && std::all_of(canvases.begin(), canvases.end(), [](ImageCanvasBase* c) { return c->hasPyramids(); });
        }, 60000));
        QTest::qWait(100);
        EXPECT_LT(longestGap, 1000);
        qApp->removeEventFilter(&paints);
        view.hide();
        pool->waitForDone();
    }
    pool->setMaxThreadCount(savedThreads);
    {
        std::lock_guard lock(watch);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}
