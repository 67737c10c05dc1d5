/*
 * Keeps one cell widget for each tab of a session store and lays the cells out in a row that
 * scrolls sideways. A change in the store runs syncCells, which matches cells to tabs and ends in
 * relayout; that settles widths, bounds and offset in the model, then placeChildren and
 * positionCells move the widgets. Clicks, renames and drags come back through callbacks that
 * change the store or call the window host, so the next store signal redraws the result. The
 * scroll offset exists twice: the model holds the target, displayedOffset_ what is drawn, and an
 * animation brings the second to the first.
 */
#include "Windows/TabStrip.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QSettings>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMenu>

#include <cmath>

#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "Support/Log.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/TabTearOff.h"

namespace tavlon {

bool TabReorderDrag::isEnabled(const QSettings& defaults, bool& logged)
{
    // The key switches dragging off, so the answer is inverted at the end: an absent key reads as
    // false and leaves dragging on.
    const bool disabled = UserDefaults::looseBool(defaults.value(QLatin1String(disableKey)));
    if (!logged) {
        logged = true;
        qCInfo(TAVLON_LOG("TabStrip")).noquote()
            << QStringLiteral("tab drag-to-reorder: %1")
                   .arg(disabled ? QStringLiteral("OFF (TavlonDisableTabDrag)") : QStringLiteral("on"));
    }
    return !disabled;
}

bool TabReorderDrag::isEnabled(const QSettings& defaults)
{
    // One flag for the process, so several strips together write a single log line. The setting
    // itself is still read at each call.
    static bool logged = false;
    return isEnabled(defaults, logged);
}

namespace {

// Shared by the row's scrolling and the cells' slide after a reorder. Qt wants whole milliseconds,
// so 0.18 becomes 180.
constexpr double animationSeconds = 0.18;

// A borderless button showing one symbol, its whole rectangle clickable.
class GlyphButton : public QAbstractButton {
public:
    GlyphButton(const QString& symbol, double glyphSide, QWidget* parent)
        : QAbstractButton(parent)
        , symbol_(symbol)
        , glyphSide_(glyphSide)
    {
        // A click on a strip button leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor ink = color;
        // A disabled button keeps its colour at 30 % of its own opacity: 1.0 becomes 0.3, 0.5
        // becomes 0.15.
        if (!isEnabled())
            ink.setAlphaF(ink.alphaF() * 0.3);
        const QPixmap glyph = tintedSymbol(symbol_, ink, glyphSide_, devicePixelRatioF());
        // Centres the glyph: a 10-point chevron in a 22 by 30 button is drawn at (6, 10).
        painter.drawPixmap(QPointF((width() - glyphSide_) / 2, (height() - glyphSide_) / 2), glyph);
    }

private:
    QString symbol_;
    double glyphSide_;
};

// The insertion marker of a drop from another window.
class DropMarker : public QWidget {
public:
    using QWidget::QWidget;
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The marker is 3 wide, so a radius of 1.5 rounds its ends fully.
        path.addRoundedRect(QRectF(rect()), 1.5, 1.5);
        painter.fillPath(path, color);
    }
};

} // namespace

