/*
 * Compares two folder trees in two phases and reports through an event stream. runScan lists both
 * roots, then Walk pairs the entries of both sides into one ScanNode tree and collects the files
 * and links whose content must still be compared. The tree is pushed first, so that resolvePairs
 * can then report each result by a relative path the tree already holds. Both phases poll the
 * cancel flag taken from the sink, and each path through runScan ends the stream.
 */
#include "Folder/FolderScanner.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Folder/FolderFileName.h"
#include "Folder/GitIgnoreFile.h"
#include "Support/FileContents.h"
#include "Support/Log.h"
#include "Support/WorkPool.h"

namespace tavlon {
namespace {

using Flag = std::atomic<bool>;

enum class EntryKind { directory, symlink, regular, special };

struct RawEntry {
    QByteArray bytes; // the name as the file system has it
    QString name;     // FolderFileName text
    // Also what an entry keeps when its statx fails; it is still listed, and a comparison then
    // looks at the file again.
    EntryKind kind = EntryKind::regular;
    EntryMetadata metadata;
    unsigned mode = 0; // file type bits, for special files
    dev_t device = 0;  // rdev of a device file
};

// One comparison left for the second phase. `relativePath` is the path of the node it belongs to,
// while the side paths are the raw bytes to open.
struct FilePair {
    QString relativePath;
    QByteArray leftPath;
    QByteArray rightPath;
    bool isSymlink = false;
};

// Device and inode identify a folder by whatever path it was reached, which is how the walk
// notices that it has come back to an ancestor.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// `error` holds the errno of the step that failed. When reading stops halfway, `entries` may be
// partly filled while `ok` is false, so check `ok` first.
struct Listing {
    bool ok = false;
    int error = 0;
    FolderIdentity identity;
    std::vector<RawEntry> entries;
};

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    // The slash test keeps the root folder "/" from giving "//name".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString joined(const QString& parent, const QString& name)
{
    // At the top level the parent is empty, so "a.txt" stays "a.txt" and gets no leading slash.
    return parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
}

// One listing, one statx per entry, no link followed (the roots excepted: a link to a folder
// may be given as a root).
Listing listDirectory(const QByteArray& path, bool followLink)
{
    Listing listing;
    // Without followLink, a folder that was replaced by a link after its parent was listed fails
    // to open, and the walk stays inside the tree.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        listing.error = errno;
        return listing;
    }
    struct stat self {};
    // Asking the open descriptor and not the path ties the identity to the very folder being read.
    if (::fstat(fd, &self) == 0)
        listing.identity = {self.st_dev, self.st_ino};
    // On success the DIR owns the descriptor and closedir closes it; only after a failure must it
    // be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        listing.error = errno;
        ::close(fd);
        return listing;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it has to be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            listing.error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        RawEntry raw;
        raw.bytes = QByteArray(name);
        raw.name = FolderFileName::fromBytes(raw.bytes);
        struct statx info {};
        // The name is resolved relative to the open folder, so renaming a parent meanwhile does
        // not matter.
        if (::statx(::dirfd(dir), name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME, &info) == 0) {
            const unsigned type = info.stx_mode & S_IFMT;
            raw.mode = type;
            if (type == S_IFDIR)
                raw.kind = EntryKind::directory;
            else if (type == S_IFLNK)
                raw.kind = EntryKind::symlink;
            else if (type == S_IFREG)
                raw.kind = EntryKind::regular;
            else
                raw.kind = EntryKind::special;
            raw.device = makedev(info.stx_rdev_major, info.stx_rdev_minor);
            // A folder's own size says nothing about its contents, so the metadata default is left
            // in place.
            if (raw.kind != EntryKind::directory)
                raw.metadata.size = static_cast<qint64>(info.stx_size);
            // A file system may not supply this time, and the mask says whether it did. Seconds
            // and nanoseconds are joined as milliseconds: 5 s and 250000000 ns give 5250.
            if (info.stx_mask & STATX_MTIME)
                raw.metadata.modificationDate = QDateTime::fromMSecsSinceEpoch(
                    info.stx_mtime.tv_sec * 1000 + info.stx_mtime.tv_nsec / 1000000, Qt::UTC);
        }
        listing.entries.push_back(std::move(raw));
    }
    ::closedir(dir);
    listing.ok = listing.error == 0;
    return listing;
}

