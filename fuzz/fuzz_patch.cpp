// libFuzzer harness: the unified-diff reader and the patch review, as `tavlon --patch` reads a patch
// from outside. Built by fuzz/build.sh only; not part of the project's build.
//
// Each input is read three ways, which must agree:
// - whole, the hunks keeping their lines;
// - in uneven slices (cut where the input's own bytes say), the lines handed to a sink: the same
//   files, and each file's lines in the same order;
// - from a file, into a review: every side written is the side text of the lines kept, and every
//   file and folder of the review lies inside its folder (no link, nothing outside).
#include "FuzzPatchReview.h"
#include "Review/PatchReview.h"
#include "Review/UnifiedDiffPatch.h"
#include "Sessions/FileTreeCopy.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavlon;

namespace {

QString folder;
QString patchPath;
const QUuid reviewID = QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));

[[noreturn]] void fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "fuzz_patch: %s %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

// Every line the reader hands over, with the entry it belongs to.
class RecordingSink final : public UnifiedDiffLineSink {
public:
    struct Line {
        qsizetype entry;
        UnifiedDiffPatch::Line::Kind kind;
        QByteArray text;
    };
    void hunkBegan(qsizetype entry, const UnifiedDiffPatch::Hunk&) override { entry_ = entry; }
    void hunkLine(UnifiedDiffPatch::Line::Kind kind, QByteArrayView text) override
    {
        lines.append({ entry_, kind, text.toByteArray() });
    }
    void entryEnded(bool, bool) override { }
    QList<Line> lines;

private:
    qsizetype entry_ = -1;
};

void compareSlicedReading(QByteArrayView bytes, const QList<UnifiedDiffReader::File>& whole)
{
    UnifiedDiffReader::LineEnds ends;
    RecordingSink sink;
    UnifiedDiffReader sliced(&sink);
    qsizetype at = 0;
    for (qsizetype cut = 0; at < bytes.size(); ++cut) {
        const qsizetype length = std::min<qsizetype>(bytes.size() - at, 1 + (uint8_t(bytes[cut % bytes.size()]) % 17));
        ends.read(bytes.sliced(at, length));
        at += length;
    }
    sliced.setWindowsLineEnds(ends.areWindows());
    at = 0;
    for (qsizetype cut = 0; at < bytes.size(); ++cut) {
        const qsizetype length = std::min<qsizetype>(bytes.size() - at, 1 + (uint8_t(bytes[cut % bytes.size()]) % 17));
        sliced.read(bytes.sliced(at, length));
        at += length;
    }
    const QList<UnifiedDiffReader::File> files = sliced.finish();
    if (files.size() != whole.size())
        fail("sliced reading found another number of files");
    qsizetype next = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        UnifiedDiffPatch::File kept = whole[i].file;
        const UnifiedDiffPatch::File& read = files[i].file;
        if (files[i].entry != whole[i].entry || read.path != kept.path || read.oldPath != kept.oldPath
            || read.status != kept.status || read.isBinary != kept.isBinary
            || read.oldEndsWithoutNewline != kept.oldEndsWithoutNewline
            || read.newEndsWithoutNewline != kept.newEndsWithoutNewline || read.hunks.size() != 0)
            fail("sliced reading named a file otherwise", kept.path);
        // The sink's lines of this entry are the kept hunks' lines, in order.
        while (next < sink.lines.size() && sink.lines[next].entry < files[i].entry)
            ++next;
        for (const UnifiedDiffPatch::Hunk& hunk : kept.hunks) {
            for (const UnifiedDiffPatch::Line& line : hunk.lines) {
                if (next >= sink.lines.size() || sink.lines[next].entry != files[i].entry
                    || sink.lines[next].kind != line.kind || QString::fromUtf8(sink.lines[next].text) != line.text)
                    fail("the sink was handed other lines", kept.path);
                ++next;
            }
        }
    }
}

bool isInside(const QString& path, const QString& review)
{
    return QDir::cleanPath(path).startsWith(review + QLatin1Char('/'));
}

// The review's folder, or inside it.
bool isWithin(const QString& path, const QString& review)
{
    return QDir::cleanPath(path) == review || isInside(path, review);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("a side listed in the manifest is missing", path);
    return file.readAll();
}

void compareReview(QByteArrayView bytes, const QList<UnifiedDiffReader::File>& whole)
{
    QFile patch(patchPath);
    if (!patch.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    patch.write(bytes.data(), bytes.size());
    patch.close();
    const QString review = folder + QStringLiteral("/reviews/") + reviewID.toString(QUuid::WithoutBraces).toUpper();
    const fuzz::WrittenReview written = fuzz::writeReview(patchPath, folder + QStringLiteral("/reviews"), reviewID);
    // A path longer than the system takes whole (4,096 bytes) is the one name that fails the review.
    const bool pathTooLong = written.error.contains(QLatin1String("File name too long"));
    if (whole.isEmpty() == written.written && !pathTooLong)
        fail("the review and the reading disagree about whether this is a patch", written.error);
    if (written.written) {
        if (written.pairs.size() != whole.size())
            fail("the manifest does not list every file", written.error);
        using Status = UnifiedDiffPatch::File::Status;
        for (qsizetype i = 0; i < whole.size(); ++i) {
            const UnifiedDiffPatch::File& file = whole[i].file;
            const auto& [left, right] = written.pairs[i];
            if (!isInside(left, review) || !isInside(right, review))
                fail("a pair lies outside its review", left + QLatin1Char(' ') + right);
            if (file.status != Status::added && contents(left) != PatchReview::sideText(file, false).toUtf8())
                fail("the old side written is not the one read", left);
            if (file.status != Status::deleted && contents(right) != PatchReview::sideText(file, true).toUtf8())
                fail("the new side written is not the one read", right);
        }
    }
    QDirIterator walk(folder + QStringLiteral("/reviews"),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0
            || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) || (info.st_mode & 077) != 0)
            fail("the review holds something other than private files and folders", path);
        if (!isWithin(path, review))
            fail("something was written outside the review", path);
    }
    removeItemTree(folder + QStringLiteral("/reviews"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    folder = QStringLiteral("/dev/shm/tavlon-fuzz-patch-%1").arg(::getpid());
    QDir().mkpath(folder);
    patchPath = folder + QStringLiteral("/input.diff");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    UnifiedDiffReader::LineEnds ends;
    ends.read(bytes);
    UnifiedDiffReader reader;
    reader.setWindowsLineEnds(ends.areWindows());
    reader.read(bytes);
    const QList<UnifiedDiffReader::File> whole = reader.finish();
    for (const UnifiedDiffReader::File& file : whole) {
        if (PatchReview::safeRelativePath(file.file.path).split(QLatin1Char('/')).contains(QStringLiteral("..")))
            fail("a safe path climbs", file.file.path);
    }
    if (!bytes.isEmpty())
        compareSlicedReading(bytes, whole);
    // Writing a review costs a few files per entry: small inputs only.
    if (size <= 16384 && whole.size() <= 64)
        compareReview(bytes, whole);
    return 0;
}
