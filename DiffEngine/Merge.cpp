#include "Merge.h"

#include <algorithm>
#include <future>

#include "Diff.h"
#include "LargeMemory.h"
#include "LineInterner.h"
#include "MergeDocument.h"

namespace tavlon {

namespace Diff {

namespace {

// One hunk of either diff, as the grouping reads it.
struct TaggedHunk {
    std::int64_t beforeStart = 0;
    std::int64_t beforeEnd = 0;
    std::int64_t delta = 0; // after count minus before count
    bool isLocal = false;
    bool isInsertion = false;
};

TaggedHunk tag(const DiffHunk& hunk, bool isLocal)
{
    return { hunk.beforeStart, hunk.beforeStart + hunk.beforeCount, hunk.afterCount - hunk.beforeCount, isLocal,
        hunk.beforeCount == 0 };
}

} // namespace

std::vector<MergeChunk> groupHunks(std::span<const DiffHunk> localHunks, std::span<const DiffHunk> remoteHunks)
{
    std::vector<TaggedHunk> tagged;
    tagged.reserve(localHunks.size() + remoteHunks.size());
    for (const DiffHunk& hunk : localHunks)
        tagged.push_back(tag(hunk, true));
    for (const DiffHunk& hunk : remoteHunks)
        tagged.push_back(tag(hunk, false));
    // Stable: on equal keys local stays before remote, and an insertion at a line sorts before a
    // change that starts there.
    std::stable_sort(tagged.begin(), tagged.end(), [](const TaggedHunk& a, const TaggedHunk& b) {
        return a.beforeStart != b.beforeStart ? a.beforeStart < b.beforeStart : a.beforeEnd < b.beforeEnd;
    });

    std::vector<MergeChunk> chunks;
    for (const TaggedHunk& hunk : tagged) {
        if (!chunks.empty()) {
            MergeChunk& last = chunks.back();
            const bool overlaps = hunk.beforeStart < last.baseHi;
            const bool sameInsertionPoint
                = last.baseLo == last.baseHi && hunk.beforeStart == last.baseLo && hunk.isInsertion;
            if (overlaps || sameInsertionPoint) {
                last.baseHi = std::max(last.baseHi, hunk.beforeEnd);
                if (hunk.isLocal) {
                    last.localDelta += hunk.delta;
                    last.localChanged = true;
                } else {
                    last.remoteDelta += hunk.delta;
                    last.remoteChanged = true;
                }
                continue;
            }
        }
        chunks.push_back({ hunk.beforeStart, hunk.beforeEnd, hunk.isLocal ? hunk.delta : 0,
            hunk.isLocal ? 0 : hunk.delta, hunk.isLocal, !hunk.isLocal });
    }
    return chunks;
}

} // namespace Diff

namespace {

// From this many lines of the texts together, a merge hashes lines and diffs on other threads;
// below, starting them costs about what it saves.
constexpr std::size_t parallelMergeLines = 20000;

// The two ranges hold the same lines, byte for byte (content and ending), whatever whitespace rule
// the diffs used.
bool sameLines(const TextFile& a, LineRange rangeA, const TextFile& b, LineRange rangeB)
{
    if (rangeA.count() != rangeB.count())
        return false;
    for (std::int64_t k = 0; k < rangeA.count(); ++k)
        if (!a.sameLineBytes(rangeA.lowerBound + k, b, rangeB.lowerBound + k))
            return false;
    return true;
}

// Base lines [from, to) that lie outside every hunk of both diffs, the local and remote texts
// shifted by the given offsets. Under a whitespace rule both sides may still have changed such a
// line's bytes; where they changed them differently neither spelling may win silently, so those
// lines (consecutive ones together) become a conflict, as they are under the exact rule. Where one
// side alone changed them, or both alike, the line stays unchanged and rendering keeps the change.
void appendUnchanged(MergeDocument& document, const TextFile& base, const TextFile& local, const TextFile& remote,
    std::int64_t from, std::int64_t to, std::int64_t localOffset, std::int64_t remoteOffset, std::int64_t& nextId)
{
    const auto spellingsClash = [&](std::int64_t line) {
        const std::int64_t localLine = line + localOffset;
        const std::int64_t remoteLine = line + remoteOffset;
        return !base.sameLineBytes(line, local, localLine) && !base.sameLineBytes(line, remote, remoteLine)
            && !local.sameLineBytes(localLine, remote, remoteLine);
    };
    if (from >= to)
        return;
    // Mostly one side at least kept every line as the base has it: no line can clash.
    if (base.sameLinesBytes(from, local, from + localOffset, to - from)
        || base.sameLinesBytes(from, remote, from + remoteOffset, to - from)) {
        document.segments.push_back({ MergeSegment::Unchanged { { from, to } } });
        return;
    }
    std::int64_t unchangedFrom = from;
    for (std::int64_t line = from; line < to;) {
        if (!spellingsClash(line)) {
            ++line;
            continue;
        }
        std::int64_t end = line + 1;
        while (end < to && spellingsClash(end))
            ++end;
        if (unchangedFrom < line)
            document.segments.push_back({ MergeSegment::Unchanged { { unchangedFrom, line } } });
        document.segments.push_back({ ConflictRegion { nextId++, { line, end },
            { line + localOffset, end + localOffset }, { line + remoteOffset, end + remoteOffset },
            Resolution::unresolved() } });
        unchangedFrom = line = end;
    }
    if (unchangedFrom < to)
        document.segments.push_back({ MergeSegment::Unchanged { { unchangedFrom, to } } });
}

LineEnding firstLineEnding(const TextFile& text)
{
    for (const LineRecord& line : text.lines)
        if (line.ending() != LineEnding::none)
            return line.ending();
    return LineEnding::lf;
}

} // namespace

MergeDocument Diff::mergeHunks(TextFile base, TextFile local, TextFile remote, std::span<const DiffHunk> localHunks,
    std::span<const DiffHunk> remoteHunks, MergeMarkerLabels labels)
{
    const std::vector<Diff::MergeChunk> chunks = Diff::groupHunks(localHunks, remoteHunks);

    MergeDocument document;
    document.segments.reserve(2 * chunks.size() + 1);
    std::int64_t cursor = 0;
    std::int64_t localOffset = 0;
    std::int64_t remoteOffset = 0;
    std::int64_t nextId = 0;
    for (const Diff::MergeChunk& chunk : chunks) {
        appendUnchanged(document, base, local, remote, cursor, chunk.baseLo, localOffset, remoteOffset, nextId);

        const std::int64_t n = chunk.baseHi - chunk.baseLo;
        const LineRange baseRange { chunk.baseLo, chunk.baseHi };
        const LineRange localRange { chunk.baseLo + localOffset, chunk.baseLo + localOffset + n + chunk.localDelta };
        const LineRange remoteRange { chunk.baseLo + remoteOffset,
            chunk.baseLo + remoteOffset + n + chunk.remoteDelta };
        localOffset += chunk.localDelta;
        remoteOffset += chunk.remoteDelta;

        const std::int64_t id = nextId++;
        if (sameLines(local, localRange, base, baseRange))
            document.segments.push_back(
                { AutoMergedRegion(id, baseRange, localRange, remoteRange, MergeSide::remote, false) });
        else if (sameLines(remote, remoteRange, base, baseRange))
            document.segments.push_back(
                { AutoMergedRegion(id, baseRange, localRange, remoteRange, MergeSide::local, false) });
        else if (sameLines(local, localRange, remote, remoteRange))
            document.segments.push_back(
                { AutoMergedRegion(id, baseRange, localRange, remoteRange, MergeSide::local, true) });
        else
            document.segments.push_back(
                { ConflictRegion { id, baseRange, localRange, remoteRange, Resolution::unresolved() } });
        cursor = chunk.baseHi;
    }
    appendUnchanged(document, base, local, remote, cursor, static_cast<std::int64_t>(base.lines.size()), localOffset,
        remoteOffset, nextId);

    document.defaultEnding = firstLineEnding(base);
    document.base = std::move(base);
    document.local = std::move(local);
    document.remote = std::move(remote);
    document.labels = std::move(labels);
    return document;
}

namespace {

// The two diffs of a merge, each interning the base afresh: for texts too many together for one
// interner (each diff then refuses on its own or succeeds).
std::expected<std::pair<FileDiff, FileDiff>, DiffError> diffPairwise(const TextFile& base, const TextFile& local,
    const TextFile& remote, DiffEngine::Algorithm algorithm, const DiffOptions& options)
{
    const auto remoteDiffOf = [&] { return Diff::compute(base, remote, algorithm, options); };
    std::future<std::expected<FileDiff, DiffError>> remoteTask;
    if (base.lines.size() + remote.lines.size() >= parallelMergeLines)
        remoteTask = std::async(std::launch::async, remoteDiffOf);
    std::expected<FileDiff, DiffError> localDiff = Diff::compute(base, local, algorithm, options);
    std::expected<FileDiff, DiffError> remoteDiff = remoteTask.valid() ? remoteTask.get() : remoteDiffOf();
    if (!localDiff)
        return std::unexpected(localDiff.error());
    if (!remoteDiff)
        return std::unexpected(remoteDiff.error());
    return std::pair { std::move(*localDiff), std::move(*remoteDiff) };
}

// The two diffs of a merge over one interning of the three texts, so that the base is hashed,
// numbered and scanned for blank lines once. A long merge hashes on helper threads while this one
// numbers the lines, and diffs base and local on a thread of its own while the remote text is
// numbered and diffed here.
std::pair<FileDiff, FileDiff> diffInterned(const TextFile& base, const TextFile& local, const TextFile& remote,
    DiffEngine::Algorithm algorithm, const DiffOptions& options)
{
    const DiffOptions::Whitespace rule = options.whitespace;
    const std::size_t lineCount = base.lines.size() + local.lines.size() + remote.lines.size();
    std::vector<Token> baseTokens;
    std::vector<Token> localTokens;
    std::vector<Token> remoteTokens;
    std::vector<std::uint8_t> baseBlank(base.lines.size());
    std::vector<std::uint8_t> localBlank(local.lines.size());
    std::vector<std::uint8_t> remoteBlank(remote.lines.size());
    const auto localDiffOf = [&](std::size_t tokenCount) {
        return Diff::computeTokens(baseTokens, localTokens, tokenCount, baseBlank, localBlank, algorithm, options);
    };
    const auto remoteDiffOf = [&](std::size_t tokenCount) {
        return Diff::computeTokens(baseTokens, remoteTokens, tokenCount, baseBlank, remoteBlank, algorithm, options);
    };

    if (lineCount < parallelMergeLines) {
        std::size_t tokenCount = 0;
        {
            LineInterner interner;
            interner.reserve(lineCount);
            interner.reserveKeys(lineCount);
            baseTokens = interner.intern(base, rule);
            localTokens = interner.intern(local, rule);
            remoteTokens = interner.intern(remote, rule);
            tokenCount = interner.distinctCount();
        }
        Diff::markBlankLines(base, baseBlank);
        Diff::markBlankLines(local, localBlank);
        Diff::markBlankLines(remote, remoteBlank);
        FileDiff localDiff = localDiffOf(tokenCount);
        return { std::move(localDiff), remoteDiffOf(tokenCount) };
    }

    // Each line's hash is made in the place of its token, which interning then writes over it.
    const auto tokensFor = [](const TextFile& text) {
        std::vector<Token> tokens;
        reserveLarge(tokens, text.lines.size());
        tokens.resize(text.lines.size());
        return tokens;
    };
    baseTokens = tokensFor(base);
    localTokens = tokensFor(local);
    remoteTokens = tokensFor(remote);
    const std::size_t half = base.lines.size() / 2;
    std::future<FileDiff> localTask;
    std::size_t tokenCount = 0;
    {
        auto baseSecondHalf = std::async(std::launch::async,
            [&] { LineInterner::hashLines(base, rule, half, base.lines.size(), baseTokens.data() + half); });
        auto localHashed = std::async(std::launch::async,
            [&] { LineInterner::hashLines(local, rule, 0, local.lines.size(), localTokens.data()); });
        auto remoteHashed = std::async(std::launch::async,
            [&] { LineInterner::hashLines(remote, rule, 0, remote.lines.size(), remoteTokens.data()); });
        auto blanks = std::async(std::launch::async, [&] {
            Diff::markBlankLines(base, baseBlank);
            Diff::markBlankLines(local, localBlank);
            Diff::markBlankLines(remote, remoteBlank);
        });
        LineInterner interner;
        interner.reserve(lineCount);
        interner.reserveKeys(lineCount);
        LineInterner::hashLines(base, rule, 0, half, baseTokens.data());
        baseSecondHalf.get();
        interner.intern(base, rule, baseTokens);
        localHashed.get();
        interner.intern(local, rule, localTokens);
        blanks.get();
        // The remote lines' tokens come after every token of the local diff's texts.
        localTask = std::async(std::launch::async, localDiffOf, interner.distinctCount());
        remoteHashed.get();
        interner.intern(remote, rule, remoteTokens);
        tokenCount = interner.distinctCount();
    } // the keys are not needed past interning
    FileDiff remoteDiff = remoteDiffOf(tokenCount);
    return { localTask.get(), std::move(remoteDiff) };
}

} // namespace

std::expected<std::pair<FileDiff, FileDiff>, DiffError> Diff::mergeDiffs(const TextFile& base, const TextFile& local,
    const TextFile& remote, DiffEngine::Algorithm algorithm, const DiffOptions& options)
{
    // No line record is longer than the interner's keys can be, so only the line count can refuse.
    static_assert(LineRecord::maxOffset <= LineInterner::maxKeyBytes);
    const auto lineCount = static_cast<std::int64_t>(base.lines.size() + local.lines.size() + remote.lines.size());
    if (Diff::limitError(lineCount, 0))
        return diffPairwise(base, local, remote, algorithm, options);
    return diffInterned(base, local, remote, algorithm, options);
}

std::expected<MergeDocument, DiffError> MergeDocument::merge(TextFile base, TextFile local, TextFile remote,
    DiffEngine::Algorithm algorithm, const DiffOptions& options, MergeMarkerLabels labels)
{
    std::expected<std::pair<FileDiff, FileDiff>, DiffError> diffs
        = Diff::mergeDiffs(base, local, remote, algorithm, options);
    if (!diffs)
        return std::unexpected(diffs.error());
    return Diff::mergeHunks(std::move(base), std::move(local), std::move(remote), diffs->first.hunks,
        diffs->second.hunks, std::move(labels));
}

std::expected<MergeDocument, DiffError> MergeDocument::mergeData(std::string_view base, std::string_view local,
    std::string_view remote, DiffEngine::Algorithm algorithm, const DiffOptions& options, MergeMarkerLabels labels)
{
    auto baseText = TextFile::fromBytes(base, options.maxInputBytes);
    if (!baseText)
        return std::unexpected(baseText.error());
    auto localText = TextFile::fromBytes(local, options.maxInputBytes);
    if (!localText)
        return std::unexpected(localText.error());
    auto remoteText = TextFile::fromBytes(remote, options.maxInputBytes);
    if (!remoteText)
        return std::unexpected(remoteText.error());
    return merge(
        std::move(*baseText), std::move(*localText), std::move(*remoteText), algorithm, options, std::move(labels));
}

} // namespace tavlon
