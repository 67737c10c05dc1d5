#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

#include <optional>

#include "Chrome/MenuActionRecords.h"
#include "Sessions/RecentComparisons.h"

namespace tavlon {

// "Next Conflict", "Previous Conflict": the steps of the merge window in front. When present it
// takes the change-navigation items over from DiffNavigationActions.
struct MergeActions {
    MenuAction next;
    MenuAction previous;
    MenuAction nextUnresolved;
    MenuAction previousUnresolved;
    MenuAction takeLeft;
    MenuAction takeRight;
    MenuAction takeBoth;
    MenuAction takeBase;
    MenuAction takeAllLeft;
    MenuAction takeAllRight;
    MenuAction revertAll;
    MenuAction useSelectedLeft;
    MenuAction useSelectedRight;
    MenuAction addSelectedLeft;
    MenuAction addSelectedRight;
    MenuAction save;
    // The result's one history: Edit › Undo and Redo act on it wherever the focus is in the window.
    MenuAction undo;
    MenuAction redo;
    bool hasUnresolved = false;
    bool canRevert = false;
    bool canUndo = false;
    bool canRedo = false;
    // Records compare by what they enable; their actions are never compared.
    bool operator==(const MergeActions& other) const
    {
        return hasUnresolved == other.hasUnresolved && canRevert == other.canRevert && canUndo == other.canUndo
            && canRedo == other.canRedo;
    }
};

// What the text field with the keyboard focus offers the Edit menu's text items: a pane's text
// view or a line of text. Records compare by their flags only.
struct TextEditing {
    bool canUndo = false;
    bool canRedo = false;
    bool canCut = false;
    bool canCopy = false;
    bool canPaste = false;
    bool canDelete = false;
    bool canSelectAll = false;
    // A pane's text view: in a merge window its history is the merge result's.
    bool isPane = false;
    MenuAction undo;
    MenuAction redo;
    MenuAction cut;
    MenuAction copy;
    MenuAction paste;
    MenuAction deleteSelection;
    MenuAction selectAll;
    bool operator==(const TextEditing& other) const
    {
        return canUndo == other.canUndo && canRedo == other.canRedo && canCut == other.canCut
            && canCopy == other.canCopy && canPaste == other.canPaste && canDelete == other.canDelete
            && canSelectAll == other.canSelectAll && isPane == other.isPane;
    }
};

// What the front window publishes for the menus: the comparison view's records, for a merge its
// steps, and what the focused text offers. Nothing published (no comparison in front, no text
// focused) is the default value.
struct FrontRecords {
    FocusedActionRecords records;
    std::optional<MergeActions> merge;
    std::optional<TextEditing> text;
    bool operator==(const FrontRecords&) const = default;
};

// The items of the application's menus that act on a window or a comparison.
enum class MenuCommand {
    // File
    newWindow,
    moveTabToNewWindow,
    compareFiles,
    reviewGitRepository,
    newEmptyComparison,
    closeTab,
    closeWindow,
    save,
    saveBothSides,
    saveSideAs,
    reloadFromDisk,
    // Edit
    undo,
    redo,
    cut,
    copy,
    paste,
    deleteSelection,
    selectAll,
    applyChangeToLeft,
    applyChangeToRight,
    find,
    findNext,
    findPrevious,
    useSelectionForFind,
    hideFindBar,
    // View
    swapSides,
    toggleBlame,
    togglePixelInspector,
    // Navigate
    nextChange,
    previousChange,
    toggleFileHistory,
    // Help
    help,
    welcome,
};

struct MenuItemState {
    QString title;
    bool enabled = false;
    bool operator==(const MenuItemState&) const = default;
};

// Title and enabled state of an item, computed afresh from what the front window publishes and
// whether the active window has an active tab. An item that acts through a record is disabled
// while the record, or the record's action for the item, is missing.
MenuItemState menuItemState(MenuCommand command, const FrontRecords& front, bool hasActiveTab);

// The action an item runs through the front window's records: for the change steps the merge's
// wins over the comparison's. Empty for items that act on windows, and whenever the record or
// its action is missing; an empty action does nothing.
MenuAction menuItemAction(MenuCommand command, const FrontRecords& front);

// The item's keyboard shortcut; empty for items without one. Command becomes Ctrl, Option Alt and
// Shift stays; the desktop keeps Ctrl+Alt+arrows (workspaces) and every Super combination, so an
// Option-Command arrow becomes Alt+arrow and Control-Command+key Ctrl+Shift+key, else
// Ctrl+Alt+key, else (both taken) Ctrl+Alt+Shift+key. The text items use the desktop's standard
// keys; "Delete" has none, so the Delete key stays with the focused field.
QKeySequence menuItemShortcut(MenuCommand command);
// Every key of an item, the one the menu shows first: its own, then the other keys the desktop
// gives the same command (the key theme's other bindings of Undo and Redo, F3 and Shift+F3 for
// Find Next and Find Previous); Help shows F1, the desktop's Help key, before its own.
QList<QKeySequence> menuItemShortcuts(MenuCommand command);

// The letter that chooses the item while its menu is open, as Linux menus do; no two items of a
// menu share one. Chosen to fit every title the item takes ("Show Blame" and "Hide Blame": B).
QChar menuItemMnemonic(MenuCommand command);
// `title` with "&" before `letter` (case ignored), at the first word that begins with it, else
// where it first occurs; an "&" of the title's own is doubled, so that it shows as written.
QString withMnemonic(const QString& title, QChar letter);

// The object name of the item's action ("tavlon.menu.<name>"), by which tests find it.
QString menuItemObjectName(MenuCommand command);

// The menus and their items in order; an absent command is a separator.
struct MenuLayout {
    QString title;
    QList<std::optional<MenuCommand>> items;
};
// File (with the recent-comparisons submenu after "New Empty Comparison"), Edit, View, Navigate
// and Help.
const QList<MenuLayout>& menuLayout();

// One entry of the "Open Recent Comparison" submenu.
struct RecentMenuEntry {
    enum class Kind { placeholder, recent, separator, clear };
    Kind kind = Kind::placeholder;
    QString title;
    bool enabled = false;
    // The entry a recent item opens (index into the list it was made from).
    qsizetype index = -1;
    bool operator==(const RecentMenuEntry&) const = default;
};

// "No Recent Comparisons" (doing nothing) for an empty list; otherwise one item per entry, titled
// with its request's title, then a separator and "Clear Menu".
QList<RecentMenuEntry> recentMenuEntries(const QList<RecentComparison>& recents);

} // namespace tavlon
