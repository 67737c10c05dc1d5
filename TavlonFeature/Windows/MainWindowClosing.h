#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <memory>
#include <optional>
#include <utility>

#include "Chrome/AlertPresenter.h"
#include "Windows/MergeSaveQuestions.h"
#include "Windows/CachedModels.h"
#include "Windows/CloseRequest.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/PendingClose.h"

class QWidget;

namespace tavlon {

class DiffViewModelStore;
class MergeSaveGuard;
class SessionStore;
class UnsavedEditsGuard;

// How a comparison window closes one tab, several tabs or itself. The window host owns one per
// window and routes to it the tab strip's close commands, the close shortcut and the window's
// close requests (through its WindowCloseInterceptor).
//
// Before anything closes the user is asked, first about unsaved file edits, in one alert for
// all affected files, then about every merge whose result was not saved, one at a time; only
// when every answer lets the closing go on are merge leftovers cleaned and the tabs closed in
// the store. A cancel or a failed save closes nothing, not even the tabs that needed no
// question. Closing all tabs of the window closes the window instead, through its own close
// path, so that it is asked once. An unsaved merge in a tab closed on its own is asked about
// in a dialog of the window ("Finish this merge?") while the rest of the application goes on.
//
// Main thread only.
class MainWindowClosing : public QObject {
    Q_OBJECT
public:
    // `window` is the comparison window that shows `store`; without one (or when it carries no
    // close interceptor) closing the last tab just closes the tab.
    MainWindowClosing(SessionStore& store, DiffViewModelStore& viewModels, QWidget* window, QObject* parent = nullptr);
    ~MainWindowClosing() override;

    // The confirmations and the presenter of the in-window dialog; the shared guards and
    // QMessageBox unless replaced (tests answer them with fakes).
    void setGuards(UnsavedEditsGuard& edits, MergeSaveGuard& merges);
    void setDialogPresenter(AlertPresenter& presenter) { dialogPresenter_ = &presenter; }

    // A tab's close command (close button, middle click, "Close Tab") and the close shortcut.
    // The only tab closes the window. An unsaved merge opens the "Finish this merge?" dialog,
    // and the closing finishes when it is answered. While the window asks about a tab, close
    // requests are ignored.
    void closeTab(const QUuid& tabID);
    // "Close Other Tabs" and "Close All Tabs": all tabs of the window close the window.
    void requestCloseTabs(const QList<QUuid>& tabIDs);
    // A close request of the window: the close shortcut closes the active tab of a window with
    // several tabs (and answers false: the window stays); anything else is confirmWindowClose().
    bool handleWindowCloseRequest(CloseRequestSource source);
    // Asks about every tab of the window and, when everything may close, closes them all in the
    // store. Answers whether the window may close: not when a comparison arrived in it while the
    // questions were open.
    bool confirmWindowClose();

    // The unsaved-edits question for one tab; true without asking when it has none.
    bool confirmUnsavedEdits(const QUuid& tabID);
    // The models with unsaved edits of the tab's session; empty for an unknown or blank tab.
    QList<std::shared_ptr<CachedFileModel>> fileModelsWithUnsavedEdits(const QUuid& tabID) const;
    // The cached merge model of the tab's session; null for an unknown or blank tab and when
    // none was made.
    std::shared_ptr<CachedMergeModel> mergeModel(const QUuid& tabID) const;

    // The tab whose unsaved merge the "Finish this merge?" dialog asks about, from the dialog's
    // opening until it and the questions following it are answered. A merge tab closed meanwhile
    // waits for the user to close it again.
    const std::optional<QUuid>& closeCandidate() const { return closeCandidate_; }
    // The dialog's three buttons; each clears the candidate once it has run.
    // Saves the merge, after the questions the merge window's save asks (a file changed on disk,
    // conflict markers), and, when that worked, closes the tab; going back or a failed save keeps
    // it open.
    void saveAndFinishMerge();
    // Cleans the merge leftovers and closes the tab without writing the merged result.
    void abortMerge();
    // Closes nothing.
    void cancelMergeClose();
    // The dialog of the window: "Finish this merge?" with "Save and Finish Merge", "Abort
    // Merge" and "Cancel"; without the first when the merge has nothing to save. The message
    // names the merge's file when given.
    static Alert finishMergeAlert(bool canSave = true, const QString& fileName = {});

