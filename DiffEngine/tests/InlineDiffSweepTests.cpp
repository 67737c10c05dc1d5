#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "InlineDiff.h"
#include "Myers.h"

// Generated line pairs compared with a plain, obviously right reading of the inline word diff:
// lines cut into words, blank runs and single other bytes; a longest common subsequence of the
// two token lists by the textbook table; the changed runs, merged across small gaps; under the
// whitespace rules the same on the lines with their blanks dropped, mapped back byte by byte.
// The engine may choose any of several longest common subsequences, so the sweep reads back the
// tokens the engine left unchanged from its segments and checks that they are a common
// subsequence of the longest length, then builds every other answer from them by the plain rules.

using namespace tavlon;
using Whitespace = DiffOptions::Whitespace;

namespace {

// Numbers below a bound from a fixed start, so that a failure replays (xorshift).
struct Generator {
    std::uint64_t state;
    std::uint64_t operator()(std::uint64_t bound)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    }
};

bool wordByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool blank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

std::vector<ByteRange> plainTokens(std::string_view line)
{
    std::vector<ByteRange> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto c = static_cast<unsigned char>(line[i]);
        std::size_t j = i + 1;
        if (wordByte(c))
            while (j < line.size() && wordByte(static_cast<unsigned char>(line[j])))
                ++j;
        else if (blank(c))
            while (j < line.size() && blank(static_cast<unsigned char>(line[j])))
                ++j;
        tokens.push_back({ std::int64_t(i), std::int64_t(j) });
        i = j;
    }
    return tokens;
}

std::string_view bytesOf(std::string_view line, ByteRange r)
{
    return line.substr(std::size_t(r.lowerBound), std::size_t(r.count()));
}

std::size_t lcsLength(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    return table[a.size()][b.size()];
}

// The tokens of one side that the segments cover, one flag per token; false when a segment's range
// does not start and end on token boundaries.
bool flagsFromSegments(const std::vector<ByteRange>& tokens, const std::vector<ByteRange>& ranges,
    std::vector<std::uint8_t>& changed)
{
    changed.assign(tokens.size(), 0);
    for (const ByteRange& r : ranges) {
        if (r.count() == 0)
            continue;
        bool startsOnToken = false;
        bool endsOnToken = false;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            startsOnToken = startsOnToken || tokens[k].lowerBound == r.lowerBound;
            endsOnToken = endsOnToken || tokens[k].upperBound == r.upperBound;
            if (tokens[k].lowerBound >= r.lowerBound && tokens[k].upperBound <= r.upperBound)
                changed[k] = 1;
        }
        if (!startsOnToken || !endsOnToken)
            return false;
    }
    return true;
}

// Steps 4 and 5 of the word diff: changed runs, joined across gaps of at most `mergeGap` bytes.
std::vector<ByteRange> plainRanges(const std::vector<ByteRange>& tokens, const std::vector<std::uint8_t>& changed)
{
    std::vector<ByteRange> runs;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (!changed[k])
            continue;
        if (k > 0 && changed[k - 1])
            runs.back().upperBound = tokens[k].upperBound;
        else
            runs.push_back(tokens[k]);
    }
    std::vector<ByteRange> merged;
    for (const ByteRange& r : runs) {
        if (!merged.empty() && r.lowerBound - merged.back().upperBound <= InlineDiffEngine::mergeGap)
            merged.back().upperBound = r.upperBound;
        else
            merged.push_back(r);
    }
    return merged;
}

// Step 6: the walk over both token lists.
std::vector<InlineSegment> plainSegments(const std::vector<ByteRange>& a, const std::vector<std::uint8_t>& ac,
    std::int64_t aLength, const std::vector<ByteRange>& b, const std::vector<std::uint8_t>& bc, std::int64_t bLength)
{
    const auto place = [](const std::vector<ByteRange>& tokens, std::size_t from, std::size_t to, std::int64_t length) {
        if (to > from)
            return ByteRange { tokens[from].lowerBound, tokens[to - 1].upperBound };
        const std::int64_t at = from < tokens.size() ? tokens[from].lowerBound : length;
        return ByteRange { at, at };
    };
    std::vector<InlineSegment> result;
    std::size_t i = 0, j = 0;
    while (true) {
        while (i < a.size() && j < b.size() && !ac[i] && !bc[j]) {
            ++i;
            ++j;
        }
        if (i == a.size() && j == b.size())
            break;
        std::size_t k = i, l = j;
        while (k < a.size() && ac[k])
            ++k;
        while (l < b.size() && bc[l])
            ++l;
        if (k == i && l == j)
            break;
        result.push_back({ place(a, i, k, aLength), place(b, j, l, bLength) });
        i = k;
        j = l;
    }
    return result;
}

