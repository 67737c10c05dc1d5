#include "Windows/MainWindowClosing.h"

#include <algorithm>

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include "Sessions/FileIdentity.h"
#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Chrome/AlertPresenter.h"
#include "Windows/MergeSaveQuestions.h"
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
    // One question at a time: it names its merge's file, and what it answers acts on that tab.
    if (askedTab_)
        return;
    // The only tab closes the window through the window's own close path, which asks once.
    // The request goes to this window, not to whichever window is active: the strip of a
    // background window closes its own window.
    if (store_.tabs().size() == 1 && store_.tabs().first().id == tabID && closeOwnWindow())
        return;

    if (const std::optional<ComparisonSession> session = sessionOfTab(tabID))
        finishSaves({ session->id }, viewModels_);
    if (!confirmUnsavedEdits(tabID))
        return;
    const std::shared_ptr<CachedMergeModel> merge = mergeModel(tabID);
    if (merge && !merge->isCleanSaved()) {
        setCloseCandidate(tabID);
        return;
    }
    if (merge) {
        // Saved as shown; closing may still make git put its own copy back.
        askedTab_ = tabID;
        closeMergeTab(tabID, merge, true);
        return;
    }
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

Alert MainWindowClosing::finishMergeAlert(bool canSave, const QString& fileName)
{
    Alert alert;
    alert.messageText = QStringLiteral("Finish this merge?");
    alert.informativeText = MergeSaveGuard::informativeText(fileName);
    alert.buttons
        = { QStringLiteral("Save and Finish Merge"), QStringLiteral("Abort Merge"), QStringLiteral("Cancel") };
    alert.cancelButton = cancelButton;
    alert.destructiveButton = abortButton;
    alert.objectName = QStringLiteral("tavlon.merge.finishAlert");
    if (!canSave) {
        alert.buttons.removeFirst();
        alert.cancelButton = cancelButton - 1;
        alert.destructiveButton = abortButton - 1;
    }
    return alert;
}

MergeSaveQuestions::Ask MainWindowClosing::windowAsk() const
{
    return MergeSaveQuestions::inWindow(*dialogPresenter_, window_.data());
}