    // A side that a save may write although its file changed on disk: its model, the pane that
    // shows it, and its file as it was when the user was asked (absent for a file that an earlier
    // side of the same file is saved to first: that side's save changes it before this one).
    struct ReplacedSide {
        const CachedFileModel* model = nullptr;
        DiffPane pane = DiffPane::left;
        std::optional<FileSnapshot> asked;
    };
    // Writes every model's unsaved edits, left pane then right pane, both tried; stops at the
    // first model that could not be saved. True when everything was saved. A side whose file
    // changed on disk since its comparison read it is written only when it is in `replacing`.
    static bool saveUnsavedEdits(
        const QList<std::shared_ptr<CachedFileModel>>& models, const QList<ReplacedSide>& replacing = {});
    // What the unsaved-edits confirmation is given for these models: the names of their edited
    // files (original left before original right), saving them, and a discard that does
    // nothing (the edits go when the closed sessions' models leave the cache). The files that
    // changed on disk since they were read, and those that an earlier side of the same file is
    // saved to first, are named too: saving replaces them only through the confirmation's
    // explicit choice, and only them.
    static PendingUnsavedEdits pendingUnsavedEdits(const QList<std::shared_ptr<CachedFileModel>>& models);

    // Asks about closing these tabs of the store (in the store's order): one question for all
    // unsaved file edits, then one per unsaved merge. Closes nothing; false when the closing
    // must not happen.
    static bool confirmClose(const QList<QUuid>& tabIDs, SessionStore& store, const ConfirmUnsavedEdits& confirmEdits,
        const ConfirmMergeClose& confirmMerge, DiffViewModelStore& viewModels);
    // Waits for the saves running in these sessions' models and takes their outcomes, so that what
    // a close asks about is what the disk holds.
    static void finishSaves(const QList<QUuid>& sessionIDs, DiffViewModelStore& viewModels);
    // Closes these tabs without asking, cleaning each merge's leftovers first.
    static void closeTabs(const QList<QUuid>& tabIDs, SessionStore& store, DiffViewModelStore& viewModels);
    // Asks before the session's comparison is replaced in its tab (a pasted side filled, another
    // file chosen for a side, a comparison from a file's history shown in its place): the
    // unsaved-edits question of a close, of the shared guard, asked once the saves running in it
    // ended. True without asking when it holds no unsaved edits.
    static bool confirmReplace(const QUuid& sessionID, DiffViewModelStore& viewModels);
    // The three above, for the registry's quit check and replacements (ComparisonWindows::setTabClosing).
    static ComparisonWindows::TabClosing tabClosing();

signals:
    void closeCandidateChanged();

private:
    // Sends the window its close request when it is a comparison window; false otherwise.
    bool closeOwnWindow();
    void setCloseCandidate(const std::optional<QUuid>& tabID);
    // Closes a merge's tab once the question about git putting its own copy back, when closing
    // would make it, lets it go; cleans the leftovers first when asked. Then ends the candidate's
    // questions when the tab is the candidate.
    void closeMergeTab(const QUuid& tabID, const std::shared_ptr<CachedMergeModel>& merge, bool cleansLeftovers);
    // The questions of this window, as dialogs of the window.
    MergeSaveQuestions::Ask windowAsk() const;
    std::optional<ComparisonSession> sessionOfTab(const QUuid& tabID) const;

    SessionStore& store_;
    DiffViewModelStore& viewModels_;
    QPointer<QWidget> window_;
    UnsavedEditsGuard* editsGuard_;
    MergeSaveGuard* mergeGuard_;
    AlertPresenter* dialogPresenter_;
    std::optional<QUuid> closeCandidate_;
    // The tab the window asks about: the candidate, or a saved merge whose closing would make git
    // put its own copy back. Close requests wait until its questions are answered.
    std::optional<QUuid> askedTab_;
};

} // namespace tavlon
