// The detail comparisons of the changes (one cached two-file model per change) and the texts the
// review's search reads.
#include "Review/GitReviewViewModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringDecoder>
#include <QtCore/QThreadPool>

#include "Comparison/FileDiffViewModel.h"
#include "Review/PairsReviewScanner.h"
#include "Support/FilePaths.h"
#include "Support/PrivateFiles.h"
#include "TextFile.h"

namespace tavlon {

namespace {

// The largest side the search reads.
constexpr qint64 searchTextLimit = 8 * 1024 * 1024;
// 512 MiB, 64 times the limit handed to the read in readSearchText, so for search texts the
// smaller read limit is the one that matters.
constexpr std::int64_t textFileLimit = 512LL * 1024 * 1024;

} // namespace

// --- Detail models -------------------------------------------------------------------------------------

std::shared_ptr<FileDiffViewModel> GitReviewViewModel::cachedDetailModel(const QString& id) const
{
    // A lookup only: the result is null until detailModel has built the comparison for this id.
    return detailModels_.value(id);
}

// Get-or-create, keyed by the change's id. A second call with the same id returns the same
// instance, so edits held in that model survive selecting another change and coming back.
std::shared_ptr<FileDiffViewModel> GitReviewViewModel::detailModel(const GitFileChange& change)
{
    const QString id = change.id();
    if (const auto found = detailModels_.constFind(id); found != detailModels_.constEnd())
        return *found;
    ComparisonSession session;
    // Each comparison gets a session id of its own; the review's id is passed separately to the
    // model's constructor.
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(change.leftURL, change.rightURL);
    session.labels = detailLabels();
    session.origins = detailOrigins(change);
    auto model = std::make_shared<FileDiffViewModel>(session, settings_, session_.id, LanguageDetection::standard());
    model->setHistoryLocation(detailHistoryLocation(change));
    model->setBlameSources(detailBlameSources());
    // "Open Changeset" of a blamed line opens that commit as a review of its own.
    QPointer<GitReviewViewModel> self(this);
    // The model is handed out as a shared pointer and may outlive this view model, so the callback
    // holds a QPointer, which turns null on destruction, rather than a raw this.
    model->onOpenCommit = [self](const GitCommit& commit) {
        if (self)
            self->openChangeset(commit);
    };
    // Both maps are filled before the signal, so a listener that reacts at once finds the model
    // and its search index. A change outside the searched files gets -1.
    detailSearchFiles_.insert(id, indexInSearchFiles(id).value_or(-1));
    detailModels_.insert(id, model);
    emit changed(Field::detailModels);
    return model;
}

ComparisonLabels GitReviewViewModel::detailLabels() const
{
    // The choice is made per side: a manifest that labels only the left keeps its left label and
    // takes the right one from the session.
    return ComparisonLabels::make(manifestLabels_.left ? manifestLabels_.left : session_.labels.left,
        manifestLabels_.right ? manifestLabels_.right : session_.labels.right, std::nullopt);
}

SideOrigins GitReviewViewModel::detailOrigins(const GitFileChange& change) const
{
    if (!isPairsReview())
        return { SideOrigin::materialized, SideOrigin::materialized };
    // Both the placeholder and the sides are standardized, because the match is a plain string
    // comparison. A pair whose left side is the placeholder and whose right is a real file yields
    // placeholder and userNamed.
    const QString placeholder = standardizedPath(PairsReviewScanner::emptyPlaceholderPath());
    return { standardizedPath(change.leftURL) == placeholder ? SideOrigin::placeholder : SideOrigin::snapshot,
        standardizedPath(change.rightURL) == placeholder ? SideOrigin::placeholder : SideOrigin::userNamed };
}

std::optional<GitFileLocation> GitReviewViewModel::detailHistoryLocation(const GitFileChange& change) const
{
    // The files of a pairs review are not tied to a path in repo_, so there is no history to point
    // at.
    if (isPairsReview())
        return std::nullopt;
    return GitFileLocation { repo_, change.path };
}

FileDiffViewModel::SideBlameSources GitReviewViewModel::detailBlameSources() const
{
    using Source = FileDiffViewModel::BlameSource;
    if (isPairsReview())
        return { Source::automatic(), Source::automatic() };
    switch (scope_.kind) {
    case GitDiffScope::Kind::vsRef: return { Source::ofRevision(scope_.ref), Source::workingTree() };
    case GitDiffScope::Kind::workingTree:
        return { Source::ofRevision(QStringLiteral("HEAD")), Source::workingTree() };
    // The right side is the index, which is neither a commit nor the working tree, so it has no
    // blame source.
    case GitDiffScope::Kind::staged: return { Source::ofRevision(QStringLiteral("HEAD")), Source::unavailable() };
    case GitDiffScope::Kind::range: return { Source::ofRevision(scope_.base), Source::ofRevision(scope_.head) };
    }
    // Reached only if kind holds none of the values handled above.
    return {};
}

void GitReviewViewModel::dropDetailModelsExcept(const std::function<bool(const QString& id)>& keep)
{
    // A comparison with unsaved edits is never dropped: closing the tab asks about it.
    const qsizetype before = detailModels_.size();
    // An entry goes only when keep rejects it and it has no unsaved edits, so models may remain
    // that the caller did not ask to keep.
    detailModels_.removeIf(
        [&keep](const auto& entry) { return !keep(entry.key()) && !entry.value()->hasUnsavedEdits(); });
    // Must follow the removal above: it drops the index of each id that no longer has a model,
    // keeping the two maps in step.
    detailSearchFiles_.removeIf([this](const auto& entry) { return !detailModels_.contains(entry.key()); });
    // Entries are only removed here, so an unchanged size means nothing happened and no signal is
    // due.
    if (detailModels_.size() != before)
        emit changed(Field::detailModels);
}

QList<std::shared_ptr<CachedFileModel>> GitReviewViewModel::modelsWithUnsavedEdits() const
{
    QList<std::shared_ptr<CachedFileModel>> dirty;
    QSet<QString> listed;
    for (const GitFileChange& change : changes_) {
        const QString id = change.id();
        // Recorded even when the change has no model or no edits; the second pass relies on this
        // set to avoid adding a dirty model twice.
        listed.insert(id);
        if (const auto model = detailModels_.value(id); model && model->hasUnsavedEdits())
            dirty.append(model);
    }
    // Comparisons whose change is no longer listed but which still hold edits.
    for (auto it = detailModels_.constBegin(); it != detailModels_.constEnd(); ++it) {
        if (!listed.contains(it.key()) && it.value()->hasUnsavedEdits())
            dirty.append(it.value());
    }
    return dirty;
}

void GitReviewViewModel::refreshSyntaxLanguages()
{
    for (const auto& model : std::as_const(detailModels_))
        model->refreshLanguage();
    for (const auto& model : std::as_const(browsedModels_))
        model->refreshLanguage();
}

void GitReviewViewModel::resetDetailModels()
{
    // Other holders may keep a shared pointer after the maps are cleared, so each model is torn
    // down explicitly first. Unsaved edits are not checked here, unlike in dropDetailModelsExcept;
    // a caller that cares must settle them beforehand.
    for (const auto& model : std::as_const(detailModels_))
        model->tearDown();
    for (const auto& model : std::as_const(browsedModels_))
        model->tearDown();
    // Taken before the clear. Dropping browsed models alone sends no signal.
    const bool had = !detailModels_.isEmpty();
    detailModels_.clear();
    detailSearchFiles_.clear();
    browsedModels_.clear();
    if (had)
        emit changed(Field::detailModels);
}

// --- Search texts ------------------------------------------------------------------------------------

std::optional<int> GitReviewViewModel::indexInSearchFiles(const QString& id) const
{
    const auto found = searchFilePositions_.constFind(id);
    if (found == searchFilePositions_.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<int> GitReviewViewModel::searchFileIndex(const GitFileChange& change) const
{
    return indexInSearchFiles(change.id());
}

int GitReviewViewModel::detailSearchFile(const QString& id) const
{
    // -1 covers two cases: no model is cached for the id, or its change is not among the searched
    // files.
    return detailSearchFiles_.value(id, -1);
}

void GitReviewViewModel::updateDetailSearchIndices()
{
    // Recomputes the index of every cached model, since a new file list can shift positions. The
    // loop walks one map and writes to the other, so its iterators stay valid.
    for (auto it = detailModels_.constBegin(); it != detailModels_.constEnd(); ++it)
        detailSearchFiles_.insert(it.key(), indexInSearchFiles(it.key()).value_or(-1));
    emit changed(Field::searchMatches);
}

void GitReviewViewModel::loadSearchTexts(std::function<void()> done)
{
    // A snapshot: search indices everywhere in this class refer to positions in this list, not to
    // the current visible changes, until the next call replaces it.
    searchFiles_ = visibleChanges();
    searchFilePositions_.clear();
    searchFilePositions_.reserve(searchFiles_.size());
    for (int i = 0; i < searchFiles_.size(); ++i)
        searchFilePositions_.insert(searchFiles_[i].id(), i);
    // Needs the rebuilt positions, so it cannot move above the loop.
    updateDetailSearchIndices();

    // Plain copies of what the worker needs, so the pool thread never touches the view model's
    // members.
    struct Wanted {
        QString id;
        QString left;
        QString right;
    };
    QList<Wanted> wanted;
    for (const GitFileChange& change : std::as_const(searchFiles_)) {
        // Texts are cached by id; only files without an entry are read. With 10 visible files and
        // 7 cached, 3 are read.
        if (!searchFileText_.contains(change.id()))
            wanted.append({ change.id(), change.leftURL, change.rightURL });
    }
    if (wanted.isEmpty()) {
        // With nothing to read, done runs synchronously, before this method returns; otherwise it
        // runs later from the event loop. Callers must cope with both.
        if (done)
            done();
        return;
    }
    // Its own flag: a search run that is cancelled while it waits still lets the texts arrive.
    const CancelFlag flag = makeCancelFlag();
    QPointer<GitReviewViewModel> self(this);
    QThreadPool::globalInstance()->start([self, flag, wanted, done] {
        QList<std::pair<QString, SearchFileText>> read;
        read.reserve(wanted.size());
        for (const Wanted& each : wanted) {
            if (flag->load())
                break;
            read.append({ each.id, SearchFileText { readSearchText(each.left), readSearchText(each.right) } });
        }
        // Posted to the application object, so the results are stored on its thread and the call
        // is delivered even if the view model has gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read, done] {
                if (self) {
                    for (const auto& [id, texts] : read)
                        self->searchFileText_.insert(id, texts);
                }
                // Called even when self is null, so the callback must guard whatever it captured.
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

// Runs on a pool thread and uses no member state. Failure gives an empty string, which
// searchSources skips just like an empty file.
QString GitReviewViewModel::readSearchText(const QString& path)
{
    // Regular files only: a FIFO or a device named by a manifest reads as nothing and never
    // blocks the reading.
    auto bytes = readRegularFile(path, searchTextLimit);
    if (!bytes)
        return {};
    auto file = TextFile::fromData(std::string(bytes->constData(), std::size_t(bytes->size())), textFileLimit);
    if (!file)
        return {};
    std::string joined;
    joined.reserve(file->bytes.size() + file->lines.size());
    for (const LineRecord& record : file->lines) {
        // One '\n' follows each record, including a last line that had none, so the text's line
        // numbers line up with the file's records whatever line endings it uses.
        joined.append(file->contentBytes(record));
        joined.push_back('\n');
    }
    // ConvertInitialBom keeps a leading byte order mark as a character instead of dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(joined.data(), qsizetype(joined.size())));
}

QList<GitReviewViewModel::SearchSource> GitReviewViewModel::searchSources() const
{
    // A file contributes up to two sources, both carrying its position in searchFiles_, the same
    // index revealSearchHit takes. Files whose texts have not arrived are left out.
    QList<SearchSource> sources;
    for (int i = 0; i < searchFiles_.size(); ++i) {
        const auto found = searchFileText_.constFind(searchFiles_[i].id());
        if (found == searchFileText_.constEnd())
            continue;
        if (!found->left.isEmpty())
            sources.append({ i, DiffPane::left, QStringLiteral("A"), found->left });
        if (!found->right.isEmpty())
            sources.append({ i, DiffPane::right, QStringLiteral("B"), found->right });
    }
    return sources;
}

void GitReviewViewModel::revealSearchHit(int file, DiffPane pane, std::int64_t line)
{
    if (file < 0 || file >= searchFiles_.size())
        return;
    // Copied, so the change stays valid if reveal leads to searchFiles_ being replaced.
    const GitFileChange change = searchFiles_[file];
    if (selectedID_ != change.id())
        reveal(change);
    // Builds the comparison if it is not cached yet, so a hit in a file never opened works too.
    detailModel(change)->revealLineWhenLoaded(line, pane);
}

void GitReviewViewModel::setSearchResults(bool isPresented, const QHash<int, int>& matchesPerFile)
{
    // Unchanged results send no signal, sparing listeners a needless refresh.
    if (searchPresented_ == isPresented && searchMatches_ == matchesPerFile)
        return;
    searchPresented_ = isPresented;
    searchMatches_ = matchesPerFile;
    emit changed(Field::searchMatches);
}

std::optional<int> GitReviewViewModel::searchMatchCount(const GitFileChange& change) const
{
    if (!searchPresented_ || searchMatches_.isEmpty())
        return std::nullopt;
    const std::optional<int> index = indexInSearchFiles(change.id());
    if (!index)
        return std::nullopt;
    // A file missing from the map reads as 0, which is then reported as no count rather than as
    // zero.
    const int count = searchMatches_.value(*index);
    return count >= 1 ? std::optional(count) : std::nullopt;
}

std::optional<int> GitReviewViewModel::searchMatchCount(const QString& folder) const
{
    if (!searchPresented_ || searchMatches_.isEmpty())
        return std::nullopt;
    // The slash stops a sibling from matching: "src" covers "src/a.cpp" but not "src2/a.cpp".
    const QString prefix = folder + QLatin1Char('/');
    int sum = 0;
    for (auto it = searchMatches_.constBegin(); it != searchMatches_.constEnd(); ++it) {
        // The counts are keyed by index and may stem from an earlier, longer file list.
        if (it.key() < 0 || it.key() >= searchFiles_.size())
            continue;
        const QString path = ReviewOutline::outlinePath(searchFiles_[it.key()]);
        if (path == folder || path.startsWith(prefix))
            sum += it.value();
    }
    // Files with 2 and 3 matches below the folder give 5; a sum of 0 gives no count.
    return sum >= 1 ? std::optional(sum) : std::nullopt;
}

} // namespace tavlon