// Members are initialised in the order the class declares them, so row_ must stay declared before
// marker_, which takes it as its parent. The body ends with a first syncCells, so tabs already in
// the store show without waiting for a signal.
TabStrip::TabStrip(SessionStore& store, ComparisonWindows& windows, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , windows_(&windows)
    , colors_(TabStripColors::fromPalette(palette()))
    , row_(new QWidget(this))
    , marker_(new DropMarker(row_))
    , scrollLeft_(new GlyphButton(QStringLiteral("chevron.left"), 10, this))
    , scrollRight_(new GlyphButton(QStringLiteral("chevron.right"), 10, this))
    , newTab_(new GlyphButton(QStringLiteral("plus"), 12, this))
    , offsetAnimation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("tavlon.tabStrip"));
    setAccessibleName(QStringLiteral("Tab strip"));
    setFixedHeight(stripHeight);
    // Room for the new-tab button (30) and both scroll buttons (22 each), 74 in all. At that width
    // the row of tabs may shrink to nothing.
    setMinimumWidth(30 + 44);
    row_->setObjectName(QStringLiteral("tavlon.tabStrip.scroller"));
    marker_->setObjectName(QStringLiteral("tavlon.tabStrip.dropMarker"));
    // Mouse events go through the marker to the cell beneath it.
    marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker_->hide();

    scrollLeft_->setObjectName(QStringLiteral("tavlon.tabStrip.scrollLeft"));
    scrollLeft_->setAccessibleName(QStringLiteral("Scroll tabs left"));
    scrollLeft_->setToolTip(QStringLiteral("Scroll tabs left"));
    scrollRight_->setObjectName(QStringLiteral("tavlon.tabStrip.scrollRight"));
    scrollRight_->setAccessibleName(QStringLiteral("Scroll tabs right"));
    scrollRight_->setToolTip(QStringLiteral("Scroll tabs right"));
    newTab_->setObjectName(QStringLiteral("tavlon.tabStrip.newTab"));
    newTab_->setAccessibleName(QStringLiteral("New Tab"));
    newTab_->setToolTip(
        QStringLiteral("New Tab (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_T).toString(QKeySequence::NativeText)));
    connect(scrollLeft_, &QAbstractButton::clicked, this, &TabStrip::scrollTabsLeft);
    connect(scrollRight_, &QAbstractButton::clicked, this, &TabStrip::scrollTabsRight);
    // The action is looked up at the click, so the host can set it after construction.
    connect(newTab_, &QAbstractButton::clicked, this, [this] {
        if (onNewTab)
            onNewTab();
    });

    offsetAnimation_->setDuration(int(animationSeconds * 1000));
    offsetAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // An animation step changes only where the row is drawn. The model's bounds stay valid, so
    // moving the cells is enough and no relayout is needed.
    connect(offsetAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        displayedOffset_ = value.toDouble();
        positionCells();
    });

    connect(&store_, &SessionStore::tabsChanged, this, &TabStrip::syncCells);
    connect(&store_, &SessionStore::activeTabChanged, this, &TabStrip::activeTabChanged);
    // The drag is shared by all strips, so each strip hears of each target change and dropMarkerX
    // decides whether the marker belongs here.
    connect(&TabDrag::shared(), &TabDrag::dropTargetChanged, this, &TabStrip::placeChildren);

    setColors(colors_);
    syncCells();
}

TabStrip::~TabStrip() = default;

void TabStrip::setColors(const TabStripColors& colors)
{
    colors_ = colors;
    // The header knows these widgets only by their base classes, as the real ones are local to
    // this file. The casts hold because the constructor creates exactly these types; change both
    // together.
    static_cast<GlyphButton*>(scrollLeft_)->color = colors_.secondaryForeground;
    static_cast<GlyphButton*>(scrollRight_)->color = colors_.secondaryForeground;
    static_cast<GlyphButton*>(newTab_)->color = colors_.secondaryForeground;
    static_cast<DropMarker*>(marker_)->color = colors_.accent;
    for (TabCell* cell : std::as_const(cells_))
        cell->setColors(colors_);
    update();
}

void TabStrip::setDefaults(QSettings* defaults)
{
    // The pointer is kept, not owned: the settings must outlive the strip or be replaced first.
    // Null goes back to the standard defaults.
    defaults_ = defaults;
}

TabCell* TabStrip::cell(const QUuid& tabID) const
{
    return cells_.value(tabID, nullptr);
}

const SessionTab* TabStrip::tab(const QUuid& tabID) const
{
    // The result points into the store's tab list, so callers copy what they need before they
    // change the store.
    for (const SessionTab& tab : store_.tabs()) {
        if (tab.id == tabID)
            return &tab;
    }
    return nullptr;
}

bool TabStrip::dragEnabled() const
{
    return TabReorderDrag::isEnabled(defaults_ ? *defaults_ : UserDefaults::standard());
}

