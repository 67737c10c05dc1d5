#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>

#include <memory>
#include <optional>

#include "Image/ImageCanvasBase.h"
#include "Image/PixelValue.h"
#include "Support/BackgroundTask.h"

namespace tavlon {

class ImageDiffViewModel;
class ImagePyramid;

// The surface of the two-up, difference and onion views: images stacked with their opacities
// over the checkerboard, scaled by the model's zoom times the canvas's fit scale and moved by its
// pan, smaller images at the top-left of the image rectangle. Pixels are sharp above scale 1 and
// smoothed at or below it, from the image's pyramid of half-size levels once built (below one half); only the
// visible part of each image is drawn. The interaction surface
// over it drives the model; the minimap sits at the top right.
class ImageCanvas : public ImageCanvasBase {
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

    // Where the reference image lies in the canvas.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void pyramidsArrived() override;

private:
    std::optional<PixelSample::Side> side_;
    QList<Layer> layers_;
};

} // namespace tavlon
