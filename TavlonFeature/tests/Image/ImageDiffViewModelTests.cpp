#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <cmath>
#include <atomic>
#include <random>

#include "Image/ImageDiffViewModel.h"
#include "Image/ImagePresets.h"
#include "Image/SplitLine.h"
#include "Settings/DiffSettings.h"
#include "ImageFiles.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
namespace images = tavlon::testing::images;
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

ImagePixels::Raster raster(const QImage& image, int w, int h)
{
    return ImagePixels::Raster {w, h, image.width(), image.height(), *ImagePixels::rasterize(image, w, h)};
}

QColor differenceOf(QColor a, QColor b)
{
    const QImage d = ImageDiffViewModel::differenceImage(raster(filled(1, 1, a), 1, 1), raster(filled(1, 1, b), 1, 1));
    return d.pixelColor(0, 0);
}

bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) <= 1 && std::abs(actual.green() - expected.green()) <= 1
        && std::abs(actual.blue() - expected.blue()) <= 1 && std::abs(actual.alpha() - expected.alpha()) <= 1;
}

struct Model {
    TempFolder folder;
    DiffSettings settings {folder.filePath("settings.json"), std::nullopt};
    std::unique_ptr<ImageDiffViewModel> model;
    QStringList clipboard;

    Model(const QString& left, const QString& right, const QStringList& arguments = {})
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(left, right);
        model = std::make_unique<ImageDiffViewModel>(session, settings, nullptr, QStringList {"tavlon"} + arguments);
        model->copyToClipboard = [this](const QString& text) { clipboard << text; };
    }
    bool loaded() { return waitUntil([&] { return model->state().kind != Kind::loading; }, 10000); }
};

} // namespace

TEST(ImageDiffViewModel, DifferenceImageInLinearLight)
{
    EXPECT_TRUE(near(differenceOf(QColor(128, 128, 128), QColor(138, 128, 128)), QColor(89, 0, 0, 255)));
    EXPECT_TRUE(near(differenceOf(QColor(255, 0, 0), QColor(254, 0, 0)), QColor(42, 0, 0, 255)));
    EXPECT_TRUE(near(differenceOf(Qt::black, Qt::white), QColor(255, 255, 255, 255)));
    EXPECT_TRUE(near(differenceOf(QColor(40, 50, 60), QColor(40, 50, 60)), QColor(0, 0, 0, 255)));
    EXPECT_TRUE(near(differenceOf(Qt::white, Qt::transparent), QColor(255, 255, 255, 255)));
    // Symmetric.
    EXPECT_EQ(differenceOf(QColor(10, 200, 30), QColor(90, 20, 130)), differenceOf(QColor(90, 20, 130), QColor(10, 200, 30)));
    const ImagePixels::Analysis analysis = ImagePixels::analyze(filled(100, 50, Qt::red), filled(80, 60, Qt::red));
    ASSERT_TRUE(analysis.rasters);
    EXPECT_EQ(ImageDiffViewModel::differenceImage(analysis.rasters->first, analysis.rasters->second).size(), QSize(100, 60));
}

