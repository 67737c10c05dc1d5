#include "Review/PatchReview.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

#include <fcntl.h>
#include <sys/stat.h>

#include "Review/PairsManifest.h"
#include "Sessions/FileTreeCopy.h"
#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"

namespace tavlon {

namespace {

constexpr qint64 keptSeconds = 604800; // seven days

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

std::expected<void, PatchReviewError> writeText(const QString& text, const QString& target)
{
    if (auto made = ApplicationFolders::makePrivatePath(QFileInfo(target).absolutePath()); !made)
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::fileSystem, made.error() });
    if (auto written = writeFileAtomically(target, text.toUtf8()); !written)
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::fileSystem, written.error() });
    return {};
}

QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

} // namespace

QString PatchReviewError::description() const
{
    if (kind == Kind::notAPatch)
        return QStringLiteral("That input doesn't contain a unified diff Tavlon can read.");
    return reason;
}

namespace PatchReview {

QString defaultRoot() { return ApplicationFolders::applicationSupport(QStringLiteral("PatchReviews")); }

QString safeRelativePath(const QString& path)
{
    QStringList kept;
    for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece != QLatin1String(".") && piece != QLatin1String(".."))
            kept.append(piece);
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
    QStringList lines;
    qint64 next = 1;
    for (const UnifiedDiffPatch::Hunk& hunk : file.hunks) {
        const qint64 start = newSide ? hunk.newStart : hunk.oldStart;
        const qint64 count = newSide ? hunk.newCount : hunk.oldCount;
        if (start >= 2 && next < start) {
            const qint64 gap = start - next;
            lines.append(QStringLiteral("\u22EF %1 unchanged line%2 \u22EF").arg(gap).arg(gap == 1 ? "" : "s"));
        }
        const auto other = newSide ? UnifiedDiffPatch::Line::Kind::removed : UnifiedDiffPatch::Line::Kind::added;
        for (const UnifiedDiffPatch::Line& line : hunk.lines) {
            if (line.kind != other)
                lines.append(line.text);
        }
        next = std::max(next, start + count);
    }
    if (lines.isEmpty())
        return {};
    const bool noNewline = newSide ? file.newEndsWithoutNewline : file.oldEndsWithoutNewline;
    return lines.join(QLatin1Char('\n')) + (noNewline ? QString() : QStringLiteral("\n"));
}

void sweep(const QString& root, const QDateTime& now)
{
    const QDir folder(root);
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString path = folder.filePath(name);
        const std::optional<QDateTime> created = creationTime(path);
        if (created && created->secsTo(now) > keptSeconds)
            removeItemTree(path);
    }
}

std::expected<QString, PatchReviewError> materializePatch(const QString& text, const std::optional<QString>& source,
    const QUuid& reviewID, const std::optional<QString>& root)
{
    const UnifiedDiffPatch patch = parseUnifiedDiff(text);
    if (patch.files.isEmpty())
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::notAPatch, {} });

    const QString base = root.value_or(defaultRoot());
    sweep(base);
    const QString review = QDir(base).filePath(reviewID.toString(QUuid::WithoutBraces).toUpper());
    if (auto made = ApplicationFolders::makePrivatePath(review); !made)
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::fileSystem, made.error() });

    PairsManifest manifest;
    manifest.title = source && !source->isEmpty() ? *source : QStringLiteral("Piped diff");
    const qsizetype count = patch.files.size();
    manifest.subtitle = QStringLiteral("Unified diff \u2014 %1 file%2").arg(count).arg(count == 1 ? "" : "s");
    manifest.labelA = QStringLiteral("before");
    manifest.labelB = QStringLiteral("after");
    using Status = UnifiedDiffPatch::File::Status;
    QSet<QString> taken;
    for (const UnifiedDiffPatch::File& file : patch.files) {
        // A series that changes one file twice has two entries for it: each gets files of its own,
        // the second in "before (2)" and "after (2)", and so on.
        QString before;
        QString after;
        for (int n = 1; before.isEmpty() || taken.contains(before) || taken.contains(after); ++n) {
            const QString suffix = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
            before = review + QStringLiteral("/before") + suffix + QLatin1Char('/') + safeRelativePath(file.oldPath);
            after = review + QStringLiteral("/after") + suffix + QLatin1Char('/') + safeRelativePath(file.path);
        }
        taken.insert(before);
        taken.insert(after);
        if (file.status != Status::added) {
            if (auto written = writeText(sideText(file, false), before); !written)
                return std::unexpected(written.error());
        }
        if (file.status != Status::deleted) {
            if (auto written = writeText(sideText(file, true), after); !written)
                return std::unexpected(written.error());
        }
        PairsManifest::Pair pair { before, after, std::nullopt, {}, safeRelativePath(file.path) };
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
        manifest.pairs.append(std::move(pair));
    }

    const QString manifestPath = review + QStringLiteral("/pairs.json");
    if (auto written = writeJsonAtomically(manifestPath, QJsonDocument(manifest.toJson())); !written)
        return std::unexpected(PatchReviewError { PatchReviewError::Kind::fileSystem, written.error() });
    return manifestPath;
}

} // namespace PatchReview

} // namespace tavlon
