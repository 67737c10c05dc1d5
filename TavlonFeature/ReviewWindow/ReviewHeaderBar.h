#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <optional>

#include "Git/GitDiffScope.h"
#include "Git/PullRequestContext.h"

class QButtonGroup;
class QLabel;
class QMenu;
class QToolButton;

namespace tavlon {

class GitReviewViewModel;
class Workspace;

// The bar across the top of a review: its icon and title, the scope (a "Working Tree" / "Staged"
// picker, the ref or range as a chip, or a pairs review's subtitle), the pull request's link, and
// at the trailing end, while the review is ready, the summary with the sidebar-mode picker and the
// arrangement menu; then the review-panel toggle, the live toggle (with "Mute Notifications for
// This Review") and the rescan button. Every control calls the model. Where the bar is short of
// room (a small screen, a large font), the title and the summary give up their width first, cut
// with an ellipsis; then the live toggle and the panel toggle show their symbols alone (the panel
// toggle keeps its count of draft comments), so that no title is cut short; last, where even that
// leaves the row short (a pull request's link and panel toggle on a small screen with a large
// font), the scope picker's "Working Tree" and "Staged" cut their titles with an ellipsis. Main
// thread.
class ReviewHeaderBar : public QWidget {
    Q_OBJECT
public:
    ReviewHeaderBar(GitReviewViewModel& model, Workspace& workspace, QWidget* parent = nullptr);

    // The manifest's title, else the repository folder's name.
    static QString title(const GitReviewViewModel& model);
    // The session's title, else the scope's.
    static QString scopeText(const GitReviewViewModel& model);
    // The text cut in the middle to at most `limit` user-perceived characters: the first
    // limit − tail − 1, "…", the last tail = (2 × limit − 2) / 3.
    static QString middleTruncated(const QString& text, int limit);
    // The pull request's page on GitHub; none unless it is an https address on github.com.
    static std::optional<QUrl> pullRequestAddress(const PullRequestContext& pullRequest);

    QLabel* titleLabel() const { return title_; }
    QLabel* summaryLabel() const { return summary_; }
    QWidget* scopePicker() const { return scopePicker_; }
    QLabel* scopeChip() const { return scopeChip_; }
    QWidget* sidebarModePicker() const { return sidebarModes_; }
    QToolButton* listModeButton() const { return listMode_; }
    QToolButton* liveToggle() const { return live_; }
    QToolButton* panelToggle() const { return panel_; }
    QToolButton* rescanButton() const { return rescan_; }
    QToolButton* pullRequestLink() const { return pullRequestLink_; }
    // The live toggle's menu ("Mute Notifications for This Review").
    void fillLiveMenu(QMenu& menu);

    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    // Shows the toggles' titles where the row has the room for them (see the class comment).
    void fitToWidth();
    QToolButton* modeButton(const QString& symbol, const QString& help, const QString& name);

    GitReviewViewModel& model_;
    Workspace& workspace_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* scopePicker_ = nullptr;
    QToolButton* workingTree_ = nullptr;
    QToolButton* staged_ = nullptr;
    QLabel* scopeChip_ = nullptr;
    QToolButton* pullRequestLink_ = nullptr;
    QWidget* summaryGroup_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* sidebarModes_ = nullptr;
    QToolButton* filesMode_ = nullptr;
    QToolButton* repositoryMode_ = nullptr;
    QToolButton* historyMode_ = nullptr;
    QToolButton* listMode_ = nullptr;
    QToolButton* panel_ = nullptr;
    QToolButton* live_ = nullptr;
    QToolButton* rescan_ = nullptr;
    int draftCount_ = 0;
    bool refreshScheduled_ = false;
};

} // namespace tavlon
