#include "Reveal/FileReveal.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>

#include "Reveal/DesktopApplications.h"
#include "Reveal/TerminalApp.h"
#include "Reveal/Workspace.h"
#include "Support/Log.h"

namespace tavlon {

size_t qHash(const ApplicationChoice& choice, size_t hashSeed)
{
    return qHashMulti(hashSeed, choice.url, choice.name);
}

namespace {

const QLoggingCategory& log()
{
    return TAVLON_LOG("Reveal");
}

// The text's user-perceived characters, each as its own string.
QStringList graphemes(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

qsizetype length(const QString& text)
{
    return graphemes(text).size();
}

// The first `front` and the last `back` characters around "…".
QString cutMiddle(const QString& text, qsizetype front, qsizetype back)
{
    const QStringList clusters = graphemes(text);
    return clusters.mid(0, front).join(QString()) + QChar(0x2026)
        + clusters.mid(std::max<qsizetype>(0, clusters.size() - back)).join(QString());
}

QString cutToLength(const QString& text, int maxLength)
{
    const qsizetype n = maxLength - 1;
    const qsizetype back = n / 2;
    return cutMiddle(text, n - back, back);
}

// Starts a program, logging a failure to start under `what`.
void start(Workspace& workspace, const QStringList& command, const QString& workingDirectory, const char* what)
{
    QString error;
    if (!workspace.startDetached(command.first(), command.mid(1), workingDirectory, &error))
        qCCritical(log()).noquote() << what << error;
}

// Whether the item may be handed to another program: an absolute path (so that no name can read
// as an option, "-" first or not) naming, now, a regular file or a folder, a link counting by what
// it points to. The rows and menus disable what does not exist, but only when they are built; a
// file removed, or replaced by a pipe or a device, since then is refused here, with a log line.
bool isHandedOver(const QUrl& url, bool folderOnly, const char* what)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    const QFileInfo info(path);
    if (!path.isEmpty() && QDir::isAbsolutePath(path) && info.isDir())
        return true;
    if (!path.isEmpty() && QDir::isAbsolutePath(path) && !folderOnly && info.isFile())
        return true;
    qCCritical(log()).noquote() << what << (path.isEmpty() ? url.toString() : path)
                                << (folderOnly ? "is not a folder that exists" : "is not a file or folder that exists");
    return false;
}

} // namespace

namespace FileReveal {

void revealInFinder(Workspace& workspace, const QUrl& url)
{
    if (!isHandedOver(url, false, "Couldn't reveal"))
        return;
    Workspace* const target = &workspace;
    workspace.showItems({ url }, [target, url](bool shown) {
        if (shown)
            return;
        qCInfo(log()) << "No file manager answered; opening the folder instead";
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).path());
        if (!target->openUrl(folder))
            qCCritical(log()).noquote() << "Couldn't open a file:" << folder.toLocalFile();
    });
}

void openInDefaultApplication(Workspace& workspace, const QUrl& url)
{
    if (!isHandedOver(url, false, "Couldn't open a file:"))
        return;
    // The answer is not looked at: a file that no application takes simply does not open.
    workspace.openUrl(url);
}

void open(Workspace& workspace, const QUrl& url, const QUrl& application)
{
    if (!isHandedOver(url, false, "Couldn't open a file:"))
        return;
    const auto entry = workspace.applications().entryAtPath(application.toLocalFile());
    const auto command = entry ? entry->commandLine(url.toLocalFile()) : std::nullopt;
    if (!command) {
        qCCritical(log()).noquote() << "Couldn't open a file:" << application.toLocalFile()
                                    << "is not an application that can be started";
        return;
    }
    start(workspace, *command, QString(), "Couldn't open a file:");
}

void openTerminal(Workspace& workspace, const QUrl& folder, const QString& bundleID)
{
    if (!isHandedOver(folder, true, "Couldn't open a terminal:"))
        return;
    const QString folderPath = folder.toLocalFile();
    const auto startKnown = [&](const QString& key) {
        const auto launch = TerminalApp::launch(key);
        if (!launch)
            return false;
        const QString program = workspace.findExecutable(launch->executable);
        if (program.isEmpty())
            return false;
        start(workspace, QStringList { program } + TerminalApp::arguments(*launch, folderPath), folderPath,
            "Couldn't open a terminal:");
        return true;
    };
    if (startKnown(bundleID))
        return;
    if (!TerminalApp::launch(bundleID)) {
        // A terminal picked from the installed applications: its desktop entry is started in
        // the folder, with none of its file arguments.
        if (const auto entry = workspace.applications().entry(bundleID)) {
            const auto command = entry->commandLine(QString());
            if (command && !workspace.findExecutable(command->first()).isEmpty()) {
                start(workspace, *command, folderPath, "Couldn't open a terminal:");
                return;
            }
        }
    }
    if (startKnown(TerminalApp::defaultBundleID()))
        return;
    qCCritical(log()).noquote() << "No terminal application available for" << bundleID;
}

QList<ApplicationChoice> applications(const Workspace& workspace, const QUrl& url)
{
    QList<ApplicationChoice> choices;
    for (const DesktopEntry& entry : workspace.applications().applicationsFor(mimeTypesOfFile(url.toLocalFile())))
        choices.append({ QUrl::fromLocalFile(entry.filePath), entry.name });
    return choices;
}

std::optional<QString> defaultApplicationName(const Workspace& workspace, const QUrl& url)
{
    if (const auto entry = workspace.applications().defaultFor(mimeTypesOfFile(url.toLocalFile())))
        return entry->name;
    return std::nullopt;
}

std::optional<QString> bundleIdentifier(const Workspace& workspace, const QUrl& application)
{
    if (const auto entry = workspace.applications().entryAtPath(application.toLocalFile()))
        return entry->id;
    return std::nullopt;
}

QString shortenedPath(const QString& path, int maxLength)
{
    if (length(path) <= maxLength)
        return path;
    const QStringList components = path.split(QLatin1Char('/'));
    if (components.size() <= 2)
        return maxLength < 2 ? path : cutToLength(path, maxLength);

    const QString& head = components.first();
    const qsizetype headLength = length(head);
    qsizetype running = headLength + 2;
    QStringList taken;
    for (qsizetype i = components.size() - 1; i >= 1; --i) {
        const qsizetype grown = running + length(components.at(i)) + 1;
        if (grown > maxLength)
            break;
        running = grown;
        taken.prepend(components.at(i));
    }
    const QString ellipsis = QStringLiteral("/\u2026/");
    if (!taken.isEmpty())
        return head + ellipsis + taken.join(QLatin1Char('/'));

    qsizetype avail = maxLength - headLength - 3;
    if (avail < 9)
        avail = 8;
    const QString& last = components.last();
    if (length(last) <= avail)
        return head + ellipsis + last;
    const qsizetype n = avail - 1;
    const qsizetype back = n / 2;
    return head + ellipsis + cutMiddle(last, n - back, back);
}

QString abbreviatingWithTilde(const QString& path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace FileReveal

} // namespace tavlon
