#pragma once

#include <optional>

#include "Git/GitCommit.h"
#include "Git/GitDiffScope.h"
#include "ReviewWindow/ReviewListSidebar.h"

class QMenu;

namespace tavlon {

class CommitListModel;
class GitReviewViewModel;

// The review window's sidebar in its history mode: the commits of a range review, read a page at
// a time as the end of the list comes into view, filtered by the field below, each with the
// "A"/"B" chip of the range's ends, "Open Changeset" and "Copy SHA". Main thread.
class CommitSidebar : public ReviewListSidebar {
    Q_OBJECT
public:
    CommitSidebar(GitReviewViewModel& model, QWidget* parent = nullptr);

    // "B" for the commit the range's head names by hash, "A" for the base's; none otherwise and
    // outside range reviews.
    static std::optional<QString> chip(const GitDiffScope& scope, const QString& sha);
    void fillMenu(QMenu& menu, const GitCommit& commit);

    CommitListModel* listModel() const { return listModel_; }
    // Reads the next page when the last loaded commit is on screen.
    void loadMoreIfAtEnd();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applySelection();
    void userSelected();
    void showMenu(const QPoint& position);

    CommitListModel* listModel_ = nullptr;
};

} // namespace tavlon
