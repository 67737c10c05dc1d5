/*
 * Checks the rules that turn the records published by the comparison in front into menu titles,
 * enabled states, actions, shortcuts and layout, without opening a window. Most tests fill a
 * FrontRecords through Published, ask menuItemState and menuItemAction about a command, and
 * compare the answer with a table. The actions write their names into one shared list, so running
 * them shows which record answered and in what order. The remaining tests look at shortcuts,
 * recent entries and the layout, which need no records.
 */
#include <gtest/gtest.h>

#include "Chrome/MenuState.h"
#include "Windows/WindowsTestSupport.h"

namespace tavlon {
namespace {

using C = MenuCommand;

// Every record published, every flag on, every action counting its runs under its name.
struct Published {
    // Names in the order they ran. Records made by the same Published write to this one list, so a
    // test that runs several cases has to clear it between them.
    QStringList ran;
    // The action keeps this object's address and the name's pointer, so the Published must outlive
    // the records made from it, and the name should be a string literal.
    MenuAction named(const char* name)
    {
        return [this, name] { ran.append(QLatin1String(name)); };
    }
    // One value goes into every flag while the actions are always set, so a difference between
    // all(false) and all(true) can come from the flags alone. The merge and text records stay
    // empty for tests to add.
    FrontRecords all(bool flags)
    {
        FrontRecords front;
        front.records.diffNavigation = DiffNavigationActions { named("next"), named("previous") };
        front.records.diffSwap = DiffSwapAction { named("swap") };
        front.records.diffApply = DiffApplyActions { flags, flags, named("applyLeft"), named("applyRight") };
        // This record brings its own title, which replaces the plain "Reload from Disk" shown
        // while the record is missing.
        front.records.reloadFromDisk
            = ReloadFromDiskAction { QStringLiteral("Reload Both from Disk"), named("reload") };
        front.records.saveEdits
            = SaveEditsAction { flags, flags, named("saveFocused"), named("saveAll"), flags, named("saveAs") };
        front.records.fileHistory = FileHistoryAction { flags, named("history") };
        front.records.blame = BlameAction { flags, named("blame") };
        front.records.pixelInspector = PixelInspectorAction { flags, named("inspector") };
        front.records.findActions = FindActions { flags, flags, named("find"), named("findNext"), named("findPrevious"),
            named("useSelection"), named("hide") };
        return front;
    }
};

// The order matters: a test below runs these items from first to last and compares the names with
// a list in the same order. A command added here needs its name at the same place there.
const QList<C> recordItems { C::save, C::saveBothSides, C::saveSideAs, C::reloadFromDisk, C::applyChangeToLeft,
    C::applyChangeToRight, C::find, C::findNext, C::findPrevious, C::useSelectionForFind, C::hideFindBar, C::swapSides,
    C::toggleBlame, C::togglePixelInspector, C::nextChange, C::previousChange, C::toggleFileHistory };
// These items stay enabled with no records at all, yet menuItemAction gives an empty action for
// them even when the records are full.
const QList<C> windowItems { C::newWindow, C::compareFiles, C::reviewGitRepository, C::newEmptyComparison,
    C::closeWindow, C::help, C::welcome };

TEST(MenuStateTest, withoutAComparisonInFrontEveryRecordItemIsDisabledAndWindowItemsStayOn)
{
    const FrontRecords nothing;
    // An active tab is passed here, which shows that a tab without records is not enough to enable
    // these items. The window items are asked without one, to show that they do not need it.
    for (const C command : recordItems) {
        EXPECT_FALSE(menuItemState(command, nothing, true).enabled) << menuItemObjectName(command).toStdString();
        EXPECT_FALSE(menuItemAction(command, nothing)) << menuItemObjectName(command).toStdString();
    }
    for (const C command : windowItems)
        EXPECT_TRUE(menuItemState(command, nothing, false).enabled) << menuItemObjectName(command).toStdString();
    // Move Tab follows the active tab, not the records.
    EXPECT_FALSE(menuItemState(C::moveTabToNewWindow, nothing, false).enabled);
    EXPECT_TRUE(menuItemState(C::moveTabToNewWindow, nothing, true).enabled);
    // Titles while records are missing.
    EXPECT_EQ(menuItemState(C::reloadFromDisk, nothing, true).title, QStringLiteral("Reload from Disk"));
    EXPECT_EQ(menuItemState(C::toggleBlame, nothing, true).title, QStringLiteral("Show Blame"));
    EXPECT_EQ(menuItemState(C::togglePixelInspector, nothing, true).title, QStringLiteral("Show Pixel Inspector"));
    EXPECT_EQ(menuItemState(C::toggleFileHistory, nothing, true).title, QStringLiteral("Show File History"));
    EXPECT_EQ(menuItemState(C::nextChange, nothing, true).title, QStringLiteral("Next Change"));
}

TEST(MenuStateTest, flagsDecideTheItemsThatHaveThemAndTitlesFollowTheRecords)
{
    Published published;
    // There is no column for the enabled state with flags on, because every item listed is enabled
    // then.
    struct Case {
        C command;
        bool enabledWithFlagsOff;
        QString titleOff;
        QString titleOn;
    };
    // A flag does one of two things. For save it enables the item: off gives "Save" disabled, on
    // gives "Save" enabled. For blame it picks the title: "Show Blame" and "Hide Blame" are both
    // enabled. Find stays enabled either way, while Find Next and Hide Find Bar of the same record
    // follow their flags.
    const QList<Case> cases {
        { C::save, false, "Save", "Save" },
        { C::saveBothSides, false, "Save Both Sides", "Save Both Sides" },
        { C::saveSideAs, false, "Save Side As…", "Save Side As…" },
        { C::reloadFromDisk, true, "Reload Both from Disk", "Reload Both from Disk" },
        { C::applyChangeToLeft, false, "Apply Change to Left", "Apply Change to Left" },
        { C::applyChangeToRight, false, "Apply Change to Right", "Apply Change to Right" },
        { C::find, true, "Find…", "Find…" },
        { C::findNext, false, "Find Next", "Find Next" },
        { C::findPrevious, false, "Find Previous", "Find Previous" },
        { C::useSelectionForFind, true, "Use Selection for Find", "Use Selection for Find" },
        { C::hideFindBar, false, "Hide Find Bar", "Hide Find Bar" },
        { C::swapSides, true, "Swap Left and Right", "Swap Left and Right" },
        { C::toggleBlame, true, "Show Blame", "Hide Blame" },
        { C::togglePixelInspector, true, "Show Pixel Inspector", "Hide Pixel Inspector" },
        { C::toggleFileHistory, true, "Show File History", "Hide File History" },
        { C::nextChange, true, "Next Change", "Next Change" },
        { C::previousChange, true, "Previous Change", "Previous Change" },
    };
    const FrontRecords off = published.all(false);
    const FrontRecords on = published.all(true);
    for (const Case& c : cases) {
        const std::string name = menuItemObjectName(c.command).toStdString();
        EXPECT_EQ(menuItemState(c.command, off, false), (MenuItemState { c.titleOff, c.enabledWithFlagsOff })) << name;
        EXPECT_EQ(menuItemState(c.command, on, false), (MenuItemState { c.titleOn, true })) << name;
    }
}

TEST(MenuStateTest, saveBothSidesNeedsTwoDirtyPanes)
{
    Published published;
    FrontRecords front = published.all(true);
    // One flag is cleared and the rest stay on, so the change in Save Both Sides can come from
    // nothing else. Its action is still in the record, yet menuItemAction must return an empty
    // one: a disabled item gives nothing to run.
    front.records.saveEdits->hasTwoUnsavedPanes = false;
    EXPECT_TRUE(menuItemState(C::save, front, false).enabled);
    EXPECT_FALSE(menuItemState(C::saveBothSides, front, false).enabled);
    EXPECT_FALSE(menuItemAction(C::saveBothSides, front));
}

TEST(MenuStateTest, theMergeRecordTakesTheChangeStepsOver)
{
    Published published;
    // The two-file record is filled as well, so both could answer. The names that ran show that
    // the merge record wins: plain "next" and "previous" do not appear.
    FrontRecords front = published.all(true);
    front.merge = MergeActions { published.named("mergeNext"), published.named("mergePrevious") };
    EXPECT_EQ(menuItemState(C::nextChange, front, false), (MenuItemState { "Next Conflict", true }));
    EXPECT_EQ(menuItemState(C::previousChange, front, false), (MenuItemState { "Previous Conflict", true }));
    menuItemAction(C::nextChange, front)();
    menuItemAction(C::previousChange, front)();
    // A merge alone (no two-file record) still steps.
    FrontRecords mergeOnly;
    mergeOnly.merge = front.merge;
    menuItemAction(C::nextChange, mergeOnly)();
    EXPECT_EQ(published.ran, (QStringList { "mergeNext", "mergePrevious", "mergeNext" }));
}

// In a merge window Undo and Redo act on the result's history, from a pane (editable or not) and
// with no text focused; a text field (the find field) keeps its own.
TEST(MenuStateTest, theMergeRecordTakesUndoAndRedoOverUnlessAFieldHasTheFocus)
{
    Published published;
    MergeActions merge;
    merge.undo = published.named("mergeUndo");
    merge.redo = published.named("mergeRedo");
    // The merge can undo and not redo, while the texts below can redo and not undo. The enabled
    // pair therefore tells which of the two answered, even before an action runs.
    merge.canUndo = true;
    TextEditing pane { .canUndo = false, .canRedo = true, .isPane = true };
    pane.undo = published.named("paneUndo");
    pane.redo = published.named("paneRedo");
    // Copied from the pane, so the field has the same undo and redo flags and differs in isPane
    // and in the names it records.
    TextEditing field = pane;
    field.isPane = false;
    field.undo = published.named("fieldUndo");
    field.redo = published.named("fieldRedo");
    struct Case {
        std::optional<MergeActions> merge;
        std::optional<TextEditing> text;
        bool undoEnabled;
        bool redoEnabled;
        QStringList ran;
    };
    // With a merge and a pane the merge answers: Undo is on and mergeUndo runs. With a merge and a
    // field the field answers: Undo is off, Redo is on and fieldRedo runs. Without a merge the
    // pane answers for itself.
    const QList<Case> cases {
        { merge, std::nullopt, true, false, { "mergeUndo" } },
        { merge, pane, true, false, { "mergeUndo" } },
        { merge, field, false, true, { "fieldRedo" } },
        { std::nullopt, pane, false, true, { "paneRedo" } },
    };
    for (const Case& c : cases) {
        FrontRecords front;
        front.merge = c.merge;
        front.text = c.text;
        published.ran.clear();
        EXPECT_EQ(menuItemState(C::undo, front, true), (MenuItemState { "Undo", c.undoEnabled }));
        EXPECT_EQ(menuItemState(C::redo, front, true), (MenuItemState { "Redo", c.redoEnabled }));
        // Both commands are tried, but the disabled one gives an empty action that is skipped, so
        // a single name is expected in each case.
        for (const C command : { C::undo, C::redo }) {
            if (const MenuAction action = menuItemAction(command, front))
                action();
        }
        EXPECT_EQ(published.ran, c.ran);
    }
}

TEST(MenuStateTest, eachItemRunsItsOwnActionAndARecordWithoutTheActionDisablesIt)
{
    Published published;
    const FrontRecords front = published.all(true);
    for (const C command : recordItems)
        menuItemAction(command, front)();
    EXPECT_EQ(published.ran,
        (QStringList { "saveFocused", "saveAll", "saveAs", "reload", "applyLeft", "applyRight", "find", "findNext",
            "findPrevious", "useSelection", "hide", "swap", "blame", "inspector", "next", "previous", "history" }));
    for (const C command : windowItems)
        EXPECT_FALSE(menuItemAction(command, front));

    // A copy with one action removed: the record is still there, but an item with nothing to run
    // counts as disabled.
    FrontRecords missingAction = front;
    missingAction.records.reloadFromDisk->reload = {};
    EXPECT_FALSE(menuItemState(C::reloadFromDisk, missingAction, false).enabled);
    EXPECT_FALSE(menuItemAction(C::reloadFromDisk, missingAction));
}

TEST(MenuStateTest, shortcutsLeaveTheDesktopItsKeys)
{
    // Undo and Copy are compared with Qt's standard keys, which depend on the platform; the others
    // are fixed. Portable text keeps the comparison free of the user's language, and an empty
    // string means that the item has no shortcut.
    const QList<std::pair<C, QString>> shortcuts {
        { C::newWindow, "Ctrl+Shift+N" },
        { C::compareFiles, "Ctrl+O" },
        { C::reviewGitRepository, "Ctrl+Alt+O" },
        { C::newEmptyComparison, "Ctrl+N" },
        { C::closeTab, "Ctrl+W" },
        { C::closeWindow, "Ctrl+Shift+W" },
        { C::undo, QKeySequence(QKeySequence::Undo).toString(QKeySequence::PortableText) },
        { C::redo, "Ctrl+Shift+Z" },
        { C::copy, QKeySequence(QKeySequence::Copy).toString(QKeySequence::PortableText) },
        { C::selectAll, "Ctrl+A" },
        { C::deleteSelection, "" },
        { C::save, "Ctrl+S" },
        { C::saveBothSides, "Ctrl+Shift+S" },
        { C::saveSideAs, "Ctrl+Alt+S" },
        { C::reloadFromDisk, "Ctrl+R" },
        { C::applyChangeToLeft, "Alt+Left" },
        { C::applyChangeToRight, "Alt+Right" },
        { C::find, "Ctrl+F" },
        { C::findNext, "Ctrl+G" },
        { C::findPrevious, "Ctrl+Shift+G" },
        { C::useSelectionForFind, "Ctrl+E" },
        { C::swapSides, "Ctrl+Alt+Shift+S" },
        { C::toggleBlame, "Ctrl+Alt+B" },
        { C::togglePixelInspector, "Ctrl+Alt+I" },
        { C::nextChange, "Ctrl+Down" },
        { C::previousChange, "Ctrl+Up" },
        { C::toggleFileHistory, "Ctrl+Alt+Y" },
        { C::help, "Ctrl+?" },
        { C::moveTabToNewWindow, "" },
        { C::hideFindBar, "" },
        { C::welcome, "" },
    };
    for (const auto& [command, text] : shortcuts)
        EXPECT_EQ(menuItemShortcut(command).toString(QKeySequence::PortableText), text)
            << menuItemObjectName(command).toStdString();
    // No item takes a Super (Meta) key or Ctrl+Alt with an arrow, and no two items share a key.
    QList<QKeySequence> taken;
    // Walks the enum by number, which relies on its values running from 0 without gaps and on
    // welcome being the last. A command placed after welcome would not be checked here or in the
    // layout test.
    for (int i = 0; i <= int(C::welcome); ++i) {
        const QKeySequence key = menuItemShortcut(C(i));
        // Items without a key are passed over; otherwise the second of them would be reported as
        // sharing a key with the first.
        if (key.isEmpty())
            continue;
        const QKeyCombination combination = key[0];
        EXPECT_FALSE(combination.keyboardModifiers() & Qt::MetaModifier) << menuItemObjectName(C(i)).toStdString();
        // Qt numbers the keys Left, Up, Right and Down in a row, so a range test covers the four
        // arrows.
        const bool arrow = combination.key() >= Qt::Key_Left && combination.key() <= Qt::Key_Down;
        // Both modifiers have to be held for this to fail: Alt+Left and Ctrl+Down pass, and so
        // does Ctrl+Alt+B, which is no arrow.
        EXPECT_FALSE(arrow && combination.keyboardModifiers().testFlags(Qt::ControlModifier | Qt::AltModifier))
            << menuItemObjectName(C(i)).toStdString();
        EXPECT_FALSE(taken.contains(key)) << menuItemObjectName(C(i)).toStdString();
        taken.append(key);
    }
}

TEST(MenuStateTest, recentEntriesAreThePlaceholderOrTheListThenClearMenu)
{
    using Kind = RecentMenuEntry::Kind;
    // An empty list gives one disabled entry and no Clear Menu, as there is nothing to clear. Its
    // index is -1 because it stands for no comparison.
    EXPECT_EQ(
        recentMenuEntries({}), (QList<RecentMenuEntry> { { Kind::placeholder, "No Recent Comparisons", false, -1 } }));
    const QList<RecentComparison> recents {
        RecentComparison::make(testing::files(1), {}, std::nullopt, false),
        RecentComparison::make(testing::files(2), {}, std::nullopt, false),
    };
    // Two comparisons give four entries. The first two carry their positions 0 and 1 in the list,
    // by which a chosen entry can be traced back; the separator and Clear Menu carry -1.
    EXPECT_EQ(recentMenuEntries(recents),
        (QList<RecentMenuEntry> { { Kind::recent, recents[0].request.title(), true, 0 },
            { Kind::recent, recents[1].request.title(), true, 1 }, { Kind::separator, {}, false, -1 },
            { Kind::clear, "Clear Menu", true, -1 } }));
}

TEST(MenuStateTest, layoutHoldsEveryCommandOnceInTheMenusOrder)
{
    QStringList titles;
    QList<C> seen;
    for (const MenuLayout& menu : menuLayout()) {
        titles.append(menu.title);
        for (const auto& item : menu.items) {
            // An entry may hold no command; such entries are left out of the count.
            if (item)
                seen.append(*item);
        }
    }
    EXPECT_EQ(titles, (QStringList { "File", "Edit", "View", "Navigate", "Help" }));
    // The size shows that there are no extra entries, and the counts below name the command that
    // is missing or doubled.
    EXPECT_EQ(seen.size(), int(C::welcome) + 1);
    for (int i = 0; i <= int(C::welcome); ++i)
        EXPECT_EQ(seen.count(C(i)), 1) << i;
}

} // namespace
} // namespace tavlon
