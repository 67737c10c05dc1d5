/*
 * Draws the cells of the folder table by hand, working from the FolderRow behind an index and from
 * the roles of FolderTableModel. paint() picks one of three layouts by column: icon, name and
 * badges; a status disc with its title; or a size with an optional date below. sizeHint() reserves
 * the height of the two-line layout in every column, so the rows come out equally tall. Tinted
 * icons are cached for the life of the process.
 */
#include "Folder/FolderTableDelegate.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include "Chrome/SymbolIcon.h"
#include "Folder/FolderStatusPalette.h"
#include "Folder/FolderTableModel.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

constexpr int iconSize = 16;

// Takes 1.5 points off with a floor of 7: 13 becomes 11.5, while 8 becomes 7 and not 6.5. A font
// set in pixels reports a point size of -1 and so also gets 7.
QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(qMax(7.0, base.pointSizeF() - 1.5));
    return font;
}

QString iconSymbol(const FolderRow& row)
{
    // The link test comes first, so a row flagged both as link and as directory shows the arrow.
    if (row.isSymlink)
        return QStringLiteral("arrowshape.turn.up.right.circle");
    return row.isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc");
}

// A glyph inside the status mark.
QString statusSign(FolderEntryStatus status)
{
    switch (status) {
    case FolderEntryStatus::scanning: return QStringLiteral("\u2026");
    case FolderEntryStatus::identical: return QStringLiteral("=");
    case FolderEntryStatus::modified: return QStringLiteral("~");
    case FolderEntryStatus::onlyLeft: return QStringLiteral("\u2212");
    case FolderEntryStatus::onlyRight: return QStringLiteral("+");
    case FolderEntryStatus::error: return QStringLiteral("!");
    }
    return {};
}

// The badge must not be empty, because front() needs a first character. FolderTableModel::badges()
// puts a sign before each number, so "+3" takes the added colour and "!2" falls to the default.
// The removed sign is U+2212, not the ASCII hyphen, and a sign changed there has to be changed
// here too.
QColor badgeColour(const QString& badge)
{
    switch (badge.front().unicode()) {
    case u'+': return FolderStatusPalette::added().current();
    case 0x2212: return FolderStatusPalette::removed().current();
    case u'~': return FolderStatusPalette::modified().current();
    default: return FolderStatusPalette::unreadable().current();
    }
}

} // namespace

// The key holds all that affects the picture, such as "doc/4278190080/16/2" for opaque black at 16
// points and ratio 2. A new theme colour therefore makes a new entry, and nothing has to be
// invalidated. Entries are not evicted, and a null pixmap is stored as well, so a symbol that gave
// none is not asked for again. The cache has no lock and belongs to the GUI thread.
QPixmap FolderTableDelegate::tintedIcon(const QString& symbol, const QColor& colour, int size, qreal ratio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(symbol).arg(colour.rgba()).arg(size).arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QPixmap pixmap = symbolIcon(symbol).pixmap(QSize(size, size), ratio);
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        // SourceIn keeps the alpha of the glyph and replaces its colour, so the shape survives and
        // only the tint changes.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // rect() is in device pixels while the painter uses logical units, so at ratio 2 this asks
        // for 32 units where 16 exist; the surplus is clipped and the whole glyph is covered.
        painter.fillRect(pixmap.rect(), colour);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

QSize FolderTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics main(option.font);
    const QFontMetrics caption(captionFont(option.font));
    // The base height is replaced and its width kept. With a main line of 16 and a caption of 14
    // the row is 16 + 14 + 5 = 35 high: 1 pixel between the lines and 4 to spare. The icon alone
    // asks for at least 22.
    size.setHeight(qMax(iconSize + 6, main.height() + caption.height() + 5));
    return size;
}

