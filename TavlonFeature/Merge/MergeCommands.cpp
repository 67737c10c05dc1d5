/*
 * One table describes the Merge menu, and the rest of the code works from it. `fill` makes the
 * actions in table order, `refresh` later matches them to the table by position, and choosing an
 * item asks for the record in front at that moment. `actionsIn` finds the merge shown in a window,
 * and `actionsOf` wraps its model in such a record. The operations in a record act on the live
 * model, but its flags are a snapshot, so enabling needs a freshly made record.
 */
#include "Merge/MergeCommands.h"

#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"

#include <QtGui/QUndoStack>
#include <QtWidgets/QMenu>

namespace tavlon {

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Its order is a contract with `refresh`, which pairs actions and items by index.
const std::vector<MergeCommands::Item>& MergeCommands::items()
{
    // Each title marks the letter that chooses it with the menu open; no two share one.
    using A = MergeActions;
    // The values follow the order of the fields in `Item`. Where an entry ends in `nullptr, true`,
    // the null means no flag is needed and `true` puts a separator before the item.
    static const std::vector<Item> list {
        { QStringLiteral("&Next Change"), {}, &A::next },
        { QStringLiteral("&Previous Change"), {}, &A::previous },
        { QStringLiteral("Next &Unresolved Conflict"), QKeySequence(Qt::ALT | Qt::Key_Down), &A::nextUnresolved,
            &A::hasUnresolved },
        { QStringLiteral("Previous Unresolved &Conflict"), QKeySequence(Qt::ALT | Qt::Key_Up), &A::previousUnresolved,
            &A::hasUnresolved },
        { QStringLiteral("Take &Left"), QKeySequence(Qt::ALT | Qt::Key_Left), &A::takeLeft, nullptr, true },
        { QStringLiteral("Take &Right"), QKeySequence(Qt::ALT | Qt::Key_Right), &A::takeRight },
        { QStringLiteral("Take &Both"), {}, &A::takeBoth },
        { QStringLiteral("&Take Base"), QKeySequence(Qt::ALT | Qt::Key_B), &A::takeBase },
        { QStringLiteral("Take All &from Left"), {}, &A::takeAllLeft, nullptr, true },
        { QStringLiteral("Take All from Ri&ght"), {}, &A::takeAllRight },
        { QStringLiteral("Revert the &Whole Merge"), {}, &A::revertAll, &A::canRevert },
        // Command-Control with an arrow becomes Ctrl+Shift; with Shift as well nothing is free
        // that desktops leave alone, so those two have no key.
        { QStringLiteral("Use &Selected Lines from Left"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left),
            &A::useSelectedLeft, nullptr, true },
        { QStringLiteral("Use Selecte&d Lines from Right"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right),
            &A::useSelectedRight },
        { QStringLiteral("&Add Selected Lines from Left"), {}, &A::addSelectedLeft },
        { QStringLiteral("Add Selected L&ines from Right"), {}, &A::addSelectedRight },
        { QStringLiteral("Save &Merged"), QKeySequence(Qt::CTRL | Qt::Key_S), &A::save, nullptr, true },
    };
    return list;
}

QList<QAction*> MergeCommands::fill(QMenu* menu, std::function<std::optional<MergeActions>()> front)
{
    QList<QAction*> actions;
    for (const Item& item : items()) {
        if (item.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(item.title);
        action->setShortcut(item.shortcut);
        // Items start disabled, which also keeps their shortcuts from firing, until `refresh` is
        // given a record.
        action->setEnabled(false);
        // The menu is the connection's context, so the handler goes away with it. Choosing an item
        // does nothing if `front` is unset, gives no record, or gives one whose operation is
        // unset.
        QObject::connect(action, &QAction::triggered, menu, [front, member = item.action] {
            // The record in front at the moment the item is chosen.
            if (const auto record = front ? front() : std::nullopt; record && (*record).*member)
                ((*record).*member)();
        });
        // Separators are not added to the list, so an action's index equals its item's index.
        actions.append(action);
    }
    return actions;
}

void MergeCommands::refresh(const QList<QAction*>& actions, const std::optional<MergeActions>& front)
{
    const auto& list = items();
    // Stops at the shorter of the two lists, so a list of actions that is not complete is still
    // handled within bounds.
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(list.size()); ++i) {
        const Item& item = list[static_cast<std::size_t>(i)];
        // Take Left names no flag and is enabled by any record; Next Unresolved Conflict also
        // needs `hasUnresolved` to be true in it.
        actions[i]->setEnabled(front && (!item.needs || (*front).*item.needs));
    }
}

MergeActions MergeCommands::actionsOf(MergeViewModel& model, MenuAction save)
{
    // A record may outlive its model. The guarded pointer turns null when the model is destroyed,
    // and the operations wrapped by `call` then do nothing.
    QPointer<MergeViewModel> m(&model);
    const auto call = [m](auto operation) -> MenuAction {
        return [m, operation] {
            if (m)
                operation(*m);
        };
    };
    MergeActions actions;
    actions.next = call([](MergeViewModel& x) { x.nextChange(); });
    actions.previous = call([](MergeViewModel& x) { x.previousChange(); });
    actions.nextUnresolved = call([](MergeViewModel& x) { x.nextUnresolvedConflict(); });
    actions.previousUnresolved = call([](MergeViewModel& x) { x.previousUnresolvedConflict(); });
    actions.takeLeft = call([](MergeViewModel& x) { x.resolveCurrent(Resolution::takeLocal(), true); });
    actions.takeRight = call([](MergeViewModel& x) { x.resolveCurrent(Resolution::takeRemote(), true); });
    actions.takeBoth = call([](MergeViewModel& x) { x.resolveCurrent(Resolution::takeBoth(true), true); });
    actions.takeBase = call([](MergeViewModel& x) { x.resolveCurrent(Resolution::takeBase(), true); });
    actions.takeAllLeft = call([](MergeViewModel& x) { x.takeAll(Resolution::takeLocal()); });
    actions.takeAllRight = call([](MergeViewModel& x) { x.takeAll(Resolution::takeRemote()); });
    actions.revertAll = call([](MergeViewModel& x) { x.revertWholeMerge(); });
    // The first argument chooses the right side over the left, and the second adds the selected
    // lines instead of using them as the result.
    actions.useSelectedLeft = call([](MergeViewModel& x) { x.composeSelectedLines(false, false); });
    actions.useSelectedRight = call([](MergeViewModel& x) { x.composeSelectedLines(true, false); });
    actions.addSelectedLeft = call([](MergeViewModel& x) { x.composeSelectedLines(false, true); });
    actions.addSelectedRight = call([](MergeViewModel& x) { x.composeSelectedLines(true, true); });
    actions.save = std::move(save);
    // The result pane's history holds every resolution and every edit of the result.
    const auto history = [m] { return m && m->controller() ? m->controller()->undoStack() : nullptr; };
    // The stack is looked up when the operation runs, not when the record is made, so a controller
    // that has come or gone since then is taken into account. Without a stack, undo and redo do
    // nothing.
    actions.undo = [history] {
        if (QUndoStack* stack = history())
            stack->undo();
    };
    actions.redo = [history] {
        if (QUndoStack* stack = history())
            stack->redo();
    };
    // Read once, now: these four do not follow the model, so menus need a new record after it
    // changes.
    actions.hasUnresolved = model.hasUnresolved();
    actions.canRevert = model.canRevert();
    actions.canUndo = history() && history()->canUndo();
    actions.canRedo = history() && history()->canRedo();
    return actions;
}

std::optional<MergeActions> MergeCommands::actionsIn(QWidget* window)
{
    if (!window)
        return std::nullopt;
    // Looked up in the list of live views, never by walking the window's children: the menus ask
    // while widgets are being destroyed (a focus change during teardown).
    for (MergeView* view : MergeView::liveViews()) {
        // A merge in a hidden tab or one that is not ready is passed over. If no other view
        // qualifies there is no record, and `refresh` disables the items.
        if (view->window() == window && view->isVisible() && view->model().isReady()) {
            // Saving goes through the view rather than the model, so the view gets its own guard
            // in case it is closed before the record is used.
            QPointer<MergeView> shown(view);
            return actionsOf(view->model(), [shown] {
                if (shown)
                    shown->requestSave();
            });
        }
    }
    return std::nullopt;
}

MergeCommandsNotifier& MergeCommandsNotifier::shared()
{
    // Created on first use and shared by all callers, so senders and menus can connect without
    // knowing each other.
    static MergeCommandsNotifier notifier;
    return notifier;
}

} // namespace tavlon
