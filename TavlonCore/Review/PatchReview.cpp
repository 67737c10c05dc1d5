#include "Review/PatchReview.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Git/GitPathBytes.h"
#include "Review/PairsManifest.h"
#include "Sessions/FileTreeCopy.h"
#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Support/PrivateFiles.h"
#include "Support/SystemError.h"

namespace tavlon {

namespace {

constexpr qint64 keptSeconds = 604800; // seven days

// The review folders that windows show now, with how many holds each has.
QMutex heldFoldersLock;
QHash<QString, int> heldFolders;

// A folder's path as given, and with the links above it resolved when it exists: a hold taken
// before the review's folder was made, or through another spelling of the root, still counts.
QStringList folderKeys(const QString& path)
{
    const QFileInfo info(path);
    QStringList keys { QDir::cleanPath(info.absoluteFilePath()) };
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty() && canonical != keys.front())
        keys.append(canonical);
    return keys;
}

bool isHeld(const QString& path)
{
    const QStringList keys = folderKeys(path);
    const QMutexLocker locker(&heldFoldersLock);
    return std::any_of(keys.begin(), keys.end(), [](const QString& key) { return heldFolders.contains(key); });
}
constexpr qsizetype sliceSize = 1 << 20; // what is read, and what a side gathers before it is written, at a time

using Hunk = UnifiedDiffPatch::Hunk;
using Kind = UnifiedDiffPatch::Line::Kind;

// When the entry came into being: its birth time where the file system keeps one, else its
// last modification (a review folder is written once).
std::optional<QDateTime> creationTime(const QString& path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    const struct statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    if (!(info.stx_mask & (STATX_BTIME | STATX_MTIME)))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

PatchReviewError fileSystemError(QString reason)
{
    return { PatchReviewError::Kind::fileSystem, std::move(reason) };
}

// A name a file system can hold, for one that no file can have: a NUL becomes U+FFFD, and a name
// longer than a file system takes (255 bytes) is cut, its end marked with "…". A patch is outside
// input: one such name must not make the review of every other file fail.
QString storableName(QString name)
{
    constexpr qsizetype longestName = 255;
    name.replace(QChar(u'\0'), QChar(u'\uFFFD'));
    if (name.toUtf8().size() <= longestName)
        return name;
    // Whole characters, as many as fit before the mark's three bytes.
    qsizetype bytes = 0;
    qsizetype kept = 0;
    while (kept < name.size()) {
        const bool pair = name[kept].isHighSurrogate() && kept + 1 < name.size() && name[kept + 1].isLowSurrogate();
        const char16_t unit = name[kept].unicode();
        const qsizetype size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + size > longestName - 3)
            break;
        bytes += size;
        kept += pair ? 2 : 1;
    }
    return name.first(kept) + QStringLiteral("\u2026");
}

QString reviewFolder(const QString& root, const QUuid& reviewID)
{
    return QDir(root).filePath(reviewID.toString(QUuid::WithoutBraces).toUpper());
}

// One side's text, made a hunk and a line at a time: a gap line where a hunk starts past the next
// line the side would show, the side's lines one per line feed, and a final line feed unless the
// side ends without one. Lines that are not UTF-8 are written as their reading (U+FFFD for each
// sequence that is not).
class SideText {
public:
    void beginHunk(qint64 start, qint64 count)
    {
        // A range of no lines ("-5,0") names the line it follows: the lines the gap counts end there.
        if (count == 0)
            ++start;
        if (start >= 2 && next_ < start) {
            const qint64 gap = start - next_;
            line(QStringLiteral("\u22EF %1 unchanged line%2 \u22EF").arg(gap).arg(gap == 1 ? "" : "s").toUtf8());
        }
        next_ = std::max(next_, start + count);
    }

    void line(QByteArrayView text)
    {
        if (hasLines_)
            bytes_.append('\n');
        hasLines_ = true;
        if (text.isValidUtf8())
            bytes_.append(text);
        else
            bytes_.append(unifiedDiffText(text).toUtf8());
    }

    void end(bool withoutNewline)
    {
        if (hasLines_ && !withoutNewline)
            bytes_.append('\n');
    }

