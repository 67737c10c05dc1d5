/*
 * Builds the list of changes for a review from its manifest and marks those that are new or
 * different since the last scan. scan loads the manifest, has changes turn its pairs into named
 * entries with a status, two files and a group path, then compares each entry's fingerprint with
 * the caller's earlier one. A side missing on disk is replaced by one shared empty file, which is
 * checked and, if need be, remade under a lock. That file is the only state shared between scans.
 */
#include "Review/PairsReviewScanner.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <charconv>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Git/GitChangeStatus.h"
#include "Support/ApplicationFolders.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

// stat follows links, so a link that leads nowhere counts as missing, and a folder counts as
// existing.
bool exists(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

// The shortest decimal form that reads back to the same double, always with a fraction part.
QString shortestDecimal(double value)
{
    // Fixed notation can need over 300 characters for the largest and smallest doubles, which 400
    // holds.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
    // to_chars writes a whole number without a point, so -1 comes out as "-1" and becomes "-1.0"
    // here.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf"))
        && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

// lstat looks at the entry itself, so a link to an empty file doesn't pass; neither does a file of
// another user.
bool isEmptyRegularFile(const QByteArray& native)
{
    struct stat info {};
    return ::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0
        && info.st_uid == ::getuid();
}

} // namespace

QString PairsReviewScanner::emptyPlaceholderPath()
{
    static std::mutex lock;
    // Checking and remaking are one step under the lock. Otherwise two scans could both find the
    // file unfit, and one would remove what the other had just made.
    const std::lock_guard guard(lock);
    if (!ApplicationFolders::privateTemporaryDirectory())
        return {};
    const QString path = ApplicationFolders::emptyPlaceholderLocation();
    const QByteArray native = QFile::encodeName(path);
    if (isEmptyRegularFile(native))
        return path;
    // Something else stands there (removed by a cleaner, written to, replaced): make it anew.
    ::unlink(native.constData());
    // unlink doesn't remove a folder; this does, if one stands at the path.
    QDir(path).removeRecursively();
    // O_EXCL makes the call fail if something has taken the name since the removal, so an entry
    // that is already there is never opened.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    else
        qCWarning(TAVLON_LOG("PairsReviewScanner")).noquote() << "Could not create the empty placeholder" << path;
    return path;
}

// Drops the folders that all right paths share. With "/r/src/a.cpp" and "/r/top.txt" the shared
// prefix is one folder, "r": the first gets "src/a.cpp", and the second, lying directly in the
// shared folder, gets none. The result has one entry per pair, in the same order.
QList<std::optional<QString>> PairsReviewScanner::defaultGroupPaths(const PairsManifest& manifest)
{
    QList<QStringList> all;
    all.reserve(manifest.pairs.size());
    for (const PairsManifest::Pair& pair : manifest.pairs)
        all.append(pair.right.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    qsizetype prefix = 0;
    if (!all.isEmpty()) {
        const QStringList& first = all.front();
        // The last part is the file's name and never counts as a folder, so a single pair shares
        // all its folders and gets no group path. The max covers a path without parts.
        prefix = std::max<qsizetype>(first.size() - 1, 0);
        for (const QStringList& parts : all) {
            const qsizetype folders = std::max<qsizetype>(parts.size() - 1, 0);
            qsizetype shared = 0;
            while (shared < prefix && shared < folders && parts[shared] == first[shared])
                ++shared;
            prefix = shared;
            if (prefix == 0)
                break;
        }
    }
    QList<std::optional<QString>> paths;
    paths.reserve(all.size());
    for (const QStringList& parts : all) {
        if (parts.size() > prefix + 1)
            paths.append(parts.mid(prefix).join(QLatin1Char('/')));
        else
            paths.append(std::nullopt);
    }
    return paths;
}

QList<GitFileChange> PairsReviewScanner::changes(const PairsManifest& manifest)
{
    const QList<std::optional<QString>> groupPaths = defaultGroupPaths(manifest);
    QSet<QString> used;
    // The number to try next for each base name: every lower one was taken when it was tried, and
    // taken names stay taken, so a manifest of thousands of files of one name is not quadratic.
    QHash<QString, int> nextNumber;
    QSet<QPair<QString, QString>> seenSides;
    QList<GitFileChange> changes;
    const QString placeholder = emptyPlaceholderPath();
    for (qsizetype i = 0; i < manifest.pairs.size(); ++i) {
        const PairsManifest::Pair& pair = manifest.pairs[i];
        // Both paths are cleaned before they are compared or shown, so "/a//b" and "/a/b" count as
        // the same side.
        const QString left = QDir::cleanPath(pair.left);
        const QString right = QDir::cleanPath(pair.right);
        const bool leftExists = exists(left);
        const bool rightExists = exists(right);
        const QString base = nonBlank(pair.name).value_or(lastComponent(rightExists ? right : left));
        // A taken name gets the first free number: " (2)", " (3)"… A name is what the list shows as
        // the file's name, so it never takes a path (the list would cut it at its last "/").
        QString display = base;
        if (used.contains(display)) {
            // An exact repeat of an earlier pair adds nothing.
            if (seenSides.contains({ left, right })) {
                qCInfo(TAVLON_LOG("PairsReviewScanner")).noquote() << "Leaving out a repeated pair" << left << "→" << right;
                continue;
            }
            // A new entry starts at 0 and is raised to 2. For three different pairs named "a.txt",
            // the second tries 2, becomes "a.txt (2)" and leaves 3 behind; the third starts at 3.
            // Because n is a reference, the loop's last step is kept in the hash.
            int& n = nextNumber[base];
            for (n = std::max(n, 2); used.contains(display); ++n)
                display = base + QStringLiteral(" (%1)").arg(n);
        }
        used.insert(display);
        seenSides.insert({ left, right });

        std::optional<GitChangeStatus> status;
        if (pair.status)
            status = gitChangeStatusFromRawValue(*pair.status);
        // A status the manifest gives wins over what is on disk. Without one, the sides that exist
        // decide; when both or neither do, the change counts as modified.
        if (!status) {
            if (leftExists && !rightExists)
                status = GitChangeStatus::deleted;
            else if (!leftExists && rightExists)
                status = GitChangeStatus::added;
            else
                status = GitChangeStatus::modified;
        }

        GitFileChange change;
        change.path = display;
        change.status = *status;
        change.leftURL = leftExists ? left : placeholder;
        change.rightURL = rightExists ? right : placeholder;
        // Indexed by the pair's place in the manifest, not by the length of changes, which falls
        // behind once a repeated pair is left out.
        change.groupPath = nonBlank(pair.path) ? nonBlank(pair.path) : groupPaths[i];
        changes.append(std::move(change));
    }
    return changes;
}

// A 12-byte "/a/b.txt" modified at 5.5 seconds gives "/a/b.txt:12:5.5"; a missing one gives
// "/a/b.txt:-1:-1.0". The contents aren't read.
QString PairsReviewScanner::fileFingerprint(const QString& path)
{
    struct stat info {};
    qint64 size = -1;
    double modified = -1.0;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        size = qint64(info.st_size);
        modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    }
    return path + QLatin1Char(':') + QString::number(size) + QLatin1Char(':') + shortestDecimal(modified);
}

std::expected<PairsReviewScanner::Outcome, PairsManifestError> PairsReviewScanner::scan(
    const QHash<QString, QString>& previousFingerprints) const
{
    auto manifest = loadManifest(manifestPath_);
    if (!manifest)
        return std::unexpected(manifest.error());
    Outcome outcome { *manifest, {}, {} };
    outcome.result.changes = changes(*manifest);
    for (const GitFileChange& change : outcome.result.changes) {
        const QString id = change.id();
        const QString fingerprint = fileFingerprint(change.leftURL) + QLatin1Char('|') + fileFingerprint(change.rightURL);
        // The new table holds only this scan's changes, so ids that are gone drop out. Passing it
        // to the next scan keeps the comparison going; an empty table marks every change as
        // revised.
        outcome.fingerprints.insert(id, fingerprint);
        const auto previous = previousFingerprints.constFind(id);
        if (previous == previousFingerprints.constEnd() || *previous != fingerprint)
            outcome.result.revisedIDs.insert(id);
    }
    return outcome;
}

} // namespace tavlon
