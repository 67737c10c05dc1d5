/*
 * Exercises the widgets that hand a compared file to other programs or show facts about it. The
 * reveal tests build targets from real paths, pass them with a settings object and a FakeWorkspace
 * to a button row or a menu, trigger the controls, and read what the workspace recorded as opened,
 * started or shown. The kind of folder matters: files in a LastingFolder are treated as ordinary
 * ones, while files in a TempFolder are reported as temporary copies. The popover tests fill in
 * plain property values and inspect the resulting labels. The last test sends awkward names
 * through all these widgets, the recent row and the author monogram.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "../../../TavlonCore/tests/RevealTestSupport.h"
#include "../Support/ShownToolTip.h"
#include "Chrome/CommitMonogram.h"
#include "Chrome/FilePropertiesPopover.h"
#include "Comparison/RevealActions.h"
#include "Comparison/RevealMenu.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"
#include "Welcome/RecentRow.h"

using namespace tavlon;
using tavlon::testing::FakeWorkspace;
using tavlon::testing::LastingFolder;
using tavlon::testing::TempFolder;

namespace {

// Carries its own spaces, so "Left" + emDash + "left.txt" gives "Left — left.txt".
const QString emDash = QStringLiteral(" \u2014 ");

// Settings over a preferences file of the test's own.
struct SettingsFixture {
    // Must stay above settings: members are initialised in declaration order and settings takes
    // its path from this folder. Destruction runs the other way, so settings goes before the
    // folder does.
    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("prefs.json")), std::nullopt };
};

// Writes a file and returns its path, so a call can sit inside a forPath() argument. The QFile
// closes as the function returns, so the bytes are written out before the caller uses the path.
QString make(const QString& path, const QByteArray& bytes = "text\n")
{
    // QFile does not create missing folders, and paths such as "a/left.txt" need their parent
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Finds a button by object name at any depth below the row. The result is null when there is none,
// which one test uses to show that a button was left out; the other callers dereference it
// directly.
QToolButton* button(const QWidget& row, const char* identifier)
{
    return row.findChild<QToolButton*>(QLatin1String(identifier));
}

// The visible entries of a menu: section headers as "# title", separators left out.
QStringList entries(const QMenu& menu)
{
    // Keeps the menu's own order, so comparing the list checks the sequence of sections as well as
    // the texts.
    QStringList list;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        // An action without this dynamic property yields an invalid QVariant, which reads as
        // false, so it is listed as an ordinary entry.
        list.append(
            action->property("tavlonSectionHeader").toBool() ? QStringLiteral("# ") + action->text() : action->text());
    }
    return list;
}

// Returns the first entry with exactly this text, or null. Texts can repeat between sections:
// "Left — left.txt" stands under both the file manager and the editor header, and the file
// manager's one wins because it comes first.
QAction* entry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text && !action->property("tavlonSectionHeader").toBool())
            return action;
    return nullptr;
}

} // namespace

// --- Reveal row ---

TEST(RevealActionsRow, WithoutATargetEverythingIsDisabled)
{
    SettingsFixture fixture;
    FakeWorkspace workspace;
    // The second argument decides whether the row has a file manager button: true gives three
    // buttons here, and the next test passes false and gets two.
    RevealActions row(std::nullopt, true, fixture.settings, workspace);
    QStringList identifiers;
    for (QToolButton* b : row.findChildren<QToolButton*>()) {
        identifiers.append(b->objectName());
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    // Comparing whole lists pins the number of buttons and their order, not just their presence.
    EXPECT_EQ(identifiers,
        (QStringList { QStringLiteral("tavlon.reveal.finder"), QStringLiteral("tavlon.reveal.editor"),
            QStringLiteral("tavlon.reveal.terminal") }));
    // Without a target there is no name or folder to mention, so the tooltips are fixed texts and
    // are compared directly.
    EXPECT_EQ(button(row, "tavlon.reveal.finder")->toolTip(), QStringLiteral("Show in File Manager"));
    EXPECT_EQ(button(row, "tavlon.reveal.editor")->toolTip(), QStringLiteral("Open in the default application"));
    EXPECT_EQ(button(row, "tavlon.reveal.terminal")->toolTip(), QStringLiteral("Open in Terminal"));
    // click() does nothing on a disabled button, so the workspace must not have recorded a start.
    button(row, "tavlon.reveal.terminal")->click();
    EXPECT_TRUE(workspace.started.isEmpty());
}

TEST(RevealActionsRow, FileTargetHelpTextsAndActions)
{
    SettingsFixture fixture;
    FakeWorkspace workspace;
    // Gives the fake workspace one terminal program to find, which the terminal button needs to
    // start anything in this test.
    workspace.executables = { QStringLiteral("x-terminal-emulator") };
    LastingFolder lasting;
    // The name holds a space, quotes and $(x), all of which a shell would interpret. The path must
    // still arrive unchanged in the opened URL.
    const QString path = make(lasting.filePath(QStringLiteral("it's $(x) \"a\".txt")));
    const auto target = RevealTarget::forPath(QStringLiteral("Right"), path, false);

    RevealActions row(target, false, fixture.settings, workspace);
    EXPECT_EQ(button(row, "tavlon.reveal.finder"), nullptr);
    QStringList identifiers;
    for (QToolButton* b : row.findChildren<QToolButton*>())
        identifiers.append(b->objectName());
    EXPECT_EQ(identifiers,
        (QStringList { QStringLiteral("tavlon.reveal.editor"), QStringLiteral("tavlon.reveal.terminal") }));

    // Both pointers are kept because the later checks look at these same buttons after the setting
    // and the file have changed.
    QToolButton* editor = button(row, "tavlon.reveal.editor");
    QToolButton* terminal = button(row, "tavlon.reveal.terminal");
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(shownToolTip(editor->toolTip()), QStringLiteral("Open ") + target.name()); // no default application known
    EXPECT_EQ(shownToolTip(terminal->toolTip()), QStringLiteral("Open Terminal at ") + target.folderDisplayPath());

    editor->click();
    // An ASSERT, because first() on an empty list is undefined; the test has to stop here if
    // nothing was opened.
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first().toLocalFile(), path);
    terminal->click();
    ASSERT_EQ(workspace.started.size(), 1);
    // For a file, the terminal starts in the folder that holds it.
    EXPECT_EQ(workspace.started.first().workingDirectory, lasting.path());

    // A change of terminal shows at once; a removed file disables everything at the next refresh.
    fixture.settings.setTerminalBundleID(QStringLiteral("org.kde.konsole"));
    // Konsole is not among the workspace's executables, so the name in the tooltip follows the
    // setting and not what can be found. No refresh() comes before this check.
    EXPECT_EQ(shownToolTip(terminal->toolTip()), QStringLiteral("Open Konsole at ") + target.folderDisplayPath());
    QFile::remove(path);
    row.refresh();
    EXPECT_FALSE(editor->isEnabled());
    EXPECT_FALSE(terminal->isEnabled());
    // With the file gone the tooltip falls back to the form without a place: "Open in Konsole"
    // instead of "Open Konsole at" and a folder.
    EXPECT_EQ(terminal->toolTip(), QStringLiteral("Open in Konsole"));
}

TEST(RevealActionsRow, FolderTemporaryAndDefaultApplicationTexts)
{
    SettingsFixture fixture;
    FakeWorkspace workspace;
    workspace.executables = { QStringLiteral("x-terminal-emulator") };
    TempFolder desktop;
    workspace.applicationFolders = { desktop.path() };
    // Declares an application for text/plain, which is what lets the tooltip for notes.txt further
    // down end in "in Editor".
    desktop.write(QStringLiteral("org.example.Editor.desktop"),
        "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nMimeType=text/plain;\n");

    LastingFolder lasting;
    const auto folderTarget = RevealTarget::forPath(QStringLiteral("Left"), lasting.path(), true);
    RevealActions row(folderTarget, true, fixture.settings, workspace);
    EXPECT_TRUE(button(row, "tavlon.reveal.finder")->isEnabled());
    EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.finder")->toolTip()),
        QStringLiteral("Show %1 in File Manager").arg(folderTarget.name()));
    // A folder has no default application to open in, so this button alone is disabled while the
    // file manager and terminal buttons keep working.
    EXPECT_FALSE(button(row, "tavlon.reveal.editor")->isEnabled());
    EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.editor")->toolTip()),
        folderTarget.name() + QStringLiteral(" is a folder \u2014 use the menu to open it"));
    button(row, "tavlon.reveal.terminal")->click();
    ASSERT_EQ(workspace.started.size(), 1);
    EXPECT_EQ(workspace.started.first().workingDirectory, lasting.path()); // the folder itself
    button(row, "tavlon.reveal.finder")->click();
    // The outer list holds one item per request and the inner one the URLs of that request: a
    // single request with a single URL is expected.
    EXPECT_EQ(workspace.shown, QList<QList<QUrl>> { { folderTarget.url } });

    // Reuses the row that held a folder, so setTarget() has to enable the editor button and
    // replace its text without a call to refresh().
    row.setTarget(
        RevealTarget::forPath(QStringLiteral("Left"), make(lasting.filePath(QStringLiteral("notes.txt"))), false));
    EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.editor")->toolTip()), QStringLiteral("Open notes.txt in Editor"));

    TempFolder temporary;
    row.setTarget(
        RevealTarget::forPath(QStringLiteral("Left"), temporary.write(QStringLiteral("copy.txt"), "x"), false));
    // A temporary copy can still be opened; the tooltip only warns that edits would be lost.
    EXPECT_TRUE(button(row, "tavlon.reveal.editor")->isEnabled());
    EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.editor")->toolTip()),
        QStringLiteral("copy.txt is a temporary copy \u2014 editing it wouldn't stick"));
}

// --- Reveal menu ---

TEST(RevealMenuContent, NoTargetsDisablesTheButton)
{
    SettingsFixture fixture;
    FakeWorkspace workspace;
    RevealMenu menu({}, fixture.settings, workspace);
    EXPECT_FALSE(menu.isEnabled());
    EXPECT_EQ(menu.objectName(), QStringLiteral("tavlon.revealMenu"));
    EXPECT_EQ(menu.toolTip(), QStringLiteral("Show these files in the file manager, or open a terminal where they live"));
    // The test creates no such file: having a target is enough to enable the button, whatever the
    // state of the entries inside.
    menu.setTargets({ RevealTarget::forPath(QStringLiteral("Left"), QStringLiteral("/x"), false) });
    EXPECT_TRUE(menu.isEnabled());
}

TEST(RevealMenuContent, FourSectionsForATwoFileComparison)
{
    SettingsFixture fixture;
    FakeWorkspace workspace;
    workspace.executables = { QStringLiteral("x-terminal-emulator") };
    TempFolder desktop;
    workspace.applicationFolders = { desktop.path() };
    desktop.write(QStringLiteral("org.example.Editor.desktop"),
        "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nMimeType=text/plain;\n");

    LastingFolder lasting;
    const QString leftPath = make(lasting.filePath(QStringLiteral("a/left.txt")));
    TempFolder temporary;
    // Lies in a TempFolder, so its editor and "Open With" entries carry "(temporary copy)". The
    // file manager and terminal entries do not, since looking at the file or its folder loses
    // nothing.
    const QString rightPath = temporary.write(QStringLiteral("right.txt"), "x");
    const auto left = RevealTarget::forPath(QStringLiteral("Left"), leftPath, false);
    const auto right = RevealTarget::forPath(QStringLiteral("Right"), rightPath, false);

    RevealMenu menu({ left, right }, fixture.settings, workspace);
    // Fills the menu from the current targets; the tests call it before they read any entries.
    menu.rebuild();
    const QMenu& content = *menu.revealMenu();
    // Four headers, each followed by the left and then the right side. "Open With" entries show
    // the bare file name, and terminal entries show the folder in place of the file.
    EXPECT_EQ(entries(content),
        (QStringList { QStringLiteral("# Show in File Manager"),
            QStringLiteral("Left") + emDash + QStringLiteral("left.txt"),
            QStringLiteral("Right") + emDash + QStringLiteral("right.txt"), QStringLiteral("# Open in Editor"),
            QStringLiteral("Left") + emDash + QStringLiteral("left.txt"),
            QStringLiteral("Right") + emDash + QStringLiteral("right.txt (temporary copy)"),
            QStringLiteral("# Open With"), QStringLiteral("left.txt"), QStringLiteral("right.txt (temporary copy)"),
            QStringLiteral("# Open in Terminal"), QStringLiteral("Left") + emDash + left.shortFolderPath(),
            QStringLiteral("Right") + emDash + right.shortFolderPath() }));
    // The entry shows only the file name, so the tooltip is where the full path can be read.
    EXPECT_EQ(entry(content, QStringLiteral("Left") + emDash + QStringLiteral("left.txt"))->toolTip(), leftPath);
    EXPECT_EQ(entry(content, QStringLiteral("Right") + emDash + right.shortFolderPath())->toolTip(), temporary.path());

    // The "Open With" submenu lists the applications; choosing one starts it with the file.
    QAction* openWith = entry(content, QStringLiteral("left.txt"));
    // The bare text "left.txt" occurs only under "Open With", so entry() cannot have picked an
    // item of another section.
    ASSERT_NE(openWith->menu(), nullptr);
    ASSERT_EQ(openWith->menu()->actions().size(), 1);
    EXPECT_EQ(openWith->menu()->actions().first()->text(), QStringLiteral("Editor"));
    openWith->menu()->actions().first()->trigger();
    ASSERT_EQ(workspace.started.size(), 1);
    EXPECT_EQ(workspace.started.first().program, QStringLiteral("editor"));
    // The Exec line "editor %F" splits into the program "editor" and one argument, with %F
    // replaced by the file's path.
    EXPECT_EQ(workspace.started.first().arguments, QStringList { leftPath });

    entry(content, QStringLiteral("Right") + emDash + right.shortFolderPath())->trigger();
    // The list still holds the editor's start from above, hence two items and the check on last().
    ASSERT_EQ(workspace.started.size(), 2);
    EXPECT_EQ(workspace.started.last().workingDirectory, temporary.path());
}

TEST(RevealMenuContent, FoldersMissingFilesAndAnUnknownTerminal)
{
    SettingsFixture fixture;
    // An identifier that matches no known terminal. The menu header shows it as it stands,
    // although the start falls back to another program.
    fixture.settings.setTerminalBundleID(QStringLiteral("com.example.NotInstalled"));
    FakeWorkspace workspace;
    workspace.executables = { QStringLiteral("x-terminal-emulator") };
    LastingFolder lasting;
    const auto folder = RevealTarget::forPath(QStringLiteral("Base"), lasting.path(), true);
    const auto gone
        = RevealTarget::forPath(QStringLiteral("Result"), lasting.filePath(QStringLiteral("gone.txt")), false);

    RevealMenu onlyFolders({ folder }, fixture.settings, workspace);
    onlyFolders.rebuild();
    // A folder is offered to the file manager and the terminal only. The editor and "Open With"
    // headers remain with nothing below them.
    EXPECT_EQ(entries(*onlyFolders.revealMenu()),
        (QStringList { QStringLiteral("# Show in File Manager"), QStringLiteral("Base") + emDash + folder.name(),
            QStringLiteral("# Open in Editor"), QStringLiteral("# Open With"),
            QStringLiteral("# Open in com.example.NotInstalled"),
            QStringLiteral("Base") + emDash + folder.shortFolderPath() }));
    // The unknown terminal falls back to the default one, at the folder itself.
    entry(*onlyFolders.revealMenu(), QStringLiteral("Base") + emDash + folder.shortFolderPath())->trigger();
    ASSERT_EQ(workspace.started.size(), 1);
    EXPECT_EQ(workspace.started.first().program, FakeWorkspace::binary(QStringLiteral("x-terminal-emulator")));
    EXPECT_EQ(workspace.started.first().workingDirectory, lasting.path());

    // Puts an existing folder beside a file that was never created, to show that a missing target
    // disables its own entries and leaves the other's alone.
    RevealMenu withMissing({ folder, gone }, fixture.settings, workspace);
    withMissing.rebuild();
    const QMenu& content = *withMissing.revealMenu();
    int goneEntries = 0;
    for (QAction* action : content.actions()) {
        // Both conditions are needed: the "Open With" entry has no "Result" prefix, and the
        // terminal entry names the folder and not "gone.txt".
        if (action->text().contains(QStringLiteral("gone.txt"))
            || action->text().startsWith(QStringLiteral("Result"))) {
            ++goneEntries;
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        } else if (!action->isSeparator() && !action->property("tavlonSectionHeader").toBool()) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
    }
    // Without this count the loop would also pass if the missing file's entries had been left out
    // instead of disabled.
    EXPECT_EQ(goneEntries, 4); // reveal, editor, open-with submenu, terminal
}

// --- Properties popover ---

TEST(FilePropertiesPopoverLayout, NineRowsEightDividersAndEmphasis)
{
    FileProperties left;
    left.name = QStringLiteral("a.txt");
    left.location = QStringLiteral("~/src");
    left.size = QStringLiteral("1 kB (1,000 bytes)");
    left.type = QStringLiteral("Plain text document");
    left.modified = left.created = QStringLiteral("01/02/24, 10:00:00.0000");
    left.permissions = QStringLiteral("-rw-r--r--");
    left.encoding = QStringLiteral("Unicode (UTF-8)");
    left.lineEndings = QStringLiteral("LF");
    // Starts as a full copy, so only the fields changed below can differ between the two sides.
    FileProperties right = left;
    right.name = QStringLiteral("A.txt"); // differs only in case: emphasised
    right.location = QStringLiteral("~/sr") + QStringLiteral("c"); // equal text
    right.lineEndings = QStringLiteral("CRLF");

    FilePropertiesPopover popover(left, right);
    // Dividers stand between rows, so nine rows need eight.
    EXPECT_EQ(popover.findChildren<QFrame*>(QStringLiteral("tavlon.properties.divider")).size(), 8);
    EXPECT_NE(popover.findChild<QWidget*>(QStringLiteral("tavlon.properties.badge.a")), nullptr);
    EXPECT_NE(popover.findChild<QWidget*>(QStringLiteral("tavlon.properties.badge.b")), nullptr);
    for (int row = 0; row < 9; ++row) {
        ASSERT_NE(popover.valueLabel(row, false), nullptr);
        // The left column stays plain even in rows whose values differ; the emphasis is put on the
        // right column.
        EXPECT_FALSE(popover.valueLabel(row, false)->property("tavlonEmphasised").toBool());
    }
    // Rows count from 0 to 8, and a row past the end gives null.
    EXPECT_EQ(popover.valueLabel(9, true), nullptr);
    const auto emphasised
        = [&](int row) { return popover.valueLabel(row, true)->property("tavlonEmphasised").toBool(); };
    // Row 0 is the name, row 1 the location and row 8 the line endings: changed, equal and changed
    // in turn.
    EXPECT_TRUE(emphasised(0));
    EXPECT_FALSE(emphasised(1));
    EXPECT_TRUE(emphasised(8));
    EXPECT_EQ(popover.valueLabel(8, true)->text(), QStringLiteral("CRLF"));
    EXPECT_EQ(shownToolTip(popover.valueLabel(0, true)->toolTip()), QStringLiteral("A.txt"));

    // Canonically equal texts are the same value.
    EXPECT_FALSE(FilePropertiesPopover::isEmphasised(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")));
    // Case is significant, unlike the choice between one code point for "é" and an "e" followed by
    // a combining accent.
    EXPECT_TRUE(FilePropertiesPopover::isEmphasised(QStringLiteral("x"), QStringLiteral("X")));
}

TEST(FilePropertiesPopoverLayout, LongValuesAreCutInTheMiddleButKeptWholeInTheTooltip)
{
    FileProperties left;
    // 406 characters with no space in them, so the text cannot fit by wrapping at words.
    left.location = QStringLiteral("~/") + QString(400, QLatin1Char('d')) + QStringLiteral("/end");
    left.size = QStringLiteral("1 kB (1,000 bytes)");
    FilePropertiesPopover popover(left, left);
    QLabel* cell = popover.valueLabel(1, false);
    EXPECT_EQ(shownToolTip(cell->toolTip()), left.location);
    // U+2026 is the ellipsis that marks the cut. The "/end" checked next shows that the tail
    // survives it.
    EXPECT_TRUE(cell->text().contains(QChar(0x2026)));
    EXPECT_TRUE(cell->text().endsWith(QStringLiteral("/end")));
    EXPECT_LE(cell->maximumWidth(), 300);
    const QStringList lines = cell->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 2);
    // Each line is measured in the cell's own font, since the limit is in pixels and a character
    // count would not prove that it fits.
    for (const QString& line : lines)
        EXPECT_LE(cell->fontMetrics().horizontalAdvance(line), 300) << line.toStdString();
    // A short value stays on one line, whole.
    EXPECT_EQ(popover.valueLabel(2, false)->text(), left.size);
}

// --- Outside text shown as written ---

namespace {

// What a menu shows of an item's text: a single "&" marks the shortcut letter and is not drawn, "&&" is one "&".
QString shownMenuText(const QString& text)
{
    // Walks the text once, and each "&" uses up two characters: "&File" becomes "File", "a && b"
    // becomes "a & b", and "&&&&" becomes "&&".
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                shown += QLatin1Char('&');
            // Moves to the character after the "&". A second "&" was already added above and is
            // skipped, any other character is added here, and a lone "&" at the end adds nothing.
            ++i;
            if (i < text.size() && text[i] != QLatin1Char('&'))
                shown += text[i];
            continue;
        }
        shown += text[i];
    }
    return shown;
}

} // namespace

// File names, folder names, author names and recent titles come from the user or other programs: a name
// that reads as markup or holds "&" shows exactly as written in every tooltip and menu item that names it.
TEST(OutsideTextShownAsWritten, TooltipsAndMenuItemsOfRevealPropertiesRecentsAndAuthors)
{
    // None of the names contains a slash, because each one becomes part of a folder name and a
    // whole file name on disk.
    const QStringList names { QStringLiteral("<b>x"), QStringLiteral("<img src='y'>"), QStringLiteral("a & b"),
        QStringLiteral("&&"), QStringLiteral("<leading.txt") };
    for (const QString& name : names) {
        // Adds the current name to any failure message, since all the names run through the same
        // checks.
        SCOPED_TRACE(name.toStdString());
        SettingsFixture fixture;
        FakeWorkspace workspace;
        workspace.executables = { QStringLiteral("x-terminal-emulator") };
        LastingFolder lasting;
        // The folder's name contains the awkward text too, so tooltips that show only a folder are
        // tested as well.
        const QString folderPath = lasting.filePath(name + QStringLiteral(" dir"));
        const QString path = make(folderPath + QLatin1Char('/') + name);
        const auto target = RevealTarget::forPath(QStringLiteral("Left"), path, false);

        // The reveal row's buttons.
        RevealActions row(target, true, fixture.settings, workspace);
        EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.finder")->toolTip()),
            QStringLiteral("Show %1 in File Manager").arg(name));
        // No application folders are set yet, so the text ends with the name and mentions no
        // application.
        EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.editor")->toolTip()), QStringLiteral("Open ") + name);
        EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.terminal")->toolTip()),
            QStringLiteral("Open Terminal at ") + target.folderDisplayPath());
        const auto folder = RevealTarget::forPath(QStringLiteral("Left"), folderPath, true);
        row.setTarget(folder);
        EXPECT_EQ(shownToolTip(button(row, "tavlon.reveal.editor")->toolTip()),
            folder.name() + QStringLiteral(" is a folder \u2014 use the menu to open it"));

        // The reveal menu's items, its "Open With" submenu and an application's name.
        TempFolder desktop;
        workspace.applicationFolders = { desktop.path() };
        // arg() replaces only the numbered marker %1; %F has no digit and stays in the Exec line.
        desktop.write(QStringLiteral("org.example.Editor.desktop"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=%1 Editor\nExec=editor %F\nMimeType=text/plain;\n")
                .arg(name)
                .toUtf8());
        RevealMenu menu({ target }, fixture.settings, workspace);
        menu.rebuild();
        QStringList shown;
        QStringList applications;
        for (QAction* action : menu.revealMenu()->actions()) {
            if (action->isSeparator() || action->property("tavlonSectionHeader").toBool())
                continue;
            // Compares what the user would see: for the file "a & b" the item's text has to be "a
            // && b".
            shown.append(shownMenuText(action->text()));
            if (action->menu())
                for (QAction* application : action->menu()->actions())
                    applications.append(shownMenuText(application->text()));
        }
        // One entry for each section in turn: file manager, editor, "Open With" and terminal.
        EXPECT_EQ(shown,
            (QStringList { QStringLiteral("Left") + emDash + name, QStringLiteral("Left") + emDash + name, name,
                QStringLiteral("Left") + emDash + target.shortFolderPath() }));
        // Most of the names have no extension, yet the text/plain application must still be
        // offered for them.
        EXPECT_EQ(applications, QStringList { name + QStringLiteral(" Editor") });

        // The properties popover's value tooltips.
        FileProperties properties;
        properties.name = name;
        properties.location = QStringLiteral("~/") + name;
        FilePropertiesPopover popover(properties, properties);
        EXPECT_EQ(shownToolTip(popover.valueLabel(0, false)->toolTip()), name);
        EXPECT_EQ(shownToolTip(popover.valueLabel(1, false)->toolTip()), properties.location);

        // A recent comparison's row on the welcome screen.
        RecentRowModel recent;
        recent.title = name + QStringLiteral(" \u2194 ") + name;
        recent.subtitle = QStringLiteral("~/") + name;
        RecentRow recentRow(recent);
        // The row's tooltip joins title and subtitle with a line break, which has to survive along
        // with the markup characters.
        EXPECT_EQ(shownToolTip(recentRow.toolTip()), recent.title + QLatin1Char('\n') + recent.subtitle);

        // A commit author's monogram.
        GitCommit commit;
        commit.authorName = name;
        CommitMonogram monogram(commit, 20);
        EXPECT_EQ(shownToolTip(monogram.toolTip()), name);
    }
}
