#include "Image/ImageDiffViewModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QColorSpace>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "Git/GitPathBytes.h"
#include "Image/ImageComparison.h"
#include "Image/PixelDataBounds.h"
#include "Settings/DiffSettings.h"

namespace tavlon {
namespace {

using Kind = ImageDiffViewModel::State::Kind;

const std::array<float, 256>& linearTable()
{
    static const auto table = [] {
        std::array<float, 256> made {};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            made[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return made;
    }();
    return table;
}

// sRGB encoding of linear values 0…1 in 4096 steps.
constexpr int encodeSteps = 4096;
const std::array<unsigned char, encodeSteps + 1>& encodeTable()
{
    static const auto table = [] {
        std::array<unsigned char, encodeSteps + 1> made {};
        for (int i = 0; i <= encodeSteps; ++i) {
            const double l = double(i) / encodeSteps;
            const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
            made[i] = static_cast<unsigned char>(std::clamp(std::lround(c * 255.0), 0L, 255L));
        }
        return made;
    }();
    return table;
}

double clampScale(double scale)
{
    if (scale < ImageDiffViewModel::minimumScale)
        return ImageDiffViewModel::minimumScale;
    if (scale >= ImageDiffViewModel::maximumScale)
        return ImageDiffViewModel::maximumScale;
    return scale;
}

// The file's name as a caption shows it, on one line.
QString lastComponent(const QString& path) { return GitPathBytes::shown(QFileInfo(path).fileName()); }

// The threads that decode, compare and make difference images: not Qt's global pool. Their work
// waits on threads of its own and on the image conversions Qt spreads over the global pool; were
// it on that pool, two loads could hold every thread of it (two on a two-processor machine) while
// waiting for conversions queued behind them, and the window's painting, which uses the same pool,
// would wait with them.
QThreadPool* imagePool()
{
    static QThreadPool pool;
    static const bool prepared = [] {
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        pool.setObjectName(QStringLiteral("ImageComparison"));
        return true;
    }();
    Q_UNUSED(prepared);
    return &pool;
}

// Whether the image fills the canvas in 8-bit sRGB (or untagged): its raster then holds exactly
// its pixels, converted to the canvas format.
bool fillsInSrgb(const QImage& image, const QSize& canvas)
{
    const QColorSpace space = image.colorSpace();
    return image.size() == canvas && image.depth() <= 32 && (!space.isValid() || space == QColorSpace(QColorSpace::SRgb));
}

// Why two images are not compared: their sizes, the canvas they share when it is larger than
// either, and the limit: "The images are too large to compare: 16000 × 16000 and 16000 × 16000
// pixels. At most 100 million pixels (10000 × 10000) are compared."
QString tooLargeMessage(const QSize& left, const QSize& right)
{
    const auto dimensions = [](const QSize& size) {
        return QStringLiteral("%1 \u00d7 %2").arg(size.width()).arg(size.height());
    };
    const QSize canvas = left.expandedTo(right);
    QString message = QStringLiteral("The images are too large to compare: %1 and %2 pixels")
                          .arg(dimensions(left), dimensions(right));
    if (canvas != left && canvas != right)
        message += QStringLiteral(", together %1").arg(dimensions(canvas));
    const auto side = static_cast<int>(std::sqrt(double(ImageComparison::maximumCanvasPixels)));
    return message
        + QStringLiteral(". At most %1 million pixels (%2) are compared.")
              .arg(ImageComparison::maximumCanvasPixels / 1'000'000)
              .arg(dimensions(QSize(side, side)));
}

// The outcome of a pair decoded in one order, as the other order shows it: the sides' images,
// metadata, rasters and channel ranges exchanged, and a mismatch's image on the other side. The
// difference image is symmetric and stays.
void exchangeSides(ImageDiffViewModel::LoadOutcome& outcome)
{
    std::swap(outcome.left, outcome.right);
    std::swap(outcome.leftMetadata, outcome.rightMetadata);
    if (outcome.rasters)
        std::swap(outcome.rasters->first, outcome.rasters->second);
    if (outcome.diff)
        std::swap(outcome.diff->leftRanges, outcome.diff->rightRanges);
    if (outcome.kind == ImageDiffViewModel::LoadOutcome::Kind::mismatch)
        outcome.imageOnLeft = !outcome.imageOnLeft;
}

} // namespace

QStringList ImageDiffViewModel::defaultArguments()
{
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

ImageDiffViewModel::ImageDiffViewModel(
    ComparisonSession session, DiffSettings& settings, QObject* parent, const QStringList& arguments)
    : QObject(parent)
    , session_(std::move(session))
    , settings_(settings)
    , loadTask_(this, imagePool())
    , differenceTask_(this, imagePool())
    , previewTask_(this, imagePool())
    , previewer_(&ImageDiffViewModel::decodePreview)
    , decoder_(&ImageDiffViewModel::decodePair)
{
    std::tie(originalLeft_, originalRight_) = session_.request.sideURLs();
    const ImagePresets presets = ImagePresets::read(arguments);
    viewMode_ = presets.mode.value_or(settings_.imageViewMode());
    showsInspector_ = settings_.showsPixelInspector();
    zoom_ = presets.zoom.value_or(1.0);
    pan_ = presets.pan.value_or(QSizeF(0, 0));
    splitLine_ = presets.split.value_or(SplitLine::centred());
    copyNoteTimer_ = new QTimer(this);
    copyNoteTimer_->setSingleShot(true);
    copyNoteTimer_->setInterval(copyNoteMilliseconds);
    copyNoteTimer_->setTimerType(Qt::PreciseTimer); // a coarse timer may end the note early
    connect(copyNoteTimer_, &QTimer::timeout, this, [this] { assign(copyNote_, std::optional<QString>(), Field::copyNote); });
}

ImageDiffViewModel::~ImageDiffViewModel()
{
    loadTask_.cancel();
    differenceTask_.cancel();
    previewTask_.cancel();
}

// --- Loading -------------------------------------------------------------------------------------

ImageDiffViewModel::LoadOutcome ImageDiffViewModel::decodePair(
    const QString& left, const QString& right, const CancelFlag& cancelled)
{
    LoadOutcome outcome;
    // A newer load wants the pool and the memory: this one stops at the next step it reaches.
    const auto stopped = [&cancelled] { return cancelled && cancelled->load(); };
    // The canvas is checked from the headers before anything is decoded.
    const auto leftSize = ImagePixels::headerSize(left);
    const auto rightSize = ImagePixels::headerSize(right);
    const bool tooLarge = leftSize && rightSize
        && qint64(qMax(leftSize->width(), rightSize->width())) * qint64(qMax(leftSize->height(), rightSize->height()))
            > ImageComparison::maximumCanvasPixels;
    // A file whose whole first image decodes is an image: only a file that does not is asked
    // again, so an image pair is decoded once rather than once to classify it and once to show it.
    // The two sides decode side by side, the right one on a thread of its own, each reading its
    // file's metadata too. The pixels stay as decoded until both are in: which pixels differ is
    // decided on the decoded values, before the conversion for display.
    struct Decoded {
        std::optional<QImage> image;
        std::optional<ImageMetadata> metadata;
    };
    const auto decode = [](const QString& path) {
        Decoded decoded;
        decoded.image = ImagePixels::loadImage(path);
        if (decoded.image)
            decoded.metadata = ImageMetadata::read(path);
        return decoded;
    };
    Decoded leftDecoded;
    Decoded rightDecoded;
    if (stopped())
        return outcome;
    if (!tooLarge) {
        std::thread rightDecoder([&rightDecoded, &right, &decode] { rightDecoded = decode(right); });
        leftDecoded = decode(left);
        rightDecoder.join();
    }
    if (stopped())
        return outcome;
    std::optional<QImage>& leftImage = leftDecoded.image;
    std::optional<QImage>& rightImage = rightDecoded.image;
    const bool leftIs = leftImage || ImageComparison::isImage(left);
    const bool rightIs = rightImage || ImageComparison::isImage(right);
    if (!leftIs && !rightIs) {
        // A file with an image's header whose pixels do not decode opened this comparison (the
        // window decides from headers): it is reported as such, not as text.
        outcome.message = ImageComparison::looksLikeImage(left) || ImageComparison::looksLikeImage(right)
            ? QStringLiteral("One of the images couldn\u2019t be decoded.")
            : QStringLiteral("Neither file is an image.");
        return outcome;
    }
    if (leftIs != rightIs) {
        outcome.kind = LoadOutcome::Kind::mismatch;
        outcome.imageOnLeft = leftIs;
        (leftIs ? outcome.leftMetadata : outcome.rightMetadata) = ImageMetadata::read(leftIs ? left : right);
        return outcome;
    }
    if (tooLarge) {
        outcome.message = tooLargeMessage(*leftSize, *rightSize);
        return outcome;
    }
    if (!leftImage || !rightImage) {
        outcome.message = QStringLiteral("One of the images couldn\u2019t be decoded.");
        return outcome;
    }
    // An image that fills the shared canvas, in 8-bit sRGB (or untagged), shows exactly the
    // pixels of its raster: it is handed over unshared, converted in place, and shown from the
    // raster, so each side holds one full-size copy instead of two. Others (smaller than the
    // canvas, 16-bit, another colour space) are shown as decoded, as their rasters differ.
    const QSize canvas = leftImage->size().expandedTo(rightImage->size());
    const auto showsRaster = [&canvas](const QImage& image) { return fillsInSrgb(image, canvas); };
    const bool leftShowsRaster = showsRaster(*leftImage);
    const bool rightShowsRaster = showsRaster(*rightImage);
    if (!leftShowsRaster)
        outcome.left = *leftImage;
    if (!rightShowsRaster)
        outcome.right = *rightImage;
    if (stopped())
        return outcome;
    ImagePixels::Analysis analysis = ImagePixels::analyze(std::move(*leftImage), std::move(*rightImage));
    leftImage.reset();
    rightImage.reset();
    if (!analysis.rasters && (leftShowsRaster || rightShowsRaster)) {
        // No canvas could be made (out of memory): an image handed over is gone with it.
        outcome.message = QStringLiteral("One of the images couldn\u2019t be decoded.");
        return outcome;
    }
    outcome.kind = LoadOutcome::Kind::ready;
    if (leftShowsRaster)
        outcome.left = analysis.rasters->first.canvas;
    if (rightShowsRaster)
        outcome.right = analysis.rasters->second.canvas;
    outcome.diff = analysis.result;
    outcome.rasters = std::move(analysis.rasters);
    outcome.leftMetadata = std::move(leftDecoded.metadata);
    outcome.rightMetadata = std::move(rightDecoded.metadata);
    return outcome;
}

std::optional<ImageDiffViewModel::Preview> ImageDiffViewModel::decodePreview(const QString& left, const QString& right)
{
    const auto leftSize = ImagePixels::headerSize(left);
    const auto rightSize = ImagePixels::headerSize(right);
    if (!leftSize || !rightSize)
        return std::nullopt;
    const QSize canvas = leftSize->expandedTo(*rightSize);
    const qint64 pixels = qint64(canvas.width()) * canvas.height();
    if (pixels < previewMinimumPixels || pixels > ImageComparison::maximumCanvasPixels)
        return std::nullopt;
    // One reduction for both, so they line up at the top-left as the full images do.
    const double factor = std::ceil(double(qMax(canvas.width(), canvas.height())) / previewLongestSide);
    const auto reduced = [factor](const QString& path, const QSize& size) -> QImage {
        const QByteArray format = ImageComparison::rasterFormat(path);
        // Refused as the full decoding refuses it: a file that cannot hold what it claims is not read.
        if (format.isEmpty() || ImagePixels::statedPixelData(path, format, size) != ImagePixels::PixelData::held)
            return {};
        ImagePixels::limitReaderAllocations();
        QImageReader reader(path, format);
        reader.setAutoTransform(false);
        if (!reader.supportsOption(QImageIOHandler::ScaledSize))
            return {};
        const QSize target(qMax(1, qRound(size.width() / factor)), qMax(1, qRound(size.height() / factor)));
        reader.setScaledSize(target);
        QImage image = reader.read();
        if (image.isNull() || image.size() != target)
            return {};
        // Shown as the raster will be: in sRGB.
        const QColorSpace space = image.colorSpace();
        if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
            if (image.depth() > 32)
                image.convertTo(QImage::Format_RGBA64);
            else if (image.format() != QImage::Format_RGBA8888 && image.format() != QImage::Format_ARGB32)
                image.convertTo(QImage::Format_ARGB32);
            image.convertToColorSpace(QColorSpace::SRgb);
        }
        image.setDevicePixelRatio(1.0 / factor);
        return image;
    };
    QImage rightPreview;
    std::thread rightReader([&] { rightPreview = reduced(right, *rightSize); });
    QImage leftPreview = reduced(left, *leftSize);
    rightReader.join();
    if (leftPreview.isNull() || rightPreview.isNull())
        return std::nullopt;
    return Preview {leftPreview, rightPreview};
}

QImage ImageDiffViewModel::differenceImage(const ImagePixels::Raster& left, const ImagePixels::Raster& right)
{
    const int width = left.canvasWidth;
    const int height = left.canvasHeight;
    if (width <= 0 || height <= 0 || left.canvas.size() != right.canvas.size())
        return {};
    QImage result(width, height, QImage::Format_RGBA8888);
    if (result.isNull())
        return {};
    const auto& lin = linearTable();
    const auto& encode = encodeTable();
    const float gain = static_cast<float>(std::pow(2.0, 1.4));
    const auto rows = [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* l = left.canvas.constScanLine(y);
            const uchar* r = right.canvas.constScanLine(y);
            uchar* out = result.scanLine(y);
            for (int x = 0; x < width; ++x, l += 4, r += 4, out += 4) {
                const int la = l[3];
                const int ra = r[3];
                if (la == 255 && ra == 255) {
                    // Both opaque: encode(min(1, 2^1.4 · |lin(L) − lin(R)|)).
                    for (int c = 0; c < 3; ++c) {
                        const float e = std::min(1.0f, std::abs(lin[l[c]] - lin[r[c]]) * gain);
                        out[c] = encode[static_cast<int>(e * encodeSteps + 0.5f)];
                    }
                    out[3] = 255;
                    continue;
                }
                const float aL = la / 255.0f;
                const float aR = ra / 255.0f;
                const float aD = aL + aR - aL * aR;
                if (aD <= 0.0f) {
                    out[0] = out[1] = out[2] = out[3] = 0;
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    const float cL = lin[ImagePixels::unpremultiplied(l[c], la)] * aL;
                    const float cR = lin[ImagePixels::unpremultiplied(r[c], ra)] * aR;
                    const float d = cL + cR - 2.0f * std::min(aR * cL, aL * cR);
                    const float e = std::min(1.0f, d * gain / aD);
                    out[c] = encode[static_cast<int>(e * encodeSteps + 0.5f)];
                }
                out[3] = static_cast<uchar>(std::lround(aD * 255.0f));
            }
        }
    };
    // Rows across threads: the canvas can hold a hundred million pixels.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    if (qint64(width) * height < 1'000'000 || threads == 1) {
        rows(0, height);
        return result;
    }
    std::vector<std::thread> workers;
    const int band = (height + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
        const int first = t * band;
        const int last = std::min(height, first + band);
        if (first < last)
            workers.emplace_back(rows, first, last);
    }
    for (std::thread& worker : workers)
        worker.join();
    return result;
}

