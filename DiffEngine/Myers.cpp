#include "Myers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavlon {

namespace Preprocess {

std::int64_t equivalenceLimit(std::int64_t n)
{
    if (n <= 0)
        return 1;
    const auto s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    if (s < 2)
        return 1;
    return std::min<std::int64_t>(s, 1024);
}

bool isSurroundedByDiscards(std::span<const Occurrence> occurrences, std::size_t position)
{
    if (position == 0)
        return false;
    const auto i = static_cast<std::int64_t>(position);
    const auto length = static_cast<std::int64_t>(occurrences.size());
    std::int64_t noneBefore = 0;
    std::int64_t commonBefore = 0;
    for (std::int64_t p = i - 1; p >= std::max<std::int64_t>(i - 100, 0); --p) {
        const Occurrence o = occurrences[static_cast<std::size_t>(p)];
        if (o == Occurrence::some)
            break;
        (o == Occurrence::none ? noneBefore : commonBefore) += 1;
    }
    if (noneBefore == 0)
        return false;
    std::int64_t noneAfter = 0;
    std::int64_t commonAfter = 0;
    for (std::int64_t p = i; p < std::min(i + 100, length); ++p) {
        const Occurrence o = occurrences[static_cast<std::size_t>(p)];
        if (o == Occurrence::some)
            break;
        (o == Occurrence::none ? noneAfter : commonAfter) += 1;
    }
    if (noneAfter == 0)
        return false;
    return 3 * (commonBefore + commonAfter) < noneBefore + noneAfter;
}

} // namespace Preprocess

void Myers::setFlags(Flags flags, std::int64_t lo, std::int64_t hi)
{
    if (hi > lo)
        std::fill(flags.begin() + lo, flags.begin() + hi, std::uint8_t { 1 });
}

namespace {

// A window over one bisection vector: only the diagonals that the cost limit lets the search reach
// are stored; every other entry reads as -1, as an untouched entry of the full vector would.
class DiagonalVector {
public:
    DiagonalVector(
        std::vector<std::int64_t>& storage, std::int64_t center, std::int64_t halfWidth, std::int64_t fullSize)
        : center_(center)
        , halfWidth_(halfWidth)
        , fullSize_(fullSize)
    {
        storage.assign(static_cast<std::size_t>(2 * halfWidth + 1), -1);
        origin_ = storage.data() + halfWidth - center;
    }

    // Entries the search itself touches lie inside the window.
    std::int64_t& operator[](std::int64_t index) { return origin_[index]; }

