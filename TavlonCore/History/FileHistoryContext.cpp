/*
 * Lists the commits that touched one file, page by page, and writes the file's revisions to a
 * private temporary folder so that they can be compared as ordinary files. Git work for pages and
 * comparisons started from the view goes through runThenDeliver, and its results come back to this
 * object. A page is dropped when a newer load has replaced it; comparisons instead take numbered
 * tickets and are shown in the order they were asked for. Written revisions lie at
 * root/key/commit/name with a location record in the key folder, and the lookup functions at the
 * end read that layout back from a path.
 */
#include "History/FileHistoryContext.h"
#include "Support/BlankTrimming.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <sys/stat.h>

#include "Git/GitCommitLog.h"
#include "Git/GitDiffScope.h"
#include "Git/GitPathBytes.h"
#include "Review/PairsReviewScanner.h"
#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Support/FilePaths.h"
#include "Support/Log.h"
#include "Support/MainThreadDelivery.h"

#include "Git/GitCommit.h"

namespace tavlon {

namespace {

// Makes the path absolute and resolves "." and ".." by text, then drops empty parts: "/a/../b//c"
// gives "b" and "c". The leading slash is lost, so a caller that rebuilds a path must add it
// again.
QStringList standardComponents(const QString& filePath)
{
    return QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Splits at LF, keeping empty pieces; an LF right after a CR belongs to a CR LF pair and does
// not split.
QStringList lfPieces(const QString& text)
{
    // "a\r\nb\nc" gives "a\r\nb" and "c".
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\n') || (i > 0 && text.at(i - 1) == QLatin1Char('\r')))
            continue;
        pieces.append(text.mid(start, i - start));
        start = i + 1;
    }
    // The rest is added even when empty, so text that ends with a splitting LF yields a last empty
    // piece and empty text yields one piece.
    pieces.append(text.mid(start));
    return pieces;
}

// Spaces, tabs and the other Unicode spaces; line breaks stay.
QString trimmedBlanks(const QString& text) { return trimmedOf(text, isHorizontalBlank); }

// lstat describes a link itself, so a link whose target is gone still counts as present, which
// QFile::exists would deny.
bool existsWithoutFollowing(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

FileHistoryContext::FileHistoryContext(GitFileLocation location, Present present, ProcessRunner& runner, QObject* parent)
    : QObject(parent)
    , location_(std::move(location))
    , present_(std::move(present))
    , runner_(&runner)
{
}

FileHistoryContext::~FileHistoryContext()
{
    // Marks a load still under way as no longer wanted; the delivery step reads this flag before
    // it touches any member.
    if (loadFlag_)
        loadFlag_->store(true);
}

void FileHistoryContext::setFilter(const QString& filter)
{
    // An unchanged filter sends no signal, so listeners do not rebuild the list for nothing. The
    // filtering itself happens when filteredCommits() is called.
    if (filter_ == filter)
        return;
    filter_ = filter;
    emit changed();
}

// --- Pages ---------------------------------------------------------------------------------------

void FileHistoryContext::loadIfNeeded()
{
    if (commits_.isEmpty() && !isLoading_ && !errorMessage_)
        loadPage(0);
}

void FileHistoryContext::loadMore()
{
    // The number of commits already held is the offset of the next page, so with 50 held git is
    // asked to skip 50.
    if (!isLoading_ && hasMore_)
        loadPage(int(commits_.size()));
}

void FileHistoryContext::loadPage(int skip)
{
    // Two marks retire the previous load: its flag is set and the generation moves on. Either one
    // makes its delivery return early; the git call itself is not stopped by them.
    if (loadFlag_)
        loadFlag_->store(true);
    const quint64 generation = ++loadGeneration_;
    CancelFlag flag = makeCancelFlag();
    loadFlag_ = flag;
    isLoading_ = true;
    emit changed();
    // The work gets copies of what it needs, so it reads no member while this object may change.
    // The runner is held by pointer and has to outlive the work.
    const GitFileLocation location = location_;
    ProcessRunner* runner = runner_;
    struct Page {
        std::optional<QString> start;
        QList<GitCommit> commits;
    };
    // Later pages start from the commit that the first page resolved. If they followed HEAD, a
    // commit made in between would shift the offsets, and a page would repeat some commits already
    // held.
    const std::optional<QString> pinned = skip > 0 ? startCommit_ : std::nullopt;
    runThenDeliver(
        this,
        [location, runner, skip, pinned]() -> std::expected<Page, QString> {
            const GitCommitLog log(location.repository, *runner);
            // When HEAD cannot be resolved, `start` stays empty and is passed on as it is;
            // fileHistory then reports any failure.
            const std::optional<QString> start = skip > 0 ? pinned : log.resolveCommit(QStringLiteral("HEAD"));
            auto page = log.fileHistory(location.path, GitCommitLog::pageSize, skip, start);
            if (!page) {
                const GitLogError& error = page.error();
                switch (error.kind) {
                case GitLogError::Kind::gitUnavailable: return std::unexpected(QStringLiteral("git could not be run"));
                case GitLogError::Kind::notARepository:
                    return std::unexpected(QStringLiteral("not a git repository"));
                case GitLogError::Kind::gitFailed:
                    return std::unexpected(error.command + QStringLiteral(": ") + error.standardError.trimmed());
                }
            }
            return Page { start, std::move(*page) };
        },
        [this, generation, flag, skip](std::expected<Page, QString> page) {
            // A page that a newer load replaced changes nothing.
            if (flag->load() || generation != loadGeneration_)
                return;
            isLoading_ = false;
            if (!page) {
                qCWarning(TAVLON_LOG("FileHistory")).noquote() << "File history failed:" << page.error();
                // The user sees one general sentence, while the specific cause goes to the log
                // only. Commits from earlier pages stay in the list.
                errorMessage_ = QStringLiteral("Couldn't read this file's history.");
                emit changed();
                return;
            }
            // Kept only from the first page, since that page decides where the whole listing
            // starts.
            if (skip == 0)
                startCommit_ = page->start;
            // Commits that are already listed are left out by their id, so a page that overlaps
            // the list does not show them twice.
            QSet<QString> held;
            held.reserve(commits_.size());
            for (const GitCommit& commit : std::as_const(commits_))
                held.insert(commit.sha);
            for (const GitCommit& commit : std::as_const(page->commits)) {
                if (!held.contains(commit.sha))
                    commits_.append(commit);
            }
            // Judged by the size of the page as git gave it, before known commits are left out. A
            // history that ends exactly at a page boundary therefore costs one more load, which
            // comes back empty and clears this.
            hasMore_ = page->commits.size() >= GitCommitLog::pageSize;
            emit changed();
        });
}

QList<GitCommit> FileHistoryContext::filteredCommits() const
{
    return filterCommits(commits_, filter_);
}

QList<GitCommit> FileHistoryContext::filterCommits(const QList<GitCommit>& commits, const QString& filter)
{
    // Case and outer blanks do not matter: "  Fix " looks for "fix". Subject and author may
    // contain the query anywhere, but a commit id must begin with it.
    const QString query = trimmedBlanks(filter).toLower();
    if (query.isEmpty())
        return commits;
    QList<GitCommit> kept;
    for (const GitCommit& commit : commits) {
        if (commit.subject.toLower().contains(query) || commit.authorName.toLower().contains(query)
            || commit.sha.toLower().startsWith(query))
            kept.append(commit);
    }
    return kept;
}

bool FileHistoryContext::isEmpty() const
{
    // Also true before the first load has begun; a failed load is not an empty history.
    return commits_.isEmpty() && !isLoading_ && !errorMessage_;
}

// --- Comparisons ---------------------------------------------------------------------------------

std::optional<QString> FileHistoryContext::caption(const GitFileLocation& location, const QString& path)
{
    // Only a path laid out like a written revision gets a caption, made of the file name and the
    // first eight digits of the commit, as in "main.cpp (1a2b3c4d)". Another path gets none.
    const std::optional<QString> sha = materializedSHA(path);
    if (!sha)
        return std::nullopt;
    return QStringLiteral("%1 (%2)").arg(location.fileName(), sha->left(8));
}

FileHistoryLoad FileHistoryContext::loadFor(const GitFileLocation& location, const QString& left, SideOrigin leftOrigin,
    const QString& right, SideOrigin rightOrigin, bool inNewTab)
{
    return { ComparisonRequest::fileDiff(left, right),
        ComparisonLabels::make(caption(location, left), caption(location, right)), SideOrigins { leftOrigin, rightOrigin },
        inNewTab };
}

void FileHistoryContext::showRevision(const GitCommit& commit, Side side, const Comparison& comparison, bool inNewTab)
{
    // The ticket is taken before the work starts, so it records the order of the requests and not
    // the order in which git finishes.
    const quint64 ticket = nextPresentation_++;
    runThenDeliver(
        this, [location = location_, runner = runner_, sha = commit.sha] { return materialize(location, sha, *runner); },
        [this, ticket, side, comparison, inNewTab](std::optional<QString> revision) {
            // Stays empty when the revision could not be written. It is settled all the same,
            // because a ticket that never settles would hold back every later one.
            std::optional<FileHistoryLoad> load;
            // The revision takes the place of the chosen side; the other side keeps its path and
            // origin from the comparison on screen.
            if (revision && side == Side::b)
                load = loadFor(
                    location_, comparison.left, comparison.origins.left, *revision, SideOrigin::materialized, inNewTab);
            else if (revision)
                load = loadFor(
                    location_, *revision, SideOrigin::materialized, comparison.right, comparison.origins.right, inNewTab);
            settlePresentation(ticket, std::move(load));
        });
}

std::optional<FileHistoryLoad> FileHistoryContext::compareWithPrevious(const GitCommit& commit, bool inNewTab) const
{
    return compareWithPrevious(location_, commit, inNewTab, *runner_);
}

std::optional<FileHistoryLoad> FileHistoryContext::compareWithPrevious(
    const GitFileLocation& location, const GitCommit& commit, bool inNewTab, ProcessRunner& runner)
{
    const std::optional<QString> revision = materialize(location, commit.sha, runner);
    if (!revision)
        return std::nullopt;
    // Stays empty for a commit without a parent and also when the parent's revision cannot be
    // written, for instance because the file is not in that commit. Both cases compare against the
    // empty placeholder, so the whole file shows as added.
    std::optional<QString> previous;
    if (const std::optional<QString> parent = commit.firstParent())
        previous = materialize(location, *parent, runner);
    const QString placeholder = PairsReviewScanner::emptyPlaceholderPath();
    const QString left = previous.value_or(placeholder);
    // The origin follows from the path actually used, with both paths standardized so that two
    // spellings of the placeholder still match.
    const SideOrigin leftOrigin
        = standardizedPath(left) == standardizedPath(placeholder) ? SideOrigin::placeholder : SideOrigin::materialized;
    return loadFor(location, left, leftOrigin, *revision, SideOrigin::materialized, inNewTab);
}

void FileHistoryContext::presentCompareWithPrevious(const GitCommit& commit, bool inNewTab)
{
    // Same ticket order as showRevision(); the static overload runs in the work step because it
    // needs no member of this object.
    const quint64 ticket = nextPresentation_++;
    runThenDeliver(
        this,
        [location = location_, runner = runner_, commit, inNewTab] {
            return compareWithPrevious(location, commit, inNewTab, *runner);
        },
        [this, ticket](std::optional<FileHistoryLoad> load) { settlePresentation(ticket, std::move(load)); });
}

void FileHistoryContext::openChangeset(const GitCommit& commit)
{
    // A commit without a parent is compared with git's empty tree, so all its files appear as
    // added.
    const QString base = commit.firstParent().value_or(QString::fromLatin1(GitCommit::emptyTreeSHA));
    // Nothing has to be written out here, yet the request still takes a ticket: it waits for
    // earlier comparisons that are not ready instead of overtaking them.
    settlePresentation(nextPresentation_++,
        FileHistoryLoad { ComparisonRequest::gitChanges(location_.repository, GitDiffScope::range(base, commit.sha)),
            ComparisonLabels {}, SideOrigins::userNamed(), true });
}

void FileHistoryContext::settlePresentation(quint64 ticket, std::optional<FileHistoryLoad> load)
{
    // Results wait here until their turn. If ticket 3 is due and 4 settles first, the loop does
    // not run; once 3 settles, it shows 3 and then 4.
    settledPresentations_.emplace(ticket, std::move(load));
    const QPointer<FileHistoryContext> self(this);
    while (!settledPresentations_.empty() && settledPresentations_.begin()->first == presented_) {
        // The entry is taken out and the counter advanced before the callback runs, because the
        // callback may ask for another comparison and enter this function again, or destroy this
        // object.
        const std::optional<FileHistoryLoad> next = std::move(settledPresentations_.begin()->second);
        settledPresentations_.erase(settledPresentations_.begin());
        ++presented_;
        // A failed comparison uses up its turn without showing anything.
        if (next && present_)
            present_(*next);
        if (!self) // the host let this history go while it showed the comparison
            return;
    }
}

// --- Written-out revisions -----------------------------------------------------------------------

QString FileHistoryContext::revisionRoot()
{
    // Without a private folder the result is an empty string, which revisionFolder() passes on and
    // its callers test for.
    const auto folder = ApplicationFolders::privateTemporaryDirectory();
    if (!folder)
        return {};
    return *folder + QLatin1Char('/') + QLatin1String(rootFolderName);
}

QString FileHistoryContext::folderKey(const GitFileLocation& location)
{
    // Trailing slashes are dropped so that "/a/b" and "/a/b/" share one key; a lone "/" stays. The
    // separator added below keeps the two parts apart, so "/a" with "bc" and "/ab" with "c" hash
    // different bytes.
    QString repository = location.repository;
    while (repository.size() > 1 && repository.endsWith(QLatin1Char('/')))
        repository.chop(1);
    // The path by its own bytes: two names that differ only in bytes that are not UTF-8 are two files.
    return folderKey((repository + QChar(0x1F)).toUtf8() + GitPathBytes::encode(location.path));
}

QString FileHistoryContext::folderKey(const QByteArray& text)
{
    // Multiplies by 33 and adds each byte, wrapping at 64 bits: "a" gives 5381 * 33 + 97 = 177670,
    // written as "2b606". The key names folders on disk, so changing this arithmetic would orphan
    // revisions already written.
    quint64 hash = 5381;
    // The cast to quint8 matters for bytes of 128 and above, which a signed char would turn into
    // huge numbers on some platforms only.
    for (const char byte : text)
        hash = hash * 33 + quint64(quint8(byte));
    return QString::number(hash, 16);
}

QString FileHistoryContext::revisionFolder() const
{
    return revisionFolder(location_);
}

QString FileHistoryContext::revisionFolder(const GitFileLocation& location)
{
    const QString root = revisionRoot();
    if (root.isEmpty())
        return {};
    // Ends with a slash; callers append the commit id or the record's name directly.
    return root + QLatin1Char('/') + folderKey(location) + QLatin1Char('/');
}

std::optional<QString> FileHistoryContext::materialize(const QString& sha) const
{
    return materialize(location_, sha, *runner_);
}

std::optional<QString> FileHistoryContext::materialize(
    const GitFileLocation& location, const QString& sha, ProcessRunner& runner)
{
    const QString folder = revisionFolder(location);
    if (folder.isEmpty()) {
        qCWarning(TAVLON_LOG("FileHistory")).noquote()
            << QStringLiteral("Couldn't materialize %1: the private temporary folder is not available").arg(sha);
        return std::nullopt;
    }
    // The commit id names a folder: only a plain id may.
    if (sha.isEmpty() || sha.contains(QLatin1Char('/')) || sha == QLatin1String(".") || sha == QLatin1String("..")) {
        qCWarning(TAVLON_LOG("FileHistory")).noquote()
            << QStringLiteral("Couldn't materialize %1: not a commit id").arg(sha);
        return std::nullopt;
    }
    // materializedSHA() counts these components from the end, so the two must change together.
    const QString target = folder + sha + QLatin1Char('/') + location.fileName();
    // A commit's content never changes, so a revision already in place is returned without running
    // git.
    if (existsWithoutFollowing(target))
        return target;
    if (auto made = ApplicationFolders::makePrivatePath(folder + sha); !made) {
        qCWarning(TAVLON_LOG("FileHistory")).noquote()
            << QStringLiteral("Couldn't materialize %1: %2").arg(sha, made.error());
        return std::nullopt;
    }
    // Written beside the target and renamed into place: a revision file is complete or absent.
    const QString partial = folder + sha + QStringLiteral("/.partial-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-') + location.fileName();
    // The random part of the partial name keeps two simultaneous writes of the same revision from
    // sharing a file.
    const auto written = GitCommitLog(location.repository, runner).fileContents(sha, location.path, partial);
    if (!written) {
        // The partial file goes first, since rmdir removes only an empty folder.
        QFile::remove(partial);
        QDir().rmdir(folder + sha); // only when nothing else is in it
        const GitFileContentsError& error = written.error();
        const QString reason = error.kind == GitFileContentsError::Kind::fileSystem
            ? error.path + QStringLiteral(": ") + error.reason
            : error.gitError.standardError.trimmed();
        qCWarning(TAVLON_LOG("FileHistory")).noquote() << QStringLiteral("Couldn't materialize %1: %2").arg(sha, reason);
        return std::nullopt;
    }
    // Set before the rename, so the file never appears under its final name with other
    // permissions.
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // POSIX rename replaces an existing target in one step, so if another call put the same
    // revision there meanwhile, this one still succeeds. QFile::rename would refuse.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        qCWarning(TAVLON_LOG("FileHistory")).noquote()
            << QStringLiteral("Couldn't materialize %1: the revision could not be put in place").arg(sha);
        return std::nullopt;
    }
    // Comes last and reports nothing back: the revision is usable even when its record could not
    // be written.
    writeLocationFileIfMissing(location);
    return target;
}

void FileHistoryContext::writeLocationFileIfMissing() const
{
    writeLocationFileIfMissing(location_);
}

void FileHistoryContext::writeLocationFileIfMissing(const GitFileLocation& location)
{
    const QString folder = revisionFolder(location);
    if (folder.isEmpty())
        return;
    // One record serves all revisions of the file, since it lies in the key folder above the
    // commit folders. It is written once and then left alone.
    const QString record = folder + QStringLiteral("location.txt");
    if (existsWithoutFollowing(record))
        return;
    QString repository = location.repository;
    while (repository.size() > 1 && repository.endsWith(QLatin1Char('/')))
        repository.chop(1);
    // A name with a line break of its own (git allows one) would be read back as another file's
    // location, and a CR right before a line's LF joins the two: such a record is not written, so
    // the revision names no location rather than a wrong one.
    const auto fitsOneLine = [](const QString& line) {
        return !line.contains(QLatin1Char('\n')) && !line.endsWith(QLatin1Char('\r'));
    };
    if (!fitsOneLine(repository) || !fitsOneLine(location.path))
        return;
    // The path by its own bytes, as git named it, also where they are not UTF-8.
    (void)writeFileAtomically(record, (repository + QLatin1Char('\n')).toUtf8() + GitPathBytes::encode(location.path) + '\n');
}

std::optional<QString> FileHistoryContext::materializedSHA(const QString& filePath)
{
    if (filePath.isEmpty())
        return std::nullopt;
    // From the end, the components are file name, commit id, key and root folder, hence at least
    // four. Only the text of the path is examined, so neither the file nor the private root needs
    // to exist.
    const QStringList components = standardComponents(filePath);
    const qsizetype count = components.size();
    if (count < 4 || components.at(count - 4) != QLatin1String(rootFolderName))
        return std::nullopt;
    const QString& candidate = components.at(count - 2);
    if (!GitCommit::isFullSHA(candidate))
        return std::nullopt;
    return candidate;
}

std::optional<GitFileLocation> FileHistoryContext::locationOfMaterialized(const QString& filePath)
{
    // Only records under our own private root are trusted: a folder of that name elsewhere (in
    // the temporary folder every user shares) could carry anyone's record.
    const QString root = revisionRoot();
    if (root.isEmpty() || !materializedSHA(filePath))
        return std::nullopt;
    // Cleaned before the comparison, so ".." cannot lead out of the root behind a matching prefix.
    // The added slash keeps a sibling folder whose name merely begins with the root's name from
    // matching.
    const QString standard = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    if (!standard.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return readLocationRecord(filePath);
}

std::optional<GitFileLocation> FileHistoryContext::readLocationRecord(const QString& filePath)
{
    if (!materializedSHA(filePath))
        return std::nullopt;
    const QStringList components = standardComponents(filePath);
    // Dropping the file name and the commit id leaves the key folder, where the record lies.
    const QString revisionFolder = QLatin1Char('/') + components.mid(0, components.size() - 2).join(QLatin1Char('/'));
    QFile record(QDir(revisionFolder).filePath(QStringLiteral("location.txt")));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 KiB are read. The record "/r\nsrc/a.c\n" splits into "/r", "src/a.c" and a last
    // empty piece, so two pieces are the least accepted and further ones are ignored.
    const QStringList pieces = lfPieces(GitPathBytes::decode(record.read(64 * 1024)));
    if (pieces.size() < 2 || pieces.at(0).isEmpty() || pieces.at(1).isEmpty())
        return std::nullopt;
    return GitFileLocation { pieces.at(0), pieces.at(1) };
}

} // namespace tavlon
