#include "Histogram.h"

#include <algorithm>

#include "Diff.h"
#include "LargeMemory.h"

namespace tavlon {

Histogram::Histogram(std::span<const Token> before, std::span<const Token> after, std::size_t tokenCount,
    std::function<bool()> isCancelled)
    : before_(before)
    , after_(after)
    , tokenCount_(tokenCount)
    , isCancelled_(std::move(isCancelled))
{
    reserveLarge(entries_, tokenCount);
    entries_.resize(tokenCount);
    // Indexing records at most one occurrence per before line.
    reserveLarge(nodes_, before.size());
}

void Histogram::indexRange(std::int64_t lo, std::int64_t hi)
{
    for (std::uint32_t token : touched_)
        entries_[token] = Entry {};
    touched_.clear();
    nodes_.clear();
    const Token* tokens = before_.data() + lo;
    for (std::int64_t i = 0; i < hi - lo; ++i) {
        const std::uint32_t t = tokens[i].rawValue;
        Entry& entry = entries_[t];
        const std::int32_t c = entry.count;
        entry.count = c + 1;
        // Every occurrence counts; only the first ones a walk can visit are recorded.
        if (c >= walkedOccurrences)
            continue;
        const auto node = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back({ static_cast<std::int32_t>(i), -1, c > 0 ? entry.tail : -1 });
        if (c > 0) {
            nodes_[static_cast<std::size_t>(entry.tail)].next = node;
        } else {
            touched_.push_back(t);
            entry.head = node;
        }
        entry.tail = node;
    }
    indexedLo_ = lo;
    indexedHi_ = hi;
}

void Histogram::truncateIndex(std::int64_t lo, std::int64_t length)
{
    // From the last line back, so that a line is a recorded occurrence exactly when its token has
    // no more than the recorded number of occurrences up to it; that occurrence is then the last
    // recorded node.
    for (std::int64_t i = indexedHi_ - lo - 1; i >= length; --i) {
        Entry& entry = entries_[before_[static_cast<std::size_t>(lo + i)].rawValue];
        if (entry.count-- > walkedOccurrences)
            continue;
        const Node& last = nodes_.back();
        if (entry.count == 0) {
            entry.head = -1;
            entry.tail = -1;
        } else {
            entry.tail = last.previous;
            nodes_[static_cast<std::size_t>(last.previous)].next = -1;
        }
        nodes_.pop_back();
    }
    indexedHi_ = lo + length;
}

Histogram::Anchor Histogram::findAnchor(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) const
{
    const Token* a = before_.data() + lo1;
    const Token* b = after_.data() + lo2;
    const std::int64_t l = hi1 - lo1;
    const std::int64_t m = hi2 - lo2;
    // Nothing found yet compares as a one-line run rarer than any line that starts a walk: a single
    // line must be rarer than that to be kept, a longer run is kept whatever its rarity.
    std::int32_t bestRarity = walkedOccurrences;
    std::int64_t bestLength = 1;
    std::int64_t bestA = 0, bestB = 0;
    bool found = false;
    bool common = false;

    std::int64_t bi = 0;
    while (bi < m) {
        const std::uint32_t t = b[bi].rawValue;
        const std::int32_t c = entries_[t].count;
        if (c == 0) {
            ++bi;
            continue;
        }
        common = true;
        // Lines more frequent than the best run so far start no run (nor, past the walked
        // occurrences, any run at all).
        if (c > bestRarity) {
            ++bi;
            continue;
        }
        std::int64_t next = bi + 1;
        std::int32_t node = entries_[t].head;
        while (node != -1) {
            const std::int64_t ai = nodes_[static_cast<std::size_t>(node)].pos;
            std::int64_t sa = ai, sb = bi;
            std::int32_t r = c;
            while (sa > 0 && sb > 0 && a[sa - 1] == b[sb - 1]) {
                --sa;
                --sb;
                r = std::min(r, entries_[a[sa].rawValue].count);
            }
            std::int64_t e = 1;
            while (ai + e < l && bi + e < m && a[ai + e] == b[bi + e]) {
                r = std::min(r, entries_[a[ai + e].rawValue].count);
                ++e;
            }
            const std::int64_t length = bi + e - sb;
            next = std::max(next, bi + e);
            // Of runs equally long and equally rare the first one found stays: where a block
            // repeats, a later run is often copy k of one side against copy k + 1 of the other,
            // and keeping it would mark whole copies as changed.
            if (length > bestLength || r < bestRarity) {
                bestLength = length;
                bestRarity = r;
                bestA = sa;
                bestB = sb;
                found = true;
            }
            // The next occurrence past this run in the before range: the ones inside it would only
            // find the same run again, or a part of it.
            node = nodes_[static_cast<std::size_t>(node)].next;
            while (node != -1 && nodes_[static_cast<std::size_t>(node)].pos < ai + e)
                node = nodes_[static_cast<std::size_t>(node)].next;
        }
        bi = next;
    }
    // Common lines, but no run rarer than the walked occurrences: too frequent to anchor on.
    if (common && bestRarity > maxChainLength)
        return { 0, 0, 0, true };
    if (!found)
        return {};
    return { lo1 + bestA, lo2 + bestB, bestLength, false };
}

void Histogram::trimCommonEnds(std::int64_t& lo1, std::int64_t& hi1, std::int64_t& lo2, std::int64_t& hi2) const
{
    const std::int64_t head = Diff::commonPrefixLength(before_, lo1, hi1, after_, lo2, hi2);
    lo1 += head;
    lo2 += head;
    const std::int64_t tail = Diff::commonSuffixLength(before_, lo1, hi1, after_, lo2, hi2);
    hi1 -= tail;
    hi2 -= tail;
}

void Histogram::diffRange(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2,
    Myers::Flags beforeFlags, Myers::Flags afterFlags)
{
    struct Range {
        std::int64_t lo1, hi1, lo2, hi2;
    };
    // The part after each anchor waits here while the part before it is worked through.
    std::vector<Range> pending { { lo1, hi1, lo2, hi2 } };
    while (!pending.empty()) {
        Range r = pending.back();
        pending.pop_back();
        for (;;) {
            if (r.lo1 == r.hi1) {
                Myers::setFlags(afterFlags, r.lo2, r.hi2);
                break;
            }
            if (r.lo2 == r.hi2) {
                Myers::setFlags(beforeFlags, r.lo1, r.hi1);
                break;
            }
            if (isCancelled_ && isCancelled_()) {
                // What is not compared counts as changed, but for the lines the range plainly
                // starts and ends with on both sides.
                trimCommonEnds(r.lo1, r.hi1, r.lo2, r.hi2);
                Myers::setFlags(beforeFlags, r.lo1, r.hi1);
                Myers::setFlags(afterFlags, r.lo2, r.hi2);
                break;
            }
            // The part before an anchor is the start of the range just indexed: dropping the rest
            // from the index is cheaper than indexing the part again when the rest is the shorter.
            if (r.lo1 == indexedLo_ && r.hi1 <= indexedHi_ && indexedHi_ - r.hi1 < r.hi1 - r.lo1)
                truncateIndex(r.lo1, r.hi1 - r.lo1);
            else
                indexRange(r.lo1, r.hi1);
            const Anchor anchor = findAnchor(r.lo1, r.hi1, r.lo2, r.hi2);
            if (anchor.fallBack) {
                // Myers runs on the range as on a pair of texts of its own.
                if (!fallBack_)
                    fallBack_ = std::make_unique<Myers>(tokenCount_);
                fallBack_->diff(before_, r.lo1, r.hi1, after_, r.lo2, r.hi2, beforeFlags, afterFlags, isCancelled_);
                break;
            }
            if (anchor.length == 0) {
                Myers::setFlags(beforeFlags, r.lo1, r.hi1);
                Myers::setFlags(afterFlags, r.lo2, r.hi2);
                break;
            }
            pending.push_back({ anchor.beforeStart + anchor.length, r.hi1, anchor.afterStart + anchor.length, r.hi2 });
            r.hi1 = anchor.beforeStart;
            r.hi2 = anchor.afterStart;
        }
    }
}

} // namespace tavlon