TEST(ImageDiffViewModel, LoadingOutcomes)
{
    TempFolder files;
    const QString png = writePng(files, "a.png", filled(10, 5, Qt::red));
    const QString text = files.write("b.txt", "words\n");
    const QString text2 = files.write("c.txt", "more words\n");
    const QString corrupt = files.write("bad.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));

    Model mismatch(png, text);
    mismatch.model->load();
    ASSERT_TRUE(mismatch.loaded());
    EXPECT_EQ(mismatch.model->state(), (ImageDiffViewModel::State {Kind::mismatch, true, {}}));
    EXPECT_TRUE(mismatch.model->leftMetadata());
    EXPECT_FALSE(mismatch.model->rightMetadata());

    Model neither(text, text2);
    neither.model->load();
    ASSERT_TRUE(neither.loaded());
    EXPECT_EQ(neither.model->state().message, "Neither file is an image.");
    EXPECT_EQ(neither.model->verdictText(), "");

    // A corrupt PNG is not even recognised as an image, and neither is a truncated one: a file is an
    // image only when it decodes, so the pair is an image beside a file that is not one.
    QByteArray good;
    {
        QBuffer buffer(&good);
        buffer.open(QIODevice::WriteOnly);
        filled(200, 200, Qt::blue).save(&buffer, "png");
    }
    const QString truncated = files.write("cut.png", good.left(good.size() / 2));
    Model broken(png, truncated);
    broken.model->load();
    ASSERT_TRUE(broken.loaded());
    EXPECT_EQ(broken.model->state().kind, Kind::mismatch);
    EXPECT_FALSE(broken.model->rightMetadata());
    Q_UNUSED(corrupt);
}

// A file with an image's header opens the image comparison even when its pixels do not decode
// (the window decides from headers); the comparison says so rather than calling it text. Text that
// starts with a PNG signature, and an empty file, are not images.
TEST(ImageDiffViewModel, AnImageThatDoesNotDecodeIsReported)
{
    TempFolder files;
    QImage noise(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y * 31) % 253, (x + y * 17) % 241));
    const QString png = writePng(files, "whole.png", noise);
    const QByteArray whole = files.read("whole.png");
    const QString truncated = files.write("cut.png", whole.left(whole.size() / 2));
    const QString signedText = files.write("signed.txt", QByteArray("\x89PNG\r\n\x1a\n", 8) + "words follow\n");
    const QString empty = files.write("empty.txt", "");
    const QString text = files.write("notes.txt", "words\n");
    const QString undecodable = QStringLiteral("One of the images couldn\u2019t be decoded.");

    const struct {
        const char* name;
        QString left;
        QString right;
        ImageDiffViewModel::State state;
    } cases[] = {
        {"truncated beside text", truncated, text, {Kind::failed, false, undecodable}},
        {"truncated beside empty", empty, truncated, {Kind::failed, false, undecodable}},
        {"two truncated", truncated, truncated, {Kind::failed, false, undecodable}},
        {"signature then text beside text", signedText, text, {Kind::failed, false, "Neither file is an image."}},
        {"empty beside a PNG", empty, png, {Kind::mismatch, false, {}}},
        {"signature then text beside a PNG", png, signedText, {Kind::mismatch, true, {}}},
    };
    for (const auto& c : cases) {
        Model m(c.left, c.right);
        m.model->load();
        ASSERT_TRUE(m.loaded()) << c.name;
        EXPECT_EQ(m.model->state(), c.state) << c.name;
    }
    Model pair(png, png);
    pair.model->load();
    ASSERT_TRUE(pair.loaded());
    EXPECT_EQ(pair.model->state().kind, Kind::ready);
    EXPECT_EQ(pair.model->verdictText(), "Images are identical");
    ASSERT_TRUE(pair.model->leftMetadata());
    EXPECT_EQ(pair.model->leftMetadata()->pixelWidth, 120);
    EXPECT_EQ(pair.model->rightImage().pixelColor(5, 7), noise.pixelColor(5, 7));
}

// A file one of whose blocks declares far more than the file holds (a PNG text chunk of 1.9 GB …)
// beside a small PNG, on either side: an image that does not decode, reported as such, or, cut
// short before its first frame, a file that is no image; no preview either.
TEST(ImageDiffViewModel, AFileWhoseBlocksRunPastItsEndIsReportedWithoutBeingRead)
{
    TempFolder files;
    const QString small = writePng(files, "small.png", filled(16, 16, Qt::darkGreen));
    for (const images::HeaderLie& lie : images::headerLies()) {
        SCOPED_TRACE(lie.name);
        const QString path = files.write(QString::fromLatin1(lie.name), lie.bytes);
        for (const bool onLeft : { true, false }) {
            ImageDiffViewModel::LoadOutcome outcome;
            const long peakKiB = tavlon::testing::residentPeakIncreaseKiB([&] {
                outcome = onLeft ? ImageDiffViewModel::decodePair(path, small) : ImageDiffViewModel::decodePair(small, path);
            });
            ASSERT_GE(peakKiB, 0) << "the peak could not be measured";
            EXPECT_LT(peakKiB, 100 * 1024) << "a declared length was allocated";
            if (lie.isImage) {
                EXPECT_EQ(outcome.kind, ImageDiffViewModel::LoadOutcome::Kind::failed);
                EXPECT_EQ(outcome.message, QStringLiteral("One of the images couldn\u2019t be decoded."));
            } else {
                EXPECT_EQ(outcome.kind, ImageDiffViewModel::LoadOutcome::Kind::mismatch);
                EXPECT_EQ(outcome.imageOnLeft, !onLeft);
            }
        }
        EXPECT_FALSE(ImageDiffViewModel::decodePreview(path, path));
    }
}

