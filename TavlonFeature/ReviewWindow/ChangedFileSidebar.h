#pragma once

#include <QtWidgets/QWidget>

#include "Git/GitChangeStatus.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;

namespace tavlon {

class ConversationRow;
class GitReviewViewModel;
class ReviewRowDelegate;
class ReviewRowModel;
struct GitFileChange;

// The review window's sidebar in its files mode: the conversation row of a pull-request review,
// the folder every change shares, the list of changes (flat, grouped or a tree; folder rows fold
// on a click and are never selected) with its row menu, and the filter bar with the added,
// modified and deleted toggles. Everything it shows is read from the model; the list's item model
// is reset once per change of the rows. Main thread.
class ChangedFileSidebar : public QWidget {
    Q_OBJECT
public:
    ChangedFileSidebar(GitReviewViewModel& model, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    ReviewRowModel* rowModel() const { return rows_; }
    QLineEdit* filterField() const { return filterField_; }
    // The line naming the folder every change shares, and its text.
    QWidget* commonRootLine() const { return commonRootLine_; }
    QLabel* commonRootLabel() const { return commonRoot_; }
    ConversationRow* conversationRow() const { return conversationRow_; }
    // The row menu of a change, as a right-click shows it.
    void fillFileMenu(QMenu& menu, const GitFileChange& change);

    // The status filter's text for a toggle: "Show only added", "Stop showing only added".
    static QString statusFilterHelp(GitChangeStatus status, bool on);

private:
    void refreshRows();
    void applySelection();
    void refreshFilterBar();
    void refreshConversationRow();
    void toggleStatus(GitChangeStatus status);
    void userSelected();
    void clicked(const QModelIndex& index);
    void showMenu(const QPoint& position);

    GitReviewViewModel& model_;
    ConversationRow* conversationRow_ = nullptr;
    QWidget* commonRootLine_ = nullptr;
    QLabel* commonRoot_ = nullptr;
    QListView* list_ = nullptr;
    ReviewRowModel* rows_ = nullptr;
    ReviewRowDelegate* delegate_ = nullptr;
    QLineEdit* filterField_ = nullptr;
    QToolButton* clearFilter_ = nullptr;
    QList<std::pair<GitChangeStatus, QToolButton*>> statusButtons_;
    bool applyingSelection_ = false;
};

} // namespace tavlon
