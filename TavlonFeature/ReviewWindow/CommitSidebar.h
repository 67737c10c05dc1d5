#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "Git/GitCommit.h"
#include "Git/GitDiffScope.h"

class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QStackedWidget;

namespace tavlon {

class CommitListModel;
class ConversationRow;
class GitReviewViewModel;
class ReviewPlaceholder;

// The review window's sidebar in its history mode: the commits of a range review, read a page at
// a time as the end of the list comes into view, filtered by the field below, each with the
// "A"/"B" chip of the range's ends, "Open Changeset" and "Copy SHA". Main thread.
class CommitSidebar : public QWidget {
    Q_OBJECT
public:
    CommitSidebar(GitReviewViewModel& model, QWidget* parent = nullptr);

    // "B" for the commit the range's head names by hash, "A" for the base's; none otherwise and
    // outside range reviews.
    static std::optional<QString> chip(const GitDiffScope& scope, const QString& sha);
    void fillMenu(QMenu& menu, const GitCommit& commit);

    QListView* list() const { return list_; }
    CommitListModel* listModel() const { return listModel_; }
    QLineEdit* filterField() const { return filter_; }
    QStackedWidget* states() const { return states_; }
    ReviewPlaceholder* placeholder() const { return placeholder_; }
    // Reads the next page when the last loaded commit is on screen.
    void loadMoreIfAtEnd();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applySelection();
    void userSelected();
    void showMenu(const QPoint& position);

    GitReviewViewModel& model_;
    ConversationRow* conversationRow_ = nullptr;
    QStackedWidget* states_ = nullptr;
    ReviewPlaceholder* placeholder_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* listPage_ = nullptr;
    QListView* list_ = nullptr;
    CommitListModel* listModel_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QProgressBar* pageProgress_ = nullptr;
    bool applyingSelection_ = false;
};

} // namespace tavlon
