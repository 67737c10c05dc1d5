/*
 * Cuts hunks of uneven sides into smaller ones by deciding which before line stands beside which
 * after line. `split` drives it: a hunk gets a list of steps, from the similarity alignment when
 * it is small and from plain order otherwise, and `hunks` merges those steps into changed, removed
 * and inserted runs. Steps must be in file order, since the merging tracks its place in both files
 * by the last step seen.
 */
#include "RowModel/HunkPairing.h"

#include <algorithm>

namespace tavlon::HunkPairing {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The content bytes of a line; empty for an index the text does not have, so that hunks that
// disagree with the text cannot read outside it.
std::string_view content(const TextFile& text, std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(text.lines.size()))
        return {};
    const ByteRange range = text.lines[static_cast<std::size_t>(index)].content();
    const auto size = static_cast<std::int64_t>(text.bytes.size());
    const std::int64_t lo = std::clamp<std::int64_t>(range.lowerBound, 0, size);
    // Clamped from `lo` rather than 0, so a reversed range gives an empty line instead of a
    // negative length.
    const std::int64_t hi = std::clamp<std::int64_t>(range.upperBound, lo, size);
    return std::string_view(text.bytes).substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
}

// Lines made ready for similarity, all in two flat buffers: each line's bytes without spaces and
// tabs, and its bigrams sorted, so that the multiset intersection is a merge of two sorted lists.
class PreparedLines {
public:
    // Both members point into the shared buffers, so a later `add` that makes a buffer grow leaves
    // them dangling.
    struct Line {
        std::string_view stripped;
        std::span<const std::uint16_t> bigrams;
    };

    explicit PreparedLines(std::size_t expectedLines) { bounds_.reserve(expectedLines); }

    void add(std::string_view line)
    {
        const std::size_t strippedStart = stripped_.size();
        for (char c : line)
            if (!isBlank(c))
                stripped_.push_back(c);
        const std::size_t bigramStart = bigrams_.size();
        // Starts at this line's own first byte, so no bigram joins two lines. "a bc" is stripped
        // to "abc" and gives "ab" and "bc"; a line of one byte or none gives no bigrams. The casts
        // to unsigned char keep bytes from 0x80 up from being sign-extended over the other half.
        for (std::size_t i = strippedStart; i + 1 < stripped_.size(); ++i)
            bigrams_.push_back(static_cast<std::uint16_t>(
                (static_cast<unsigned char>(stripped_[i]) << 8) | static_cast<unsigned char>(stripped_[i + 1])));
        std::sort(bigrams_.begin() + static_cast<std::ptrdiff_t>(bigramStart), bigrams_.end());
        bounds_.push_back({ strippedStart, stripped_.size(), bigramStart, bigrams_.size() });
    }

    // Valid once every line was added.
    Line operator[](std::size_t index) const
    {
        const Bounds& b = bounds_[index];
        return { std::string_view(stripped_).substr(b.strippedStart, b.strippedEnd - b.strippedStart),
            std::span<const std::uint16_t>(bigrams_).subspan(b.bigramStart, b.bigramEnd - b.bigramStart) };
    }

private:
    struct Bounds {
        std::size_t strippedStart, strippedEnd, bigramStart, bigramEnd;
    };
    std::string stripped_;
    std::vector<std::uint16_t> bigrams_;
    std::vector<Bounds> bounds_;
};

// Counting each bigram of y that still has an unused occurrence in x yields, per distinct bigram,
// the smaller of its two counts: the size of the multiset intersection.
double similarity(const PreparedLines::Line& x, const PreparedLines::Line& y)
{
    // Two blank lines count as identical, while a blank line never resembles one with content.
    if (x.stripped.empty())
        return y.stripped.empty() ? 1.0 : 0.0;
    if (y.stripped.empty())
        return 0.0;
    // A single byte has no bigrams, so two such lines would divide zero by zero below; they are
    // compared whole instead.
    if (x.stripped.size() == 1 || y.stripped.size() == 1)
        return x.stripped == y.stripped ? 1.0 : 0.0;
    std::size_t matches = 0;
    auto i = x.bigrams.begin();
    auto j = y.bigrams.begin();
    // Both lists are sorted, so the smaller head cannot occur later in the other list and can be
    // skipped. A match uses up one occurrence on each side.
    while (i != x.bigrams.end() && j != y.bigrams.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++matches;
            ++i;
            ++j;
        }
    }
    // "abcd" and "abcx" share "ab" and "bc" out of three bigrams each: 2 × 2 / 6, about 0.67.
    return 2.0 * static_cast<double>(matches) / static_cast<double>(x.bigrams.size() + y.bigrams.size());
}