// Each tab takes its cell out of cells_, or gets a new one, and what remains in cells_ belongs to
// tabs that are gone. With cells A, B, C and tabs A, C, D, the cells A and C are reused, D is
// created and B is deleted. Reuse keeps a cell alive through a press, drag or rename while the
// store changes around it.
void TabStrip::syncCells()
{
    TabStripRegistry::shared().registerStrip(this, &store_);
    dragEnabled(); // the setting's log line comes with the first cells

    const QList<SessionTab>& tabs = store_.tabs();
    QHash<QUuid, TabCell*> kept;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const SessionTab& tab = tabs[i];
        TabCell* cell = cells_.take(tab.id);
        if (!cell) {
            cell = new TabCell(row_);
            cell->setColors(colors_);
            // The callbacks outlive this loop, so they capture the id by value and not the tab,
            // which may move or go.
            const QUuid id = tab.id;
            cell->onSelect = [this, id] { store_.activateTab(id); };
            cell->onClose = [this, id] {
                if (onClose)
                    onClose(id);
            };
            cell->onBeginRename = [this, id] { beginRename(id); };
            cell->onCommitRename = [this, id] { commitRename(id); };
            cell->onCancelRename = [this] { cancelRename(); };
            cell->onDraftChanged = [this](const QString& text) { draftName_ = text; };
            cell->dragEnabled = [this] { return dragEnabled(); };
            cell->onDragChanged = [this, id](const QPointF& point) { dragChanged(id, point); };
            cell->onDragEnded = [this](const QPointF& point) { dragEnded(point); };
            cell->onContextMenu = [this, id](const QPoint& point) {
                // exec blocks until the menu closes, and this local pointer keeps the menu alive
                // until then.
                const std::unique_ptr<QMenu> menu = tabContextMenu(id);
                menu->exec(point);
            };
            // Qt leaves a child hidden when it is added to a parent that is already visible, so a
            // later tab's cell must be shown explicitly.
            cell->show();
        }
        kept.insert(tab.id, cell);
        TabCell::Content content;
        content.title = tabTitle(tab);
        content.icon = tabIcon(tab);
        content.tooltip = tabTooltip(tab);
        content.isActive = store_.activeTabID() == tab.id;
        if (tab.session)
            content.tag = tab.session->accent;
        // This depends on the tab's position and on the active tab, so the content is rebuilt for
        // each cell and not only for the tab that changed.
        content.showsTrailingSeparator = showsSeparator(i, tabs, store_.activeTabID());
        // An empty renaming_ equals no id, so without a rename this is false for each tab.
        content.isRenaming = renaming_ == tab.id;
        cell->setContent(content);
    }
    // A cell may be inside one of its own event handlers (a drag that moved its tab away).
    for (TabCell* gone : std::as_const(cells_)) {
        // deleteLater acts only once control is back in the event loop, so the cell is hidden now.
        gone->hide();
        gone->deleteLater();
    }
    cells_ = std::move(kept);
    if (renaming_ && !cells_.contains(*renaming_))
        renaming_.reset();
    // The dragged tab closed (or left the window) while the button was down: its hidden cell
    // never sees the release, so the drag ends here, preview and drop target with it.
    if (dragging_ && !cells_.contains(*dragging_)) {
        TabDrag& drag = TabDrag::shared();
        // The drag object is shared between windows. Without this check, closing a tab here could
        // end a drag that belongs to another strip.
        if (drag.tabID() == *dragging_ && drag.source() == &store_)
            drag.reset();
        dragging_.reset();
    }
    // New cells are stacked above older siblings and would cover the marker.
    marker_->raise();
    relayout();
}

// Works out widths once, then repeats the layout until offset and row width agree. It reads the
// store and the model afresh, so it can be called after any change.
void TabStrip::relayout()
{
    QList<QUuid> ids;
    QList<double> wanted;
    for (const SessionTab& tab : store_.tabs()) {
        ids.append(tab.id);
        const TabCell* cell = cells_.value(tab.id);
        // ids and wanted must stay the same length and order, so a tab without a cell still adds a
        // width.
        wanted.append(cell ? cell->wantedWidth() : TabCellMetrics::naturalWidth());
    }
    // Tabs take the room the row has before their titles are cut; the scroll buttons show only
    // when even the ideal widths do not fit.
    const QList<double> widths = TabStripModel::fittedWidths(wanted, std::max(width() - 30.0, 0.0));
    // A reveal changes the offset and a new row width can change the need for scroll buttons, so
    // the bounds are computed again after either. At a strip width of 630 the row is first set to
    // 600; if that calls for buttons, the next pass sets 556 and the one after finds nothing to
    // change. The limit of four keeps two states from alternating for ever.
    for (int pass = 0; pass < 4; ++pass) {
        model_.setBounds(TabStripModel::layout(ids, model_.scrollOffset, widths));
        TabStripRegistry::shared().setTabs(&store_, model_.tabBounds);
        if (model_.revealPending()) {
            animateOffset();
            continue;
        }
        // The scroll buttons take room from the row when they appear.
        const double rowWidth = std::max(width() - 30.0 - (model_.showsScrollButtons() ? 44.0 : 0.0), 0.0);
        if (rowWidth != model_.viewportWidth) {
            if (model_.setViewportWidth(rowWidth)) {
                // The model moved the offset to suit the new width, so the row follows at once. A
                // running animation would put the old offset back at its next step.
                offsetAnimation_->stop();
                displayedOffset_ = model_.scrollOffset;
            }
            continue;
        }
        break;
    }
    placeChildren();
}

