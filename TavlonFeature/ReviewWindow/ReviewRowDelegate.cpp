/*
 * Draws the file and folder rows of the review's list, gives them their heights and answers their
 * tooltips. For a file row, fileContent collects from the view model what the row shows besides
 * its name, and sizeHint, paint and the tooltip code each ask it anew, so nothing is cached here.
 * layoutBadges turns that content into rectangles, which paintFile draws and badgeAt tests against
 * the mouse. Folder rows go through paintDirectoryRow, which works from a plain description of the
 * row and does not touch the model.
 */
#include "ReviewWindow/ReviewRowDelegate.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QToolTip>

#include "Review/GitReviewViewModel.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/ReviewChrome.h"
#include "Git/GitPathBytes.h"
#include "ReviewWindow/ReviewRowModel.h"
#include "Support/Appearance.h"
#include "Support/SrgbColor.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

constexpr int indentPerDepth = 14;
constexpr int rowInset = 8;

// Sizes are in pixels, since the row heights and text boxes below are fixed pixel numbers that
// would not grow with a larger point size.
QFont sizedFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The badges at the trailing end of a file row, right to left: comments, matches, recent dot.
struct BadgeRects {
    // A badge the row does not have keeps its default, null rectangle, so test the content before
    // using one.
    QRect recent;
    QRect matches;
    QRect comments;
    // The x where the file's text has to end; with no badges it is the row's right edge less the
    // inset.
    int leftmost = 0;
};

// Places the badges from the right edge inwards, with `right` as the moving limit. In a row from x
// 0 to 299 the limit starts at 291. A comment count whose digits are 6 wide gives a capsule of 6 +
// 10 + 12 = 28 at x 263 and moves the limit to 257; a recent dot then sits at 251 and leaves
// leftmost at 245.
BadgeRects layoutBadges(const QRect& row, const ReviewRowDelegate::FileRowContent& content, const QFont& base)
{
    BadgeRects rects;
    const QFontMetrics metrics(sizedFont(base, 10, QFont::DemiBold));
    int right = row.right() - rowInset;
    const int middle = row.center().y();
    const auto capsule = [&](int count) {
        // The 10 is the padding of 5 at both ends that paintCapsule takes off again; the 12 is
        // room for the symbol before the number.
        const int width = metrics.horizontalAdvance(QString::number(count)) + 10 + 12;
        QRect rect(right - width, middle - 8, width, 16);
        right = rect.left() - 6;
        return rect;
    };
    if (content.commentCount >= 1)
        rects.comments = capsule(content.commentCount);
    // A match count that is set gets a capsule even when it is 0; a comment count needs at least
    // 1.
    if (content.searchMatches)
        rects.matches = capsule(*content.searchMatches);
    if (content.isRecentlyChanged) {
        rects.recent = QRect(right - 6, middle - 3, 6, 6);
        right = rects.recent.left() - 6;
    }
    rects.leftmost = right;
    return rects;
}

// Symbol and number share one padded rectangle, the symbol aligned left and the number right, so
// they stay apart only if layoutBadges made the capsule wide enough for both.
void paintCapsule(QPainter* painter, const QRect& rect, const QString& symbol, int count, const QColor& ink,
    const QColor& fill, const QFont& base)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(rect, rect.height() / 2.0, rect.height() / 2.0);
    painter->setPen(ink);
    painter->setFont(sizedFont(base, 10, QFont::DemiBold));
    painter->drawText(rect.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignLeft, symbol);
    painter->drawText(rect.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignRight, QString::number(count));
}

} // namespace

