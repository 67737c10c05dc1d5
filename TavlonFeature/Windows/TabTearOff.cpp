/*
 * Carries a tab drag across windows, from the first pointer movement to the drop. Strips register
 * their view and tab extents under their store, and the registry turns a screen point into a
 * target store and insertion index. TabDrag.move() starts the drag on its first call, then either
 * moves the whole window, leaves reordering to the source strip, or shows the floating preview.
 * end() looks the target up again, clears the drag and then asks ComparisonWindows to move the
 * tab. Widgets and stores are held through QPointer, since they can vanish during a drag.
 */
#include "Windows/TabTearOff.h"

#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <limits>

#include "Sessions/SessionStore.h"
#include "Support/RoundedCard.h"
#include "Support/SrgbColor.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/TabCell.h"

namespace tavlon {

namespace {
void assertMainThread()
{
    // Passes when no application object exists, and is compiled out where Qt's asserts are
    // disabled.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}
} // namespace

TabStripRegistry& TabStripRegistry::shared()
{
    // Allocated once and not deleted, so no destructor runs during static teardown, when the
    // application object may be gone.
    static TabStripRegistry* registry = new TabStripRegistry;
    return *registry;
}

void TabStripRegistry::registerStrip(QWidget* view, SessionStore* store)
{
    assertMainThread();
    if (!view || !store)
        return;
    QList<TabBounds> tabs;
    // The check for a live store matters because the key is a bare address: a new store allocated
    // where a dead one stood must not inherit its extents.
    if (const auto it = entries_.constFind(store); it != entries_.constEnd() && it->store)
        tabs = it->tabs;
    entries_.insert(store, Entry { view, store, tabs });
    entries_.removeIf([](const auto& item) { return !item.value().view || !item.value().store; });

    if (QWidget* window = view->window()) {
        // However often a strip is registered, its window ends up with this filter installed once.
        window->removeEventFilter(this);
        window->installEventFilter(this);
        // A window that is already active sends no activation event for the new filter to see, so
        // it is put in front here.
        if (window->isActiveWindow() && windowOrder(window) != 0)
            bringToFront(window);
    }
}

void TabStripRegistry::setTabs(const SessionStore* store, const QList<TabBounds>& tabs)
{
    // An entry whose store has died is left alone until the next registration sweeps it.
    if (auto it = entries_.find(store); it != entries_.end() && it->store)
        it->tabs = tabs;
}

const TabStripRegistry::Entry* TabStripRegistry::entry(const SessionStore* store) const
{
    const auto it = entries_.constFind(store);
    // Points into the hash, so it must not be kept across a registration. The store is checked
    // here but the view is not; callers test that themselves.
    return it != entries_.constEnd() && it->store ? &*it : nullptr;
}

std::optional<QRectF> TabStripRegistry::screenFrame(const SessionStore* store) const
{
    const Entry* found = entry(store);
    if (!found || !found->view)
        return std::nullopt;
    QWidget* view = found->view;
    QWidget* window = view->window();
    if (!window || !window->isVisible())
        return std::nullopt;
    return QRectF(QPointF(view->mapToGlobal(QPoint(0, 0))), QSizeF(view->size()));
}

std::optional<TabStripRegistry::Target> TabStripRegistry::dropTarget(
    const SessionStore* excluding, const QPointF& point) const
{
    std::optional<Target> chosen;
    qint64 chosenOrder = std::numeric_limits<qint64>::max();
    for (const Entry& candidate : entries_) {
        if (!candidate.store || candidate.store == excluding || !candidate.view)
            continue;
        const std::optional<QRectF> frame = screenFrame(candidate.store);
        if (!frame || !bandContains(*frame, point))
            continue;
        const qint64 order = windowOrder(candidate.view->window());
        // The hash has no useful order, so the lowest window order decides. Testing `chosen` first
        // lets a window that is not in the order be picked: its position is the largest value,
        // equal to the initial chosenOrder.
        if (chosen && order >= chosenOrder)
            continue;
        // Tab extents are relative to the strip, so the screen position is shifted first: x = 600
        // over a strip starting at 500 is looked up as 100.
        chosen = Target { candidate.store.data(), dropIndex(candidate.tabs, point.x() - frame->left()) };
        chosenOrder = order;
    }
    return chosen;
}

void TabStripRegistry::bringToFront(QWidget* window)
{
    // Removing the window before prepending keeps it listed once; entries of destroyed windows go
    // at the same time.
    order_.removeIf([window](const QPointer<QWidget>& w) { return !w || w == window; });
    order_.prepend(window);
}

qint64 TabStripRegistry::windowOrder(const QWidget* window) const
{
    qint64 position = 0;
    for (const QPointer<QWidget>& w : order_) {
        // Destroyed windows are skipped without being counted, so positions number the live
        // windows alone.
        if (!w)
            continue;
        if (w == window)
            return position;
        ++position;
    }
    return std::numeric_limits<qint64>::max();
}

bool TabStripRegistry::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        if (auto* window = qobject_cast<QWidget*>(watched))
            bringToFront(window);
    }
    // The event is merely observed and goes on to the window.
    return false;
}

