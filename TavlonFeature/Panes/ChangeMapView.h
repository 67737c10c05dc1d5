#pragma once

#include "RowModel/ChangeBlock.h"
#include "RowModel/DiffPane.h"
#include "RowModel/RowGeometry.h"
#include "RowModel/RowKind.h"
#include "Support/Appearance.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavlon {

class DiffTextView;

// The overview strip at the right edge of a comparison editor: the whole document scaled to the
// strip's height, one mark per change, ticks for rows with search hits and a box for what the
// tracked pane shows. Clicking or dragging asks the owner to scroll the tracked pane to the pointed
// fraction of its document. It never takes the keyboard focus.
class ChangeMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr double mapWidth = 10;

    struct Mark {
        RowRange rows;
        RowKind kind = RowKind::changed;
        // Overrides the kind's colour.
        std::optional<QColor> color;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    explicit ChangeMapView(QWidget* parent = nullptr);
    ~ChangeMapView() override;

    // Where an inline change stands inside a changed row taller than the view (a minified file's
    // one wrapped line): the row, and the stretch of y inside it. The map draws such a row's mark
    // faint and its changes bright, so a click takes the user to them.
    struct Spot {
        std::int64_t row = 0;
        double top = 0;
        double bottom = 0;
        RowKind kind = RowKind::changed;
        friend bool operator==(const Spot&, const Spot&) = default;
    };

    std::vector<Mark> marks;
    // Counts the owner's changes of `marks`. An owner that adds one with every change lets a draw
    // where nothing but `currentBlock` changed draw the old and the new current mark's strips
    // alone; at 0, every draw reads all the marks.
    std::uint64_t marksVersion = 0;
    std::optional<RowGeometry> rowGeometry;
    std::optional<std::int64_t> currentBlock;
    std::vector<std::int64_t> searchRows;
    std::optional<std::int64_t> currentSearchRow;
    QPointer<DiffTextView> scrollView;
    std::function<void(double)> onScrollTo;
    // Asked for the spots when the map is next drawn after `invalidateSpots`.
    std::function<std::vector<Spot>()> spotSource;
    void invalidateSpots();
    const std::vector<Spot>& spots();

    // One mark per block: its rows in the pane, its kind, no colour.
    static std::vector<Mark> marksFor(std::span<const ChangeBlock> blocks, DiffPane pane);

    // The scale of a geometry in a map `viewHeight` high: rows and pixels per point of document;
    // none when nothing can be drawn (no rows or no height).
    struct Scale {
        std::int64_t rowCount = 0;
        double scale = 0;
    };
    static std::optional<Scale> scaleFor(const std::optional<RowGeometry>& geometry, double viewHeight);
    // Where a mark is drawn; none for a context or filler mark without a colour.
    static std::optional<QRectF> markRect(
        const Mark& mark, const RowGeometry& geometry, const Scale& scale, double viewWidth, bool isCurrent);
    static QRectF spotRect(const Spot& spot, const RowGeometry& geometry, const Scale& scale, double viewWidth);
    // The ticks of the search rows: rectangles and whether each is the current hit.
    struct Tick {
        QRectF rect;
        bool isCurrent = false;
    };
    static std::vector<Tick> searchTicks(std::span<const std::int64_t> rows, std::optional<std::int64_t> current,
        const RowGeometry& geometry, const Scale& scale, double viewWidth);
    // The viewport box for a visible range of a document D high; none while all of it shows.
    static std::optional<QRectF> viewportBox(
        double visibleTop, double visibleHeight, double documentHeight, double viewWidth, double viewHeight);
    // The fraction a pointer y asks for: y / height limited to 0...1.
    static double fraction(double y, double viewHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Layer;
    // A mark's or tick's box and colour.
    using Shape = std::pair<QRectF, QColor>;
    void scrollToPointer(double y);
    // The marks and ticks a strip of `size` shows, in the order they are drawn.
    std::vector<Shape> shapesAt(QSize size);
    // The shapes over the background, one image; safe on any thread.
    static QImage drawLayer(std::span<const Shape> shapes, QSize size, qreal ratio, const QColor& background);
    // Draws the shapes (touching boxes of one colour and width as one) over the background, within
    // `band` only when given: what a whole draw puts in those pixels.
    static void paintShapes(QPainter& painter, std::span<const Shape> shapes, QSize size, const QColor& background,
        std::optional<QRectF> band);
    // Draws again, in the layer there is, only the strips around the shapes that changed (a
    // resolution recolours one mark, the next conflict moves the current one); false, with the
    // layer untouched, when too many changed for that to be worth it.
    bool redrawChangedBands(std::vector<Shape>& shapes);
    // The strips around a shape drawn at `drawn` that is now `fresh`; none when it moved too little
    // to draw again.
    static std::optional<std::pair<double, double>> changedBand(const Shape& drawn, const Shape& fresh, qreal layerRatio);
    // Draws the layer's shapes again within the strips (joined where they touch).
    void drawBands(std::vector<std::pair<double, double>> bands);
    // Draws again only the strips of the current mark that was and the one that is; false when
    // they cannot be told apart from the others.
    bool redrawCurrentMarks(std::optional<std::int64_t> was, std::optional<std::int64_t> now);
    struct MarkColours;
    MarkColours markColours(Appearance appearance);
    static QColor markColour(const Mark& mark, const MarkColours& colours);
    static QColor colourOf(RowKind kind, const MarkColours& colours);
    // What the layer's shapes were made from.
    struct ShapeInputs {
        std::uint64_t marksVersion = 0;
        std::size_t markCount = 0;
        std::optional<RowGeometry::Identity> geometry;
        std::vector<std::int64_t> searchRows;
        std::optional<std::int64_t> currentSearchRow;
        std::vector<Spot> spots;
        Appearance appearance = Appearance::light;
        QSize size;
        std::optional<std::int64_t> currentBlock;
        // Equal but for the current mark, with marks whose owner counts its changes.
        bool sameButCurrent(const ShapeInputs& other) const;
    };
    ShapeInputs shapeInputs();
    std::optional<ShapeInputs> shapesFrom_;
    // How many of the last shapes made were marks'.
    std::size_t shapedMarks_ = 0;
    // The marks and ticks drawn once, copied by each paint until what they show changes. After a
    // change of height alone it is the layer of the old height until the new one is drawn.
    const Layer& marksLayer();
    // Draws the layer for `size` on a worker and shows it once drawn, unless a newer layer came first.
    void redrawLater(std::vector<Shape> shapes, QSize size, qreal ratio, QColor background);

    std::vector<Spot> spots_;
    // The room of the shapes last let go, for the next ones.
    std::vector<Shape> spareShapes_;
    bool spotsAreStale_ = true;
    std::unique_ptr<Layer> layer_;
    // The tops of the marks' rows as the last shapes read them.
    RowTopsMemo markTops_;
    // Counts the layers asked for: a layer drawn on a worker is kept only if none was asked since.
    // More marks than this are drawn on a worker (see `marksLayer`).
    static constexpr std::size_t marksDrawnAtOnce = 4096;
    std::uint64_t generation_ = 0;
    // The size a worker is drawing the layer for.
    std::optional<QSize> drawingFor_;

public:
    // How many pixel rows the last change of the layer drew (its height when drawn whole).
    int lastDrawnRows() const { return lastDrawnRows_; }

private:
    int lastDrawnRows_ = 0;
};

} // namespace tavlon
