#include "Panes/ChangeMapView.h"
#include "Panes/ChangeMapSpots.h"

#include "Panes/DiffTextView.h"
#include "Syntax/DiffPalette.h"
#include "Support/Appearance.h"
#include "Support/WorkPool.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <utility>
#include <limits>

namespace tavlon {

namespace {

// The bottom of a row: the top of the next row, or the row's own line height for the last one.
// `topOf` reads a row's top.
template <typename TopOf>
double rowBottom(const RowGeometry& geometry, std::int64_t row, std::int64_t rowCount, TopOf&& topOf)
{
    if (const auto* fixed = std::get_if<RowGeometry::Fixed>(&geometry.layout))
        return double(row + 1) * fixed->lineHeight;
    const auto& measured = std::get<RowGeometry::Measured>(geometry.layout);
    if (row + 1 <= rowCount)
        return topOf(row + 1);
    return topOf(row) + measured.lineHeight;
}

// Where a mark is drawn (see `ChangeMapView::markRect`), its row tops read by `topOf(which, row)`,
// `which` 0 for its top and 1 for its bottom.
template <typename TopOf>
std::optional<QRectF> markBox(const ChangeMapView::Mark& mark, const RowGeometry& geometry,
    const ChangeMapView::Scale& scale, double viewWidth, bool isCurrent, TopOf&& topOf)
{
    if (!mark.color && (mark.kind == RowKind::context || mark.kind == RowKind::filler))
        return std::nullopt;
    const std::int64_t last = scale.rowCount - 1;
    const std::int64_t a = std::min(last, mark.rows.lowerBound);
    const std::int64_t e = std::min(std::max(mark.rows.upperBound - 1, a), last);
    const double top = topOf(0, std::max<std::int64_t>(a, 0)) * scale.scale;
    const double bottom = mark.rows.lowerBound == mark.rows.upperBound
        ? top
        : rowBottom(geometry, std::max<std::int64_t>(e, 0), scale.rowCount, [&](std::int64_t row) { return topOf(1, row); })
            * scale.scale;
    const double height = std::max(bottom - top, 2.0);
    if (isCurrent)
        return QRectF(0, top, viewWidth, height);
    return QRectF(1.5, top, viewWidth - 3, height);
}

// Equal colours, told at once for copies of one colour (the marks' colours are copies of a few):
// comparing hundreds of thousands of shapes after every edit is otherwise most of its cost.
bool sameColor(const QColor& a, const QColor& b)
{
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(QColor)) == 0 || a == b;
}

bool sameShapes(std::span<const std::pair<QRectF, QColor>> a, std::span<const std::pair<QRectF, QColor>> b)
{
    return std::ranges::equal(
        a, b, [](const auto& x, const auto& y) { return x.first == y.first && sameColor(x.second, y.second); });
}

// Straight to the paint engine's rounded rectangle: no path object built for each of thousands
// of marks.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

// What is behind a widget that paints no background of its own: the fill of the nearest ancestor
// that fills itself, or of the window.
QBrush backdrop(const QWidget& widget)
{
    for (const QWidget* above = widget.parentWidget(); above; above = above->parentWidget()) {
        if (above->autoFillBackground())
            return above->palette().brush(above->backgroundRole());
        if (above->isWindow())
            return above->palette().brush(QPalette::Window);
    }
    return widget.palette().brush(QPalette::Window);
}

} // namespace

ChangeMapView::ChangeMapView(QWidget* parent)
    : QWidget(parent)
{
    // The strip's background is translucent: each paint lays it over the backdrop it fills first
    // itself, so the window does not fill the strip's pixels before every repaint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("tavlon.diff.changeMap"));
    setAccessibleName(QStringLiteral("Change map"));
    setFocusPolicy(Qt::NoFocus);
}

std::vector<ChangeMapView::Mark> ChangeMapView::marksFor(std::span<const ChangeBlock> blocks, DiffPane pane)
{
    std::vector<Mark> result;
    result.reserve(blocks.size());
    for (const ChangeBlock& block : blocks)
        result.push_back({ pane == DiffPane::left ? block.leftRows : block.rightRows, block.kind, std::nullopt });
    return result;
}

