#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "Chrome/MenuActionRecords.h"
#include "Git/GitDiffScope.h"
#include "Git/GitFileChange.h"
#include "Reveal/RevealTarget.h"

class QSplitter;
class QStackedWidget;
class QToolButton;

namespace tavlon {

class AlertPresenter;
class ChangedFileSidebar;
class CommitSidebar;
class DiffSettings;
class FocusedActions;
class GitReviewViewModel;
class RepositorySidebar;
class RevealActions;
class RevealMenu;
class ReviewDetailPane;
class ReviewHeaderBar;
class ReviewPlaceholder;
class Workspace;

// The content of a review tab: the header bar, the find bar, and by the scan's state "Reading
// changes…", a placeholder (failed, or no changes with the scope's message), or the split of the
// sidebar (changed files, commits or the repository) and the detail pane, with the review panel
// of a pull-request review at the trailing edge while open. Each time it is shown it rescans
// (unless a scan runs), loads the conversation and goes live once if asked to; while shown it
// offers "Rescan Repository" and the review's find commands to the menus. It asks before a
// discard and tells when a change to the index failed. It holds no state of its own. Main thread.
class GitReviewView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        AlertPresenter* alerts = nullptr; // the standard alerts when null
        Workspace* workspace = nullptr; // the desktop when null
    };

    GitReviewView(GitReviewViewModel& model, DiffSettings& settings, Options options, QWidget* parent = nullptr);
    GitReviewView(GitReviewViewModel& model, DiffSettings& settings, QWidget* parent = nullptr);
    ~GitReviewView() override;

    GitReviewViewModel& model() const { return model_; }

    // "4 files · 3 modified · 1 added"; in the commit list "3 commits · <oldest> – <newest>".
    static QString summaryText(const GitReviewViewModel& model);
    // The message of the empty state, by scope.
    static QString emptyMessage(const GitDiffScope& scope);
    // The selected file (when there is one) and the repository or the manifest's folder.
    static QList<RevealTarget> revealTargets(const GitReviewViewModel& model);
    // The discard confirmation's title and message for a change.
    static QString discardTitle(const std::optional<GitFileChange>& change);
    // Asked again because the file changed on disk after the first answer, the message says so first.
    static QString discardMessage(const std::optional<GitFileChange>& change, bool askingAgain = false);

    // The window toolbar's group (find toggle, open buttons, reveal menu), for the host to place.
    QWidget* toolbar() const { return toolbar_; }
    ReviewHeaderBar* header() const { return header_; }
    QWidget* findBarSlot() const { return findBar_; }
    QToolButton* findToggle() const { return findToggle_; }
    QStackedWidget* content() const { return content_; }
    QWidget* readyPage() const { return ready_; }
    ReviewPlaceholder* placeholder() const { return placeholder_; }
    QSplitter* splitter() const { return splitter_; }
    ChangedFileSidebar* fileSidebar() const { return fileSidebar_; }
    CommitSidebar* commitSidebar() const { return commitSidebar_; }
    RepositorySidebar* repositorySidebar() const { return repositorySidebar_; }
    ReviewDetailPane* detailPane() const { return detail_; }
    QWidget* reviewPanel() const { return reviewPanel_; }
    // The records the review publishes while no comparison inside publishes them.
    FocusedActionRecords records() const;
    // Puts the review's own commands into a comparison's records.
    void amendRecords(FocusedActionRecords& records) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeToolbar();
    // The least widths of the sidebar and the detail, by the room the split has.
    void fitSplit();
    void scheduleRefresh();
    void refresh();
    void refreshLoading();
    void refreshSidebar();
    void refreshReviewPanel();
    void refreshToolbar();
    void refreshFind();
    void publishRecords();
    void withdrawRecords();
    void askToDiscard();
    void showWriteError();

    GitReviewViewModel& model_;
    DiffSettings& settings_;
    AlertPresenter* alerts_;
    Workspace* workspace_;
    QWidget* toolbar_ = nullptr;
    QToolButton* findToggle_ = nullptr;
    RevealActions* revealActions_ = nullptr;
    RevealMenu* revealMenu_ = nullptr;
    ReviewHeaderBar* header_ = nullptr;
    QWidget* findBar_ = nullptr;
    QWidget* findBarDivider_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* loading_ = nullptr;
    ReviewPlaceholder* placeholder_ = nullptr;
    QWidget* ready_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QStackedWidget* sidebars_ = nullptr;
    ChangedFileSidebar* fileSidebar_ = nullptr;
    CommitSidebar* commitSidebar_ = nullptr;
    RepositorySidebar* repositorySidebar_ = nullptr;
    ReviewDetailPane* detail_ = nullptr;
    QWidget* reviewPanelDivider_ = nullptr;
    QWidget* reviewPanel_ = nullptr;
    QPointer<FocusedActions> publishedTo_;
    bool refreshScheduled_ = false;
    bool askingToDiscard_ = false;
    bool showingWriteError_ = false;
};

} // namespace tavlon
