/*
 * Shows one pane's edit state as a row of small controls and runs the actions that come with it.
 * The constructor builds all the widgets once and wires them; after that setEdit() swaps the
 * stored record and refresh() derives visibility, icons, enabled states and tooltips from it, also
 * when the palette changes. The revert and save buttons read the stored record when clicked, while
 * the changed-on-disk menu works on a snapshot taken as it opens.
 */
#include "Chrome/PaneSaveControl.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/CommandKeys.h"
#include "Chrome/FloppyDiskIcon.h"

namespace tavlon {

PaneSaveControl::PaneSaveControl(ABBadge::Side side, PaneHeaderEdit edit, QWidget* parent)
    : QWidget(parent)
    , side_(side)
    , edit_(std::move(edit))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QString word = ABBadge::lowerWord(side);

    changedOnDisk_ = chromePlainButton(this);
    changedOnDisk_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    changedOnDisk_->setText(QStringLiteral("changed on disk"));
    changedOnDisk_->setFont(chromeFont(11));
    changedOnDisk_->setPopupMode(QToolButton::InstantPopup);
    changedOnDisk_->setStyleSheet(QStringLiteral("QToolButton { color: rgb(255,149,0); border: none; }"
                                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
    changedOnDisk_->setToolTip(QStringLiteral("This file changed on disk while you were editing it."));
    setChromeAccessibility(changedOnDisk_, QStringLiteral("tavlon.diff.changedOnDisk.") + word);
    auto* menu = new QMenu(changedOnDisk_);
    // The menu's choices act on what the header named when the menu opened, not on what a change
    // applied while it was open (the panes swapped) made of the header.
    connect(menu, &QMenu::aboutToShow, this, [this] { menuEdit_ = edit_; });
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // After the chosen action ran (it comes after the menu hides).
        QTimer::singleShot(0, this, [this] { menuEdit_.reset(); });
    });
    // Only a pane with edits has anything to write over theirs.
    overwrite_ = menu->addAction(QStringLiteral("Save Anyway, Replacing Theirs"), this, [this] {
        // Falls back to the current record when the action is triggered without the menu having
        // been opened. Working on a local copy also means that a setEdit() caused by the action
        // can't replace the record whose callback is still running.
        const PaneHeaderEdit edit = menuEdit_.value_or(edit_);
        // Saving the ordinary way is the substitute when no separate overwrite action was given;
        // with neither, the item does nothing.
        if (edit.overwrite)
            edit.overwrite();
        else if (edit.save)
            edit.save();
    });
    menu->addAction(QStringLiteral("Reload and Discard My Changes"), this, [this] {
        const PaneHeaderEdit edit = menuEdit_.value_or(edit_);
        if (edit.discard)
            edit.discard();
    });
    changedOnDisk_->setMenu(menu);
    // The text gives way first when the header runs out of room.
    changedOnDisk_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // With the Ignored policy the layout disregards the button's preferred width, so this is the
    // floor that keeps it from vanishing when space is short.
    changedOnDisk_->setMinimumWidth(22);
    layout->addWidget(changedOnDisk_);

    revert_ = chromePlainButton(this);
    // Set once here and not in refresh(), since the side never changes during the control's life.
    revert_->setToolTip(QStringLiteral("Revert %1 to the file on disk (%2 brings it back)")
                            .arg(ABBadge::titleWord(side), shortcutText(CommandKeys::undo())));
    setChromeAccessibility(revert_, QStringLiteral("tavlon.diff.revert.") + word);
    connect(revert_, &QToolButton::clicked, this, [this] {
        if (edit_.discard)
            edit_.discard();
    });
    layout->addWidget(revert_);

    save_ = chromePlainButton(this);
    save_->setIconSize(QSize(11, 11));
    setChromeAccessibility(save_, QStringLiteral("tavlon.diff.save.") + word, QStringLiteral("Save"));
    connect(save_, &QToolButton::clicked, this, [this] {
        if (edit_.save)
            edit_.save();
    });
    layout->addWidget(save_);

    // A file that refuses edits says why where the save button would be.
    lock_ = new QLabel(this);
    lock_->setObjectName(QStringLiteral("tavlon.diff.readOnly.") + word);
    layout->addWidget(lock_);
    refresh();
}

void PaneSaveControl::setEdit(PaneHeaderEdit edit)
{
    // Refreshes without first comparing the records: they compare equal when only their callbacks
    // differ. An open menu's snapshot is left alone, so its items keep acting on the earlier
    // record.
    edit_ = std::move(edit);
    refresh();
}

void PaneSaveControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icons are pixmaps drawn in colours taken from the palette, so they don't follow a theme
    // change until they are made again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void PaneSaveControl::refresh()
{
    // Needs both conditions: a pane that isn't editable but gives no reason shows no lock, and a
    // reason on an editable pane is ignored.
    const bool refused = !edit_.isEditable && !edit_.refusal.isEmpty();
    // Hides the whole control, not just its children, so that a layout reserves no room for it. A
    // file changed on disk is enough to show it, even for a pane that is clean and not editable.
    setVisible(edit_.isEditable || edit_.isDirty || refused || edit_.changedOnDisk);
    lock_->setVisible(refused);
    lock_->setPixmap(chromeSymbol(QStringLiteral("lock.fill"), chromeSecondaryText(this), 12).pixmap(12, 12));
    lock_->setToolTip(edit_.refusal);
    lock_->setAccessibleName(refused ? QStringLiteral("Read-only: ") + edit_.refusal : QString());
    const QColor secondary = chromeSecondaryText(this);
    changedOnDisk_->setIcon(chromeSymbol(QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 149, 0), 12));
    changedOnDisk_->setVisible(edit_.changedOnDisk);
    overwrite_->setEnabled(edit_.isDirty);
    revert_->setIcon(chromeSymbol(QStringLiteral("arrow.uturn.backward"), secondary, 14));
    revert_->setVisible(edit_.isDirty);
    // A refused pane normally has the lock in place of the save button, but unsaved edits bring
    // the button back. Not editable, with a refusal and dirty: lock, revert and save all show; the
    // same pane clean: the lock alone.
    save_->setVisible(!refused || edit_.isDirty);
    const QString word = ABBadge::lowerWord(side_);
    save_->setIcon(QIcon(FloppyDiskIcon::pixmap(11, edit_.isDirty ? chromeAccent(this) : secondary, 2)));
    // A clean pane that isn't refused keeps a greyed save button in view, and its tooltip then
    // says there is nothing to save.
    save_->setEnabled(edit_.isDirty);
    save_->setToolTip(edit_.isDirty
            ? QStringLiteral("Save %1 (%2)").arg(ABBadge::titleWord(side_), shortcutText(CommandKeys::save()))
            : QStringLiteral("No unsaved changes on the ") + word);
}

} // namespace tavlon
