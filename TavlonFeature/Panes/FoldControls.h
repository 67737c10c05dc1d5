#pragma once

#include "RowModel/CollapsePlan.h"

#include <QtCore/QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace tavlon {

// The fold chips of a gutter: one per open fold (can be folded again) and one per closed fold,
// indexed by the row they stand on, with the chip under the mouse. The gutter hit-tests, tracks
// the hover and toggles; this class keeps the list and paints one chip.
class FoldControls {
public:
    struct Control {
        std::int64_t id = 0;
        std::int64_t row = 0;
        bool isOpen = false;
        std::int64_t lineCount = 0;

        friend bool operator==(const Control&, const Control&) = default;
    };

    // Rebuilds the chips, open folds first; answers whether anything changed. An empty list
    // forgets the hovered chip.
    bool update(std::span<const OpenFold> open, std::span<const FoldRow> closed);
    // The first chip of the list on `row`.
    std::optional<Control> control(std::int64_t row) const;
    // Paints a chip into `rect` (the gutter's coordinates): a chevron pointing down for an open
    // run and up for a closed one; the hovered chip gets a background and full-strength ink.
    void draw(QPainter& painter, const Control& control, const QRectF& rect) const;

    const std::vector<Control>& controls() const { return controls_; }
    // The chips on rows `first` to `last` (both included), in the list's order: what a paint of
    // those rows draws, found without a pass over thousands of chips.
    std::vector<Control> controlsOnRows(std::int64_t first, std::int64_t last) const;

    std::optional<std::int64_t> hovered;
    // The owner's toggle action (id, isOpen, all); never called by this class.
    std::function<void(std::int64_t, bool, bool)> onToggle;

private:
    std::vector<Control> controls_;
    // Indices into the list ordered by row, the list's order among chips on one row: a long
    // comparison has tens of thousands of chips, and a pane gets them on every load.
    std::vector<std::uint32_t> byRow_;
};

} // namespace tavlon