ReviewRowDelegate::ReviewRowDelegate(const GitReviewViewModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(model)
{
}

QString ReviewRowDelegate::matchesHelp(int count)
{
    return count == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(count);
}

QString ReviewRowDelegate::commentsHelp(int count)
{
    return count == 1 ? QStringLiteral("1 pending comment") : QStringLiteral("%1 pending comments").arg(count);
}

QString ReviewRowDelegate::folderHelp(const QString& name, bool collapsed)
{
    return (collapsed ? QStringLiteral("Show the files in ") : QStringLiteral("Hide the files in ")) + name;
}

// Row paths are relative to the common root, while the model's folder match count is asked for
// with the root in front: root "src/app" and row "ui" give "src/app/ui". An empty root adds
// nothing, so no path starts with a stray slash.
QString ReviewRowDelegate::folderPath(const ReviewRow& row) const
{
    const QString& root = model_.reviewRows().commonRoot;
    return root.isEmpty() ? row.path : root + QLatin1Char('/') + row.path;
}

ReviewRowDelegate::FileRowContent ReviewRowDelegate::fileContent(const ReviewRow& row) const
{
    FileRowContent content;
    // A row without a change has no file content, so the caller gets the defaults.
    if (!row.change)
        return content;
    const GitFileChange& change = *row.change;
    // Only the flat list names the directory under the file.
    content.showsDirectory = model_.listMode() == ReviewListMode::flat;
    if (content.showsDirectory) {
        // "src/ui/Bar.cpp" gives the directory "src/ui". A file at the top has no slash,
        // lastIndexOf answers -1, and the row gets no directory line.
        const QString listed = ReviewOutline::outlinePath(change);
        const qsizetype slash = listed.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            content.directory = listed.left(slash);
    }
    content.renamedFrom = change.oldPath;
    content.isRecentlyChanged = model_.recentlyChangedIDs().contains(change.id());
    content.searchMatches = model_.searchMatchCount(change);
    if (const auto& comments = model_.comments())
        content.commentCount = comments->commentCount(change.path);
    return content;
}

// The heights follow the steps of paintFile: 4 above, 18 for the name, 14 for each extra line and
// 4 below. A plain file row is 26 high, and a renamed file with its directory shown is 26 + 2 × 14
// = 54. Change both together, or the last line runs out of the row. The width is the same for
// every row, as long text is cut to the row when painted.
QSize ReviewRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* rows = qobject_cast<const ReviewRowModel*>(index.model());
    const ReviewRow* row = rows ? rows->rowAt(index) : nullptr;
    if (!row)
        return QStyledItemDelegate::sizeHint(option, index);
    if (row->isDirectory())
        return { 100, 24 };
    const FileRowContent content = fileContent(*row);
    const int extraLines = int(!content.directory.isEmpty()) + int(content.renamedFrom.has_value());
    return { 100, 26 + extraLines * 14 };
}

// Draws the whole row itself, without the base class, so the selection fill has to be painted
// here, and before the content so that it lies behind it. An index from another kind of model
// draws nothing.
void ReviewRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* rows = qobject_cast<const ReviewRowModel*>(index.model());
    const ReviewRow* row = rows ? rows->rowAt(index) : nullptr;
    if (!row)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceFor(option.palette);
    if (option.state & QStyle::State_Selected) {
        const QColor accent = ThemePalette::shared().accent.resolved(appearance);
        painter->setPen(Qt::NoPen);
        painter->setBrush(scaledAlpha(accent, 0.22));
        painter->drawRoundedRect(option.rect.adjusted(4, 1, -4, -1), 5, 5);
    }
    if (row->isDirectory())
        paintDirectory(painter, option, *row);
    else
        paintFile(painter, option, *row);
    painter->restore();
}

