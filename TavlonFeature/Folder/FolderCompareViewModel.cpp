/*
 * Runs a folder scan and turns its events into the rows and counts that listeners read. start()
 * obtains a stream whose wake-ups reach takeEvents(), which passes each event to handle().
 * Resolved statuses only queue in pending_; the flush timer's tick, or the end of the scan, moves
 * them into tree_, and rebuildRows() then derives the rows from it. scanNumber_ ties each wake-up
 * to the scan it came from, so stopping or restarting makes late ones harmless. Filter, search and
 * sort work on the tree already held, while a change of the exclusions needs a new scan.
 */
#include "Folder/FolderCompareViewModel.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include "Folder/FolderScanner.h"
#include "Reveal/FileReveal.h"
#include "Reveal/SystemWorkspace.h"
#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "Support/Log.h"

namespace tavlon {
namespace {

// Avoids a doubled slash when the root ends in one: "/" and "a" give "/a", "/x" and "a" give
// "/x/a". An empty relative path means the root itself.
QString below(const QString& root, const QString& relative)
{
    if (relative.isEmpty())
        return root;
    return root.endsWith(u'/') ? root + relative : root + QLatin1Char('/') + relative;
}

} // namespace

FolderCompareViewModel::FolderCompareViewModel(ComparisonSession session, std::optional<bool> isExternal,
    std::optional<IgnoreRuleSet> ignoreRules, SessionStore& store, QObject* parent)
    : QObject(parent)
    , session_(std::move(session))
    , fixedIgnore_(std::move(ignoreRules))
    , initialSessionStore_(store)
{
    std::tie(leftRoot_, rightRoot_) = session_.request.sideURLs();
    givenExternal_ = isExternal;
    // The default source; setScanSource() has to replace it before start() to affect that scan.
    scanSource_ = [](const QString& left, const QString& right, const IgnoreRuleSet& rules) {
        return FolderScanner(left, right, rules).scan();
    };
    flushTimer_ = new QTimer(this);
    // Single-shot, because tick() decides after each run whether another is needed.
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(flushIntervalMilliseconds);
    flushTimer_->setTimerType(Qt::PreciseTimer);
    connect(flushTimer_, &QTimer::timeout, this, &FolderCompareViewModel::tick);
}

// Ends the stream while the other members still exist; left to member order, it would outlive
// those declared after it, such as scanSource_.
FolderCompareViewModel::~FolderCompareViewModel() { stream_.reset(); }

bool FolderCompareViewModel::hasFlushTask() const { return flushTimer_->isActive(); }

double FolderCompareViewModel::progress() const
{
    if (totalPairs_ <= 0)
        return 1.0;
    return static_cast<double>(resolvedCount_) / static_cast<double>(totalPairs_);
}

// Looked up on each call rather than kept, so a session now held by another store is followed
// there. When no store holds it, the one given at construction serves.
SessionStore& FolderCompareViewModel::store() const
{
    SessionStore* holding = SessionStore::storeHoldingSession(session_.id);
    return holding ? *holding : initialSessionStore_;
}

void FolderCompareViewModel::setFilter(FolderFilter filter)
{
    if (filter_ == filter)
        return;
    // Assigned before the rebuild, which reads filter_. Listeners to this signal therefore still
    // see the old rows.
    assign(filter_, filter, Field::filter);
    rebuildRows();
}

void FolderCompareViewModel::setSearchText(const QString& text)
{
    if (searchText_ == text)
        return;
    assign(searchText_, text, Field::searchText);
    rebuildRows();
}

void FolderCompareViewModel::setSort(const FolderSort& sort)
{
    if (sort_ == sort)
        return;
    assign(sort_, sort, Field::sort);
    rebuildRows();
}

void FolderCompareViewModel::setApplyExclusions(bool apply)
{
    if (applyExclusions_ == apply)
        return;
    assign(applyExclusions_, apply, Field::applyExclusions);
    // The rules are an input of the scan itself, so the present tree can't be refiltered to match.
    rescan();
}

// Switched-off exclusions win even over rules fixed at construction; the settings come last and
// are read afresh for each scan.
IgnoreRuleSet FolderCompareViewModel::rulesForScan() const
{
    if (!applyExclusions_)
        return IgnoreRuleSet::minimal();
    if (fixedIgnore_)
        return *fixedIgnore_;
    return IgnoreRuleSet::fromDefaults(UserDefaults::standard());
}

void FolderCompareViewModel::start()
{
    // A finished scan keeps its stream, so this holds until stopScan() resets it.
    if (stream_)
        return;
    setState(State {State::Kind::loading, {}});
    setScanning(true);
    const quint64 scan = ++scanNumber_;
    stream_ = scanSource_(leftRoot_, rightRoot_, rulesForScan());
    // The handler carries its own scan's number, which takeEvents() compares with the current one.
    stream_->setReadyHandler(this, [self = QPointer(this), scan]() {
        if (self)
            self->takeEvents(scan);
    });
    startFlushTimer();
}

void FolderCompareViewModel::takeEvents(quint64 scan)
{
    // A wake-up of a scan that was stopped meanwhile finds nothing to take.
    if (scan != scanNumber_ || !stream_)
        return;
    for (const ScanEvent& event : stream_->take()) {
        // Handling an event emits signals, and a listener may call rescan(). That raises the
        // number twice, say from 1 to 3, and the rest of this batch must not reach the new scan's
        // tree.
        if (scan != scanNumber_)
            return; // a handler stopped this scan
        handle(event);
    }
}

void FolderCompareViewModel::handle(const ScanEvent& event)
{
    if (const auto* tree = std::get_if<ScanEvent::Tree>(&event.value)) {
        tree_ = std::make_unique<FolderDiffTree>(tree->root);
        emit changed(Field::tree);
        assign(totalPairs_, tree->totalPairs, Field::totalPairs);
        assign(resolvedCount_, 0, Field::resolvedCount);
        assign(excludedCount_, tree->excluded, Field::excludedCount);
        rebuildRows();
        if (!tree->root.children.isEmpty()) {
            setState(State {State::Kind::ready, {}});
            // With no pairs to resolve, scanning counts as over here, without waiting for the
            // finishing event.
            setScanning(totalPairs_ > 0);
        } else {
            setState(State {State::Kind::empty, {}});
            setScanning(false);
        }
    } else if (const auto* resolved = std::get_if<ScanEvent::Resolved>(&event.value)) {
        // Only queued: the tree, the rows and resolvedCount_ stay as they are until the next
        // flush.
        pending_.emplace_back(resolved->path, resolved->status);
        emit changed(Field::pending);
    } else if (const auto* failed = std::get_if<ScanEvent::Failed>(&event.value)) {
        setState(State {State::Kind::failed, failed->message});
        setScanning(false);
    } else if (std::holds_alternative<ScanEvent::Finished>(event.value)) {
        // The order matters: the last statuses must be in the tree before the single-change test
        // reads its totals, and that test must run before the history step, which skips a session
        // that was drilled into.
        flushPending();
        setScanning(false);
        autoDrillIfSingleChange();
        recordHistoryIfNeeded();
    }
    // Progress counts are ignored: resolvedCount counts what the tree took.
}

void FolderCompareViewModel::startFlushTimer()
{
    flushTimer_->stop();
    flushTimer_->start();
}

void FolderCompareViewModel::tick()
{
    if (!pending_.empty())
        flushPending();
    // Re-armed after the work, so ticks come 0.1 s apart however long a tick took.
    if (isScanning_ || !pending_.empty())
        flushTimer_->start();
}

void FolderCompareViewModel::flushPending()
{
    // Statuses that arrive before there is a tree stay queued.
    if (!tree_ || pending_.empty())
        return;
    for (const auto& [path, status] : pending_)
        tree_->setStatus(status, path);
    // Taken before the queue is cleared. With 5 already resolved and 3 queued, resolvedCount_
    // becomes 8.
    const int applied = static_cast<int>(pending_.size());
    pending_.clear();
    emit changed(Field::pending);
    assign(resolvedCount_, resolvedCount_ + applied, Field::resolvedCount);
    // Once per batch, after all statuses are set and before rebuildRows(), which copies the root's
    // roll-up into summary_.
    tree_->recomputeRollups();
    rebuildRows();
}

void FolderCompareViewModel::rebuildRows()
{
    if (!tree_) {
        assign(rows_, QList<FolderRow>(), Field::rows);
        assign(summary_, RollupCounts {}, Field::summary);
    } else {
        QList<FolderRow> rows = tree_->rows(filter_, searchText_, sort_);
        for (FolderRow& row : rows)
            row = FolderDiffTree::compact(std::move(row));
        assign(rows_, std::move(rows), Field::rows);
        assign(summary_, tree_->root().rollup, Field::summary);
    }
    // Rises on every rebuild, even when the rows came out equal and assign() announced nothing.
    ++rebuildGeneration_;
    emit changed(Field::rebuildGeneration);
}

// didAutoDrill_ and didRecordHistory_ are deliberately not reset here, so a second scan neither
// drills nor records again.
void FolderCompareViewModel::rescan()
{
    stopScan();
    tree_.reset();
    emit changed(Field::tree);
    assign(rows_, QList<FolderRow>(), Field::rows);
    assign(summary_, RollupCounts {}, Field::summary);
    assign(resolvedCount_, 0, Field::resolvedCount);
    assign(totalPairs_, 0, Field::totalPairs);
    assign(excludedCount_, 0, Field::excludedCount);
    start();
}

void FolderCompareViewModel::stopScan()
{
    // Raised first, so that a wake-up already under way no longer matches.
    ++scanNumber_;
    stream_.reset(); // cancels the scan
    flushTimer_->stop();
    pending_.clear();
    emit changed(Field::pending);
    setScanning(false);
}

bool FolderCompareViewModel::canOpenPair(const FolderRow& row)
{
    return !row.isDirectory && row.status == FolderEntryStatus::modified;
}

bool FolderCompareViewModel::isOneSided(const FolderRow& row)
{
    return row.status == FolderEntryStatus::onlyLeft || row.status == FolderEntryStatus::onlyRight;
}

QString FolderCompareViewModel::leftURL(const FolderRow& row) const
{
    // A side's own path wins over the shared one: with root "/l", relativePath "new/b" and
    // leftRelativePath "old/b", the result is "/l/old/b".
    return below(leftRoot_, row.leftRelativePath.isEmpty() ? row.relativePath : row.leftRelativePath);
}

QString FolderCompareViewModel::rightURL(const FolderRow& row) const
{
    return below(rightRoot_, row.rightRelativePath.isEmpty() ? row.relativePath : row.rightRelativePath);
}

QString FolderCompareViewModel::url(const FolderRow& row) const
{
    return row.status == FolderEntryStatus::onlyRight ? rightURL(row) : leftURL(row);
}

void FolderCompareViewModel::openPair(const FolderRow& row)
{
    if (!canOpenPair(row))
        return;
    store().open(ComparisonRequest::fileDiff(leftURL(row), rightURL(row)), ComparisonLabels {}, false);
}

bool FolderCompareViewModel::isExternal() const
{
    // Asked when it matters, not when the model is made: the window makes it as the session is
    // shown, and the job that opened the session marks it external only after that.
    return givenExternal_.value_or(store().isExternalFolderSession(session_.id));
}

void FolderCompareViewModel::reveal(const FolderRow& row)
{
    // Without a workspace set through setWorkspace(), the shared system one is used.
    Workspace& workspace = workspace_ ? *workspace_ : static_cast<Workspace&>(SystemWorkspace::shared());
    FileReveal::revealInFinder(workspace, QUrl::fromLocalFile(url(row)));
}

void FolderCompareViewModel::autoDrillIfSingleChange()
{
    if (didAutoDrill_ || !tree_ || !isExternal())
        return;
    const RollupCounts& totals = tree_->totals();
    // Exactly one modified file and nothing else: 1 modified with 1 added keeps the folder view.
    if (totals.modified != 1 || totals.added != 0 || totals.removed != 0 || totals.errors != 0)
        return;
    const QStringList modified = tree_->modifiedFilePaths();
    if (modified.isEmpty())
        return;
    const FolderNode* node = tree_->node(modified.front());
    if (!node)
        return;
    // Set before the session is replaced, so the history step that follows in handle() doesn't
    // record the folder pair as well.
    assign(didAutoDrill_, true, Field::didAutoDrill);
    // Built as a row so that leftURL() and rightURL() can apply each side's own path.
    const FolderRow row(*node, std::nullopt);
    const ComparisonRequest request = ComparisonRequest::fileDiff(leftURL(row), rightURL(row));
    qCInfo(TAVLON_LOG("FolderCompareViewModel")).noquote()
        << QStringLiteral("External dir diff has a single changed file (%1); opening it directly").arg(row.relativePath);
    const ComparisonLabels labels = session_.labels;
    store().replace(session_.id, request, labels, SideOrigins::userNamed());
    // The folder session is gone now, so this finds the store the model was made with.
    store().rememberExternal(request, labels);
}

// Reached only when a scan finishes, so a failed or stopped one records nothing.
void FolderCompareViewModel::recordHistoryIfNeeded()
{
    if (!isExternal() || didAutoDrill_ || didRecordHistory_)
        return;
    assign(didRecordHistory_, true, Field::didRecordHistory);
    store().rememberExternal(session_.request, session_.labels);
}

} // namespace tavlon
