#pragma once

#include <QtWidgets/QFrame>

#include "Reveal/FileProperties.h"

class QLabel;

namespace tavlon {

// The properties of the two shown files side by side: a title and a table of label, left value
// and right value under the A and B badges. A right value that differs from the left one is
// set semibold in the accent colour. Opens as a popup; the records are made by the caller each
// time the content is built.
class FilePropertiesPopover : public QFrame {
    Q_OBJECT

public:
    FilePropertiesPopover(FileProperties left, FileProperties right, QWidget* parent = nullptr);

    const FileProperties& left() const { return left_; }
    const FileProperties& right() const { return right_; }

    // Whether a right value is set apart from its left one (text differs under canonical
    // equivalence; letter case counts).
    static bool isEmphasised(const QString& left, const QString& right);

    // The value cell of a row (0…8) and side, for the view's own use and tests.
    QLabel* valueLabel(int row, bool rightSide) const;

    // Shows the popover below `anchor`'s rectangle, kept on the anchor's screen.
    void popup(const QWidget* anchor);
    // Where a popover of `size` goes for an anchor at `anchor` (global coordinates) on a screen
    // whose free area is `area`: centred below the anchor, moved sideways to stay inside the area,
    // and above the anchor when there is no room below.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& area);

private:
    FileProperties left_;
    FileProperties right_;
    QList<QLabel*> leftValues_;
    QList<QLabel*> rightValues_;
};

} // namespace tavlon