// A preview is made only for a large pair, at one reduction for both sides, each carrying the
// reduction as its device pixel ratio so it covers its full image's size; none for a small pair or
// a file that does not decode.
TEST(ImageDiffViewModel, PreviewsOfLargePairs)
{
    TempFolder files;
    const QString wide = writePng(files, "wide.png", filled(2400, 1800, QColor(250, 10, 10)));
    const QString square = writePng(files, "square.png", filled(2000, 2000, QColor(10, 10, 250)));
    const std::optional<ImageDiffViewModel::Preview> preview = ImageDiffViewModel::decodePreview(wide, square);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->left.size(), QSize(1200, 900));
    EXPECT_EQ(preview->right.size(), QSize(1000, 1000));
    EXPECT_EQ(preview->left.devicePixelRatio(), 0.5);
    EXPECT_EQ(preview->left.deviceIndependentSize(), QSizeF(2400, 1800));
    EXPECT_EQ(preview->right.deviceIndependentSize(), QSizeF(2000, 2000));
    EXPECT_EQ(preview->left.pixelColor(600, 450), QColor(250, 10, 10));
    EXPECT_EQ(preview->right.pixelColor(999, 999), QColor(10, 10, 250));

    const QString small = writePng(files, "small.png", filled(1000, 1000, Qt::red));
    EXPECT_FALSE(ImageDiffViewModel::decodePreview(small, small));
    const QByteArray whole = files.read("wide.png");
    const QString cut = files.write("cut.png", whole.left(whole.size() / 2));
    EXPECT_FALSE(ImageDiffViewModel::decodePreview(cut, square));
    EXPECT_FALSE(ImageDiffViewModel::decodePreview(square, files.write("notes.txt", "words\n")));
}

// A load cancels the one before it, whose work stops at its next step; the newer load's work
// starts only once it has, and a load asked for while another waits replaces it.
TEST(ImageDiffViewModel, TheNewestLoadWinsOneLoadAtATime)
{
    TempFolder files;
    const QString a = writePng(files, "a.png", filled(4, 4, Qt::red));
    Model m(a, a);
    std::atomic<int> calls = 0;
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    std::atomic<bool> firstSawItsCancel = false;
    m.model->setDecoder([&](const QString&, const QString&, const CancelFlag& cancelled) {
        const int call = ++calls;
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        ImageDiffViewModel::LoadOutcome outcome;
        if (call == 1) {
            // A decode that looks at its flag between steps, and takes a moment to end its last one.
            for (int waited = 0; !cancelled->load() && waited < 10000; waited += 2)
                QThread::msleep(2);
            firstSawItsCancel = cancelled->load();
            QThread::msleep(30);
        }
        outcome.message = QStringLiteral("load %1").arg(call);
        --running;
        return outcome;
    });
    m.model->load();
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    m.model->load();
    m.model->load(); // replaces the one still waiting
    EXPECT_TRUE(m.model->isLoadUnderway());
    ASSERT_TRUE(waitUntil([&] { return m.model->state().kind == Kind::failed; }));
    EXPECT_EQ(m.model->state().message, "load 2");
    EXPECT_FALSE(m.model->isLoadUnderway());
    EXPECT_TRUE(firstSawItsCancel);
    EXPECT_EQ(mostAtOnce, 1);
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m.model->state().message, "load 2");
}

