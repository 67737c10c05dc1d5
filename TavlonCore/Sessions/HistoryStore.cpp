/*
 * Keeps copies of compared inputs on disk and holds them within a count and a size limit. A
 * snapshot measures both inputs, copies them into a fresh folder, and then deletes that folder on
 * failure or prunes older ones on success. The base path is the only state in memory; the rest is
 * read from the disk on each call, so a copy of the store works on the same history. The
 * background variant runs the same code on a pool thread.
 */
#include "Sessions/HistoryStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QUuid>

#include <algorithm>

#include "Sessions/FileTreeCopy.h"
#include "Sessions/FileURL.h"
#include "Support/ApplicationFolders.h"
#include "Support/Log.h"
#include "Support/WorkPool.h"

namespace tavlon {

namespace {

const QLoggingCategory& log()
{
    return TAVLON_LOG("HistoryStore");
}

QString newSnapshotName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// One snapshot folder as prune sorts it; `newest` outranks the date.
struct Entry {
    QString path;
    QDateTime created;
    bool newest = false;
};

// Birth time where the file system keeps one, else the last modification; a folder whose
// dates cannot be read sorts as the oldest.
QDateTime creationTime(const QFileInfo& info)
{
    QDateTime time = info.birthTime();
    if (!time.isValid())
        time = info.lastModified();
    return time;
}

} // namespace

HistoryStore::HistoryStore(QString baseDirectory)
    : baseDirectory_(std::move(baseDirectory))
{
}

QString HistoryStore::defaultDirectory()
{
    return ApplicationFolders::applicationSupport(QStringLiteral("History"));
}

QString HistoryStore::directory() const
{
    // Snapshots are copies of what the user compared: private to the user.
    if (auto made = ApplicationFolders::ensurePrivateFolder(baseDirectory_); !made)
        qCWarning(log()).noquote() << made.error();
    return baseDirectory_;
}

std::optional<HistoryStore::Pair> HistoryStore::snapshotPair(const QString& leftFile, const QString& rightFile) const
{
    return snapshot(leftFile, rightFile, false);
}

std::optional<HistoryStore::Pair> HistoryStore::snapshotTree(
    const QString& leftFolder, const QString& rightFolder) const
{
    return snapshot(leftFolder, rightFolder, true);
}

std::optional<HistoryStore::Pair> HistoryStore::snapshot(const QString& left, const QString& right, bool folders) const
{
    // Final links are followed because the copy functions follow them too; otherwise a link to a
    // huge file would count as nothing. The test comes before anything is created: two sides of
    // 104857600 bytes give exactly the limit and pass, one byte more is refused with nothing to
    // clean up.
    const qint64 bytes = treeByteSize(left, true) + treeByteSize(right, true);
    if (bytes > maximumInputBytes) {
        if (folders)
            qCInfo(log()).noquote() << QStringLiteral("Skipping tree snapshot: %1 bytes, over the cap").arg(bytes);
        else
            qCInfo(log()).noquote() << QStringLiteral("Skipping snapshot: pair is %1 bytes, over the cap").arg(bytes);
        return std::nullopt;
    }

    const QString name = newSnapshotName();
    const QString folder = directory() + QLatin1Char('/') + name;
    Pair copies;
    // Starts out as success; each copy below runs only while it still holds, so the first error is
    // the one logged.
    std::expected<void, QString> done;
    if (folders) {
        copies = { folder + QStringLiteral("/left"), folder + QStringLiteral("/right") };
        // Only the parent is made here, since copyFolderTree needs targets that do not exist yet.
        if (!ApplicationFolders::ensurePrivateFolder(folder))
            done = std::unexpected(QStringLiteral("Could not create %1").arg(folder));
        if (done)
            done = copyFolderTree(left, copies.first);
        if (done)
            done = copyFolderTree(right, copies.second);
    } else {
        const QString leftSide = folder + QStringLiteral("/left");
        const QString rightSide = folder + QStringLiteral("/right");
        // Each side has its own folder, so /a/x.txt and /b/x.txt keep their shared name without
        // colliding.
        copies = { leftSide + QLatin1Char('/') + lastPathComponent(left),
            rightSide + QLatin1Char('/') + lastPathComponent(right) };
        if (!ApplicationFolders::ensurePrivateFolder(folder) || !ApplicationFolders::ensurePrivateFolder(leftSide)
            || !ApplicationFolders::ensurePrivateFolder(rightSide))
            done = std::unexpected(QStringLiteral("Could not create %1").arg(folder));
        if (done)
            done = copyFileContents(left, copies.first);
        if (done)
            done = copyFileContents(right, copies.second);
    }

    if (!done) {
        qCCritical(log()).noquote() << (folders ? QStringLiteral("Failed to snapshot tree: %1")
                                                : QStringLiteral("Failed to snapshot pair: %1"))
                                           .arg(done.error());
        // Takes the half-made copies with it, for instance a finished left side when the right one
        // failed.
        removeItemTree(folder);
        return std::nullopt;
    }
    // Naming the new folder keeps it last in the pruning order, whatever date the file system gave
    // it.
    prune(maximumEntries, maximumTotalBytes, name);
    return copies;
}

void HistoryStore::snapshotInBackground(const QString& left, const QString& right, bool folders, QObject* context,
    std::function<void(std::optional<Pair>)> deliver) const
{
    // The worker never touches the context: the result goes to the application object, and the
    // context is asked for on the main thread, where it would be destroyed.
    QPointer<QObject> receiver = context;
    // The job holds its own copy of the store, so this object may be gone before it runs.
    workPool()->start([store = *this, left, right, folders, receiver, deliver]() {
        auto result = store.snapshot(left, right, folders);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, deliver, result]() {
                // A failed snapshot is delivered as an absent result; a null context means no
                // delivery at all.
                if (receiver)
                    deliver(result);
            },
            Qt::QueuedConnection);
    });
}

