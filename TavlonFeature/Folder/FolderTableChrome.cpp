/*
 * Paints a folder tree's row backgrounds beneath the cells and turns mouse and keyboard input into
 * calls on two hooks. Rows are passed to the hooks by identifier and not by model index, so their
 * users need not know the model. Theme changes arrive through setThemeGeneration() or as palette
 * and style events, and both routes end in applyTheme(). Row colours are looked up again at each
 * paint, so a repaint is enough to show new ones.
 */
#include "Folder/FolderTableChrome.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include "Folder/FolderTableModel.h"
#include "Folder/ThemedTableHeaderView.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

FolderTableChrome::FolderTableChrome(QWidget* parent)
    : QTreeView(parent)
{
    setHeader(new ThemedTableHeaderView(this));
    // drawRow() works out a row's position by dividing by one row height, which is right only
    // while the rows are equally tall.
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setAllColumnsShowFocus(true);
    setExpandsOnDoubleClick(true);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (openRow && index.isValid())
            openRow(idAt(index));
    });
    applyTheme();
}

// Looks at column 0 so that a click in another cell of the row gives the same identifier. The
// result is empty for an invalid index, and also when the view's model is not a FolderTableModel
// itself, such as a proxy around one.
QString FolderTableChrome::idAt(const QModelIndex& index) const
{
    const auto* table = qobject_cast<const FolderTableModel*>(model());
    const FolderRow* row = table ? table->row(index.siblingAtColumn(0)) : nullptr;
    return row ? row->id : QString();
}

// Selection takes precedence over the stripe: row 3 is striped, but gets the blend once selected.
// If the blend is not a valid colour, the plain accent stands in so that the selection stays
// visible.
QColor FolderTableChrome::rowBackground(int visibleRow, bool selected)
{
    const ThemePalette& palette = ThemePalette::shared();
    if (selected) {
        const QColor background = palette.paneBackground.current();
        const QColor accent = palette.accent.current();
        const QColor mixed = blended(background, 0.42, accent);
        return mixed.isValid() ? mixed : accent;
    }
    if (visibleRow % 2 == 1)
        return palette.faintBackground.current();
    return Qt::transparent;
}

void FolderTableChrome::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The lower bound of 1 keeps the division below from dividing by zero.
    const int height = qMax(1, rowHeight(index));
    // Adding the scroll offset makes the stripe belong to the row and not to the place on screen.
    // With rows 22 pixels high, scrolled by 66, a row drawn at 44 is (44 + 66) / 22 = 5, thus odd
    // and striped at any scroll position.
    const int visibleRow = (option.rect.top() + verticalOffset()) / height;
    const bool selected = selectionModel() && selectionModel()->isSelected(index.siblingAtColumn(0));
    const QColor background = rowBackground(visibleRow, selected);
    // Fills the viewport's whole width, including the indentation and the space beyond the last
    // column, and does so before the base class draws so that the cells land on top.
    if (background.alpha() > 0)
        painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()), background);
    QTreeView::drawRow(painter, option, index);
}

void FolderTableChrome::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    if (!index.isValid() || !fillRowMenu)
        return;
    // exec() returns only after the menu has closed, so the menu can live on the stack. The hook
    // must not keep the reference beyond its call.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("tavlon.folder.rowMenu"));
    fillRowMenu(menu, idAt(index));
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

// The current row counts only while it is selected, since a Ctrl-click can leave it current but
// unselected. Otherwise the first row the selection model reports is taken, which need not be the
// topmost, and without a selection the result is empty.
QString FolderTableChrome::primaryID() const
{
    if (selectionModel() && selectionModel()->isSelected(currentIndex().siblingAtColumn(0)))
        return idAt(currentIndex());
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? QString() : idAt(rows.front());
}

void FolderTableChrome::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        const QString id = primaryID();
        if (openRow && !id.isEmpty())
            openRow(id);
        // The key is consumed even when there is no row to open, so the base class does not handle
        // it as well.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FolderTableChrome::setThemeGeneration(qint64 generation)
{
    if (themeGeneration_ == generation)
        return;
    themeGeneration_ = generation;
    applyTheme();
}

void FolderTableChrome::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyTheme();
}

// setPalette() sends a palette change event at once, which comes back here through changeEvent().
// The flag stops that inner call; without it the two would call each other again and again.
void FolderTableChrome::applyTheme()
{
    if (applyingTheme_)
        return;
    applyingTheme_ = true;
    const ThemePalette& theme = ThemePalette::shared();
    QPalette colours = palette();
    colours.setColor(QPalette::Base, theme.paneBackground.current());
    colours.setColor(QPalette::Text, theme.text.current());
    // The rows paint the selection themselves; the style's highlight stays invisible.
    colours.setColor(QPalette::Highlight, Qt::transparent);
    colours.setColor(QPalette::HighlightedText, theme.text.current());
    setPalette(colours);
    // Explicit repaints are needed because the row backgrounds come from the theme and not from
    // the widget palette, which may be unchanged after a theme switch.
    header()->viewport()->update();
    viewport()->update();
    applyingTheme_ = false;
}

} // namespace tavlon