struct Reduced {
    std::string bytes;
    std::vector<std::int64_t> positions;
};

Reduced plainReduce(std::string_view line, Whitespace rule)
{
    Reduced reduced;
    std::size_t end = line.size();
    if (rule == Whitespace::ignoreTrailing)
        while (end > 0 && blank(static_cast<unsigned char>(line[end - 1])))
            --end;
    for (std::size_t i = 0; i < end; ++i) {
        if (rule == Whitespace::ignoreAll && blank(static_cast<unsigned char>(line[i])))
            continue;
        reduced.bytes.push_back(line[i]);
        reduced.positions.push_back(std::int64_t(i));
    }
    return reduced;
}

// Every reduced range cut into runs of consecutive full-line positions.
std::vector<ByteRange> plainMapped(const std::vector<ByteRange>& ranges, const std::vector<std::int64_t>& positions)
{
    std::vector<ByteRange> result;
    for (const ByteRange& r : ranges)
        for (std::int64_t p = r.lowerBound; p < r.upperBound; ++p) {
            const std::int64_t full = positions[std::size_t(p)];
            if (p > r.lowerBound && result.back().upperBound == full)
                ++result.back().upperBound;
            else
                result.push_back({ full, full + 1 });
        }
    return result;
}

ByteRange plainCovering(ByteRange r, const std::vector<std::int64_t>& positions)
{
    if (r.count() > 0)
        return { positions[std::size_t(r.lowerBound)], positions[std::size_t(r.upperBound - 1)] + 1 };
    const std::int64_t kept = std::int64_t(positions.size());
    const std::int64_t at = r.lowerBound < kept ? positions[std::size_t(r.lowerBound)]
        : kept > 0                              ? positions.back() + 1
                                                : 0;
    return { at, at };
}

// Pieces of lines: ASCII words, digits and underscores, blank runs, punctuation, other blank
// characters that the rules keep (form feed, no-break space), accented letters, a combining mark,
// CJK, emoji outside the Basic Multilingual Plane (a surrogate pair in UTF-16), a joined emoji
// sequence, a byte-order mark, a lone CR inside a line and ill-formed bytes.
const char* const pieces[] = { "a", "bb", "foo", "x1", "_tmp", "42", " ", "  ", "\t", " \t ", ",", ".", "(", ")",
    "=", "==", "->", ";", "\"", "\f", "\xC2\xA0", "\xC3\xA9", "na\xC3\xAFve", "e\xCC\x81", "\xE4\xB8\xAD\xE6\x96\x87",
    "\xF0\x9F\x98\x80", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xEF\xBB\xBF", "\r", "\x80", "\xE2\x82" };

std::string generatedLine(Generator& next, std::uint64_t most)
{
    std::string line;
    const std::uint64_t count = next(most + 1);
    for (std::uint64_t i = 0; i < count; ++i)
        line += pieces[next(std::size(pieces))];
    return line;
}

// The other side of a pair: mostly the same line with a few pieces inserted, deleted or replaced,
// sometimes blanks added or dropped, sometimes an unrelated line.
std::string mutated(Generator& next, const std::string& line)
{
    switch (next(8)) {
    case 0:
        return generatedLine(next, 20);
    case 1: {
        std::string copy;
        for (char c : line)
            if (!blank(static_cast<unsigned char>(c)) || next(2))
                copy.push_back(c);
        return copy + (next(2) ? " \t" : "");
    }
    default: {
        std::vector<ByteRange> tokens = plainTokens(line);
        std::string out;
        for (std::size_t k = 0; k <= tokens.size(); ++k) {
            if (next(6) == 0)
                out += pieces[next(std::size(pieces))];
            if (k == tokens.size())
                break;
            const auto roll = next(10);
            if (roll == 0)
                continue;
            if (roll == 1)
                out += pieces[next(std::size(pieces))];
            else
                out += bytesOf(line, tokens[k]);
        }
        return out;
    }
    }
}

std::string shown(std::string_view line)
{
    std::ostringstream out;
    for (unsigned char c : line) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out << c;
        else
            out << "\\x" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    }
    return out.str();
}