void HistoryStore::prune(int maxEntries, qint64 maxBytes, const QString& newest) const
{
    const QFileInfoList listing
        = QDir(baseDirectory_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<Entry> entries;
    for (const QFileInfo& info : listing) {
        // Only real folders are snapshots; a link is never followed, counted or pruned.
        if (info.isSymLink() || !info.isDir())
            continue;
        entries.push_back({ info.absoluteFilePath(), creationTime(info), info.fileName() == newest });
    }
    // Oldest first, with the folder marked newest at the end; folders of the same time keep their
    // listing order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.newest != b.newest)
            return b.newest;
        const qint64 left = a.created.isValid() ? a.created.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 right = b.created.isValid() ? b.created.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return left < right;
    });

    std::vector<qint64> sizes;
    qint64 total = 0;
    for (const Entry& entry : entries) {
        // sizes[i] belongs to entries[i], so the loop below can subtract a size after its folder
        // is gone.
        sizes.push_back(treeByteSize(entry.path));
        total += sizes.back();
    }
    qsizetype count = qsizetype(entries.size());
    // Three snapshots of 150 MiB exceed a limit of 400 MiB; removing the oldest leaves 300 MiB and
    // the loop stops.
    for (size_t oldest = 0; oldest < entries.size() && (count > maxEntries || total > maxBytes); ++oldest) {
        if (!removeItemTree(entries[oldest].path))
            qCWarning(log()).noquote() << QStringLiteral("Could not remove snapshot %1").arg(entries[oldest].path);
        // Lowered even after a failed removal, so one stuck folder does not cost newer snapshots
        // their place; the next prune counts it again.
        total -= sizes[oldest];
        --count;
    }
}

void HistoryStore::clear() const
{
    const QFileInfoList listing
        = QDir(baseDirectory_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : listing) {
        if (!removeItemTree(info.absoluteFilePath()))
            qCWarning(log()).noquote() << QStringLiteral("Could not remove %1").arg(info.absoluteFilePath());
    }
}

void HistoryStore::remove(const Pair& copies) const
{
    // The snapshot folder is the component of the copies' path directly below the history directory.
    if (!contains(copies.first))
        return;
    const QString base = standardizedPath(baseDirectory_);
    // With the base /h/History, /h/History/AB/left/a.txt gives "AB/left/a.txt" and then "AB", so
    // both sides go together.
    const QString name = standardizedPath(copies.first).mid(base.size() + 1).section(QLatin1Char('/'), 0, 0);
    // An empty name would make the target the history directory itself, and ".." its parent.
    if (name.isEmpty() || name == QLatin1String(".."))
        return;
    if (!removeItemTree(base + QLatin1Char('/') + name))
        qCWarning(log()).noquote() << QStringLiteral("Could not remove snapshot %1").arg(name);
}

bool HistoryStore::contains(const QString& path) const
{
    // The added "/" keeps a sibling such as /h/History2 from matching /h/History.
    return standardizedPath(path).startsWith(standardizedPath(baseDirectory_) + QLatin1Char('/'));
}

} // namespace tavlon
