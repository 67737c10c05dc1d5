/*
 * Lists a review's commits and keeps the list and the view model in step. The view model's change
 * signals run refresh(), which picks the page to show, hands the filtered commits to the item
 * model and then mirrors the chosen commit in the list. The user's choices go the other way, from
 * the selection signal to selectCommit(), and applyingSelection_ keeps the two directions from
 * feeding each other. Scrolling, inserted rows and resets lead to loadMoreIfAtEnd(), so pages keep
 * coming until the last loaded commit is off screen, filtered out or the end of the history.
 */
#include "ReviewWindow/CommitSidebar.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>

#include "Review/GitReviewViewModel.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/CommitRow.h"
#include "ReviewWindow/ReviewPlaceholder.h"

namespace tavlon {

// The filtered commits as an item model. A page that only adds commits at the end inserts rows,
// so the selection and the scroll position stay.
class CommitListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setCommits(const QList<GitCommit>& commits, const GitDiffScope& scope)
    {
        scope_ = scope;
        const qsizetype held = commits_.size();
        const bool extends = commits.size() > held && std::equal(commits_.begin(), commits_.end(), commits.begin());
        // The old list must be an exact prefix of the new one. With 50 commits held and 80 passed,
        // rows 50 to 79 are inserted; a first page on an empty list is an insertion too, from row
        // 0. An equal list is no extension and falls through.
        if (extends) {
            beginInsertRows({}, int(held), int(commits.size() - 1));
            commits_ = commits;
            endInsertRows();
            return;
        }
        if (commits == commits_)
            return;
        beginResetModel();
        commits_ = commits;
        endResetModel();
    }
    const QList<GitCommit>& commits() const { return commits_; }
    // The pointer leads into commits_ and holds only until the next setCommits(), so anything that
    // runs later needs a copy. Null for an invalid index or a row past the end.
    const GitCommit* commitAt(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < commits_.size() ? &commits_[index.row()] : nullptr;
    }
    QModelIndex indexOf(const QString& sha) const
    {
        for (int i = 0; i < commits_.size(); ++i) {
            if (commits_[i].sha == sha)
                return index(i, 0);
        }
        return {};
    }
    const GitDiffScope& scope() const { return scope_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(commits_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const GitCommit* commit = commitAt(index);
        if (!commit)
            return {};
        if (role == Qt::DisplayRole)
            return commit->subject;
        if (role == Qt::ToolTipRole)
            return plainTextToolTip(commit->subject);
        if (role == Qt::UserRole)
            return commit->sha;
        return {};
    }

private:
    QList<GitCommit> commits_;
    GitDiffScope scope_;
};

namespace {

// Draws and measures a row from the GitCommit behind it, not from the item roles. The casts need
// the view to sit directly on a CommitListModel; a proxy model in between would break them.
class CommitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const CommitListModel*>(index.model());
        const GitCommit* commit = model->commitAt(index);
        if (!commit)
            return {};
        // The height depends on the width. Before the view has one, 320 stands in, so the row is
        // measured for 304. The 6 added below are the 3 above and 3 below that paint() takes off
        // again.
        const int width = option.rect.width() > 0 ? option.rect.width() : 320;
        return { 100, CommitRow::height(*commit, width - 16, option.font) + 6 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const CommitListModel*>(index.model());
        const GitCommit* commit = model->commitAt(index);
        if (!commit)
            return;
        ReviewListSidebar::paintSelection(*painter, option);
        CommitRow::paint(*painter, option.rect.adjusted(0, 3, 0, -3), *commit,
            CommitSidebar::chip(model->scope(), commit->sha), option.palette, option.font);
    }
};

} // namespace

std::optional<QString> CommitSidebar::chip(const GitDiffScope& scope, const QString& sha)
{
    if (scope.kind != GitDiffScope::Kind::range)
        return std::nullopt;
    // Either side may be the shorter one: an end of "3f2a91c" names the commit whose full hash
    // begins that way, while a branch name such as "main" matches no hash. The empty check is
    // needed because any string starts with the empty one, so an unset end would mark every
    // commit.
    const auto names = [&sha](const QString& end) {
        return !end.isEmpty() && (sha.startsWith(end) || end.startsWith(sha));
    };
    // The head is tested first, so a commit that both ends name gets "B".
    if (names(scope.head))
        return QStringLiteral("B");
    if (names(scope.base))
        return QStringLiteral("A");
    return std::nullopt;
}

