// Measures the image comparison on two 8000 × 8000 PNGs: reading the header and metadata,
// decoding, rasterising and comparing, the difference image, a sample under the pointer, one
// frame of each view mode at fit and at 8×, and pointer moves with the pixel inspector shown.
// Runs offscreen; the images are made once under the temporary folder.
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "Image/CanvasInteractionView.h"
#include "Image/ImageCanvas.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/ImageMetadata.h"
#include "Image/ImagePyramid.h"
#include "Image/ImagePixels.h"
#include "Image/PixelInspectorView.h"
#include "Image/SplitImageCanvas.h"
#include "Settings/DiffSettings.h"
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

// Width and height of both images: 64 million pixels, or 256 MB for each one held at 4 bytes a
// pixel.
constexpr int edge = 8000;

struct Files {
    QTemporaryDir dir;
    // The paths are built from dir, so dir has to stay declared above them.
    QString left = dir.filePath("left.png");
    QString right = dir.filePath("right.png");
    Files()
    {
        QImage image(edge, edge, QImage::Format_RGB32);
        for (int y = 0; y < edge; ++y) {
            // RGB32 stores each pixel as a QRgb, which makes this cast valid and lets the loop
            // write whole rows without a call per pixel.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < edge; ++x)
                line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
        }
        image.save(left, "png", 10);
        // The left file is already saved, so the red block goes into the right one only. It covers
        // 200 × 100 = 20,000 pixels, and all of them differ: where the pattern has red 255 and
        // green 0, its blue is 255, never 0.
        for (int y = 3000; y < 3100; ++y)
            for (int x = 5000; x < 5200; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        image.save(right, "png", 10);
    }
};
Files& files()
{
    // Made on the first call and kept until the program ends, when the temporary folder goes too.
    // decoded() and loaded() both reach the files through here, so whichever benchmark runs first
    // creates them.
    static Files made;
    return made;
}

struct Decoded {
    // The loaded result is dereferenced without a check, so both files must exist and decode.
    QImage left = *ImagePixels::loadImage(files().left);
    QImage right = *ImagePixels::loadImage(files().right);
};
Decoded& decoded()
{
    static Decoded made;
    return made;
}

void BM_ImageHeaderAndMetadata(benchmark::State& state)
{
    // Called for its side effect: the PNGs are made here and not inside the first timed iteration.
    files();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageMetadata::read(files().left));
}
BENCHMARK(BM_ImageHeaderAndMetadata)->Unit(benchmark::kMillisecond);

void BM_ImageDecode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ImagePixels::loadImage(files().left));
}
BENCHMARK(BM_ImageDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImageRasterizeAndAnalyze(benchmark::State& state)
{
    // Decodes both images ahead of the loop, so only the analysis is timed.
    decoded();
    for (auto _ : state) {
        const ImagePixels::Analysis analysis = ImagePixels::analyze(decoded().left, decoded().right);
        benchmark::DoNotOptimize(analysis.result.differingPixels);
    }
}
BENCHMARK(BM_ImageRasterizeAndAnalyze)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImageDifference(benchmark::State& state)
{
    // The analysis stays outside the loop and must outlive it, because the loop reads the two
    // rasters it holds.
    const ImagePixels::Analysis analysis = ImagePixels::analyze(decoded().left, decoded().right);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageDiffViewModel::differenceImage(analysis.rasters->first, analysis.rasters->second));
}
BENCHMARK(BM_ImageDifference)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Loaded {
    QTemporaryDir dir;
    DiffSettings settings {dir.filePath("settings.json"), std::nullopt};
    std::unique_ptr<ImageDiffViewModel> model;
    Loaded()
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(files().left, files().right);
        model = std::make_unique<ImageDiffViewModel>(session, settings, nullptr, QStringList {"bench"});
        // Decoding and applying run one after the other on this thread, so the model has its
        // images as soon as the constructor returns.
        model->apply(ImageDiffViewModel::decodePair(files().left, files().right));
        model->setShowsInspector(true);
    }
};
// One model serves the sample, frame, pyramid and pointer benchmarks. Its zoom carries over from
// one to the next, so a benchmark that changes it has to put it back.
Loaded& loaded()
{
    static Loaded made;
    return made;
}

void BM_ImageSampleUnderPointer(benchmark::State& state)
{
    ImageDiffViewModel& model = *loaded().model;
    const QSizeF view(1600, 1000), image(edge, edge);
    int x = 0;
    for (auto _ : state) {
        // The pointer moves on by one each time, from x = 300 to 999 and round again, so no two
        // calls in a row ask for the same point. The sample is then read without a check, so the
        // point must lie where hover() yields one.
        model.hover(QPointF(300 + (x++ % 700), 400), PixelSample::Side::a, view, image);
        benchmark::DoNotOptimize(model.sample()->deltaE());
    }
}
BENCHMARK(BM_ImageSampleUnderPointer)->Unit(benchmark::kMicrosecond);