// Whether no range starts or ends inside a UTF-8 character: every boundary is the line's end or
// a byte that is no continuation byte.
bool onCharacterBoundaries(std::string_view line, const std::vector<ByteRange>& ranges)
{
    for (const ByteRange& r : ranges)
        for (std::int64_t at : { r.lowerBound, r.upperBound })
            if (at < 0 || at > std::int64_t(line.size())
                || (at < std::int64_t(line.size()) && at > 0 && (static_cast<unsigned char>(line[std::size_t(at)]) & 0xC0) == 0x80
                    && static_cast<unsigned char>(line[std::size_t(at - 1)]) >= 0x80))
                return false;
    return true;
}

std::vector<ByteRange> beforeRanges(const std::vector<InlineSegment>& segments)
{
    std::vector<ByteRange> ranges;
    for (const InlineSegment& s : segments)
        ranges.push_back(s.before);
    return ranges;
}
std::vector<ByteRange> afterRanges(const std::vector<InlineSegment>& segments)
{
    std::vector<ByteRange> ranges;
    for (const InlineSegment& s : segments)
        ranges.push_back(s.after);
    return ranges;
}

// Checks the exact-rule answer for one pair against the plain model; returns the failure, or
// nothing.
std::string checkExact(std::string_view before, std::string_view after)
{
    const std::vector<ByteRange> a = plainTokens(before);
    const std::vector<ByteRange> b = plainTokens(after);
    const std::vector<InlineSegment> segments = InlineDiffEngine::segments(before, after, Whitespace::exact);
    std::vector<std::uint8_t> ac;
    std::vector<std::uint8_t> bc;
    if (!flagsFromSegments(a, beforeRanges(segments), ac) || !flagsFromSegments(b, afterRanges(segments), bc))
        return "a segment cuts a token";
    std::vector<std::string_view> keptA;
    std::vector<std::string_view> keptB;
    std::vector<std::string_view> allA;
    std::vector<std::string_view> allB;
    for (std::size_t k = 0; k < a.size(); ++k) {
        allA.push_back(bytesOf(before, a[k]));
        if (!ac[k])
            keptA.push_back(allA.back());
    }
    for (std::size_t k = 0; k < b.size(); ++k) {
        allB.push_back(bytesOf(after, b[k]));
        if (!bc[k])
            keptB.push_back(allB.back());
    }
    if (keptA != keptB)
        return "the unchanged tokens are not the same on both sides";
    if (keptA.size() != lcsLength(allA, allB))
        return "the unchanged tokens are not a longest common subsequence";
    if (segments
        != plainSegments(a, ac, std::int64_t(before.size()), b, bc, std::int64_t(after.size())))
        return "segments differ from the walk over the changed tokens";
    const InlineChange change = InlineDiffEngine::compute(before, after, Whitespace::exact);
    if (change != InlineChange { plainRanges(a, ac), plainRanges(b, bc) })
        return "compute differs from the merged changed runs";
    return {};
}

} // namespace