// The base class is not called, so no selection or focus decoration is drawn here. The check for a
// missing row comes before save(), and each case below leaves by break, so that restore() at the
// end matches it.
void FolderTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* table = qobject_cast<const FolderTableModel*>(index.model());
    const FolderRow* row = table ? table->row(index) : nullptr;
    if (!row)
        return;
    const ThemePalette& theme = ThemePalette::shared();
    painter->save();
    painter->setClipRect(option.rect);
    const QRect rect = option.rect.adjusted(4, 0, -4, 0);
    const QFontMetrics metrics(option.font);
    painter->setFont(option.font);

    switch (index.column()) {
    case FolderTableModel::nameColumn: {
        // Folders keep the accent whatever their status, since their badges tell the differences;
        // files take the status colour.
        const QColor iconColour = row->isDirectory ? theme.accent.current()
                                                   : FolderStatusPalette::forStatus(row->status).current();
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap icon = tintedIcon(iconSymbol(*row), iconColour, iconSize, ratio);
        // The extra pixel makes up for QRect::center() rounding down: in a row of 32 pixels from 0
        // the centre is 15, and 15 - 8 + 1 = 8 leaves 8 pixels above and below the icon.
        const QRect iconRect(rect.left(), rect.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        painter->drawPixmap(iconRect, icon);
        // QRect::right() is the last pixel inside the rectangle, so adding 7 leaves a gap of 6.
        int x = iconRect.right() + 7;
        const QStringList badges = index.data(FolderTableModel::badgesRole).toStringList();
        const QFont caption = captionFont(option.font);
        const QFontMetrics captionMetrics(caption);
        // The badges are measured first so that a narrow column shortens the name before it costs
        // a badge. With the right edge at 200, x at 26 and two badges 12 wide, the name gets 200 -
        // 26 - 2 * (12 + 5) = 140.
        int badgesWidth = 0;
        for (const QString& badge : badges)
            badgesWidth += captionMetrics.horizontalAdvance(badge) + 5;
        const int nameRoom = qMax(0, rect.right() - x - badgesWidth);
        const QString name = metrics.elidedText(row->name, Qt::ElideMiddle, nameRoom);
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(QRect(x, rect.top(), nameRoom, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        // Moves on by the width of the elided name and not by the room it had, so the badges
        // follow the text directly.
        x += metrics.horizontalAdvance(name) + 6;
        painter->setFont(caption);
        for (const QString& badge : badges) {
            painter->setPen(badgeColour(badge));
            const int width = captionMetrics.horizontalAdvance(badge);
            painter->drawText(QRect(x, rect.top(), width + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, badge);
            x += width + 5;
        }
        break;
    }
    case FolderTableModel::statusColumn: {
        const QColor colour = FolderStatusPalette::forStatus(row->status).current();
        const int mark = 14;
        const QRectF markRect(rect.left(), rect.center().y() - mark / 2.0 + 1, mark, mark);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawEllipse(markRect);
        QFont bold = option.font;
        bold.setBold(true);
        // The sign is 2 points smaller than the cell's font, but at least 6, so that it fits the
        // 14-pixel disc.
        bold.setPointSizeF(qMax(6.0, option.font.pointSizeF() - 2));
        painter->setFont(bold);
        // Drawn in the pane's background colour, the sign looks cut out of the disc.
        painter->setPen(theme.paneBackground.current());
        painter->drawText(markRect, Qt::AlignCenter, statusSign(row->status));
        painter->setFont(option.font);
        painter->setPen(colour);
        // The title starts 6 pixels after the disc and loses the same 14 + 6 = 20 from its width,
        // so a cell of 100 leaves 80 and the right edge stays put.
        const QRect text(static_cast<int>(markRect.right()) + 6, rect.top(), rect.width() - mark - 6, rect.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        break;
    }
    default: {
        const QString size = index.data().toString();
        const QString date = index.data(FolderTableModel::dateRole).toString();
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        // Without a date the size, or the dash in its place, is centred on one line.
        if (date.isEmpty()) {
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, size);
            break;
        }
        const QFont caption = captionFont(option.font);
        // The two lines are centred as one block: 16 + 1 + 14 = 31, so in a row of 35 starting at
        // 0 the block begins at 17 - 15 = 2.
        const int total = metrics.height() + 1 + QFontMetrics(caption).height();
        const int top = rect.center().y() - total / 2;
        painter->drawText(QRect(rect.left(), top, rect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, size);
        painter->setFont(caption);
        painter->setPen(theme.secondaryText.current());
        painter->drawText(QRect(rect.left(), top + metrics.height() + 1, rect.width(), QFontMetrics(caption).height()),
            Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(caption).elidedText(date, Qt::ElideRight, rect.width()));
        break;
    }
    }
    painter->restore();
}

} // namespace tavlon