void ImageDiffViewModel::load()
{
    assign(state_, State {}, Field::state);
    const QString left = leftURL();
    const QString right = rightURL();
    Decoder decoder = decoder_;
    // The difference image is made with the load only when it is the first thing shown.
    const bool wantsDifference = viewMode_ == ImageViewMode::difference;
    // A large pair shows a preview while it decodes, unless the difference mode (which has none) shows.
    previewTask_.cancel();
    if (preview_) {
        preview_.reset();
        emit changed(Field::preview);
    }
    if (previewer_ && !wantsDifference) {
        previewTask_.start([previewer = previewer_, left, right](const CancelFlag&) { return previewer(left, right); },
            [this, swapped = isSwapped_](std::optional<Preview> preview) {
                if (!preview || state_.kind != Kind::loading || viewMode_ == ImageViewMode::difference)
                    return;
                if (swapped != isSwapped_)
                    std::swap(preview->left, preview->right);
                preview_ = std::move(preview);
                emit changed(Field::preview);
            });
    }
    // The older load's delivery is dropped at once and its work stops at its next step; this one
    // starts once that work has stopped.
    loadTask_.cancel();
    loadUnderway_ = true;
    pendingLoad_ = PendingLoad {decoder, left, right, wantsDifference, isSwapped_};
    startPendingLoad();
}

