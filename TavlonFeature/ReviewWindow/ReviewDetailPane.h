#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "Chrome/MenuActionRecords.h"

class QStackedWidget;

namespace tavlon {

class DiffSettings;
class FileDiffView;
class GitReviewViewModel;
class ReviewPlaceholder;
class ReviewStagingSource;

// The review window's detail pane, by what the review shows: the pull request's conversation
// (its loading, failed and unavailable states; the loaded page comes from the conversation work
// through conversationPageFactory), the selected commit of the commit list, the selected tracked
// file of the repository list with its history, or the selected change as a two-file comparison
// (a fresh comparison view per change over the review's cached model), else "Select a change".
// Main thread.
class ReviewDetailPane : public QWidget {
    Q_OBJECT
public:
    // What the comparison views of the review publish in place of their own records: the
    // review's reload and find commands.
    using AmendRecords = std::function<void(FocusedActionRecords&)>;

    ReviewDetailPane(GitReviewViewModel& model, DiffSettings& settings, AmendRecords amendRecords,
        QWidget* parent = nullptr);
    ~ReviewDetailPane() override;

    // The loaded conversation's page; without it the pane shows the conversation's title.
    static std::function<QWidget*(GitReviewViewModel&, QWidget* parent)>& conversationPageFactory();

    // The comparison view on screen (a change or a browsed file), if any.
    FileDiffView* comparison() const { return comparison_; }
    QWidget* currentPage() const;
    // "File 2 of 7" for the selected change, or none.
    std::optional<QString> fileProgressText() const;
    // Reads the review again now (otherwise at the next turn of the event loop).
    void refresh();

signals:
    // Another page or comparison view is shown: the window's records follow it.
    void shownComparisonChanged();

private:
    void scheduleRefresh();
    QWidget* progressPage(const QString& text);
    QWidget* conversationPage();
    QWidget* commitPage();
    QWidget* repositoryPage();
    QWidget* changePage();
    // A comparison view with its toolbar above it, for the model under the key; kept while the
    // key stays.
    QWidget* comparisonFor(const QString& key, const std::function<QWidget*()>& make);
    void show(QWidget* page);

    GitReviewViewModel& model_;
    DiffSettings& settings_;
    AmendRecords amendRecords_;
    QStackedWidget* stack_ = nullptr;
    QWidget* conversationLoading_ = nullptr;
    QWidget* conversationFailed_ = nullptr;
    ReviewPlaceholder* conversationFailure_ = nullptr;
    ReviewPlaceholder* conversationUnavailable_ = nullptr;
    QWidget* conversationLoaded_ = nullptr;
    ReviewPlaceholder* commitPlaceholder_ = nullptr;
    ReviewPlaceholder* repositoryPlaceholder_ = nullptr;
    QWidget* repositoryLoading_ = nullptr;
    ReviewPlaceholder* selectChange_ = nullptr;
    // The one detail built for a key (a change id, a browsed path, a commit).
    QString detailKey_;
    QPointer<QWidget> detail_;
    QPointer<FileDiffView> comparison_;
    ReviewStagingSource* staging_ = nullptr;
    bool refreshScheduled_ = false;
};

} // namespace tavlon