TEST(ImageDiffViewModel, TooLargeIsRefusedBeforeDecoding)
{
    TempFolder files;
    // 12000 × 9000 = 108,000,000 canvas pixels: above the cap. Written sparsely: one row of data.
    QImage wide(12000, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QImage tall(1, 9000, QImage::Format_RGB32);
    tall.fill(Qt::white);
    Model m(writePng(files, "wide.png", wide), writePng(files, "tall.png", tall));
    m.model->load();
    ASSERT_TRUE(m.loaded());
    // Each image is small; the canvas they share is not.
    EXPECT_EQ(m.model->state().message,
        QStringLiteral("The images are too large to compare: 12000 \u00d7 1 and 1 \u00d7 9000 pixels, together "
                       "12000 \u00d7 9000. At most 100 million pixels (10000 \u00d7 10000) are compared."));
}

TEST(ImageDiffViewModel, SwapSamplingAndCopying)
{
    TempFolder files;
    QImage left = filled(4, 4, QColor(30, 144, 255));
    QImage right = filled(2, 2, QColor(30, 144, 250));
    Model m(writePng(files, "l.png", left), writePng(files, "r.png", right));
    m.model->setShowsInspector(true);
    m.model->load();
    ASSERT_TRUE(m.loaded());
    ASSERT_EQ(m.model->state().kind, Kind::ready);
    EXPECT_EQ(m.model->verdictText(), "Images differ");
    EXPECT_EQ(m.model->dimensionNote(), "4 \u00d7 4 \u2192 2 \u00d7 2");

    const QSizeF view(40, 40), image(4, 4); // fit scale 10
    m.model->hover(QPointF(5, 5), PixelSample::Side::a, view, image);
    ASSERT_TRUE(m.model->sample());
    EXPECT_EQ(m.model->sample()->x, 0);
    EXPECT_TRUE(m.model->copyHoveredValue());
    EXPECT_EQ(m.clipboard.back(), "#1E90FF");
    EXPECT_EQ(m.model->copyNote(), "#1E90FF");
    // A pixel only the left covers: B has nothing to copy.
    m.model->hover(QPointF(35, 35), PixelSample::Side::b, view, image);
    EXPECT_FALSE(m.model->copyValue(PixelSample::Side::b));
    EXPECT_FALSE(m.model->sample(QPointF(-0.5, 3.2)));
    EXPECT_EQ(m.model->sample(QPointF(0.99, 0.99))->x, 0);
    m.model->hover(std::nullopt, std::nullopt, view, image);
    EXPECT_TRUE(m.model->isSampleStale());
    EXPECT_FALSE(m.model->copyHoveredValue());

    const auto leftMeta = m.model->leftMetadata();
    const auto ranges = m.model->diffResult()->leftRanges;
    m.model->swapSides();
    EXPECT_FALSE(m.model->sample());
    EXPECT_EQ(m.model->rightMetadata(), leftMeta);
    EXPECT_EQ(m.model->diffResult()->rightRanges, ranges);
    m.model->swapSides();
    EXPECT_EQ(m.model->leftMetadata(), leftMeta);
    EXPECT_EQ(m.model->diffResult()->leftRanges, ranges);
    EXPECT_EQ(m.model->leftRaster()->width, 4);

    m.model->setShowsInspector(false);
    EXPECT_FALSE(m.settings.showsPixelInspector());
}

TEST(ImageDiffViewModel, CopyNoteLastsFromTheLastCopy)
{
    TempFolder files;
    const QString a = writePng(files, "a.png", filled(2, 2, Qt::red));
    Model m(a, a);
    QElapsedTimer clock;
    clock.start();
    m.model->showCopyNote("one");
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 1000; }, 3000));
    m.model->showCopyNote("two");
    const qint64 second = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !m.model->copyNote(); }, 5000));
    EXPECT_GE(clock.elapsed() - second, ImageDiffViewModel::copyNoteMilliseconds - 50);
}