void ImageDiffViewModel::startPendingLoad()
{
    // One load's work at a time: two pairs decoded side by side would hold twice the memory and
    // the pool threads, for a result only one of them delivers.
    if (!pendingLoad_ || loadsRunning_->load() > 0)
        return;
    PendingLoad next = std::move(*pendingLoad_);
    pendingLoad_.reset();
    const bool swapped = next.swapped;
    loadsRunning_->fetch_add(1);
    loadTask_.start(
        [next = std::move(next), running = loadsRunning_, model = QPointer<ImageDiffViewModel>(this)](
            const CancelFlag& cancelled) {
            LoadOutcome outcome = next.decoder(next.left, next.right, cancelled);
            if (!cancelled->load() && next.wantsDifference && outcome.kind == LoadOutcome::Kind::ready
                && outcome.rasters && outcome.difference.isNull())
                outcome.difference = differenceImage(outcome.rasters->first, outcome.rasters->second);
            if (cancelled->load())
                outcome = {}; // freed before the next load starts
            // Told before the outcome is delivered (both are queued in this order): a load that
            // waited for this one starts.
            running->fetch_sub(1);
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application,
                    [model] {
                        if (model)
                            model->startPendingLoad();
                    },
                    Qt::QueuedConnection);
            return outcome;
        },
        [this, swapped](LoadOutcome outcome) {
            // Decoded in the order shown when the load began; shown in the order shown now.
            if (swapped != isSwapped_)
                exchangeSides(outcome);
            apply(outcome);
        });
}

