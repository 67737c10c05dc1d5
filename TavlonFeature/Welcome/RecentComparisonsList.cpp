/*
 * Shows the recent comparisons as clickable rows, or a notice when there are none. The two are
 * pages of one stacked layout under a fixed header, and rebuild() remakes the rows and picks the
 * page whenever the list of recents reports a change. Clicks are only passed on through onOpen and
 * onClear; this widget never alters the list itself. Colours are applied apart from the rows'
 * making, when a theme or the palette changes, and a timer repaints the rows in between.
 */
#include "Welcome/RecentComparisonsList.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Sessions/RecentComparisons.h"
#include "Welcome/RecentRow.h"
#include "Chrome/WelcomeColors.h"

namespace tavlon {

namespace {

constexpr int emptySymbolSize = 30;
constexpr int dateRefreshMilliseconds = 30'000;

void setTextColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's own palette so that its other roles stay. Labels draw with
    // WindowText and buttons with ButtonText; setting both lets one helper serve either.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

RecentComparisonsList::RecentComparisonsList(RecentComparisons& recents, QWidget* parent)
    : QWidget(parent)
    , recents_(&recents)
    , header_(new QLabel(QStringLiteral("Recent"), this))
    , clear_(new QPushButton(QStringLiteral("Clear"), this))
    , clock_(new QTimer(this))
{
    setObjectName(QStringLiteral("tavlon.welcome.recents"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 24, 22, 12);
    header_->setObjectName(QStringLiteral("tavlon.welcome.recentsHeader"));
    QFont headline = header_->font();
    headline.setWeight(QFont::DemiBold);
    header_->setFont(headline);
    header->addWidget(header_);
    header->addStretch();
    clear_->setObjectName(QStringLiteral("tavlon.welcome.clearRecents"));
    clear_->setFlat(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setToolTip(QStringLiteral("Forget the recent comparisons and their saved copies"));
    QFont caption = clear_->font();
    // Relative to the inherited font: 10 points become 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    clear_->setFont(caption);
    clear_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    // The callback is looked up at the click, as the owner can only set it after construction;
    // calling an empty one would throw.
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (onClear)
            onClear();
    });
    header->addWidget(clear_);
    column->addLayout(header);

    stack_ = new QStackedLayout;
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("tavlon.welcome.recentsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, which goes with the horizontal scroll bar being
    // switched off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    rowsHolder_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(14, 0, 14, 18);
    rowsLayout_->setSpacing(3);
    // This stretch stays the last item and keeps a short list at the top. rebuild() counts on it
    // when it inserts rows.
    rowsLayout_->addStretch();
    scroll_->setWidget(rowsHolder_);
    // The screen's backdrop shows through (setWidget fills the widget's background).
    rowsHolder_->setAutoFillBackground(false);
    stack_->addWidget(scroll_);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("tavlon.welcome.noRecents"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setSpacing(8);
    // One stretch above and one below keep the symbol and text in the middle of the page.
    emptyLayout->addStretch();
    emptySymbol_ = new QLabel(empty_);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptySymbol_);
    emptyText_ = new QLabel(QStringLiteral("No recent comparisons yet"), empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch();
    stack_->addWidget(empty_);
    column->addLayout(stack_, 1);

    connect(&recents, &RecentComparisons::itemsChanged, this, &RecentComparisonsList::rebuild);
    clock_->setInterval(dateRefreshMilliseconds);
    // Repaints only. The rows and their entries stay as they are, so a click or the scroll
    // position is not disturbed.
    connect(clock_, &QTimer::timeout, this, [this] {
        for (RecentRow* row : std::as_const(rows_))
            row->update();
    });
    clock_->start();
    // Both calls use the pages and labels made above, so they have to come after them.
    rebuild();
    applyColors();
}

void RecentComparisonsList::rebuild()
{
    // A row's own click may have changed the list: rows go once the click is over.
    for (RecentRow* row : std::as_const(rows_)) {
        rowsLayout_->removeWidget(row);
        // Deletion waits for the event loop, so the row is hidden now and does not linger beside
        // its replacements.
        row->hide();
        row->deleteLater();
    }
    // Cleared at once, so neither the clock nor applyColors() reaches a row that is waiting for
    // deletion.
    rows_.clear();
    // The pointer turns null if the list of recents is destroyed first; the notice is shown then.
    const QList<RecentComparison> items = recents_ ? recents_->items() : QList<RecentComparison>();
    for (const RecentComparison& recent : items) {
        auto* row = new RecentRow(RecentRowModel::from(recent), rowsHolder_);
        // The entry is captured by value: the local list ends with this call, while the row can be
        // clicked long after.
        connect(row, &RecentRow::clicked, this, [this, recent] {
            if (onOpen)
                onOpen(recent);
        });
        // Inserts just before the stretch: the first row goes to 0 with a count of 1, the second
        // to 1 with a count of 2, which keeps the order of the entries.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_.append(row);
    }
    clear_->setVisible(!items.isEmpty());
    stack_->setCurrentWidget(items.isEmpty() ? empty_ : static_cast<QWidget*>(scroll_));
}

void RecentComparisonsList::applyColors()
{
    const WelcomeColors colors = WelcomeColors::of(this);
    setTextColor(header_, colors.secondary);
    setTextColor(clear_, colors.tertiary);
    setTextColor(emptyText_, colors.tertiary);
    // The colour is part of the drawn pixmap, so the symbol has to be made anew, whereas the texts
    // only need their palette changed.
    emptySymbol_->setPixmap(chromeSymbol(QStringLiteral("clock.arrow.circlepath"), colors.tertiary, emptySymbolSize)
                                .pixmap(emptySymbolSize, emptySymbolSize));
    for (RecentRow* row : std::as_const(rows_))
        row->update();
}

void RecentComparisonsList::setThemeGeneration(qint64)
{
    // The number itself is not used; each call reads the current colours again.
    applyColors();
}

void RecentComparisonsList::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyColors() sets palettes on the child widgets only, not on this one, so it does not set
    // off this event again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace tavlon