    // What was made and not yet taken.
    QByteArray& bytes() { return bytes_; }

private:
    QByteArray bytes_;
    qint64 next_ = 1;
    bool hasLines_ = false;
};

// The hunks' lines of each entry, written into a spool folder as the reader hands them over: two
// files per entry with hunks ("<entry>-old", "<entry>-new"), each side's text gathered up to a
// slice at a time. The files are moved to their places once the entries are named. Files are new
// (never written through anything already there) and private.
class SpoolWriter final : public UnifiedDiffLineSink {
public:
    explicit SpoolWriter(QString folder) : folder_(std::move(folder)) { }
    ~SpoolWriter() override
    {
        for (Side& side : sides_)
            closeSide(side);
    }

    void hunkBegan(qsizetype entry, const Hunk& hunk) override
    {
        if (entry != entry_)
            startEntry(entry);
        sides_[0].text.beginHunk(hunk.oldStart, hunk.oldCount);
        sides_[1].text.beginHunk(hunk.newStart, hunk.newCount);
    }

    void hunkLine(Kind kind, QByteArrayView text) override
    {
        if (kind != Kind::added)
            append(sides_[0], text);
        if (kind != Kind::removed)
            append(sides_[1], text);
    }

    void entryEnded(bool oldEndsWithoutNewline, bool newEndsWithoutNewline) override
    {
        sides_[0].text.end(oldEndsWithoutNewline);
        sides_[1].text.end(newEndsWithoutNewline);
        for (Side& side : sides_) {
            flush(side);
            closeSide(side);
        }
        entry_ = -1;
    }

    // The spool file of one side of an entry, when that side has any text.
    std::optional<QString> spooled(qsizetype entry, bool newSide) const
    {
        if (!written_[newSide].contains(entry))
            return std::nullopt;
        return path(entry, newSide);
    }

    // A new file in the spool folder holding `bytes` (a notice, an empty side).
    std::optional<QString> write(const QString& name, const QByteArray& bytes)
    {
        Side side;
        side.path = folder_ + QLatin1Char('/') + name;
        side.text.bytes() = bytes;
        flush(side, true);
        closeSide(side);
        if (error_)
            return std::nullopt;
        return side.path;
    }

    const std::optional<QString>& error() const { return error_; }

private:
    struct Side {
        SideText text;
        QString path;
        qsizetype entry = -1; // the entry whose side it is; none for a file written whole
        bool newSide = false;
        int descriptor = -1;
    };

    QString path(qsizetype entry, bool newSide) const
    {
        return QStringLiteral("%1/%2-%3").arg(folder_).arg(entry).arg(newSide ? "new" : "old");
    }

    void startEntry(qsizetype entry)
    {
        for (Side& side : sides_)
            closeSide(side);
        entry_ = entry;
        for (const bool newSide : { false, true })
            sides_[newSide] = Side { {}, path(entry, newSide), entry, newSide, -1 };
    }

    void append(Side& side, QByteArrayView text)
    {
        side.text.line(text);
        if (side.text.bytes().size() >= sliceSize)
            flush(side);
    }

    // Writes what the side gathered; its file is made with its first bytes (or at once when `always`).
    void flush(Side& side, bool always = false)
    {
        QByteArray& bytes = side.text.bytes();
        if (error_ || (bytes.isEmpty() && !always))
            return;
        if (side.descriptor < 0) {
            side.descriptor = ::open(QFile::encodeName(side.path).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, privateFileMode);
            if (side.descriptor < 0) {
                error_ = QStringLiteral("Could not create %1: %2").arg(side.path, systemErrorText(errno));
                return;
            }
            if (side.entry >= 0)
                written_[side.newSide].insert(side.entry);
        }
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t count = ::write(side.descriptor, bytes.constData() + done, size_t(bytes.size() - done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                error_ = QStringLiteral("Could not write %1: %2").arg(side.path, systemErrorText(errno));
                return;
            }
            done += count;
        }
        bytes.clear();
    }

    static void closeSide(Side& side)
    {
        if (side.descriptor >= 0)
            ::close(side.descriptor);
        side.descriptor = -1;
    }

