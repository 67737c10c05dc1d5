/*
 * Search boxes, given per row, become ranges of the whole pane text by adding each row's start
 * offset and cutting at the row's end; painting a hit's rectangle is a separate step that needs no
 * text. Dropped boxes leave no placeholder, so a highlight is tied to its search hit by the hit
 * field, not by its position in the result.
 */
#include "Panes/SearchHighlight.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace tavlon {

std::vector<SearchHighlight> SearchHighlight::resolve(
    std::span<const SearchBox> boxes, std::span<const std::int64_t> charStartOffsets, std::int64_t textLength)
{
    std::vector<SearchHighlight> highlights;
    highlights.reserve(boxes.size());
    const auto rowCount = static_cast<std::int64_t>(charStartOffsets.size());
    for (const SearchBox& box : boxes) {
        if (box.length <= 0 || box.row < 0 || box.row >= rowCount)
            continue;
        const std::int64_t start = charStartOffsets[static_cast<std::size_t>(box.row)];
        // The minus 1 leaves out the character that separates two rows. With offsets 0 and 6, row
        // 0 ends at 5, so a box at start 3 with length 4 is cut to 2.
        std::int64_t end = box.row + 1 < rowCount
            ? std::max(start, charStartOffsets[static_cast<std::size_t>(box.row + 1)] - 1)
            : textLength;
        end = std::min(end, textLength);
        const std::int64_t location = start + box.start;
        const std::int64_t available = end - location;
        const std::int64_t length = available < 0 ? 0 : std::min(box.length, available);
        if (location >= 0 && length > 0 && location + length <= textLength)
            highlights.push_back({ box.row, location, length, box.hit });
    }
    return highlights;
}

void SearchHighlight::drawHit(QPainter& painter, const QRectF& rect, QPointF origin, const QColor& color,
    bool isCurrent, const QColor& border, const QRectF& clip)
{
    const QRectF box = rect.translated(origin).adjusted(0, 1, 0, -1);
    if (!box.intersects(clip))
        return;
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    painter.fillPath(path, color);
    if (isCurrent) {
        painter.save();
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.restore();
    }
}

} // namespace tavlon
