#include "Windows/MainWindowClosing.h"

#include <algorithm>

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include "Sessions/SessionStore.h"
#include "Chrome/AlertPresenter.h"
#include "Windows/DiffViewModelStore.h"
#include "Windows/MainWindowRegistry.h"
#include "Windows/MergeSaveGuard.h"
#include "Windows/UnsavedEditsGuard.h"

namespace tavlon {

namespace {

enum FinishMergeButton { saveAndFinish = 0, abortButton = 1, cancelButton = 2 };

} // namespace

MainWindowClosing::MainWindowClosing(
    SessionStore& store, DiffViewModelStore& viewModels, QWidget* window, QObject* parent)
    : QObject(parent)
    , store_(store)
    , viewModels_(viewModels)
    , window_(window)
    , editsGuard_(&UnsavedEditsGuard::shared())
    , mergeGuard_(&MergeSaveGuard::shared())
    , dialogPresenter_(&AlertPresenter::standard())
{
}

MainWindowClosing::~MainWindowClosing() = default;

void MainWindowClosing::setGuards(UnsavedEditsGuard& edits, MergeSaveGuard& merges)
{
    editsGuard_ = &edits;
    mergeGuard_ = &merges;
}

// Closing one tab ----------------------------------------------------------------------------

void MainWindowClosing::closeTab(const QUuid& tabID)
{
    // The only tab closes the window through the window's own close path, which asks once.
    // The request goes to this window, not to whichever window is active: the strip of a
    // background window closes its own window.
    if (store_.tabs().size() == 1 && store_.tabs().first().id == tabID && closeOwnWindow())
        return;

    if (!confirmUnsavedEdits(tabID))
        return;
    const std::shared_ptr<CachedMergeModel> merge = mergeModel(tabID);
    if (merge && !merge->isCleanSaved()) {
        setCloseCandidate(tabID);
        return;
    }
    if (merge)
        merge->cleanUpLeftovers();
    store_.closeTab(tabID);
}

void MainWindowClosing::requestCloseTabs(const QList<QUuid>& tabIDs)
{
    const QSet<QUuid> requested(tabIDs.cbegin(), tabIDs.cend());
    const bool closesAll = !store_.tabs().isEmpty()
        && std::all_of(store_.tabs().cbegin(), store_.tabs().cend(),
            [&](const SessionTab& tab) { return requested.contains(tab.id); });
    if (closesAll && closeOwnWindow())
        return;

    if (confirmClose(tabIDs, store_, editsGuard_->confirmation(), mergeGuard_->confirmation(), viewModels_))
        closeTabs(tabIDs, store_, viewModels_);
}

bool MainWindowClosing::handleWindowCloseRequest(CloseRequestSource source)
{
    const std::optional<SessionTab> active = store_.activeTab();
    switch (closeAction(source, active.has_value(), store_.tabs().size() == 1)) {
    case CloseAction::closeFrontTab:
        closeTab(active->id);
        return false;
    case CloseAction::closeWindow:
        break;
    }
    return confirmWindowClose();
}

bool MainWindowClosing::confirmWindowClose()
{
    QList<QUuid> tabIDs;
    for (const SessionTab& tab : store_.tabs())
        tabIDs.append(tab.id);
    const bool mayClose
        = confirmClose(tabIDs, store_, editsGuard_->confirmation(), mergeGuard_->confirmation(), viewModels_);
    if (!mayClose)
        return false;
    closeTabs(tabIDs, store_, viewModels_);
    // A comparison that arrived while the questions were open (git's merge tool goes on to the
    // next file) keeps the window.
    return store_.tabs().isEmpty();
}

bool MainWindowClosing::closeOwnWindow()
{
    if (!window_ || !MainWindowRegistry::shared().contains(window_.data()))
        return false;
    window_->close();
    return true;
}

// What a tab holds ---------------------------------------------------------------------------

std::optional<ComparisonSession> MainWindowClosing::sessionOfTab(const QUuid& tabID) const
{
    for (const SessionTab& tab : store_.tabs()) {
        if (tab.id == tabID)
            return tab.session;
    }
    return std::nullopt;
}

bool MainWindowClosing::confirmUnsavedEdits(const QUuid& tabID)
{
    const QList<std::shared_ptr<CachedFileModel>> models = fileModelsWithUnsavedEdits(tabID);
    if (models.isEmpty())
        return true;
    return editsGuard_->confirm(pendingUnsavedEdits(models));
}

QList<std::shared_ptr<CachedFileModel>> MainWindowClosing::fileModelsWithUnsavedEdits(const QUuid& tabID) const
{
    const std::optional<ComparisonSession> session = sessionOfTab(tabID);
    return session ? viewModels_.modelsWithUnsavedEdits(session->id) : QList<std::shared_ptr<CachedFileModel>> {};
}

std::shared_ptr<CachedMergeModel> MainWindowClosing::mergeModel(const QUuid& tabID) const
{
    const std::optional<ComparisonSession> session = sessionOfTab(tabID);
    return session ? viewModels_.existingMergeModel(session->id) : nullptr;
}

// The "Finish this merge?" dialog -------------------------------------------------------------

Alert MainWindowClosing::finishMergeAlert(bool canSave)
{
    Alert alert;
    alert.messageText = QStringLiteral("Finish this merge?");
    alert.informativeText = MergeSaveGuard::informativeText();
    alert.buttons
        = { QStringLiteral("Save and Finish Merge"), QStringLiteral("Abort Merge"), QStringLiteral("Cancel") };
    alert.cancelButton = cancelButton;
    alert.destructiveButton = abortButton;
    if (!canSave) {
        alert.buttons.removeFirst();
        alert.cancelButton = cancelButton - 1;
        alert.destructiveButton = abortButton - 1;
    }
    return alert;
}

void MainWindowClosing::setCloseCandidate(const std::optional<QUuid>& tabID)
{
    if (closeCandidate_ == tabID)
        return;
    closeCandidate_ = tabID;
    emit closeCandidateChanged();
    // One dialog at a time: a new candidate while it is open is what its buttons then act on.
    if (!closeCandidate_ || isShowingFinishMergeDialog_)
        return;
    isShowingFinishMergeDialog_ = true;
    const QPointer<MainWindowClosing> self(this);
    const std::shared_ptr<CachedMergeModel> merge = mergeModel(*closeCandidate_);
    const bool canSave = !merge || merge->canSave();
    dialogPresenter_->open(finishMergeAlert(canSave), window_.data(), [self, canSave](int button) {
        if (!self)
            return;
        self->isShowingFinishMergeDialog_ = false;
        // Without the save button the others keep their meaning.
        switch (canSave ? button : button + 1) {
        case saveAndFinish:
            self->saveAndFinishMerge();
            break;
        case abortButton:
            self->abortMerge();
            break;
        default:
            self->cancelMergeClose();
            break;
        }
    });
}

void MainWindowClosing::saveAndFinishMerge()
{
    if (const std::optional<QUuid> candidate = closeCandidate_) {
        // Saving cleans the merge leftovers itself.
        if (const std::shared_ptr<CachedMergeModel> merge = mergeModel(*candidate); merge && merge->save())
            store_.closeTab(*candidate);
    }
    setCloseCandidate(std::nullopt);
}

void MainWindowClosing::abortMerge()
{
    if (const std::optional<QUuid> candidate = closeCandidate_) {
        if (const std::shared_ptr<CachedMergeModel> merge = mergeModel(*candidate))
            merge->cleanUpLeftovers();
        store_.closeTab(*candidate);
    }
    setCloseCandidate(std::nullopt);
}

void MainWindowClosing::cancelMergeClose()
{
    setCloseCandidate(std::nullopt);
}

// The shared steps ----------------------------------------------------------------------------

bool MainWindowClosing::saveUnsavedEdits(const QList<std::shared_ptr<CachedFileModel>>& models)
{
    for (const std::shared_ptr<CachedFileModel>& model : models) {
        model->captureEditedText();
        bool saved = true;
        for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
            // The left pane shows the original left file unless the panes are swapped.
            const bool showsOriginalLeft = (pane == DiffPane::left) != model->arePanesSwapped();
            const bool dirty = showsOriginalLeft ? model->isOriginalLeftDirty() : model->isOriginalRightDirty();
            if (dirty && !model->save(pane))
                saved = false;
        }
        if (!saved)
            return false;
    }
    return true;
}