std::string_view trimTrailing(std::string_view s)
{
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalIgnoringBlanks(std::string_view x, std::string_view y)
{
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < x.size() && isBlank(x[i]))
            ++i;
        while (j < y.size() && isBlank(y[j]))
            ++j;
        // Blanks were just skipped on both sides, so when one line is used up the two are equal
        // only if the other is too.
        if (i == x.size() || j == y.size())
            return i == x.size() && j == y.size();
        if (x[i++] != y[j++])
            return false;
    }
}

bool equalUnder(DiffOptions::Whitespace whitespace, std::string_view x, std::string_view y)
{
    switch (whitespace) {
    case DiffOptions::Whitespace::exact:
        return x == y;
    case DiffOptions::Whitespace::ignoreTrailing:
        return trimTrailing(x) == trimTrailing(y);
    case DiffOptions::Whitespace::ignoreAll:
        return equalIgnoringBlanks(x, y);
    }
    // Reached only by a value outside the enumerators, which is compared exactly.
    return x == y;
}

} // namespace

double similarity(std::string_view x, std::string_view y)
{
    PreparedLines lines(2);
    lines.add(x);
    lines.add(y);
    return similarity(lines[0], lines[1]);
}

// Fills a table in which entry (i, j) is the best similarity sum for the first i before lines and
// the first j after lines, then walks back from the last entry to recover the steps. Time and
// memory grow with the product of the two counts, which is why `split` limits that product.
std::vector<Step> align(const TextFile& before, const TextFile& after, const DiffHunk& hunk, double threshold)
{
    const std::int64_t bc = std::max<std::int64_t>(hunk.beforeCount, 0);
    const std::int64_t ac = std::max<std::int64_t>(hunk.afterCount, 0);
    PreparedLines beforeLines(static_cast<std::size_t>(bc));
    PreparedLines afterLines(static_cast<std::size_t>(ac));
    for (std::int64_t i = 0; i < bc; ++i)
        beforeLines.add(content(before, hunk.beforeStart + i));
    for (std::int64_t j = 0; j < ac; ++j)
        afterLines.add(content(after, hunk.afterStart + j));

    enum : std::uint8_t { pair = 0, takeBefore = 1, takeAfter = 2 };
    const auto width = static_cast<std::size_t>(ac + 1);
    std::vector<double> score(static_cast<std::size_t>(bc + 1) * width, 0.0);
    // The first row and column stay at score 0, as nothing can pair with an empty side; the walk
    // back handles those edges by testing i and j.
    std::vector<std::uint8_t> direction(score.size(), takeBefore);
    for (std::size_t i = 1; i <= static_cast<std::size_t>(bc); ++i) {
        for (std::size_t j = 1; j < width; ++j) {
            const double up = score[(i - 1) * width + j];
            const double left = score[i * width + j - 1];
            // Strictly greater, so that a tie takes the before line.
            std::uint8_t chosen = left > up ? takeAfter : takeBefore;
            double best = std::max(up, left);
            const double s = similarity(beforeLines[i - 1], afterLines[j - 1]);
            if (s >= threshold) {
                const double candidate = s + score[(i - 1) * width + j - 1];
                // A pair that merely equals the best score so far still wins, which prefers side
                // by side lines over a separate removal and insertion.
                if (candidate >= best) {
                    chosen = pair;
                    best = candidate;
                }
            }
            score[i * width + j] = best;
            direction[i * width + j] = chosen;
        }
    }

    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(bc + ac));
    auto i = static_cast<std::size_t>(bc);
    auto j = static_cast<std::size_t>(ac);
    // Steps come out last first and are reversed afterwards. For one before line and two after
    // lines with no similar pair, the walk takes the removal first, so the finished list has both
    // insertions ahead of it.
    while (i > 0 || j > 0) {
        const std::uint8_t d = direction[i * width + j];
        if (i > 0 && j > 0 && d == pair) {
            steps.push_back(Step::match(hunk.beforeStart + static_cast<std::int64_t>(i) - 1,
                hunk.afterStart + static_cast<std::int64_t>(j) - 1));
            --i;
            --j;
        } else if (i > 0 && (j == 0 || d == takeBefore)) {
            steps.push_back(Step::removeA(hunk.beforeStart + static_cast<std::int64_t>(i) - 1));
            --i;
        } else {
            steps.push_back(Step::insertB(hunk.afterStart + static_cast<std::int64_t>(j) - 1));
            --j;
        }
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// With 3 before and 5 after lines this gives three matches and then two insertions; at most one of
// the last two loops runs.
std::vector<Step> inOrderSteps(const DiffHunk& hunk)
{
    const std::int64_t bc = std::max<std::int64_t>(hunk.beforeCount, 0);
    const std::int64_t ac = std::max<std::int64_t>(hunk.afterCount, 0);
    const std::int64_t m = std::min(bc, ac);
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(std::max(bc, ac)));
    for (std::int64_t k = 0; k < m; ++k)
        steps.push_back(Step::match(hunk.beforeStart + k, hunk.afterStart + k));
    for (std::int64_t k = m; k < bc; ++k)
        steps.push_back(Step::removeA(hunk.beforeStart + k));
    for (std::int64_t k = m; k < ac; ++k)
        steps.push_back(Step::insertB(hunk.afterStart + k));
    return steps;
}

