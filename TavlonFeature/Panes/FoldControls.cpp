/*
 * Keeps the fold chips in one list, open ones before closed ones, beside an index of that list
 * sorted by row. update() rebuilds the two together, and both row lookups binary-search the index,
 * so it has to match the list whenever they run. draw() gets its chip from the caller and takes
 * only the hovered id from the object.
 */
#include "Panes/FoldControls.h"

#include "Syntax/DiffPalette.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <numeric>

namespace tavlon {

bool FoldControls::update(std::span<const OpenFold> open, std::span<const FoldRow> closed)
{
    std::vector<Control> list;
    list.reserve(open.size() + closed.size());
    for (const OpenFold& fold : open)
        list.push_back({ fold.id, fold.rows.lowerBound, true, fold.lineCount });
    for (const FoldRow& fold : closed)
        list.push_back({ fold.id, fold.gapRows.lowerBound, false, fold.lineCount });
    // An equal list means the row index still fits, so the list, the index and the hovered id all
    // stay as they are.
    if (list == controls_)
        return false;
    // The list has to be in place before the sorting below, since rowOf reads the rows through
    // controls_.
    controls_ = std::move(list);
    // Open and closed chips each come in row order from a plan; the merge keeps the open chip of
    // a row both have first, as the list does. Another order is sorted the same way.
    const auto rowOf = [this](std::uint32_t index) { return controls_[index].row; };
    const auto openCount = static_cast<std::uint32_t>(open.size());
    byRow_.resize(controls_.size());
    std::iota(byRow_.begin(), byRow_.end(), std::uint32_t(0));
    const auto middle = byRow_.begin() + openCount;
    // Open chips on rows 2 and 9 with closed chips on rows 4 and 9 are list entries 0, 1 and 2, 3;
    // the merge orders them 0, 2, 1, 3. Both branches are stable, which keeps entry 1 ahead of
    // entry 3 on row 9.
    if (std::ranges::is_sorted(byRow_.begin(), middle, std::less {}, rowOf)
        && std::ranges::is_sorted(middle, byRow_.end(), std::less {}, rowOf))
        std::ranges::inplace_merge(byRow_, middle, std::less {}, rowOf);
    else
        std::ranges::stable_sort(byRow_, std::less {}, rowOf);
    if (controls_.empty())
        hovered.reset();
    return true;
}

std::optional<FoldControls::Control> FoldControls::control(std::int64_t row) const
{
    // The lower bound is the first index entry of the row, so an open chip wins over a closed one
    // there.
    const auto found = std::ranges::lower_bound(
        byRow_, row, std::less {}, [this](std::uint32_t index) { return controls_[index].row; });
    if (found == byRow_.end() || controls_[*found].row != row)
        return std::nullopt;
    return controls_[*found];
}

std::vector<FoldControls::Control> FoldControls::controlsOnRows(std::int64_t first, std::int64_t last) const
{
    const auto rowOf = [this](std::uint32_t index) { return controls_[index].row; };
    const auto from = std::ranges::lower_bound(byRow_, first, std::less {}, rowOf);
    // Starting at `from` gives an empty result when `last` is before `first`, instead of a
    // reversed iterator range.
    const auto to = std::ranges::upper_bound(from, byRow_.end(), last, std::less {}, rowOf);
    std::vector<std::uint32_t> indices(from, to);
    // The slice is in row order; sorting the indices themselves brings back the list's order.
    std::ranges::sort(indices);
    std::vector<Control> found;
    found.reserve(indices.size());
    for (const std::uint32_t index : indices)
        found.push_back(controls_[index]);
    return found;
}

void FoldControls::draw(QPainter& painter, const Control& control, const QRectF& rect) const
{
    const QRectF r = rect.adjusted(2, 2, -2, -2);
    const bool isHovered = hovered == control.id;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered) {
        QPainterPath background;
        background.addRoundedRect(r, 3.5, 3.5);
        painter.fillPath(background, DiffPalette::separator().current());
    }
    // Qt's y axis grows downward, so a positive d puts the tip below the arms and a negative one
    // puts it above.
    const double d = control.isOpen ? 1.75 : -1.75;
    QPainterPath chevron;
    chevron.moveTo(r.center().x() - 3.5, r.center().y() - d);
    chevron.lineTo(r.center().x(), r.center().y() + d);
    chevron.lineTo(r.center().x() + 3.5, r.center().y() - d);
    QColor ink = DiffPalette::secondaryInk().current();
    ink.setAlphaF(isHovered ? 1.0f : 0.5f);
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
    painter.restore();
}

} // namespace tavlon
