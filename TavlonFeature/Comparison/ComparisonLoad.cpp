#include "Comparison/ComparisonLoad.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <type_traits>

#include "Diff.h"
#include "LargeMemory.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/HunkPairing.h"
#include "Support/MemoryRelease.h"
#include "Support/PrivateFiles.h"

namespace tavlon {

namespace {

// One side's bytes, or why there are none.
struct SideBytes {
    std::string bytes;
    std::optional<ComparisonState> refusal;
};

// The size a side will have: its edited text, else its file on disk.
std::int64_t expectedSize(const QString& path, const std::optional<QByteArray>& pending)
{
    return pending ? pending->size() : fileSize(path);
}

// Reads a whole file, never more than limit + 1 bytes, so that a file that grew past the limit
// after its size was checked is still refused by the decoder without being read whole.
std::optional<QString> readFile(const QString& path, std::int64_t limit, std::string& out)
{
    // Never blocks: a FIFO or a device named as a side is refused at once, not waited on.
    const auto descriptor = openRegularFile(path);
    if (!descriptor)
        return descriptor.error();
    QFile file;
    if (!file.open(*descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*descriptor);
        return file.errorString();
    }
    return ComparisonLoad::readOpenFile(file, limit, out);
}

// A side that can't be read, named as the user sees it: "Couldn't open the right file: /x/b.txt —
// No such file or directory".
QString openFailure(bool isLeft, const QString& path, const QString& reason)
{
    return QStringLiteral("Couldn\u2019t open the %1 file: %2 \u2014 %3")
        .arg(isLeft ? QStringLiteral("left") : QStringLiteral("right"), QDir::toNativeSeparators(path), reason);
}

SideBytes sideBytes(const QString& path, const std::optional<QByteArray>& pending, bool isLeft)
{
    SideBytes side;
    const std::int64_t size = expectedSize(path, pending);
    if (size > comparisonDecodingLimit) {
        side.refusal = ComparisonState::tooLarge(size, comparisonDecodingLimit);
        return side;
    }
    if (pending) {
        side.bytes.assign(pending->constData(), static_cast<std::size_t>(pending->size()));
        return side;
    }
    if (std::optional<QString> error = readFile(path, comparisonDecodingLimit, side.bytes))
        side.refusal = ComparisonState::failed(openFailure(isLeft, path, *error));
    return side;
}

// Decodes one side; on failure, the state that ends the load. `otherBytes` gives the other
// side's byte count for a binary report.
std::expected<TextFile, ComparisonState> decode(
    std::string bytes, const std::function<std::expected<std::int64_t, QString>()>& otherBytes, bool isLeft)
{
    const auto count = static_cast<std::int64_t>(bytes.size());
    std::expected<TextFile, DiffError> text = TextFile::fromData(std::move(bytes), comparisonDecodingLimit);
    if (text)
        return std::move(*text);
    if (const DiffError::InputTooLarge* tooLarge = text.error().asInputTooLarge())
        return std::unexpected(ComparisonState::tooLarge(tooLarge->bytes, tooLarge->limit));
    const std::expected<std::int64_t, QString> other = otherBytes();
    if (!other)
        return std::unexpected(ComparisonState::failed(other.error()));
    return std::unexpected(isLeft ? ComparisonState::binary(count, *other) : ComparisonState::binary(*other, count));
}

} // namespace

TextFile ComparisonLoad::pendingText(const ComparisonLoadInput::PendingText& pending)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(pending.lines.size()));
    for (const QString& line : pending.lines)
        lines.push_back(line.toStdString());
    const std::vector<LineEnding> endings = pending.file->lineEndingsForEdit(lines);
    TextFile text;
    text.encoding = pending.file->encoding;
    text.hadBOM = pending.file->hadBOM;
    text.lines.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto start = static_cast<std::int64_t>(text.bytes.size());
        text.bytes += lines[index];
        // Past what a line record can hold the text is refused by its load; its bytes stay whole.
        if (static_cast<std::int64_t>(text.bytes.size()) <= LineRecord::maxOffset)
            text.lines.push_back(
                LineRecord::spanning(start, static_cast<std::int64_t>(text.bytes.size()), endings[index]));
        switch (endings[index]) {
        case LineEnding::lf:
            text.bytes += '\n';
            break;
        case LineEnding::crlf:
            text.bytes += "\r\n";
            break;
        case LineEnding::cr:
            text.bytes += '\r';
            break;
        case LineEnding::none:
            break;
        }
    }
    return text;
}

