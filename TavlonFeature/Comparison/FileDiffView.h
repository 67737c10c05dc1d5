#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Chrome/ABHeaderRow.h"
#include "Chrome/ChromeAction.h"
#include "Comparison/ComparisonBarRules.h"
#include "Comparison/ComparisonLoad.h"
#include "Comparison/FileDiffViewModel.h"
#include "Chrome/MenuActionRecords.h"
#include "Chrome/PaneHeaderEdit.h"
#include "Chrome/ReloadConfirmation.h"
#include "ReviewComments/ReviewCommentContext.h"
#include "Search/FindCommands.h"

class QLabel;
class QStackedWidget;

namespace tavlon {

class AlertPresenter;
class CachedHistoryContext;
class ComparisonBottomBar;
class PanelRunner;
class ComparisonEditorFactory;
class ComparisonToolbar;
class HunkStagingSource;
class DiffSettings;
class FindBar;
class LoadStateView;
class Workspace;

// The content of one two-file text comparison tab: a find-bar slot, the header row naming both
// files, the identical-files banner, the panes (or the load-state view in their place) with the
// wrap notice over them, and the bottom bar; beside the column, a slot for the file-history rail.
// Everything shown is read from the FileDiffViewModel and every action calls the model. While it
// is visible the view publishes the menu records of its comparison to its window's
// FocusedActions. Its window title is the session's title, followed by the subtitle (labels, or
// the change summary once ready) after " — ". Main thread.
class FileDiffView : public QWidget {
    Q_OBJECT

public:
    // The model operations the view calls. An absent operation leaves the control or menu
    // record that needs it absent (disabled).
    struct Operations {
        MenuAction load;
        MenuAction startMonitoring;
        MenuAction reloadFromDisk;
        MenuAction swapSides;
        std::function<bool(bool wrap)> selectNextChange;
        std::function<bool(bool wrap)> selectPreviousChange;
        // Writes a pane; a file changed on disk since it was read only when told to replace it.
        std::function<bool(DiffPane, ChangedFileSave)> save;
        std::function<void(DiffPane)> revert;
        std::function<bool()> saveDirtyPanes;
        MenuAction captureEditedText;
        std::function<void(DiffPane)> saveSideAs;
        std::function<void(DiffPane)> applyChange;
        MenuAction loadBlame;
        MenuAction clearBlame;
        std::function<bool(DiffPane)> canApplyChange;
        MenuAction compareAgain;
        std::function<void(std::optional<SyntaxLanguage>)> setLanguageOverride;
        // Choosing a file in place of a pasted side (the side as shown).
        std::function<void(DiffPane)> replaceSide;

        // The operations the model offers; Save Side As asks through `panels` where to save.
        static Operations of(FileDiffViewModel& model, PanelRunner& panels);
        static Operations of(FileDiffViewModel& model);
    };

    // What the host passes besides the model and the settings.
    struct Options {
        bool showsFileActions = false;
        std::optional<DiffNavigationActions> navigationOverride;
        std::optional<QString> progressText;
        // The comparison's search (the model's own when null), and whether a search outside the
        // comparison drives it (then no find bar is shown and no find commands are published here;
        // so also while the model has an external search link).
        FindCommandSource* search = nullptr;
        bool searchIsExternal = false;
        ComparisonEditorFactory* editors = nullptr; // the split editor and the unified pane when null
        AlertPresenter* alerts = nullptr; // the standard alerts when null
        PanelRunner* panels = nullptr; // the standard file panels when null
        Workspace* workspace = nullptr; // the desktop when null
        // The model's operations when absent.
        std::optional<Operations> operations;
        // Hunk staging of a git review, and the languages the syntax menu offers.
        HunkStagingSource* staging = nullptr;
        ComparisonBar::LanguageCatalogue languages;
        // Makes the file history of the compared file's repository location. With one, the view
        // finds that location when it is first shown (which makes blame available) and then
        // offers the file history when the provider gives one. None: neither blame nor history.
        std::function<std::shared_ptr<CachedHistoryContext>(const GitFileLocation&)> historyProvider;
        // Inline review comments on the file of a pull request, in the side-by-side gutters.
        std::optional<ReviewCommentContext> commenting;
        // Changes the records the view publishes before they go out (a review puts its own reload
        // and find commands in place of the comparison's).
        std::function<void(FocusedActionRecords&)> amendRecords;
    };

