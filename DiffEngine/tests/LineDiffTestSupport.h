#pragma once

// Helpers for the line diff tests: texts from string literals, and a fixed-start generator of
// source-like files and random edits of them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DiffTypes.h"
#include "Limits.h"
#include "TextFile.h"

#include <sys/mman.h>

namespace tavlon::testing {

// One byte more than decoding takes, in pages that cannot be read (nor cost memory): input that
// must be refused on its size before any byte of it is looked at.
class OversizedUnreadableInput {
public:
    static constexpr std::int64_t size = TextFile::maxInputBytes + 1;

    OversizedUnreadableInput()
        : pages_(::mmap(nullptr, static_cast<std::size_t>(size), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
              -1, 0))
    {
    }
    ~OversizedUnreadableInput()
    {
        if (isMapped())
            ::munmap(pages_, static_cast<std::size_t>(size));
    }
    OversizedUnreadableInput(const OversizedUnreadableInput&) = delete;
    OversizedUnreadableInput& operator=(const OversizedUnreadableInput&) = delete;

    bool isMapped() const { return pages_ != MAP_FAILED; }
    std::string_view bytes() const { return { static_cast<const char*>(pages_), static_cast<std::size_t>(size) }; }

private:
    void* pages_;
};

// The decoded text of UTF-8 bytes (the tests' texts are never binary nor too large).
inline TextFile textOf(std::string_view text)
{
    return TextFile::fromBytes(text, maxComparisonInputBytes).value();
}

// Joins lines, each followed by a line feed.
inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).push_back('\n');
    return text;
}

// A small deterministic generator (splitmix64), the same on every platform.
class FixedRandom {
public:
    explicit FixedRandom(std::uint64_t randomStart)
        : state_(randomStart)
    {
    }
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound).
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    std::uint64_t state_;
};

// Lines of a C-like source file: functions with braces, blank lines, comments and many repeated
// lines ("}", "return 0;", blank), as real code has.
inline std::vector<std::string> sourceLikeLines(FixedRandom& random, std::size_t functions)
{
    static const char* const statements[] = {
        "    int i = 0;",
        "    return 0;",
        "    if (result < 0)",
        "        return result;",
        "    i++;",
        "    break;",
        "    free(buffer);",
        "    count += step;",
        "    }",
        "    {",
        "    continue;",
    };
    std::vector<std::string> lines;
    for (std::size_t f = 0; f < functions; ++f) {
        if (random.chance(40))
            lines.push_back("/* helper " + std::to_string(random.below(20)) + " */");
        lines.push_back("static int function" + std::to_string(random.below(50)) + "(int value)");
        lines.push_back("{");
        const std::size_t body = 2 + random.below(8);
        for (std::size_t s = 0; s < body; ++s) {
            if (random.chance(15))
                lines.push_back("");
            else if (random.chance(45))
                lines.push_back(statements[random.below(std::size(statements))]);
            else
                lines.push_back("    value = value * " + std::to_string(random.below(30)) + " + "
                    + std::to_string(random.below(10)) + ";");
        }
        lines.push_back("}");
        lines.push_back("");
    }
    return lines;
}

// A random edit of `lines`: deletions, insertions (new lines and copies of existing ones),
// replacements, moved and duplicated blocks.
inline std::vector<std::string> editedLines(FixedRandom& random, std::vector<std::string> lines)
{
    const std::size_t edits = 1 + random.below(6);
    for (std::size_t e = 0; e < edits; ++e) {
        const std::size_t at = random.below(lines.size() + 1);
        const std::size_t length = 1 + random.below(4);
        switch (random.below(6)) {
        case 0: // delete
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), at + length)));
            break;
        case 1: // insert new lines
            for (std::size_t k = 0; k < length; ++k)
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                    "    added(" + std::to_string(random.below(1000)) + ");");
            break;
        case 2: // insert copies of existing lines (blank lines and braces included)
            for (std::size_t k = 0; k < length && !lines.empty(); ++k)
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[random.below(lines.size())]);
            break;
        case 3: // replace
            for (std::size_t k = at; k < std::min(lines.size(), at + length); ++k)
                lines[k] = "    changed(" + std::to_string(random.below(1000)) + ");";
            break;
        case 4: { // move a block
            const std::size_t end = std::min(lines.size(), at + length);
            std::vector<std::string> block(
                lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(end));
            lines.erase(
                lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(end));
            const std::size_t to = random.below(lines.size() + 1);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
            break;
        }
        default: { // duplicate a block
            const std::size_t end = std::min(lines.size(), at + length);
            std::vector<std::string> block(
                lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(end));
            const std::size_t to = random.below(lines.size() + 1);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
            break;
        }
        }
    }
    return lines;
}

} // namespace tavlon::testing
