#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>

#include "Support/BackgroundTask.h"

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

    // True once every image drawn with reductions has its pyramid, holding the level the
    // canvas's present scale draws from.
    bool hasPyramids() const;

protected:
    ImageCanvasBase(ImageDiffViewModel& model, QSizeF referenceSize, const QString& objectName, QWidget* parent);

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    ImageDiffViewModel& model_;
    QSizeF referenceSize_;
    CanvasInteractionView* interaction_ = nullptr;
    Minimap* minimap_ = nullptr;

    // The images this canvas draws with reductions. Their pyramids come from the shared cache or
    // are built off the main thread, keeping the levels from the one the canvas's scale draws from
    // (and the minimap's) down. The first paint has the missing ones built, and a paint at a scale
    // whose level is not kept has them built again. Until a pyramid arrives the image is drawn
    // straight from its full pixels. Null images and
    // previews (fewer pixels than they stand for, soon replaced) get none.
    void setReducedImages(QList<QImage> images);
    const ImagePyramid* pyramidAt(qsizetype index) const { return pyramids_.value(index).get(); }
    // Called by paint with the scale it drew at: builds what that scale lacks.
    void ensureLevels(double scale);
    // A build arrived (the pyramids changed); repaints.
    virtual void pyramidsArrived() { update(); }

private:
    double currentScale() const;
    void buildPyramids(double scale);

    bool reportedFirst_ = false;
    QList<QImage> reduced_;
    QList<std::shared_ptr<const ImagePyramid>> pyramids_; // one per image, null until built
    // The scale a build in flight keeps levels for; the canvas moves it while the build runs.
    std::shared_ptr<std::atomic<double>> buildScale_;
    bool building_ = false;
    double builtScale_ = 0; // the scale the last build delivered kept levels for
    BackgroundTaskSlot pyramidTask_ {this};
};

} // namespace tavlon