    FileDiffView(FileDiffViewModel& model, DiffSettings& settings, Options options, QWidget* parent = nullptr);
    FileDiffView(FileDiffViewModel& model, DiffSettings& settings, QWidget* parent = nullptr);
    ~FileDiffView() override;

    FileDiffViewModel& model() const { return model_; }

    // --- Rules ---------------------------------------------------------------------------------

    // The subtitle: the comparison's title from its labels; else, when ready, the change summary;
    // else a no-break space, so that the line keeps its height.
    static QString subtitle(
        const std::optional<QString>& comparisonTitle, const ComparisonState& state, const QString& changeSummary);
    // "<title> — <subtitle>", or the title alone while the subtitle is blank.
    static QString windowCaption(const QString& title, const QString& subtitle);
    // "<names joined with " and "> has|have unsaved changes. Reloading re-reads …".
    static QString reloadConfirmationMessage(const QStringList& dirtyFileNames);
    static const QString reloadConfirmationTitle;
    // The question before a save writes over files that changed on disk since the comparison read
    // them: its object name, "Overwrite the changed file?" (or "files"), and "<names joined with
    // " and "> changed on disk since this comparison read it|them. Saving replaces …".
    static const QString overwriteAlertName;
    static QString overwriteTitle(qsizetype fileCount);
    static QString overwriteMessage(const QStringList& fileNames);
    // Soft wrap as the panes get it: off above 50,000 rows whatever the model says.
    static bool shownSoftWrap(bool softWrap, std::int64_t maxRowCount) { return softWrap && maxRowCount <= 50000; }

    // The inputs of the save record, and the record (none when no pane is editable or dirty).
    struct SaveInputs {
        FileDiffViewModel::PaneEditState left;
        FileDiffViewModel::PaneEditState right;
        bool isOriginalLeftDirty = false;
        bool isOriginalRightDirty = false;
        bool isSwapped = false;
        std::optional<DiffPane> paneToSave;
    };
    static std::optional<SaveEditsAction> saveEditsAction(const SaveInputs& inputs, const Operations& operations);
    // The apply record: none unless ready with an editable pane.
    struct ApplyInputs {
        bool isReady = false;
        bool leftEditable = false;
        bool rightEditable = false;
        bool canApplyLeft = false;
        bool canApplyRight = false;
    };
    static std::optional<DiffApplyActions> diffApplyActions(const ApplyInputs& inputs, const Operations& operations);

    // --- State ---------------------------------------------------------------------------------

    QString subtitleText() const;
    // The records the view publishes now.
    FocusedActionRecords records() const;
    // The header's edit state of a pane: the model's, not editable in the unified layout.
    PaneHeaderEdit headerEdit(DiffPane pane) const;
    FileDiffViewModel::PaneEditState editState(DiffPane pane) const;
    std::pair<QString, QString> paneTitles() const;
    bool isIdentical() const;
    QString changeSummary() const;
    std::optional<DiffPane> emptySide() const;
    bool showsHeader() const;

    // --- Actions -------------------------------------------------------------------------------

    // The first load, for a model nobody started yet: marks it started, watches and loads.
    void startLoadingIfNeeded();
    // Reloads at once, or asks first while a side has unsaved edits.
    void requestReload();
    // Writes the panes that still hold edits among `panes`; first asks (Cancel the default) when
    // the file of one of them changed on disk since the comparison read it. Cancel writes nothing
    // and keeps the edits; Overwrite replaces the files it named, and only those.
    void saveAskingBeforeOverwrite(const std::vector<DiffPane>& panes);
    // Shows or hides blame.
    void toggleBlame();
    // Finds the compared file's repository location once (when a history provider was given) and
    // takes the file history of it from the provider.
    void resolveHistory();
    // The file history of the compared file, once resolved; null without one.
    const std::shared_ptr<CachedHistoryContext>& history() const { return history_; }
    // Reads the model again now (changes are otherwise taken at the next turn of the event loop).
    void refresh();
    // The host's progress line shown ahead of the change summary ("File 2 of 7").
    void setProgressText(const std::optional<QString>& text);

