#pragma once

// Deterministic inputs for the merge benchmarks: a large C-like base and two versions of it, each
// with its own independent edits (lines replaced, deleted, or preceded by new lines).

#include <string>
#include <vector>

#include "LineDiffCorpus.h"

namespace tavlon::bench {

struct CorpusTriple {
    std::string base;
    std::string local;
    std::string remote;
};

// A copy of `lines` in which about `editPercent` % of the lines are edited; `tag` keeps the new
// lines of the two sides apart.
inline std::string editedVersion(
    const std::vector<std::string>& lines, std::uint64_t randomStart, double editPercent, std::size_t tag)
{
    Random random(randomStart);
    std::string text;
    text.reserve(lines.size() * 30);
    const auto editEvery = static_cast<std::size_t>(100.0 / editPercent);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (random.below(editEvery) != 0) {
            text.append(lines[i]).push_back('\n');
            continue;
        }
        switch (random.below(3)) {
        case 0: // replaced
            text.append(sourceLine(random, i + tag * lines.size())).push_back('\n');
            break;
        case 1: // deleted
            break;
        default: // preceded by a new line
            text.append(sourceLine(random, i + (tag + 1) * lines.size())).push_back('\n');
            text.append(lines[i]).push_back('\n');
            break;
        }
    }
    return text;
}

// A base of `lines` source lines and two independently edited versions of it.
inline CorpusTriple sourceTriple(std::uint64_t randomStart, std::size_t lines, double editPercent)
{
    Random random(randomStart);
    std::vector<std::string> baseLines;
    baseLines.reserve(lines);
    CorpusTriple triple;
    triple.base.reserve(lines * 30);
    for (std::size_t i = 0; i < lines; ++i) {
        baseLines.push_back(sourceLine(random, i));
        triple.base.append(baseLines.back()).push_back('\n');
    }
    triple.local = editedVersion(baseLines, randomStart ^ 0x10ca1, editPercent, 1);
    triple.remote = editedVersion(baseLines, randomStart ^ 0x4e307e, editPercent, 3);
    return triple;
}

} // namespace tavlon::bench
