#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>

#include <optional>

#include "Image/ImageCanvasBase.h"
#include "Image/PixelValue.h"
#include "Image/SplitLine.h"

namespace tavlon {

class ImageDiffViewModel;

// The split view's surface: the left image on one side of the model's split line and the right
// image on the other, over the checkerboard, at the model's zoom and pan. The line's two round
// handles move its ends along the border (never onto the other end's edge); dragging the line
// moves both; a double click on either resets it to the centred vertical.
class SplitImageCanvas : public ImageCanvasBase {
    Q_OBJECT

public:
    enum Target { handleA = 0, handleB = 1, line = 2 };
    static constexpr double handleRadius = 16;
    static constexpr double lineRadius = 9;

    SplitImageCanvas(ImageDiffViewModel& model, QImage left, QImage right, QSizeF referenceSize, QWidget* parent = nullptr);

    std::optional<int> hitTest(const QPointF& point, const QSizeF& size) const;
    PixelSample::Side sideAt(const QPointF& point, const QSizeF& size) const;
    void beginDrag(const QPointF& point);
    void continueDrag(int target, const QPointF& point, const QSizeF& size);
    void endDrag() { dragStartLine_.reset(); }
    void resetLine();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage left_;
    QImage right_;
    std::optional<SplitLine> dragStartLine_;
    QPointF dragStartPoint_;
};

} // namespace tavlon
