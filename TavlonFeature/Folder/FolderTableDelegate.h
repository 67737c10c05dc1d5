#pragma once

#include <QtWidgets/QStyledItemDelegate>

namespace tavlon {

// Draws the folder table's cells: the name with its icon and the folder's difference badges,
// the status with its coloured mark, and each side's size over its modification date. The row
// backgrounds are the table's (FolderTableChrome).
class FolderTableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The icon of a name cell in one colour.
    static QPixmap tintedIcon(const QString& symbol, const QColor& colour, int size, qreal ratio);
};

} // namespace tavlon