    // --- Sections ---------------------------------------------------------------------------------

    QWidget* historyRailSlot() const { return historyRail_; }
    QWidget* findBarSlot() const { return findBar_; }
    // The find bar while it is shown.
    FindBar* findBar() const;
    // The search the find bar and the find commands drive; none while an outside search drives
    // the comparison.
    FindCommandSource* ownSearch() const;
    ABHeaderRow* headerRow() const { return header_; }
    QWidget* identicalBanner() const { return banner_; }
    QLabel* identicalBannerLabel() const { return bannerText_; }
    LoadStateView* loadStateView() const { return loadState_; }
    QWidget* editor() const { return editor_; }
    QWidget* wrapNotice() const { return wrapNotice_; }
    // The short notice that says why a pane refused a keystroke.
    QLabel* readOnlyNotice() const { return readOnlyNotice_; }
    QWidget* bottomBar() const { return bottomBar_; }
    // The comparison's toolbar, for the host to place in its window's toolbar.
    ComparisonToolbar* toolbar() const { return toolbar_; }
    // The bar's own controls while the host has not replaced them.
    ComparisonBottomBar* comparisonBottomBar() const { return comparisonBottomBar_; }
    // Replaces what the bottom bar holds (the view owns it).
    void setBottomBarContent(QWidget* content);
    QWidget* bottomBarContent() const { return bottomBarContent_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void refreshHeader();
    void refreshFindBar();
    void refreshStateArea();
    void refreshWrapNotice();
    void publishRecords();
    void withdrawRecords();
    ChromeAction revealAction(const QString& url) const;
    void placeWrapNotice();
    // A save, copy or applied change failed: a window-modal alert says why, one at a time.
    void reportEditFailure(DiffPane pane, const QString& message);
    void reportInterruptedSaves();
    void showNextEditFailure();
    // The split panes' text views report keystrokes here, so that a refused one can be explained.
    void watchPaneKeys();
    bool explainsRefusedKey(QObject* watched, QEvent* event);
    void showReadOnlyNotice(QWidget* paneView, const QString& message);
    // Puts the file-history rail into its place once the history is known.
    void placeHistoryRail();

    FileDiffViewModel& model_;
    DiffSettings& settings_;
    Options options_;
    Operations operations_;
    ComparisonEditorFactory* editors_;
    AlertPresenter* alerts_;
    Workspace* workspace_;
    ReloadConfirmation reloadConfirmation_;
    bool confirmingOverwrite_ = false;
    // Alerts waiting for the one shown to be answered: failed saves, and notices of backups that
    // interrupted saves left (which offer nothing but OK).
    struct QueuedAlert {
        DiffPane pane = DiffPane::left;
        QString message;
        bool isFailure = true;
    };
    QList<QueuedAlert> editFailures_;
    bool showingEditFailure_ = false;
    // The files whose refusal the notice has explained already.
    QStringList explainedRefusals_;
    QLabel* readOnlyNotice_ = nullptr;
    QTimer readOnlyNoticeTimer_;
    bool refreshScheduled_ = false;

    QWidget* historyRail_ = nullptr;
    QWidget* findBar_ = nullptr;
    QWidget* findBarDivider_ = nullptr;
    QPointer<FindBar> shownFindBar_;
    ABHeaderRow* header_ = nullptr;
    QWidget* headerDivider_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerSymbol_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QWidget* bannerDivider_ = nullptr;
    QStackedWidget* stateArea_ = nullptr;
    LoadStateView* loadState_ = nullptr;
    QWidget* editorHolder_ = nullptr;
    QWidget* editor_ = nullptr;
    std::optional<DiffViewMode> editorMode_;
    QWidget* wrapNotice_ = nullptr;
    QWidget* bottomDivider_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QWidget* bottomBarContent_ = nullptr;
    ComparisonBottomBar* comparisonBottomBar_ = nullptr;
    ComparisonToolbar* toolbar_ = nullptr;
    QPointer<FocusedActions> publishedTo_;
    std::shared_ptr<CachedHistoryContext> history_;
    bool didStartResolvingHistory_ = false;
    // The last kept top line this view placed (a new view takes what is there as placed).
    std::int64_t placedTopLineNonce_ = 0;
};

} // namespace tavlon
