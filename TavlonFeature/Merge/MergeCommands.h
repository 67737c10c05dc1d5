#pragma once

#include "Chrome/MenuState.h"

#include <QtCore/QObject>
#include <QtGui/QKeySequence>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace tavlon {

class MergeViewModel;

// The "Merge" menu: sixteen items in four groups acting on the merge in front through its
// `MergeActions`, with the keys of this platform (Alt+arrows for a side, Ctrl+S to save).
namespace MergeCommands {

struct Item {
    // With "&" before the letter that chooses the item while the menu is open.
    QString title;
    QKeySequence shortcut;
    MenuAction MergeActions::* action = nullptr;
    // The record's flag that must hold for the item to be enabled; none: always while a merge is in front.
    bool MergeActions::* needs = nullptr;
    bool separatorBefore = false;
};

// The items in menu order.
const std::vector<Item>& items();

// Fills an empty menu with the items; each calls the record `front` gives when it is chosen.
// Answers the actions, in item order, for `refresh`.
QList<QAction*> fill(QMenu* menu, std::function<std::optional<MergeActions>()> front);
// Enables the items for the record in front (all disabled without one).
void refresh(const QList<QAction*>& actions, const std::optional<MergeActions>& front);

// The record of a merge model: its operations, and `save` as given (the view's save request).
MergeActions actionsOf(MergeViewModel& model, MenuAction save);
// The record of the merge shown in a window's active tab, if any.
std::optional<MergeActions> actionsIn(QWidget* window);

} // namespace MergeCommands

// Tells the menus that the merge in front changed what it enables.
class MergeCommandsNotifier : public QObject {
    Q_OBJECT
public:
    static MergeCommandsNotifier& shared();

Q_SIGNALS:
    void changed();
};

} // namespace tavlon
