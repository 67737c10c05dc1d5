#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace tavlon {

class ImageDiffViewModel;
class ImagePyramid;

// A thumbnail of a zoomed image in its canvas's top-right corner, with the visible part framed;
// a press or drag centres the canvas on that point. Shown only while the zoom is above 1.001,
// fading in and out over 0.18 s; hidden, it lets clicks through to the canvas.
class Minimap : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxEdge = 160;

    Minimap(ImageDiffViewModel& model, QSizeF referenceSize, QWidget* canvas);

    // The thumbnail is drawn from the pyramid's level nearest above its size when one is given.
    void setImage(const QImage& image, const ImagePyramid* pyramid = nullptr);
    // Sizes itself and moves to the top-right corner of the canvas.
    void place();
    // Thumbnail pixels per image pixel.
    double thumbnailScale() const;
    QSizeF thumbnailSize() const;
    // The frame of the visible part, in thumbnail coordinates, at least 3 × 3.
    QRectF viewportRect() const;
    bool isShownForZoom() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void centreOn(const QPointF& thumbnailPoint);
    void refreshVisibility();

    ImageDiffViewModel& model_;
    QSizeF referenceSize_;
    QImage thumbnail_;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    bool shown_ = false;
};

} // namespace tavlon
