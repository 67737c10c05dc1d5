#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

#include "Chrome/ABBadge.h"
#include "Chrome/ChromeAction.h"
#include "Chrome/PaneHeaderEdit.h"
#include "RowModel/DiffPane.h"

class QToolButton;

namespace tavlon {

// The 30-pixel strip above the panes of a two-pane comparison: for each side its badge, icon,
// name, unsaved dot, edit controls and reveal button, and a round swap button between the halves.
class ABHeaderRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString leftName;
        QString rightName;
        std::optional<QString> leftPath;
        std::optional<QString> rightPath;
        QString icon = QStringLiteral("doc.text");
        ChromeAction onSwap;
        ChromeAction onRevealLeft;
        ChromeAction onRevealRight;
        PaneHeaderEdit leftEdit;
        PaneHeaderEdit rightEdit;
        std::optional<DiffPane> emptySide;
        qreal trailingReserved = 0;
    };

    // The two column widths in a row of `width`; an empty file's column gets at most 200.
    struct Columns {
        qreal left = 0;
        qreal right = 0;
        bool operator==(const Columns&) const = default;
    };
    static Columns columns(qreal width, qreal trailingReserved, std::optional<DiffPane> emptySide);
    // The x of the swap button's centre: the middle of the 16-wide gap between the halves.
    static qreal swapCentreX(const Columns& columns) { return columns.left + 8; }
    static constexpr int height = 30;

    explicit ABHeaderRow(Content content, QWidget* parent = nullptr);
    void setContent(Content content);
    const Content& content() const { return content_; }

    QWidget* half(DiffPane pane) const { return pane == DiffPane::left ? leftHalf_ : rightHalf_; }
    QToolButton* swapButton() const { return swap_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeHalf(ABBadge::Side side);
    void fillHalf(QWidget* half, ABBadge::Side side);
    void placeChildren();

    Content content_;
    QWidget* leftHalf_ = nullptr;
    QWidget* rightHalf_ = nullptr;
    QToolButton* swap_ = nullptr;
};

} // namespace tavlon