void MainWindowClosing::setCloseCandidate(const std::optional<QUuid>& tabID)
{
    if (closeCandidate_ == tabID)
        return;
    // One merge at a time: the dialog names its merge's file, and it and the questions that follow
    // it act on that merge's tab until they are answered.
    if (tabID && closeCandidate_)
        return;
    closeCandidate_ = tabID;
    askedTab_ = tabID;
    emit closeCandidateChanged();
    if (!closeCandidate_)
        return;
    const QPointer<MainWindowClosing> self(this);
    const std::shared_ptr<CachedMergeModel> merge = mergeModel(*closeCandidate_);
    const bool canSave = !merge || merge->canSave();
    dialogPresenter_->open(finishMergeAlert(canSave, merge ? merge->outputFileName() : QString()), window_.data(),
        [self, canSave](int button) {
            if (!self)
                return;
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
    const std::optional<QUuid> candidate = closeCandidate_;
    const std::shared_ptr<CachedMergeModel> merge = candidate ? mergeModel(*candidate) : nullptr;
    if (!merge) {
        setCloseCandidate(std::nullopt);
        return;
    }
    // What the merge window's save asks is asked here too: a changed output, conflict markers.
    const QPointer<MainWindowClosing> self(this);
    MergeSaveQuestions::askBeforeSaving(
        *merge, windowAsk(), [self, tabID = *candidate, merge](std::optional<ChangedFileSave> write) {
            if (!self)
                return;
            if (!write) {
                self->setCloseCandidate(std::nullopt);
                return;
            }
            // The tab closes once the result is written; a failed or refused save leaves it open.
            // Saving cleans the leftovers itself.
            merge->startSave(*write, [self, tabID, merge](bool saved) {
                if (!self)
                    return;
                if (!saved) {
                    self->setCloseCandidate(std::nullopt);
                    return;
                }
                self->closeMergeTab(tabID, merge, false);
            });
        });
}

void MainWindowClosing::abortMerge()
{
    const std::optional<QUuid> candidate = closeCandidate_;
    if (!candidate)
        return;
    if (const std::shared_ptr<CachedMergeModel> merge = mergeModel(*candidate)) {
        closeMergeTab(*candidate, merge, true);
        return;
    }
    store_.closeTab(*candidate);
    setCloseCandidate(std::nullopt);
}

void MainWindowClosing::cancelMergeClose()
{
    setCloseCandidate(std::nullopt);
}

void MainWindowClosing::closeMergeTab(
    const QUuid& tabID, const std::shared_ptr<CachedMergeModel>& merge, bool cleansLeftovers)
{
    const QPointer<MainWindowClosing> self(this);
    MergeSaveQuestions::askBeforeClosing(*merge, windowAsk(), [self, tabID, merge, cleansLeftovers](bool mayClose) {
        if (!self)
            return;
        if (mayClose) {
            if (cleansLeftovers)
                merge->cleanUpLeftovers();
            self->store_.closeTab(tabID);
        }
        if (self->askedTab_ == tabID)
            self->askedTab_.reset();
        if (self->closeCandidate_ == tabID)
            self->setCloseCandidate(std::nullopt);
    });
}

// The shared steps ----------------------------------------------------------------------------

namespace {

// The left pane shows the original left file unless the panes are swapped.
bool showsOriginalLeft(const CachedFileModel& model, DiffPane pane)
{
    return (pane == DiffPane::left) != model.arePanesSwapped();
}

bool isPaneDirty(const CachedFileModel& model, DiffPane pane)
{
    return showsOriginalLeft(model, pane) ? model.isOriginalLeftDirty() : model.isOriginalRightDirty();
}

const QString& paneFile(const CachedFileModel& model, DiffPane pane)
{
    return showsOriginalLeft(model, pane) ? model.originalLeftURL() : model.originalRightURL();
}

} // namespace

bool MainWindowClosing::saveUnsavedEdits(
    const QList<std::shared_ptr<CachedFileModel>>& models, const QList<ReplacedSide>& replacing)
{
    for (const std::shared_ptr<CachedFileModel>& model : models) {
        model->captureEditedText();
        bool saved = true;
        for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
            if (!isPaneDirty(*model, pane))
                continue;
            const auto replaced = std::find_if(replacing.cbegin(), replacing.cend(),
                [&](const ReplacedSide& side) { return side.model == model.get() && side.pane == pane; });
            const ChangedFileSave changed = replaced == replacing.cend() ? ChangedFileSave::refuse
                : replaced->asked                                         ? ChangedFileSave::replacing(*replaced->asked)
                                                                          : ChangedFileSave::replace;
            if (!model->save(pane, changed))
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
    // A scratch side is named as its pane is titled: its file is one the user never saw.
    const auto name = [&pending](const QString& file, const QString& caption) {
        if (!ScratchComparison::isScratchFile(file))
            return QFileInfo(file).fileName();
        const QString side = QStringLiteral("the %1 side").arg(caption);
        pending.scratchSides.append(side);
        return side;
    };
    for (const std::shared_ptr<CachedFileModel>& model : models) {
        if (model->isOriginalLeftDirty())
            pending.fileNames.append(name(model->originalLeftURL(), ScratchComparison::labels().left.value_or(QStringLiteral("Left"))));
        if (model->isOriginalRightDirty())
            pending.fileNames.append(name(model->originalRightURL(), ScratchComparison::labels().right.value_or(QStringLiteral("Right"))));
    }
    // In the order saving goes: a file that another program changed, or that an earlier side of
    // the same file (another name of it, another comparison) is saved to first, is written over.
    QList<ReplacedSide> replacing;
    QStringList savedFiles;
    for (const std::shared_ptr<CachedFileModel>& model : models) {
        for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
            if (!isPaneDirty(*model, pane))
                continue;
            const QString& file = paneFile(*model, pane);
            const QString name = QFileInfo(file).fileName();
            // A file that is gone has nothing to write over: its save says why it cannot.
            const bool changed = model->changedOnDiskSinceRead(pane) && QFileInfo::exists(file);
            const bool savedBefore = std::any_of(savedFiles.cbegin(), savedFiles.cend(),
                [&](const QString& saved) { return isSameFile(saved, file); });
            if (changed && !pending.changedOnDisk.contains(name))
                pending.changedOnDisk.append(name);
            else if (!changed && savedBefore && !pending.editedTwice.contains(name))
                pending.editedTwice.append(name);
            if (changed || savedBefore)
                replacing.append({ model.get(), pane,
                    savedBefore ? std::nullopt : std::optional(FileSnapshot(QUrl::fromLocalFile(file))) });
            savedFiles.append(file);
        }
    }
    // Answered once a swap's comparison was applied, the question's choice stays with the files it
    // named: each replaced side in the pane that shows it then.
    QList<bool> swappedWhenAsked;
    for (const ReplacedSide& side : replacing)
        swappedWhenAsked.append(side.model->arePanesSwapped());
    pending.save = [models, replacing, swappedWhenAsked] {
        QList<ReplacedSide> replacingNow;
        for (qsizetype index = 0; index < replacing.size(); ++index) {
            const ReplacedSide& side = replacing[index];
            replacingNow.append({ side.model, side.model->paneShowingNow(side.pane, swappedWhenAsked[index]), side.asked });
        }
        return saveUnsavedEdits(models, replacingNow);
    };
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

    finishSaves(sessionIDs, viewModels);
    QList<std::shared_ptr<CachedFileModel>> dirty;
    for (const QUuid& sessionID : sessionIDs)
        dirty.append(viewModels.modelsWithUnsavedEdits(sessionID));
    if (!dirty.isEmpty() && !confirmEdits(pendingUnsavedEdits(dirty)))
        return false;

    for (const QUuid& sessionID : sessionIDs) {
        const std::shared_ptr<CachedMergeModel> merge = viewModels.existingMergeModel(sessionID);
        if (!merge)
            continue;
        if (!merge->isCleanSaved()) {
            const PendingMergeClose pending { [merge](ChangedFileSave changed) { return merge->save(changed); }, [] {},
                merge->canSave(), merge };
            if (!confirmMerge(pending))
                return false;
        } else if (merge->closingRestoresGitsCopy()) {
            // Saved as shown, with conflicts left: closing makes git put its own copy back.
            const PendingMergeClose pending { {}, {}, false, merge, true };
            if (!confirmMerge(pending))
                return false;
        }
    }
    return true;
}

void MainWindowClosing::finishSaves(const QList<QUuid>& sessionIDs, DiffViewModelStore& viewModels)
{
    for (const QUuid& sessionID : sessionIDs) {
        // A side being saved still counts as unsaved until its save ended.
        for (const std::shared_ptr<CachedFileModel>& model : viewModels.modelsWithUnsavedEdits(sessionID))
            model->finishSaving();
        if (const std::shared_ptr<CachedMergeModel> merge = viewModels.existingMergeModel(sessionID))
            merge->finishSaving();
    }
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

bool MainWindowClosing::confirmReplace(const QUuid& sessionID, DiffViewModelStore& viewModels)
{
    // As before a close: the text a running save writes is no unsaved edit, and a save the answer
    // asks for must not queue behind it and find nothing left to write.
    finishSaves({ sessionID }, viewModels);
    const QList<std::shared_ptr<CachedFileModel>> models = viewModels.modelsWithUnsavedEdits(sessionID);
    if (models.isEmpty())
        return true;
    PendingUnsavedEdits pending = pendingUnsavedEdits(models);
    pending.then = PendingUnsavedEdits::Then::replaceSide;
    return UnsavedEditsGuard::shared().confirm(pending);
}

ComparisonWindows::TabClosing MainWindowClosing::tabClosing()
{
    return { &MainWindowClosing::confirmClose, &MainWindowClosing::closeTabs, &MainWindowClosing::confirmReplace };
}

} // namespace tavlon
