#include "Myers.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "Diff.h"

namespace tavlon {

namespace Preprocess {

std::int64_t roughSquareRoot(std::int64_t n)
{
    std::int64_t root = 1;
    for (; n > 0; n >>= 2)
        root <<= 1;
    return root;
}

std::int64_t equivalenceLimit(std::int64_t n)
{
    return std::min<std::int64_t>(roughSquareRoot(n), 1024);
}

bool isSurroundedByDiscards(std::span<const Occurrence> occurrences, std::size_t position)
{
    constexpr std::int64_t window = 100;
    const auto i = static_cast<std::int64_t>(position);
    const auto length = static_cast<std::int64_t>(occurrences.size());
    // The line itself counts as a frequent line on each side.
    std::int64_t noneBefore = 0;
    std::int64_t commonBefore = 1;
    for (std::int64_t p = i - 1; p >= std::max<std::int64_t>(i - window, 0); --p) {
        const Occurrence o = occurrences[static_cast<std::size_t>(p)];
        if (o == Occurrence::some)
            break;
        (o == Occurrence::none ? noneBefore : commonBefore) += 1;
    }
    if (noneBefore == 0)
        return false;
    std::int64_t noneAfter = 0;
    std::int64_t commonAfter = 1;
    for (std::int64_t p = i + 1; p <= std::min(i + window, length - 1); ++p) {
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

// Search depth past which a search that has found a long common run may split there.
constexpr std::int64_t heuristicMinCost = 256;
// A common run this long counts as a good one.
constexpr std::int64_t snakeLength = 20;
// How far a path must have advanced, per unit of cost, to be split at.
constexpr std::int64_t advancePerCost = 4;
// Reads as no furthest point yet on the reverse search.
constexpr std::int64_t farthest = std::numeric_limits<std::int64_t>::max();

// A window over one search vector, indexed by diagonal (before index minus after index): only the
// diagonals within the search depth of the search's own start diagonal are stored, and the window
// grows only when a search without a cost limit goes deeper than that.
class DiagonalVector {
public:
    DiagonalVector(std::vector<std::int64_t>& storage, std::int64_t center, std::int64_t halfWidth,
        std::int64_t lowest, std::int64_t highest, std::int64_t fill)
        : storage_(storage)
        , center_(center)
        , lowest_(lowest)
        , highest_(highest)
        , fill_(fill)
    {
        place(halfWidth);
        storage_.assign(static_cast<std::size_t>(hi_ - lo_ + 1), fill_);
        origin_ = storage_.data() - lo_;
    }

    std::int64_t& operator[](std::int64_t diagonal) { return origin_[diagonal]; }

    // Makes room for the diagonals up to `reach` away from the center.
    void reach(std::int64_t reach)
    {
        if (reach <= halfWidth_ || (lo_ == lowest_ && hi_ == highest_))
            return;
        const std::int64_t oldLo = lo_, oldHi = hi_;
        place(std::max(2 * halfWidth_, reach));
        std::vector<std::int64_t> wider(static_cast<std::size_t>(hi_ - lo_ + 1), fill_);
        std::copy(origin_ + oldLo, origin_ + oldHi + 1, wider.begin() + (oldLo - lo_));
        storage_.swap(wider);
        origin_ = storage_.data() - lo_;
    }

private:
    void place(std::int64_t halfWidth)
    {
        halfWidth_ = halfWidth;
        lo_ = std::max(lowest_, center_ - halfWidth);
        hi_ = std::min(highest_, center_ + halfWidth);
    }

    std::vector<std::int64_t>& storage_;
    std::int64_t* origin_ = nullptr;
    std::int64_t center_;
    std::int64_t lowest_;
    std::int64_t highest_;
    std::int64_t fill_;
    std::int64_t halfWidth_ = 0;
    std::int64_t lo_ = 0;
    std::int64_t hi_ = 0;
};

// Where a box of lines [off1, lim1) against [off2, lim2) is split, in absolute indices, and whether
// each part must be settled by a full search. Searches from both corners at once, one step of
// cost at a time, until the two meet: the meeting point lies on a shortest edit path, and both
// parts are then settled exactly. Without `minimal`, a search that has run long settles early: past
// `heuristicMinCost` at the end of a long common run that lies far along, and at the cost limit at
// the furthest point either search reached; the part on that search's side then holds a path of at
// most that cost, and the other part is searched again with the same limits.
template <class T>
Myers::SplitPoint splitBox(const T* a, std::int64_t off1, std::int64_t lim1, const T* b, std::int64_t off2,
    std::int64_t lim2, bool minimal, std::int64_t cost, Myers::Vectors& vectors)
{
    const std::int64_t dmin = off1 - lim2;
    const std::int64_t dmax = lim1 - off2;
    const std::int64_t fmid = off1 - off2;
    const std::int64_t bmid = lim1 - lim2;
    const bool odd = ((fmid - bmid) & 1) != 0;
    std::int64_t fmin = fmid, fmax = fmid;
    std::int64_t bmin = bmid, bmax = bmid;
    const std::int64_t halfWidth = std::min(cost, dmax - dmin) + 3;
    DiagonalVector forward(vectors.forward, fmid, halfWidth, dmin - 1, dmax + 1, -1);
    DiagonalVector backward(vectors.reverse, bmid, halfWidth, dmin - 1, dmax + 1, farthest);
    forward[fmid] = off1;
    backward[bmid] = lim1;
    const auto point = [](std::int64_t i1, std::int64_t i2, bool low, bool high) {
        return Myers::SplitPoint { i1, i2, false, low, high };
    };

    for (std::int64_t ec = 1;; ++ec) {
        forward.reach(ec + 2);
        backward.reach(ec + 2);
        bool gotSnake = false;

        // Each pass widens its band of diagonals by one on either side, or, at the box's edge,
        // narrows it so that the band keeps the parity of the step.
        if (fmin > dmin)
            forward[--fmin - 1] = -1;
        else
            ++fmin;
        if (fmax < dmax)
            forward[++fmax + 1] = -1;
        else
            --fmax;
        for (std::int64_t d = fmax; d >= fmin; d -= 2) {
            std::int64_t i1 = forward[d - 1] >= forward[d + 1] ? forward[d - 1] + 1 : forward[d + 1];
            const std::int64_t start = i1;
            std::int64_t i2 = i1 - d;
            while (i1 < lim1 && i2 < lim2 && a[i1] == b[i2]) {
                ++i1;
                ++i2;
            }
            if (i1 - start > snakeLength)
                gotSnake = true;
            forward[d] = i1;
            if (odd && bmin <= d && d <= bmax && backward[d] <= i1)
                return point(i1, i2, true, true);
        }

        if (bmin > dmin)
            backward[--bmin - 1] = farthest;
        else
            ++bmin;
        if (bmax < dmax)
            backward[++bmax + 1] = farthest;
        else
            --bmax;
        for (std::int64_t d = bmax; d >= bmin; d -= 2) {
            std::int64_t i1 = backward[d - 1] < backward[d + 1] ? backward[d - 1] : backward[d + 1] - 1;
            const std::int64_t start = i1;
            std::int64_t i2 = i1 - d;
            while (i1 > off1 && i2 > off2 && a[i1 - 1] == b[i2 - 1]) {
                --i1;
                --i2;
            }
            if (start - i1 > snakeLength)
                gotSnake = true;
            backward[d] = i1;
            if (!odd && fmin <= d && d <= fmax && i1 <= forward[d])
                return point(i1, i2, true, true);
        }

        if (minimal)
            continue;

        // Past the trigger, a point that both advanced far (less the distance from the start
        // diagonal) and ends a long common run is a good enough place to split.
        if (gotSnake && ec > heuristicMinCost) {
            std::int64_t best = 0;
            std::int64_t bestI1 = 0, bestI2 = 0;
            for (std::int64_t d = fmax; d >= fmin; d -= 2) {
                const std::int64_t i1 = forward[d];
                const std::int64_t i2 = i1 - d;
                const std::int64_t v = (i1 - off1) + (i2 - off2) - std::abs(d - fmid);
                if (v > advancePerCost * ec && v > best && off1 + snakeLength <= i1 && i1 < lim1
                    && off2 + snakeLength <= i2 && i2 < lim2) {
                    for (std::int64_t k = 1; a[i1 - k] == b[i2 - k]; ++k) {
                        if (k == snakeLength) {
                            best = v;
                            bestI1 = i1;
                            bestI2 = i2;
                            break;
                        }
                    }
                }
            }
            if (best > 0)
                return point(bestI1, bestI2, true, false);

            best = 0;
            for (std::int64_t d = bmax; d >= bmin; d -= 2) {
                const std::int64_t i1 = backward[d];
                const std::int64_t i2 = i1 - d;
                const std::int64_t v = (lim1 - i1) + (lim2 - i2) - std::abs(d - bmid);
                if (v > advancePerCost * ec && v > best && off1 < i1 && i1 <= lim1 - snakeLength && off2 < i2
                    && i2 <= lim2 - snakeLength) {
                    for (std::int64_t k = 0; a[i1 + k] == b[i2 + k]; ++k) {
                        if (k == snakeLength - 1) {
                            best = v;
                            bestI1 = i1;
                            bestI2 = i2;
                            break;
                        }
                    }
                }
            }
            if (best > 0)
                return point(bestI1, bestI2, false, true);
        }

        // At the cost limit: the point, clipped to the box, that either search took furthest from
        // its own corner; the forward one only when strictly further.
        if (ec >= cost) {
            std::int64_t fbest = -1, fbest1 = -1;
            for (std::int64_t d = fmax; d >= fmin; d -= 2) {
                std::int64_t i1 = std::min(forward[d], lim1);
                std::int64_t i2 = i1 - d;
                if (lim2 < i2) {
                    i1 = lim2 + d;
                    i2 = lim2;
                }
                if (fbest < i1 + i2) {
                    fbest = i1 + i2;
                    fbest1 = i1;
                }
            }
            std::int64_t bbest = farthest, bbest1 = farthest;
            for (std::int64_t d = bmax; d >= bmin; d -= 2) {
                std::int64_t i1 = std::max(off1, backward[d]);
                std::int64_t i2 = i1 - d;
                if (i2 < off2) {
                    i1 = off2 + d;
                    i2 = off2;
                }
                if (i1 + i2 < bbest) {
                    bbest = i1 + i2;
                    bbest1 = i1;
                }
            }
            if ((lim1 + lim2) - bbest < fbest - (off1 + off2))
                return point(fbest1, fbest - fbest1, true, false);
            return point(bbest1, bbest - bbest1, false, true);
        }
    }
}

struct SplitRange {
    std::int64_t lo1, hi1, lo2, hi2;
    bool minimal;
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
                p = splitBox(a, r.lo1, r.hi1, b, r.lo2, r.hi2, r.minimal, cost, vectors);
                // A split at a corner would never end; settle the box as changed instead.
                stop = (p.x == r.lo1 && p.y == r.lo2) || (p.x == r.hi1 && p.y == r.hi2) || p.x < r.lo1
                    || p.x > r.hi1 || p.y < r.lo2 || p.y > r.hi2;
            }
            if (stop) {
                Myers::setFlags(flags1, r.lo1, r.hi1);
                Myers::setFlags(flags2, r.lo2, r.hi2);
                break;
            }
            pending.push_back({ p.x, r.hi1, p.y, r.hi2, p.minimalAfter });
            r.hi1 = p.x;
            r.hi2 = p.y;
            r.minimal = p.minimalBefore;
        }
    }
}

// The split point of a whole box, counted from its start, as the public bisection reports it.
template <class T>
Myers::SplitPoint bisectBox(const T* a, std::int64_t lo1, std::int64_t hi1, const T* b, std::int64_t lo2,
    std::int64_t hi2, std::int64_t cost, Myers::Vectors& vectors)
{
    Myers::SplitPoint p = splitBox(a, lo1, hi1, b, lo2, hi2, false, cost, vectors);
    p.x -= lo1;
    p.y -= lo2;
    p.gaveUp = (p.x == 0 && p.y == 0) || (p.x == hi1 - lo1 && p.y == hi2 - lo2);
    return p;
}

} // namespace

