#include "Panes/FoldControls.h"

#include "Syntax/DiffPalette.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace tavlon {

bool FoldControls::update(std::span<const OpenFold> open, std::span<const FoldRow> closed)
{
    std::vector<Control> list;
    list.reserve(open.size() + closed.size());
    for (const OpenFold& fold : open)
        list.push_back({ fold.id, fold.rows.lowerBound, true, fold.lineCount });
    for (const FoldRow& fold : closed)
        list.push_back({ fold.id, fold.gapRows.lowerBound, false, fold.lineCount });
    if (list == controls_)
        return false;
    controls_ = std::move(list);
    byRow_.clear();
    for (const Control& control : controls_)
        byRow_.try_emplace(control.row, control);
    if (controls_.empty())
        hovered.reset();
    return true;
}

std::optional<FoldControls::Control> FoldControls::control(std::int64_t row) const
{
    const auto found = byRow_.find(row);
    if (found == byRow_.end())
        return std::nullopt;
    return found->second;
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
