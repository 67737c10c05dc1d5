#pragma once

#include <QtWidgets/QWidget>

#include "Review/PathOutline.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace tavlon {

class ConversationRow;
class GitReviewViewModel;
class RepositoryRowModel;
class ReviewPlaceholder;
class Workspace;

// The review window's sidebar in its repository mode: every tracked file of the repository
// (flat, grouped or a tree, like the changed files), the files that are part of the review marked
// in the accent, a filter with the count of tracked files, and per file "Open in New Tab", "Show in
// File Manager" and "Copy Path". Selecting a file shows it with its history. Main thread.
class RepositorySidebar : public QWidget {
    Q_OBJECT
public:
    RepositorySidebar(GitReviewViewModel& model, Workspace& workspace, QWidget* parent = nullptr);

    void fillMenu(QMenu& menu, const QString& path);
    // "1 tracked file", "3 tracked files".
    static QString trackedFilesHelp(qsizetype count);

    QListView* list() const { return list_; }
    RepositoryRowModel* rowModel() const { return rows_; }
    QLineEdit* filterField() const { return filter_; }
    QLabel* countLabel() const { return count_; }
    QWidget* header() const { return header_; }
    QStackedWidget* states() const { return states_; }
    ReviewPlaceholder* placeholder() const { return placeholder_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshRows();
    void applySelection();
    void userSelected();
    void clicked(const QModelIndex& index);
    void showMenu(const QPoint& position);

    GitReviewViewModel& model_;
    Workspace& workspace_;
    ConversationRow* conversationRow_ = nullptr;
    QStackedWidget* states_ = nullptr;
    ReviewPlaceholder* placeholder_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* root_ = nullptr;
    QListView* list_ = nullptr;
    RepositoryRowModel* rows_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QToolButton* clear_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* count_ = nullptr;
    bool applyingSelection_ = false;
};

} // namespace tavlon
