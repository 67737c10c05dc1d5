/*
 * Builds a table from two property records and places it as a popup beside an anchor widget. The
 * constructor does all the filling: it walks the left record's rows, pairs each with the right
 * record's row at the same index, and keeps the value labels in two parallel lists that
 * valueLabel() reads. Values are broken into lines by hand, against the font the label will use.
 * popup() then sizes the finished frame, asks placement() for a position and shows it.
 */
#include "Chrome/FilePropertiesPopover.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "Sessions/FileURL.h"

namespace tavlon {

namespace {

constexpr int valueMaxWidth = 300;

// A round letter badge naming a side ("A" left, "B" right).
class SideBadge : public QWidget {
public:
    SideBadge(const QString& letter, QWidget* parent)
        : QWidget(parent)
        , letter_(letter)
    {
        setFixedSize(16, 16);
        setObjectName(QStringLiteral("tavlon.properties.badge.") + letter.toLower());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(rect(), Qt::AlignCenter, letter_);
    }

private:
    QString letter_;
};

// The value in at most two lines of `width`: cut in the middle with "…" when longer, and
// broken after the last "/" or blank that keeps the first line within the width.
QString twoLineText(const QString& value, const QFontMetrics& metrics, int width)
{
    // The budget is two widths less one average character, as a line seldom fills up to the last
    // pixel. With a width of 300 and an average of 7, a value longer than 593 pixels loses its
    // middle.
    const QString elided = metrics.elidedText(value, Qt::ElideMiddle, 2 * width - metrics.averageCharWidth());
    if (metrics.horizontalAdvance(elided) <= width)
        return elided;
    // Counts the longest prefix that fits the first line; this is also the cut used when no better
    // break is found.
    qsizetype fits = 0;
    while (fits < elided.size() && metrics.horizontalAdvance(elided.left(fits + 1)) <= width)
        ++fits;
    qsizetype split = fits;
    // Only the back half of that prefix is searched, so the first line stays at least about half
    // full: with 40 characters fitting, breaks after characters 40 down to 21 are tried. The "/"
    // or blank itself stays on the first line.
    for (qsizetype i = fits; i > fits / 2; --i) {
        const QChar c = elided.at(i - 1);
        if (c == QLatin1Char('/') || c == QLatin1Char(' ')) {
            split = i;
            break;
        }
    }
    // An early break pushes more text down than the budget allowed for, so the second line is
    // measured again and may get an ellipsis of its own.
    QString second = elided.mid(split);
    if (metrics.horizontalAdvance(second) > width)
        second = metrics.elidedText(second, Qt::ElideMiddle, width);
    return elided.left(split) + QLatin1Char('\n') + second;
}

QLabel* valueCell(const QString& value, bool emphasised, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Values are shown literally; with automatic detection, a file name that looks like markup
    // would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumWidth(valueMaxWidth);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setToolTip(plainTextToolTip(value));
    QFont font = label->font();
    font.setPointSize(12);
    if (emphasised) {
        font.setWeight(QFont::DemiBold);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
        label->setPalette(palette);
    }
    label->setFont(font);
    // This has to follow the font changes, because semibold text is wider and would overflow lines
    // measured at normal weight. The tooltip still carries the uncut value.
    label->setText(twoLineText(value, QFontMetrics(font), valueMaxWidth));
    label->setProperty("tavlonEmphasised", emphasised);
    return label;
}

} // namespace

FilePropertiesPopover::FilePropertiesPopover(FileProperties left, FileProperties right, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , left_(std::move(left))
    , right_(std::move(right))
{
    setObjectName(QStringLiteral("tavlon.properties"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(420);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("File Properties"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title);

    auto* table = new QWidget(this);
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(0);
    stack->addWidget(table);

    auto* corner = new QWidget(table);
    corner->setFixedSize(1, 1);
    grid->addWidget(corner, 0, 0);
    grid->addWidget(new SideBadge(QStringLiteral("A"), table), 0, 1, Qt::AlignLeading);
    grid->addWidget(new SideBadge(QStringLiteral("B"), table), 0, 2, Qt::AlignLeading);
    grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);

    const QList<FileProperties::Row> leftRows = left_.rows();
    const QList<FileProperties::Row> rightRows = right_.rows();
    // Grid rows 0 and 1 hold the badges and a spacer. Each property then uses a spacer, its cells,
    // a spacer and a divider, so the cells of property i sit in grid row 3 + 4 * i; the last
    // property has no divider.
    int gridRow = 2;
    for (qsizetype i = 0; i < leftRows.size(); ++i) {
        // The left record decides how many rows there are and how they are labelled. A missing
        // right row counts as an empty value, and surplus right rows are not shown.
        const QString rightValue = i < rightRows.size() ? rightRows.at(i).value : QString();
        auto* label = new QLabel(leftRows.at(i).label, table);
        QFont labelFont = label->font();
        labelFont.setPointSize(12);
        label->setFont(labelFont);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        leftValues_.append(valueCell(leftRows.at(i).value, false, table));
        rightValues_.append(valueCell(rightValue, isEmphasised(leftRows.at(i).value, rightValue), table));

        grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), gridRow++, 0);
        grid->addWidget(label, gridRow, 0, Qt::AlignTrailing | Qt::AlignTop);
        grid->addWidget(leftValues_.last(), gridRow, 1, Qt::AlignLeading | Qt::AlignTop);
        grid->addWidget(rightValues_.last(), gridRow, 2, Qt::AlignLeading | Qt::AlignTop);
        ++gridRow;
        grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), gridRow++, 0);
        if (i + 1 < leftRows.size()) {
            auto* divider = new QFrame(table);
            divider->setObjectName(QStringLiteral("tavlon.properties.divider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            QPalette palette = divider->palette();
            QColor line = palette.color(QPalette::Mid);
            line.setAlphaF(0.4);
            palette.setColor(QPalette::WindowText, line);
            divider->setPalette(palette);
            grid->addWidget(divider, gridRow++, 0, 1, 3);
        }
    }
}

bool FilePropertiesPopover::isEmphasised(const QString& left, const QString& right)
{
    return !canonicallyEqual(left, right);
}

QLabel* FilePropertiesPopover::valueLabel(int row, bool rightSide) const
{
    // Rows are counted by property, not by grid row, and an index out of range gives a null
    // pointer.
    const QList<QLabel*>& column = rightSide ? rightValues_ : leftValues_;
    return row >= 0 && row < column.size() ? column.at(row) : nullptr;
}

QPoint FilePropertiesPopover::placement(const QRect& anchor, const QSize& size, const QRect& area)
{
    int x = anchor.center().x() - size.width() / 2;
    // QRect's right() is the last pixel inside, hence the + 1. In an area from 0 to 1919, a 420
    // pixel wide popover under an anchor centred at 1900 would start at 1690 and is pulled back to
    // 1500.
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    int y = anchor.bottom() + 1;
    // It flips above only if it fits there entirely. With an area ending at 1079, an anchor from
    // 1000 to 1019 and a height of 300, below would end at 1320, so the top becomes 700.
    if (y + size.height() > area.bottom() + 1 && anchor.top() - size.height() >= area.top())
        y = anchor.top() - size.height();
    // When neither side has room, the popover is pushed into the area and may cover the anchor.
    // The outer max wins for one taller than the area, so its top stays visible.
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    return { x, y };
}

void FilePropertiesPopover::popup(const QWidget* anchor)
{
    // The size must be settled first, since the placement is computed from it.
    adjustSize();
    if (anchor) {
        const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QScreen* screen = anchor->screen();
        // Without a screen there is no area to clamp to, so it is simply centred below the anchor.
        move(screen ? placement(global, size(), screen->availableGeometry())
                    : QPoint(global.center().x() - width() / 2, global.bottom() + 1));
    }
    show();
}

} // namespace tavlon