std::optional<ChangeMapView::Scale> ChangeMapView::scaleFor(
    const std::optional<RowGeometry>& geometry, double viewHeight)
{
    if (!geometry)
        return std::nullopt;
    std::int64_t rows = 0;
    double total = 0;
    if (const auto* fixed = std::get_if<RowGeometry::Fixed>(&geometry->layout)) {
        rows = fixed->rowCount;
        total = double(fixed->rowCount) * fixed->lineHeight;
    } else {
        const auto& measured = std::get<RowGeometry::Measured>(geometry->layout);
        rows = measured.rowCount();
        total = measured.total();
    }
    if (rows <= 0 || total <= 0)
        return std::nullopt;
    return Scale { rows, viewHeight / total };
}

std::optional<QRectF> ChangeMapView::markRect(
    const Mark& mark, const RowGeometry& geometry, const Scale& scale, double viewWidth, bool isCurrent)
{
    return markBox(mark, geometry, scale, viewWidth, isCurrent, [&](int, std::int64_t row) { return geometry.top(row); });
}

QRectF ChangeMapView::spotRect(const Spot& spot, const RowGeometry& geometry, const Scale& scale, double viewWidth)
{
    const double rowTop = geometry.top(std::clamp<std::int64_t>(spot.row, 0, std::max<std::int64_t>(scale.rowCount - 1, 0)));
    const double top = (rowTop + spot.top) * scale.scale;
    const double bottom = (rowTop + spot.bottom) * scale.scale;
    // At least two points high, centred on the change, so a change of one line shows.
    const double height = std::max(bottom - top, 2.0);
    return QRectF(0, (top + bottom) / 2 - height / 2, viewWidth, height);
}

std::optional<double> changeMapSpotFraction(
    std::span<const ChangeMapView::Spot> spots, const RowGeometry& geometry, double y, double viewHeight)
{
    const auto scale = ChangeMapView::scaleFor(geometry, viewHeight);
    if (!scale || viewHeight <= 0)
        return std::nullopt;
    constexpr double reach = 3;
    std::optional<double> best;
    double bestDistance = reach;
    for (const ChangeMapView::Spot& spot : spots) {
        if (spot.row < 0 || spot.row >= scale->rowCount)
            continue;
        const QRectF box = ChangeMapView::spotRect(spot, geometry, *scale, 1);
        const double distance = y < box.top() ? box.top() - y : y > box.bottom() ? y - box.bottom() : 0;
        if (distance > bestDistance || (best && distance == bestDistance))
            continue;
        bestDistance = distance;
        const double middle = geometry.top(spot.row) + (spot.top + spot.bottom) / 2;
        best = std::clamp(middle * scale->scale / viewHeight, 0.0, 1.0);
    }
    return best;
}

void ChangeMapView::invalidateSpots()
{
    spotsAreStale_ = true;
    update();
}

const std::vector<ChangeMapView::Spot>& ChangeMapView::spots()
{
    if (spotsAreStale_) {
        spotsAreStale_ = false;
        spots_ = spotSource ? spotSource() : std::vector<Spot> {};
    }
    return spots_;
}

std::vector<ChangeMapView::Tick> ChangeMapView::searchTicks(std::span<const std::int64_t> rows,
    std::optional<std::int64_t> current, const RowGeometry& geometry, const Scale& scale, double viewWidth)
{
    std::vector<Tick> ticks;
    double lastY = std::numeric_limits<double>::lowest();
    for (const std::int64_t row : rows) {
        if (row < 0 || row >= scale.rowCount)
            continue;
        const double y = geometry.top(row) * scale.scale;
        if (current && row == *current) {
            ticks.push_back({ QRectF(0, std::max(y - 1, 0.0), viewWidth, 3), true });
            lastY = y;
        } else if (y >= lastY + 1) {
            ticks.push_back({ QRectF(2.5, y, viewWidth - 5, 2), false });
            lastY = y;
        }
    }
    return ticks;
}

std::optional<QRectF> ChangeMapView::viewportBox(
    double visibleTop, double visibleHeight, double documentHeight, double viewWidth, double viewHeight)
{
    if (documentHeight <= 0 || visibleHeight >= documentHeight)
        return std::nullopt;
    const double y = visibleTop / documentHeight * viewHeight;
    const double h = std::max(visibleHeight / documentHeight * viewHeight, 20.0);
    return QRectF(0.5, y, viewWidth - 1, h);
}

