/*
 * Turns the records of the front view into what the menus show and run: a command's title, enabled
 * state, action, shortcuts, mnemonic and object name, and the grouping of commands into menus. The
 * functions read the FrontRecords passed in and keep no copy of them, so an answer is as current
 * as its argument. menuItemAction() asks menuItemState() first and then picks the action itself,
 * so both must choose the same source for a command. A new command therefore touches several
 * switches, the name table and the layout together.
 */
#include "Chrome/MenuState.h"

#include "Chrome/CommandKeys.h"

namespace tavlon {

namespace {

// Enabled exactly when the record is there, the flag holds and the record has the action.
template <class Record>
MenuItemState recordItem(
    const QString& title, const std::optional<Record>& record, bool flag, MenuAction Record::*action)
{
    // The order matters: the record is dereferenced only after it is known to be present. With the
    // record there and the flag true but an empty action, the result is still disabled.
    return { title, record && flag && canRun((*record).*action) };
}

// "Show …" while the record is missing or not showing, "Hide …" while it shows.
template <class Record> MenuItemState toggleItem(const QString& what, const std::optional<Record>& record)
{
    // A missing record counts as not showing. For blame, a record with isShowing true gives "Hide
    // Blame" and no record gives a disabled "Show Blame", so the item keeps a title in either
    // case.
    const bool showing = record && record->isShowing;
    return recordItem(
        (showing ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + what, record, true, &Record::toggle);
}

// Copies one action out of a record, so the caller's copy does not depend on the record staying in
// place. A missing record and an empty action give the same result, an empty function that
// canRun() rejects.
template <class Record> MenuAction actionOf(const std::optional<Record>& record, MenuAction Record::*action)
{
    return record ? (*record).*action : MenuAction {};
}

// A text item: enabled while the focused text offers it.
MenuItemState textItem(const QString& title, const std::optional<TextEditing>& text, bool TextEditing::*flag,
    MenuAction TextEditing::*action)
{
    // The flag is read while the arguments are evaluated, before recordItem() tests the record, so
    // it needs its own check for a missing text.
    return recordItem(title, text, text && (*text).*flag, action);
}

// In a merge window Undo and Redo act on the result's history unless a text field with a history of
// its own (the find field) has the focus.
bool undoesMerge(const FrontRecords& front)
{
    // True implies that front.merge is present, and the callers rely on that when they read
    // front.merge->canUndo without another check. With a merge, no focused text or a focused pane
    // gives true; a focused text that is not a pane gives false and keeps its own undo.
    return front.merge && (!front.text || front.text->isPane);
}

// Picks the source of the next and previous steps. A merge takes over completely: if it lacks the
// requested action the result is empty, and the diff navigation record is not tried instead.
MenuAction stepAction(const FrontRecords& front, bool next)
{
    if (front.merge)
        return next ? front.merge->next : front.merge->previous;
    return actionOf(
        front.records.diffNavigation, next ? &DiffNavigationActions::next : &DiffNavigationActions::previous);
}

} // namespace

// Builds title and enabled state in one place. Commands that depend on no record are enabled
// outright, the two tab commands follow hasActiveTab, and the others go through the helpers above.
// Several flag arguments repeat the test for the record because they are evaluated before
// recordItem() can make it.
MenuItemState menuItemState(MenuCommand command, const FrontRecords& front, bool hasActiveTab)
{
    const FocusedActionRecords& r = front.records;
    switch (command) {
    case MenuCommand::newWindow:
        return { QStringLiteral("New Window"), true };
    case MenuCommand::moveTabToNewWindow:
        return { QStringLiteral("Move Tab to New Window"), hasActiveTab };
    case MenuCommand::compareFiles:
        return { QStringLiteral("Compare Files…"), true };
    case MenuCommand::reviewGitRepository:
        return { QStringLiteral("Review Git Repository…"), true };
    case MenuCommand::newEmptyComparison:
        return { QStringLiteral("New Empty Comparison"), true };
    case MenuCommand::closeTab:
        return { QStringLiteral("Close Tab"), hasActiveTab };
    case MenuCommand::closeWindow:
        return { QStringLiteral("Close Window"), true };
    case MenuCommand::save:
        return recordItem(QStringLiteral("Save"), r.saveEdits, r.saveEdits && r.saveEdits->hasUnsavedEdits,
            &SaveEditsAction::saveFocused);
    case MenuCommand::saveBothSides:
        return recordItem(QStringLiteral("Save Both Sides"), r.saveEdits,
            r.saveEdits && r.saveEdits->hasTwoUnsavedPanes, &SaveEditsAction::saveAll);
    case MenuCommand::saveSideAs:
        return recordItem(QStringLiteral("Save Side As…"), r.saveEdits, r.saveEdits && r.saveEdits->canSaveAs,
            &SaveEditsAction::saveAs);
    case MenuCommand::reloadFromDisk:
        // The record's title is used even if its reload action is empty; the item is then disabled
        // but keeps that title.
        return recordItem(r.reloadFromDisk ? r.reloadFromDisk->title : QStringLiteral("Reload from Disk"),
            r.reloadFromDisk, true, &ReloadFromDiskAction::reload);
    case MenuCommand::undo:
        // Once the merge is chosen, its canUndo decides alone. A merge with nothing to undo
        // disables the item even if the focused pane could undo something itself.
        if (undoesMerge(front))
            return recordItem(QStringLiteral("Undo"), front.merge, front.merge->canUndo, &MergeActions::undo);
        return textItem(QStringLiteral("Undo"), front.text, &TextEditing::canUndo, &TextEditing::undo);
    case MenuCommand::redo:
        if (undoesMerge(front))
            return recordItem(QStringLiteral("Redo"), front.merge, front.merge->canRedo, &MergeActions::redo);
        return textItem(QStringLiteral("Redo"), front.text, &TextEditing::canRedo, &TextEditing::redo);
    case MenuCommand::cut:
        return textItem(QStringLiteral("Cut"), front.text, &TextEditing::canCut, &TextEditing::cut);
    case MenuCommand::copy:
        return textItem(QStringLiteral("Copy"), front.text, &TextEditing::canCopy, &TextEditing::copy);
    case MenuCommand::paste:
        // Focused text wins by being there, not by accepting a paste: a focused text with canPaste
        // false disables the item, and the clipboard comparison is not offered in its place.
        if (!front.text && r.pasteToCompare)
            return recordItem(QStringLiteral("Paste"), r.pasteToCompare, true, &PasteToCompareAction::paste);
        return textItem(QStringLiteral("Paste"), front.text, &TextEditing::canPaste, &TextEditing::paste);
    case MenuCommand::deleteSelection:
        return textItem(QStringLiteral("Delete"), front.text, &TextEditing::canDelete, &TextEditing::deleteSelection);
    case MenuCommand::selectAll:
        return textItem(QStringLiteral("Select All"), front.text, &TextEditing::canSelectAll, &TextEditing::selectAll);
    case MenuCommand::applyChangeToLeft:
        return recordItem(QStringLiteral("Apply Change to Left"), r.diffApply, r.diffApply && r.diffApply->canApplyLeft,
            &DiffApplyActions::applyLeft);
    case MenuCommand::applyChangeToRight:
        return recordItem(QStringLiteral("Apply Change to Right"), r.diffApply,
            r.diffApply && r.diffApply->canApplyRight, &DiffApplyActions::applyRight);
    case MenuCommand::find:
        return recordItem(QStringLiteral("Find…"), r.findActions, true, &FindActions::find);
    case MenuCommand::findNext:
        return recordItem(QStringLiteral("Find Next"), r.findActions, r.findActions && r.findActions->hasMatches,
            &FindActions::findNext);
    case MenuCommand::findPrevious:
        return recordItem(QStringLiteral("Find Previous"), r.findActions, r.findActions && r.findActions->hasMatches,
            &FindActions::findPrevious);
    case MenuCommand::useSelectionForFind:
        return recordItem(QStringLiteral("Use Selection for Find"), r.findActions, true, &FindActions::useSelection);
    case MenuCommand::hideFindBar:
        return recordItem(QStringLiteral("Hide Find Bar"), r.findActions, r.findActions && r.findActions->isPresented,
            &FindActions::hide);
    case MenuCommand::swapSides:
        return recordItem(QStringLiteral("Swap Left and Right"), r.diffSwap, true, &DiffSwapAction::swap);
    case MenuCommand::toggleBlame:
        return toggleItem(QStringLiteral("Blame"), r.blame);
    case MenuCommand::togglePixelInspector:
        return toggleItem(QStringLiteral("Pixel Inspector"), r.pixelInspector);
    case MenuCommand::nextChange:
        // Title and enabled state both depend on the merge. A merge without a next action gives a
        // disabled "Next Conflict", even when a diff navigation record could step.
        return { front.merge ? QStringLiteral("Next Conflict") : QStringLiteral("Next Change"),
            canRun(stepAction(front, true)) };
    case MenuCommand::previousChange:
        return { front.merge ? QStringLiteral("Previous Conflict") : QStringLiteral("Previous Change"),
            canRun(stepAction(front, false)) };
    case MenuCommand::toggleFileHistory:
        return toggleItem(QStringLiteral("File History"), r.fileHistory);
    case MenuCommand::help:
        return { QStringLiteral("Tavlon Help"), true };
    case MenuCommand::welcome:
        return { QStringLiteral("Welcome to Tavlon"), true };
    }
    return {};
}

// Returns the function to run, or an empty one. Empty does not mean disabled: New Window, Compare
// Files or Help are enabled but have no record to take an action from, so they end in the default
// branch and the caller has to carry them out. Since hasActiveTab is passed as false, Close Tab
// and Move Tab to New Window come back empty from the first check.
MenuAction menuItemAction(MenuCommand command, const FrontRecords& front)
{
    // The same rule as the enabled state, so a disabled item never runs anything.
    if (!menuItemState(command, front, false).enabled)
        return {};
    const FocusedActionRecords& r = front.records;
    switch (command) {
    case MenuCommand::undo:
        // The same undoesMerge() choice as in menuItemState(). If the two differed, the item could
        // be enabled by one history and act on the other.
        return undoesMerge(front) ? actionOf(front.merge, &MergeActions::undo) : actionOf(front.text, &TextEditing::undo);
    case MenuCommand::redo:
        return undoesMerge(front) ? actionOf(front.merge, &MergeActions::redo) : actionOf(front.text, &TextEditing::redo);
    case MenuCommand::cut:
        return actionOf(front.text, &TextEditing::cut);
    case MenuCommand::copy:
        return actionOf(front.text, &TextEditing::copy);
    case MenuCommand::paste:
        // Must stay the same condition as for the enabled state, so that the source that enabled
        // the item is also the one that runs.
        if (!front.text && r.pasteToCompare)
            return actionOf(r.pasteToCompare, &PasteToCompareAction::paste);
        return actionOf(front.text, &TextEditing::paste);
    case MenuCommand::deleteSelection:
        return actionOf(front.text, &TextEditing::deleteSelection);
    case MenuCommand::selectAll:
        return actionOf(front.text, &TextEditing::selectAll);
    case MenuCommand::save:
        return actionOf(r.saveEdits, &SaveEditsAction::saveFocused);
    case MenuCommand::saveBothSides:
        return actionOf(r.saveEdits, &SaveEditsAction::saveAll);
    case MenuCommand::saveSideAs:
        return actionOf(r.saveEdits, &SaveEditsAction::saveAs);
    case MenuCommand::reloadFromDisk:
        return actionOf(r.reloadFromDisk, &ReloadFromDiskAction::reload);
    case MenuCommand::applyChangeToLeft:
        return actionOf(r.diffApply, &DiffApplyActions::applyLeft);
    case MenuCommand::applyChangeToRight:
        return actionOf(r.diffApply, &DiffApplyActions::applyRight);
    case MenuCommand::find:
        return actionOf(r.findActions, &FindActions::find);
    case MenuCommand::findNext:
        return actionOf(r.findActions, &FindActions::findNext);
    case MenuCommand::findPrevious:
        return actionOf(r.findActions, &FindActions::findPrevious);
    case MenuCommand::useSelectionForFind:
        return actionOf(r.findActions, &FindActions::useSelection);
    case MenuCommand::hideFindBar:
        return actionOf(r.findActions, &FindActions::hide);
    case MenuCommand::swapSides:
        return actionOf(r.diffSwap, &DiffSwapAction::swap);
    case MenuCommand::toggleBlame:
        return actionOf(r.blame, &BlameAction::toggle);
    case MenuCommand::togglePixelInspector:
        return actionOf(r.pixelInspector, &PixelInspectorAction::toggle);
    case MenuCommand::nextChange:
        return stepAction(front, true);
    case MenuCommand::previousChange:
        return stepAction(front, false);
    case MenuCommand::toggleFileHistory:
        return actionOf(r.fileHistory, &FileHistoryAction::toggle);
    // The commands that act without a record, such as New Window, Close Tab or Welcome.
    default:
        return {};
    }
}

// Gives the one main key of a command; menuItemShortcuts() adds the alternatives. Keys that come
// from CommandKeys are defined there, so changing one here would separate the menu from the other
// users of that definition.
QKeySequence menuItemShortcut(MenuCommand command)
{
    switch (command) {
    case MenuCommand::newWindow:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    case MenuCommand::compareFiles:
        return QKeySequence(Qt::CTRL | Qt::Key_O);
    case MenuCommand::reviewGitRepository:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O);
    case MenuCommand::newEmptyComparison:
        return QKeySequence(Qt::CTRL | Qt::Key_N);
    case MenuCommand::closeTab:
        // Shown only: the window's own close shortcut (every binding of the desktop's Close) acts.
        return QKeySequence(Qt::CTRL | Qt::Key_W);
    case MenuCommand::closeWindow:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
    case MenuCommand::undo:
        return CommandKeys::undo();
    case MenuCommand::redo:
        // Linux's Redo whatever the key theme puts first (a theme of Windows keys puts Ctrl+Y).
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    case MenuCommand::cut:
        // A standard key resolves to the first binding the platform has for it, so this and the
        // neighbouring editing keys can vary with the desktop.
        return QKeySequence(QKeySequence::Cut);
    case MenuCommand::copy:
        return QKeySequence(QKeySequence::Copy);
    case MenuCommand::paste:
        return QKeySequence(QKeySequence::Paste);
    case MenuCommand::selectAll:
        return QKeySequence(QKeySequence::SelectAll);
    case MenuCommand::save:
        return CommandKeys::save();
    case MenuCommand::saveBothSides:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    case MenuCommand::saveSideAs:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S);
    case MenuCommand::reloadFromDisk:
        return QKeySequence(Qt::CTRL | Qt::Key_R);
    case MenuCommand::applyChangeToLeft:
        return CommandKeys::applyChange(DiffPane::left);
    case MenuCommand::applyChangeToRight:
        return CommandKeys::applyChange(DiffPane::right);
    case MenuCommand::find:
        return QKeySequence(Qt::CTRL | Qt::Key_F);
    case MenuCommand::findNext:
        return QKeySequence(Qt::CTRL | Qt::Key_G);
    case MenuCommand::findPrevious:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G);
    case MenuCommand::useSelectionForFind:
        return QKeySequence(Qt::CTRL | Qt::Key_E);
    case MenuCommand::swapSides:
        return CommandKeys::swapSides();
    case MenuCommand::toggleBlame:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B);
    case MenuCommand::togglePixelInspector:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I);
    case MenuCommand::nextChange:
        return CommandKeys::nextChange();
    case MenuCommand::previousChange:
        return CommandKeys::previousChange();
    case MenuCommand::toggleFileHistory:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Y);
    case MenuCommand::help:
        return QKeySequence(Qt::CTRL | Qt::Key_Question);
    // Move Tab to New Window, Delete, Hide Find Bar and Welcome have no key; the empty sequence
    // tells menuItemShortcuts() to add none.
    default:
        return {};
    }
}