std::vector<DiffHunk> hunks(const TextFile& before, const TextFile& after, DiffOptions::Whitespace whitespace,
    const DiffHunk& hunk, std::span<const Step> steps)
{
    enum class Run { none, changed, removal, insertion };
    std::vector<DiffHunk> result;
    std::int64_t beforeCursor = hunk.beforeStart;
    std::int64_t afterCursor = hunk.afterStart;
    Run pendingKind = Run::none;
    DiffHunk pending;

    const auto flush = [&] {
        if (pendingKind != Run::none)
            result.push_back(pending);
        pendingKind = Run::none;
    };
    // Must run before the cursors advance: a new pending hunk starts at them, which also gives a
    // pure removal or insertion its position in the other file.
    const auto extend = [&](Run kind) {
        if (pendingKind != kind) {
            flush();
            pendingKind = kind;
            pending = { beforeCursor, 0, afterCursor, 0 };
        }
    };

    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::match:
            if (equalUnder(whitespace, content(before, step.a), content(after, step.b))) {
                // Closing here keeps the runs on either side of an unchanged pair from merging
                // into one hunk that would cover it.
                flush();
            } else {
                extend(Run::changed);
                ++pending.beforeCount;
                ++pending.afterCount;
            }
            beforeCursor = step.a + 1;
            afterCursor = step.b + 1;
            break;
        case Step::Kind::removeA:
            extend(Run::removal);
            ++pending.beforeCount;
            beforeCursor = step.a + 1;
            break;
        case Step::Kind::insertB:
            extend(Run::insertion);
            ++pending.afterCount;
            afterCursor = step.b + 1;
            break;
        }
    }
    flush();
    return result;
}

std::vector<DiffHunk> split(
    const TextFile& before, const TextFile& after, DiffOptions::Whitespace whitespace, const FileDiff& diff)
{
    std::vector<DiffHunk> result;
    result.reserve(diff.hunks.size() + diff.hunks.size() / 2);
    for (const DiffHunk& hunk : diff.hunks) {
        const std::int64_t bc = hunk.beforeCount;
        const std::int64_t ac = hunk.afterCount;
        // One-sided hunks have nothing to pair, and equal counts already stand line by line, so no
        // text is read for them.
        if (bc <= 0 || ac <= 0 || bc == ac) {
            result.push_back(hunk);
            continue;
        }
        // bc × ac ≤ limit, written so that the product cannot overflow.
        const bool small = bc <= maxAlignedProduct / ac;
        // With 40 after lines the limit is 4096 / 40 = 102 before lines, so 100 × 40 is aligned by
        // similarity; with 41 it is 99, so 100 × 41 pairs in order.
        const std::vector<Step> steps = small ? align(before, after, hunk) : inOrderSteps(hunk);
        const std::vector<DiffHunk> pieces = hunks(before, after, whitespace, hunk, steps);
        result.insert(result.end(), pieces.begin(), pieces.end());
    }
    return result;
}

} // namespace tavlon::HunkPairing