    QString folder_;
    qsizetype entry_ = -1;
    Side sides_[2];
    QSet<qsizetype> written_[2]; // entries whose side has a spool file, old and new
    std::optional<QString> error_;
};

// Reads `device` from its start to its end in slices, handing each to `take` with how much was
// read so far; `take` answers whether to read on. Fails when the device does, when more than the
// largest patch comes (a file that grew while it was read), or when the reading is given up.
std::expected<void, PatchReviewError> readSlices(QIODevice& device, QByteArray& slice, const PatchReview::Reading& reading,
    const std::function<bool(QByteArrayView, qint64)>& take)
{
    if (!device.seek(0))
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::unreadable, device.errorString() });
    for (qint64 total = 0;;) {
        const qint64 count = device.read(slice.data(), slice.size());
        if (count < 0)
            return std::unexpected(PatchReviewError { PatchReviewError::Kind::unreadable, device.errorString() });
        if (count == 0)
            return {};
        if ((total += count) > PatchReview::maximumPatchSize) {
            return std::unexpected(PatchReviewError { PatchReviewError::Kind::unreadable,
                QStringLiteral("Larger than %1 bytes").arg(PatchReview::maximumPatchSize) });
        }
        if (reading.cancel && reading.cancel->load())
            return std::unexpected(PatchReviewError { PatchReviewError::Kind::cancelled, {} });
        if (!take(QByteArrayView(slice.constData(), count), total))
            return {};
    }
}

// Reads a patch from `device` in slices: once for its line ends (only as far as the first line
// feed without a carriage return), then for its files, whose lines go to `sink`.
std::expected<QList<UnifiedDiffReader::File>, PatchReviewError> readPatch(
    QIODevice& device, qint64 size, SpoolWriter& sink, const PatchReview::Reading& reading)
{
    QByteArray slice(sliceSize, Qt::Uninitialized);
    UnifiedDiffReader::LineEnds ends;
    const auto endsRead = readSlices(device, slice, reading, [&](QByteArrayView bytes, qint64) {
        ends.read(bytes);
        return !ends.isSettled();
    });
    if (!endsRead)
        return std::unexpected(endsRead.error());

    UnifiedDiffReader reader(&sink);
    reader.setWindowsLineEnds(ends.areWindows());
    const auto read = readSlices(device, slice, reading, [&](QByteArrayView bytes, qint64 total) {
        reader.read(bytes);
        if (reading.progress)
            reading.progress(total, std::max(size, total));
        return !sink.error();
    });
    if (!read)
        return std::unexpected(read.error());
    // The last entry's sides are written as the reading ends.
    QList<UnifiedDiffReader::File> files;
    if (!sink.error())
        files = reader.finish();
    if (sink.error())
        return std::unexpected(fileSystemError(*sink.error()));
    return files;
}

// The stored file whose name the list shows when a pair gives none: the new side's, or the old
// side's for a deletion.
QString newSideName(const UnifiedDiffPatch::File& file, const QString& before, const QString& after)
{
    return file.status == UnifiedDiffPatch::File::Status::deleted ? before : after;
}

// Moves a spool file to its place in the review, making the folders above it.
std::expected<void, PatchReviewError> place(const QString& spooled, const QString& target)
{
    if (auto made = ApplicationFolders::makePrivatePath(QFileInfo(target).absolutePath()); !made)
        return std::unexpected(fileSystemError(made.error()));
    if (::rename(QFile::encodeName(spooled).constData(), QFile::encodeName(target).constData()) != 0)
        return std::unexpected(fileSystemError(
            QStringLiteral("Could not write %1: %2").arg(GitPathBytes::shown(target), systemErrorText(errno))));
    return {};
}