TEST(InlineDiffSweep, GeneratedPairsAgreeWithThePlainWordDiff)
{
    constexpr std::uint64_t start = 0x9b1d4c7e2f83a561ULL;
    Generator next { start };
    for (int round = 0; round < 600; ++round) {
        const std::string before = generatedLine(next, 24);
        const std::string after = next(10) == 0 ? before : mutated(next, before);
        const std::string where = "generator start " + std::to_string(start) + ", pair " + std::to_string(round) + ": \""
            + shown(before) + "\" | \"" + shown(after) + "\"";

        const std::string exact = checkExact(before, after);
        ASSERT_TRUE(exact.empty()) << exact << "; " << where;

        for (const Whitespace rule : { Whitespace::ignoreTrailing, Whitespace::ignoreAll }) {
            const Reduced a = plainReduce(before, rule);
            const Reduced b = plainReduce(after, rule);
            const std::string reduced = checkExact(a.bytes, b.bytes);
            ASSERT_TRUE(reduced.empty()) << reduced << " (reduced lines); " << where;
            const InlineChange change = InlineDiffEngine::compute(a.bytes, b.bytes, Whitespace::exact);
            const InlineChange expected { plainMapped(change.beforeSpans, a.positions),
                plainMapped(change.afterSpans, b.positions) };
            const InlineChange got = InlineDiffEngine::compute(before, after, rule);
            ASSERT_EQ(got, expected) << "rule " << int(rule) << "; " << where;
            std::vector<InlineSegment> expectedSegments = InlineDiffEngine::segments(a.bytes, b.bytes, Whitespace::exact);
            for (InlineSegment& s : expectedSegments)
                s = { plainCovering(s.before, a.positions), plainCovering(s.after, b.positions) };
            ASSERT_EQ(InlineDiffEngine::segments(before, after, rule), expectedSegments)
                << "rule " << int(rule) << "; " << where;
            // Nothing coloured is a blank the rule ignores.
            for (const auto& [ranges, line] : { std::pair { &got.beforeSpans, &before }, { &got.afterSpans, &after } })
                for (const ByteRange& r : *ranges)
                    for (std::int64_t p = r.lowerBound; p < r.upperBound; ++p) {
                        const bool ignored = rule == Whitespace::ignoreAll
                            ? blank(static_cast<unsigned char>((*line)[std::size_t(p)]))
                            : p >= std::int64_t(plainReduce(*line, rule).bytes.size());
                        ASSERT_FALSE(ignored) << "rule " << int(rule) << " colours an ignored blank; " << where;
                    }
        }

        for (const Whitespace rule : { Whitespace::exact, Whitespace::ignoreTrailing, Whitespace::ignoreAll }) {
            const InlineChange change = InlineDiffEngine::compute(before, after, rule);
            const std::vector<InlineSegment> segments = InlineDiffEngine::segments(before, after, rule);
            ASSERT_TRUE(onCharacterBoundaries(before, change.beforeSpans) && onCharacterBoundaries(after, change.afterSpans)
                && onCharacterBoundaries(before, beforeRanges(segments)) && onCharacterBoundaries(after, afterRanges(segments)))
                << "a range cuts a character; " << where;
        }
    }
}

// Long lines (past the word diff's cap) with the generated pair in their middle: the chunked
// comparison finds the same minimal change there, and nothing in the common text around it.
TEST(InlineDiffSweep, LongLinesAroundGeneratedPairsAgreeWithThePlainWordDiff)
{
    constexpr std::uint64_t start = 0x4f2a9c31d7e0b8ULL;
    Generator next { start };
    std::string head;
    while (std::int64_t(head.size()) <= InlineDiffEngine::maxLineBytes)
        head += "{\"key\": " + std::to_string(head.size()) + ", \"v\": [1, 2]}, ";
    const std::string tail = ", {\"end\": true}";
    for (int round = 0; round < 40; ++round) {
        const std::string middleBefore = generatedLine(next, 16);
        const std::string middleAfter = mutated(next, middleBefore);
        const std::string before = head + "|" + middleBefore + "|" + tail;
        const std::string after = head + "|" + middleAfter + "|" + tail;
        const std::string where = "generator start " + std::to_string(start) + ", pair " + std::to_string(round) + ": \""
            + shown(middleBefore) + "\" | \"" + shown(middleAfter) + "\"";
        const auto offset = std::int64_t(head.size() + 1);
        for (const Whitespace rule : { Whitespace::exact, Whitespace::ignoreAll }) {
            std::vector<InlineSegment> expected = InlineDiffEngine::segments(middleBefore, middleAfter, rule);
            std::vector<InlineSegment> got = InlineDiffEngine::chunkedSegments(before, after, rule);
            if (rule == Whitespace::exact) {
                ASSERT_TRUE(checkExact(middleBefore, middleAfter).empty()) << where;
            }
            // The same amount of change, inside the middle.
            std::int64_t expectedBytes = 0;
            std::int64_t gotBytes = 0;
            for (const InlineSegment& s : expected)
                expectedBytes += s.before.count() + s.after.count();
            for (const InlineSegment& s : got) {
                gotBytes += s.before.count() + s.after.count();
                ASSERT_GE(s.before.lowerBound, offset - 1) << where;
                ASSERT_LE(s.before.upperBound, offset + std::int64_t(middleBefore.size()) + 1) << where;
                ASSERT_GE(s.after.lowerBound, offset - 1) << where;
                ASSERT_LE(s.after.upperBound, offset + std::int64_t(middleAfter.size()) + 1) << where;
            }
            ASSERT_TRUE(onCharacterBoundaries(before, beforeRanges(got)) && onCharacterBoundaries(after, afterRanges(got)))
                << where;
            if (rule == Whitespace::exact) {
                ASSERT_EQ(gotBytes == 0, expectedBytes == 0) << where;
            }
            // What the panes colour of it never starts or ends on a blank the rule ignores (a
            // change that spans blanks is marked across them, as a segment covers them).
            const InlineChange change = InlineDiffEngine::changeOf(got);
            for (const auto& [ranges, line] :
                { std::pair { &change.beforeSpans, &before }, { &change.afterSpans, &after } })
                for (const ByteRange& r : *ranges)
                    for (const std::int64_t p : { r.lowerBound, r.upperBound - 1 })
                        ASSERT_FALSE(rule == Whitespace::ignoreAll && blank(static_cast<unsigned char>((*line)[std::size_t(p)])))
                            << "a coloured range ends on an ignored blank at " << p - offset << "; " << where;
        }
    }
}