CommitSidebar::CommitSidebar(GitReviewViewModel& model, QWidget* parent)
    : ReviewListSidebar(model, QStringLiteral("tavlon.review.commitSidebar"), QStringLiteral("Reading commits\u2026"), parent)
{
    addList(QStringLiteral("tavlon.review.commitList"));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listModel_ = new CommitListModel(list_);
    list_->setModel(listModel_);
    list_->setItemDelegate(new CommitDelegate(list_));
    // Connected after setModel(), which gives the view a new selection model.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CommitSidebar::userSelected);
    connect(list_, &QWidget::customContextMenuRequested, this, &CommitSidebar::showMenu);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CommitSidebar::loadMoreIfAtEnd);
    // A page that leaves the last commit on screen asks for the next one once laid out.
    const auto checkEnd = [this] { QMetaObject::invokeMethod(this, &CommitSidebar::loadMoreIfAtEnd, Qt::QueuedConnection); };
    connect(listModel_, &QAbstractItemModel::rowsInserted, this, checkEnd);
    connect(listModel_, &QAbstractItemModel::modelReset, this, checkEnd);
    const ReviewChrome::FilterBar filterBar
        = addFilterBar(QStringLiteral("tavlon.review.commitFilter"), QStringLiteral("Filter Commits"));
    connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setCommitFilter(text); });
    addProgress(filterBar);

    connect(&model_, &GitReviewViewModel::changed, this, [this](GitReviewViewModel::Field field) {
        using Field = GitReviewViewModel::Field;
        switch (field) {
        case Field::commits:
        case Field::commitFilter:
        case Field::isLoadingCommits:
        case Field::commitsError:
        case Field::scope:
        case Field::selectedCommitSHA:
        case Field::isViewingConversation:
        case Field::conversationState: refresh(); break;
        default: break;
        }
    });
    refresh();
}

void CommitSidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Commits are read when the sidebar comes on screen, not when it is built. Showing it again
    // reads nothing once there are some.
    if (model_.commits().isEmpty())
        model_.loadCommits();
}

void CommitSidebar::refresh()
{
    const bool showsList = showState({
        .error = model_.commitsError(),
        .errorTitle = QStringLiteral("Couldn't read the commits"),
        .isEmpty = model_.commits().isEmpty(),
        .isLoading = model_.isLoadingCommits(),
        .emptySymbol = QStringLiteral("clock"),
        .emptyTitle = QStringLiteral("No commits"),
        .emptyMessage = QStringLiteral("This range has no commits of its own."),
        .filter = model_.commitFilter(),
    });
    if (!showsList)
        return;
    // The flag covers the row change as well, so a selection that goes away with its row is not
    // taken for the user's choice.
    applyingSelection_ = true;
    listModel_->setCommits(model_.filteredCommits(), model_.scope());
    applyingSelection_ = false;
    states_->setCurrentWidget(listPage_);
    applySelection();
}

void CommitSidebar::applySelection()
{
    const std::optional<QString>& sha = model_.selectedCommitSHA();
    const QModelIndex target = sha ? listModel_->indexOf(*sha) : QModelIndex();
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (target.isValid() && selected.size() == 1 && selected.front() == target)
        return;
    applyingSelection_ = true;
    // A chosen commit that the filter hides has no row: the list then shows no selection, while
    // the view model keeps its own.
    if (target.isValid())
        list_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    else
        list_->selectionModel()->clearSelection();
    applyingSelection_ = false;
}

void CommitSidebar::userSelected()
{
    if (applyingSelection_)
        return;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    if (const GitCommit* commit = listModel_->commitAt(selected.front()))
        model_.selectCommit(commit->sha);
}

void CommitSidebar::loadMoreIfAtEnd()
{
    // The row of the last loaded commit (not the last row the filter leaves) asks for more.
    const QList<GitCommit>& commits = model_.commits();
    // The loading check keeps each scroll step from asking again while a page is on its way.
    if (commits.isEmpty() || !model_.hasMoreCommits() || model_.isLoadingCommits())
        return;
    // Invalid when the filter hides the last loaded commit, so a filter with few matches does not
    // pull in page after page by itself.
    const QModelIndex last = listModel_->indexOf(commits.back().sha);
    if (!last.isValid())
        return;
    if (list_->visualRect(last).intersects(list_->viewport()->rect()))
        model_.loadMoreCommits();
}

void CommitSidebar::fillMenu(QMenu& menu, const GitCommit& commit)
{
    // The commit is captured by value, since the action may run after the list has changed.
    menu.addAction(QStringLiteral("Open Changeset"), this, [this, commit] { model_.openChangeset(commit); });
    menu.addAction(QStringLiteral("Copy SHA"), this, [commit] { copyToClipboard(commit.sha); });
}

void CommitSidebar::showMenu(const QPoint& position)
{
    const GitCommit* commit = listModel_->commitAt(list_->indexAt(position));
    if (!commit)
        return;
    // A page may arrive while the menu is up and replace the list that the pointer leads into, so
    // the menu gets a copy.
    popUpMenu(position, [this, commit = *commit](QMenu& menu) { fillMenu(menu, commit); });
}

} // namespace tavlon
