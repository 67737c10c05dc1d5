#include "InlineDiff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// Whether two runs of bytes are equal once their spaces and tabs are left out.
bool sameButForBlanks(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < a.size() && isSpaceOrTab(static_cast<unsigned char>(a[i])))
            ++i;
        while (j < b.size() && isSpaceOrTab(static_cast<unsigned char>(b[j])))
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
}

// Hands out identities to token bytes for one call: dense from 0 in order of first appearance.
// An open-addressing table: lines hold few distinct tokens, and one allocation per call beats a
// node per token. Tokens that differ only in spaces and tabs share an identity when the
// dictionary ignores blanks.
class WordDictionary {
public:
    explicit WordDictionary(bool ignoresBlanks = false)
        : ignoresBlanks_(ignoresBlanks)
    {
    }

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
            if (slot.hash == hash && same(slot.bytes, bytes))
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

    // FNV-1a over every byte (blanks left out when they are ignored), its high bits folded in.
    std::uint64_t hashOf(std::string_view bytes) const
    {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (char byte : bytes) {
            if (ignoresBlanks_ && isSpaceOrTab(static_cast<unsigned char>(byte)))
                continue;
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001b3ULL;
        }
        return hash ^ (hash >> 29);
    }
    bool same(std::string_view a, std::string_view b) const
    {
        return ignoresBlanks_ ? sameButForBlanks(a, b) : a == b;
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

    bool ignoresBlanks_ = false;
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

// How far the search over the words of two lines may go before it settles for a good split:
// max(256, the integer square root of the token count + 3). The line diff rounds its root up to a
// power of two as git does; a line's words have no such peer, and the exact root keeps a line of
// tens of thousands of tokens to the bound it is given.
std::int64_t wordCostLimit(std::int64_t tokens)
{
    const std::int64_t n = tokens + 3;
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n)
        --root;
    while ((root + 1) * (root + 1) <= n)
        ++root;
    return std::max<std::int64_t>(256, root);
}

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
    Myers::splitIds(beforeIds, 0, n, afterIds, 0, m, result.beforeChanged, result.afterChanged, wordCostLimit(n + m));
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

// --- lines compared by chunks ---------------------------------------------------------------------

// Bytes after which a chunk ends: punctuation that separates the items of data and code.
bool endsChunk(unsigned char byte)
{
    switch (byte) {
    case ',':
    case ';':
    case ':':
    case '{':
    case '}':
    case '[':
    case ']':
    case '(':
    case ')':
    case '<':
    case '>':
    case '\n':
    case '\r':
    case '\f':
    case '\v':
        return true;
    default:
        return false;
    }
}

bool startsCharacter(unsigned char byte)
{
    return (byte & 0xC0) != 0x80;
}

// A random value for every byte, for the rolling hash that cuts runs without punctuation.
const std::array<std::uint64_t, 256>& gearTable()
{
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> values {};
        std::uint64_t state = 0x243f6a8885a308d3ULL;
        for (std::uint64_t& value : values) {
            state += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            value = z ^ (z >> 31);
        }
        return values;
    }();
    return table;
}

// A chunk of a long line: its bytes and the identity hash of what the rule compares of them.
struct Chunk {
    ByteRange range;
    std::uint64_t hash = 0;
};

// Cuts a line into chunks that cover it, of some tens of bytes, where the bytes say: after
// punctuation or a run of blanks (unless blanks are ignored) where the rolling hash of the last 64
// bytes has its top four bits clear, and anywhere its top eight bits are (runs without
// punctuation), so that the same bytes are cut alike on both sides whatever came before and the
// cuts after an edit soon fall where they fell before; never inside a UTF-8 character, and never
// after more than `longest` bytes. Each chunk's hash is the dictionary's (`WordDictionary::hashOf`).
std::vector<Chunk> cutChunks(std::string_view line, bool ignoresBlanks)
{
    constexpr std::int64_t longest = 1024;
    const auto& gear = gearTable();
    const auto size = static_cast<std::int64_t>(line.size());
    std::vector<Chunk> chunks;
    chunks.reserve(static_cast<std::size_t>(size / 32 + 1));
    std::int64_t start = 0;
    std::uint64_t rolling = 0;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::int64_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(line[static_cast<std::size_t>(i)]);
        const bool blank = isSpaceOrTab(byte);
        if (!(ignoresBlanks && blank)) {
            rolling = (rolling << 1) + gear[byte];
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
        const std::int64_t next = i + 1;
        bool cut = next == size;
        if (!cut) {
            const auto following = static_cast<unsigned char>(line[static_cast<std::size_t>(next)]);
            const bool separates = endsChunk(byte) || (!ignoresBlanks && blank && !isSpaceOrTab(following));
            cut = startsCharacter(following)
                && ((separates && (rolling >> 60) == 0) || (rolling >> 56) == 0 || next - start >= longest);
        }
        if (cut) {
            chunks.push_back({ { start, next }, hash ^ (hash >> 29) });
            start = next;
            hash = 0xcbf29ce484222325ULL;
        }
    }
    return chunks;
}