// Needs row.change to be set, as it is dereferenced without a test; paint sends folder rows
// elsewhere. The badges are laid out before the text because they decide how wide the text may be.
void ReviewRowDelegate::paintFile(QPainter* painter, const QStyleOptionViewItem& option, const ReviewRow& row) const
{
    const Appearance appearance = appearanceFor(option.palette);
    const ThemePalette& theme = ThemePalette::shared();
    const GitFileChange& change = *row.change;
    const FileRowContent content = fileContent(row);
    const QRect rect = option.rect;
    // At depth 2 in a row starting at 0 this is 0 + 8 + 2 × 14 = 36.
    const int left = rect.left() + rowInset + row.depth * indentPerDepth;
    const QColor statusColor = ReviewChrome::statusColor(change.status).resolved(appearance);
    const QColor accent = theme.accent.resolved(appearance);
    const QColor primary = option.palette.color(QPalette::Text);
    const QColor secondary = theme.secondaryText.resolved(appearance);

    // Status badge, with the staged dot or the partly-staged ring at its corner.
    const QRect badge(left, rect.top() + 4, 18, 18);
    painter->setPen(Qt::NoPen);
    painter->setBrush(scaledAlpha(statusColor, 0.18));
    painter->drawRoundedRect(badge, 4, 4);
    QFont letterFont = sizedFont(option.font, 11, QFont::Bold);
    letterFont.setStyleHint(QFont::Monospace);
    letterFont.setFamily(QStringLiteral("monospace"));
    painter->setFont(letterFont);
    painter->setPen(statusColor);
    painter->drawText(badge, Qt::AlignCenter, ReviewChrome::statusLetter(change.status));
    // Centres the mark on the badge's lower right corner. QRect::right is the last pixel inside,
    // so a badge at 36 that is 18 wide has right 53, and the mark runs from 51 to 57 around the
    // edge at 54.
    const QRectF mark(badge.right() - 4 + 2, badge.bottom() - 4 + 2, 6, 6);
    if (change.staging == StagingState::staged) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawEllipse(mark);
    } else if (change.staging == StagingState::partial) {
        // The pen straddles the outline, so the ring is drawn in by half its width of 1.5 to end
        // up as large as the filled dot.
        painter->setPen(QPen(accent, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
    }

    const BadgeRects badges = layoutBadges(rect, content, option.font);
    const int textLeft = badge.right() + 11;
    // Deep indentation or wide badges in a narrow sidebar can leave less than no room, so the
    // width stops at 0.
    const int textWidth = std::max(0, badges.leftmost - textLeft);
    int y = rect.top() + 4;
    const QFont nameFont = sizedFont(option.font, 13);
    painter->setFont(nameFont);
    painter->setPen(primary);
    // One line whatever the name holds: a line break in it is quoted as git quotes it, never drawn.
    const QString name = GitPathBytes::shown(change.path.section(QLatin1Char('/'), -1));
    painter->drawText(QRect(textLeft, y, textWidth, 18), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetrics(nameFont).elidedText(name, Qt::ElideMiddle, textWidth));
    y += 18;
    const QFont smallFont = sizedFont(option.font, 11);
    const QFontMetrics small(smallFont);
    painter->setFont(smallFont);
    painter->setPen(secondary);
    // Cut on the left, so the folders nearest to the file stay readable. Without a directory y
    // does not move, and the rename line takes its place.
    if (!content.directory.isEmpty()) {
        painter->drawText(QRect(textLeft, y, textWidth, 14), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            small.elidedText(GitPathBytes::shown(content.directory), Qt::ElideLeft, textWidth));
        y += 14;
    }
    if (content.renamedFrom) {
        painter->drawText(QRect(textLeft, y, textWidth, 14), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            small.elidedText(QStringLiteral("renamed from ") + GitPathBytes::shown(*content.renamedFrom),
                Qt::ElideMiddle, textWidth));
    }

    if (content.isRecentlyChanged) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawEllipse(badges.recent);
    }
    if (content.searchMatches) {
        // QColor::darker divides the brightness by the factor in percent: 160 darkens the ink for
        // a light appearance, while 60, being under 100, brightens it for a dark one.
        const QColor ink = theme.searchHit.resolved(appearance);
        paintCapsule(painter, badges.matches, QStringLiteral("\u2315"), *content.searchMatches,
            ink.darker(appearance == Appearance::dark ? 60 : 160), scaledAlpha(ink, 0.5), option.font);
    }
    if (content.commentCount >= 1)
        paintCapsule(painter, badges.comments, QStringLiteral("\u275D"), content.commentCount, accent,
            scaledAlpha(accent, 0.15), option.font);
}

// The collapsed state is looked up by the row's id, the match count by the full folder path. The
// chevron appears in tree mode only.
void ReviewRowDelegate::paintDirectory(
    QPainter* painter, const QStyleOptionViewItem& option, const ReviewRow& row) const
{
    paintDirectoryRow(painter, option, { row.depth, GitPathBytes::shown(row.name), row.fileCount,
                                           model_.collapsedDirectories().contains(row.id),
                                           model_.listMode() == ReviewListMode::tree,
                                           model_.searchMatchCount(folderPath(row)) });
}

