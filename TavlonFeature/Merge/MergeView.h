#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Chrome/ReloadConfirmation.h"
#include "Sessions/FileSnapshot.h"
#include "Windows/CachedFileModel.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QUndoStack;

namespace tavlon {

class AlertPresenter;
class CachedHistoryContext;
class FileHistoryContext;
class MergeBasePeek;
struct GitFileLocation;
class DiffSettings;
class FindBar;
class FocusedActions;
class MergeBottomBar;
class MergeHeaderRow;
class MergeGitBanner;
class MergePlaceholderView;
class MergeSplitEditor;
class MergeSplitView;
class MergeViewModel;
class RevealMenu;
class ViewModeControl;
struct ComparisonSession;
struct RevealTarget;

// The merge window's view of one merge tab: the git operation's banner, the title with its
// subtitle and status, the merge editor (or a placeholder while there is nothing to show), and the
// bottom bar with the resolution controls. It starts the model when first shown while loading.
// Saving goes through `requestSave`, which asks before overwriting an output changed on disk,
// before writing conflict markers, and offers UTF-8 when the output's encoding refuses the result.
class MergeView : public QWidget {
    Q_OBJECT
public:
    MergeView(std::shared_ptr<MergeViewModel> model, DiffSettings& settings, const QString& title,
        QWidget* parent = nullptr);
    ~MergeView() override;

    // Makes the commit history of a file in a repository; with one, the view offers the output
    // file's history beside the merge once the file is found in a repository.
    using HistoryProvider = std::function<std::shared_ptr<CachedHistoryContext>(const GitFileLocation&)>;
    void setHistoryProvider(HistoryProvider provider);
    // The output file's history once found; null without one.
    const std::shared_ptr<FileHistoryContext>& history() const { return history_; }

    MergeViewModel& model() const { return *model_; }
    // The merge editor's host, and the editor in it once the merge is loaded.
    MergeSplitEditor* editorHost() const { return editor_; }
    MergeSplitView* editor() const;
    // The alerts' presenter; tests answer them through their own.
    void setAlertPresenter(AlertPresenter* presenter) { alerts_ = presenter; }

    void requestSave();
    // "Reload Files from Disk": re-runs the merge from its inputs, asking first when that drops
    // decisions not saved yet.
    void requestReload();
    // Result, local, remote and base, for the reveal controls.
    QList<RevealTarget> revealTargets() const;
    // The find bar while the merge's search shows it.
    FindBar* findBar() const;

    // The merge views alive now (a view leaves the list before any of its parts go).
    static const QList<MergeView*>& liveViews();

    // "3 Additions, 1 Change · 2 conflicts remaining"; a no-break space while not shown.
    static QString subtitle(const MergeViewModel& model);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void saveNow(ChangedFileSave changed);
    // After the output's encoding refused the result: offers UTF-8, and asks again before writing
    // over an output that changed since the user chose to replace the file as it was (`agreed`).
    void offerUTF8(std::optional<FileSnapshot> agreed);
    // Tells the menus when the result's history moves.
    void watchHistory();
    // The first time the merge shows, the keyboard goes to the result.
    void focusResultOnce();
    void refreshFindBar();
    void resolveHistory();
    void placeHistoryRail();
    void toggleBasePeek();
    void refreshRecomputeAlert();
    // Offers the merge's find commands to the window's menus while the view shows.
    void publishRecords();
    void withdrawRecords();
    // Shows the status pill where the title row has the room for it.
    void fitPill();

    std::shared_ptr<MergeViewModel> model_;
    DiffSettings& settings_;
    AlertPresenter* alerts_;
    MergeGitBanner* banner_;
    QWidget* bannerDivider_;
    MergeHeaderRow* columnsHeader_;
    QWidget* columnsHeaderDivider_;
    QWidget* header_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* pill_;
    bool showsPill_ = false;
    QWidget* toolbar_;
    QPushButton* save_;
    ViewModeControl* viewMode_;
    QToolButton* nextUnresolved_;
    QToolButton* findToggle_;
    QToolButton* historyToggle_;
    QToolButton* basePeekButton_;
    QPointer<MergeBasePeek> basePeek_;
    RevealMenu* revealMenu_;
    QWidget* findBarSlot_;
    QWidget* externalBanner_;
    QLabel* externalMessage_;
    bool asksToRecompute_ = false;
    ReloadConfirmation reloadConfirmation_;
    bool didFocusResult_ = false;
    QPointer<QUndoStack> watchedHistory_;
    QPointer<FindBar> shownFindBar_;
    QPointer<FocusedActions> publishedTo_;
    QStackedWidget* stack_;
    QWidget* historyRail_;
    HistoryProvider historyProvider_;
    std::shared_ptr<FileHistoryContext> history_;
    bool didStartResolvingHistory_ = false;
    MergePlaceholderView* placeholder_;
    MergeSplitEditor* editor_;
    MergeBottomBar* bottomBar_;
};

} // namespace tavlon