double ChangeMapView::fraction(double y, double viewHeight)
{
    return std::clamp(y / viewHeight, 0.0, 1.0);
}

struct ChangeMapView::Layer {
    QImage image;
    // What the image shows: each mark's and tick's box and colour over the background.
    std::vector<Shape> shapes;
    QColor background;
    QSize size;
    qreal ratio = 0;
};

ChangeMapView::~ChangeMapView() = default;

// What a mark's shape is drawn with besides its box: the kinds' colours and the rows whose
// changes are spotted.
struct ChangeMapView::MarkColours {
    QColor removed;
    QColor added;
    QColor changed;
    // Rows whose changes are spotted, ascending (spots come in row order).
    std::vector<std::int64_t> spotted;
};

ChangeMapView::MarkColours ChangeMapView::markColours(Appearance appearance)
{
    MarkColours colours { DiffPalette::removedMark().resolved(appearance), DiffPalette::addedMark().resolved(appearance),
        DiffPalette::changedMark().resolved(appearance), {} };
    for (const Spot& spot : spots())
        if (colours.spotted.empty() || colours.spotted.back() != spot.row)
            colours.spotted.push_back(spot.row);
    return colours;
}

QColor ChangeMapView::markColour(const Mark& mark, const MarkColours& colours)
{
    QColor colour = mark.color ? *mark.color
        : mark.kind == RowKind::removed ? colours.removed
        : mark.kind == RowKind::added   ? colours.added
                                        : colours.changed;
    // A mark over a row whose changes show as spots is faint: the spots are what to look at.
    if (!colours.spotted.empty()) {
        const auto inside = std::lower_bound(colours.spotted.begin(), colours.spotted.end(), mark.rows.lowerBound);
        if (inside != colours.spotted.end() && *inside < std::max(mark.rows.upperBound, mark.rows.lowerBound + 1))
            colour.setAlphaF(colour.alphaF() * 0.3f);
    }
    return colour;
}

std::vector<ChangeMapView::Shape> ChangeMapView::shapesAt(QSize size)
{
    // Made in the room of the shapes last let go (hundreds of thousands after every edit).
    std::vector<Shape> shapes = std::move(spareShapes_);
    shapes.clear();
    shapedMarks_ = 0;
    const auto scale = scaleFor(rowGeometry, size.height());
    if (!scale)
        return shapes;
    const Appearance appearance = appearanceFor(palette());
    const double w = size.width();
    shapes.reserve(marks.size() + searchRows.size());
    const MarkColours colours = markColours(appearance);
    // Thousands of marks after every edit and scroll: their rows' tops are read from the geometry
    // again only where they moved.
    markTops_.begin(*rowGeometry);
    for (std::size_t index = 0; index < marks.size(); ++index) {
        const Mark& mark = marks[index];
        const bool isCurrent = currentBlock && std::int64_t(index) == *currentBlock;
        const auto box = markBox(mark, *rowGeometry, *scale, w, isCurrent,
            [&](int which, std::int64_t row) { return markTops_.top(2 * index + std::size_t(which), row); });
        if (!box)
            continue;
        shapes.emplace_back(*box, markColour(mark, colours));
    }
    shapedMarks_ = shapes.size();
    for (const Spot& spot : spots())
        if (spot.row >= 0 && spot.row < scale->rowCount)
            shapes.emplace_back(spotRect(spot, *rowGeometry, *scale, w), colourOf(spot.kind, colours));
    const QColor hit = DiffPalette::findMatchMinimap().resolved(appearance);
    const QColor currentHit = DiffPalette::findMatchBorder().resolved(appearance);
    for (const Tick& tick : searchTicks(searchRows, currentSearchRow, *rowGeometry, *scale, w))
        shapes.emplace_back(tick.rect, tick.isCurrent ? currentHit : hit);
    return shapes;
}

QColor ChangeMapView::colourOf(RowKind kind, const MarkColours& colours)
{
    return kind == RowKind::removed ? colours.removed : kind == RowKind::added ? colours.added : colours.changed;
}

