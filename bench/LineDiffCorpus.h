#pragma once

// Deterministic inputs for the line diff benchmarks and the command-line timer: a large C-like
// source file with about 1% of its lines edited, and a pathological pair made of a few lines
// repeated over and over.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TextFile.h"

namespace tavlon::bench {

class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed)
    {
    }
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t state_;
};

struct CorpusPair {
    std::string before;
    std::string after;
};

// One line of C-like code; most are unique, some ("{", "}", blank, "return 0;") repeat a lot.
inline std::string sourceLine(Random& random, std::size_t index)
{
    static const char* const common[] = { "{", "}", "", "    return 0;", "    break;", "    }", "        }", "#endif" };
    static const char* const words[] = { "buffer", "length", "count", "node", "result", "offset", "value", "state" };
    switch (random.below(10)) {
    case 0:
    case 1:
        return common[random.below(std::size(common))];
    case 2:
        return "static int " + std::string(words[random.below(8)]) + "_" + std::to_string(index)
            + "(struct context *ctx)";
    case 3:
        return "    if (" + std::string(words[random.below(8)]) + " > " + std::to_string(random.below(4096)) + ")";
    default:
        return "    " + std::string(words[random.below(8)]) + "[" + std::to_string(random.below(64))
            + "] = " + std::string(words[random.below(8)]) + " + " + std::to_string(index) + ";";
    }
}

// `lines` lines of source, and a copy with `editPercent` % of the lines replaced, deleted or
// preceded by new lines.
inline CorpusPair sourcePair(std::uint64_t seed, std::size_t lines, double editPercent)
{
    Random random(seed);
    CorpusPair pair;
    pair.before.reserve(lines * 28);
    pair.after.reserve(lines * 28);
    const auto editEvery = static_cast<std::size_t>(100.0 / editPercent);
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string line = sourceLine(random, i);
        pair.before.append(line).push_back('\n');
        if (random.below(editEvery) != 0) {
            pair.after.append(line).push_back('\n');
            continue;
        }
        switch (random.below(3)) {
        case 0:
            pair.after.append(sourceLine(random, i + lines)).push_back('\n');
            break; // replaced
        case 1:
            break; // deleted
        default: // inserted
            pair.after.append(sourceLine(random, i + 2 * lines)).push_back('\n');
            pair.after.append(line).push_back('\n');
            break;
        }
    }
    return pair;
}

// Two unrelated sequences over `alphabet` distinct lines: the worst case for every line diff.
inline CorpusPair repetitivePair(std::uint64_t seed, std::size_t lines, std::size_t alphabet)
{
    Random random(seed);
    CorpusPair pair;
    for (std::size_t i = 0; i < lines; ++i) {
        pair.before.append("line " + std::to_string(random.below(alphabet))).push_back('\n');
        pair.after.append("line " + std::to_string(random.below(alphabet))).push_back('\n');
    }
    return pair;
}

// Splits UTF-8 bytes into line records on LF, CR LF and lone CR.
inline TextFile textOf(std::string bytes)
{
    TextFile file;
    file.bytes = std::move(bytes);
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
    const auto size = static_cast<std::int64_t>(file.bytes.size());
    // Most texts hold no CR at all: then every line ends at the next LF.
    const bool hasCR = size > 0 && std::memchr(data, '\r', static_cast<std::size_t>(size)) != nullptr;
    std::int64_t start = 0;
    std::size_t breaks = 0;
    for (const std::uint8_t* p = data; size > 0
         && (p = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(data + size - p))));
         ++p)
        ++breaks;
    file.lines.reserve(breaks + 1);
    if (!hasCR) {
        while (start < size) {
            const void* found = std::memchr(data + start, '\n', static_cast<std::size_t>(size - start));
            if (!found)
                break;
            const std::int64_t end = static_cast<const std::uint8_t*>(found) - data;
            file.lines.push_back({ { start, end }, LineEnding::lf });
            start = end + 1;
        }
    } else {
        for (std::int64_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                file.lines.push_back({ { start, i }, LineEnding::lf });
                start = i + 1;
            } else if (data[i] == '\r') {
                const bool crlf = i + 1 < size && data[i + 1] == '\n';
                file.lines.push_back({ { start, i }, crlf ? LineEnding::crlf : LineEnding::cr });
                start = i + (crlf ? 2 : 1);
                i += crlf ? 1 : 0;
            }
        }
    }
    if (start < size)
        file.lines.push_back({ { start, size }, LineEnding::none });
    return file;
}

} // namespace tavlon::bench
