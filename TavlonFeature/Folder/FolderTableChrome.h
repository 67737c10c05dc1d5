#pragma once

#include <QtWidgets/QTreeView>

#include <functional>

class QMenu;

namespace tavlon {

// The folder table's outline view in the theme's colours: it paints the row backgrounds itself
// (the selection as the pane background blended 42 % toward the accent, every odd visible row
// in the faint stripe, row 0 clear), draws its header with ThemedTableHeaderView and repaints
// when the theme or the palette changes. The row menu and the primary action (double-click,
// Return) go to the hooks, by row identifier.
class FolderTableChrome : public QTreeView {
    Q_OBJECT

public:
    explicit FolderTableChrome(QWidget* parent = nullptr);

    // Fills the menu for the row with the identifier; an empty menu is not shown.
    std::function<void(QMenu& menu, const QString& id)> fillRowMenu;
    // Double-click or Return on the row with the identifier.
    std::function<void(const QString& id)> openRow;

    // The background of a row at the visible position, selected or not (clear: none).
    static QColor rowBackground(int visibleRow, bool selected);

    // Repaints with the palette in force (the theme store's generation).
    void setThemeGeneration(qint64 generation);

    QString idAt(const QModelIndex& index) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();
    QString primaryID() const;

    qint64 themeGeneration_ = 0;
    bool applyingTheme_ = false;
};

} // namespace tavlon