// Letters may repeat between menus but not within one of menuLayout(): S serves Save, Use
// Selection for Find and Swap Left and Right, which sit in three different menus. A letter should
// also occur in each title its command can have, as B does in both "Show Blame" and "Hide Blame".
QChar menuItemMnemonic(MenuCommand command)
{
    switch (command) {
    case MenuCommand::newWindow:
        return u'N';
    case MenuCommand::moveTabToNewWindow:
        return u'M';
    case MenuCommand::compareFiles:
        return u'C';
    case MenuCommand::reviewGitRepository:
        return u'G';
    case MenuCommand::newEmptyComparison:
        return u'E';
    case MenuCommand::closeTab:
        return u'T';
    case MenuCommand::closeWindow:
        return u'W';
    case MenuCommand::save:
        return u'S';
    case MenuCommand::saveBothSides:
        return u'B';
    case MenuCommand::saveSideAs:
        return u'A';
    case MenuCommand::reloadFromDisk:
        return u'R';
    case MenuCommand::undo:
        return u'U';
    case MenuCommand::redo:
        return u'R';
    case MenuCommand::cut:
        return u'T';
    case MenuCommand::copy:
        return u'C';
    case MenuCommand::paste:
        return u'P';
    case MenuCommand::deleteSelection:
        return u'D';
    case MenuCommand::selectAll:
        return u'A';
    case MenuCommand::applyChangeToLeft:
        return u'L';
    case MenuCommand::applyChangeToRight:
        // L is taken by the Left item and R by Redo in the same menu, so this one falls on the i
        // of "Right".
        return u'I';
    case MenuCommand::find:
        return u'F';
    case MenuCommand::findNext:
        return u'N';
    case MenuCommand::findPrevious:
        return u'V';
    case MenuCommand::useSelectionForFind:
        return u'S';
    case MenuCommand::hideFindBar:
        return u'H';
    case MenuCommand::swapSides:
        return u'S';
    case MenuCommand::toggleBlame:
        return u'B';
    case MenuCommand::togglePixelInspector:
        return u'P';
    case MenuCommand::nextChange:
        return u'N';
    case MenuCommand::previousChange:
        return u'P';
    case MenuCommand::toggleFileHistory:
        return u'F';
    case MenuCommand::help:
        return u'H';
    case MenuCommand::welcome:
        return u'W';
    }
    return {};
}

