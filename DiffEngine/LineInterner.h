#pragma once

// Turns lines into dense integer tokens: two lines of either text get the same token exactly when
// their keys (content and ending, as the whitespace rule forms them) are equal.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DiffTypes.h"
#include "TextFile.h"

namespace tavlon {

class LineInterner {
public:
    static constexpr std::uint64_t seed = 0x9e3779b97f4a7c15ULL;

    LineInterner();

    // The tokens of `text`'s lines in line order; new keys are added to the interner.
    std::vector<Token> intern(const TextFile& text, DiffOptions::Whitespace rule);

    // The token of one line given by its content bytes and ending.
    Token internLine(const std::uint8_t* content, std::size_t length, LineEnding ending,
                     DiffOptions::Whitespace rule);

    // Grows the table so that `neededCount` keys keep the load factor at or below three quarters.
    void reserve(std::size_t neededCount);

    std::size_t distinctCount() const { return keyHashes_.size(); }
    std::size_t slotCount() const { return slots_.size(); }

    // 64-bit FNV-1a over the content then the ending bytes, its offset basis mixed with the seed.
    static std::uint64_t hashKey(const std::uint8_t* content, std::size_t length, const std::uint8_t* ending,
                                 std::size_t endingLength);

private:
    struct KeyRange {
        std::int64_t start;
        std::int64_t end;
    };

    Token lookUp(const std::uint8_t* content, std::size_t length, const std::uint8_t* ending,
                 std::size_t endingLength);

    std::vector<std::uint8_t> storage_;
    std::vector<KeyRange> keyRanges_;
    std::vector<std::uint64_t> keyHashes_;
    std::vector<std::int32_t> slots_;
    std::vector<std::uint8_t> scratch_;
};

} // namespace tavlon
