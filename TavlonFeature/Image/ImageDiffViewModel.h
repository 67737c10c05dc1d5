#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Image/ImageMetadata.h"
#include "Image/ImagePixels.h"
#include "Image/ImagePresets.h"
#include "Settings/ImageViewMode.h"
#include "Image/SplitLine.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonSession.h"
#include "Support/BackgroundTask.h"
#include "Windows/CachedModels.h"

class QTimer;

namespace tavlon {

class DiffSettings;

// The model of one image comparison: it decodes both files off the main thread, compares their
// pixels, makes the difference image, and holds what every view of the window reads and changes:
// images, metadata, result, view mode, zoom and pan, onion opacity, split line, the pixel under
// the pointer and the note that confirms a copy. A newer load always wins over an older one.
//
// Changes are announced by changed(field), only when a value differs. Main thread only.
class ImageDiffViewModel : public QObject, public CachedImageModel {
    Q_OBJECT

public:
    enum class Field {
        state,
        isSwapped,
        images,
        metadata,
        differenceImage,
        diffResult,
        rasters,
        viewMode,
        zoom,
        pan,
        onionOpacity,
        splitLine,
        sample,
        isSampleStale,
        showsInspector,
        hoveredSide,
        copyNote,
        preview,
    };
    Q_ENUM(Field)

    struct State {
        enum class Kind { loading, ready, mismatch, failed };
        Kind kind = Kind::loading;
        bool imageOnLeft = false; // mismatch
        QString message;          // failed
        bool operator==(const State&) const = default;
    };

    // What one background decode gives.
    struct LoadOutcome {
        enum class Kind { ready, mismatch, failed };
        Kind kind = Kind::failed;
        bool imageOnLeft = false;
        QString message;
        QImage left;
        QImage right;
        std::optional<ImageMetadata> leftMetadata;
        std::optional<ImageMetadata> rightMetadata;
        QImage difference;
        std::optional<ImagePixels::DiffResult> diff;
        std::optional<std::pair<ImagePixels::Raster, ImagePixels::Raster>> rasters;
    };
    // Decodes a pair; a decoder stops early (its outcome is dropped) once `cancelled` is set.
    using Decoder = std::function<LoadOutcome(const QString& left, const QString& right, const CancelFlag& cancelled)>;

    // A quick look at a large pair while its full decoding runs: both images decoded at one
    // reduced size (readers that can decode at a smaller size do it for a fraction of the full
    // cost), each with a device pixel ratio of one over the reduction, so its device-independent
    // size is the full image's and it draws where the full image will.
    struct Preview {
        QImage left;
        QImage right;
        bool operator==(const Preview&) const = default;
    };
    using Previewer = std::function<std::optional<Preview>(const QString& left, const QString& right)>;
    // Pairs whose canvas has fewer pixels decode in full quickly enough: no preview is made.
    static constexpr qint64 previewMinimumPixels = 4'000'000;
    // A preview's longer side, in pixels, at most.
    static constexpr int previewLongestSide = 1600;

    // Scale limits of the relative zooms.
    static constexpr double minimumScale = 0.05;
    static constexpr double maximumScale = 64.0;
    static constexpr int copyNoteMilliseconds = 1400;

    ImageDiffViewModel(ComparisonSession session, DiffSettings& settings, QObject* parent = nullptr,
        const QStringList& arguments = defaultArguments());
    ~ImageDiffViewModel() override;

    // The background work, in full: detection, the size cap, decoding, analysis, difference
    // image and metadata. It stops between its steps once `cancelled` is set.
    static LoadOutcome decodePair(const QString& left, const QString& right, const CancelFlag& cancelled = {});
    // Per canvas pixel, in linear light: the difference blend of the two straight colours,
    // brightened by 1.4 stops, with the union of the alphas; symmetric.
    static QImage differenceImage(const ImagePixels::Raster& left, const ImagePixels::Raster& right);
    void setDecoder(Decoder decoder) { decoder_ = std::move(decoder); }
    // The preview of a pair of images we compare that is at least previewMinimumPixels large,
    // when both readers can decode at a reduced size; none otherwise. Safe on any thread.
    static std::optional<Preview> decodePreview(const QString& left, const QString& right);
    void setPreviewer(Previewer previewer) { previewer_ = std::move(previewer); }

    const ComparisonSession& session() const { return session_; }
    const QString& originalLeftURL() const { return originalLeft_; }
    const QString& originalRightURL() const { return originalRight_; }
    bool isSwapped() const { return isSwapped_; }
    const State& state() const { return state_; }
    const QImage& leftImage() const { return leftImage_; }
    const QImage& rightImage() const { return rightImage_; }
    // Only while loading, once it arrived before the full images; not made for the difference mode.
    const std::optional<Preview>& preview() const { return preview_; }
    const std::optional<ImageMetadata>& leftMetadata() const { return leftMetadata_; }
    const std::optional<ImageMetadata>& rightMetadata() const { return rightMetadata_; }
    // Held only while the difference mode shows (made in the background on entering it, dropped
    // on leaving it), so the other modes hold no third full-size image.
    const QImage& differenceImage() const { return differenceImage_; }
    bool isMakingDifference() const { return makingDifference_; }
    const std::optional<ImagePixels::DiffResult>& diffResult() const { return diffResult_; }
    const std::optional<ImagePixels::Raster>& leftRaster() const { return leftRaster_; }
    const std::optional<ImagePixels::Raster>& rightRaster() const { return rightRaster_; }
    ImageViewMode viewMode() const { return viewMode_; }
    double zoom() const { return zoom_; }
    QSizeF pan() const { return pan_; }
    double onionOpacity() const { return onionOpacity_; }
    const SplitLine& splitLine() const { return splitLine_; }
    const std::optional<PixelSample>& sample() const { return sample_; }
    bool isSampleStale() const { return isSampleStale_; }
    bool showsInspector() const { return showsInspector_; }
    std::optional<PixelSample::Side> hoveredSide() const { return hoveredSide_; }
    const std::optional<QString>& copyNote() const { return copyNote_; }
    DiffSettings& settings() const { return settings_; }

