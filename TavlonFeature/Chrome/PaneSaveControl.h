#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "Chrome/ABBadge.h"
#include "Chrome/PaneHeaderEdit.h"

class QAction;
class QLabel;
class QToolButton;

namespace tavlon {

// The edit controls after a file name: the orange "changed on disk" menu, the revert button and
// the save button; for a file that refuses edits, a lock whose tooltip says why. Takes no space
// for a pane that is neither editable, dirty nor refused.
class PaneSaveControl : public QWidget {
    Q_OBJECT
public:
    PaneSaveControl(ABBadge::Side side, PaneHeaderEdit edit, QWidget* parent = nullptr);
    void setEdit(PaneHeaderEdit edit);
    const PaneHeaderEdit& edit() const { return edit_; }

    QToolButton* changedOnDiskButton() const { return changedOnDisk_; }
    QToolButton* revertButton() const { return revert_; }
    QToolButton* saveButton() const { return save_; }
    QLabel* lockLabel() const { return lock_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ABBadge::Side side_;
    PaneHeaderEdit edit_;
    // The edit controls as they were when the changed-on-disk menu opened, while it is open.
    std::optional<PaneHeaderEdit> menuEdit_;
    QToolButton* changedOnDisk_ = nullptr;
    QAction* overwrite_ = nullptr;
    QToolButton* revert_ = nullptr;
    QToolButton* save_ = nullptr;
    QLabel* lock_ = nullptr;
};

} // namespace tavlon