TabDragPreview::TabDragPreview(const QString& title, const QString& icon)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
            | Qt::WindowDoesNotAcceptFocus)
    , title_(title)
    , icon_(icon)
{
    setObjectName(QStringLiteral("tavlon.tabDrag.preview"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the preview must not take activation away from the window the drag started in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont titleFont = font();
    titleFont.setPixelSize(12);
    // Set before measuring, so that fontMetrics() below uses the 12 pixel font.
    setFont(titleFont);
    const double textWidth = fontMetrics().horizontalAdvance(title_);
    // Margin, icon, gap, text and margin: a text of 100 gives 144. Texts over 196 reach the cap of
    // 240 and are elided when painted.
    const double width = std::min(12 + 14 + 6 + textWidth + 12, 240.0);
    setFixedSize(int(std::ceil(width)), 28);
}

void TabDragPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TabStripColors colors = TabStripColors::fromPalette(palette());
    paintRoundedCard(painter, rect(), 7, colors.shadedBackground, scaledAlpha(colors.accent, 0.6));

    const QRectF iconRect(12, (height() - 14) / 2.0, 14, 14);
    painter.drawPixmap(iconRect.topLeft(), tintedSymbol(icon_, colors.foreground, 14, devicePixelRatioF()));
    painter.setPen(colors.foreground);
    // Mirrors the sum in the constructor: at a width of 144 the text starts at 32 and has exactly
    // 100 left.
    const QRectF textRect(iconRect.right() + 6, 0, width() - iconRect.right() - 6 - 12, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        fontMetrics().elidedText(title_, Qt::ElideMiddle, int(textRect.width())));
}

TabDrag& TabDrag::shared()
{
    static TabDrag* drag = new TabDrag;
    return *drag;
}

void TabDrag::setDropTarget(const std::optional<DropTarget>& target)
{
    if (dropTarget_ == target)
        return;
    // Assigned before the signal, so listeners reading dropTarget() get the new value.
    dropTarget_ = target;
    emit dropTargetChanged();
}

void TabDrag::begin(const QUuid& tabID, SessionStore& source, const QPointF& point, ComparisonWindows& windows)
{
    assertMainThread();
    reset();
    tabID_ = tabID;
    source_ = &source;
    windows_ = &windows;
    // With other tabs in the window, the tab itself is dragged and movingWindow_ stays empty.
    if (source.tabs().size() != 1)
        return;
    for (const ComparisonWindows::Workspace& workspace : windows.workspaces()) {
        if (&workspace->store() != &source)
            continue;
        // The strip registered for the store lives in the workspace's window.
        const TabStripRegistry::Entry* entry = TabStripRegistry::shared().entry(&source);
        if (workspace->window() && entry && entry->view) {
            movingWindow_ = entry->view->window();
            // Measured from the frame, title bar included, because QWidget::move() places a
            // top-level window by its frame. Frame at (100, 50) and pointer at (160, 62) give (60,
            // 12); a pointer at (200, 80) then puts the window at (140, 68).
            windowOffset_ = point - QPointF(movingWindow_->frameGeometry().topLeft());
        }
        return;
    }
}

bool TabDrag::move(const QUuid& tabID, const QString& title, const QString& icon, SessionStore& source,
    const QPointF& point, ComparisonWindows& windows)
{
    assertMainThread();
    // An empty tabID_ also compares unequal, so the first movement after a reset starts the drag
    // without a separate call.
    if (tabID_ != tabID)
        begin(tabID, source, point, windows);
    TabStripRegistry& registry = TabStripRegistry::shared();
    if (movingWindow_) {
        movingWindow_->move((point - windowOffset_).toPoint());
        setDropTarget(registry.dropTarget(&source, point));
        return false;
    }
    // The source strip's band is tested before any other strip, so it wins where bands overlap.
    // Returning to it undoes the tear-off; the preview is hidden, not deleted, and can be shown
    // again.
    if (const std::optional<QRectF> frame = registry.screenFrame(&source); frame && bandContains(*frame, point)) {
        isTorn_ = false;
        if (preview_)
            preview_->hide();
        setDropTarget(std::nullopt);
        return true;
    }
    isTorn_ = true;
    showPreview(title, icon, point);
    setDropTarget(registry.dropTarget(&source, point));
    return false;
}

void TabDrag::showPreview(const QString& title, const QString& icon, const QPointF& point)
{
    // Created once per drag and reused until reset() deletes it.
    if (!preview_)
        preview_ = new TabDragPreview(title, icon);
    preview_->move(QPointF(point.x() - 24, point.y() - 12).toPoint());
    if (!preview_->isVisible())
        preview_->show();
}

void TabDrag::end(const QPointF& point)
{
    assertMainThread();
    if (tabID_ && source_ && windows_) {
        // Copied out of the members, which reset() clears before the tab is moved.
        const QUuid tab = *tabID_;
        SessionStore& source = *source_;
        ComparisonWindows& windows = *windows_;
        const std::optional<DropTarget> target = TabStripRegistry::shared().dropTarget(&source, point);
        ComparisonWindows::Workspace targetWorkspace;
        if (target) {
            for (const ComparisonWindows::Workspace& workspace : windows.workspaces()) {
                if (&workspace->store() == target->store) {
                    targetWorkspace = workspace;
                    break;
                }
            }
        }
        // Read before reset() clears both. A window that was moved along is already where the user
        // dragged it, so without a target nothing more happens.
        const bool opensWindow = isTorn_ && !movingWindow_;
        // Reset first: moving the tab may close the source window and its strip.
        reset();
        // A target store that belongs to none of the workspaces leaves this empty, and a torn tab
        // then gets a new window.
        if (targetWorkspace)
            windows.moveTab(tab, source, *targetWorkspace, target->index);
        else if (opensWindow)
            windows.moveTabToNewWindow(tab, source, QPointF(point.x() - 80, point.y() - 44));
        return;
    }
    reset();
}

void TabDrag::reset()
{
    if (preview_) {
        preview_->hide();
        // Deleting the widget also empties preview_, so the next drag builds one with its own
        // title and icon.
        delete preview_.data();
    }
    // Listeners are told of a cleared target while tabID() and source() still return the old drag.
    setDropTarget(std::nullopt);
    tabID_.reset();
    source_.clear();
    windows_.clear();
    // windowOffset_ keeps its last value; move() reads it only while movingWindow_ is set, and
    // begin() sets the two together.
    movingWindow_.clear();
    isTorn_ = false;
}

} // namespace tavlon
