#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

namespace tavlon {

class CanvasInteractionView;
class ImageDiffViewModel;
class ImagePyramid;
class Minimap;

// What the image views' canvases share (the stacked `ImageCanvas` and the `SplitImageCanvas`):
// the model's zoom and pan over a reference size, the transparent interaction surface laid over
// the whole canvas that pans, zooms, smart-zooms and copies the hovered pixel's value on a click,
// the minimap at the top right, the fit scale reported when first shown and at every size
// change, and drawing one image at the canvas geometry. The canvas adds hover, the context menu
// and whatever handles it has.
class ImageCanvasBase : public QWidget {
    Q_OBJECT

public:
    // Receives the fit scale when first shown and at every size change.
    std::function<void(double)> onFitScale;
    double fitScale() const;

    CanvasInteractionView* interaction() const { return interaction_; }
    Minimap* minimap() const { return minimap_; }

    // Draws one image of the stack at the canvas geometry, only its visible part; at scales at or
    // below one half from the pyramid's nearest larger level when there is one. Pixels are sharp
    // above scale 1 and smoothed at or below it.
    static void drawLayer(QPainter& painter, const QImage& image, const QPointF& origin, double scale,
        const QRectF& visible, const ImagePyramid* pyramid = nullptr);

protected:
    ImageCanvasBase(ImageDiffViewModel& model, QSizeF referenceSize, const QString& objectName, QWidget* parent);

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    ImageDiffViewModel& model_;
    QSizeF referenceSize_;
    CanvasInteractionView* interaction_ = nullptr;
    Minimap* minimap_ = nullptr;

private:
    bool reportedFirst_ = false;
};

} // namespace tavlon
