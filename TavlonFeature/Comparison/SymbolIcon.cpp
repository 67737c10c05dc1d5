/*
 * Looks up interface symbol names in a fixed table and turns them into icons. A row pairs a
 * desktop theme's icon name with a style icon for when the theme has none.
 */
#include "Comparison/SymbolIcon.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace tavlon {

namespace {

struct SymbolRow {
    const char* symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

// Symbols may share an icon: folder and folder.fill both give the theme's folder. The first row
// with a matching name decides, so a second row for the same symbol would have no effect.
constexpr SymbolRow symbolRows[] = {
    { "folder", "folder", QStyle::SP_DirIcon },
    { "square.and.pencil", "document-edit", QStyle::SP_FileIcon },
    { "terminal", "utilities-terminal", QStyle::SP_ComputerIcon },
    { "arrow.up.forward.app", "document-open", QStyle::SP_DialogOpenButton },
    { "folder.fill", "folder", QStyle::SP_DirIcon },
    { "doc", "text-x-generic", QStyle::SP_FileIcon },
    { "arrowshape.turn.up.right.circle", "emblem-symbolic-link", QStyle::SP_FileLinkIcon },
    { "xmark.octagon", "dialog-error", QStyle::SP_MessageBoxCritical },
    { "arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload },
    { "line.3.horizontal.decrease.circle", "view-filter", QStyle::SP_FileDialogContentsView },
    { "info.circle", "dialog-information", QStyle::SP_MessageBoxInformation },
    { "lock.fill", "emblem-readonly", QStyle::SP_MessageBoxInformation },
};

} // namespace

QIcon symbolIcon(const QString& symbolName, const QWidget* widget)
{
    for (const SymbolRow& row : symbolRows) {
        if (symbolName != QLatin1String(row.symbol))
            continue;
        const QIcon themed = QIcon::fromTheme(QLatin1String(row.themeName));
        if (!themed.isNull())
            return themed;
        // For "terminal" without a themed utilities-terminal, this gives SP_ComputerIcon; with no
        // widget the application's style supplies it.
        const QStyle* style = widget ? widget->style() : QApplication::style();
        return style ? style->standardIcon(row.fallback, nullptr, widget) : QIcon();
    }
    return QIcon();
}

} // namespace tavlon