void ImageDiffViewModel::updateDifference()
{
    if (viewMode_ != ImageViewMode::difference) {
        differenceTask_.cancel();
        makingDifference_ = false;
        differenceImage_ = QImage();
        return;
    }
    if (!differenceImage_.isNull() || makingDifference_ || !leftRaster_ || !rightRaster_)
        return;
    makingDifference_ = true;
    differenceTask_.start(
        [left = *leftRaster_, right = *rightRaster_](const CancelFlag&) { return differenceImage(left, right); },
        [this](QImage image) {
            makingDifference_ = false;
            differenceImage_ = std::move(image);
            emit changed(Field::differenceImage);
        });
}

void ImageDiffViewModel::apply(const LoadOutcome& outcome)
{
    loadUnderway_ = false;
    // The outcome replaces the preview; the changes announced below rebuild what showed it.
    previewTask_.cancel();
    preview_.reset();
    switch (outcome.kind) {
    case LoadOutcome::Kind::ready:
        leftImage_ = outcome.left;
        rightImage_ = outcome.right;
        emit changed(Field::images);
        leftMetadata_ = outcome.leftMetadata;
        rightMetadata_ = outcome.rightMetadata;
        emit changed(Field::metadata);
        differenceTask_.cancel();
        makingDifference_ = false;
        differenceImage_ = outcome.difference;
        if (outcome.rasters) {
            leftRaster_ = outcome.rasters->first;
            rightRaster_ = outcome.rasters->second;
        } else {
            leftRaster_.reset();
            rightRaster_.reset();
        }
        updateDifference();
        emit changed(Field::differenceImage);
        diffResult_ = outcome.diff;
        emit changed(Field::diffResult);
        emit changed(Field::rasters);
        assign(state_, State {Kind::ready, false, {}}, Field::state);
        break;
    case LoadOutcome::Kind::mismatch:
        (outcome.imageOnLeft ? leftMetadata_ : rightMetadata_) = outcome.imageOnLeft ? outcome.leftMetadata : outcome.rightMetadata;
        emit changed(Field::metadata);
        assign(state_, State {Kind::mismatch, outcome.imageOnLeft, {}}, Field::state);
        break;
    case LoadOutcome::Kind::failed: assign(state_, State {Kind::failed, false, outcome.message}, Field::state); break;
    }
}

