#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "DiffTypes.h"
#include "TextFile.h"

namespace tavlon::HunkPairing {

// One step of the alignment inside a hunk. Line indices are into the whole before or after file.
struct Step {
    enum class Kind { match, removeA, insertB };
    Kind kind = Kind::match;
    std::int64_t a = 0; // before line (match, removeA)
    std::int64_t b = 0; // after line (match, insertB)

    static Step match(std::int64_t a, std::int64_t b) { return { Kind::match, a, b }; }
    static Step removeA(std::int64_t a) { return { Kind::removeA, a, 0 }; }
    static Step insertB(std::int64_t b) { return { Kind::insertB, 0, b }; }

    friend bool operator==(const Step&, const Step&) = default;
};

// The least similarity at which two lines may stand side by side.
inline constexpr double similarityThreshold = 0.4;

// The largest before count × after count aligned by similarity; larger hunks pair in order.
inline constexpr std::int64_t maxAlignedProduct = 4096;

// Cuts every hunk whose sides are both non-empty and of different length into changed hunks
// (equal counts), pure removals and pure insertions, pairing lines by similarity. Paired lines that
// are equal under `whitespace` leave the change. Other hunks pass through unchanged.
std::vector<DiffHunk> split(
    const TextFile& before, const TextFile& after, DiffOptions::Whitespace whitespace, const FileDiff& diff);

// The Dice coefficient of the byte bigram multisets of two lines after removing spaces and tabs,
// from 0 to 1.
double similarity(std::string_view x, std::string_view y);

// The alignment of one hunk that maximises the summed similarity of its pairs, each pair reaching
// `threshold`; ties go to pairing, then to taking the before line.
std::vector<Step> align(
    const TextFile& before, const TextFile& after, const DiffHunk& hunk, double threshold = similarityThreshold);

// The alignment of one hunk without reading text: first lines paired in order, then the rest of
// the longer side.
std::vector<Step> inOrderSteps(const DiffHunk& hunk);

// The hunks that the steps of `hunk` describe under the whitespace rule.
std::vector<DiffHunk> hunks(const TextFile& before, const TextFile& after, DiffOptions::Whitespace whitespace,
    const DiffHunk& hunk, std::span<const Step> steps);

} // namespace tavlon::HunkPairing
