#pragma once

#include "Panes/SearchBox.h"

#include <QtCore/QRectF>
#include <QtGui/QColor>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;

namespace tavlon {

// A search hit as a range of a pane's whole text, clipped to the row it lies in.
struct SearchHighlight {
    std::int64_t row = 0;
    std::int64_t location = 0; // UTF-16 offset in the pane text
    std::int64_t length = 0;
    std::int64_t hit = 0;

    // Turns a pane's boxes (ascending by row) into highlights in the same order. A box that is
    // empty, lies on a row outside the table, or starts past its row's end gives nothing; one that
    // runs past its row's end is cut there, so no hit reaches into another row.
    static std::vector<SearchHighlight> resolve(
        std::span<const SearchBox> boxes, std::span<const std::int64_t> charStartOffsets, std::int64_t textLength);

    // Paints one rectangle of a hit: moved by `origin`, 1 point shorter at top and bottom, as a
    // rounded rectangle; the current hit also gets a border. Nothing when it misses `clip`.
    static void drawHit(QPainter& painter, const QRectF& rect, QPointF origin, const QColor& color, bool isCurrent,
        const QColor& border, const QRectF& clip);

    friend bool operator==(const SearchHighlight&, const SearchHighlight&) = default;
};

} // namespace tavlon