void frame(benchmark::State& state, ImageViewMode mode, double zoom)
{
    ImageDiffViewModel& model = *loaded().model;
    // Starts from a known zoom, whatever ran before on the shared model. With a zoom of 1 the view
    // stays at fit; otherwise it is enlarged from the fit scale for this view size.
    model.zoomToFit();
    if (zoom > 1)
        model.zoomBy(zoom, ImageDiffViewModel::fitScale(QSizeF(1600, 1000), QSizeF(edge, edge)));
    std::unique_ptr<QWidget> canvas;
    if (mode == ImageViewMode::split) {
        canvas = std::make_unique<SplitImageCanvas>(model, model.leftImage(), model.rightImage(), QSizeF(edge, edge));
    } else {
        // The layers decide what is painted: the difference image, or the left image with the
        // right at half opacity over it for onion. Any other mode, two-up included, gets the left
        // image alone, so its figure is for one canvas and not a pair.
        auto image = std::make_unique<ImageCanvas>(model, QSizeF(edge, edge), std::nullopt);
        if (mode == ImageViewMode::difference)
            // The model holds a difference image only while its own mode is the difference.
            image->setLayers({{ImageDiffViewModel::differenceImage(*model.leftRaster(), *model.rightRaster()), 1.0}});
        else if (mode == ImageViewMode::onion)
            image->setLayers({{model.leftImage(), 1.0}, {model.rightImage(), 0.5}});
        else
            image->setLayers({{model.leftImage(), 1.0}});
        // Frames are timed once the pyramids are there, as after the first moments of a load.
        QElapsedTimer waited;
        waited.start();
        // Events have to run while waiting, since a plain sleep would block anything delivered to
        // this thread. The wait ends after 60 seconds even without pyramids, and the frames are
        // then timed as they are.
        while (!image->hasPyramids() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        canvas = std::move(image);
    }
    // The canvas and the target share one size, which is also the view size given to fitScale
    // above.
    canvas->resize(1600, 1000);
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        canvas->render(&target);
    // Leaves the shared model at fit for the next benchmark.
    model.zoomToFit();
}
void BM_ImageFrameTwoUpFit(benchmark::State& s) { frame(s, ImageViewMode::twoUp, 1); }
void BM_ImageFrameTwoUp8x(benchmark::State& s) { frame(s, ImageViewMode::twoUp, 8); }
void BM_ImageFrameDifferenceFit(benchmark::State& s) { frame(s, ImageViewMode::difference, 1); }
void BM_ImageFrameOnionFit(benchmark::State& s) { frame(s, ImageViewMode::onion, 1); }
void BM_ImageFrameOnion8x(benchmark::State& s) { frame(s, ImageViewMode::onion, 8); }
void BM_ImageFrameSplitFit(benchmark::State& s) { frame(s, ImageViewMode::split, 1); }
void BM_ImageFrameSplit8x(benchmark::State& s) { frame(s, ImageViewMode::split, 8); }
BENCHMARK(BM_ImageFrameTwoUpFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFrameTwoUp8x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFrameDifferenceFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFrameOnionFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFrameOnion8x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFrameSplitFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageFrameSplit8x)->Unit(benchmark::kMillisecond);

// Building the half-size levels of one image (off the main thread in the application).
void BM_ImagePyramidBuild(benchmark::State& state)
{
    const QImage& image = loaded().model->leftImage();
    // The pyramid is a temporary, so freeing its levels is timed along with building them.
    for (auto _ : state)
        benchmark::DoNotOptimize(ImagePyramid(image).levels().size());
}
BENCHMARK(BM_ImagePyramidBuild)->Unit(benchmark::kMillisecond);

void BM_ImageInspectorPointerMove(benchmark::State& state)
{
    ImageDiffViewModel& model = *loaded().model;
    ImageCanvas canvas(model, QSizeF(edge, edge), PixelSample::Side::a);
    canvas.resize(1600, 1000);
    // Declared after the canvas it is given, so it is destroyed first.
    PixelInspectorView inspector(model, &canvas);
    canvas.show();
    // Switched off before any move is sent, because an offscreen window need not be the active
    // one.
    canvas.interaction()->requiresActiveWindow = false;
    QApplication::processEvents();
    int x = 0;
    for (auto _ : state) {
        // The same point serves as local and global position, and no button is held, so this is a
        // plain hover.
        const QPointF point(300 + (x++ % 700), 400);
        QMouseEvent move(QEvent::MouseMove, point, point, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent returns only once the event has been handled, so the handling is timed. No
        // event loop runs in here, so repaints that are merely scheduled stay out of the figure.
        QApplication::sendEvent(canvas.interaction(), &move);
    }
}
// 1,000 moves take the pointer once through its 700 positions and then through the first 300
// again.
BENCHMARK(BM_ImageInspectorPointerMove)->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