namespace {

// A side's decoded text: the pending text as it is, else its bytes (edited or read) decoded.
std::expected<TextFile, ComparisonState> sideText(const QString& path, const std::optional<QByteArray>& pending,
    const std::optional<ComparisonLoadInput::PendingText>& pendingText,
    const std::function<std::expected<std::int64_t, QString>()>& otherBytes, bool isLeft, std::int64_t& count)
{
    if (pendingText && pendingText->file) {
        TextFile text = ComparisonLoad::pendingText(*pendingText);
        count = static_cast<std::int64_t>(text.bytes.size());
        if (count > comparisonDecodingLimit)
            return std::unexpected(ComparisonState::tooLarge(count, comparisonDecodingLimit));
        return text;
    }
    SideBytes side = sideBytes(path, pending, isLeft);
    if (side.refusal)
        return std::unexpected(*side.refusal);
    count = static_cast<std::int64_t>(side.bytes.size());
    return decode(std::move(side.bytes), otherBytes, isLeft);
}

ComparisonLoadOutcome ended(ComparisonState state)
{
    ComparisonLoadOutcome outcome;
    outcome.kind = std::move(state);
    return outcome;
}

std::optional<QString> firstLine(const TextFile& text)
{
    if (text.lines.empty())
        return std::nullopt;
    const std::optional<std::string> line = text.line(0);
    return QString::fromStdString(line.value_or(std::string()));
}

} // namespace

std::optional<QString> ComparisonLoad::readOpenFile(QFile& file, std::int64_t limit, std::string& out)
{
    const std::int64_t cap = limit + 1;
    std::int64_t capacity = std::clamp<std::int64_t>(file.size(), 0, cap);
    // The bytes are read straight into room that nothing wrote before: filling it with zeros
    // first would fault every page in before the read writes them again. Large pages for that
    // room where the system gives them on request: memory faulted in by large pages costs a
    // fraction of what it costs by small ones, and a long file's read is mostly those faults.
    out.clear();
    out.reserve(static_cast<std::size_t>(capacity));
    adviseHugePages(out.data(), out.capacity());
    std::optional<QString> error;
    out.resize_and_overwrite(static_cast<std::size_t>(capacity), [&](char* data, std::size_t size) {
        std::size_t read = 0;
        while (read < size) {
            const qint64 got = file.read(data + read, static_cast<qint64>(size - read));
            if (got < 0) {
                error = file.errorString();
                break;
            }
            if (got == 0)
                break;
            read += static_cast<std::size_t>(got);
        }
        return read;
    });
    if (error)
        return error;
    // Past the size the file had when it was opened: it grew meanwhile.
    std::int64_t total = static_cast<std::int64_t>(out.size());
    capacity = total;
    while (total < cap) {
        if (total == capacity) {
            // Usually the whole file is in and this read only meets its end. Probe with a small
            // buffer first: growing `out` to look would leave the text with twice its size,
            // half of it zeroed and resident, for as long as the comparison is open.
            std::string probe(static_cast<std::size_t>(std::min<std::int64_t>(cap - total, 64 * 1024)), '\0');
            const qint64 more = file.read(probe.data(), static_cast<qint64>(probe.size()));
            if (more < 0)
                return file.errorString();
            if (more == 0)
                break;
            capacity = std::min(cap, capacity + std::max<std::int64_t>(capacity, 1 << 20));
            out.resize(static_cast<std::size_t>(capacity));
            std::copy_n(probe.data(), more, out.data() + total);
            total += more;
            continue;
        }
        const qint64 got = file.read(out.data() + total, capacity - total);
        if (got < 0)
            return file.errorString();
        if (got == 0)
            break;
        total += got;
    }
    out.resize(static_cast<std::size_t>(total));
    return std::nullopt;
}

std::int64_t fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