TEST(ImagePresets, ReadsLaunchArguments)
{
    const auto pan = [](const QString& text) { return ImagePresets::read({"app", "-tavlonImagePan", text}).pan; };
    EXPECT_EQ(pan("10,-20"), QSizeF(10, -20));
    EXPECT_FALSE(pan("10"));
    EXPECT_FALSE(pan("10,20,30"));
    EXPECT_FALSE(pan("10, 20"));
    EXPECT_EQ(pan("x,10,20"), QSizeF(10, 20));
    EXPECT_FALSE(pan("inf,3"));
    const auto split = [](const QString& text) { return ImagePresets::read({"app", "-tavlonImageSplit", text}).split; };
    EXPECT_EQ(split("5,-1"), (SplitLine {1, 3}));
    EXPECT_EQ(split("4,0"), (SplitLine {0, 0}));
    EXPECT_FALSE(split("nan,1"));
    const auto zoom = [](const QString& text) { return ImagePresets::read({"app", "-tavlonImageZoom", text}).zoom; };
    EXPECT_FALSE(zoom("0"));
    EXPECT_FALSE(zoom("-2"));
    EXPECT_FALSE(zoom("inf"));
    EXPECT_EQ(zoom("2.5"), 2.5);
    EXPECT_EQ(ImagePresets::read({"app", "-tavlonImageMode", "onion"}).mode, ImageViewMode::onion);
    EXPECT_FALSE(ImagePresets::read({"app", "-tavlonImageMode", "Onion"}).mode);

    TempFolder files;
    const QString a = writePng(files, "a.png", filled(2, 2, Qt::red));
    Model m(a, a, {"-tavlonImageMode", "onion"});
    EXPECT_EQ(m.model->viewMode(), ImageViewMode::onion);
    EXPECT_EQ(m.settings.imageViewMode(), ImageViewMode::twoUp); // a preset mode is never saved
    m.model->setViewMode(ImageViewMode::split);
    EXPECT_EQ(m.settings.imageViewMode(), ImageViewMode::split);
}

TEST(ImageDiffViewModel, ZoomAndPan)
{
    TempFolder files;
    const QString a = writePng(files, "a.png", filled(2, 2, Qt::red));
    Model m(a, a);
    ImageDiffViewModel& model = *m.model;
    model.zoomBy(60, 1.0); // scale 60
    model.zoomBy(1.25, 1.0);
    EXPECT_DOUBLE_EQ(model.zoom(), 64);
    model.zoomBy(1.25, 1.0);
    EXPECT_DOUBLE_EQ(model.zoom(), 64);
    model.zoomToFit();
    model.zoomToActualSize(0.5);
    EXPECT_DOUBLE_EQ(model.zoom(), 2);
    model.zoomToFit();
    model.setPan(QSizeF(10, -8));
    model.zoomBy(1.25, 1.0);
    EXPECT_EQ(model.pan(), QSizeF(12.5, -10));

    // Anchored zoom keeps the pixel under the anchor.
    model.zoomToFit();
    const QSizeF view(400, 300), image(200, 100);
    const QPointF anchor(130, 170);
    const QPointF before = model.imagePoint(anchor, view, image);
    model.zoomBy(2.0, anchor, view, image);
    const QPointF after = model.imagePoint(anchor, view, image);
    EXPECT_NEAR(before.x(), after.x(), 1e-9);
    EXPECT_NEAR(before.y(), after.y(), 1e-9);
    // Smart zoom there and back.
    model.zoomToFit();
    model.smartZoom(anchor, view, image);
    EXPECT_DOUBLE_EQ(model.displayedScale(view, image), 1.0);
    model.smartZoom(anchor, view, image);
    EXPECT_DOUBLE_EQ(model.zoom(), 1.0);
    // A fitted scale below the limit comes back as the limit.
    model.zoomToFit();
    const QSizeF huge(100000, 100000);
    model.smartZoom(anchor, view, huge);
    model.smartZoom(anchor, view, huge);
    EXPECT_DOUBLE_EQ(model.displayedScale(view, huge), ImageDiffViewModel::minimumScale);
}

