/*
 * Maps a stored terminal key to a display name and to the command that opens that terminal at a
 * folder. The lookups share one static table: launch() fetches a row's command, and arguments()
 * then puts the folder into it. installed() and displayName() also ask the Workspace, the first
 * for executables, the second for desktop entries. Nothing here starts a process.
 */
#include "Reveal/TerminalApp.h"

#include "Reveal/Workspace.h"

namespace tavlon {

namespace {

struct Row {
    TerminalApp app;
    TerminalApp::Launch launch;
};

const QList<Row>& rows()
{
    // Built on first use and constant from then on, so the pointers row() returns stay valid.
    // known() and installed() keep this order. The first row has no arguments, so its command line
    // never names the folder.
    static const QList<Row> table {
        { { QStringLiteral("com.apple.Terminal"), QStringLiteral("Terminal") },
            { QStringLiteral("x-terminal-emulator"), {} } },
        { { QStringLiteral("org.gnome.Terminal"), QStringLiteral("GNOME Terminal") },
            { QStringLiteral("gnome-terminal"), { QStringLiteral("--working-directory={folder}") } } },
        { { QStringLiteral("org.kde.konsole"), QStringLiteral("Konsole") },
            { QStringLiteral("konsole"), { QStringLiteral("--workdir"), QStringLiteral("{folder}") } } },
        { { QStringLiteral("xfce4-terminal"), QStringLiteral("Xfce Terminal") },
            { QStringLiteral("xfce4-terminal"), { QStringLiteral("--working-directory={folder}") } } },
        { { QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("Ghostty") },
            { QStringLiteral("ghostty"), { QStringLiteral("--working-directory={folder}") } } },
        { { QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("WezTerm") },
            { QStringLiteral("wezterm"),
                { QStringLiteral("start"), QStringLiteral("--cwd"), QStringLiteral("{folder}") } } },
        { { QStringLiteral("kitty"), QStringLiteral("kitty") },
            { QStringLiteral("kitty"), { QStringLiteral("--directory"), QStringLiteral("{folder}") } } },
        { { QStringLiteral("org.alacritty"), QStringLiteral("Alacritty") },
            { QStringLiteral("alacritty"), { QStringLiteral("--working-directory"), QStringLiteral("{folder}") } } },
        { { QStringLiteral("foot"), QStringLiteral("foot") },
            { QStringLiteral("foot"), { QStringLiteral("--working-directory={folder}") } } },
    };
    return table;
}

// Compares the key exactly, case included; an empty or unknown key gives null.
const Row* row(const QString& bundleID)
{
    for (const Row& candidate : rows())
        if (candidate.app.bundleID == bundleID)
            return &candidate;
    return nullptr;
}

} // namespace

const QList<TerminalApp>& TerminalApp::known()
{
    static const QList<TerminalApp> apps = [] {
        QList<TerminalApp> list;
        for (const Row& row : rows())
            list.append(row.app);
        return list;
    }();
    return apps;
}

QString TerminalApp::defaultBundleID()
{
    // Has to equal the key of a table row, or launch() would find nothing for the default.
    return QStringLiteral("com.apple.Terminal");
}

std::optional<TerminalApp::Launch> TerminalApp::launch(const QString& bundleID)
{
    if (const Row* found = row(bundleID))
        return found->launch;
    return std::nullopt;
}

QStringList TerminalApp::arguments(const Launch& launch, const QString& folder)
{
    // The folder replaces the placeholder inside one word; it is never split or quoted.
    static const QString placeholder = QStringLiteral("{folder}");
    QStringList arguments;
    // With the folder "/a b", "--working-directory={folder}" becomes the single word
    // "--working-directory=/a b", and a bare "{folder}" becomes "/a b". A placeholder anywhere but
    // at the end of a word is passed on unchanged.
    for (const QString& word : launch.arguments)
        arguments.append(word.endsWith(placeholder) ? word.chopped(placeholder.size()) + folder : word);
    return arguments;
}

QList<TerminalApp> TerminalApp::installed(const Workspace& workspace)
{
    QList<TerminalApp> apps;
    for (const Row& row : rows())
        if (!workspace.findExecutable(row.launch.executable).isEmpty())
            apps.append(row.app);
    return apps;
}

QString TerminalApp::displayName(const QString& bundleID, const Workspace& workspace)
{
    if (const Row* found = row(bundleID))
        return found->app.name;
    // The desktop entries are only fetched for a key the table does not hold.
    if (const auto entry = workspace.applications().entry(bundleID))
        return entry->name;
    return bundleID;
}

size_t qHash(const TerminalApp& app, size_t hashSeed)
{
    // Hashes the same two fields that the defaulted operator== compares, so equal values hash
    // alike.
    return qHashMulti(hashSeed, app.bundleID, app.name);
}

} // namespace tavlon
