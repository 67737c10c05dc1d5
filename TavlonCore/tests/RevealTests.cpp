/*
 * Checks how paths are shortened for display, how targets are compared and named, and how files
 * and folders are handed to terminals, applications and the file manager. The action tests set up
 * a FakeWorkspace, alone or inside a DesktopFixture that also writes desktop entries to disk, pass
 * it to a FileReveal function and then read the calls it recorded, so no real program starts. Its
 * switches must be set before the action runs. Where an action refuses or fails, the log is
 * checked too. Items meant to be accepted are really created on disk, because a mere path string
 * would be refused.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

#include "Reveal/DesktopApplications.h"
#include "Reveal/DesktopEntry.h"
#include "Reveal/FileReveal.h"
#include "Reveal/RevealTarget.h"
#include "Reveal/TerminalApp.h"
#include "RevealTestSupport.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::FakeWorkspace;
using tavlon::testing::LastingFolder;
using tavlon::testing::LogCapture;
using tavlon::testing::TempFolder;

namespace {

// A file name that a shell would split, unquote or run parts of.
const QString hostileName = QStringLiteral("it's a \"test\" $(touch pwned) `id`; rm -rf ~.txt");

// Items that exist for as long as the tests run: the actions hand over only a file or a folder
// that is there when they run.
const TempFolder& existingItems()
{
    // Created on the first call and kept until the process ends, so a path handed out in one test
    // stays valid in the next. The tests share it: two that use the same name get the same item.
    static const TempFolder folder;
    return folder;
}
QString existingFolder(const QString& name)
{
    // The name becomes one path component, so it must hold no "/". hostileName meets this in spite
    // of its quotes, spaces and "$(…)".
    const QString path = existingItems().filePath(QStringLiteral("folders/") + name);
    // Creates missing parents as well and succeeds when the folder is already there, which lets
    // two tests both ask for "w".
    QDir().mkpath(path);
    return path;
}
QString existingFile(const QString& name)
{
    // Files go under "files/" and folders under "folders/", so hostileName can be used for one of
    // each without a clash.
    return existingItems().write(QStringLiteral("files/") + name, "text\n");
}

QString repeated(QChar c, int count)
{
    return QString(count, c);
}

// Returns void because ASSERT_TRUE can only be used in a function that does. A failed open is
// reported and ends this helper, but the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // The tests write to nested places such as "user/applications" or "applications/kde" that
    // nobody has created yet; opening the file would fail without its folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when the local QFile goes out of scope, so the bytes are on
    // disk once the helper returns.
    file.write(bytes);
}

// A workspace whose applications live in a folder of the test's own.
struct DesktopFixture {
    TempFolder folder;
    FakeWorkspace workspace;

    // Only paths are set here; the folders and the association file come into being when entry()
    // or associations() writes to them. A test that needs neither simply leaves them absent.
    DesktopFixture()
    {
        // The order carries meaning: the user's folder comes before the system's, and an entry in
        // it replaces a system entry of the same relative name.
        workspace.applicationFolders = { folder.filePath(QStringLiteral("user/applications")),
            folder.filePath(QStringLiteral("system/applications")) };
        workspace.associationFiles = { folder.filePath(QStringLiteral("config/mimeapps.list")) };
    }
    // Supplies the group header and the type, so body starts directly with keys such as "Name="
    // and needs its own line breaks. root must be "system" or "user" to land in a folder that the
    // workspace scans. relative may hold a subfolder, as in "kde/org.example.Term.desktop".
    void entry(const QString& relative, const QByteArray& body, const char* root = "system")
    {
        // Both markers are filled by a single arg() call, so a percent sign in the first value
        // would not be taken for the second marker. The body is appended separately and keeps its
        // field codes such as %f.
        writeFile(folder.filePath(QStringLiteral("%1/applications/%2").arg(QLatin1String(root), relative)),
            "[Desktop Entry]\nType=Application\n" + body);
    }
    // Replaces the whole file, so a second call would drop the associations of the first.
    void associations(const QByteArray& text) { writeFile(workspace.associationFiles.first(), text); }
};

} // namespace

// --- Path shortening ---

TEST(RevealShortenedPath, FollowsTheCuttingRules)
{
    // The two halves use different letters so that a cut at the wrong place or from the wrong end
    // shows in the result. With "~/" in front, the 62 letters make the 64 characters of the third
    // case.
    const QString longFolder = repeated(QLatin1Char('f'), 31) + repeated(QLatin1Char('g'), 31);
    const QString longLast = repeated(QLatin1Char('a'), 30) + repeated(QLatin1Char('z'), 30);
    struct Case {
        QString path;
        QString expected;
    };
    // The expected lengths follow from the limit of 52. One long folder gives 26 + 1 + 25 = 52.
    // Four trailing components of ten letters give 4 + 43 = 47, and a fifth would make 58. The
    // long last component gives 4 + 24 + 1 + 23 = 52. The absolute path ends at 48, as "share/"
    // would make 54.
    const QList<Case> cases {
        // Short enough: unchanged, also at exactly 52.
        { QStringLiteral("~/Projects/app"), QStringLiteral("~/Projects/app") },
        { QStringLiteral("/") + repeated(QLatin1Char('x'), 51), QStringLiteral("/") + repeated(QLatin1Char('x'), 51) },
        // "~" and one long folder (64 characters): 26 first, "…", 25 last.
        { QStringLiteral("~/") + longFolder,
            (QStringLiteral("~/") + longFolder).left(26) + QChar(0x2026) + longFolder.right(25) },
        // Several short trailing components: as many as fit behind "~/…/".
        { QStringLiteral("~/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/dddddddddd/eeeeeeeeee/ffffffffff"),
            QStringLiteral("~/\u2026/cccccccccc/dddddddddd/eeeeeeeeee/ffffffffff") },
        // A last component too long to fit: its first 24 and last 23 around "…".
        { QStringLiteral("~/src/") + longLast,
            QStringLiteral("~/\u2026/") + longLast.left(24) + QChar(0x2026) + longLast.right(23) },
        // An absolute path keeps its empty first component.
        { QStringLiteral("/usr/local/share/very/deeply/nested/folder/structure/of/things"),
            QStringLiteral("/\u2026/very/deeply/nested/folder/structure/of/things") },
    };
    for (const Case& c : cases) {
        const QString result = FileReveal::shortenedPath(c.path, 52);
        EXPECT_EQ(result, c.expected) << c.path.toStdString();
        // Checked apart from the expected text so that a wrong expectation in the table cannot
        // hide a result over the limit. size() counts UTF-16 units, which equals the number of
        // characters here because each one in the table takes a single unit.
        EXPECT_LE(result.size(), 52) << c.path.toStdString();
    }
    // Fewer than two characters allowed: a two-component path is given back whole.
    EXPECT_EQ(FileReveal::shortenedPath(QStringLiteral("~/abc"), 1), QStringLiteral("~/abc"));
}

TEST(RevealShortenedPath, CountsUserPerceivedCharacters)
{
    // "é" written as e + combining acute is one character: 52 of them fit unchanged …
    const QString accented = QStringLiteral("e\u0301");
    // The two leading characters and 50 accented letters make exactly 52 perceived characters but
    // 102 UTF-16 units, so counting by size() would wrongly shorten the path.
    QString path = QStringLiteral("~/");
    for (int i = 0; i < 50; ++i)
        path += accented;
    EXPECT_EQ(FileReveal::shortenedPath(path, 52), path);
    // … and a cut never splits one.
    path += accented + accented;
    // Now 54 characters, so the one-long-folder rule applies: the first 26 are "~/" and 24
    // letters, then "…", then the last 25 letters.
    const QString cut = FileReveal::shortenedPath(path, 52);
    // A split letter would leave a bare "e" before the ellipsis or a lone accent after it; these
    // two checks look for either half.
    EXPECT_FALSE(cut.contains(QStringLiteral("e\u2026")));
    EXPECT_FALSE(cut.contains(QStringLiteral("\u2026\u0301")));
    EXPECT_EQ(cut.count(QChar(0x0301)) + 3, 52); // "~", "/", "…" and 49 accented letters
}

TEST(RevealShortenedPath, AbbreviatesTheHomeFolderOnly)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(FileReveal::abbreviatingWithTilde(home), QStringLiteral("~"));
    EXPECT_EQ(FileReveal::abbreviatingWithTilde(home + QStringLiteral("/a b")), QStringLiteral("~/a b"));
    // The home path is a plain text prefix of this one but not a parent folder. Comparing without
    // the separator would turn it into "~other/x", which means something else.
    EXPECT_EQ(FileReveal::abbreviatingWithTilde(home + QStringLiteral("other/x")), home + QStringLiteral("other/x"));
    EXPECT_EQ(FileReveal::abbreviatingWithTilde(QStringLiteral("/etc")), QStringLiteral("/etc"));
}

// --- Targets ---

TEST(RevealTargetValues, StandardizesPathsAndKeepsRolesApart)
{
    // "." and "x/.." are resolved from the text alone: nothing has to exist under /work for the
    // two targets to match.
    const auto a = RevealTarget::forPath(QStringLiteral("Left"), QStringLiteral("/work/./x/../file.txt"), false);
    const auto b = RevealTarget::forPath(QStringLiteral("Left"), QStringLiteral("/work/file.txt"), false);
    EXPECT_EQ(a, b);
    // Equal targets must hash alike, or a QSet or QHash could hold the same item twice.
    EXPECT_EQ(qHash(a), qHash(b));
    // The id joins role and standardized path with the control character U+0001, which keeps the
    // end of the role distinct from the start of the path.
    EXPECT_EQ(a.id(), QStringLiteral("Left\u0001/work/file.txt"));

    const auto right = RevealTarget::forPath(QStringLiteral("Right"), QStringLiteral("/work/file.txt"), false);
    EXPECT_NE(a, right);
    EXPECT_NE(a.id(), right.id());
    // The folder flag takes part in the comparison, so the same role and path as a file and as a
    // folder are two targets.
    EXPECT_NE(a, RevealTarget::forPath(QStringLiteral("Left"), QStringLiteral("/work/file.txt"), true));
}

TEST(RevealTargetValues, DerivesFolderNameAndDisplayPaths)
{
    const QString home = QDir::homePath();
    const auto file = RevealTarget::forPath(QStringLiteral("Left"), home + QStringLiteral("/proj/a b.txt"), false);
    EXPECT_EQ(file.name(), QStringLiteral("a b.txt"));
    // For a file the folder is its parent; for a folder target, further down, it is the folder
    // itself. Mixing these up would open a terminal one level too high or at a file.
    EXPECT_EQ(file.folderURL().toLocalFile(), home + QStringLiteral("/proj"));
    EXPECT_EQ(file.folderDisplayPath(), QStringLiteral("~/proj"));

    const auto folder = RevealTarget::forPath(QStringLiteral("Left"), home + QStringLiteral("/proj/src"), true);
    EXPECT_EQ(folder.folderURL().toLocalFile(), home + QStringLiteral("/proj/src"));
    EXPECT_EQ(folder.folderDisplayPath(), QStringLiteral("~/proj/src"));

    // Twelve times "folder" with eleven slashes is 83 characters, well over the limit even after
    // the home path has become "~". At most seven of them fit behind "~/…/": 4 + 48 = 52.
    const QString deep = home + QStringLiteral("/") + QStringList(12, QStringLiteral("folder")).join(QLatin1Char('/'));
    const auto deepFile = RevealTarget::forPath(QStringLiteral("Left"), deep + QStringLiteral("/x.txt"), false);
    EXPECT_LE(deepFile.shortFolderPath().size(), 52);
    EXPECT_TRUE(deepFile.shortFolderPath().startsWith(QStringLiteral("~/\u2026/folder/")));
}

TEST(RevealTargetValues, TemporaryCopiesAreNamedSoAndExistenceIsAskedEachTime)
{
    // The two folder kinds matter here: TempFolder lies in a temporary location, while
    // LastingFolder is made outside them. The same file name in both shows that the location alone
    // decides the "(temporary copy)" suffix.
    TempFolder temporary;
    const QString tempPath = temporary.write(QStringLiteral("copy.txt"), "x");
    const auto tempTarget = RevealTarget::forPath(QStringLiteral("Left"), tempPath, false);
    EXPECT_TRUE(tempTarget.isTemporary());
    EXPECT_EQ(tempTarget.displayName(), QStringLiteral("copy.txt (temporary copy)"));

    LastingFolder lasting;
    const QString path = lasting.filePath(QStringLiteral("copy.txt"));
    const auto target = RevealTarget::forPath(QStringLiteral("Left"), path, false);
    EXPECT_FALSE(target.isTemporary());
    EXPECT_EQ(target.displayName(), QStringLiteral("copy.txt"));
    // The target was built before its file existed. The same object must then follow the file as
    // it is written and removed, so an answer stored at construction or on the first call would
    // fail one of the three checks.
    EXPECT_FALSE(target.exists());
    writeFile(path, "x");
    EXPECT_TRUE(target.exists());
    QFile::remove(path);
    EXPECT_FALSE(target.exists());
}

// --- Terminals ---

TEST(RevealTerminals, TableNamesAndInstalledOrder)
{
    const QList<TerminalApp>& known = TerminalApp::known();
    ASSERT_FALSE(known.isEmpty());
    // The default terminal must also be the first row of the table.
    EXPECT_EQ(known.first(), (TerminalApp { QStringLiteral("com.apple.Terminal"), QStringLiteral("Terminal") }));
    EXPECT_EQ(TerminalApp::defaultBundleID(), QStringLiteral("com.apple.Terminal"));

    DesktopFixture fixture;
    fixture.entry(QStringLiteral("com.example.Term.desktop"), "Name=Example Term\nExec=exterm\n");
    FakeWorkspace& workspace = fixture.workspace;
    // Names come from the table first, although none of these programs is marked as installed. An
    // identifier outside the table is looked up among the desktop entries, and one found in
    // neither is given back unchanged.
    EXPECT_EQ(TerminalApp::displayName(QStringLiteral("com.apple.Terminal"), workspace), QStringLiteral("Terminal"));
    EXPECT_EQ(TerminalApp::displayName(QStringLiteral("org.kde.konsole"), workspace), QStringLiteral("Konsole"));
    EXPECT_EQ(TerminalApp::displayName(QStringLiteral("com.example.Term"), workspace), QStringLiteral("Example Term"));
    EXPECT_EQ(
        TerminalApp::displayName(QStringLiteral("com.nowhere.app"), workspace), QStringLiteral("com.nowhere.app"));
    // Identifiers are matched with case: the upper-case form is not the Konsole row and comes back
    // as it was given.
    EXPECT_EQ(
        TerminalApp::displayName(QStringLiteral("ORG.KDE.KONSOLE"), workspace), QStringLiteral("ORG.KDE.KONSOLE"));

    // Installed in the opposite order of the table: still listed in table order.
    workspace.executables = { QStringLiteral("foot"), QStringLiteral("kitty"), QStringLiteral("konsole") };
    QStringList installed;
    for (const TerminalApp& app : TerminalApp::installed(workspace))
        installed.append(app.bundleID);
    // executables is a set without an order of its own, so this order can only come from the
    // table. The desktop entry for Example Term does not appear, since the list holds terminals of
    // the table only.
    EXPECT_EQ(installed,
        (QStringList { QStringLiteral("org.kde.konsole"), QStringLiteral("kitty"), QStringLiteral("foot") }));
    workspace.executables.clear();
    EXPECT_TRUE(TerminalApp::installed(workspace).isEmpty());
}

TEST(RevealTerminals, EachTerminalStartsAtTheFolderWithAnArgumentList)
{
    // The hostile name shows that the folder travels as list elements: a command line put together
    // as text would be split at its spaces or quotes.
    const QString folder = existingFolder(hostileName);
    struct Case {
        QString bundleID;
        QString executable;
        QStringList arguments;
    };
    // Some terminals take option and folder joined by "=" in one argument, others as two
    // arguments, and the form has to match the program. x-terminal-emulator gets no argument and
    // relies on the working directory alone.
    const QList<Case> cases {
        { QStringLiteral("com.apple.Terminal"), QStringLiteral("x-terminal-emulator"), {} },
        { QStringLiteral("org.gnome.Terminal"), QStringLiteral("gnome-terminal"),
            { QStringLiteral("--working-directory=") + folder } },
        { QStringLiteral("org.kde.konsole"), QStringLiteral("konsole"), { QStringLiteral("--workdir"), folder } },
        { QStringLiteral("xfce4-terminal"), QStringLiteral("xfce4-terminal"),
            { QStringLiteral("--working-directory=") + folder } },
        { QStringLiteral("kitty"), QStringLiteral("kitty"), { QStringLiteral("--directory"), folder } },
        { QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("wezterm"),
            { QStringLiteral("start"), QStringLiteral("--cwd"), folder } },
        { QStringLiteral("org.alacritty"), QStringLiteral("alacritty"),
            { QStringLiteral("--working-directory"), folder } },
        { QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("ghostty"),
            { QStringLiteral("--working-directory=") + folder } },
        { QStringLiteral("foot"), QStringLiteral("foot"), { QStringLiteral("--working-directory=") + folder } },
    };
    for (const Case& c : cases) {
        FakeWorkspace workspace;
        // Only the terminal under test can be found, so a fall back to the default one cannot pass
        // for it.
        workspace.executables = { c.executable };
        FileReveal::openTerminal(workspace, QUrl::fromLocalFile(folder), c.bundleID);
        ASSERT_EQ(workspace.started.size(), 1) << c.bundleID.toStdString();
        // The program is the full path found by the workspace, and the folder is also the working
        // directory, even where an option names it already.
        EXPECT_EQ(workspace.started.first(),
            (FakeWorkspace::Started { FakeWorkspace::binary(c.executable), c.arguments, folder }))
            << c.bundleID.toStdString();
    }
}

TEST(RevealTerminals, FallsBackToTheDefaultTerminalThenLogsAndOpensNothing)
{
    const QString project = existingFolder(QStringLiteral("project"));
    const QUrl folder = QUrl::fromLocalFile(project);
    FakeWorkspace workspace;
    // Konsole is asked for but only the default terminal can be found, so that one must start,
    // still in the requested folder.
    workspace.executables = { QStringLiteral("x-terminal-emulator") };
    FileReveal::openTerminal(workspace, folder, QStringLiteral("org.kde.konsole"));
    ASSERT_EQ(workspace.started.size(), 1);
    EXPECT_EQ(workspace.started.first().program, FakeWorkspace::binary(QStringLiteral("x-terminal-emulator")));
    EXPECT_EQ(workspace.started.first().workingDirectory, project);

    // Here neither the chosen nor the default terminal is found. The message names the terminal
    // that was asked for, not the default tried after it.
    FakeWorkspace bare;
    LogCapture log("dev.hollowmere.tavlon.Reveal");
    FileReveal::openTerminal(bare, folder, QStringLiteral("org.kde.konsole"));
    EXPECT_TRUE(bare.started.isEmpty());
    EXPECT_TRUE(bare.opened.isEmpty());
    EXPECT_EQ(log.messages(), QStringList { QStringLiteral("No terminal application available for org.kde.konsole") });
}

TEST(RevealTerminals, AChosenDesktopEntryStartsInTheFolderWithoutFiles)
{
    DesktopFixture fixture;
    fixture.entry(QStringLiteral("com.example.Term.desktop"), "Name=Example Term\nExec=exterm --hold %F\n");
    // The default terminal is available too, so falling back instead of using the chosen entry
    // would show up as a different program.
    fixture.workspace.executables = { QStringLiteral("exterm"), QStringLiteral("x-terminal-emulator") };
    const QString folder = existingFolder(QStringLiteral("w"));
    FileReveal::openTerminal(fixture.workspace, QUrl::fromLocalFile(folder), QStringLiteral("com.example.Term"));
    ASSERT_EQ(fixture.workspace.started.size(), 1);
    // %F stands for a list of files, and with none it vanishes instead of leaving an empty
    // argument. The folder is passed only as the working directory. The program stays as written
    // in Exec, unlike table terminals, which start by their full path.
    EXPECT_EQ(fixture.workspace.started.first(),
        (FakeWorkspace::Started { QStringLiteral("exterm"), { QStringLiteral("--hold") }, folder }));
}

TEST(RevealTerminals, AFailedStartIsLogged)
{
    FakeWorkspace workspace;
    workspace.executables = { QStringLiteral("kitty") };
    // Finding the program still works; only starting it fails. The fake then fills in an error
    // that begins with the program path, and the log line must carry that text on.
    workspace.startSucceeds = false;
    LogCapture log("dev.hollowmere.tavlon.Reveal");
    FileReveal::openTerminal(
        workspace, QUrl::fromLocalFile(existingFolder(QStringLiteral("w"))), QStringLiteral("kitty"));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("Couldn't open a terminal: /opt/fake/bin/kitty")));
}

// --- Opening files ---

TEST(RevealOpening, DefaultApplicationAndFileManagerGetTheFileAndNothingElse)
{
    const QString path = existingFile(hostileName);
    const QUrl url = QUrl::fromLocalFile(path);

    FakeWorkspace workspace;
    FileReveal::openInDefaultApplication(workspace, url);
    ASSERT_EQ(workspace.opened.size(), 1);
    // Comparing local paths shows that the special characters of the name survive the way into a
    // URL and back.
    EXPECT_EQ(workspace.opened.first().toLocalFile(), path);
    EXPECT_TRUE(workspace.started.isEmpty());

    FakeWorkspace withFileManager;
    FileReveal::revealInFinder(withFileManager, url);
    EXPECT_EQ(withFileManager.shown, QList<QList<QUrl>> { { url } });
    EXPECT_TRUE(withFileManager.opened.isEmpty());

    // No file manager answers: the folder that holds the item opens instead.
    FakeWorkspace withoutFileManager;
    // The fake reports false through the callback before showItems() returns, so the folder opened
    // in its place can be checked directly after the call.
    withoutFileManager.fileManagerAnswers = false;
    FileReveal::revealInFinder(withoutFileManager, url);
    EXPECT_EQ(withoutFileManager.opened, QList<QUrl> { QUrl::fromLocalFile(QFileInfo(path).path()) });
    EXPECT_TRUE(withoutFileManager.started.isEmpty());
}

TEST(RevealOpening, OpenWithStartsTheEntrysProgramWithTheFileAsOneArgument)
{
    const QString path = existingFile(hostileName);
    // %f and %F hand over a plain path, %u and %U a URL. The second case therefore expects the
    // percent-encoded form of the same file.
    const QString encoded = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    struct Case {
        QByteArray exec;
        QStringList command; // empty: nothing may start
    };
    // An entry without a usable file code gets the path appended, as with plain "editor". In the
    // sh case the quoted %f is dropped, "100%%" becomes "100%", and the path follows as the last
    // argument. %i turns into the two arguments "--icon" and "edit-icon", and %c into the entry's
    // name.
    const QList<Case> cases {
        { "editor %f", { QStringLiteral("editor"), path } },
        { "editor --new-window %U", { QStringLiteral("editor"), QStringLiteral("--new-window"), encoded } },
        { "editor --file=%f", { QStringLiteral("editor"), QStringLiteral("--file=") + path } },
        { "editor", { QStringLiteral("editor"), path } },
        { "\"/opt/My Editor/bin/edit\" -n %F %i %c",
            { QStringLiteral("/opt/My Editor/bin/edit"), QStringLiteral("-n"), path, QStringLiteral("--icon"),
                QStringLiteral("edit-icon"), QStringLiteral("Editor") } },
        // Field codes in quoted words are not filled in, so the name never reaches a shell.
        { "sh -c \"edit %f\" 100%%",
            { QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("edit "), QStringLiteral("100%"), path } },
        // The program itself must not come from the file's name.
        { "%f --run", {} },
        { "\"unterminated %f", {} },
    };
    for (const Case& c : cases) {
        DesktopFixture fixture;
        fixture.entry(QStringLiteral("editor.desktop"), "Name=Editor\nIcon=edit-icon\nExec=" + c.exec + "\n");
        LogCapture log("dev.hollowmere.tavlon.Reveal");
        // The application is named by the URL of its desktop entry, not of its program; the
        // command is read from that entry's Exec line.
        FileReveal::open(fixture.workspace, QUrl::fromLocalFile(path),
            QUrl::fromLocalFile(fixture.folder.filePath(QStringLiteral("system/applications/editor.desktop"))));
        if (c.command.isEmpty()) {
            EXPECT_TRUE(fixture.workspace.started.isEmpty()) << c.exec.constData();
            // A refused command line must leave exactly one message, so the user's choice does not
            // come to nothing without a trace.
            EXPECT_EQ(log.messages().size(), 1) << c.exec.constData();
            continue;
        }
        ASSERT_EQ(fixture.workspace.started.size(), 1) << c.exec.constData();
        const FakeWorkspace::Started& started = fixture.workspace.started.first();
        // Program and arguments are compared as one list, so a word that slips from one into the
        // other is noticed.
        EXPECT_EQ(QStringList { started.program } + started.arguments, c.command) << c.exec.constData();
        EXPECT_TRUE(log.messages().isEmpty());
    }
}

TEST(RevealOpening, OnlyAFileOrFolderThatExistsNowIsHandedOver)
{
    DesktopFixture fixture;
    fixture.entry(QStringLiteral("editor.desktop"), "Name=Editor\nExec=editor %f\n");
    const QUrl editor
        = QUrl::fromLocalFile(fixture.folder.filePath(QStringLiteral("system/applications/editor.desktop")));
    // Both terminals can be found, so a refusal below is due to the item and not to a lack of
    // programs.
    fixture.workspace.executables = { QStringLiteral("kitty"), QStringLiteral("x-terminal-emulator") };

    const QString pipe = fixture.folder.filePath(QStringLiteral("a pipe"));
    // A named pipe does exist on disk, so asking only whether the path exists would let it
    // through.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString removed = existingFile(QStringLiteral("removed since the menu was built.txt"));
    ASSERT_TRUE(QFile::remove(removed));
    struct Case {
        const char* what;
        QUrl url;
    };
    // A relative name would reach the program as it is: "-n" is an option to most of them.
    const Case refused[] = {
        { "missing", QUrl::fromLocalFile(removed) },
        { "named pipe", QUrl::fromLocalFile(pipe) },
        { "device", QUrl::fromLocalFile(QStringLiteral("/dev/null")) },
        { "relative option-like name", QUrl::fromLocalFile(QStringLiteral("-n")) },
        { "relative name", QUrl::fromLocalFile(QStringLiteral("notes.txt")) },
        { "not a file URL", QUrl(QStringLiteral("https://example.com/-n")) },
    };
    for (const Case& c : refused) {
        FakeWorkspace& workspace = fixture.workspace;
        LogCapture log("dev.hollowmere.tavlon.Reveal");
        // Each of the four ways to hand over an item gets the same URL, and each must refuse by
        // itself: four messages and no recorded call. The workspace is kept between the cases
        // because it has to stay empty throughout.
        FileReveal::open(workspace, c.url, editor);
        FileReveal::openInDefaultApplication(workspace, c.url);
        FileReveal::revealInFinder(workspace, c.url);
        FileReveal::openTerminal(workspace, c.url, QStringLiteral("kitty"));
        EXPECT_TRUE(workspace.started.isEmpty()) << c.what;
        EXPECT_TRUE(workspace.opened.isEmpty()) << c.what;
        EXPECT_TRUE(workspace.shown.isEmpty()) << c.what;
        EXPECT_EQ(log.messages().size(), 4) << c.what;
    }

    // A terminal opens in a folder only, never at a file.
    const QString file = existingFile(QStringLiteral("-n\nsecond line.txt"));
    {
        LogCapture log("dev.hollowmere.tavlon.Reveal");
        // This file exists and the other actions would take it. Only openTerminal() refuses it,
        // because it needs a folder.
        FileReveal::openTerminal(fixture.workspace, QUrl::fromLocalFile(file), QStringLiteral("kitty"));
        EXPECT_TRUE(fixture.workspace.started.isEmpty());
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().first().contains(QStringLiteral("is not a folder that exists")));
    }
    // A file whose name starts with "-" and holds a line break goes over whole, as one absolute path.
    FileReveal::open(fixture.workspace, QUrl::fromLocalFile(file), editor);
    // The first start recorded in this fixture: all calls before this one were refused.
    ASSERT_EQ(fixture.workspace.started.size(), 1);
    EXPECT_EQ(fixture.workspace.started.first().arguments, QStringList { file });
    // The parent folder of the same file is accepted, which shows that the refusal above concerned
    // the kind of item.
    FileReveal::openTerminal(fixture.workspace, QUrl::fromLocalFile(QFileInfo(file).path()), QStringLiteral("kitty"));
    ASSERT_EQ(fixture.workspace.started.size(), 2);
    EXPECT_EQ(fixture.workspace.started.last().arguments,
        (QStringList { QStringLiteral("--directory"), QFileInfo(file).path() }));
}

TEST(RevealOpening, ApplicationsForAFileDefaultFirstAndNamed)
{
    DesktopFixture fixture;
    fixture.entry(QStringLiteral("org.example.Zed.desktop"), "Name=Zed\nExec=zed %F\nMimeType=text/plain;\n");
    fixture.entry(QStringLiteral("org.example.Alpha.desktop"),
        "Name=Alpha\nName[de]=Alfa\nExec=alpha %F\nMimeType=text/plain;text/x-csrc;\n");
    fixture.entry(
        QStringLiteral("org.example.Hidden.desktop"), "Name=Hidden\nHidden=true\nExec=h %F\nMimeType=text/plain;\n");
    fixture.entry(QStringLiteral("org.example.Gone.desktop"),
        "Name=Gone\nTryExec=/nonexistent/gone-editor\nExec=/nonexistent/gone-editor %F\nMimeType=text/plain;\n");
    fixture.entry(QStringLiteral("org.example.Viewer.desktop"), "Name=Viewer\nExec=viewer %F\nMimeType=image/png;\n");
    fixture.entry(
        QStringLiteral("org.example.Zed.desktop"), "Name=My Zed\nExec=zed2 %F\nMimeType=text/plain;\n", "user");
    // The first default has no entry on disk and must be passed over for the next one, Zed,
    // instead of leaving the file without a default.
    fixture.associations("[Default Applications]\ntext/plain=org.example.Missing.desktop;org.example.Zed.desktop;\n");

    TempFolder files;
    const QString text = files.write(QStringLiteral("notes.txt"), "hello\n");
    const QList<ApplicationChoice> choices = FileReveal::applications(fixture.workspace, QUrl::fromLocalFile(text));
    QStringList names;
    for (const ApplicationChoice& choice : choices)
        names.append(choice.name);
    // The user's own entry wins over the system's; the localized name is used; hidden entries and
    // entries whose program is gone are left out.
    EXPECT_EQ(names, (QStringList { QStringLiteral("My Zed"), QStringLiteral("Alfa") }));
    // The URL must point at the user's copy too, otherwise the name would be right while opening
    // started the system's command.
    EXPECT_EQ(choices.first().url,
        QUrl::fromLocalFile(fixture.folder.filePath(QStringLiteral("user/applications/org.example.Zed.desktop"))));
    EXPECT_EQ(
        FileReveal::defaultApplicationName(fixture.workspace, QUrl::fromLocalFile(text)), QStringLiteral("My Zed"));

    // A file that no application claims.
    const QString odd = files.write(QStringLiteral("data.qqx"), QByteArray("\x00\x01\x02", 3));
    // Having no application is an ordinary result: an empty list here and no name below, with no
    // fall back to the text editors.
    EXPECT_TRUE(FileReveal::applications(fixture.workspace, QUrl::fromLocalFile(odd)).isEmpty());
    EXPECT_EQ(FileReveal::defaultApplicationName(fixture.workspace, QUrl::fromLocalFile(odd)), std::nullopt);

    // Choosing one starts exactly that entry with the file.
    FileReveal::open(fixture.workspace, QUrl::fromLocalFile(text), choices.at(1).url);
    // Listing and naming applications above started nothing, so this is the only start. The
    // program is "alpha" from the Exec line, not the localized name shown to the user.
    ASSERT_EQ(fixture.workspace.started.size(), 1);
    EXPECT_EQ(fixture.workspace.started.first().program, QStringLiteral("alpha"));
    EXPECT_EQ(fixture.workspace.started.first().arguments, QStringList { text });
}

TEST(RevealOpening, BundleIdentifierOfADesktopEntry)
{
    DesktopFixture fixture;
    fixture.entry(QStringLiteral("kde/org.example.Term.desktop"), "Name=Term\nExec=term\n");
    const QString entryPath
        = fixture.folder.filePath(QStringLiteral("system/applications/kde/org.example.Term.desktop"));
    // Below an application folder the identifier is the relative path with "/" turned into "-" and
    // the suffix removed, so "kde/org.example.Term.desktop" becomes "kde-org.example.Term". An
    // entry elsewhere, like Tool further down, has no such root and uses its file name alone.
    EXPECT_EQ(FileReveal::bundleIdentifier(fixture.workspace, QUrl::fromLocalFile(entryPath)),
        QStringLiteral("kde-org.example.Term"));
    const QString other = fixture.folder.write(
        QStringLiteral("elsewhere/Tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
    EXPECT_EQ(FileReveal::bundleIdentifier(fixture.workspace, QUrl::fromLocalFile(other)), QStringLiteral("Tool"));
    const QString link = fixture.folder.write(
        QStringLiteral("elsewhere/Link.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    // A desktop file that is not an application has no identifier, and neither has a plain script
    // without a desktop entry.
    EXPECT_EQ(FileReveal::bundleIdentifier(fixture.workspace, QUrl::fromLocalFile(link)), std::nullopt);
    const QString plain = fixture.folder.write(QStringLiteral("elsewhere/tool"), "#!/bin/sh\n");
    EXPECT_EQ(FileReveal::bundleIdentifier(fixture.workspace, QUrl::fromLocalFile(plain)), std::nullopt);
}

// --- Desktop entries ---

TEST(RevealDesktopEntry, SplitsExecLikeTheDesktopQuotingRules)
{
    using Word = DesktopEntry::ExecWord;
    struct Case {
        QString exec;
        std::optional<QList<Word>> words;
    };
    // The second value of a word records that it was quoted, which matters later because field
    // codes in such words are not filled in. Runs of spaces and tabs count as one separator, and
    // inside quotes a backslash escapes a quote, backtick, dollar sign or backslash. An unclosed
    // quote gives no result at all, while a blank line gives an empty list.
    const QList<Case> cases {
        { QStringLiteral("a  b\tc"),
            QList<Word> { { QStringLiteral("a") }, { QStringLiteral("b") }, { QStringLiteral("c") } } },
        { QStringLiteral("\"a b\" c"), QList<Word> { { QStringLiteral("a b"), true }, { QStringLiteral("c") } } },
        { QStringLiteral("\"q \\\" \\` \\$ \\\\ x\""), QList<Word> { { QStringLiteral("q \" ` $ \\ x"), true } } },
        { QStringLiteral("\"open"), std::nullopt },
        { QStringLiteral("   "), QList<Word> {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntry::splitExec(c.exec), c.words) << c.exec.toStdString();
}

TEST(RevealDesktopEntry, ReadsOnlyApplicationsWithTheirEscapes)
{
    // "\\s" is the two characters \s in the entry and stands for a space. The later action group
    // has an Exec of its own, which must not replace the one of the main group.
    const auto entry = DesktopEntry::parse(
        "# comment\n[Desktop Entry]\nType=Application\nName=Text\\sEditor\nName[de_DE]=Texteditor\n"
        "Exec=edit\\s%f\nMimeType=text/plain;text/x-csrc;\nNoDisplay=true\n[Desktop Action new]\nExec=other\n",
        QStringLiteral("edit"), QStringLiteral("/x/edit.desktop"), QStringLiteral("de_DE"));
    ASSERT_TRUE(entry.has_value());
    // The exact locale de_DE is preferred to the plain Name.
    EXPECT_EQ(entry->name, QStringLiteral("Texteditor"));
    EXPECT_EQ(entry->exec, QStringLiteral("edit %f"));
    // The semicolon after the last type ends the list and adds no empty type.
    EXPECT_EQ(entry->mimeTypes, (QStringList { QStringLiteral("text/plain"), QStringLiteral("text/x-csrc") }));
    // An entry marked NoDisplay is still parsed; the flag is only passed on for the caller to
    // judge.
    EXPECT_TRUE(entry->noDisplay);
    // Two reasons to reject an entry: a type other than Application, even with an Exec line, and
    // an application that has no Exec line to start.
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nType=Link\nExec=x\n", QStringLiteral("l"), {}, {}), std::nullopt);
    EXPECT_EQ(
        DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=N\n", QStringLiteral("n"), {}, {}), std::nullopt);
}