    // Any index of the full vector.
    std::int64_t get(std::int64_t index) const
    {
        const std::int64_t offset = index - center_;
        if (index < 0 || index >= fullSize_ || offset < -halfWidth_ || offset > halfWidth_)
            return -1;
        return origin_[index];
    }
    std::int64_t lowIndex() const { return std::max<std::int64_t>(0, center_ - halfWidth_); }
    std::int64_t highIndex() const { return std::min(fullSize_ - 1, center_ + halfWidth_); }

private:
    std::int64_t* origin_ = nullptr;
    std::int64_t center_;
    std::int64_t halfWidth_;
    std::int64_t fullSize_;
};

template <class T>
Myers::SplitPoint bisectGeneric(const T* a, std::int64_t lo1, std::int64_t hi1, const T* b, std::int64_t lo2,
    std::int64_t hi2, std::int64_t cost, Myers::Vectors& vectors)
{
    const std::int64_t n = hi1 - lo1;
    const std::int64_t m = hi2 - lo2;
    const std::int64_t dMax = (n + m + 1) / 2;
    const std::int64_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    const std::int64_t halfWidth = std::min(dMax, cost + 1) + 2;
    DiagonalVector forward(vectors.forward, dMax, halfWidth, 2 * dMax + 2);
    DiagonalVector reverse(vectors.reverse, dMax, halfWidth, 2 * dMax + 2);
    forward[dMax + 1] = 0;
    reverse[dMax + 1] = 0;
    const T* first = a + lo1;
    const T* second = b + lo2;
    std::int64_t kFs = 0, kFe = 0, kRs = 0, kRe = 0;
    for (std::int64_t d = 0;; ++d) {
        for (std::int64_t k = -d + kFs; k <= d - kFe; k += 2) {
            const std::int64_t i = dMax + k;
            std::int64_t x
                = (k == -d || (k != d && forward[i - 1] < forward[i + 1])) ? forward[i + 1] : forward[i - 1] + 1;
            std::int64_t y = x - k;
            while (x >= 0 && y >= 0 && x < n && y < m && first[x] == second[y]) {
                ++x;
                ++y;
            }
            forward[i] = x;
            if (x > n) {
                kFe += 2;
            } else if (y > m) {
                kFs += 2;
            } else if (odd) {
                const std::int64_t j = dMax + delta - k;
                const std::int64_t r = reverse.get(j);
                if (r != -1 && x >= n - r)
                    return { x, y, false };
            }
        }
        for (std::int64_t k = -d + kRs; k <= d - kRe; k += 2) {
            const std::int64_t i = dMax + k;
            std::int64_t x
                = (k == -d || (k != d && reverse[i - 1] < reverse[i + 1])) ? reverse[i + 1] : reverse[i - 1] + 1;
            std::int64_t y = x - k;
            while (x >= 0 && y >= 0 && x < n && y < m && first[n - x - 1] == second[m - y - 1]) {
                ++x;
                ++y;
            }
            reverse[i] = x;
            if (x > n) {
                kRe += 2;
            } else if (y > m) {
                kRs += 2;
            } else if (!odd) {
                const std::int64_t j = dMax + delta - k;
                const std::int64_t x1 = forward.get(j);
                if (x1 != -1) {
                    const std::int64_t y1 = x1 - (j - dMax);
                    if (x1 >= n - x)
                        return { x1, y1, false };
                }
            }
        }
        if (!(d + 1 < dMax && d < cost))
            break;
    }
    // No overlap within the limits: split at the furthest point the forward search reached.
    std::int64_t bestX = -1, bestY = -1;
    for (std::int64_t i = forward.lowIndex(); i <= forward.highIndex(); ++i) {
        const std::int64_t x = forward.get(i);
        if (x == -1 || x > n)
            continue;
        const std::int64_t y = x - (i - dMax);
        if (y < 0 || y > m)
            continue;
        if (bestX < 0 || x + y > bestX + bestY) {
            bestX = x;
            bestY = y;
        }
    }
    if (bestX < 0 || bestX + bestY == 0 || (bestX == n && bestY == m))
        return { 0, 0, true };
    return { bestX, bestY, false };
}

struct SplitRange {
    std::int64_t lo1, hi1, lo2, hi2;
};

template <class T, class Cancelled>
void splitGeneric(const T* a, const T* b, SplitRange start, Myers::Flags flags1, Myers::Flags flags2,
    const Cancelled& cancelled, std::int64_t cost, Myers::Vectors& vectors)
{
    // The second half of every split waits here while the first half is worked through.
    std::vector<SplitRange> pending { start };
    while (!pending.empty()) {
        SplitRange r = pending.back();
        pending.pop_back();
        for (;;) {
            while (r.lo1 < r.hi1 && r.lo2 < r.hi2 && a[r.lo1] == b[r.lo2]) {
                ++r.lo1;
                ++r.lo2;
            }
            while (r.hi1 > r.lo1 && r.hi2 > r.lo2 && a[r.hi1 - 1] == b[r.hi2 - 1]) {
                --r.hi1;
                --r.hi2;
            }
            if (r.lo1 == r.hi1) {
                Myers::setFlags(flags2, r.lo2, r.hi2);
                break;
            }
            if (r.lo2 == r.hi2) {
                Myers::setFlags(flags1, r.lo1, r.hi1);
                break;
            }
            bool stop = cancelled();
            Myers::SplitPoint p;
            if (!stop) {
                p = bisectGeneric(a, r.lo1, r.hi1, b, r.lo2, r.hi2, cost, vectors);
                // A split that makes no progress would never end; treat it like a give-up.
                stop = p.gaveUp || (p.x == 0 && p.y == 0) || (p.x == r.hi1 - r.lo1 && p.y == r.hi2 - r.lo2);
            }
            if (stop) {
                Myers::setFlags(flags1, r.lo1, r.hi1);
                Myers::setFlags(flags2, r.lo2, r.hi2);
                break;
            }
            pending.push_back({ r.lo1 + p.x, r.hi1, r.lo2 + p.y, r.hi2 });
            r.hi1 = r.lo1 + p.x;
            r.hi2 = r.lo2 + p.y;
        }
    }
}

} // namespace

Myers::Myers(std::size_t tokenCount)
    : beforeCounts_(tokenCount, 0)
    , afterCounts_(tokenCount, 0)
{
}

std::int64_t Myers::costLimit(std::int64_t keptLines)
{
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::sqrt(static_cast<double>(keptLines + 3))), 256);
}

void Myers::filter(std::span<const Token> tokens, std::int64_t lo, std::int64_t hi,
    const std::vector<std::uint32_t>& otherCounts, std::int64_t limit, Flags flags, std::vector<Token>& kept,
    std::vector<std::uint32_t>& keptIndex)
{
    using Preprocess::Occurrence;
    occurrences_.clear();
    for (std::int64_t i = lo; i < hi; ++i) {
        const std::int64_t c = otherCounts[tokens[static_cast<std::size_t>(i)].rawValue];
        occurrences_.push_back(c == 0 ? Occurrence::none : c < limit ? Occurrence::some : Occurrence::common);
    }
    kept.clear();
    keptIndex.clear();
    for (std::int64_t i = lo; i < hi; ++i) {
        const auto position = static_cast<std::size_t>(i - lo);
        const Occurrence o = occurrences_[position];
        const bool keep = o == Occurrence::some
            || (o == Occurrence::common && !Preprocess::isSurroundedByDiscards(occurrences_, position));
        if (keep) {
            kept.push_back(tokens[static_cast<std::size_t>(i)]);
            keptIndex.push_back(static_cast<std::uint32_t>(i - lo));
        } else {
            flags[static_cast<std::size_t>(i)] = 1;
        }
    }
}

