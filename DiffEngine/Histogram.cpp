#include "Histogram.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tavlon {

namespace {

void setFlags(Myers::Flags flags, std::int64_t lo, std::int64_t hi)
{
    if (hi > lo)
        std::fill(flags.begin() + lo, flags.begin() + hi, std::uint8_t{1});
}

} // namespace

Histogram::Histogram(std::span<const Token> before, std::span<const Token> after, std::size_t tokenCount,
                     std::function<bool()> isCancelled)
    : before_(before)
    , after_(after)
    , tokenCount_(tokenCount)
    , isCancelled_(std::move(isCancelled))
    , heads_(tokenCount, -1)
    , tails_(tokenCount, -1)
    , counts_(tokenCount, 0)
{
}

void Histogram::indexRange(std::int64_t lo, std::int64_t hi)
{
    for (std::uint32_t token : touched_) {
        heads_[token] = -1;
        tails_[token] = -1;
        counts_[token] = 0;
    }
    touched_.clear();
    nodePos_.clear();
    nodeNext_.clear();
    for (std::int64_t i = 0; i < hi - lo; ++i) {
        const std::uint32_t t = before_[static_cast<std::size_t>(lo + i)].rawValue;
        const std::int32_t c = counts_[t];
        if (c >= maxChainLength)
            continue;
        if (c == 0)
            touched_.push_back(t);
        const auto node = static_cast<std::int32_t>(nodePos_.size());
        nodePos_.push_back(static_cast<std::int32_t>(i));
        nodeNext_.push_back(-1);
        if (c > 0)
            nodeNext_[static_cast<std::size_t>(tails_[t])] = node;
        else
            heads_[t] = node;
        tails_[t] = node;
        counts_[t] = c + 1;
    }
}

Histogram::Anchor Histogram::findAnchor(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2,
                                        std::int64_t hi2) const
{
    const Token* a = before_.data() + lo1;
    const Token* b = after_.data() + lo2;
    const std::int64_t l = hi1 - lo1;
    const std::int64_t m = hi2 - lo2;
    std::int32_t bestRarity = maxChainLength;
    std::int64_t bestLength = 0;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    std::int64_t bestA = 0, bestB = 0;
    bool common = false;
    const std::int64_t middle = m / 2;

    std::int64_t bi = 0;
    while (bi < m) {
        const std::uint32_t t = b[bi].rawValue;
        const std::int32_t c = counts_[t];
        if (c == 0) {
            ++bi;
            continue;
        }
        if (c > bestRarity) {
            common = true;
            ++bi;
            continue;
        }
        std::int64_t next = bi + 1;
        std::int32_t node = heads_[t];
        while (node != -1) {
            const std::int64_t ai = nodePos_[static_cast<std::size_t>(node)];
            std::int64_t sa = ai, sb = bi;
            std::int32_t r = c;
            while (sa > 0 && sb > 0 && a[sa - 1] == b[sb - 1]) {
                --sa;
                --sb;
                r = std::min(r, counts_[a[sa].rawValue]);
            }
            std::int64_t e = 1;
            while (ai + e < l && bi + e < m && a[ai + e] == b[bi + e]) {
                r = std::min(r, counts_[a[ai + e].rawValue]);
                ++e;
            }
            const std::int64_t eb = bi + e;
            const std::int64_t length = eb - sb;
            next = std::max(next, eb);
            const std::int64_t distance = std::abs(sb + length / 2 - middle);
            if (length > bestLength || r < bestRarity
                || (length == bestLength && r == bestRarity && distance < bestDistance)) {
                bestLength = length;
                bestRarity = r;
                bestDistance = distance;
                bestA = sa;
                bestB = sb;
            }
            // Skip the occurrences this run already covered (measured against the after end).
            node = nodeNext_[static_cast<std::size_t>(node)];
            while (node != -1 && nodePos_[static_cast<std::size_t>(node)] <= eb)
                node = nodeNext_[static_cast<std::size_t>(node)];
        }
        common = true;
        bi = next;
    }
    if (common && bestRarity >= maxChainLength)
        return {0, 0, 0, true};
    if (bestLength == 0)
        return {};
    return {lo1 + bestA, lo2 + bestB, bestLength, false};
}

void Histogram::diffRange(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2,
                          Myers::Flags beforeFlags, Myers::Flags afterFlags)
{
    struct Range {
        std::int64_t lo1, hi1, lo2, hi2;
    };
    // The part after each anchor waits here while the part before it is worked through.
    std::vector<Range> pending{{lo1, hi1, lo2, hi2}};
    while (!pending.empty()) {
        Range r = pending.back();
        pending.pop_back();
        for (;;) {
            if (r.lo1 == r.hi1) {
                setFlags(afterFlags, r.lo2, r.hi2);
                break;
            }
            if (r.lo2 == r.hi2) {
                setFlags(beforeFlags, r.lo1, r.hi1);
                break;
            }
            if (isCancelled_ && isCancelled_()) {
                setFlags(beforeFlags, r.lo1, r.hi1);
                setFlags(afterFlags, r.lo2, r.hi2);
                break;
            }
            indexRange(r.lo1, r.hi1);
            const Anchor anchor = findAnchor(r.lo1, r.hi1, r.lo2, r.hi2);
            if (anchor.fallBack) {
                if (!fallBack_)
                    fallBack_ = std::make_unique<Myers>(tokenCount_);
                fallBack_->diff(before_, r.lo1, r.hi1, after_, r.lo2, r.hi2, beforeFlags, afterFlags,
                                isCancelled_);
                break;
            }
            if (anchor.length == 0) {
                setFlags(beforeFlags, r.lo1, r.hi1);
                setFlags(afterFlags, r.lo2, r.hi2);
                break;
            }
            pending.push_back({anchor.beforeStart + anchor.length, r.hi1, anchor.afterStart + anchor.length, r.hi2});
            r.hi1 = anchor.beforeStart;
            r.hi2 = anchor.afterStart;
        }
    }
}

} // namespace tavlon