void ReviewRowDelegate::paintDirectoryRow(QPainter* painter, const QStyleOptionViewItem& option, const DirectoryRow& row)
{
    const Appearance appearance = appearanceFor(option.palette);
    const QColor secondary = ThemePalette::shared().secondaryText.resolved(appearance);
    const QRect rect = option.rect;
    // x moves right past each part drawn. At depth 1 in a row starting at 0 it begins at 22; the
    // chevron takes it to 37 and the folder to 55, where the name starts. Without a chevron the
    // name starts at 40.
    int x = rect.left() + rowInset + row.depth * indentPerDepth;
    const int middle = rect.center().y();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(secondary, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (row.showsDisclosure) {
        QPainterPath chevron;
        // Points right while the folder is collapsed and down while it is open.
        if (row.isCollapsed) {
            chevron.moveTo(x + 3, middle - 4);
            chevron.lineTo(x + 7, middle);
            chevron.lineTo(x + 3, middle + 4);
        } else {
            chevron.moveTo(x + 1, middle - 2);
            chevron.lineTo(x + 5, middle + 2);
            chevron.lineTo(x + 9, middle - 2);
        }
        painter->drawPath(chevron);
        x += 15;
    }
    // The folder: filled while its files are hidden.
    const QRectF folder(x, middle - 5, 13, 10);
    // Traces the outline clockwise from the tab, which is 4.5 wide and stands 1.5 above the body.
    QPainterPath shape;
    shape.moveTo(folder.left(), folder.top() + 1.5);
    shape.lineTo(folder.left() + 4.5, folder.top() + 1.5);
    shape.lineTo(folder.left() + 6, folder.top() + 3);
    shape.lineTo(folder.right(), folder.top() + 3);
    shape.lineTo(folder.right(), folder.bottom());
    shape.lineTo(folder.left(), folder.bottom());
    shape.closeSubpath();
    painter->setPen(QPen(secondary, 1));
    painter->setBrush(row.isCollapsed ? QBrush(secondary) : Qt::NoBrush);
    painter->drawPath(shape);
    x += 18;

    // From here on the free space is narrowed from the right, so the name gets what lies between x
    // and the match count.
    int right = rect.right() - rowInset;
    if (row.searchMatches) {
        const QFont font = sizedFont(option.font, 9, QFont::DemiBold);
        const QString text = QStringLiteral("\u2315 %1").arg(*row.searchMatches);
        const int width = QFontMetrics(font).horizontalAdvance(text);
        painter->setFont(font);
        painter->setPen(ThemePalette::shared().searchHit.resolved(appearance).darker(160));
        painter->drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter, text);
        right -= width + 5;
    }
    const QFont countFont = sizedFont(option.font, 10);
    const QString count = QString::number(row.fileCount);
    const QFontMetrics countMetrics(countFont);
    const QFont nameFont = sizedFont(option.font, 11, QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont);
    // The count's width is set aside before the name gets its share, so a long name is cut and the
    // count stays whole. With x 55, right 291 and a count 12 wide, at most 291 - 55 - 12 - 5 = 219
    // is left for the name. A name of 80 takes 82, and the count follows it at 142; a name of 300
    // takes 219, and the count starts at 279 and ends at 291.
    const int countWidth = countMetrics.horizontalAdvance(count);
    // A pixel or two of slack: the advance is rounded, and a name that fits must never be cut.
    const int nameWidth = std::max(0, std::min(nameMetrics.horizontalAdvance(row.name) + 2, right - x - countWidth - 5));
    painter->setFont(nameFont);
    painter->setPen(secondary);
    painter->drawText(QRect(x, rect.top(), nameWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        nameMetrics.elidedText(row.name, Qt::ElideLeft, nameWidth));
    painter->setFont(countFont);
    painter->setPen(scaledAlpha(secondary, 0.7));
    painter->drawText(QRect(x + nameWidth + 5, rect.top(), countWidth, rect.height()), Qt::AlignVCenter, count);
    painter->restore();
}

// Tells which badge of a file row lies under a point given in the same coordinates as rowRect.
// Folder rows answer none, even where they show a match count.
ReviewRowDelegate::Badge ReviewRowDelegate::badgeAt(const QRect& rowRect, const ReviewRow& row, const QPoint& point) const
{
    if (row.isDirectory())
        return Badge::none;
    const FileRowContent content = fileContent(row);
    const BadgeRects badges = layoutBadges(rowRect, content, QFont());
    // The dot is only 6 wide, so its target grows by 3 on each side, which stays inside the gap of
    // 6 to the next badge. The flag has to be tested first: a null rectangle grown this way would
    // contain points around the origin.
    if (content.isRecentlyChanged && badges.recent.adjusted(-3, -3, 3, 3).contains(point))
        return Badge::recent;
    if (content.searchMatches && badges.matches.contains(point))
        return Badge::matches;
    if (content.commentCount >= 1 && badges.comments.contains(point))
        return Badge::comments;
    return Badge::none;
}

// Handles tooltips on rows of the review's own model and leaves other events and models to the
// base class. A folder's text says what a click on it does now and adds a second line with its
// matches if the model has a count. A file's text depends on the badge under the mouse, and away
// from the badges it describes the change.
bool ReviewRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* rows = qobject_cast<const ReviewRowModel*>(index.model());
    const ReviewRow* row = rows ? rows->rowAt(index) : nullptr;
    if (!row || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString help;
    if (row->isDirectory()) {
        help = folderHelp(GitPathBytes::shown(row->name), model_.collapsedDirectories().contains(row->id));
        if (const auto matches = model_.searchMatchCount(folderPath(*row)))
            help += QStringLiteral("\n") + matchesHelp(*matches) + QStringLiteral(" in this folder");
    } else {
        switch (badgeAt(option.rect, *row, event->pos())) {
        case Badge::recent: help = QStringLiteral("Changed in the last rescan"); break;
        // badgeAt answers matches only when the model gave a count for this change, so the second
        // lookup can be dereferenced.
        case Badge::matches: help = matchesHelp(*model_.searchMatchCount(*row->change)); break;
        case Badge::comments: help = commentsHelp(fileContent(*row).commentCount); break;
        case Badge::none: help = ReviewRowModel::fileHelp(*row->change); break;
        }
    }
    // Names are the repository's: shown as written, never as markup.
    QToolTip::showText(event->globalPos(), plainTextToolTip(help), view);
    // Tells the view that the event is dealt with.
    return true;
}

} // namespace tavlon