// Reads where a link points without following it. readlink cuts a long target silently, so a
// result that fills the buffer may be incomplete and is read again with a larger one.
std::optional<QByteArray> linkTarget(const QByteArray& path)
{
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(path.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (length < 0)
            return std::nullopt;
        if (length < buffer.size())
            return buffer.left(length);
        // The buffer grows from 256 by fours and reaches 1 << 20 after six steps; a target that
        // fills even that counts as unreadable.
        if (buffer.size() >= 1 << 20)
            return std::nullopt;
        buffer.resize(buffer.size() * 4);
    }
}

int openRegular(const QByteArray& path)
{
    // O_NONBLOCK keeps the open from hanging if the path has become a FIFO, and O_NOFOLLOW refuses
    // a link. The type is then checked on the descriptor, so it holds for the file actually
    // opened.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Settles a pair as cheaply as it can: type and size first, then content only for two non-empty
// files of equal size. The files are examined again here because they may have changed since the
// walk.
FolderEntryStatus compareContents(const FilePair& pair, const Flag& cancelled, FileChunkBuffers& buffers)
{
    struct stat left {};
    struct stat right {};
    const bool leftKnown = ::lstat(pair.leftPath.constData(), &left) == 0 && S_ISREG(left.st_mode);
    const bool rightKnown = ::lstat(pair.rightPath.constData(), &right) == 0 && S_ISREG(right.st_mode);
    if (!leftKnown || !rightKnown)
        return FolderEntryStatus::error;
    if (left.st_size != right.st_size)
        return FolderEntryStatus::modified;
    // The sizes are equal at this point, so both files are empty and neither needs opening.
    if (left.st_size == 0)
        return FolderEntryStatus::identical;
    const int leftFD = openRegular(pair.leftPath);
    const int rightFD = leftFD < 0 ? -1 : openRegular(pair.rightPath);
    // This value stands when either file cannot be opened.
    FolderEntryStatus result = FolderEntryStatus::error;
    if (leftFD >= 0 && rightFD >= 0) {
        switch (compareFileContents(leftFD, rightFD, buffers, [&cancelled] { return cancelled.load(); })) {
        case ContentComparison::same:
            result = FolderEntryStatus::identical;
            break;
        case ContentComparison::different:
            result = FolderEntryStatus::modified;
            break;
        case ContentComparison::unreadable:
            result = FolderEntryStatus::error;
            break;
        case ContentComparison::cancelled:
            // A comparison cut short has no result, so the entry stays unresolved.
            result = FolderEntryStatus::scanning;
            break;
        }
    }
    if (leftFD >= 0)
        ::close(leftFD);
    if (rightFD >= 0)
        ::close(rightFD);
    return result;
}

// Links are compared by the bytes of their targets. Two links that both say "../x" are identical
// even if that leads to different files on each side.
FolderEntryStatus comparePair(const FilePair& pair, const Flag& cancelled, FileChunkBuffers& buffers)
{
    if (!pair.isSymlink)
        return compareContents(pair, cancelled, buffers);
    const auto left = linkTarget(pair.leftPath);
    const auto right = linkTarget(pair.rightPath);
    if (!left || !right)
        return FolderEntryStatus::error;
    return *left == *right ? FolderEntryStatus::identical : FolderEntryStatus::modified;
}

// The first phase: one walk over both trees on the scan's thread.
class Walk {
public:
    // The flag is kept by reference and must outlive the walk.
    Walk(const Flag& cancelled, bool foldCase) : cancelled_(cancelled), foldCase_(foldCase) {}

    std::vector<FilePair> pairs;
    int excluded = 0;

    // The entries of a folder present on both sides; false when either listing failed (or the
    // folder is already on the walk's path), and then no entries.
    bool bothSides(const QByteArray& leftFolder, const QByteArray& rightFolder, const QString& relativePath,
        const QString& leftRelative, const QString& rightRelative, const IgnoreRuleSet& inherited,
        QList<ScanNode>& children, Listing* rootLeft = nullptr, Listing* rootRight = nullptr);

private:
    struct Side {
        const RawEntry* entry = nullptr;
    };

    ScanNode oneSide(const RawEntry& entry, const QByteArray& folder, const QString& relativePath,
        const QString& sideRelative, bool isLeft, const IgnoreRuleSet& inherited);
    ScanNode pairNode(const RawEntry* left, const RawEntry* right, const QByteArray& leftFolder,
        const QByteArray& rightFolder, const QString& parentRelative, const QString& leftParent,
        const QString& rightParent, const IgnoreRuleSet& rules);
    bool excludes(const IgnoreRuleSet& rules, const QString& relativePath, bool isFolder);
    QString key(const QString& name) const;
    bool enter(std::vector<FolderIdentity>& path, const FolderIdentity& identity);

    const Flag& cancelled_;
    bool foldCase_;
    std::vector<FolderIdentity> leftPath_;
    std::vector<FolderIdentity> rightPath_;
};

// Makes the name under which entries of the two sides meet. Composed and decomposed spellings of
// "é" give the same key, and with case folding so do "README" and "readme".
QString Walk::key(const QString& name) const
{
    QString normalized = name.normalized(QString::NormalizationForm_C);
    return foldCase_ ? normalized.toLower() : normalized;
}

// The path holds only the folders between the root and the current one, so a folder is refused
// when it is its own ancestor but not when it was visited in another branch. Every true result
// needs a matching pop_back.
bool Walk::enter(std::vector<FolderIdentity>& path, const FolderIdentity& identity)
{
    if (std::find(path.begin(), path.end(), identity) != path.end())
        return false;
    path.push_back(identity);
    return true;
}

bool Walk::excludes(const IgnoreRuleSet& rules, const QString& relativePath, bool isFolder)
{
    // The caller does not descend into an excluded folder, so it counts once whatever it contains.
    if (!rules.isIgnored(relativePath, isFolder))
        return false;
    // What the built-ins alone leave out (.git, .DS_Store…) is not worth counting.
    if (!IgnoreRuleSet::minimal().isIgnored(relativePath, isFolder))
        ++excluded;
    return true;
}

bool Walk::bothSides(const QByteArray& leftFolder, const QByteArray& rightFolder, const QString& relativePath,
    const QString& leftRelative, const QString& rightRelative, const IgnoreRuleSet& inherited,
    QList<ScanNode>& children, Listing* rootLeft, Listing* rootRight)
{
    // Cancelling is not a listing failure, so this does not mark the folder as an error; runScan
    // discards the unfinished tree.
    if (cancelled_.load())
        return true;
    // Working on a copy limits the rules added here to this folder and those below it.
    IgnoreRuleSet rules = inherited;
    if (rules.respectsGitIgnore()) {
        QStringList lines;
        // The lines of both sides go into one set, left before right, so an entry cannot be
        // ignored on one side and shown on the other. The exclude file is read at the root only.
        for (const QByteArray& folder : {leftFolder, rightFolder}) {
            if (relativePath.isEmpty())
                lines += GitIgnoreFile::readLines(joined(folder, QFile::encodeName(GitIgnoreFile::infoExcludePath())));
            lines += GitIgnoreFile::readLines(joined(folder, QByteArrayLiteral(".gitignore")));
        }
        if (!lines.isEmpty())
            rules = rules.adding(lines, relativePath);
    }
    // The root listings were already made by runScan and are moved out here, so they cannot be
    // used again afterwards.
    Listing leftListing = rootLeft ? std::move(*rootLeft) : listDirectory(leftFolder, false);
    Listing rightListing = rootRight ? std::move(*rootRight) : listDirectory(rightFolder, false);
    // When one side cannot be read, the other side's entries are dropped too; otherwise they would
    // all look as if they existed on that side alone.
    if (!leftListing.ok || !rightListing.ok)
        return false;
    if (!enter(leftPath_, leftListing.identity))
        return false;
    if (!enter(rightPath_, rightListing.identity)) {
        // The left folder was already entered, so it has to be removed to keep both paths
        // balanced.
        leftPath_.pop_back();
        return false;
    }

    // Pair by key; entries of one side that share a key (two spellings of one name in one
    // folder) fall back to their exact names on both sides, so nothing is dropped.
    QHash<QString, qsizetype> leftKeys;
    QHash<QString, qsizetype> rightKeys;
    QSet<QString> shared;
    std::vector<QString> leftKey(leftListing.entries.size());
    std::vector<QString> rightKey(rightListing.entries.size());
    const auto keyAll = [&](const Listing& listing, std::vector<QString>& keys, QHash<QString, qsizetype>& index) {
        for (size_t i = 0; i < listing.entries.size(); ++i) {
            keys[i] = key(listing.entries[i].name);
            // A key seen twice within one side is ambiguous. It is noted in `shared`, which serves
            // both sides, because the index can hold just one entry per key.
            if (index.contains(keys[i]))
                shared.insert(keys[i]);
            index.insert(keys[i], static_cast<qsizetype>(i));
        }
    };
    keyAll(leftListing, leftKey, leftKeys);
    keyAll(rightListing, rightKey, rightKeys);
    // With case folded, take "a.txt" on the left and both "a.txt" and "A.txt" on the right. All
    // three switch to exact names, so the two "a.txt" pair up and "A.txt" is reported as only on
    // the right.
    if (!shared.isEmpty()) {
        const auto rekey = [&](const Listing& listing, std::vector<QString>& keys, QHash<QString, qsizetype>& index) {
            index.clear();
            for (size_t i = 0; i < listing.entries.size(); ++i) {
                // No file name can contain a NUL, so an exact-name key cannot collide with an
                // ordinary one.
                if (shared.contains(keys[i]))
                    keys[i] = QChar(u'\0') + listing.entries[i].name;
                index.insert(keys[i], static_cast<qsizetype>(i));
            }
        };
        rekey(leftListing, leftKey, leftKeys);
        rekey(rightListing, rightKey, rightKeys);
    }

    for (size_t i = 0; i < leftListing.entries.size(); ++i) {
        const RawEntry& left = leftListing.entries[i];
        const qsizetype match = rightKeys.value(leftKey[i], -1);
        const RawEntry* right = match >= 0 ? &rightListing.entries[static_cast<size_t>(match)] : nullptr;
        const QString path = joined(relativePath, left.name);
        // One folder is enough for rules that apply to folders to cover the whole pair.
        const bool isFolder = left.kind == EntryKind::directory || (right && right->kind == EntryKind::directory);
        if (excludes(rules, path, isFolder))
            continue;
        if (right)
            children.push_back(pairNode(&left, right, leftFolder, rightFolder, relativePath, leftRelative, rightRelative, rules));
        else
            children.push_back(oneSide(left, leftFolder, path, joined(leftRelative, left.name), true, rules));
    }
    // Only entries without a partner remain. A pair excluded above is skipped here as well and is
    // not tested again under its right-hand name.
    for (size_t i = 0; i < rightListing.entries.size(); ++i) {
        if (leftKeys.contains(rightKey[i]))
            continue;
        const RawEntry& right = rightListing.entries[i];
        const QString path = joined(relativePath, right.name);
        if (excludes(rules, path, right.kind == EntryKind::directory))
            continue;
        children.push_back(oneSide(right, rightFolder, path, joined(rightRelative, right.name), false, rules));
    }
    // Undoes the two enter calls, so that sibling folders are checked against their real ancestors
    // only.
    leftPath_.pop_back();
    rightPath_.pop_back();
    return true;
}

// Builds the node of an entry found on both sides and settles its status where the kinds alone
// decide it. Two folders are walked through bothSides, while two regular files or two links are
// queued in `pairs`.
ScanNode Walk::pairNode(const RawEntry* left, const RawEntry* right, const QByteArray& leftFolder,
    const QByteArray& rightFolder, const QString& parentRelative, const QString& leftParent,
    const QString& rightParent, const IgnoreRuleSet& rules)
{
    ScanNode node;
    // The shared path uses the left spelling, and each side path keeps its own: "Docs" paired with
    // "docs" is indexed as "Docs", with "docs" as its right path.
    node.relativePath = joined(parentRelative, left->name);
    node.name = FolderFileName::displayed(left->name);
    node.left = left->metadata;
    node.right = right->metadata;
    node.leftRelativePath = joined(leftParent, left->name);
    node.rightRelativePath = joined(rightParent, right->name);
    const QByteArray leftPath = joined(leftFolder, left->bytes);
    const QByteArray rightPath = joined(rightFolder, right->bytes);
    const bool leftFolderKind = left->kind == EntryKind::directory;
    const bool rightFolderKind = right->kind == EntryKind::directory;
    if (leftFolderKind && rightFolderKind) {
        node.isDirectory = true;
        // Folders are not queued in `pairs`, so the second phase reports no status for them;
        // scanning stays unless the walk below fails.
        node.status = FolderEntryStatus::scanning;
        if (!bothSides(leftPath, rightPath, node.relativePath, node.leftRelativePath, node.rightRelativePath, rules,
                node.children))
            node.status = FolderEntryStatus::error;
    } else if (leftFolderKind || rightFolderKind) {
        // A folder against anything else differs by kind, and the folder's contents are not
        // walked.
        node.status = FolderEntryStatus::modified;
    } else if (left->kind == EntryKind::symlink || right->kind == EntryKind::symlink) {
        node.isSymlink = true;
        if (left->kind == right->kind) {
            node.status = FolderEntryStatus::scanning;
            // The target comparison needs the disk, so it is left to the second phase; a link
            // against another kind is already known to differ.
            pairs.push_back({node.relativePath, leftPath, rightPath, true});
        } else {
            node.status = FolderEntryStatus::modified;
        }
    } else if (left->kind == EntryKind::regular && right->kind == EntryKind::regular) {
        node.status = FolderEntryStatus::scanning;
        pairs.push_back({node.relativePath, leftPath, rightPath, false});
    } else {
        // FIFOs, sockets and devices are never opened: the same kind (and device) is identical.
        const bool same = left->kind == right->kind && left->mode == right->mode
            && ((left->mode != S_IFCHR && left->mode != S_IFBLK) || left->device == right->device);
        // Two FIFOs are identical; two character devices are so only if their device numbers
        // match.
        node.status = same ? FolderEntryStatus::identical : FolderEntryStatus::modified;
    }
    return node;
}

// Builds the node of an entry that one side lacks, with everything below it. `relativePath` and
// `sideRelative` already include the entry's name, and descendants get the same side status unless
// they cannot be listed.
ScanNode Walk::oneSide(const RawEntry& entry, const QByteArray& folder, const QString& relativePath,
    const QString& sideRelative, bool isLeft, const IgnoreRuleSet& inherited)
{
    ScanNode node;
    node.relativePath = relativePath;
    node.name = FolderFileName::displayed(entry.name);
    node.isDirectory = entry.kind == EntryKind::directory;
    node.isSymlink = entry.kind == EntryKind::symlink;
    node.status = isLeft ? FolderEntryStatus::onlyLeft : FolderEntryStatus::onlyRight;
    (isLeft ? node.left : node.right) = entry.metadata;
    (isLeft ? node.leftRelativePath : node.rightRelativePath) = sideRelative;
    if (!node.isDirectory)
        return node;
    const QByteArray path = joined(folder, entry.bytes);
    // With no counterpart folder, only this side's .gitignore adds rules here.
    IgnoreRuleSet rules = inherited;
    if (rules.respectsGitIgnore()) {
        const QStringList lines = GitIgnoreFile::readLines(joined(path, QByteArrayLiteral(".gitignore")));
        if (!lines.isEmpty())
            rules = rules.adding(lines, relativePath);
    }
    Listing listing = listDirectory(path, false);
    // This is the path that bothSides also uses, so a loop back to a folder above the one-sided
    // part is found too.
    std::vector<FolderIdentity>& ancestors = isLeft ? leftPath_ : rightPath_;
    // Neither failure leaves anything on the path, so returning without a pop_back is right.
    if (!listing.ok || !enter(ancestors, listing.identity)) {
        node.status = FolderEntryStatus::error;
        return node;
    }
    for (const RawEntry& child : listing.entries) {
        // Leaves the loop and not the method, so that the pop_back below still runs.
        if (cancelled_.load())
            break;
        const QString childPath = joined(relativePath, child.name);
        if (excludes(rules, childPath, child.kind == EntryKind::directory))
            continue;
        node.children.push_back(oneSide(child, path, childPath, joined(sideRelative, child.name), isLeft, rules));
    }
    ancestors.pop_back();
    return node;
}

bool isFolder(const QByteArray& path)
{
    struct stat info {};
    // stat follows links, which is what lets a root be a link to a folder.
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/a/b/" gives "b". The size checks keep "/" whole, where cutting after the slash would leave an
// empty name.
QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

// The second phase: the pairs in list order, at most eight at a time on threads of their own;
// the results are reported from the scan's thread only, as they finish.
int resolvePairs(const std::vector<FilePair>& pairs, ScanEventStream::Sink& sink)
{
    const Flag& cancelled = *sink.cancelFlag();
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<size_t, FolderEntryStatus>> results;
    // Each fetch_add hands out a different index, so no pair is compared twice and the workers
    // need no lock to pick one.
    std::atomic<size_t> nextPair {0};
    const size_t workerCount = std::min<size_t>(FolderScanner::concurrentComparisons, pairs.size());
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    for (size_t w = 0; w < workerCount; ++w) {
        // The workers refer to the locals of this function, so they must all be joined before it
        // returns.
        workers.emplace_back([&]() {
            // Each worker has its own buffers and reuses them for all its pairs.
            FileChunkBuffers buffers;
            for (;;) {
                const size_t index = nextPair.fetch_add(1);
                if (index >= pairs.size() || cancelled.load())
                    return;
                // The comparison runs outside the lock, which covers only the queueing of its
                // result.
                const FolderEntryStatus status = comparePair(pairs[index], cancelled, buffers);
                std::lock_guard lock(mutex);
                results.emplace_back(index, status);
                arrived.notify_one();
            }
        });
    }
    int resolved = 0;
    while (static_cast<size_t>(resolved) < pairs.size()) {
        std::unique_lock lock(mutex);
        // Nothing here wakes the wait when the flag is set, so the 50 ms limit makes sure that
        // cancelling is noticed even while long comparisons are running.
        arrived.wait_for(lock, std::chrono::milliseconds(50), [&] { return !results.empty() || cancelled.load(); });
        // Results still in the queue are dropped on cancelling.
        if (cancelled.load())
            break;
        if (results.empty())
            continue;
        // A copy and not a reference, because the element is removed on the next line.
        const auto [index, status] = results.front();
        results.pop_front();
        // Released before pushing, so that workers are not held up while the sink takes the event.
        lock.unlock();
        ++resolved;
        sink.push(ScanEvent {ScanEvent::Resolved {pairs[index].relativePath, status}});
        if (resolved % FolderScanner::progressInterval == 0)
            sink.push(ScanEvent {ScanEvent::Progress {resolved}});
    }
    // Reached after cancelling as well; a running content comparison is handed the flag so that it
    // can stop early.
    for (std::thread& worker : workers)
        worker.join();
    // Reports the final count, which the interval above misses unless it is an exact multiple.
    sink.push(ScanEvent {ScanEvent::Progress {resolved}});
    return resolved;
}

// Runs one whole scan on a pool thread. Bad roots give Failed and the end of the stream; otherwise
// Tree comes first, then the results, then Finished. A cancelled scan ends without Finished.
void runScan(const FolderScanner& scanner, bool foldCase, ScanEventStream::Sink sink)
{
    const Flag& cancelled = *sink.cancelFlag();
    const QByteArray left = QFile::encodeName(scanner.left());
    const QByteArray right = QFile::encodeName(scanner.right());
    if (!isFolder(left) || !isFolder(right)) {
        sink.push(ScanEvent {ScanEvent::Failed {QStringLiteral("Both sides of a folder comparison must be directories.")}});
        sink.end();
        return;
    }
    // A root that exists but cannot be listed is a failure, not an empty folder.
    Listing leftListing = listDirectory(left, true);
    // Both roots are listed before either is checked; if both fail, only the left one is reported.
    Listing rightListing = listDirectory(right, true);
    for (const auto& [listing, path] : {std::pair {&leftListing, scanner.left()}, std::pair {&rightListing, scanner.right()}}) {
        if (!listing->ok) {
            sink.push(ScanEvent {ScanEvent::Failed {path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(listing->error))}});
            sink.end();
            return;
        }
    }

    QElapsedTimer timer;
    timer.start();
    Walk walk(cancelled, foldCase);
    ScanNode root;
    // The root row takes the left folder's name, even when the right one is called something else.
    root.name = FolderFileName::displayed(lastComponent(scanner.left()));
    root.isDirectory = true;
    root.left = EntryMetadata {};
    root.right = EntryMetadata {};
    if (!walk.bothSides(left, right, QString(), QString(), QString(), scanner.ignore(), root.children, &leftListing,
            &rightListing))
        root.status = FolderEntryStatus::error; // the same folder on both sides of a loop
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // The tree may be incomplete at this point, so it is not pushed.
    if (cancelled.load()) {
        sink.end();
        return;
    }
    qCInfo(TAVLON_LOG("FolderScanner")).noquote()
        << QStringLiteral("Folder scan phase 1: %1 pairs, %2 excluded, in %3 ms")
               .arg(walk.pairs.size())
               .arg(walk.excluded)
               .arg(elapsed, 0, 'f', 1);
    // Must come before the second phase, whose events name nodes by path. The pair count gives the
    // total that later Progress numbers count towards.
    sink.push(ScanEvent {ScanEvent::Tree {std::move(root), static_cast<int>(walk.pairs.size()), walk.excluded}});
    if (!walk.pairs.empty())
        resolvePairs(walk.pairs, sink);
    if (!cancelled.load())
        sink.push(ScanEvent {ScanEvent::Finished {}});
    sink.end();
}

} // namespace