void ImageDiffViewModel::swapSides()
{
    isSwapped_ = !isSwapped_;
    emit changed(Field::isSwapped);
    std::swap(leftImage_, rightImage_);
    if (preview_)
        std::swap(preview_->left, preview_->right);
    emit changed(Field::images);
    std::swap(leftMetadata_, rightMetadata_);
    emit changed(Field::metadata);
    std::swap(leftRaster_, rightRaster_);
    emit changed(Field::rasters);
    if (diffResult_) {
        std::swap(diffResult_->leftRanges, diffResult_->rightRanges);
        emit changed(Field::diffResult);
    }
    assign(sample_, std::optional<PixelSample>(), Field::sample);
}

// --- Names and captions -------------------------------------------------------------------------

ComparisonLabels ImageDiffViewModel::displayedLabels() const
{
    if (!isSwapped_)
        return session_.labels;
    return ComparisonLabels::make(session_.labels.right, session_.labels.left, session_.labels.title);
}

QString ImageDiffViewModel::leftName() const { return displayedLabels().left.value_or(lastComponent(leftURL())); }
QString ImageDiffViewModel::rightName() const { return displayedLabels().right.value_or(lastComponent(rightURL())); }

std::optional<QString> ImageDiffViewModel::captionText() const
{
    const ComparisonLabels labels = displayedLabels();
    if (!session_.customName && session_.labels.title && session_.request.prefersLabelTitle())
        return labels.sideSummary();
    return labels.summary();
}