// Lays out from the right edge. At a width of 400 with scroll buttons the row covers 0 to 326, the
// buttons 326 to 348 and 348 to 370, and the new-tab button 370 to 400. It uses the model as it
// stands, so a changed drop target needs no relayout.
void TabStrip::placeChildren()
{
    const int w = width();
    const bool buttons = model_.showsScrollButtons();
    const int rowWidth = std::max(w - 30 - (buttons ? 44 : 0), 0);
    row_->setGeometry(0, 0, rowWidth, stripHeight);
    newTab_->setGeometry(w - 30, 0, 30, stripHeight);
    scrollLeft_->setVisible(buttons);
    scrollRight_->setVisible(buttons);
    if (buttons) {
        scrollLeft_->setGeometry(rowWidth, 0, 22, stripHeight);
        scrollRight_->setGeometry(rowWidth + 22, 0, 22, stripHeight);
        scrollLeft_->setEnabled(model_.canScrollLeft());
        scrollRight_->setEnabled(model_.canScrollRight());
    }
    if (const std::optional<double> x = dropMarkerX()) {
        // These are row coordinates, as the marker is a child of row_. The height of 22 is centred
        // in 30, from 4 to 26.
        marker_->setGeometry(QRectF(*x, (stripHeight - 22) / 2.0, 3, 22).toRect());
        marker_->show();
        marker_->raise();
    } else {
        marker_->hide();
    }
    positionCells();
    update();
}

void TabStrip::positionCells()
{
    // The bounds hold the model's offset; the row is drawn at the displayed (animated) one.
    for (const TabBounds& bounds : std::as_const(model_.tabBounds)) {
        TabCell* cell = cells_.value(bounds.id);
        if (!cell)
            continue;
        // Takes the model's offset out and puts the drawn one in. With minX 80, a target offset of
        // 120 and a displayed offset of 50, the cell stands at 150; when the animation reaches 120
        // it stands at 80.
        const double x = bounds.minX + model_.scrollOffset - displayedOffset_;
        const QRect target = QRectF(x, 0, bounds.maxX - bounds.minX, stripHeight).toRect();
        // A cell still sliding from an earlier reorder step jumps to its place.
        for (auto* running : cell->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly)) {
            // A slide left running would keep writing its own geometry over the one set below.
            running->stop();
            running->deleteLater();
        }
        // The flag is up only while dragChanged moves a tab in the store. Scrolling and resizing
        // place the cells directly, otherwise each step would trail behind.
        if (animatesPlacement_ && cell->geometry() != target) {
            auto* slide = new QPropertyAnimation(cell, "geometry", cell);
            slide->setDuration(int(animationSeconds * 1000));
            slide->setEasingCurve(QEasingCurve::InOutQuad);
            // No start value is set, so Qt starts from the cell's present geometry, even when an
            // earlier slide was cut short.
            slide->setEndValue(target);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            cell->setGeometry(target);
        }
    }
}

void TabStrip::animateOffset()
{
    const double to = model_.scrollOffset;
    // Scrolling and relayout can both ask for the same target. Returning here lets the running
    // animation finish on time and not start over.
    if (offsetAnimation_->state() == QAbstractAnimation::Running && offsetAnimation_->endValue().toDouble() == to)
        return;
    offsetAnimation_->stop();
    // From wherever the row is drawn now: the previous offset, or mid-way through an animation.
    offsetAnimation_->setStartValue(displayedOffset_);
    offsetAnimation_->setEndValue(to);
    offsetAnimation_->start();
}

std::optional<double> TabStrip::dropMarkerX() const
{
    const std::optional<TabDrag::DropTarget>& target = TabDrag::shared().dropTarget();
    // There is one drop target for all windows, and it counts here only when it names this strip's
    // store.
    if (!target || target->store != &store_)
        return std::nullopt;
    return model_.dropMarkerX(target->index);
}

