#include "Diff.h"

#include <algorithm>
#include <future>
#include <memory>

#include "Histogram.h"
#include "LineInterner.h"
#include "Myers.h"
#include "Slider.h"

namespace tavlon::Diff {

namespace {

// From this many lines of both texts together, lines are hashed and blank lines found on other
// threads while the interner numbers them.
constexpr std::size_t parallelInterningLines = 50000;

} // namespace

std::int64_t commonPrefixLength(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const Token> after, std::int64_t lo2, std::int64_t hi2)
{
    std::int64_t k = 0;
    while (lo1 + k < hi1 && lo2 + k < hi2
        && before[static_cast<std::size_t>(lo1 + k)] == after[static_cast<std::size_t>(lo2 + k)])
        ++k;
    return k;
}

std::int64_t commonSuffixLength(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const Token> after, std::int64_t lo2, std::int64_t hi2)
{
    std::int64_t k = 0;
    while (hi1 - 1 - k >= lo1 && hi2 - 1 - k >= lo2
        && before[static_cast<std::size_t>(hi1 - 1 - k)] == after[static_cast<std::size_t>(hi2 - 1 - k)])
        ++k;
    return k;
}

void markBlankLines(const TextFile& text, std::span<std::uint8_t> flags)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.bytes.data());
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const LineRecord& line = text.lines[i];
        bool blank = true;
        for (auto p = line.content().lowerBound; p < line.content().upperBound && blank; ++p) {
            const std::uint8_t byte = bytes[p];
            blank = byte == 0x20 || byte == 0x09 || byte == 0x0C;
        }
        flags[i] = blank ? 1 : 0;
    }
}

std::vector<std::uint8_t> blankFlags(const TextFile& text)
{
    std::vector<std::uint8_t> flags(text.lines.size(), 0);
    markBlankLines(text, flags);
    return flags;
}

std::vector<DiffHunk> buildHunks(std::span<const std::uint8_t> beforeFlags, std::span<const std::uint8_t> afterFlags)
{
    const auto n = static_cast<std::int64_t>(beforeFlags.size());
    const auto m = static_cast<std::int64_t>(afterFlags.size());
    std::vector<DiffHunk> hunks;
    std::int64_t i = 0, j = 0;
    for (;;) {
        while (
            i < n && j < m && !beforeFlags[static_cast<std::size_t>(i)] && !afterFlags[static_cast<std::size_t>(j)]) {
            ++i;
            ++j;
        }
        const std::int64_t bs = i, as = j;
        while (i < n && beforeFlags[static_cast<std::size_t>(i)])
            ++i;
        while (j < m && afterFlags[static_cast<std::size_t>(j)])
            ++j;
        if (i == bs && j == as)
            return hunks;
        hunks.push_back({ bs, i - bs, as, j - as });
    }
}

FileDiff computeTokens(std::span<const Token> before, std::span<const Token> after, std::size_t tokenCount,
    std::span<const std::uint8_t> beforeBlank, std::span<const std::uint8_t> afterBlank,
    DiffEngine::Algorithm algorithm, const DiffOptions& options)
{
    const auto n = static_cast<std::int64_t>(before.size());
    const auto m = static_cast<std::int64_t>(after.size());
    std::vector<std::uint8_t> beforeFlags(before.size(), 0);
    std::vector<std::uint8_t> afterFlags(after.size(), 0);

    const std::int64_t head = commonPrefixLength(before, 0, n, after, 0, m);
    const std::int64_t tail = commonSuffixLength(before, head, n, after, head, m);
    if (head < n - tail || head < m - tail) {
        if (algorithm == DiffEngine::Algorithm::myers) {
            // Myers sees the whole texts too: how often a line occurs counts over all of it.
            Myers myers(tokenCount);
            myers.diff(before, 0, n, after, 0, m, beforeFlags, afterFlags, options.isCancelled);
        } else {
            // Histogram sees the whole texts, common head and tail included: their lines count in
            // how rare a line is, and they can join the anchors, which moves the anchors chosen in
            // repeated content.
            Histogram histogram(before, after, tokenCount, options.isCancelled);
            histogram.diffRange(0, n, 0, m, beforeFlags, afterFlags);
        }
    }

    Slider::Postprocessor(beforeFlags, afterFlags, before, beforeBlank, options.slider).run();
    Slider::Postprocessor(afterFlags, beforeFlags, after, afterBlank, options.slider).run();
    return { buildHunks(beforeFlags, afterFlags), n, m };
}