bool ImageDiffViewModel::dimensionsDiffer() const
{
    return leftMetadata_ && rightMetadata_
        && (leftMetadata_->pixelWidth != rightMetadata_->pixelWidth
            || leftMetadata_->pixelHeight != rightMetadata_->pixelHeight);
}

std::optional<QString> ImageDiffViewModel::dimensionNote() const
{
    if (!dimensionsDiffer())
        return std::nullopt;
    return leftMetadata_->dimensionsText() + QStringLiteral(" \u2192 ") + rightMetadata_->dimensionsText();
}

QString ImageDiffViewModel::verdictText() const
{
    if (state_.kind != Kind::ready)
        return {};
    return diffResult_ && diffResult_->identical ? QStringLiteral("Images are identical") : QStringLiteral("Images differ");
}

std::pair<std::optional<QString>, std::optional<QString>> ImageDiffViewModel::colorSpaceNames() const
{
    return {leftMetadata_ ? leftMetadata_->colorSpaceName : std::nullopt,
        rightMetadata_ ? rightMetadata_->colorSpaceName : std::nullopt};
}

// --- Persisted and plain settings ----------------------------------------------------------------

void ImageDiffViewModel::setViewMode(ImageViewMode mode)
{
    if (viewMode_ == mode)
        return;
    viewMode_ = mode;
    updateDifference(); // before the views rebuild, so they know a difference image is coming
    if (mode == ImageViewMode::difference && preview_)
        preview_.reset(); // the difference mode has none; the next rebuild shows progress
    emit changed(Field::viewMode);
    settings_.setImageViewMode(mode);
}

void ImageDiffViewModel::setShowsInspector(bool shows)
{
    if (showsInspector_ == shows)
        return;
    assign(showsInspector_, shows, Field::showsInspector);
    settings_.setShowsPixelInspector(shows);
    if (!shows)
        assign(sample_, std::optional<PixelSample>(), Field::sample);
}

void ImageDiffViewModel::setOnionOpacity(double opacity) { assign(onionOpacity_, opacity, Field::onionOpacity); }
void ImageDiffViewModel::setSplitLine(const SplitLine& line) { assign(splitLine_, line, Field::splitLine); }
void ImageDiffViewModel::setPan(const QSizeF& pan) { assign(pan_, pan, Field::pan); }

// --- Geometry -----------------------------------------------------------------------------------

double ImageDiffViewModel::fitScale(const QSizeF& view, const QSizeF& image)
{
    if (view.width() > 0 && view.height() > 0 && image.width() > 0 && image.height() > 0)
        return std::min(view.width() / image.width(), view.height() / image.height());
    return 1.0;
}

double ImageDiffViewModel::displayedScale(const QSizeF& view, const QSizeF& image) const
{
    return zoom_ * fitScale(view, image);
}

QPointF ImageDiffViewModel::imageOrigin(const QSizeF& view, const QSizeF& image) const
{
    const double scale = displayedScale(view, image);
    return {view.width() / 2 + pan_.width() - image.width() * scale / 2,
        view.height() / 2 + pan_.height() - image.height() * scale / 2};
}

QPointF ImageDiffViewModel::imagePoint(const QPointF& point, const QSizeF& view, const QSizeF& image) const
{
    const double scale = displayedScale(view, image);
    if (!(scale > 0))
        return {0, 0};
    return (point - imageOrigin(view, image)) / scale;
}

// --- Pointer and copying ------------------------------------------------------------------------

void ImageDiffViewModel::hover(const std::optional<QPointF>& position, std::optional<PixelSample::Side> side,
    const QSizeF& viewSize, const QSizeF& imageSize)
{
    if (!showsInspector_ || !hasRasters())
        return;
    assign(hoveredSide_, side, Field::hoveredSide);
    if (!position) {
        assign(isSampleStale_, true, Field::isSampleStale);
        return;
    }
    const std::optional<PixelSample> found = sample(imagePoint(*position, viewSize, imageSize));
    if (!found) {
        assign(isSampleStale_, true, Field::isSampleStale);
        return;
    }
    assign(sample_, found, Field::sample);
    assign(isSampleStale_, false, Field::isSampleStale);
}