// The probe starts out as volumeIgnoresCase; with a null one, scan treats names as case-sensitive.
FolderScanner::FolderScanner(QString left, QString right, IgnoreRuleSet ignore)
    : left_(std::move(left)), right_(std::move(right)), ignore_(std::move(ignore)), probe_(&FolderScanner::volumeIgnoresCase)
{
}

std::unique_ptr<ScanEventStream> FolderScanner::scan() const
{
    auto [stream, sink] = ScanEventStream::make();
    // The job holds its own copy of the scanner, so the caller may destroy the original while the
    // scan runs. The lambda is mutable because the sink is moved out of it.
    workPool()->start([scanner = *this, sink = std::move(sink)]() mutable {
        // One side that ignores case is enough to fold names on both, since the two are matched by
        // a common key. The probe reads the disk, so it runs in the job and not in the caller's
        // thread.
        const bool foldCase = scanner.probe_
            && (scanner.probe_(QFile::encodeName(scanner.left_)) || scanner.probe_(QFile::encodeName(scanner.right_)));
        runScan(scanner, foldCase, std::move(sink));
    });
    return std::move(stream);
}

// Decides by the type of file system first, then by the casefold flag of the given folder.
// Subfolders with a setting of their own are not examined.
bool FolderScanner::volumeIgnoresCase(const QByteArray& folder)
{
    struct statfs info {};
    if (::statfs(folder.constData(), &info) == 0) {
        // The cast lets a signed type field match constants with the top bit set, such as
        // 0xFF534D42.
        switch (static_cast<unsigned long>(info.f_type)) {
        case MSDOS_SUPER_MAGIC:
        case 0x2011BAB0UL:   // exFAT
        case 0x5346544eUL:   // NTFS
        case 0x7366746eUL:   // ntfs3
        case SMB_SUPER_MAGIC:
        case 0xFF534D42UL:   // CIFS
        case 0xFE534D42UL:   // SMB2
            return true;
        default: break;
        }
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // Where the file system does not support this request the call fails, and the folder counts as
    // case-sensitive.
    const bool casefold = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & 0x40000000); // FS_CASEFOLD_FL
    ::close(fd);
    return casefold;
}

} // namespace tavlon