    // Starts loading, cancelling a load under way: its work stops at its next step, and the new
    // load's work starts once it has (one load's work at a time).
    void load();
    // From a call of load() until its outcome is applied.
    bool isLoadUnderway() const { return loadUnderway_; }
    void apply(const LoadOutcome& outcome);
    void swapSides();

    QString leftURL() const { return isSwapped_ ? originalRight_ : originalLeft_; }
    QString rightURL() const { return isSwapped_ ? originalLeft_ : originalRight_; }
    ComparisonLabels displayedLabels() const;
    QString leftName() const;
    QString rightName() const;
    std::optional<QString> captionText() const;
    bool dimensionsDiffer() const;
    std::optional<QString> dimensionNote() const;
    // "" unless ready; "Images are identical" or "Images differ".
    QString verdictText() const;
    bool hasRasters() const { return leftRaster_ && rightRaster_; }
    std::pair<std::optional<QString>, std::optional<QString>> colorSpaceNames() const;

    void setViewMode(ImageViewMode mode);
    void setShowsInspector(bool shows);
    void toggleInspector() { setShowsInspector(!showsInspector_); }
    void setOnionOpacity(double opacity);
    void setSplitLine(const SplitLine& line);
    void setPan(const QSizeF& pan);

    // View geometry for a view of `viewSize` points showing a reference image of `imageSize`
    // pixels: the fit scale, the displayed scale, the image's origin and a view point's pixel.
    static double fitScale(const QSizeF& viewSize, const QSizeF& imageSize);
    double displayedScale(const QSizeF& viewSize, const QSizeF& imageSize) const;
    QPointF imageOrigin(const QSizeF& viewSize, const QSizeF& imageSize) const;
    QPointF imagePoint(const QPointF& viewPoint, const QSizeF& viewSize, const QSizeF& imageSize) const;

    // Pointer tracking (only while the inspector shows and both rasters exist); an absent
    // position marks the sample stale.
    void hover(const std::optional<QPointF>& position, std::optional<PixelSample::Side> side, const QSizeF& viewSize,
        const QSizeF& imageSize);
    std::optional<PixelSample> sample(const QPointF& imagePoint) const;
    bool copyHoveredValue();
    bool copyValue(PixelSample::Side side);
    void copyBothValues();
    void copyCoordinates();
    void showCopyNote(const QString& text);

    // Zoom and pan.
    void zoomBy(double factor, double fitScale);
    void zoomBy(double factor, const QPointF& anchor, const QSizeF& viewSize, const QSizeF& imageSize);
    void smartZoom(const QPointF& anchor, const QSizeF& viewSize, const QSizeF& imageSize);
    void panBy(const QSizeF& delta);
    void zoomToFit();
    void zoomToActualSize(double fitScale);

    static QStringList defaultArguments();
    // Puts text on the clipboard; tests replace it.
    std::function<void(const QString&)> copyToClipboard;

signals:
    void changed(tavlon::ImageDiffViewModel::Field field);

private:
    template <class T> void assign(T& member, T value, Field field)
    {
        if (member == value)
            return;
        member = std::move(value);
        emit changed(field);
    }
    void anchoredZoom(double target, const QPointF& anchor, const QSizeF& viewSize, const QSizeF& imageSize);
    void putOnClipboard(const QString& text);
    // Makes the difference image when the difference mode shows and it is missing; drops it otherwise.
    void updateDifference();
    // Starts the load waiting in pendingLoad_ once no load's work runs.
    void startPendingLoad();

    ComparisonSession session_;
    DiffSettings& settings_;
    QString originalLeft_;
    QString originalRight_;
    bool isSwapped_ = false;
    State state_;
    QImage leftImage_;
    QImage rightImage_;
    std::optional<ImageMetadata> leftMetadata_;
    std::optional<ImageMetadata> rightMetadata_;
    QImage differenceImage_;
    std::optional<ImagePixels::DiffResult> diffResult_;
    std::optional<ImagePixels::Raster> leftRaster_;
    std::optional<ImagePixels::Raster> rightRaster_;
    ImageViewMode viewMode_ = ImageViewMode::twoUp;
    double zoom_ = 1.0;
    QSizeF pan_ {0, 0};
    double onionOpacity_ = 0.5;
    SplitLine splitLine_;
    std::optional<PixelSample> sample_;
    bool isSampleStale_ = false;
    bool showsInspector_ = false;
    std::optional<PixelSample::Side> hoveredSide_;
    std::optional<QString> copyNote_;
    QTimer* copyNoteTimer_ = nullptr;
    struct PendingLoad {
        Decoder decoder;
        QString left;
        QString right;
        bool wantsDifference = false;
        // Whether the sides were swapped when the load took its files: a swap made while it runs
        // exchanges its outcome's sides as it exchanged what showed.
        bool swapped = false;
    };
    BackgroundTaskSlot loadTask_;
    std::optional<PendingLoad> pendingLoad_;
    // Loads whose work has not ended on its worker, cancelled ones included.
    std::shared_ptr<std::atomic<int>> loadsRunning_ = std::make_shared<std::atomic<int>>(0);
    bool loadUnderway_ = false;
    BackgroundTaskSlot differenceTask_;
    BackgroundTaskSlot previewTask_;
    std::optional<Preview> preview_;
    Previewer previewer_;
    bool makingDifference_ = false;
    Decoder decoder_;
};

} // namespace tavlon