void TabStrip::activeTabChanged()
{
    // Must be set before syncCells, whose relayout acts on it. The other way round the active tab
    // could stay out of view until the next layout.
    model_.pendingReveal = store_.activeTabID();
    syncCells();
}

void TabStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TabStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    TabStripRegistry::shared().registerStrip(this, &store_);
    relayout();
}

void TabStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), colors_.deepBackground);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), colors_.hairline);
    // The strip paints this line beneath the left scroll button. It shows because the button draws
    // its glyph and no background.
    if (scrollLeft_->isVisible())
        painter.fillRect(QRectF(scrollLeft_->x(), (height() - 16) / 2.0, 1, 16), colors_.hairline);
}

void TabStrip::wheelEvent(QWheelEvent* event)
{
    if (!row_->geometry().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // A sideways movement wins, and a vertical one is used when there is none, so a plain wheel
    // scrolls the tabs too. Angle deltas come in eighths of a degree: one usual notch of 120 gives
    // 15.
    double delta = 0;
    if (!event->pixelDelta().isNull())
        delta = event->pixelDelta().x() != 0 ? event->pixelDelta().x() : event->pixelDelta().y();
    else
        delta = (event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y()) / 8.0;
    // An unused event is ignored, so Qt offers it to the parent widget.
    if (delta != 0 && handleScroll(delta))
        event->accept();
    else
        event->ignore();
}

bool TabStrip::handleScroll(double delta)
{
    if (!model_.handleScroll(delta))
        return false;
    // The wheel moves the row directly. A button scroll or reveal still under way is stopped, or
    // its next step would overwrite this offset.
    offsetAnimation_->stop();
    displayedOffset_ = model_.scrollOffset;
    relayout();
    return true;
}

void TabStrip::scrollTabsLeft()
{
    if (const std::optional<double> delta = model_.scrollLeftDelta()) {
        // The model jumps to its new offset at once and the drawn row catches up. Each click
        // therefore starts from the target of the one before, even in mid-animation.
        model_.scrollBy(*delta);
        animateOffset();
        relayout();
    }
}

void TabStrip::scrollTabsRight()
{
    if (const std::optional<double> delta = model_.scrollRightDelta()) {
        model_.scrollBy(*delta);
        animateOffset();
        relayout();
    }
}

void TabStrip::beginRename(const QUuid& tabID)
{
    const SessionTab* found = tab(tabID);
    if (!found || !found->session)
        return;
    // Copied before activateTab, since that call changes the store and may leave the found pointer
    // stale.
    const QString title = found->session->title();
    store_.activateTab(tabID);
    draftName_ = title;
    // One renaming_ and one draftName_ serve the whole strip, so a single tab is renamed at a
    // time. Both are set before syncCells, which puts the cell into its rename state.
    renaming_ = tabID;
    if (TabCell* cell = cells_.value(tabID))
        cell->setDraftName(draftName_);
    syncCells();
}

void TabStrip::commitRename(const QUuid& tabID)
{
    const SessionTab* found = tab(tabID);
    // A commit for a tab no longer being renamed, such as one arriving after a cancel, does
    // nothing.
    if (!found || !found->session || renaming_ != tabID)
        return;
    const QUuid sessionID = found->session->id;
    const std::optional<QString> name = committedName(*found->session, draftName_);
    // Cleared before the store is touched: a sync or second commit set off by renameTab then finds
    // the rename over. The id and name were copied above for the same reason.
    renaming_.reset();
    store_.renameTab(sessionID, name);
    syncCells();
}

void TabStrip::cancelRename()
{
    renaming_.reset();
    syncCells();
}

void TabStrip::setDraftName(const QString& text)
{
    draftName_ = text;
    // Outside a rename only the stored text changes, and beginRename replaces it.
    if (renaming_)
        if (TabCell* cell = cells_.value(*renaming_))
            cell->setDraftName(text);
}

std::unique_ptr<QMenu> TabStrip::tabContextMenu(const QUuid& tabID)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("tavlon.tabStrip.contextMenu"));
    const SessionTab* found = tab(tabID);
    // An unknown tab gives an empty menu, not null, so the caller can use the result either way.
    if (!found)
        return menu;
    if (found->session) {
        const ComparisonSession& session = *found->session;
        // Names and accents are set by the session's id, closing and moving go by the tab's id.
        // The two must not be mixed up.
        const QUuid sessionID = session.id;
        menu->addAction(QStringLiteral("Rename Tab…"), this, [this, tabID] { beginRename(tabID); });
        if (session.customName)
            menu->addAction(QStringLiteral("Use Automatic Name"), this,
                [this, sessionID] { store_.renameTab(sessionID, std::nullopt); });
        menu->addSeparator();
        const double scale = devicePixelRatioF();
        QAction* none = menu->addAction(QIcon(accentSwatch(std::nullopt, !session.accent, 14, scale)),
            QStringLiteral("No Color"), this, [this, sessionID] { store_.setAccent(std::nullopt, sessionID); });
        // Qt may leave out menu icons by platform or application setting. Here the icon is the
        // swatch itself, so it is forced on.
        none->setIconVisibleInMenu(true);
        for (TabAccent accent : allTabAccents) {
            const bool current = session.accent == accent;
            QAction* item = menu->addAction(QIcon(accentSwatch(tabAccentColor(accent).current(), current, 14, scale)),
                displayName(accent), this, [this, sessionID, accent, current] {
                    // Choosing the current colour again removes it: on a red tab, Red sets no
                    // accent.
                    store_.setAccent(current ? std::nullopt : std::optional<TabAccent>(accent), sessionID);
                });
            item->setIconVisibleInMenu(true);
        }
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Close Tab"), this, [this, tabID] {
        if (onClose)
            onClose(tabID);
    });
    menu->addAction(QStringLiteral("Move Tab to New Window"), this, [this, tabID] {
        // windows_ turns null when the window manager is destroyed, and the action then does
        // nothing.
        if (windows_)
            windows_->moveTabToNewWindow(tabID, store_, std::nullopt);
    });
    menu->addSeparator();
    QAction* closeOthers = menu->addAction(QStringLiteral("Close Other Tabs"), this, [this, tabID] {
        // Collected when the action is triggered, so tabs opened since the menu was built count
        // too. The ids are copied first because closing tabs changes the list being walked.
        QList<QUuid> others;
        for (const SessionTab& tab : store_.tabs()) {
            if (tab.id != tabID)
                others.append(tab.id);
        }
        if (onCloseMany)
            onCloseMany(others);
    });
    // With a single tab there is nothing else to close.
    closeOthers->setEnabled(store_.tabs().size() >= 2);
    menu->addAction(QStringLiteral("Close All Tabs"), this, [this] {
        QList<QUuid> all;
        for (const SessionTab& tab : store_.tabs())
            all.append(tab.id);
        if (onCloseMany)
            onCloseMany(all);
    });
    return menu;
}