QImage ChangeMapView::drawLayer(std::span<const Shape> shapes, QSize size, qreal ratio, const QColor& background)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintShapes(painter, shapes, size, background, std::nullopt);
    return image;
}

void ChangeMapView::paintShapes(
    QPainter& painter, std::span<const Shape> shapes, QSize size, const QColor& background, std::optional<QRectF> band)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (band) {
        // The strip's pixels as the layer starts them: clear, then the background.
        painter.setClipRect(*band);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(*band, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.fillRect(QRect(QPoint(), size), background);
    // Marks of one colour and width that touch or overlap (thousands of changes in a few hundred
    // pixels) are drawn as one box: a rounded box is costly. Within a band the boxes are joined as
    // for the whole layer, and only those reaching into it are drawn.
    const auto draw = [&](const Shape& shape) {
        if (!band || (shape.first.bottom() >= band->top() - 1 && shape.first.top() <= band->bottom() + 1))
            fillRounded(painter, shape.first, 1, shape.second);
    };
    std::optional<Shape> pending;
    for (const auto& [box, color] : shapes) {
        if (pending && pending->first.left() == box.left() && sameColor(pending->second, color)
            && pending->first.width() == box.width() && box.top() <= pending->first.bottom()) {
            pending->first.setBottom(std::max(pending->first.bottom(), box.bottom()));
            continue;
        }
        if (pending)
            draw(*pending);
        pending.emplace(box, color);
    }
    if (pending)
        draw(*pending);
}

std::optional<std::pair<double, double>> ChangeMapView::changedBand(const Shape& drawn, const Shape& fresh, qreal layerRatio)
{
    // A mark that moved by less than an eighth of a pixel (the rows of a resolution far above it
    // moved it) stays drawn where it is: what the layer draws is kept in its list, so such moves
    // never add up to more than that.
    const double ratio = std::max<qreal>(layerRatio, 1);
    const double slack = 0.125 / ratio;
    if (drawn.first.left() == fresh.first.left() && drawn.first.width() == fresh.first.width()
        && sameColor(drawn.second, fresh.second) && std::abs(drawn.first.top() - fresh.first.top()) <= slack
        && std::abs(drawn.first.bottom() - fresh.first.bottom()) <= slack)
        return std::nullopt;
    // The pixel rows to draw again: around the shape where it was and where it goes, wide enough
    // for a rounded corner and its smoothing, on whole pixels of the image, so that the strip's
    // edges are not smoothed.
    constexpr double margin = 3;
    const double top = std::floor((std::min(drawn.first.top(), fresh.first.top()) - margin) * ratio) / ratio;
    const double bottom = std::ceil((std::max(drawn.first.bottom(), fresh.first.bottom()) + margin) * ratio) / ratio;
    return std::pair(top, bottom);
}

void ChangeMapView::drawBands(std::vector<std::pair<double, double>> bands)
{
    Layer& layer = *layer_;
    const double ratio = std::max<qreal>(layer.ratio, 1);
    std::ranges::sort(bands);
    std::vector<std::pair<double, double>> joined;
    for (const auto& band : bands) {
        if (!joined.empty() && band.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, band.second);
        else
            joined.push_back(band);
    }
    lastDrawnRows_ = 0;
    if (joined.empty())
        return;
    QPainter painter(&layer.image);
    for (const auto& [top, bottom] : joined) {
        const double from = std::max(top, 0.0);
        const double to = std::min(bottom, double(layer.size.height()));
        if (to <= from)
            continue;
        paintShapes(painter, layer.shapes, layer.size, layer.background, QRectF(0, from, layer.size.width(), to - from));
        lastDrawnRows_ += int(std::lround((to - from) * ratio));
    }
}

bool ChangeMapView::redrawChangedBands(std::vector<Shape>& shapes)
{
    Layer& layer = *layer_;
    if (layer.shapes.size() != shapes.size())
        return false;
    constexpr std::size_t mostBands = 64;
    std::vector<std::pair<double, double>> bands;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto band = changedBand(layer.shapes[i], shapes[i], layer.ratio);
        if (!band) {
            shapes[i] = layer.shapes[i];
            continue;
        }
        bands.push_back(*band);
        if (bands.size() > mostBands)
            return false;
    }
    spareShapes_ = std::move(layer.shapes);
    layer.shapes = std::move(shapes);
    drawBands(std::move(bands));
    return true;
}

