#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>

#include "Reveal/DesktopApplications.h"

namespace tavlon {

// What the reveal and open actions ask of the desktop. Every program is started from a
// program path and an argument list, never from a command line given to a shell. The real
// one lives with the widgets (it speaks D-Bus); tests put a recording fake in its place.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Starts `program` detached with exactly these arguments in `workingDirectory`. False, with
    // the reason in `error`, when it could not be started.
    virtual bool startDetached(
        const QString& program, const QStringList& arguments, const QString& workingDirectory, QString* error)
        = 0;
    // Hands a URL to the desktop's default opener; false when that failed.
    virtual bool openUrl(const QUrl& url) = 0;
    // Asks the file manager to show the items selected in their folder; `done` gets false when
    // no file manager answered. `done` may run later, on the main thread.
    virtual void showItems(const QList<QUrl>& items, std::function<void(bool shown)> done) = 0;
    // The full path of an executable on the search path, or empty text.
    virtual QString findExecutable(const QString& name) const = 0;
    // The installed applications as they are now.
    virtual DesktopApplications applications() const = 0;
};

} // namespace tavlon
