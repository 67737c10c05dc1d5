/*
 * Copies files and folder trees into new private items, removes trees and adds up their sizes. A
 * folder copy walks its entries, recursing for subfolders and handing regular files to the file
 * copy, and the first failure travels back up as a message. Links inside a tree are recreated,
 * removed or passed over as links, so no walk leaves the tree through one. A failed copy leaves
 * what it had already made at the target.
 */
#include "Sessions/FileTreeCopy.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlon {

namespace fs = std::filesystem;

namespace {

// What a user compared is theirs alone: copies are private, whatever the originals' modes.
constexpr mode_t privateFileMode = 0600;
constexpr mode_t privateFolderMode = 0700;

// Encodes as the direct system calls here do, so both kinds of call name the same item.
fs::path nativePath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromNative(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

QString systemError(const QString& what, const QString& path, int error)
{
    // The three-argument form substitutes in one pass, so a "%1" inside a path stays as it is.
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// A file descriptor closed when it goes out of scope.
struct Descriptor {
    // Negative means nothing to close, which is also what a failed open leaves here.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A write may take only part of the bytes: of 1000, 600 may go first and the other 400 on the next
// round. An interrupted write is repeated.
bool writeAll(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

// Copies [begin, end) of `in` to the same offsets of `out`.
bool copyRange(int in, int out, off_t begin, off_t end)
{
    static constexpr size_t chunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    off_t offset = begin;
    while (offset < end) {
        const size_t wanted = size_t(std::min<off_t>(off_t(chunk), end - offset));
        // Reads at an explicit offset, so the caller's seeks for data and holes on the same
        // descriptor do not matter. A range of 2.5 MiB takes at least three rounds: 1, 1 and 0.5
        // MiB.
        const ssize_t got = ::pread(in, buffer.get(), wanted, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0; // the file shrank while it was copied: keep what was there
        // Seeking past the current end before writing leaves the skipped part as a gap that reads
        // as zeros.
        if (::lseek(out, offset, SEEK_SET) < 0 || !writeAll(out, buffer.get(), size_t(got)))
            return false;
        offset += got;
    }
    return true;
}

} // namespace

std::expected<void, QString> copyFileContents(const QString& source, const QString& target)
{
    // Non-blocking: a FIFO without a writer must not stall the open; only a regular file is read.
    Descriptor in { ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };
    if (in.fd < 0)
        return std::unexpected(systemError(QStringLiteral("Could not open"), source, errno));
    // Examines the opened descriptor, not the path, so the file checked is the one that is read
    // even if the path is replaced meanwhile.
    struct stat info { };
    if (::fstat(in.fd, &info) != 0)
        return std::unexpected(systemError(QStringLiteral("Could not examine"), source, errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(QStringLiteral("%1 is not a regular file").arg(source));

    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

    Descriptor out { ::open(
        QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateFileMode) };
    // Creation is exclusive: anything already at the target, a link included, makes the copy fail
    // and is left untouched.
    if (out.fd < 0)
        return std::unexpected(systemError(QStringLiteral("Could not create"), target, errno));

    // Only the data regions are copied; the final size restores trailing holes.
    off_t offset = 0;
    // Each round finds the next data region and the hole after it. With data only in the first
    // 4096 bytes of a 10 MiB file, the first round copies 0 to 4096, the second finds no more
    // data, and the truncation below extends the copy to 10 MiB.
    while (offset < info.st_size) {
        const off_t data = ::lseek(in.fd, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole is left
            if (!copyRange(in.fd, out.fd, offset, info.st_size)) // no hole support: copy everything
                return std::unexpected(systemError(QStringLiteral("Could not copy"), source, errno));
            break;
        }
        off_t hole = ::lseek(in.fd, data, SEEK_HOLE);
        // Without a known end of the region, everything up to the size taken at the start counts
        // as data.
        if (hole < 0)
            hole = info.st_size;
        if (!copyRange(in.fd, out.fd, data, hole))
            return std::unexpected(systemError(QStringLiteral("Could not copy"), source, errno));
        offset = hole;
    }
    // The mode given at creation is reduced by the process's umask; setting it again makes it
    // exact.
    if (::ftruncate(out.fd, info.st_size) != 0 || ::fchmod(out.fd, privateFileMode) != 0)
        return std::unexpected(systemError(QStringLiteral("Could not write"), target, errno));
    // Closed by hand because close can still report a failed write. The descriptor is then marked
    // empty so that the destructor does not close the number a second time.
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return std::unexpected(systemError(QStringLiteral("Could not write"), target, errno));
    }
    out.fd = -1;
    return {};
}

std::expected<void, QString> copyFolderTree(const QString& source, const QString& target)
{
    std::error_code error;
    const fs::path from = nativePath(source);
    const fs::path to = nativePath(target);
    if (!fs::is_directory(from, error))
        return std::unexpected(QStringLiteral("%1 is not a folder").arg(source));
    // An existing target fails here, so a copy is never merged into another folder.
    if (::mkdir(QFile::encodeName(target).constData(), privateFolderMode) != 0
        || ::chmod(QFile::encodeName(target).constData(), privateFolderMode) != 0)
        return std::unexpected(systemError(QStringLiteral("Could not create"), target, errno));

    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        const QString childSource = fromNative(it->path());
        const QString childTarget = fromNative(to / name);
        // The entry's own status, links not followed: a link to a folder is not descended into, so
        // a link back to a parent cannot cause endless recursion.
        const fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (fs::is_symlink(status)) {
            // The link's text is kept as it is, so a relative link resolves from its place in the
            // copy. Entries that are neither link, folder nor regular file are left out without an
            // error.
            const fs::path link = fs::read_symlink(it->path(), error);
            if (!error)
                fs::create_symlink(link, to / name, error);
            if (error)
                break;
        } else if (fs::is_directory(status)) {
            if (auto copied = copyFolderTree(childSource, childTarget); !copied)
                return copied;
        } else if (fs::is_regular_file(status)) {
            if (auto copied = copyFileContents(childSource, childTarget); !copied)
                return copied;
        }
    }
    // Reached by a failed listing as well as by the breaks above, since a failed step also ends
    // the loop.
    if (error)
        return std::unexpected(
            QStringLiteral("Could not copy %1: %2").arg(source, QString::fromStdString(error.message())));
    return {};
}

bool removeItemTree(const QString& path)
{
    std::error_code error;
    // remove_all never follows links: a link is removed as itself.
    fs::remove_all(nativePath(path), error);
    // A path where nothing exists counts as removed.
    return !error;
}

qint64 treeByteSize(const QString& path, bool followFinalLink)
{
    std::error_code error;
    const fs::path root = nativePath(path);
    // Only the path itself may be followed; an unfollowed link is neither file nor folder and
    // gives 0.
    const fs::file_status status = followFinalLink ? fs::status(root, error) : fs::symlink_status(root, error);
    if (error)
        return 0;
    if (fs::is_regular_file(status)) {
        const auto size = fs::file_size(root, error);
        return error ? 0 : qint64(size);
    }
    if (!fs::is_directory(status))
        return 0;
    qint64 total = 0;
    // Does not descend through links to folders.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // Kept apart from the walk's error, so an entry that cannot be examined adds nothing and
        // the walk goes on.
        std::error_code entryError;
        if (fs::is_regular_file(it->symlink_status(entryError)) && !entryError) {
            const auto size = it->file_size(entryError);
            if (!entryError)
                total += qint64(size);
        }
    }
    return total;
}

} // namespace tavlon