// The bytes both lines start with: on each side, the end of the last byte matched (blanks are
// skipped when ignored, and the blanks after that byte are not part of it).
std::pair<std::int64_t, std::int64_t> commonStart(std::string_view a, std::string_view b, bool ignoresBlanks)
{
    if (!ignoresBlanks) {
        const std::size_t n = std::min(a.size(), b.size());
        constexpr std::size_t block = 4096;
        std::size_t i = 0;
        while (i + block <= n && std::memcmp(a.data() + i, b.data() + i, block) == 0)
            i += block;
        while (i < n && a[i] == b[i])
            ++i;
        return { static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) };
    }
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t matchedA = 0;
    std::size_t matchedB = 0;
    for (;;) {
        while (i < a.size() && isSpaceOrTab(static_cast<unsigned char>(a[i])))
            ++i;
        while (j < b.size() && isSpaceOrTab(static_cast<unsigned char>(b[j])))
            ++j;
        if (i == a.size() || j == b.size() || a[i] != b[j])
            break;
        matchedA = ++i;
        matchedB = ++j;
    }
    return { static_cast<std::int64_t>(matchedA), static_cast<std::int64_t>(matchedB) };
}

// The same from the ends, not reaching before `fromA` and `fromB`: on each side, where the first
// byte of the common end stands.
std::pair<std::int64_t, std::int64_t> commonEnd(
    std::string_view a, std::string_view b, std::int64_t fromA, std::int64_t fromB, bool ignoresBlanks)
{
    auto i = static_cast<std::int64_t>(a.size());
    auto j = static_cast<std::int64_t>(b.size());
    if (!ignoresBlanks) {
        constexpr std::int64_t block = 4096;
        while (i - block >= fromA && j - block >= fromB
            && std::memcmp(a.data() + i - block, b.data() + j - block, block) == 0) {
            i -= block;
            j -= block;
        }
        while (i > fromA && j > fromB && a[static_cast<std::size_t>(i - 1)] == b[static_cast<std::size_t>(j - 1)]) {
            --i;
            --j;
        }
        return { i, j };
    }
    std::int64_t matchedA = i;
    std::int64_t matchedB = j;
    for (;;) {
        while (i > fromA && isSpaceOrTab(static_cast<unsigned char>(a[static_cast<std::size_t>(i - 1)])))
            --i;
        while (j > fromB && isSpaceOrTab(static_cast<unsigned char>(b[static_cast<std::size_t>(j - 1)])))
            --j;
        if (i == fromA || j == fromB || a[static_cast<std::size_t>(i - 1)] != b[static_cast<std::size_t>(j - 1)])
            break;
        matchedA = --i;
        matchedB = --j;
    }
    return { matchedA, matchedB };
}