// Marks the letter with Qt's "&", ignoring case and preferring the start of a word to an earlier
// match inside one. In "Apply Change to Left" with L, the l at index 3 is noted first, then the L
// at index 16 follows a space and wins, giving "Apply Change to &Left". A letter that does not
// occur leaves the title without a mnemonic.
QString withMnemonic(const QString& title, QChar letter)
{
    QString text = title;
    // Doubling makes Qt show a literal ampersand. It has to come before the marker is inserted, or
    // the marker would be doubled too, and before the search, so that the index found fits the
    // longer text.
    text.replace(u'&', QStringLiteral("&&"));
    if (letter.isNull())
        return text;
    qsizetype at = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).toCaseFolded() != letter.toCaseFolded())
            continue;
        // Keeps the first match as a fallback while the loop goes on looking for a word start.
        // "Find Previous" with V has no such start, so index 8 remains and gives "Find Pre&vious".
        if (at < 0)
            at = i;
        if (i == 0 || text.at(i - 1).isSpace()) {
            at = i;
            break;
        }
    }
    if (at >= 0)
        text.insert(at, u'&');
    return text;
}

// The enum value is the index into the table, so the names must stand in the order of the
// enumerators.
QString menuItemObjectName(MenuCommand command)
{
    static const char* const names[] = { "newWindow", "moveTabToNewWindow", "compareFiles", "reviewGitRepository",
        "newEmptyComparison", "closeTab", "closeWindow", "save", "saveBothSides", "saveSideAs", "reloadFromDisk",
        "undo", "redo", "cut", "copy", "paste", "delete", "selectAll", "applyChangeToLeft", "applyChangeToRight",
        "find", "findNext", "findPrevious", "useSelectionForFind", "hideFindBar", "swapSides", "toggleBlame",
        "togglePixelInspector", "nextChange", "previousChange", "toggleFileHistory", "help", "welcome" };
    // Checks the number of names but not their order: 33 names fit while welcome has the value 32.
    // Two swapped names would still compile, and a command placed after welcome would escape the
    // check.
    static_assert(std::size(names) == static_cast<size_t>(MenuCommand::welcome) + 1);
    return QStringLiteral("tavlon.menu.") + QLatin1String(names[static_cast<int>(command)]);
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Each std::nullopt divides two groups of commands. The recent comparisons are not
// part of it, since their entries change at run time and come from recentMenuEntries().
const QList<MenuLayout>& menuLayout()
{
    using C = MenuCommand;
    static const QList<MenuLayout> layout {
        { QStringLiteral("File"),
            { C::newWindow, C::moveTabToNewWindow, std::nullopt, C::compareFiles, C::reviewGitRepository,
                C::newEmptyComparison, std::nullopt, C::closeTab, C::closeWindow, std::nullopt, C::save,
                C::saveBothSides, C::saveSideAs, C::reloadFromDisk } },
        { QStringLiteral("Edit"),
            { C::undo, C::redo, std::nullopt, C::cut, C::copy, C::paste, C::deleteSelection, C::selectAll, std::nullopt,
                C::applyChangeToLeft, C::applyChangeToRight, std::nullopt, C::find, C::findNext, C::findPrevious,
                C::useSelectionForFind, C::hideFindBar } },
        { QStringLiteral("View"), { C::swapSides, C::toggleBlame, C::togglePixelInspector } },
        { QStringLiteral("Navigate"), { C::nextChange, C::previousChange, std::nullopt, C::toggleFileHistory } },
        { QStringLiteral("Help"), { C::help, C::welcome } },
    };
    return layout;
}

// The last value of an entry is its position in the list passed in, or -1 where no comparison
// belongs to it. Two recents give four entries with 0, 1, -1 and -1. The position fits only that
// same list, so entries must be made anew when the list changes.
QList<RecentMenuEntry> recentMenuEntries(const QList<RecentComparison>& recents)
{
    using Kind = RecentMenuEntry::Kind;
    // An empty list yields just the placeholder, with no separator and no "Clear Menu".
    if (recents.isEmpty())
        return { { Kind::placeholder, QStringLiteral("No Recent Comparisons"), false, -1 } };
    QList<RecentMenuEntry> entries;
    for (qsizetype i = 0; i < recents.size(); ++i)
        entries.append({ Kind::recent, recents[i].request.title(), true, i });
    entries.append({ Kind::separator, QString(), false, -1 });
    entries.append({ Kind::clear, QStringLiteral("Clear Menu"), true, -1 });
    return entries;
}

// Collects the keys of a command with the one to display first. For Redo, Ctrl+Shift+Z from
// menuItemShortcut() leads, and the desktop's own bindings, such as Ctrl+Y where it has one,
// follow.
QList<QKeySequence> menuItemShortcuts(MenuCommand command)
{
    QList<QKeySequence> keys;
    // A command without a main key starts with an empty list, and stays so unless the switch below
    // adds something.
    if (const QKeySequence own = menuItemShortcut(command); !own.isEmpty())
        keys.append(own);
    // Appends the platform's bindings for a standard key and skips those already listed, since the
    // main key is often among them.
    const auto addBindings = [&keys](QKeySequence::StandardKey standard) {
        for (const QKeySequence& key : QKeySequence::keyBindings(standard)) {
            if (!keys.contains(key))
                keys.append(key);
        }
    };
    switch (command) {
    case MenuCommand::undo:
        addBindings(QKeySequence::Undo);
        break;
    case MenuCommand::redo:
        addBindings(QKeySequence::Redo);
        break;
    case MenuCommand::help:
        // Listed first, so that the menu shows the key a Linux desktop uses for Help.
        keys.prepend(QKeySequence(Qt::Key_F1));
        break;
    case MenuCommand::findNext:
        // Linux's Find Next and Find Previous besides Ctrl+G.
        keys.append(QKeySequence(Qt::Key_F3));
        break;
    case MenuCommand::findPrevious:
        keys.append(QKeySequence(Qt::SHIFT | Qt::Key_F3));
        break;
    default:
        break;
    }
    return keys;
}

} // namespace tavlon
