#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace tavlon {

class Workspace;

// One application offered in an "Open With" list: its desktop entry file and its name.
struct ApplicationChoice {
    QUrl url;
    QString name;

    QString id() const { return url.toString(); }
    bool operator==(const ApplicationChoice&) const = default;
};

size_t qHash(const ApplicationChoice& choice, size_t hashSeed = 0);

// The operations that take the user from a compared item to the rest of the desktop. Every
// program is started with an argument list, never through a shell. Failures are written to the
// "Reveal" log category at error (critical) level and never shown; nothing is retried. Main thread.
namespace FileReveal {

// Shows the item selected in the file manager; without a file manager that answers, opens
// the folder that holds it.
void revealInFinder(Workspace& workspace, const QUrl& url);
// Opens the item with the desktop's default application.
void openInDefaultApplication(Workspace& workspace, const QUrl& url);
// Opens the file with the application of the desktop entry at `application`.
void open(Workspace& workspace, const QUrl& url, const QUrl& application);
// Opens a terminal at the folder: the terminal of `bundleID`, else the default terminal;
// with neither, one log line naming `bundleID` and nothing opens.
void openTerminal(Workspace& workspace, const QUrl& folder, const QString& bundleID);

// The applications that open the file, the default first; empty when none claims it.
QList<ApplicationChoice> applications(const Workspace& workspace, const QUrl& url);
// The name of the application that would open the file, or none.
std::optional<QString> defaultApplicationName(const Workspace& workspace, const QUrl& url);
// The identifier of the desktop entry at `application`, the form in which a chosen terminal is
// stored; none when no application entry can be read there.
std::optional<QString> bundleIdentifier(const Workspace& workspace, const QUrl& application);

// A display form of a path of at most `maxLength` characters (grapheme clusters) where that
// is possible: cut in the middle with "…", keeping the first component and as many trailing
// components as fit.
QString shortenedPath(const QString& path, int maxLength);
// The path with the user's home folder written "~".
QString abbreviatingWithTilde(const QString& path);

} // namespace FileReveal

} // namespace tavlon
