#include "InlineDiff.h"

#include <algorithm>
#include <string>

#include "Myers.h"

namespace tavlon {

namespace {

using Whitespace = DiffOptions::Whitespace;

// One token of a line: its bytes and the identity shared by equal bytes on either side.
struct WordToken {
    ByteRange range;
    std::int64_t id = 0;
};

bool isWordByte(unsigned char byte)
{
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so non-ASCII text joins words.
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_'
        || byte >= 0x80;
}

// Hands out identities to token bytes for one call: dense from 0 in order of first appearance.
// An open-addressing table: lines hold few distinct tokens, and one allocation per call beats a
// node per token.
class WordDictionary {
public:
    std::int64_t identify(std::string_view bytes)
    {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        const std::uint64_t hash = hashOf(bytes);
        std::size_t index = static_cast<std::size_t>(hash) & (slots_.size() - 1);
        for (;;) {
            Slot& slot = slots_[index];
            if (slot.id < 0) {
                slot = { bytes, hash, static_cast<std::int64_t>(count_++) };
                return slot.id;
            }
            if (slot.hash == hash && slot.bytes == bytes)
                return slot.id;
            index = (index + 1) & (slots_.size() - 1);
        }
    }

private:
    struct Slot {
        std::string_view bytes;
        std::uint64_t hash = 0;
        std::int64_t id = -1;
    };

    // FNV-1a over the byte count, then every byte.
    static std::uint64_t hashOf(std::string_view bytes)
    {
        std::uint64_t hash = 0xcbf29ce484222325ULL ^ bytes.size();
        for (char byte : bytes) {
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001b3ULL;
        }
        return hash ^ (hash >> 29);
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot {});
        for (const Slot& slot : old) {
            if (slot.id < 0)
                continue;
            std::size_t index = static_cast<std::size_t>(slot.hash) & (slots_.size() - 1);
            while (slots_[index].id >= 0)
                index = (index + 1) & (slots_.size() - 1);
            slots_[index] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// Splits a line into words, runs of blanks and single other bytes, covering it without gaps.
std::vector<WordToken> tokenise(std::string_view line, WordDictionary& dictionary)
{
    std::vector<WordToken> tokens;
    tokens.reserve(line.size() / 3 + 1);
    const auto size = line.size();
    std::size_t start = 0;
    while (start < size) {
        const auto first = static_cast<unsigned char>(line[start]);
        std::size_t end = start + 1;
        if (isWordByte(first)) {
            while (end < size && isWordByte(static_cast<unsigned char>(line[end])))
                ++end;
        } else if (isSpaceOrTab(first)) {
            while (end < size && isSpaceOrTab(static_cast<unsigned char>(line[end])))
                ++end;
        }
        tokens.push_back({ { static_cast<std::int64_t>(start), static_cast<std::int64_t>(end) },
            dictionary.identify(line.substr(start, end - start)) });
        start = end;
    }
    return tokens;
}

// The tokens of both lines with one changed flag per token.
struct WordDiff {
    std::vector<WordToken> before;
    std::vector<WordToken> after;
    std::vector<std::uint8_t> beforeChanged;
    std::vector<std::uint8_t> afterChanged;
};

WordDiff diffWords(std::string_view before, std::string_view after)
{
    WordDictionary dictionary;
    WordDiff result;
    result.before = tokenise(before, dictionary);
    result.after = tokenise(after, dictionary);
    const auto n = static_cast<std::int64_t>(result.before.size());
    const auto m = static_cast<std::int64_t>(result.after.size());
    result.beforeChanged.assign(result.before.size(), 0);
    result.afterChanged.assign(result.after.size(), 0);

    std::vector<std::int64_t> beforeIds;
    std::vector<std::int64_t> afterIds;
    beforeIds.reserve(result.before.size());
    afterIds.reserve(result.after.size());
    for (const WordToken& token : result.before)
        beforeIds.push_back(token.id);
    for (const WordToken& token : result.after)
        afterIds.push_back(token.id);
    Myers::splitIds(
        beforeIds, 0, n, afterIds, 0, m, result.beforeChanged, result.afterChanged, Myers::costLimit(n + m));
    return result;
}

// Every run of changed tokens as one range, then ranges at most `mergeGap` bytes apart joined.
std::vector<ByteRange> changedRanges(const std::vector<WordToken>& tokens, const std::vector<std::uint8_t>& changed)
{
    std::vector<ByteRange> ranges;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (!changed[i]) {
            ++i;
            continue;
        }
        std::size_t k = i;
        while (k < tokens.size() && changed[k])
            ++k;
        const ByteRange range { tokens[i].range.lowerBound, tokens[k - 1].range.upperBound };
        if (!ranges.empty() && range.lowerBound - ranges.back().upperBound <= InlineDiffEngine::mergeGap)
            ranges.back().upperBound = range.upperBound;
        else
            ranges.push_back(range);
        i = k;
    }
    return ranges;
}

InlineChange computeExact(std::string_view before, std::string_view after)
{
    if (before == after)
        return {};
    const WordDiff diff = diffWords(before, after);
    return { changedRanges(diff.before, diff.beforeChanged), changedRanges(diff.after, diff.afterChanged) };
}

// The range of a changed run, or the position in front of token `index` (the line's end past the
// last token).
ByteRange segmentRange(const std::vector<WordToken>& tokens, std::size_t from, std::size_t to, std::int64_t lineLength)
{
    if (to > from)
        return { tokens[from].range.lowerBound, tokens[to - 1].range.upperBound };
    const std::int64_t at = from < tokens.size() ? tokens[from].range.lowerBound : lineLength;
    return { at, at };
}

std::vector<InlineSegment> segmentsExact(std::string_view before, std::string_view after)
{
    if (before == after)
        return {};
    const WordDiff diff = diffWords(before, after);
    const std::size_t n = diff.before.size();
    const std::size_t m = diff.after.size();
    std::vector<InlineSegment> result;
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < n && j < m && !diff.beforeChanged[i] && !diff.afterChanged[j]) {
            ++i;
            ++j;
        }
        if (i == n && j == m)
            break;
        std::size_t k = i;
        while (k < n && diff.beforeChanged[k])
            ++k;
        std::size_t l = j;
        while (l < m && diff.afterChanged[l])
            ++l;
        // The unchanged tokens pair one to one, so an unchanged token on one side always meets a
        // changed run or the end on the other; this guards the walk should that ever fail.
        if (k == i && l == j)
            break;
        InlineSegment segment { segmentRange(diff.before, i, k, static_cast<std::int64_t>(before.size())),
            segmentRange(diff.after, j, l, static_cast<std::int64_t>(after.size())) };
        if (segment.before.count() > 0 || segment.after.count() > 0)
            result.push_back(segment);
        i = k;
        j = l;
    }
    return result;
}

// A line with the blanks that the rule ignores dropped, and for every byte kept its offset in the
// full line.
struct ReducedLine {
    std::string bytes;
    std::vector<std::int64_t> positions;
};

ReducedLine reduce(std::string_view line, Whitespace rule)
{
    ReducedLine reduced;
    if (rule == Whitespace::ignoreTrailing) {
        std::size_t end = line.size();
        while (end > 0 && isSpaceOrTab(static_cast<unsigned char>(line[end - 1])))
            --end;
        reduced.bytes.assign(line.substr(0, end));
        reduced.positions.resize(end);
        for (std::size_t i = 0; i < end; ++i)
            reduced.positions[i] = static_cast<std::int64_t>(i);
        return reduced;
    }
    reduced.bytes.reserve(line.size());
    reduced.positions.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (isSpaceOrTab(static_cast<unsigned char>(line[i])))
            continue;
        reduced.bytes.push_back(line[i]);
        reduced.positions.push_back(static_cast<std::int64_t>(i));
    }
    return reduced;
}

