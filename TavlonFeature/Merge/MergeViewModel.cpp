#include "Merge/MergeViewModel.h"

#include "Merge/MergeSideInlineHighlighter.h"
#include "Merge/MergeSplitView.h"
#include "Syntax/BuiltInLanguage.h"
#include "Syntax/DiffPalette.h"
#include "Sessions/FileChangeMonitor.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Support/Log.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QFontMetricsF>

#include <cmath>

namespace tavlon {

namespace {

std::int64_t sizeOrZero(const QString& path)
{
    return fileSize(path);
}

} // namespace

MergeViewModel::MergeViewModel(
    const ComparisonSession& session, DiffSettings& settings, Environment environment, QObject* parent)
    : QObject(parent)
    , session_(session)
    , settings_(settings)
    , environment_(std::move(environment))
    , viewMode_(settings.mergeViewMode())
    , whitespace_(settings.whitespace())
    , loadTask_(this)
    , gitContextTask_(this)
    , historyLocationTask_(this)
{
    if (const auto* merge = session.request.as<ComparisonRequest::Merge>()) {
        basePath_ = merge->base;
        localPath_ = merge->local;
        remotePath_ = merge->remote;
        outputPath_ = merge->output;
        jobID_ = merge->jobID;
    }
    sidesFluid_ = viewMode_ == DiffViewMode::fluid;
    installSearch();
}

MergeViewModel::MergeViewModel(const ComparisonSession& session, DiffSettings& settings)
    : MergeViewModel(session, settings, Environment {})
{
}

MergeViewModel::~MergeViewModel()
{
    loadTask_.cancel();
    gitContextTask_.cancel();
    finishSideDocuments();
    // The editor kept for this model reads the controller and the payload: it goes before them.
    if (MergeSplitView* split = splitView())
        split->releaseDocuments();
    delete findChild<QObject*>(QStringLiteral("MergeSplitEditor.cache"), Qt::FindDirectChildrenOnly);
}

MergeSplitView* MergeViewModel::splitView() const
{
    return static_cast<MergeSplitView*>(splitView_.data());
}

void MergeViewModel::setSplitView(MergeSplitView* view)
{
    splitView_ = view;
}

// --- inputs ----------------------------------------------------------------------------------------

QString MergeViewModel::outputFileName() const
{
    return QFileInfo(outputPath_).fileName();
}

std::optional<QString> MergeViewModel::outputFolderName() const
{
    const QString folder = QFileInfo(QFileInfo(outputPath_).path()).fileName();
    if (folder.isEmpty() || folder == QStringLiteral("/"))
        return std::nullopt;
    return folder;
}

QString MergeViewModel::localSideTitle() const
{
    if (gitContext_) {
        if (auto caption = gitContext_->localCaption())
            return *caption;
    }
    return tr("Local");
}

QString MergeViewModel::remoteSideTitle() const
{
    if (gitContext_) {
        if (auto caption = gitContext_->incomingCaption())
            return *caption;
    }
    return tr("Remote");
}

std::int64_t MergeViewModel::maxRowCount() const
{
    std::int64_t rows = 0;
    if (payload_)
        rows = payload_->blocksRowCount();
    if (controller_)
        rows = std::max(rows, controller_->rowCount());
    return rows;
}

void MergeViewModel::setSoftWrap(bool wrap)
{
    assign(softWrap_, wrap);
}

void MergeViewModel::setViewMode(DiffViewMode mode)
{
    SideLayout wanted = wantedLayout();
    if (wanted.mode == mode)
        return;
    wanted.mode = mode;
    requestLayout(std::move(wanted));
}

// --- loading ---------------------------------------------------------------------------------------

void MergeViewModel::start()
{
    hasStarted_ = true;
    startMonitoring();
    load();
    lookForInterruptedSaves();
}

void MergeViewModel::load()
{
    // A save that is writing the result ends first: its outcome belongs to the merge it wrote.
    finishSaving();
    loadTask_.cancel();
    assign(state_, State::loading());
    assign(isDirty_, false);
    assign(isCleanSaved_, false);
    assign(externalChanges_, QList<QString> {});
    assign(overriddenFolds_, std::set<std::int64_t> {});
    // The output is no input: a re-run (a reload, an input that changed, another rule) reads the
    // inputs again and keeps what the merge knows of the output. Another program's write to it
    // since is still a change that a save asks about before writing over it.
    if (!std::exchange(tookOutputSnapshot_, true))
        outputSnapshot_ = outputOnDisk();

    MergeLoadInput input;
    input.base = basePath_;
    input.local = localPath_;
    input.remote = remotePath_;
    input.algorithm = algorithm_;
    input.options.whitespace = whitespace_;
    input.options.slider = DiffOptions::SliderMode::blankLines;
    input.options.maxInputBytes = comparisonDecodingLimit;
    input.labels = labels_;
    input.languages = environment_.languages;
    // The load makes the folds and, at the first load, settles their default from the setting; the
    // side panes it leaves without a closed fold get their whole documents with the rest of it.
    input.folding.context = settings_.collapseContext();
    // A change of the arrangement or the folds still waiting for its documents is what the panes
    // of the new load show.
    const SideLayout wanted = wantedLayout();
    if (didResolveCollapse_)
        input.folding.collapse = wanted.collapse;
    input.folding.collapseDefault = settings_.collapseUnchanged();
    input.fluidSides = wanted.mode == DiffViewMode::fluid;
    assign(showsProgress_,
        sizeOrZero(basePath_) + sizeOrZero(localPath_) + sizeOrZero(remotePath_) > progressThreshold);
    loadClock_.start();
    // The work gets values only; a superseded or closed load's outcome is never delivered.
    loadTask_.start([input](const CancelFlag&) { return MergeLoad::build(input); },
        [this](MergeLoadOutcome outcome) {
            qCInfo(TAVLON_LOG("MergeViewModel")).noquote()
                << QStringLiteral("Loaded merge %1 in %2 ms")
                       .arg(outputFileName())
                       .arg(double(loadClock_.nsecsElapsed()) / 1e6, 0, 'f', 1);
            apply(std::move(outcome));
        });
    refreshGitContext();
}

double MergeViewModel::lineHeightFor(const QFont& font) const
{
    return std::ceil(std::max(QFontMetricsF(font).lineSpacing(), font.pointSizeF() * 1.3));
}

void MergeViewModel::apply(LoadOutcome outcome)
{
    assign(showsProgress_, false);
    if (outcome.kind.kind() != State::Kind::ready) {
        assign(state_, outcome.kind);
        return;
    }
    if (!outcome.payload) {
        assign(state_, State::failed(QStringLiteral("Merge produced no result")));
        return;
    }
    // The controller about to go holds the inputs a running save reads, and the sides' texts
    // whose whole documents a search may be having made.
    finishSaving();
    finishSideDocuments();
    // A hit's reveal waiting for its fold names a row of the merge that goes.
    deferredRowReveal_.reset();
    MergePayload& payload = *outcome.payload;
    MergeResultController::Inputs inputs;
    // The controller holds the segments from here on (a copy of hundreds of thousands is no small
    // part of the turn that shows the merge).
    inputs.segments = std::move(payload.segments);
    inputs.encoding = payload.local.encoding;
    inputs.hadBOM = payload.local.hadBOM;
    inputs.base = std::move(payload.base);
    inputs.baseExcerpt = std::move(payload.baseExcerpt);
    inputs.local = std::move(payload.local);
    inputs.remote = std::move(payload.remote);
    inputs.labels = labels_;
    inputs.defaultEnding = payload.defaultEnding;
    inputs.rendered = std::move(payload.rendered);
    inputs.prepared = std::exchange(payload.prepared, std::nullopt);
    // The editor of the previous load reads the controller about to go: it lets go first (the
    // editor builds a new one for the new generation).
    if (MergeSplitView* split = splitView())
        split->releaseDocuments();
    sideHighlighter_.reset();
    if (controller_)
        controller_->detachView();
    controller_ = std::make_unique<MergeResultController>(std::move(inputs));
    QPointer<MergeViewModel> self(this);
    controller_->onCountsChanged = [self] {
        if (self)
            self->countsDidChange(true);
    };
    payload_ = std::move(outcome.payload);
    sideHighlighter_ = std::make_shared<MergeSideInlineHighlighter>(
        whitespace_, controller_->texts(), payload_->localToBase, payload_->remoteToBase, &payload_->sideModel);

    assign(language_, payload_->language);
    assign(isSyntaxSuppressedForSize_, payload_->syntaxSuppressedForSize);
    if (!didResolveWrap_) {
        didResolveWrap_ = true;
        switch (settings_.wrapDefault()) {
        case WrapDefault::always:
            assign(softWrap_, true);
            break;
        case WrapDefault::never:
            assign(softWrap_, false);
            break;
        case WrapDefault::prose:
            assign(softWrap_, !language_ || environment_.languages.prose(*language_));
            break;
        }
        Q_EMIT changed();
    }
    decisionOrder_ = controller_->decisionIDs();
    conflictOrder_ = controller_->conflictIDs();
    assign(conflictCount_, payload_->conflictCount);
    assign(decisionCount_, payload_->decisionCount);
    assign(additionCount_, payload_->additionCount);
    assign(changeCount_, payload_->changeCount);
    assign(unresolvedCount_, controller_->unresolvedCount());
    assign(currentDecisionID_, std::optional<std::int64_t> {});
    assign(currentDecisionNumber_, std::optional<std::int64_t> {});
    rebuildFolds(payload);
    ++modelGeneration_;
    Q_EMIT modelGenerationChanged();
    assign(state_, State::ready());
    scheduleSearchRefresh();
    if (!decisionOrder_.empty())
        setCurrentDecision(decisionOrder_.front());
    qCInfo(TAVLON_LOG("MergeViewModel")).noquote()
        << QStringLiteral("Merge ready: %1 decision(s), %2 conflict(s), %3 unresolved")
               .arg(decisionCount_)
               .arg(conflictCount_)
               .arg(unresolvedCount_);
}

void MergeViewModel::countsDidChange(bool userEdit)
{
    if (!controller_)
        return;
    assign(unresolvedCount_, controller_->unresolvedCount());
    if (userEdit) {
        changedWhileSaving_ = changedWhileSaving_ || saving_.isRunning();
        assign(isDirty_, true);
        assign(isCleanSaved_, false);
    }
    if (currentDecisionID_) {
        const auto found = std::find(decisionOrder_.begin(), decisionOrder_.end(), *currentDecisionID_);
        assign(currentDecisionNumber_,
            found == decisionOrder_.end()
                ? std::optional<std::int64_t> {}
                : std::optional<std::int64_t>(found - decisionOrder_.begin() + 1));
    }
    // Counts that did not change still moved the result (resolution kinds, dirtiness of a text).
    Q_EMIT changed();
    scheduleSearchRefresh();
}

void MergeViewModel::close()
{
    // The save reads the controller's inputs, and whoever waits on it hears how it ended.
    finishSaving();
    finishSideDocuments();
    pendingLayout_.reset();
    deferredRowReveal_.reset();
    Q_EMIT closing();
    if (MergeSplitView* split = splitView())
        split->releaseDocuments();
    sideHighlighter_.reset();
    loadTask_.cancel();
    gitContextTask_.cancel();
    historyLocationTask_.cancel();
    isPreparingHistoryLocation_ = false;
    historyLocationWaiters_.clear();
    if (monitor_) {
        monitor_->stop();
        monitor_.reset();
    }
    if (controller_)
        controller_->detachView();
    controller_.reset();
    payload_.reset();
    folds_ = MergeFolds::empty();
    assign(state_, State::loading());
}

void MergeViewModel::refreshLanguage()
{
    if (!isReady() || isDirty_ || isSyntaxSuppressedForSize_)
        return;
    std::optional<SyntaxLanguage> detected
        = environment_.languages.language(QFileInfo(localPath_).fileName(), std::nullopt);
    if (!detected)
        detected = environment_.languages.language(QFileInfo(remotePath_).fileName(), std::nullopt);
    if (detected == language_)
        return;
    // Extensions as detection reads them: a hidden file's leading dot is none.
    if (!detected && BuiltInLanguages::pathExtension(localPath_).isEmpty()
        && BuiltInLanguages::pathExtension(remotePath_).isEmpty())
        return;
    assign(externalChanges_, QList<QString> {});
    if (monitor_)
        monitor_->rebaseline();
    load();
}

// --- watching --------------------------------------------------------------------------------------

void MergeViewModel::startMonitoring()
{
    if (monitor_)
        return;
    QList<QUrl> urls;
    for (const QString& path : { basePath_, localPath_, remotePath_ })
        urls.append(QUrl::fromLocalFile(path));
    QPointer<MergeViewModel> self(this);
    monitor_ = std::make_unique<FileChangeMonitor>(urls,
        QList<FileChangeMonitor::PollNotification> { FileChangeMonitor::PollNotification::applicationDidBecomeActive },
        [self](const QList<QUrl>& changed) {
            if (!self)
                return;
            QList<QString> paths;
            for (const QUrl& url : changed)
                paths.append(url.toLocalFile());
            self->inputsChanged(paths);
        });
    monitor_->start();
}

void MergeViewModel::inputsChanged(const QList<QString>& paths)
{
    // Nothing decided and nothing saved since the load: re-run at once. After a save the re-run
    // would show an unresolved merge in place of the one just written, which the next save would
    // then write over it; the window offers the reload instead. A save asked for and not ended yet
    // counts as one: its outcome is not known here.
    if (!isDirty_ && !isCleanSaved_ && !saving_.isBusy()) {
        qCInfo(TAVLON_LOG("MergeViewModel")) << "Re-running merge after an external change";
        assign(externalChanges_, QList<QString> {});
        if (monitor_)
            monitor_->rebaseline();
        load();
        return;
    }
    QList<QString> reported = externalChanges_;
    for (const QString& path : paths) {
        if (!reported.contains(path))
            reported.append(path);
    }
    // Inputs only, in the order base, local, remote.
    QList<QString> pending;
    for (const QString& input : { basePath_, localPath_, remotePath_ }) {
        if (reported.contains(input) && !pending.contains(input))
            pending.append(input);
    }
    assign(externalChanges_, pending);
}

QString MergeViewModel::externalChangeMessage() const
{
    QStringList names;
    for (const QString& path : externalChanges_) {
        if (path == basePath_)
            names.append(QStringLiteral("The base file"));
        else if (path == localPath_)
            names.append(gitContext_ ? gitContext_->localCaption().value_or(QStringLiteral("Local")) : QStringLiteral("Local"));
        else if (path == remotePath_)
            names.append(
                gitContext_ ? gitContext_->incomingCaption().value_or(QStringLiteral("Remote")) : QStringLiteral("Remote"));
    }
    QString subject;
    switch (names.size()) {
    case 0:
        subject = QStringLiteral("A file");
        break;
    case 1:
        subject = names[0];
        break;
    case 2:
        subject = names[0] + QStringLiteral(" and ") + names[1];
        break;
    default:
        subject = names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(", and ") + names[2];
        break;
    }
    return subject
        + QStringLiteral(" changed on disk. Reloading re-runs the merge from the new files and discards the decisions "
                         "you've made.");
}

void MergeViewModel::reloadAfterExternalChange()
{
    assign(externalChanges_, QList<QString> {});
    if (monitor_)
        monitor_->rebaseline();
    load();
}

void MergeViewModel::dismissExternalChanges()
{
    assign(externalChanges_, QList<QString> {});
}

// --- options ---------------------------------------------------------------------------------------

template <typename T> void MergeViewModel::setRecomputingOption(T MergeViewModel::*option, T value)
{
    const T old = this->*option;
    assign(this->*option, value);
    if (isAdjustingOptions_ || value == old)
        return;
    QPointer<MergeViewModel> self(this);
    requestRecompute([self, option, old] {
        if (!self)
            return;
        self->isAdjustingOptions_ = true;
        self->assign(self.data()->*option, old);
        self->isAdjustingOptions_ = false;
    });
}

void MergeViewModel::setWhitespace(DiffOptions::Whitespace whitespace)
{
    setRecomputingOption(&MergeViewModel::whitespace_, whitespace);
}

void MergeViewModel::setAlgorithm(DiffEngine::Algorithm algorithm)
{
    setRecomputingOption(&MergeViewModel::algorithm_, algorithm);
}

void MergeViewModel::requestRecompute(std::function<void()> revert)
{
    if (isDirty_) {
        pendingRevert_ = std::move(revert);
        assign(pendingRecompute_, true);
        return;
    }
    load();
}

void MergeViewModel::confirmRecompute()
{
    pendingRevert_ = nullptr;
    assign(pendingRecompute_, false);
    load();
}

void MergeViewModel::cancelRecompute()
{
    assign(pendingRecompute_, false);
    const std::function<void()> revert = std::exchange(pendingRevert_, nullptr);
    if (revert)
        revert();
}

// --- git context -----------------------------------------------------------------------------------

void MergeViewModel::refreshGitContext()
{
    // A merge from git's merge tool is marked as one just after its tab opened, and opening the
    // tab shows the merge and loads it at once: ask once the opening has finished.
    QMetaObject::invokeMethod(this, &MergeViewModel::lookUpGitContext, Qt::QueuedConnection);
}

void MergeViewModel::lookUpGitContext()
{
    const bool fromJob = environment_.isJobMerge ? environment_.isJobMerge(session_.id) : false;
    if (!fromJob) {
        gitContextTask_.cancel();
        assign(gitContext_, std::optional<MergeGitContext> {});
        return;
    }
    const QString output = outputPath_;
    const QString program = environment_.gitProgram;
    gitContextTask_.start([output, program](const CancelFlag&) { return MergeGitContext::load(output, program); },
        [this](std::optional<MergeGitContext> context) { assign(gitContext_, context); });
}

void MergeViewModel::prepareHistoryLocation(std::function<void()> finished)
{
    if (didPrepareHistoryLocation_) {
        if (finished)
            finished();
        return;
    }
    if (finished)
        historyLocationWaiters_.push_back(std::move(finished));
    if (isPreparingHistoryLocation_)
        return;
    isPreparingHistoryLocation_ = true;
    const QString output = outputPath_;
    historyLocationTask_.start([output](const CancelFlag&) { return GitFileLocation::resolve(output); },
        [this](std::optional<GitFileLocation> location) {
            isPreparingHistoryLocation_ = false;
            didPrepareHistoryLocation_ = true;
            assign(historyLocation_, location);
            for (const std::function<void()>& waiter : std::exchange(historyLocationWaiters_, {}))
                waiter();
        });
}

} // namespace tavlon
