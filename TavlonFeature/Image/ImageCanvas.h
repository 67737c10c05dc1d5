#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Image/PixelValue.h"
#include "Support/BackgroundTask.h"

namespace tavlon {

class CanvasInteractionView;
class ImageDiffViewModel;
class ImagePyramid;
class Minimap;

// The surface of the two-up, difference and onion views: images stacked with their opacities
// over the checkerboard, scaled by the model's zoom times the canvas's fit scale and moved by its
// pan, smaller images at the top-left of the image rectangle. Pixels are sharp above scale 1 and
// smoothed at or below it, from the image's half-size pyramid once built (below one half); only the
// visible part of each image is drawn. The interaction surface
// over it drives the model; the minimap sits at the top right.
class ImageCanvas : public QWidget {
    Q_OBJECT

public:
    struct Layer {
        QImage image;
        double opacity = 1.0;
    };

    ImageCanvas(ImageDiffViewModel& model, QSizeF referenceSize, std::optional<PixelSample::Side> side,
        QWidget* parent = nullptr);

    void setLayers(QList<Layer> layers);
    const QList<Layer>& layers() const { return layers_; }
    void setLayerOpacity(int index, double opacity);
    // True once every layer's pyramid is there to draw reductions from.
    bool hasPyramids() const;
    // Receives the fit scale when first shown and at every size change.
    std::function<void(double)> onFitScale;

    double fitScale() const;
    // Where the reference image lies in the canvas.
    QRectF imageRect() const;
    CanvasInteractionView* interaction() const { return interaction_; }
    Minimap* minimap() const { return minimap_; }

    // Draws one image of the stack at the canvas geometry, only its visible part; at scales at or
    // below one half from the pyramid's nearest larger level when there is one.
    static void drawLayer(QPainter& painter, const QImage& image, const QPointF& origin, double scale,
        const QRectF& visible, const ImagePyramid* pyramid = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ImageDiffViewModel& model_;
    QSizeF referenceSize_;
    std::optional<PixelSample::Side> side_;
    void startPyramids();

    QList<Layer> layers_;
    QList<std::shared_ptr<const ImagePyramid>> pyramids_; // one per layer, null until built
    BackgroundTaskSlot pyramidTask_ {this};
    CanvasInteractionView* interaction_ = nullptr;
    Minimap* minimap_ = nullptr;
    bool reportedFirst_ = false;
};

} // namespace tavlon
