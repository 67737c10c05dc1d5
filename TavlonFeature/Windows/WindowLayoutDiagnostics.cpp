/*
 * Logs a snapshot of a window's geometry to help explain layout problems in its top area.
 * scheduleDump() checks the setting and starts a timer; when it fires on a visible window, dump()
 * writes the frame, the content area and the tool bar, then probes points down the middle.
 * logOverlapping() finishes by walking the widget tree for whatever meets the top band.
 */
#include "Windows/WindowLayoutDiagnostics.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QWidget>

#include <cmath>

#include "Settings/UserDefaults.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

const QLoggingCategory& category()
{
    return TAVLON_LOG("WindowLayout");
}

qint64 truncated(double value)
{
    // Drops the fraction without rounding: 12.9 becomes 12 and -3.7 becomes -3.
    return static_cast<qint64>(std::trunc(value));
}

// The part of the window that menu and tool bars leave to the content, in window coordinates.
QRect contentLayoutRect(QWidget& window)
{
    // Without a central widget, or for another kind of window, the whole window counts as content,
    // so the reserved height logged later is 0.
    if (auto* mainWindow = qobject_cast<QMainWindow*>(&window); mainWindow && mainWindow->centralWidget()) {
        QWidget* central = mainWindow->centralWidget();
        return QRect(central->mapTo(&window, QPoint(0, 0)), central->size());
    }
    return window.rect();
}

QString toolBarName(QWidget& window)
{
    const auto* mainWindow = qobject_cast<QMainWindow*>(&window);
    if (!mainWindow)
        return QStringLiteral("none");
    // Only direct children are searched, so a tool bar nested inside the content isn't taken for
    // the window's own. With several, the first child found is named.
    const QList<QToolBar*> toolBars = mainWindow->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
    if (toolBars.isEmpty())
        return QStringLiteral("none");
    const QString name = toolBars.first()->objectName();
    return name.isEmpty() ? QStringLiteral("unnamed") : name;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

double opacity(const QWidget& view)
{
    // Only an opacity effect set on this very widget counts; an effect on a parent doesn't show in
    // the child's value.
    if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view.graphicsEffect()))
        return effect->opacity();
    return 1.0;
}

} // namespace

QString WindowLayoutDiagnostics::describe(const QRectF& rect)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(truncated(rect.x()))
        .arg(truncated(rect.y()))
        .arg(truncated(rect.width()))
        .arg(truncated(rect.height()));
}

bool WindowLayoutDiagnostics::isEnabled(QSettings& defaults)
{
    return UserDefaults::looseBool(defaults.value(QLatin1String(settingKey)));
}

void WindowLayoutDiagnostics::scheduleDump(QWidget* window, QSettings* defaults, int delayMilliseconds)
{
    // The setting is read now, not when the timer fires, so turning it off during the delay
    // doesn't stop a dump already scheduled.
    if (!window || !isEnabled(defaults ? *defaults : UserDefaults::standard()))
        return;
    const QPointer<QWidget> weakWindow(window);
    // The window is also the timer's context object, so Qt drops the call if the window is
    // destroyed first.
    QTimer::singleShot(delayMilliseconds, window, [weakWindow] {
        // A window closed in the meantime writes nothing.
        if (weakWindow && weakWindow->isVisible())
            dump(weakWindow.data());
    });
}

void WindowLayoutDiagnostics::dump(QWidget* window)
{
    if (!window)
        return;
    const QRect layout = contentLayoutRect(*window);
    const auto* mainWindow = qobject_cast<QMainWindow*>(window);
    qCInfo(category()).noquote()
        << QStringLiteral("--- Tavlon window layout (%1) ---").arg(QSysInfo::prettyProductName());
    qCInfo(category()).noquote() << QStringLiteral("window frame %1 style %2")
                                        .arg(describe(window->frameGeometry()))
                                        .arg(quint64(window->windowFlags().toInt()));
    qCInfo(category()).noquote() << QStringLiteral("contentLayoutRect %1").arg(describe(layout));
    qCInfo(category()).noquote() << QStringLiteral("titlebarTransparent %1 toolbar %2 style %3")
                                        .arg(yesNo(window->windowFlags().testFlag(Qt::FramelessWindowHint)))
                                        .arg(toolBarName(*window))
                                        .arg(qint64(
                                            mainWindow ? mainWindow->toolButtonStyle() : Qt::ToolButtonIconOnly));

    // The window's own area plays the content view; the window itself is the frame it sits in
    // (the window manager's decorations are outside the process).
    const QRect content = window->rect();
    // The difference covers everything outside the central widget, above and below. A window 800
    // high with a central widget of 740 reports 60, even if part of that is a status bar.
    qCInfo(category()).noquote() << QStringLiteral("contentView %1 reserved-for-titlebar %2pt")
                                        .arg(describe(content))
                                        .arg(qint64(content.height() - layout.height()));

    const int middleX = content.x() + content.width() / 2;
    qCInfo(category()).noquote()
        << QStringLiteral("--- what the mouse hits, top of content view downward (x=%1) ---").arg(middleX);
    // Both ends are included: 0, 4, 8 and so on up to 72, which makes 19 lines.
    for (int below = 0; below <= band; below += 4) {
        const QPoint point(middleX, content.top() + below);
        QString hit = QStringLiteral("nil");
        // In a window shorter than the band, the points below its bottom edge stay "nil".
        if (window->rect().contains(point)) {
            QWidget* view = window->childAt(point);
            // childAt() gives null where no visible child lies under the point; the window itself
            // is hit there, so its class is logged.
            hit = QString::fromLatin1((view ? view : window)->metaObject()->className());
        }
        qCInfo(category()).noquote() << QStringLiteral("  %1pt below top -> %2").arg(below).arg(hit);
    }
    qCInfo(category()).noquote() << QStringLiteral("--- views overlapping the top 72pt (front to back) ---");
    logOverlapping(window, 0, QRect(content.left(), content.top(), content.width(), band));
}

void WindowLayoutDiagnostics::logOverlapping(QWidget* view, int depth, const QRect& bandRect)
{
    if (!view)
        return;
    QWidget* window = view->window();
    const QObjectList& children = view->children();
    // Qt keeps later siblings above earlier ones, so going backwards lists the front one first.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        // Skips children that aren't widgets, such as actions and layouts, and child windows such
        // as dialogs, which are placed on the screen and not inside this window.
        if (!child || child->isWindow())
            continue;
        const QRect rect(child->mapTo(window, QPoint(0, 0)), child->size());
        // Leaving out a child leaves out its whole subtree, which fits because Qt clips children
        // to their parent's rectangle. Hidden widgets are still listed, marked hidden=true.
        if (!rect.intersects(bandRect))
            continue;
        qCInfo(category()).noquote() << QStringLiteral("%1%2 %3 hidden=%4 alpha=%5")
                                            .arg(QString(depth * 2, QLatin1Char(' ')))
                                            .arg(QString::fromLatin1(child->metaObject()->className()))
                                            .arg(describe(rect))
                                            .arg(yesNo(child->isHidden()))
                                            .arg(opacity(*child), 0, 'f', 2);
        // The rectangles stay in window coordinates at every level, so the same band serves the
        // whole walk; depth only sets the indent, two spaces a level.
        logOverlapping(child, depth + 1, bandRect);
    }
}

} // namespace tavlon