std::optional<PixelSample> ImageDiffViewModel::sample(const QPointF& point) const
{
    if (!hasRasters() || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    const double fx = std::floor(point.x());
    const double fy = std::floor(point.y());
    if (fx < 0 || fy < 0 || fx >= leftRaster_->canvasWidth || fy >= leftRaster_->canvasHeight)
        return std::nullopt;
    const int x = static_cast<int>(fx);
    const int y = static_cast<int>(fy);
    return PixelSample {x, y, leftRaster_->pixel(x, y), rightRaster_->pixel(x, y)};
}

void ImageDiffViewModel::putOnClipboard(const QString& text)
{
    if (copyToClipboard)
        copyToClipboard(text);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

bool ImageDiffViewModel::copyValue(PixelSample::Side side)
{
    if (!sample_)
        return false;
    const std::optional<QString> text = sample_->text(side, settings_.pixelCopyFormat());
    if (!text)
        return false;
    putOnClipboard(*text);
    showCopyNote(*text);
    return true;
}

void ImageDiffViewModel::copyBothValues()
{
    if (!sample_)
        return;
    const std::optional<QString> text = sample_->copyText(settings_.pixelCopyFormat());
    if (!text)
        return;
    putOnClipboard(*text);
    showCopyNote(*text);
}

void ImageDiffViewModel::copyCoordinates()
{
    if (!sample_)
        return;
    const QString text = sample_->coordinatesText();
    putOnClipboard(text);
    showCopyNote(text);
}

bool ImageDiffViewModel::copyHoveredValue()
{
    if (!showsInspector_ || !hasRasters() || isSampleStale_)
        return false;
    return copyValue(hoveredSide_.value_or(PixelSample::Side::a));
}

void ImageDiffViewModel::showCopyNote(const QString& text)
{
    assign(copyNote_, std::optional<QString>(text), Field::copyNote);
    copyNoteTimer_->start(); // a second copy restarts the full time
}

// --- Zoom and pan -------------------------------------------------------------------------------

void ImageDiffViewModel::zoomBy(double factor, double fit)
{
    if (!(fit > 0))
        return;
    const double current = zoom_ * fit;
    const double next = clampScale(factor * current);
    if (next == current || !std::isfinite(next))
        return;
    setPan(QSizeF(pan_.width() * next / current, pan_.height() * next / current));
    assign(zoom_, next / fit, Field::zoom);
}

void ImageDiffViewModel::anchoredZoom(double target, const QPointF& anchor, const QSizeF& view, const QSizeF& image)
{
    const double fit = fitScale(view, image);
    const double current = zoom_ * fit;
    const QPointF q = current > 0 ? imagePoint(anchor, view, image) : QPointF(0, 0);
    const QPointF pan = anchor - q * target - QPointF(view.width() / 2, view.height() / 2)
        + QPointF(image.width(), image.height()) * target / 2;
    setPan(QSizeF(pan.x(), pan.y()));
    assign(zoom_, target / fit, Field::zoom);
}

void ImageDiffViewModel::zoomBy(double factor, const QPointF& anchor, const QSizeF& view, const QSizeF& image)
{
    const double fit = fitScale(view, image);
    if (!(fit > 0))
        return;
    const double current = zoom_ * fit;
    const double next = clampScale(factor * current);
    if (next == current || !std::isfinite(next))
        return;
    anchoredZoom(next, anchor, view, image);
}

void ImageDiffViewModel::smartZoom(const QPointF& anchor, const QSizeF& view, const QSizeF& image)
{
    const double fit = fitScale(view, image);
    if (!(fit > 0))
        return;
    const double current = zoom_ * fit;
    const double target = std::abs(current - fit) < 0.001 ? 1.0 : clampScale(fit);
    anchoredZoom(target, anchor, view, image);
}

void ImageDiffViewModel::panBy(const QSizeF& delta) { setPan(pan_ + delta); }

void ImageDiffViewModel::zoomToFit()
{
    assign(zoom_, 1.0, Field::zoom);
    setPan(QSizeF(0, 0));
}

void ImageDiffViewModel::zoomToActualSize(double fit)
{
    if (!(fit > 0))
        return;
    assign(zoom_, 1.0 / fit, Field::zoom);
    setPan(QSizeF(0, 0));
}

} // namespace tavlon