void TabStrip::dragChanged(const QUuid& tabID, const QPointF& globalPoint)
{
    // A cell whose tab is gone drives no drag.
    const SessionTab* found = tab(tabID);
    if (!found)
        return;
    // True at the first movement of a drag only, so its start is logged once.
    if (dragging_ != tabID) {
        dragging_ = tabID;
        qCInfo(TAVLON_LOG("TabStrip")).noquote() << QStringLiteral("tab drag began");
    }
    if (!windows_)
        return;
    // The shared drag sees the point first, and the tabs are reordered here only if it answers
    // true.
    if (!TabDrag::shared().move(tabID, tabTitle(*found), tabIcon(*found), store_, globalPoint, *windows_))
        return;
    // The model's bounds are measured from the row's left edge with the scroll offset already
    // taken off, so the pointer is brought into the same coordinates.
    const double x = row_->mapFromGlobal(globalPoint).x();
    const std::optional<ReorderStep> step = reorderStep(store_.tabs(), model_.tabBounds, tabID, x);
    if (!step)
        return;
    qCInfo(TAVLON_LOG("TabStrip")).noquote()
        << QStringLiteral("tab drag moved %1 → %2").arg(step->from).arg(step->target);
    // The slide depends on the store signalling its change inside moveTab: syncCells then runs
    // down to positionCells while the flag is up. A signal sent later would find it lowered, and
    // the cells would jump.
    animatesPlacement_ = true;
    store_.moveTab(step->from, step->to);
    animatesPlacement_ = false;
}

void TabStrip::dragEnded(const QPointF& globalPoint)
{
    // Ending the drag can lead to the destruction of this strip, so no member is touched
    // afterwards unless the guarded pointer still holds.
    QPointer<TabStrip> self(this);
    TabDrag::shared().end(globalPoint);
    if (self)
        dragging_.reset();
}

} // namespace tavlon
