#pragma once

#include <QtCore/QObject>

namespace tavlon {

// The application-wide "languages changed" notification. The syntax language store posts it
// after a reload that changed the installed language definitions (never after its first load);
// whoever keeps comparisons open listens and has them detect their language again.
//
// Listeners connect to languagesDidChange() with an automatic connection: delivered at once on
// the main thread, queued there when posted from another thread.
class LanguageChangeNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr char notificationName[] = "dev.hollowmere.tavlon.languagesDidChange";

    using QObject::QObject;

    // The one notifier of the application, created on first use and never destroyed.
    static LanguageChangeNotifier& shared();

    void post() { emit languagesDidChange(); }

signals:
    void languagesDidChange();
};

} // namespace tavlon
