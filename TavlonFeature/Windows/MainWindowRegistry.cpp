/*
 * Holds one process-wide list of weak window pointers; setMain adds to it and contains searches
 * it.
 */
#include "Windows/MainWindowRegistry.h"

namespace tavlon {

MainWindowRegistry& MainWindowRegistry::shared()
{
    static MainWindowRegistry registry;
    return registry;
}

void MainWindowRegistry::setMain(QWidget* window)
{
    main_ = window;
    if (!window)
        return;
    // Destroyed windows leave null entries, dropped here before the contains check, which keeps a
    // window set twice to one entry.
    windows_.removeIf([](const QPointer<QWidget>& entry) { return entry.isNull(); });
    if (!contains(window))
        windows_.append(window);
}

bool MainWindowRegistry::contains(const QWidget* window) const
{
    if (!window)
        return false;
    for (const QPointer<QWidget>& entry : windows_) {
        if (entry.data() == window)
            return true;
    }
    return false;
}

} // namespace tavlon