// Each range cut into the runs of consecutive full-line positions of its bytes.
std::vector<ByteRange> mapRanges(const std::vector<ByteRange>& ranges, const std::vector<std::int64_t>& positions)
{
    std::vector<ByteRange> mapped;
    for (const ByteRange& range : ranges) {
        if (range.count() <= 0)
            continue;
        std::int64_t start = positions[static_cast<std::size_t>(range.lowerBound)];
        std::int64_t last = start;
        for (std::int64_t p = range.lowerBound + 1; p < range.upperBound; ++p) {
            const std::int64_t position = positions[static_cast<std::size_t>(p)];
            if (position != last + 1) {
                mapped.push_back({ start, last + 1 });
                start = position;
            }
            last = position;
        }
        mapped.push_back({ start, last + 1 });
    }
    return mapped;
}

// One range mapped to the full-line range that covers it; an empty range to its position.
ByteRange mapCovering(ByteRange range, const std::vector<std::int64_t>& positions)
{
    const auto kept = static_cast<std::int64_t>(positions.size());
    if (range.count() > 0)
        return { positions[static_cast<std::size_t>(range.lowerBound)],
            positions[static_cast<std::size_t>(range.upperBound - 1)] + 1 };
    std::int64_t at = 0;
    if (range.lowerBound < kept)
        at = positions[static_cast<std::size_t>(range.lowerBound)];
    else if (kept > 0)
        at = positions.back() + 1;
    return { at, at };
}

bool exceedsLineCap(std::string_view before, std::string_view after)
{
    return static_cast<std::int64_t>(before.size()) > InlineDiffEngine::maxLineBytes
        || static_cast<std::int64_t>(after.size()) > InlineDiffEngine::maxLineBytes;
}

} // namespace

InlineChange InlineDiffEngine::compute(std::string_view before, std::string_view after, Whitespace whitespace)
{
    if (exceedsLineCap(before, after))
        return {};
    if (whitespace == Whitespace::exact)
        return computeExact(before, after);
    const ReducedLine reducedBefore = reduce(before, whitespace);
    const ReducedLine reducedAfter = reduce(after, whitespace);
    const InlineChange reducedChange = computeExact(reducedBefore.bytes, reducedAfter.bytes);
    return { mapRanges(reducedChange.beforeSpans, reducedBefore.positions),
        mapRanges(reducedChange.afterSpans, reducedAfter.positions) };
}

std::vector<InlineSegment> InlineDiffEngine::segments(
    std::string_view before, std::string_view after, Whitespace whitespace)
{
    if (exceedsLineCap(before, after))
        return {};
    if (whitespace == Whitespace::exact)
        return segmentsExact(before, after);
    const ReducedLine reducedBefore = reduce(before, whitespace);
    const ReducedLine reducedAfter = reduce(after, whitespace);
    std::vector<InlineSegment> result = segmentsExact(reducedBefore.bytes, reducedAfter.bytes);
    for (InlineSegment& segment : result) {
        segment.before = mapCovering(segment.before, reducedBefore.positions);
        segment.after = mapCovering(segment.after, reducedAfter.positions);
    }
    return result;
}

std::vector<InlineChange> InlineDiffEngine::computeAll(
    std::span<const std::string_view> before, std::span<const std::string_view> after)
{
    const std::size_t count = std::min(before.size(), after.size());
    std::vector<InlineChange> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(compute(before[i], after[i], Whitespace::exact));
    return result;
}

} // namespace tavlon