std::optional<DiffError> limitError(std::int64_t lineCount, std::int64_t longestLineBytes)
{
    if (longestLineBytes > LineInterner::maxKeyBytes)
        return DiffError::lineTooLong(longestLineBytes, LineInterner::maxKeyBytes);
    if (lineCount > LineInterner::maxLineCount)
        return DiffError::tooManyLines(lineCount, LineInterner::maxLineCount);
    return std::nullopt;
}

std::expected<FileDiff, DiffError> compute(
    const TextFile& before, const TextFile& after, DiffEngine::Algorithm algorithm, const DiffOptions& options)
{
    // No line record is longer than the interner's keys can be, so only the line count can refuse.
    static_assert(LineRecord::maxOffset <= LineInterner::maxKeyBytes);
    const auto lineCount = static_cast<std::int64_t>(before.lines.size() + after.lines.size());
    if (std::optional<DiffError> error = limitError(lineCount, 0))
        return std::unexpected(*error);

    std::vector<Token> beforeTokens;
    std::vector<Token> afterTokens;
    std::vector<std::uint8_t> beforeBlank;
    std::vector<std::uint8_t> afterBlank;
    std::size_t tokenCount = 0;
    {
        LineInterner interner;
        // Room for every key both texts could add, so the keys are never moved while the after
        // text adds its own; room never written costs no memory. The table itself grows with each
        // text to what that text could add: sized for both texts' lines at once, it would be twice
        // as large as needed whenever the texts share most of their lines.
        interner.reserveKeys(before.lines.size() + after.lines.size());
        if (before.lines.size() + after.lines.size() < parallelInterningLines) {
            beforeTokens = interner.intern(before, options.whitespace);
            afterTokens = interner.intern(after, options.whitespace);
            beforeBlank = blankFlags(before);
            afterBlank = blankFlags(after);
        } else {
            // Hashing lines and finding the blank ones need no table: other threads do them while this
            // one hashes the first half of the before text and then interns, the before text first.
            // Each line's hash is made in the place of its token, which interning then writes over it.
            const DiffOptions::Whitespace rule = options.whitespace;
            const std::size_t half = before.lines.size() / 2;
            beforeTokens.resize(before.lines.size());
            afterTokens.resize(after.lines.size());
            auto secondHalf = std::async(std::launch::async, [&] {
                LineInterner::hashLines(before, rule, half, before.lines.size(), beforeTokens.data() + half);
            });
            auto afterHashed = std::async(std::launch::async,
                [&] { LineInterner::hashLines(after, rule, 0, after.lines.size(), afterTokens.data()); });
            // Made here so that what outlives the helpers is not left in their allocator arenas.
            beforeBlank.resize(before.lines.size());
            afterBlank.resize(after.lines.size());
            auto blanks = std::async(std::launch::async, [&] {
                markBlankLines(before, beforeBlank);
                markBlankLines(after, afterBlank);
            });
            LineInterner::hashLines(before, rule, 0, half, beforeTokens.data());
            secondHalf.get();
            interner.intern(before, rule, beforeTokens);
            afterHashed.get();
            interner.intern(after, rule, afterTokens);
            blanks.get();
        }
        tokenCount = interner.distinctCount();
    } // the keys and hashes are not needed past interning
    return computeTokens(beforeTokens, afterTokens, tokenCount, beforeBlank, afterBlank, algorithm, options);
}

std::expected<FileDiff, DiffError> compute(std::string beforeData, std::string afterData,
                                           DiffEngine::Algorithm algorithm, const DiffOptions& options)
{
    const auto before = TextFile::fromData(std::move(beforeData), options.maxInputBytes);
    if (!before)
        return std::unexpected(before.error());
    const auto after = TextFile::fromData(std::move(afterData), options.maxInputBytes);
    if (!after)
        return std::unexpected(after.error());
    return compute(*before, *after, algorithm, options);
}

} // namespace tavlon::Diff