TEST(SplitLine, Geometry)
{
    const QSizeF size(400, 300);
    for (const double t : {-0.5, 3.5, 7.5})
        EXPECT_EQ(SplitLine::point(t, size), QPointF(0, 150));
    EXPECT_EQ(SplitLine::point(4, size), QPointF(0, 0));
    EXPECT_EQ(SplitLine::point(std::nan(""), size), QPointF(0, 0));
    EXPECT_DOUBLE_EQ(SplitLine::keepApart(2.4, 2.5), 1.9999);
    EXPECT_DOUBLE_EQ(SplitLine::keepApart(2.5, 2.5), 3);
    EXPECT_DOUBLE_EQ(SplitLine::keepApart(2.6, 2.5), 3);
    EXPECT_DOUBLE_EQ(SplitLine::keepApart(1.95, 2.1), 1.9);
    const QList<QPointF> left = SplitLine::centred().region(0, size);
    const QList<QPointF> right = SplitLine::centred().region(1, size);
    EXPECT_TRUE(left.contains(QPointF(0, 0)) && left.contains(QPointF(0, 300)));
    EXPECT_TRUE(right.contains(QPointF(400, 0)) && right.contains(QPointF(400, 300)));
    const SplitLine diagonal {0, 2};
    EXPECT_TRUE(diagonal.region(1, size).contains(QPointF(400, 0)));
    EXPECT_TRUE(diagonal.region(0, size).contains(QPointF(0, 300)));
    EXPECT_DOUBLE_EQ(SplitLine::segmentDistance(QPointF(3, 4), QPointF(0, 0), QPointF(0, 0)), 5);
    EXPECT_DOUBLE_EQ(SplitLine::nearestPosition(QPointF(450, -10), size), 1);
}

