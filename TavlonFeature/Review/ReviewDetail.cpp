// The detail comparisons of the changes (one cached two-file model per change) and the texts the
// review's search reads.
#include "Review/ReviewDetail.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtCore/QThreadPool>

#include "Comparison/FileDiffViewModel.h"
#include "Git/GitPathBytes.h"
#include "Review/PairsReviewScanner.h"
#include "Review/ReviewOutline.h"
#include "Sessions/ComparisonSession.h"
#include "Support/FilePaths.h"
#include "Support/PrivateFiles.h"
#include "TextFile.h"
#include "Support/WorkPool.h"

namespace tavlon {

namespace {

// The largest side the search reads.
constexpr qint64 searchTextLimit = 8 * 1024 * 1024;
// This is 64 times searchTextLimit, so the limit given to readRegularFile() is the one that
// decides which files the search reads.
constexpr std::int64_t textFileLimit = 512LL * 1024 * 1024;

} // namespace

ReviewDetail::ReviewDetail(Host host, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
{
}

ReviewDetail::~ReviewDetail() = default;

// --- Detail models -------------------------------------------------------------------------------------

// The scan writes a side whose path is also a folder of the listed changes (a file that became a
// folder) under a numbered name beside it: "nginx.conf" as "nginx (2).conf", "Makefile" as
// "Makefile (2)". Detection reads the name the path has, so that the side takes the language a
// comparison of the file itself gives. A pairs review's files are the user's own, named as they are.
LanguageDetection ReviewDetail::detailLanguages(const GitFileChange& change) const
{
    LanguageDetection languages = LanguageDetection::standard();
    if (host_.isPairsReview)
        return languages;
    const auto nameOf = [](const QString& path) {
        const QString shown = GitPathBytes::displayed(path);
        return shown.mid(shown.lastIndexOf(QLatin1Char('/')) + 1);
    };
    // Maps a side's name on disk to the name its path has, such as "nginx (2).conf" to
    // "nginx.conf". Only names that differ go in, so a change without a numbered side gets the
    // standard detection untouched.
    QHash<QString, QString> pathNames;
    const auto pair = [&](const QString& written, const QString& path) {
        const QString writtenName = QFileInfo(written).fileName();
        const QString pathName = nameOf(path);
        if (!writtenName.isEmpty() && !pathName.isEmpty() && writtenName != pathName)
            pathNames.insert(writtenName, pathName);
    };
    // The left side of a rename stands for the old path. Without an old path both sides stand for
    // the same one.
    pair(change.leftURL, change.oldPath.value_or(change.path));
    pair(change.rightURL, change.path);
    if (pathNames.isEmpty())
        return languages;
    // The capture moves the standard function out before the assignment puts the wrapper in its
    // place. The map is captured by value because the wrapper is used after this call has
    // returned. A name the map lacks is passed on as it is.
    languages.detect = [detect = std::move(languages.detect), pathNames](
                           const QString& fileName, const std::optional<QString>& firstLine) {
        return detect(pathNames.value(fileName, fileName), firstLine);
    };
    return languages;
}

std::shared_ptr<FileDiffViewModel> ReviewDetail::detailModel(const GitFileChange& change)
{
    const QString id = change.id();
    // The lookup goes by id alone. A change with the same id but other sides still gets the old
    // comparison until dropDetailModelsWithOtherSides() has removed it.
    if (const auto found = detailModels_.constFind(id); found != detailModels_.constEnd())
        return *found;
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(change.leftURL, change.rightURL);
    session.labels = detailLabels();
    session.origins = detailOrigins(change);
    auto model = std::make_shared<FileDiffViewModel>(session, *host_.settings, host_.reviewSessionID, detailLanguages(change));
    model->setHistoryLocation(detailHistoryLocation(change));
    model->setBlameSources(detailBlameSources());
    // "Open Changeset" of a blamed line opens that commit as a review of its own.
    QPointer<ReviewDetail> self(this);
    // The model is shared and can outlive this object, so the callback holds a guarded pointer and
    // does nothing once the detail is gone.
    model->onOpenCommit = [self](const GitCommit& commit) {
        if (self)
            self->host_.openChangeset(commit);
    };
    // The three maps are keyed by the same ids and are filled before the signal, so a slot that
    // reads them finds them in step. −1 marks a change that is not among the files the hits
    // number.
    detailSearchFiles_.insert(id, indexInHitFiles(id).value_or(-1));
    detailModels_.insert(id, model);
    detailChanges_.insert(id, change);
    emit changed(Field::detailModels);
    return model;
}

ComparisonLabels ReviewDetail::detailLabels() const
{
    // Each side falls back on its own: a manifest with only a left caption gives that caption
    // beside the session's right one.
    const ComparisonLabels manifest = host_.manifestLabels();
    return ComparisonLabels::make(manifest.left ? manifest.left : host_.sessionLabels.left,
        manifest.right ? manifest.right : host_.sessionLabels.right, std::nullopt);
}

SideOrigins ReviewDetail::detailOrigins(const GitFileChange& change) const
{
    if (!host_.isPairsReview) {
        // The side a file does not have (an added or untracked file's old side, a deleted file's
        // new side) is an empty stand-in, not a file of the user's.
        const bool noOldSide = change.status == GitChangeStatus::added || change.status == GitChangeStatus::untracked;
        return { noOldSide ? SideOrigin::placeholder : SideOrigin::materialized,
            change.status == GitChangeStatus::deleted ? SideOrigin::placeholder : SideOrigin::materialized };
    }
    // A side the pair lacks points at the scanner's placeholder file. Both paths are standardized
    // before they are compared, so that two spellings of one path still match.
    const QString placeholder = standardizedPath(PairsReviewScanner::emptyPlaceholderPath());
    return { standardizedPath(change.leftURL) == placeholder ? SideOrigin::placeholder : SideOrigin::snapshot,
        standardizedPath(change.rightURL) == placeholder ? SideOrigin::placeholder : SideOrigin::userNamed };
}

std::optional<GitFileLocation> ReviewDetail::detailHistoryLocation(const GitFileChange& change) const
{
    if (host_.isPairsReview)
        return std::nullopt;
    return GitFileLocation { host_.repository, change.path };
}

FileDiffViewModel::SideBlameSources ReviewDetail::detailBlameSources() const
{
    using Source = FileDiffViewModel::BlameSource;
    if (host_.isPairsReview)
        return { Source::automatic(), Source::automatic() };
    const GitDiffScope scope = host_.scope();
    switch (scope.kind) {
    case GitDiffScope::Kind::vsRef: return { Source::ofRevision(scope.ref), Source::workingTree() };
    case GitDiffScope::Kind::workingTree:
        return { Source::ofRevision(QStringLiteral("HEAD")), Source::workingTree() };
    // The right side of a staged comparison is the index, which is neither a revision nor the
    // working tree, so it has no blame source.
    case GitDiffScope::Kind::staged: return { Source::ofRevision(QStringLiteral("HEAD")), Source::unavailable() };
    case GitDiffScope::Kind::range: return { Source::ofRevision(scope.base), Source::ofRevision(scope.head) };
    }
    return {};
}

void ReviewDetail::dropDetailModelsExcept(const std::function<bool(const QString& id)>& keep)
{
    // A comparison with unsaved edits is never dropped: closing the tab asks about it.
    const qsizetype before = detailModels_.size();
    // The models go first, because the two removals below keep just the entries whose model is
    // still there.
    detailModels_.removeIf(
        [&keep](const auto& entry) { return !keep(entry.key()) && !entry.value()->hasUnsavedEdits(); });
    detailSearchFiles_.removeIf([this](const auto& entry) { return !detailModels_.contains(entry.key()); });
    detailChanges_.removeIf([this](const auto& entry) { return !detailModels_.contains(entry.key()); });
    // Entries are only removed here, never added, so an equal size means that nothing changed and
    // no signal is due.
    if (detailModels_.size() != before)
        emit changed(Field::detailModels);
}

void ReviewDetail::dropDetailModelsWithOtherSides(const QList<GitFileChange>& changes)
{
    QSet<QString> moved;
    for (const GitFileChange& change : changes) {
        const auto made = detailChanges_.constFind(change.id());
        if (made == detailChanges_.constEnd())
            continue;
        // The status counts even when both paths are the same, because detailOrigins() derives
        // from it: when an added file becomes a modified one, its left side turns from placeholder
        // to materialized, which a cached comparison would not show.
        if (made->leftURL != change.leftURL || made->rightURL != change.rightURL || made->status != change.status)
            moved.insert(change.id());
    }
    // Everything outside `moved` is kept, including comparisons whose change is not in the given
    // list; dropping those is not this method's task.
    if (!moved.isEmpty())
        dropDetailModelsExcept([&moved](const QString& id) { return !moved.contains(id); });
}

QList<std::shared_ptr<CachedFileModel>> ReviewDetail::modelsWithUnsavedEdits() const
{
    QList<std::shared_ptr<CachedFileModel>> dirty;
    QSet<QString> listed;
    for (const GitFileChange& change : host_.changes()) {
        const QString id = change.id();
        // Recorded for every listed change, whether it has a comparison or not, so that the second
        // pass cannot add a comparison the first one has already appended.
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

void ReviewDetail::reloadRevised(const QSet<QString>& ids)
{
    for (const QString& id : ids) {
        if (const auto model = detailModels_.value(id); model && !model->hasUnsavedEdits())
            model->reloadFromDisk();
        // Removed even when the comparison keeps its edits and is not reloaded. loadSearchTexts()
        // reads just the ids without an entry, so this removal is what makes the next call read
        // the file again.
        searchFileText_.remove(id);
    }
}

void ReviewDetail::refreshSyntaxLanguages()
{
    for (const auto& model : std::as_const(detailModels_))
        model->refreshLanguage();
}

bool ReviewDetail::tearDownModels()
{
    // Clearing the map only releases this object's share of each model. The explicit tear-down
    // also reaches models that someone else still holds.
    for (const auto& model : std::as_const(detailModels_))
        model->tearDown();
    const bool had = !detailModels_.isEmpty();
    detailModels_.clear();
    detailChanges_.clear();
    detailSearchFiles_.clear();
    return had;
}

// --- Search texts ------------------------------------------------------------------------------------

std::optional<int> ReviewDetail::indexInSearchFiles(const QString& id) const
{
    const auto found = searchFilePositions_.constFind(id);
    if (found == searchFilePositions_.constEnd())
        return std::nullopt;
    return *found;
}

void ReviewDetail::keepSearchTextsOf(const QSet<QString>& ids)
{
    searchFileText_.removeIf([&ids](const auto& entry) { return !ids.contains(entry.key()); });
}

std::optional<int> ReviewDetail::indexInHitFiles(const QString& id) const
{
    // The same choice as in hitFiles(): until a run's files are adopted, the positions are those
    // of the listed files. The two must agree, since an index from here is used to look up a file
    // there.
    if (!hitFiles_)
        return indexInSearchFiles(id);
    const auto found = hitFilePositions_.constFind(id);
    if (found == hitFilePositions_.constEnd())
        return std::nullopt;
    return *found;
}

void ReviewDetail::updateDetailSearchIndices()
{
    // Overwrites the number of every cached comparison, with −1 for one whose change is no longer
    // among the hit files. The signal follows even if no number changed.
    for (auto it = detailModels_.constBegin(); it != detailModels_.constEnd(); ++it)
        detailSearchFiles_.insert(it.key(), indexInHitFiles(it.key()).value_or(-1));
    emit changed(Field::searchMatches);
}

void ReviewDetail::adoptSearchFiles()
{
    // There is nothing to adopt before searchSources() has recorded a list, and an equal list has
    // the same positions, so the rebuild and its signal are left out.
    if (!readSearchFiles_ || (hitFiles_ && *hitFiles_ == *readSearchFiles_))
        return;
    hitFiles_ = *readSearchFiles_;
    hitFilePositions_.clear();
    hitFilePositions_.reserve(hitFiles_->size());
    for (int i = 0; i < hitFiles_->size(); ++i)
        hitFilePositions_.insert((*hitFiles_)[i].id(), i);
    updateDetailSearchIndices();
}

void ReviewDetail::loadSearchTexts(std::function<void()> done)
{
    // Renumbers the listed files only. Say a run over a, b and c was adopted and the filter now
    // hides a: b moves from 1 to 0 here, while its shown hits stay under 1 until
    // adoptSearchFiles() runs.
    searchFiles_ = host_.visibleChanges();
    searchFilePositions_.clear();
    searchFilePositions_.reserve(searchFiles_.size());
    for (int i = 0; i < searchFiles_.size(); ++i)
        searchFilePositions_.insert(searchFiles_[i].id(), i);
    updateDetailSearchIndices();

    struct Wanted {
        QString id;
        QString left;
        QString right;
    };
    QList<Wanted> wanted;
    for (const GitFileChange& change : std::as_const(searchFiles_)) {
        // Having an entry is what counts, not its content: a file that read as "" is not read
        // again until its entry is removed.
        if (!searchFileText_.contains(change.id()))
            wanted.append({ change.id(), change.leftURL, change.rightURL });
    }
    // With nothing to read, `done` runs at once, before this call returns. Otherwise it runs later
    // from the event loop, so a caller must be ready for both.
    if (wanted.isEmpty()) {
        if (done)
            done();
        return;
    }
    // Its own flag: a search run that is cancelled while it waits still lets the texts arrive.
    const CancelFlag flag = makeCancelFlag();
    QPointer<ReviewDetail> self(this);
    // The worker touches no member. It reads from its own copy of the wanted paths through a
    // static function and merely carries `self` along, which is looked at on the main thread
    // alone.
    workPool()->start([self, flag, wanted, done] {
        QList<std::pair<QString, SearchFileText>> read;
        read.reserve(wanted.size());
        for (const Wanted& each : wanted) {
            if (flag->load())
                break;
            read.append({ each.id, SearchFileText { readSearchText(each.left), readSearchText(each.right) } });
        }
        // Posted to the application object rather than to this one: Qt drops a queued call whose
        // receiver is destroyed, and `done` has to run even then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read, done] {
                if (self) {
                    for (const auto& [id, texts] : read)
                        self->searchFileText_.insert(id, texts);
                }
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

QString ReviewDetail::readSearchText(const QString& path)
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
    // Room for the content plus one line feed per line, so that the loop need not grow the string.
    joined.reserve(file->bytes.size() + file->lines.size());
    for (const LineRecord& record : file->lines) {
        joined.append(file->contentBytes(record));
        joined.push_back('\n');
    }
    // ConvertInitialBom keeps a byte order mark at the start as a character instead of skipping
    // it. Bytes that are not valid UTF-8 become replacement characters and do not make the read
    // fail.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(joined.data(), qsizetype(joined.size())));
}

QList<ReviewDetail::SearchSource> ReviewDetail::searchSources() const
{
    // Records the list this run numbers its files by, in a mutable member because the method is
    // const. The order is searchSources(), then the search, then adoptSearchFiles(), which makes
    // this list the one that counts and reveals use.
    readSearchFiles_ = searchFiles_;
    QList<SearchSource> sources;
    for (int i = 0; i < searchFiles_.size(); ++i) {
        const auto found = searchFileText_.constFind(searchFiles_[i].id());
        // A change whose texts have not arrived is passed over, but the numbers stay positions in
        // searchFiles_: if file 1 is unread, the sources carry 0 and 2.
        if (found == searchFileText_.constEnd())
            continue;
        if (!found->left.isEmpty())
            sources.append({ i, DiffPane::left, QStringLiteral("A"), found->left });
        if (!found->right.isEmpty())
            sources.append({ i, DiffPane::right, QStringLiteral("B"), found->right });
    }
    return sources;
}

void ReviewDetail::revealSearchHit(int file, DiffPane pane, std::int64_t line)
{
    const QList<GitFileChange>& files = hitFiles();
    if (file < 0 || file >= files.size())
        return;
    // Copied rather than referenced, so the change stays valid for the last step even if
    // host_.reveal() leads to the list being replaced.
    const GitFileChange change = files[file];
    if (host_.selectedID() != change.id())
        host_.reveal(change);
    // Makes the comparison if there is none yet. The line is handed over as a request that waits
    // for the load, since the model may not have its content at this point.
    detailModel(change)->revealLineWhenLoaded(line, pane);
}

void ReviewDetail::setSearchResults(bool isPresented, const QHash<int, int>& matchesPerFile)
{
    if (searchPresented_ == isPresented && searchMatches_ == matchesPerFile)
        return;
    searchPresented_ = isPresented;
    searchMatches_ = matchesPerFile;
    emit changed(Field::searchMatches);
}

std::optional<int> ReviewDetail::searchMatchCount(const GitFileChange& change) const
{
    if (!searchPresented_ || searchMatches_.isEmpty())
        return std::nullopt;
    const std::optional<int> index = indexInHitFiles(change.id());
    if (!index)
        return std::nullopt;
    // A file without hits has no entry and reads as 0, which the next line turns into no count at
    // all.
    const int count = searchMatches_.value(*index);
    return count >= 1 ? std::optional(count) : std::nullopt;
}

std::optional<int> ReviewDetail::searchMatchCount(const QString& folder) const
{
    if (!searchPresented_ || searchMatches_.isEmpty())
        return std::nullopt;
    // The slash keeps a folder from matching a sibling that merely starts with its name: "src"
    // takes in "src/a.cpp" but not "src2/a.cpp".
    const QString prefix = folder + QLatin1Char('/');
    int sum = 0;
    const QList<GitFileChange>& files = hitFiles();
    // Sums by file number. With hits {0: 3, 1: 5, 2: 4} over src/a.cpp, doc/b.md and src/c.cpp,
    // "src" gives 3 + 4 = 7. A number outside the hit files has no path to compare and is skipped.
    for (auto it = searchMatches_.constBegin(); it != searchMatches_.constEnd(); ++it) {
        if (it.key() < 0 || it.key() >= files.size())
            continue;
        const QString path = ReviewOutline::outlinePath(files[it.key()]);
        if (path == folder || path.startsWith(prefix))
            sum += it.value();
    }
    return sum >= 1 ? std::optional(sum) : std::nullopt;
}

} // namespace tavlon
