#pragma once

#include <QtWidgets/QHeaderView>

namespace tavlon {

// The folder table's column header drawn in the theme's colours: the shaded background,
// semibold titles, a chevron on the sorted column, separators between columns and a bottom line.
class ThemedTableHeaderView : public QHeaderView {
public:
    explicit ThemedTableHeaderView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;
};

} // namespace tavlon