void Myers::diff(std::span<const Token> before, std::int64_t beforeLo, std::int64_t beforeHi,
    std::span<const Token> after, std::int64_t afterLo, std::int64_t afterHi, Flags beforeFlags, Flags afterFlags,
    const std::function<bool()>& isCancelled)
{
    const std::int64_t n = beforeHi - beforeLo;
    const std::int64_t m = afterHi - afterLo;
    if (n == 0) {
        setFlags(afterFlags, afterLo, afterHi);
        return;
    }
    if (m == 0) {
        setFlags(beforeFlags, beforeLo, beforeHi);
        return;
    }
    for (std::int64_t i = beforeLo; i < beforeHi; ++i)
        ++beforeCounts_[before[static_cast<std::size_t>(i)].rawValue];
    for (std::int64_t i = afterLo; i < afterHi; ++i)
        ++afterCounts_[after[static_cast<std::size_t>(i)].rawValue];

    filter(before, beforeLo, beforeHi, afterCounts_, Preprocess::equivalenceLimit(n), beforeFlags, keptBefore_,
        keptBeforeIndex_);
    filter(after, afterLo, afterHi, beforeCounts_, Preprocess::equivalenceLimit(m), afterFlags, keptAfter_,
        keptAfterIndex_);

    // Only the entries this run raised are cleared, so the tables serve the next run as they are.
    for (std::int64_t i = beforeLo; i < beforeHi; ++i)
        beforeCounts_[before[static_cast<std::size_t>(i)].rawValue] = 0;
    for (std::int64_t i = afterLo; i < afterHi; ++i)
        afterCounts_[after[static_cast<std::size_t>(i)].rawValue] = 0;

    const auto keptN = static_cast<std::int64_t>(keptBefore_.size());
    const auto keptM = static_cast<std::int64_t>(keptAfter_.size());
    keptBeforeFlags_.assign(keptBefore_.size(), 0);
    keptAfterFlags_.assign(keptAfter_.size(), 0);
    split(keptBefore_, 0, keptN, keptAfter_, 0, keptM, keptBeforeFlags_, keptAfterFlags_, isCancelled,
        costLimit(keptN + keptM), vectors_);
    for (std::size_t k = 0; k < keptBeforeFlags_.size(); ++k)
        if (keptBeforeFlags_[k])
            beforeFlags[static_cast<std::size_t>(beforeLo) + keptBeforeIndex_[k]] = 1;
    for (std::size_t k = 0; k < keptAfterFlags_.size(); ++k)
        if (keptAfterFlags_[k])
            afterFlags[static_cast<std::size_t>(afterLo) + keptAfterIndex_[k]] = 1;
}

void Myers::diffRange(std::span<const Token> before, std::int64_t beforeLo, std::int64_t beforeHi,
    std::span<const Token> after, std::int64_t afterLo, std::int64_t afterHi, Flags beforeFlags, Flags afterFlags,
    const std::function<bool()>& isCancelled)
{
    std::uint32_t largest = 0;
    for (std::int64_t i = beforeLo; i < beforeHi; ++i)
        largest = std::max(largest, before[static_cast<std::size_t>(i)].rawValue);
    for (std::int64_t i = afterLo; i < afterHi; ++i)
        largest = std::max(largest, after[static_cast<std::size_t>(i)].rawValue);
    Myers myers(static_cast<std::size_t>(largest) + 1);
    myers.diff(before, beforeLo, beforeHi, after, afterLo, afterHi, beforeFlags, afterFlags, isCancelled);
}

void Myers::split(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1, std::span<const Token> after,
    std::int64_t lo2, std::int64_t hi2, Flags beforeFlags, Flags afterFlags, const std::function<bool()>& isCancelled,
    std::int64_t costLimit, Vectors& vectors)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    splitGeneric(
        before.data(), after.data(), { lo1, hi1, lo2, hi2 }, beforeFlags, afterFlags, cancelled, costLimit, vectors);
}

Myers::SplitPoint Myers::bisect(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const Token> after, std::int64_t lo2, std::int64_t hi2, std::int64_t costLimit, Vectors& vectors)
{
    return bisectGeneric(before.data(), lo1, hi1, after.data(), lo2, hi2, costLimit, vectors);
}

void Myers::splitIds(std::span<const std::int64_t> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const std::int64_t> after, std::int64_t lo2, std::int64_t hi2, Flags beforeFlags, Flags afterFlags,
    std::int64_t costLimit)
{
    Vectors vectors;
    splitGeneric(
        before.data(), after.data(), { lo1, hi1, lo2, hi2 }, beforeFlags, afterFlags, [] { return false; }, costLimit,
        vectors);
}

Myers::SplitPoint Myers::bisectIds(std::span<const std::int64_t> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const std::int64_t> after, std::int64_t lo2, std::int64_t hi2, std::int64_t costLimit)
{
    Vectors vectors;
    return bisectGeneric(before.data(), lo1, hi1, after.data(), lo2, hi2, costLimit, vectors);
}

} // namespace tavlon