// Writes the review of the patch `device` holds (`size` bytes): the spool folder inside the
// review folder takes the sides as they are read; once the files are named, the spool files move
// to their places and the manifest is written.
std::expected<QString, PatchReviewError> materialize(QIODevice& device, qint64 size, const std::optional<QString>& source,
    const QUuid& reviewID, const std::optional<QString>& root, const PatchReview::Reading& reading)
{
    const QString base = root.value_or(PatchReview::defaultRoot());
    const bool baseExisted = QFileInfo::exists(base);
    const QString review = reviewFolder(base, reviewID);
    const bool reviewExisted = QFileInfo::exists(review);
    const QString spool = review + QStringLiteral("/.reading");
    removeItemTree(spool);
    if (auto made = ApplicationFolders::makePrivatePath(spool); !made)
        return std::unexpected(fileSystemError(made.error()));
    // Whatever ends the call, the spool goes; a text that was no patch leaves nothing behind.
    const auto leave = [&](bool anything) {
        removeItemTree(anything || reviewExisted ? spool : review);
        if (!anything && !baseExisted)
            QDir().rmdir(base);
    };

    SpoolWriter spooler(spool);
    auto files = readPatch(device, size, spooler, reading);
    if (!files || files->isEmpty()) {
        const bool failedWriting = !files && files.error().kind == PatchReviewError::Kind::fileSystem;
        leave(failedWriting);
        return std::unexpected(files ? PatchReviewError { PatchReviewError::Kind::notAPatch, {} } : files.error());
    }
    PatchReview::sweep(base);

    PairsManifest manifest;
    manifest.title = source && !source->isEmpty() ? *source : QStringLiteral("Piped diff");
    const qsizetype count = files->size();
    manifest.subtitle = QStringLiteral("Unified diff \u2014 %1 file%2").arg(count).arg(count == 1 ? "" : "s");
    manifest.labelA = QStringLiteral("before");
    manifest.labelB = QStringLiteral("after");
    using Status = UnifiedDiffPatch::File::Status;
    // The names given so far, and the folders they are in. A name clashes with one given when it is
    // that name, a folder holding it, or inside it: a series in which a file becomes a folder
    // (n, then n/x) must not make the second a child of the first's file.
    QSet<QString> taken;
    QSet<QString> takenFolders;
    const auto clashes = [&](const QString& path) {
        if (taken.contains(path) || takenFolders.contains(path))
            return true;
        for (qsizetype slash = path.indexOf(QLatin1Char('/'), review.size() + 1); slash >= 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
            if (taken.contains(path.left(slash)))
                return true;
        }
        return false;
    };
    const auto take = [&](const QString& path) {
        taken.insert(path);
        for (qsizetype slash = path.indexOf(QLatin1Char('/'), review.size() + 1); slash >= 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1))
            takenFolders.insert(path.left(slash));
    };
    for (const UnifiedDiffReader::File& read : std::as_const(*files)) {
        const UnifiedDiffPatch::File& file = read.file;
        // A series that changes one file twice has two entries for it: each gets files of its own,
        // the second in "before (2)" and "after (2)", and so on; so does a name that clashes with
        // one given.
        // A name that is not UTF-8 is stored under its U+FFFD form (the bytes it holds could not
        // pass through a file name of ours): two such names that differ only there clash, and the
        // second takes the next number, rather than being written over the first.
        QString before;
        QString after;
        for (int n = 1; before.isEmpty() || clashes(before) || clashes(after); ++n) {
            const QString suffix = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
            before = review + QStringLiteral("/before") + suffix + QLatin1Char('/')
                + PatchReview::safeRelativePath(GitPathBytes::displayed(file.oldPath));
            after = review + QStringLiteral("/after") + suffix + QLatin1Char('/')
                + PatchReview::safeRelativePath(GitPathBytes::displayed(file.path));
        }
        take(before);
        take(after);
        for (const bool newSide : { false, true }) {
            if (file.status == (newSide ? Status::deleted : Status::added))
                continue;
            // The lines as they were spooled; a notice, or an empty side, written now.
            std::optional<QString> spooled;
            if (!file.isBinary && !file.isListedOnly)
                spooled = spooler.spooled(read.entry, newSide);
            if (!spooled) {
                spooled = spooler.write(QStringLiteral("%1-%2.written").arg(read.entry).arg(newSide ? "new" : "old"),
                    PatchReview::sideText(file, newSide).toUtf8());
            }
            std::expected<void, PatchReviewError> placed
                = std::unexpected(fileSystemError(spooler.error().value_or(QString())));
            if (spooled)
                placed = place(*spooled, newSide ? after : before);
            if (!placed) {
                leave(true);
                return std::unexpected(placed.error());
            }
        }
        PairsManifest::Pair pair { before, after, std::nullopt, {}, PatchReview::safeRelativePath(file.path) };
        switch (file.status) {
        case Status::added:
            pair.status = QStringLiteral("added");
            break;
        case Status::deleted:
            pair.status = QStringLiteral("deleted");
            break;
        case Status::renamed:
            pair.name = lastComponent(file.renamedFrom) + QStringLiteral(" \u2192 ") + lastComponent(file.path);
            pair.status = QStringLiteral("modified");
            break;
        case Status::modified:
            pair.status = QStringLiteral("modified");
            break;
        }
        // The list names the file by its own name, every byte of it, not by the name it is stored under.
        if (!pair.name && lastComponent(*pair.path) != lastComponent(newSideName(file, before, after)))
            pair.name = lastComponent(*pair.path);
        manifest.pairs.append(std::move(pair));
    }
    leave(true);

    const QString manifestPath = review + QStringLiteral("/pairs.json");
    if (auto written = writeJsonAtomically(manifestPath, QJsonDocument(manifest.toJson())); !written)
        return std::unexpected(fileSystemError(written.error()));
    return manifestPath;
}

} // namespace