Myers::Myers(std::size_t tokenCount)
    : beforeCounts_(tokenCount, 0)
    , afterCounts_(tokenCount, 0)
{
}

std::int64_t Myers::costLimit(std::int64_t keptLines)
{
    return std::max<std::int64_t>(Preprocess::roughSquareRoot(keptLines + 3), 256);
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
            keptIndex.push_back(static_cast<std::uint32_t>(i));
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
    // How often a line occurs counts over the whole ranges, their common head and tail included;
    // only the lines between those are classified and searched.
    for (std::int64_t i = beforeLo; i < beforeHi; ++i)
        ++beforeCounts_[before[static_cast<std::size_t>(i)].rawValue];
    for (std::int64_t i = afterLo; i < afterHi; ++i)
        ++afterCounts_[after[static_cast<std::size_t>(i)].rawValue];

    const std::int64_t head = Diff::commonPrefixLength(before, beforeLo, beforeHi, after, afterLo, afterHi);
    const std::int64_t tail
        = Diff::commonSuffixLength(before, beforeLo + head, beforeHi, after, afterLo + head, afterHi);
    filter(before, beforeLo + head, beforeHi - tail, afterCounts_, Preprocess::equivalenceLimit(n), beforeFlags,
        keptBefore_, keptBeforeIndex_);
    filter(after, afterLo + head, afterHi - tail, beforeCounts_, Preprocess::equivalenceLimit(m), afterFlags,
        keptAfter_, keptAfterIndex_);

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
            beforeFlags[keptBeforeIndex_[k]] = 1;
    for (std::size_t k = 0; k < keptAfterFlags_.size(); ++k)
        if (keptAfterFlags_[k])
            afterFlags[keptAfterIndex_[k]] = 1;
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
        before.data(), after.data(), { lo1, hi1, lo2, hi2, false }, beforeFlags, afterFlags, cancelled, costLimit, vectors);
}

Myers::SplitPoint Myers::bisect(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const Token> after, std::int64_t lo2, std::int64_t hi2, std::int64_t costLimit, Vectors& vectors)
{
    return bisectBox(before.data(), lo1, hi1, after.data(), lo2, hi2, costLimit, vectors);
}

void Myers::splitIds(std::span<const std::int64_t> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const std::int64_t> after, std::int64_t lo2, std::int64_t hi2, Flags beforeFlags, Flags afterFlags,
    std::int64_t costLimit)
{
    Vectors vectors;
    splitGeneric(
        before.data(), after.data(), { lo1, hi1, lo2, hi2, false }, beforeFlags, afterFlags, [] { return false; }, costLimit,
        vectors);
}

Myers::SplitPoint Myers::bisectIds(std::span<const std::int64_t> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const std::int64_t> after, std::int64_t lo2, std::int64_t hi2, std::int64_t costLimit)
{
    Vectors vectors;
    return bisectBox(before.data(), lo1, hi1, after.data(), lo2, hi2, costLimit, vectors);
}

} // namespace tavlon