bool ChangeMapView::redrawCurrentMarks(std::optional<std::int64_t> was, std::optional<std::int64_t> now)
{
    // Nothing but the current mark moved since the layer's shapes were made: every other shape
    // is what a whole comparison would keep, and only the old and the new current mark's strips
    // are drawn again.
    Layer& layer = *layer_;
    const auto scale = scaleFor(rowGeometry, size().height());
    if (!scale || layer.shapes.size() < marks.size())
        return false;
    const MarkColours colours = markColours(appearanceFor(palette()));
    std::vector<std::pair<double, double>> bands;
    for (const std::optional<std::int64_t> index : { was, now }) {
        if (!index || *index < 0 || std::size_t(*index) >= marks.size())
            continue;
        const std::size_t at = std::size_t(*index);
        const bool isCurrent = index == now;
        const auto box = markBox(marks[at], *rowGeometry, *scale, size().width(), isCurrent,
            [&](int, std::int64_t row) { return rowGeometry->top(row); });
        if (!box)
            return false;
        const Shape fresh { *box, markColour(marks[at], colours) };
        if (const auto band = changedBand(layer.shapes[at], fresh, layer.ratio)) {
            bands.push_back(*band);
            layer.shapes[at] = fresh;
        }
    }
    drawBands(std::move(bands));
    return true;
}

ChangeMapView::ShapeInputs ChangeMapView::shapeInputs()
{
    ShapeInputs inputs;
    inputs.marksVersion = marksVersion;
    inputs.markCount = marks.size();
    if (rowGeometry)
        inputs.geometry = rowGeometry->identity();
    inputs.searchRows = searchRows;
    inputs.currentSearchRow = currentSearchRow;
    inputs.spots = spots();
    inputs.appearance = appearanceFor(palette());
    inputs.size = size();
    inputs.currentBlock = currentBlock;
    return inputs;
}

bool ChangeMapView::ShapeInputs::sameButCurrent(const ShapeInputs& other) const
{
    return marksVersion != 0 && marksVersion == other.marksVersion && markCount == other.markCount
        && geometry == other.geometry && searchRows == other.searchRows && currentSearchRow == other.currentSearchRow
        && spots == other.spots && appearance == other.appearance && size == other.size;
}

const ChangeMapView::Layer& ChangeMapView::marksLayer()
{
    const QColor background = DiffPalette::changeMapBackground().resolved(appearanceFor(palette()));
    const qreal ratio = devicePixelRatioF();
    ShapeInputs inputs = shapeInputs();
    // Only the current mark moved (the next conflict): its old and new strips alone are drawn
    // again, without reading the other marks.
    if (layer_ && !drawingFor_ && layer_->size == size() && layer_->ratio == ratio && layer_->background == background
        && shapesFrom_ && inputs.sameButCurrent(*shapesFrom_)
        && (shapesFrom_->currentBlock == inputs.currentBlock
            || redrawCurrentMarks(shapesFrom_->currentBlock, inputs.currentBlock))) {
        shapesFrom_ = std::move(inputs);
        return *layer_;
    }
    shapesFrom_.reset();
    std::vector<Shape> shapes = shapesAt(size());
    // The layer's shapes are those of these inputs (kept where they moved too little to draw).
    const auto madeFrom = [&] {
        if (shapedMarks_ == marks.size())
            shapesFrom_ = std::move(inputs);
    };
    // A scroll moves none of the boxes: the rounded marks of thousands of changes are drawn once.
    if (layer_ && layer_->size == size() && layer_->ratio == ratio && layer_->background == background
        && sameShapes(layer_->shapes, shapes)) {
        spareShapes_ = std::move(shapes);
        if (!drawingFor_)
            madeFrom();
        return *layer_;
    }
    // A few marks changed in a layer of this size: only their strips are drawn again.
    if (layer_ && !drawingFor_ && layer_->size == size() && layer_->ratio == ratio && layer_->background == background
        && redrawChangedBands(shapes)) {
        madeFrom();
        return *layer_;
    }
    // Only the strip's height changed (a window resize, the find bar opening): the layer at the new
    // height is drawn on a worker, and the one there is stretched to the new height until it comes.
    if (layer_ && layer_->size.width() == width() && layer_->ratio == ratio && layer_->background == background
        && sameShapes(shapesAt(layer_->size), layer_->shapes)) {
        redrawLater(std::move(shapes), size(), ratio, background);
        return *layer_;
    }
    // Marks of tens of thousands of changes (a long pair's) are drawn on a worker, as a rounded
    // box costs microseconds: meanwhile the strip shows the marks it had, or none.
    if (shapes.size() > marksDrawnAtOnce) {
        if (!layer_) {
            layer_ = std::make_unique<Layer>();
            layer_->image = drawLayer({}, size(), ratio, background);
            layer_->background = background;
            layer_->size = size();
            layer_->ratio = ratio;
        }
        redrawLater(std::move(shapes), size(), ratio, background);
        return *layer_;
    }
    ++generation_;
    drawingFor_.reset();
    if (!layer_)
        layer_ = std::make_unique<Layer>();
    lastDrawnRows_ = int(std::lround(size().height() * ratio));
    layer_->image = drawLayer(shapes, size(), ratio, background);
    layer_->shapes = std::move(shapes);
    layer_->background = background;
    layer_->size = size();
    layer_->ratio = ratio;
    madeFrom();
    return *layer_;
}