// A load's work held on its worker while the user acts: a swap in that window, or the model
// closed. The held decode is the real one, so the outcome is what the files give.
TEST(ImageDiffViewModel, ASwapOrACloseWhileALoadIsHeld)
{
    TempFolder files;
    const QString wide = writePng(files, "wide.png", filled(6, 2, Qt::red));
    const QString tall = writePng(files, "tall.png", filled(2, 5, QColor(0, 0, 255, 128)));
    const QString text = files.write("notes.txt", "words\n");
    struct Held {
        std::atomic<bool> entered = false;
        std::atomic<bool> released = false;
        std::atomic<bool> ended = false;
    };
    const auto holding = [](const std::shared_ptr<Held>& held) {
        return [held](const QString& left, const QString& right, const CancelFlag& cancelled) {
            held->entered = true;
            while (!held->released)
                QThread::yieldCurrentThread();
            ImageDiffViewModel::LoadOutcome outcome = ImageDiffViewModel::decodePair(left, right, cancelled);
            held->ended = true;
            return outcome;
        };
    };

    // Swapped once or twice while the decode of the unswapped pair is held: what shows on each side
    // is the file that side names, as a fresh load of the displayed order gives it.
    for (int swaps : {1, 2}) {
        SCOPED_TRACE(swaps);
        Model m(wide, tall);
        auto held = std::make_shared<Held>();
        m.model->setDecoder(holding(held));
        m.model->load();
        ASSERT_TRUE(waitUntil([&] { return held->entered.load(); }));
        for (int i = 0; i < swaps; ++i)
            m.model->swapSides();
        held->released = true;
        ASSERT_TRUE(m.loaded());
        ASSERT_EQ(m.model->state().kind, Kind::ready);

        Model fresh(m.model->leftURL(), m.model->rightURL());
        fresh.model->load();
        ASSERT_TRUE(fresh.loaded());
        EXPECT_EQ(m.model->leftImage().size(), fresh.model->leftImage().size());
        EXPECT_EQ(m.model->rightImage().size(), fresh.model->rightImage().size());
        EXPECT_EQ(m.model->leftMetadata(), fresh.model->leftMetadata());
        EXPECT_EQ(m.model->rightMetadata(), fresh.model->rightMetadata());
        EXPECT_EQ(m.model->diffResult(), fresh.model->diffResult());
        EXPECT_EQ(m.model->leftRaster(), fresh.model->leftRaster());
        EXPECT_EQ(m.model->rightRaster(), fresh.model->rightRaster());
        EXPECT_EQ(m.model->dimensionNote(), fresh.model->dimensionNote());
    }

    // An image beside text, swapped while held: the mismatch names the side the image now shows on.
    {
        Model m(wide, text);
        auto held = std::make_shared<Held>();
        m.model->setDecoder(holding(held));
        m.model->load();
        ASSERT_TRUE(waitUntil([&] { return held->entered.load(); }));
        m.model->swapSides();
        held->released = true;
        ASSERT_TRUE(m.loaded());
        EXPECT_EQ(m.model->state(), (ImageDiffViewModel::State {Kind::mismatch, false, {}}));
        EXPECT_FALSE(m.model->leftMetadata());
        EXPECT_TRUE(m.model->rightMetadata());
    }

    // A preview made for the unswapped pair and delivered after a swap, the load still held: each
    // side previews the file it names.
    {
        Model m(wide, tall);
        auto held = std::make_shared<Held>();
        auto previewHeld = std::make_shared<Held>();
        m.model->setDecoder(holding(held));
        m.model->setPreviewer([previewHeld](const QString& left, const QString& right) {
            previewHeld->entered = true;
            while (!previewHeld->released)
                QThread::yieldCurrentThread();
            return std::optional(ImageDiffViewModel::Preview {QImage(left), QImage(right)});
        });
        m.model->load();
        ASSERT_TRUE(waitUntil([&] { return held->entered && previewHeld->entered; }));
        m.model->swapSides();
        previewHeld->released = true;
        ASSERT_TRUE(waitUntil([&] { return m.model->preview().has_value(); }));
        EXPECT_EQ(m.model->preview()->left.size(), QSize(2, 5));
        EXPECT_EQ(m.model->preview()->right.size(), QSize(6, 2));
        held->released = true;
        ASSERT_TRUE(m.loaded());
        EXPECT_EQ(m.model->leftImage().size(), QSize(2, 5));
    }

    // Closed while held: the decode ends unseen, nothing is delivered to the model that is gone.
    {
        auto held = std::make_shared<Held>();
        auto m = std::make_unique<Model>(wide, tall);
        m->model->setDecoder(holding(held));
        m->model->load();
        ASSERT_TRUE(waitUntil([&] { return held->entered.load(); }));
        m.reset();
        held->released = true;
        // The held work ends and anything it queued to the application finds no model.
        ASSERT_TRUE(waitUntil([&] { return held->ended.load(); }));
        QCoreApplication::processEvents();
    }
}

// A canvas past a million pixels makes its difference image in bands of rows across threads:
// every row equals the same row made alone, bands' edges included.
TEST(ImageDiffViewModel, ALargeDifferenceImageEqualsItsRowsMadeAlone)
{
    constexpr unsigned start = 1217; // the generator's start
    std::mt19937 random(start);
    const auto randomImage = [&random](int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 bits = random();
                const int alpha = (bits & 3) == 0 ? int(bits >> 24) : 255; // mostly opaque, as most images
                line[x] = qRgba(int(bits >> 2 & 0xff), int(bits >> 10 & 0xff), int(bits >> 18 & 0x3f) * 4, alpha);
            }
        }
        return image;
    };
    const int width = 1003, height = 1001;
    const ImagePixels::Raster left = raster(randomImage(width, height), width, height);
    const ImagePixels::Raster right = raster(randomImage(width - 6, height - 9), width, height);
    const QImage whole = ImageDiffViewModel::differenceImage(left, right);
    ASSERT_EQ(whole.size(), QSize(width, height));
    for (int y = 0; y < height; ++y) {
        const auto row = [&](const ImagePixels::Raster& of) {
            return ImagePixels::Raster {width, 1, of.width, y < of.height ? 1 : 0, of.canvas.copy(0, y, width, 1)};
        };
        const QImage alone = ImageDiffViewModel::differenceImage(row(left), row(right));
        ASSERT_EQ(alone.convertToFormat(whole.format()), whole.copy(0, y, width, 1))
            << "row " << y << " (generator's start " << start << ")";
    }
}