// The segments of two runs of tokens with one changed flag each, as `segmentsExact` walks them.
std::vector<InlineSegment> segmentsOfRuns(std::span<const ByteRange> before, std::span<const std::uint8_t> beforeChanged,
    std::int64_t beforeLength, std::span<const ByteRange> after, std::span<const std::uint8_t> afterChanged,
    std::int64_t afterLength)
{
    const auto range = [](std::span<const ByteRange> tokens, std::size_t from, std::size_t to, std::int64_t length) {
        if (to > from)
            return ByteRange { tokens[from].lowerBound, tokens[to - 1].upperBound };
        const std::int64_t at = from < tokens.size() ? tokens[from].lowerBound : length;
        return ByteRange { at, at };
    };
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    std::vector<InlineSegment> result;
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < n && j < m && !beforeChanged[i] && !afterChanged[j]) {
            ++i;
            ++j;
        }
        if (i == n && j == m)
            break;
        std::size_t k = i;
        while (k < n && beforeChanged[k])
            ++k;
        std::size_t l = j;
        while (l < m && afterChanged[l])
            ++l;
        if (k == i && l == j)
            break;
        InlineSegment segment { range(before, i, k, beforeLength), range(after, j, l, afterLength) };
        if (segment.before.count() > 0 || segment.after.count() > 0)
            result.push_back(segment);
        i = k;
        j = l;
    }
    return result;
}

// Hands out identities to the chunks of two long lines: dense from 0 in order of first appearance,
// equal chunks (equal but for blanks, when blanks are ignored) alike. Sized once for the chunks it
// will see, so it never grows; four bytes a slot and one entry per distinct chunk.
class ChunkDictionary {
public:
    ChunkDictionary(bool ignoresBlanks, std::size_t chunks)
        : ignoresBlanks_(ignoresBlanks)
    {
        std::size_t size = 64;
        while (size < 2 * chunks)
            size *= 2;
        slots_.assign(size, 0);
        entries_.reserve(chunks);
    }

    std::int64_t identify(std::string_view bytes, std::uint64_t hash)
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t index = static_cast<std::size_t>(hash) & mask;; index = (index + 1) & mask) {
            const std::uint32_t slot = slots_[index];
            if (slot == 0) {
                entries_.push_back({ bytes, hash });
                slots_[index] = static_cast<std::uint32_t>(entries_.size());
                return static_cast<std::int64_t>(entries_.size()) - 1;
            }
            const Entry& entry = entries_[slot - 1];
            if (entry.hash == hash && same(entry.bytes, bytes))
                return static_cast<std::int64_t>(slot) - 1;
        }
    }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string_view bytes;
        std::uint64_t hash = 0;
    };

    bool same(std::string_view a, std::string_view b) const
    {
        return ignoresBlanks_ ? sameButForBlanks(a, b) : a == b;
    }

    bool ignoresBlanks_ = false;
    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
};

// Matches the chunks of two long stretches by their identities: the chunks that occur once on
// each side and in the same order (the longest such run) anchor the match, and what lies between
// two anchors is matched the same way within it, or, once small, by the Myers search; a stretch
// with nothing to anchor it (no chunk in it occurs once on each side) counts as changed. Each level
// costs what its stretches hold, and there are few: unrelated lines cost linear time.
class ChunkMatcher {
public:
    // `anchors` says which identities may anchor: those of chunks long enough that their being
    // unique on both sides is no chance.
    ChunkMatcher(std::span<const std::int64_t> before, std::span<const std::int64_t> after, std::size_t identities,
        std::vector<std::uint8_t> anchors)
        : beforeChanged(before.size(), 0)
        , afterChanged(after.size(), 0)
        , before_(before)
        , after_(after)
        , mayAnchor_(std::move(anchors))
        , beforeCount_(identities, 0)
        , afterCount_(identities, 0)
        , where_(identities, -1)
    {
    }

    void match(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1, int depth = 0)
    {
        while (a0 < a1 && b0 < b1 && before_[std::size_t(a0)] == after_[std::size_t(b0)]) {
            ++a0;
            ++b0;
        }
        while (a0 < a1 && b0 < b1 && before_[std::size_t(a1 - 1)] == after_[std::size_t(b1 - 1)]) {
            --a1;
            --b1;
        }
        if (a0 == a1 || b0 == b1) {
            Myers::setFlags(beforeChanged, a0, a1);
            Myers::setFlags(afterChanged, b0, b1);
            return;
        }
        if ((a1 - a0) + (b1 - b0) <= smallStretch) {
            Myers::splitIds(before_, a0, a1, after_, b0, b1, beforeChanged, afterChanged, smallCostLimit);
            return;
        }
        const std::vector<std::pair<std::int64_t, std::int64_t>> anchors = depth < deepest
            ? uniqueInOrder(a0, a1, b0, b1)
            : std::vector<std::pair<std::int64_t, std::int64_t>> {};
        if (anchors.empty()) {
            Myers::setFlags(beforeChanged, a0, a1);
            Myers::setFlags(afterChanged, b0, b1);
            return;
        }
        std::int64_t a = a0;
        std::int64_t b = b0;
        for (const auto& [i, j] : anchors) {
            match(a, i, b, j, depth + 1);
            a = i + 1;
            b = j + 1;
        }
        match(a, a1, b, b1, depth + 1);
    }

