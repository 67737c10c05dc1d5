#include "Chrome/WindowPlacement.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace tavlon::WindowPlacement {

namespace {

// How long after showing a window its frame is watched, and how often it is looked at: the
// desktop frames it within moments.
constexpr qint64 keepingMilliseconds = 2000;
constexpr int pollMilliseconds = 20;

// The desktop's own frame, once it has told it: some platforms know it as soon as the window is
// made, X11 only once the window is on screen.
bool isFramed(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && !handle->frameMargins().isNull();
}

// Platforms that draw no frame around windows (tests, headless runs).
bool platformDrawsNoFrames()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

// The desktop's frame comes in device pixels and reaches us rounded to whole logical pixels, and
// so do the window's own edges: at a fractional scale factor each side counts one pixel more, so
// that a frame placed flush with the screen's edge never ends past it.
QMargins roundedOutwards(const QMargins& frame, const QWidget* window)
{
    const qreal ratio = window ? window->devicePixelRatioF() : qGuiApp->devicePixelRatio();
    if (ratio == std::floor(ratio))
        return frame;
    return frame + QMargins(1, 1, 1, 1);
}

// Watches a window placed with a frame that was only estimated (X11 tells the real one once the
// window is on screen): when the real frame differs, the window is moved (and shrunk, if it must)
// back into the free area once. A window placed with its real frame is left alone, and so is
// whatever the user or the program does with it afterwards. The frame is looked at as the window
// moves or changes size and every few milliseconds besides: a desktop that frames the window where
// it asked to be moves and resizes nothing.
class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget* window, const QMargins& assumed)
        : QObject(window)
        , window_(window)
        , assumed_(assumed)
    {
        setObjectName(QStringLiteral("tavlon.windowPlacement.keeper"));
        shown_.start();
        window->installEventFilter(this);
        auto* poll = new QTimer(this);
        poll->setInterval(pollMilliseconds);
        connect(poll, &QTimer::timeout, this, &ScreenKeeper::check);
        poll->start();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == window_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show))
            check();
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        if (!window_ || shown_.elapsed() > keepingMilliseconds) {
            finish();
            return;
        }
        if (!window_->isVisible() || !isFramed(window_) || !window_->windowHandle()->isVisible())
            return;
        const QMargins frame = frameMargins(window_);
        if (frame != assumed_ && !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            if (const QScreen* screen = window_->screen()) {
                const QRect client = window_->geometry();
                const QRect kept = keptInside(client, screen->availableGeometry(), frame);
                if (kept != client)
                    window_->setGeometry(kept);
            }
        }
        finish();
    }

    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        if (window_)
            window_->removeEventFilter(this);
        setObjectName(QString());
        deleteLater();
    }

    QPointer<QWidget> window_;
    QMargins assumed_;
    QElapsedTimer shown_;
    bool finished_ = false;
};

} // namespace

QSize room(const QRect& available, const QMargins& frame)
{
    return QSize(std::max(0, available.width() - frame.left() - frame.right()),
        std::max(0, available.height() - frame.top() - frame.bottom()));
}

QRect keptInside(const QRect& client, const QRect& available, const QMargins& frame)
{
    QRect outer = client.marginsAdded(frame);
    outer.setSize(outer.size().boundedTo(available.size()));
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return outer.marginsRemoved(frame);
}

QRect place(const QSize& wanted, const QRect& available, const QMargins& frame, const std::optional<QRect>& centreOn)
{
    const QSize size = wanted.boundedTo(room(available, frame));
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    outer.moveCenter(centreOn ? centreOn->center() : available.center());
    return keptInside(outer.marginsRemoved(frame), available, frame);
}

QMargins frameMargins(const QWidget* window)
{
    if (isFramed(window))
        return roundedOutwards(window->windowHandle()->frameMargins(), window);
    if (platformDrawsNoFrames())
        return {};
    // Another window of ours already framed by the desktop: its frame is the one to expect.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isWindow() && isFramed(other)
            && (other->windowType() == Qt::Window || other->windowType() == Qt::Dialog))
            return roundedOutwards(other->windowHandle()->frameMargins(), window);
    }
    // The first window: a title bar a little taller than a line of the desktop's font, and borders
    // as wide as the common desktops draw them (the bottom one holds a resize handle on some).
    const QFontMetrics metrics(QApplication::font());
    return roundedOutwards(QMargins(4, metrics.height() + 16, 4, 6), window);
}

QScreen* openingScreen()
{
    if (const QWidget* active = QApplication::activeWindow(); active && active->screen())
        return active->screen();
    if (QScreen* pointed = QGuiApplication::screenAt(QCursor::pos()))
        return pointed;
    return QGuiApplication::primaryScreen();
}

void fit(QWidget* window, QSize wanted, QScreen* screen, const std::optional<QRect>& centreOn)
{
    if (!screen)
        screen = openingScreen();
    if (!window || !screen)
        return;
    // Some platforms know a window's frame as soon as it is made (X11 only once it shows).
    window->winId();
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameMargins(window);
    const QSize space = room(available, frame);
    // A minimum the screen cannot give would push the window's edge off it.
    const QSize minimum = window->minimumSize();
    if (minimum.width() > space.width() || minimum.height() > space.height())
        window->setMinimumSize(minimum.boundedTo(space));
    window->setGeometry(place(wanted.expandedTo(window->minimumSize()), available, frame, centreOn));
    keepOnScreen(window, frame);
}

void keepOnScreen(QWidget* window, const QMargins& assumed)
{
    if (!window || platformDrawsNoFrames())
        return;
    if (auto* earlier
        = window->findChild<QObject*>(QStringLiteral("tavlon.windowPlacement.keeper"), Qt::FindDirectChildrenOnly)) {
        window->removeEventFilter(earlier);
        earlier->setObjectName(QString());
        earlier->deleteLater();
    }
    new ScreenKeeper(window, assumed);
}

} // namespace tavlon::WindowPlacement