void ChangeMapView::redrawLater(std::vector<Shape> shapes, QSize size, qreal ratio, QColor background)
{
    // The layer on its way is for this size: when its marks are not these, the paint it asks
    // for when it comes finds that and asks again.
    if (drawingFor_ == size)
        return;
    drawingFor_ = size;
    const std::uint64_t generation = ++generation_;
    QPointer<ChangeMapView> self(this);
    workPool()->start(
        [self, generation, shapes = std::move(shapes), size, ratio, background]() mutable {
            QImage image = drawLayer(shapes, size, ratio, background);
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [self, generation, image = std::move(image), shapes = std::move(shapes), size, ratio, background] {
                    // A newer request, or a layer drawn here since, wins over this one.
                    if (!self || self->generation_ != generation || !self->layer_)
                        return;
                    self->drawingFor_.reset();
                    // What the worker drew from is not known here: the next draw reads every mark.
                    self->shapesFrom_.reset();
                    Layer& layer = *self->layer_;
                    layer.image = image;
                    layer.shapes = shapes;
                    layer.size = size;
                    layer.ratio = ratio;
                    layer.background = background;
                    self->update();
                },
                Qt::QueuedConnection);
        });
}

void ChangeMapView::paintEvent(QPaintEvent* event)
{
    const double h = height();
    if (h <= 0)
        return;
    const Layer& layer = marksLayer();
    QPainter painter(this);
    // The backdrop as the window fills it (its colour copied in, alpha and all), then the layer over it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), backdrop(*this));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (layer.size == size())
        painter.drawImage(QPointF(0, 0), layer.image);
    else
        painter.drawImage(QRectF(rect()), layer.image);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceFor(palette());
    const double w = width();

    if (scrollView) {
        const double document = double(scrollView->verticalScrollBar()->maximum()) + scrollView->viewport()->height();
        if (const auto box
            = viewportBox(scrollView->verticalOffset(), scrollView->viewport()->height(), document, w, h)) {
            QPainterPath path;
            path.addRoundedRect(*box, 4, 4);
            painter.fillPath(path, DiffPalette::viewportFill().resolved(appearance));
            painter.setPen(QPen(DiffPalette::viewportStroke().resolved(appearance), 1));
            painter.drawPath(path);
        }
    }
}

void ChangeMapView::scrollToPointer(double y)
{
    if (height() <= 0)
        return;
    if (onScrollTo)
        onScrollTo(fraction(y, height()));
}

void ChangeMapView::mousePressEvent(QMouseEvent* event)
{
    const double y = event->position().y();
    if (rowGeometry && onScrollTo)
        if (const std::optional<double> at = changeMapSpotFraction(spots(), *rowGeometry, y, height())) {
            onScrollTo(*at);
            return;
        }
    scrollToPointer(y);
}

void ChangeMapView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        scrollToPointer(event->position().y());
}

} // namespace tavlon
