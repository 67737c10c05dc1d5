#pragma once

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "Syntax/DiffPalette.h"
#include "Sessions/TabAccent.h"

class QLineEdit;

namespace tavlon {

// The colours a tab strip draws with, resolved for the appearance of the moment. The window
// host hands in the active theme's colours; without them they are derived from the widget
// palette.
struct TabStripColors {
    QColor deepBackground; // the whole strip
    QColor shadedBackground; // the active tab, the drag preview
    QColor accent; // the active tab's top bar, the drop marker
    QColor foreground; // the active tab's title
    QColor secondaryForeground; // other titles and the strip's buttons
    QColor hairline; // bottom line, divider, separators

    static TabStripColors fromPalette(const QPalette& palette);
    bool operator==(const TabStripColors&) const = default;
};

// The colour of a tab accent (red … graphite) in light and dark.
const DynamicColor& tabAccentColor(TabAccent accent);

// The colour menu's swatch of side `side` points: a filled disc of the colour, an empty ring for
// no colour, and a selection ring around it for the current choice.
QPixmap accentSwatch(const std::optional<QColor>& color, bool selected, double side = 14, double scale = 1);

// The tab icon named by its symbol name ("sparkles", "arrow.triangle.merge", "folder",
// "doc.on.doc", "xmark", "plus", "chevron.left", "chevron.right"), drawn as a one-colour glyph.
QPixmap tintedSymbol(const QString& symbol, const QColor& color, double side, double scale);

// One tab of the strip: icon, title or rename field, close mark, background by state (active,
// hovered, accent) and trailing separator. It reports clicks, double clicks, the close mark, a
// middle click, its context menu and drags through the actions the strip sets; it never
// changes a store itself.
class TabCell : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString icon;
        QString tooltip;
        bool isActive = false;
        std::optional<TabAccent> tag;
        bool showsTrailingSeparator = false;
        bool isRenaming = false;
        bool operator==(const Content&) const = default;
    };

    explicit TabCell(QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    // The width that shows the title whole (the ideal width for a short one).
    double wantedWidth() const;
    // The title as drawn at the cell's width: cut in the middle when it does not fit.
    QString shownTitle() const;
    void setContent(const Content& content);
    void setColors(const TabStripColors& colors);
    // Starting text of the rename field; read back through onDraftChanged.
    void setDraftName(const QString& text);
    QLineEdit* nameField() const { return nameField_; }
    bool isHovering() const { return hovering_; }
    // Where the close mark is, in the cell.
    QRectF closeRect() const;
    QRectF titleRect() const;

    std::function<void()> onSelect;
    std::function<void()> onClose;
    std::function<void()> onBeginRename;
    std::function<void()> onCommitRename;
    std::function<void()> onCancelRename;
    std::function<void(const QString&)> onDraftChanged;
    // Asked when a press starts: whether moving the pointer may start a drag.
    std::function<bool()> dragEnabled;
    // Global pointer positions of a drag past 5 points, and of its end.
    std::function<void(const QPointF&)> onDragChanged;
    std::function<void(const QPointF&)> onDragEnded;
    std::function<void(const QPoint&)> onContextMenu;

    static constexpr double dragThreshold = 5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeNameField();

    Content content_;
    TabStripColors colors_;
    QLineEdit* nameField_;
    bool hovering_ = false;
    bool pressed_ = false;
    bool dragArmed_ = false;
    bool dragging_ = false;
    QPointF pressPoint_;
};

} // namespace tavlon
