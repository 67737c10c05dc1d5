/*
 * Gives secondary windows a close shortcut through an event filter on the application. `install`
 * adds the filter, which passes each top-level widget being shown to `equip`; that skips windows
 * not meant for it and adds a close action to the rest.
 */
#include "Windows/SecondaryWindowKeys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QWidget>

#include "Windows/MainWindowRegistry.h"

namespace tavlon::SecondaryWindowKeys {

namespace {

constexpr const char* equippedProperty = "tavlonCloseKey";

QList<QKeySequence> closeKeys()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    // Ctrl+W is appended only if the platform's list lacks it, so no key appears twice.
    if (const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W); !keys.contains(ctrlW))
        keys.append(ctrlW);
    return keys;
}

bool isWindowOfItsOwn(const QWidget& widget)
{
    switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

bool bindsTheKeyItself(const QWidget& window, const QList<QKeySequence>& keys)
{
    // Two actions with the same key in one window would make the shortcut ambiguous, and Qt then
    // triggers neither.
    for (const QAction* action : window.actions()) {
        for (const QKeySequence& key : action->shortcuts()) {
            if (keys.contains(key))
                return true;
        }
    }
    return false;
}

class ShowFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Cheapest test first: the filter sees every event of the application.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                equip(widget);
        }
        // False lets the event travel on. The filter runs before the window handles its own Show,
        // so the window's actions must be in place by then to be noticed.
        return false;
    }
};

} // namespace

void equip(QWidget* window)
{
    if (!window || !isWindowOfItsOwn(*window) || window->property(equippedProperty).toBool()
        || MainWindowRegistry::shared().contains(window))
        return;
    // Marked before the key check, so a window shown repeatedly is judged once and gets at most
    // one action.
    window->setProperty(equippedProperty, true);
    const QList<QKeySequence> keys = closeKeys();
    if (bindsTheKeyItself(*window, keys))
        return;
    auto* close = new QAction(window);
    close->setObjectName(QStringLiteral("tavlon.window.closeKey"));
    close->setShortcuts(keys);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, [window] { window->close(); });
    window->addAction(close);
}

void install()
{
    // The application owns the filter. Once the application is destroyed the pointer becomes null,
    // so a later call can install a new one.
    static QPointer<ShowFilter> filter;
    QCoreApplication* application = QCoreApplication::instance();
    if (filter || !application)
        return;
    filter = new ShowFilter(application);
    application->installEventFilter(filter);
}

} // namespace tavlon::SecondaryWindowKeys