PendingUnsavedEdits MainWindowClosing::pendingUnsavedEdits(const QList<std::shared_ptr<CachedFileModel>>& models)
{
    PendingUnsavedEdits pending;
    for (const std::shared_ptr<CachedFileModel>& model : models) {
        if (model->isOriginalLeftDirty())
            pending.fileNames.append(QFileInfo(model->originalLeftURL()).fileName());
        if (model->isOriginalRightDirty())
            pending.fileNames.append(QFileInfo(model->originalRightURL()).fileName());
    }
    pending.save = [models] { return saveUnsavedEdits(models); };
    pending.discard = [] {};
    return pending;
}

bool MainWindowClosing::confirmClose(const QList<QUuid>& tabIDs, SessionStore& store,
    const ConfirmUnsavedEdits& confirmEdits, const ConfirmMergeClose& confirmMerge, DiffViewModelStore& viewModels)
{
    const QSet<QUuid> requested(tabIDs.cbegin(), tabIDs.cend());
    QList<QUuid> sessionIDs;
    for (const SessionTab& tab : store.tabs()) {
        if (tab.session && requested.contains(tab.id))
            sessionIDs.append(tab.session->id);
    }

    QList<std::shared_ptr<CachedFileModel>> dirty;
    for (const QUuid& sessionID : sessionIDs)
        dirty.append(viewModels.modelsWithUnsavedEdits(sessionID));
    if (!dirty.isEmpty() && !confirmEdits(pendingUnsavedEdits(dirty)))
        return false;

    for (const QUuid& sessionID : sessionIDs) {
        const std::shared_ptr<CachedMergeModel> merge = viewModels.existingMergeModel(sessionID);
        if (!merge || merge->isCleanSaved())
            continue;
        const PendingMergeClose pending { [merge] { return merge->save(); }, [] {}, merge->canSave() };
        if (!confirmMerge(pending))
            return false;
    }
    return true;
}

void MainWindowClosing::closeTabs(const QList<QUuid>& tabIDs, SessionStore& store, DiffViewModelStore& viewModels)
{
    for (const QUuid& tabID : tabIDs) {
        for (const SessionTab& tab : store.tabs()) {
            if (tab.id != tabID || !tab.session)
                continue;
            if (const std::shared_ptr<CachedMergeModel> merge = viewModels.existingMergeModel(tab.session->id))
                merge->cleanUpLeftovers();
            break;
        }
        store.closeTab(tabID);
    }
}

ComparisonWindows::TabClosing MainWindowClosing::tabClosing()
{
    return { &MainWindowClosing::confirmClose, &MainWindowClosing::closeTabs };
}

} // namespace tavlon
