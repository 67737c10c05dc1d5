#pragma once

#include "Review/PathOutline.h"
#include "ReviewWindow/ReviewListSidebar.h"

class QLabel;
class QMenu;
class QToolButton;

namespace tavlon {

class GitReviewViewModel;
class RepositoryRowModel;
class Workspace;

// The review window's sidebar in its repository mode: every tracked file of the repository
// (flat, grouped or a tree, like the changed files), the files that are part of the review marked
// in the accent, a filter with the count of tracked files, and per file "Open in New Tab", "Show in
// File Manager" and "Copy Path". Selecting a file shows it with its history. Main thread.
class RepositorySidebar : public ReviewListSidebar {
    Q_OBJECT
public:
    RepositorySidebar(GitReviewViewModel& model, Workspace& workspace, QWidget* parent = nullptr);

    void fillMenu(QMenu& menu, const QString& path);
    // "1 tracked file", "3 tracked files".
    static QString trackedFilesHelp(qsizetype count);

    RepositoryRowModel* rowModel() const { return rows_; }
    QLabel* countLabel() const { return count_; }
    QWidget* header() const { return header_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshRows();
    void applySelection();
    void userSelected();
    void clicked(const QModelIndex& index);
    void showMenu(const QPoint& position);

    Workspace& workspace_;
    QWidget* header_ = nullptr;
    QLabel* root_ = nullptr;
    RepositoryRowModel* rows_ = nullptr;
    QToolButton* clear_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace tavlon