    std::vector<std::uint8_t> beforeChanged;
    std::vector<std::uint8_t> afterChanged;

private:
    // Stretches up to this many chunks (both sides) go to the Myers search, with this cost limit.
    static constexpr std::int64_t smallStretch = 1024;
    static constexpr std::int64_t smallCostLimit = 64;
    static constexpr int deepest = 6;
    // A stretch is anchored by at least one anchor in this many of its chunks.
    static constexpr std::int64_t sparsestAnchors = 64;

    // The chunks of the stretch that occur once on each side within it, in the longest run that
    // is in order on both sides: pairs of positions, ascending.
    std::vector<std::pair<std::int64_t, std::int64_t>> uniqueInOrder(
        std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1)
    {
        for (std::int64_t i = a0; i < a1; ++i)
            ++beforeCount_[std::size_t(before_[std::size_t(i)])];
        for (std::int64_t j = b0; j < b1; ++j) {
            const auto id = std::size_t(after_[std::size_t(j)]);
            ++afterCount_[id];
            where_[id] = j;
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        for (std::int64_t i = a0; i < a1; ++i) {
            const auto id = std::size_t(before_[std::size_t(i)]);
            if (beforeCount_[id] == 1 && afterCount_[id] == 1 && mayAnchor_[id])
                pairs.emplace_back(i, where_[id]);
        }
        for (std::int64_t i = a0; i < a1; ++i)
            beforeCount_[std::size_t(before_[std::size_t(i)])] = 0;
        for (std::int64_t j = b0; j < b1; ++j)
            afterCount_[std::size_t(after_[std::size_t(j)])] = 0;
        // The longest run increasing on the after side (patience sorting).
        std::vector<std::size_t> tails;
        std::vector<std::ptrdiff_t> previous(pairs.size(), -1);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto at = std::lower_bound(tails.begin(), tails.end(), pairs[k].second,
                [&](std::size_t index, std::int64_t j) { return pairs[index].second < j; });
            if (at != tails.begin())
                previous[k] = std::ptrdiff_t(*(at - 1));
            if (at == tails.end())
                tails.push_back(k);
            else
                *at = k;
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> run;
        for (std::ptrdiff_t k = tails.empty() ? -1 : std::ptrdiff_t(tails.back()); k >= 0; k = previous[std::size_t(k)])
            run.push_back(pairs[std::size_t(k)]);
        std::reverse(run.begin(), run.end());
        // A few anchors in a long stretch are chance meetings of text that changed throughout (a
        // blank after every comma): they would only tear the stretch apart.
        if (std::int64_t(run.size()) * sparsestAnchors < std::min(a1 - a0, b1 - b0))
            run.clear();
        return run;
    }

    std::span<const std::int64_t> before_;
    std::span<const std::int64_t> after_;
    std::vector<std::uint8_t> mayAnchor_;
    std::vector<std::uint32_t> beforeCount_;
    std::vector<std::uint32_t> afterCount_;
    std::vector<std::int64_t> where_;
};

// Compares two long stretches chunk by chunk, each changed run of chunks small enough compared
// again by words.
std::vector<InlineSegment> chunkDiff(std::string_view before, std::string_view after, Whitespace rule)
{
    const bool ignoresBlanks = rule == Whitespace::ignoreAll;
    const std::vector<Chunk> beforeCut = cutChunks(before, ignoresBlanks);
    const std::vector<Chunk> afterCut = cutChunks(after, ignoresBlanks);
    ChunkDictionary dictionary(ignoresBlanks, beforeCut.size() + afterCut.size());
    const auto identify = [&](std::string_view line, const std::vector<Chunk>& chunks, std::vector<ByteRange>& ranges) {
        std::vector<std::int64_t> ids;
        ids.reserve(chunks.size());
        ranges.reserve(chunks.size());
        for (const Chunk& chunk : chunks) {
            const std::string_view bytes
                = line.substr(static_cast<std::size_t>(chunk.range.lowerBound), static_cast<std::size_t>(chunk.range.count()));
            // Chunks of blanks alone are no content when blanks are ignored.
            if (ignoresBlanks
                && std::all_of(bytes.begin(), bytes.end(), [](char c) { return isSpaceOrTab(static_cast<unsigned char>(c)); }))
                continue;
            ranges.push_back(chunk.range);
            ids.push_back(dictionary.identify(bytes, chunk.hash));
        }
        return ids;
    };
    std::vector<ByteRange> beforeChunks;
    std::vector<ByteRange> afterChunks;
    const std::vector<std::int64_t> beforeIds = identify(before, beforeCut, beforeChunks);
    const std::vector<std::int64_t> afterIds = identify(after, afterCut, afterChunks);
    // Chunks of at least 16 bytes may anchor the match.
    std::vector<std::uint8_t> anchors(dictionary.size(), 0);
    for (std::size_t k = 0; k < beforeIds.size(); ++k)
        if (beforeChunks[k].count() >= 16)
            anchors[std::size_t(beforeIds[k])] = 1;
    ChunkMatcher matcher(beforeIds, afterIds, dictionary.size(), std::move(anchors));
    matcher.match(0, std::int64_t(beforeIds.size()), 0, std::int64_t(afterIds.size()));
    const std::vector<InlineSegment> coarse = segmentsOfRuns(beforeChunks, matcher.beforeChanged,
        static_cast<std::int64_t>(before.size()), afterChunks, matcher.afterChanged, static_cast<std::int64_t>(after.size()));

    // Each changed run compared again by words: whole when it is short, else in windows of about
    // `refineBytes` cut at the same fraction of it on both sides (dense small changes: a blank
    // after every comma); unless the first window shows the run is mostly different (unrelated
    // text), which keeps its chunks.
    std::vector<InlineSegment> result;
    std::int64_t budget = InlineDiffEngine::refineBudget;
    bool unrelated = false;
    const auto byWords = [&](ByteRange b, ByteRange a, std::vector<InlineSegment>& into) {
        std::int64_t changed = 0;
        for (InlineSegment word : InlineDiffEngine::segments(
                 before.substr(static_cast<std::size_t>(b.lowerBound), static_cast<std::size_t>(b.count())),
                 after.substr(static_cast<std::size_t>(a.lowerBound), static_cast<std::size_t>(a.count())), rule)) {
            word.before = { word.before.lowerBound + b.lowerBound, word.before.upperBound + b.lowerBound };
            word.after = { word.after.lowerBound + a.lowerBound, word.after.upperBound + a.lowerBound };
            changed += word.before.count() + word.after.count();
            into.push_back(word);
        }
        return changed;
    };
    // Where the `index`th of `count` windows of a run starts: never inside a word or character.
    const auto windowStart = [](std::string_view line, ByteRange run, std::int64_t index, std::int64_t count) {
        std::int64_t at = run.lowerBound + run.count() * index / count;
        const auto byteAt = [&](std::int64_t p) { return static_cast<unsigned char>(line[static_cast<std::size_t>(p)]); };
        while (at > run.lowerBound && at < run.upperBound
            && (!startsCharacter(byteAt(at)) || (isWordByte(byteAt(at - 1)) && isWordByte(byteAt(at)))))
            ++at;
        return at;
    };
    for (const InlineSegment& segment : coarse) {
        const std::int64_t b = segment.before.count();
        const std::int64_t a = segment.after.count();
        if (b == 0 || a == 0 || budget < a + b || unrelated) {
            result.push_back(segment);
            continue;
        }
        budget -= a + b;
        const std::int64_t windows = std::max<std::int64_t>(1, (std::max(a, b) + InlineDiffEngine::refineBytes - 1) / InlineDiffEngine::refineBytes);
        if (windows == 1) {
            byWords(segment.before, segment.after, result);
            continue;
        }
        std::vector<InlineSegment> refined;
        for (std::int64_t w = 0; w < windows; ++w) {
            const ByteRange beforeWindow { windowStart(before, segment.before, w, windows),
                windowStart(before, segment.before, w + 1, windows) };
            const ByteRange afterWindow { windowStart(after, segment.after, w, windows),
                windowStart(after, segment.after, w + 1, windows) };
            if (beforeWindow.count() == 0 && afterWindow.count() == 0)
                continue;
            if (beforeWindow.count() == 0 || afterWindow.count() == 0) {
                refined.push_back({ beforeWindow, afterWindow });
                continue;
            }
            const std::int64_t changed = byWords(beforeWindow, afterWindow, refined);
            if (w == 0 && 2 * changed > beforeWindow.count() + afterWindow.count()) {
                unrelated = true;
                break;
            }
        }
        if (unrelated)
            result.push_back(segment);
        else
            result.insert(result.end(), refined.begin(), refined.end());
    }
    return result;
}

std::string_view withoutTrailingBlanks(std::string_view line)
{
    while (!line.empty() && isSpaceOrTab(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    return line;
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

std::vector<InlineSegment> InlineDiffEngine::chunkedSegments(
    std::string_view before, std::string_view after, Whitespace whitespace)
{
    // Trailing blanks are the only blanks `ignoreTrailing` drops: gone from both lines, the rest
    // compares exactly.
    if (whitespace == Whitespace::ignoreTrailing) {
        before = withoutTrailingBlanks(before);
        after = withoutTrailingBlanks(after);
    }
    const Whitespace rule = whitespace == Whitespace::ignoreAll ? Whitespace::ignoreAll : Whitespace::exact;
    const bool ignoresBlanks = rule == Whitespace::ignoreAll;
    const auto isWordAt = [](std::string_view line, std::int64_t at) {
        return at >= 0 && at < static_cast<std::int64_t>(line.size())
            && isWordByte(static_cast<unsigned char>(line[static_cast<std::size_t>(at)]));
    };
    // The common start and end, each stopping short of the word they end in, so the stretch
    // between is compared in whole words.
    auto [startB, startA] = commonStart(before, after, ignoresBlanks);
    while (startB > 0 && startA > 0 && isWordAt(before, startB - 1) && isWordAt(after, startA - 1)) {
        --startB;
        --startA;
    }
    auto [endB, endA] = commonEnd(before, after, startB, startA, ignoresBlanks);
    while (isWordAt(before, endB) && isWordAt(after, endA)) {
        ++endB;
        ++endA;
    }
    const std::string_view middleBefore
        = before.substr(static_cast<std::size_t>(startB), static_cast<std::size_t>(endB - startB));
    const std::string_view middleAfter = after.substr(static_cast<std::size_t>(startA), static_cast<std::size_t>(endA - startA));
    if (middleBefore.empty() && middleAfter.empty())
        return {};
    std::vector<InlineSegment> result
        = static_cast<std::int64_t>(middleBefore.size()) <= maxLineBytes
            && static_cast<std::int64_t>(middleAfter.size()) <= maxLineBytes
        ? segments(middleBefore, middleAfter, rule)
        : chunkDiff(middleBefore, middleAfter, rule);
    for (InlineSegment& segment : result) {
        segment.before = { segment.before.lowerBound + startB, segment.before.upperBound + startB };
        segment.after = { segment.after.lowerBound + startA, segment.after.upperBound + startA };
    }
    return result;
}

InlineChange InlineDiffEngine::changeOf(std::span<const InlineSegment> segments)
{
    InlineChange change;
    const auto add = [](std::vector<ByteRange>& ranges, ByteRange range) {
        if (range.count() <= 0)
            return;
        if (!ranges.empty() && range.lowerBound - ranges.back().upperBound <= mergeGap)
            ranges.back().upperBound = std::max(ranges.back().upperBound, range.upperBound);
        else
            ranges.push_back(range);
    };
    for (const InlineSegment& segment : segments) {
        add(change.beforeSpans, segment.before);
        add(change.afterSpans, segment.after);
    }
    return change;
}

} // namespace tavlon