QString PatchReviewError::description() const
{
    switch (kind) {
    case Kind::notAPatch: return QStringLiteral("That input doesn't contain a unified diff Tavlon can read.");
    case Kind::unreadable: return QStringLiteral("The patch couldn't be read: ") + reason;
    case Kind::cancelled: return QStringLiteral("Reading the patch was stopped.");
    case Kind::fileSystem: break;
    }
    return reason;
}

namespace PatchReview {

QString defaultRoot() { return ApplicationFolders::applicationSupport(QStringLiteral("PatchReviews")); }

QString manifestPath(const QUuid& reviewID, const std::optional<QString>& root)
{
    return reviewFolder(root.value_or(defaultRoot()), reviewID) + QStringLiteral("/pairs.json");
}

QString safeRelativePath(const QString& path)
{
    QStringList kept;
    for (QString piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece != QLatin1String(".") && piece != QLatin1String(".."))
            kept.append(storableName(std::move(piece)));
    }
    return kept.isEmpty() ? QStringLiteral("unnamed") : kept.join(QLatin1Char('/'));
}

QString sideText(const UnifiedDiffPatch::File& file, bool newSide)
{
    if (file.isBinary) {
        QString notice = QStringLiteral("(binary file \u2014 its contents are not in the patch)\n");
        // Where both sides are written, the same text on both would be compared as identical files
        // though the patch says they differ: each side says which one it stands for.
        using Status = UnifiedDiffPatch::File::Status;
        if (file.status == Status::modified || file.status == Status::renamed)
            notice += newSide ? QStringLiteral("(after the change)\n") : QStringLiteral("(before the change)\n");
        return notice;
    }
    if (file.isListedOnly)
        return QStringLiteral("(listed by name only \u2014 its contents are not in the patch)\n");
    SideText text;
    const Kind other = newSide ? Kind::removed : Kind::added;
    for (const Hunk& hunk : file.hunks) {
        text.beginHunk(newSide ? hunk.newStart : hunk.oldStart, newSide ? hunk.newCount : hunk.oldCount);
        for (const UnifiedDiffPatch::Line& line : hunk.lines) {
            if (line.kind != other)
                text.line(line.text.toUtf8());
        }
    }
    text.end(newSide ? file.newEndsWithoutNewline : file.oldEndsWithoutNewline);
    return unifiedDiffText(text.bytes());
}

void sweep(const QString& root, const QDateTime& now)
{
    // Only a folder of ours is swept: a link standing for it (or another user's folder) would have
    // the sweep remove every old entry of the folder it leads to.
    if (!ApplicationFolders::isOwnFolder(root))
        return;
    const QDir folder(root);
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString path = folder.filePath(name);
        const std::optional<QDateTime> created = creationTime(path);
        if (created && created->secsTo(now) > keptSeconds && !isHeld(path))
            removeItemTree(path);
    }
}

OpenReviewHold::OpenReviewHold(const QString& manifestPath)
    : folders_(folderKeys(QFileInfo(manifestPath).absolutePath()))
{
    const QMutexLocker locker(&heldFoldersLock);
    for (const QString& folder : folders_)
        ++heldFolders[folder];
}

OpenReviewHold::~OpenReviewHold()
{
    const QMutexLocker locker(&heldFoldersLock);
    for (const QString& folder : folders_)
        if (--heldFolders[folder] <= 0)
            heldFolders.remove(folder);
}

std::expected<QString, PatchReviewError> materializePatch(const QString& text, const std::optional<QString>& source,
    const QUuid& reviewID, const std::optional<QString>& root)
{
    QByteArray bytes = text.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return materialize(buffer, bytes.size(), source, reviewID, root, {});
}

std::expected<QString, PatchReviewError> materializePatchFile(const QString& patchPath,
    const std::optional<QString>& source, const QUuid& reviewID, const std::optional<QString>& root,
    const Reading& reading)
{
    const auto descriptor = openRegularFile(patchPath);
    if (!descriptor)
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::unreadable, descriptor.error() });
    QFile file;
    if (!file.open(*descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(*descriptor);
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::unreadable, file.errorString() });
    }
    const qint64 size = file.size();
    if (size > maximumPatchSize) {
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::unreadable,
            QStringLiteral("Larger than %1 bytes").arg(maximumPatchSize) });
    }
    return materialize(file, size, source, reviewID, root, reading);
}

} // namespace PatchReview

} // namespace tavlon