std::optional<SyntaxLanguage> ComparisonLoad::language(
    const ComparisonLoadInput& input, const TextFile& leftText, const TextFile& rightText)
{
    if (input.languageOverride)
        return input.languageOverride;
    if (auto right = input.languages.language(QFileInfo(input.rightPath).fileName(), firstLine(rightText)))
        return right;
    return input.languages.language(QFileInfo(input.leftPath).fileName(), firstLine(leftText));
}

ComparisonLoadOutcome ComparisonLoad::compute(
    const ComparisonLoadInput& input, const std::function<bool()>& isCancelled)
{
    const auto cancelled = [&] { return isCancelled && isCancelled(); };

    // Left side: size, bytes, text. A binary left side reports the right side's size, which
    // must then at least be readable.
    std::int64_t leftCount = 0;
    const auto rightSize = [&]() -> std::expected<std::int64_t, QString> {
        if (input.rightPending)
            return input.rightPending->size();
        const auto descriptor = openRegularFile(input.rightPath);
        if (!descriptor)
            return std::unexpected(openFailure(false, input.rightPath, descriptor.error()));
        struct stat info { };
        const bool measured = ::fstat(*descriptor, &info) == 0;
        ::close(*descriptor);
        if (!measured)
            return std::unexpected(openFailure(false, input.rightPath, QStringLiteral("Could not examine the file")));
        return std::int64_t(info.st_size);
    };
    // The right side is read and decoded on a thread of its own meanwhile: reading and decoding
    // are most of a long load's first part, and the sides do not depend on each other. A binary
    // right side reports the left side's byte count, known once both are done; the left side's
    // refusal still comes first.
    std::int64_t rightCount = 0;
    bool rightIsBinary = false;
    auto rightFuture = std::async(std::launch::async, [&] {
        return sideText(input.rightPath, input.rightPending, input.rightPendingText,
            [&rightIsBinary]() -> std::expected<std::int64_t, QString> {
                rightIsBinary = true;
                return 0;
            },
            false, rightCount);
    });
    std::expected<TextFile, ComparisonState> leftText
        = sideText(input.leftPath, input.leftPending, input.leftPendingText, rightSize, true, leftCount);
    std::expected<TextFile, ComparisonState> rightText = rightFuture.get();
    if (!leftText)
        return ended(leftText.error());
    if (cancelled())
        return {};
    if (!rightText)
        return ended(rightIsBinary ? ComparisonState::binary(leftCount, rightCount) : rightText.error());
    if (cancelled())
        return {};

    auto before = std::make_shared<const TextFile>(std::move(*leftText));
    auto after = std::make_shared<const TextFile>(std::move(*rightText));

    DiffOptions options;
    options.whitespace = input.whitespace;
    options.slider = DiffOptions::SliderMode::blankLines;
    options.maxInputBytes = comparisonDecodingLimit;
    std::expected<FileDiff, DiffError> computed = Diff::compute(*before, *after, input.algorithm, options);
    if (!computed)
        return ended(ComparisonState::failed(QString::fromStdString(computed.error().description())));
    auto diff = std::make_shared<const FileDiff>(std::move(*computed));
    if (cancelled())
        return {};

    const std::vector<DiffHunk> paired = HunkPairing::split(*before, *after, input.whitespace, *diff);
    auto alignment = std::make_shared<const AlignmentMap>(*diff, paired);
    // The long pairs' inline diffs beside the documents: milliseconds for a minified file's line
    // with a few changes, seconds for two unrelated lines of many megabytes.
    std::future<std::shared_ptr<const LongPairDiffs>> longPairs = std::async(std::launch::async,
        [&] { return LongPairDiffs::compute(*before, *after, *alignment, input.whitespace); });

    std::optional<SyntaxLanguage> language = ComparisonLoad::language(input, *before, *after);
    bool suppressed = false;
    if (std::max(leftCount, rightCount) > comparisonSyntaxLimit) {
        suppressed = language.has_value();
        language.reset();
    }

    // The rows of the fluid and unified maps only for a layout whose documents are built now.
    const auto builds = [&](DiffViewMode layout) { return !input.layout || *input.layout == layout; };
    std::shared_ptr<const FluidMap> fluidMap;
    std::shared_ptr<const UnifiedMap> unifiedMap;
    if (builds(DiffViewMode::fluid))
        fluidMap = std::make_shared<const FluidMap>(*diff, paired);
    if (builds(DiffViewMode::unified))
        unifiedMap = std::make_shared<const UnifiedMap>(*diff, paired);
    if (cancelled())
        return {};
    // The diff's working memory (line tokens, the interning table, the histogram's index) and the
    // pairing's are freed by now, but their pages stay with this thread's heap: handed back before
    // any document is built (here or, for a folded comparison, on the main thread once this load
    // is delivered), the documents do not come on top of them. A few milliseconds, for a long pair
    // only.
    if (leftCount + rightCount > comparisonProgressThreshold)
        releaseFreedMemoryNow();

    ComparisonLoadOutcome outcome;
    outcome.kind = ComparisonState::ready();
    outcome.fluidOutline = FluidMap::outline(*diff, paired);
    outcome.unifiedOutline = UnifiedMap::outline(*diff, paired);
    if (input.layout && input.foldedOnly) {
        outcome.foldedOnly = true;
    } else if (input.layout) {
        const FluidMap noFluidRows;
        const UnifiedMap noUnifiedRows;
        const auto build = [&](DiffViewMode layout) {
            return ComparisonLoad::layoutDocuments(layout, *alignment, fluidMap ? *fluidMap : noFluidRows,
                unifiedMap ? *unifiedMap : noUnifiedRows, *before, *after, language, isCancelled);
        };
        // The shown layout's documents beside the blocks ones.
        std::future<LayoutDocuments> shown;
        if (*input.layout != DiffViewMode::blocks)
            shown = std::async(std::launch::async, build, *input.layout);
        LayoutDocuments blocks = build(DiffViewMode::blocks);
        outcome.left = std::move(blocks.left);
        outcome.right = std::move(blocks.right);
        if (shown.valid()) {
            LayoutDocuments documents = shown.get();
            outcome.fluidLeft = std::move(documents.left);
            outcome.fluidRight = std::move(documents.right);
            outcome.unifiedDocument = std::move(documents.unified);
        }
    } else {
        // The five documents at once, each on its own thread.
        DiffDocuments documents
            = DiffDocumentBuilder::documents(*alignment, *fluidMap, *unifiedMap, *before, *after, language);
        const auto share = [](auto&& document) {
            return std::make_shared<const std::remove_cvref_t<decltype(document)>>(std::move(document));
        };
        outcome.left = share(std::move(documents.blocksLeft));
        outcome.right = share(std::move(documents.blocksRight));
        outcome.fluidLeft = share(std::move(documents.fluidLeft));
        outcome.fluidRight = share(std::move(documents.fluidRight));
        outcome.unifiedDocument = share(std::move(documents.unified));
    }
    outcome.longPairs = longPairs.get();
    if (cancelled())
        return {};
    outcome.diff = std::move(diff);
    outcome.alignment = std::move(alignment);
    outcome.fluidMap = std::move(fluidMap);
    outcome.unifiedMap = std::move(unifiedMap);
    outcome.beforeFile = std::move(before);
    outcome.afterFile = std::move(after);
    outcome.syntaxSuppressedForSize = suppressed;
    outcome.language = language;
    return outcome;
}

LayoutDocuments ComparisonLoad::layoutDocuments(DiffViewMode layout, const AlignmentMap& alignment,
    const FluidMap& fluid, const UnifiedMap& unified, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled,
    const LayoutDocuments* blocks, RecycledTexts* recycled)
{
    LayoutDocuments result;
    if (layout == DiffViewMode::unified) {
        result.unified = std::make_shared<const UnifiedDocument>(
            UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, language, isCancelled,
                blocks ? blocks->left.get() : nullptr, blocks ? blocks->right.get() : nullptr));
        return result;
    }
    const bool isFluid = layout == DiffViewMode::fluid;
    PaneDocumentPair pair = DiffDocumentBuilder::paneDocuments(isFluid ? fluid.leftRows : alignment.leftRows,
        isFluid ? fluid.rightRows : alignment.rightRows, before, after, language, isCancelled,
        isFluid && blocks ? blocks->left.get() : nullptr, isFluid && blocks ? blocks->right.get() : nullptr, recycled);
    result.left = std::make_shared<const PaneDocument>(std::move(pair.left));
    result.right = std::make_shared<const PaneDocument>(std::move(pair.right));
    return result;
}

} // namespace tavlon