// Lines of tens of thousands of tokens with hundreds of scattered changes: the search gives up
// where its cost limit, max(256, the integer square root of N + M + 3) for N and M tokens, says,
// and not at git's rougher power-of-two root, which lets it run up to twice as far.
TEST(InlineDiffSweep, TheSearchStopsAtTheIntegerSquareRootOfTheTokenCount)
{
    constexpr std::uint64_t start = 0x7d3e19a4c2b6ULL;
    Generator next { start };
    const char* const words[] = { "a", "b", "c", "d", "e", "f", "g", "h" };
    for (int round = 0; round < 3; ++round) {
        std::string before;
        std::string after;
        // About 40,000 tokens a side, the integer root about 283 and the power-of-two one 512: a
        // long equal start and end, and between them a stretch where every fourth word is dropped
        // or has a word put before it (some 1,000 edits that could be placed in several ways, and
        // no equal run long enough for the search's shortcut).
        for (int i = 0; i < 20000; ++i) {
            const bool dense = i >= 9000 && i < 11000;
            const std::string word = words[next(std::size(words))];
            before += word + ",";
            if (!dense || i % 4 != 0)
                after += word + ",";
            else if (next(2) == 0)
                after += std::string(words[next(std::size(words))]) + "," + word + ",";
        }
        const std::vector<ByteRange> a = plainTokens(before);
        const std::vector<ByteRange> b = plainTokens(after);
        std::map<std::string_view, std::int64_t> ids;
        std::vector<std::int64_t> beforeIds;
        std::vector<std::int64_t> afterIds;
        for (const auto& [tokens, line, into] :
            { std::tuple { &a, &before, &beforeIds }, std::tuple { &b, &after, &afterIds } })
            for (const ByteRange& r : *tokens)
                into->push_back(ids.try_emplace(bytesOf(*line, r), std::int64_t(ids.size())).first->second);
        const auto n = std::int64_t(beforeIds.size());
        const auto m = std::int64_t(afterIds.size());
        std::int64_t root = 0;
        while ((root + 1) * (root + 1) <= n + m + 3)
            ++root;
        std::vector<std::uint8_t> ac(beforeIds.size(), 0);
        std::vector<std::uint8_t> bc(afterIds.size(), 0);
        Myers::splitIds(beforeIds, 0, n, afterIds, 0, m, ac, bc, std::max<std::int64_t>(256, root));
        const InlineChange expected { plainRanges(a, ac), plainRanges(b, bc) };
        EXPECT_EQ(InlineDiffEngine::compute(before, after, Whitespace::exact), expected)
            << "generator start " << start << ", round " << round;
        EXPECT_EQ(InlineDiffEngine::segments(before, after, Whitespace::exact),
            plainSegments(a, ac, std::int64_t(before.size()), b, bc, std::int64_t(after.size())))
            << "generator start " << start << ", round " << round;
    }
}
