#include "LineInterner.h"

#include <cstring>

namespace tavlon {

namespace {

struct EndingBytes {
    const std::uint8_t* bytes;
    std::size_t length;
};

constexpr std::uint8_t crlfBytes[2] = {0x0D, 0x0A};

EndingBytes endingBytes(LineEnding ending)
{
    switch (ending) {
    case LineEnding::lf: return {crlfBytes + 1, 1};
    case LineEnding::crlf: return {crlfBytes, 2};
    case LineEnding::cr: return {crlfBytes, 1};
    case LineEnding::none: break;
    }
    return {crlfBytes, 0};
}

bool isSpaceOrTab(std::uint8_t byte) { return byte == 0x20 || byte == 0x09; }

} // namespace

LineInterner::LineInterner() : slots_(64, -1) {}

std::uint64_t LineInterner::hashKey(const std::uint8_t* content, std::size_t length, const std::uint8_t* ending,
                                    std::size_t endingLength)
{
    std::uint64_t h = seed ^ 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < length; ++i)
        h = (h ^ content[i]) * 0x100000001b3ULL;
    for (std::size_t i = 0; i < endingLength; ++i)
        h = (h ^ ending[i]) * 0x100000001b3ULL;
    return h;
}

void LineInterner::reserve(std::size_t neededCount)
{
    std::size_t size = slots_.size();
    if (3 * size >= 4 * neededCount)
        return;
    while (3 * size < 4 * neededCount)
        size *= 2;
    slots_.assign(size, -1);
    const std::size_t mask = size - 1;
    for (std::size_t token = 0; token < keyHashes_.size(); ++token) {
        std::size_t index = keyHashes_[token] & mask;
        while (slots_[index] != -1)
            index = (index + 1) & mask;
        slots_[index] = static_cast<std::int32_t>(token);
    }
}

Token LineInterner::lookUp(const std::uint8_t* content, std::size_t length, const std::uint8_t* ending,
                           std::size_t endingLength)
{
    const std::uint64_t h = hashKey(content, length, ending, endingLength);
    reserve(keyHashes_.size() + 1);
    const std::size_t mask = slots_.size() - 1;
    const std::size_t keyLength = length + endingLength;
    std::size_t index = h & mask;
    while (slots_[index] != -1) {
        const auto token = static_cast<std::uint32_t>(slots_[index]);
        if (keyHashes_[token] == h) {
            const KeyRange range = keyRanges_[token];
            const std::uint8_t* stored = storage_.data() + range.start;
            if (static_cast<std::size_t>(range.end - range.start) == keyLength
                && std::memcmp(stored + length, ending, endingLength) == 0
                && (length == 0 || std::memcmp(stored, content, length) == 0))
                return Token{token};
        }
        index = (index + 1) & mask;
    }
    const auto token = static_cast<std::uint32_t>(keyHashes_.size());
    const auto start = static_cast<std::int64_t>(storage_.size());
    storage_.insert(storage_.end(), content, content + length);
    storage_.insert(storage_.end(), ending, ending + endingLength);
    keyRanges_.push_back({start, static_cast<std::int64_t>(storage_.size())});
    keyHashes_.push_back(h);
    slots_[index] = static_cast<std::int32_t>(token);
    return Token{token};
}

Token LineInterner::internLine(const std::uint8_t* content, std::size_t length, LineEnding ending,
                               DiffOptions::Whitespace rule)
{
    const EndingBytes end = endingBytes(ending);
    switch (rule) {
    case DiffOptions::Whitespace::exact:
        return lookUp(content, length, end.bytes, end.length);
    case DiffOptions::Whitespace::ignoreTrailing:
        while (length > 0 && isSpaceOrTab(content[length - 1]))
            --length;
        return lookUp(content, length, end.bytes, end.length);
    case DiffOptions::Whitespace::ignoreAll:
        break;
    }
    scratch_.clear();
    for (std::size_t i = 0; i < length; ++i)
        if (!isSpaceOrTab(content[i]))
            scratch_.push_back(content[i]);
    return lookUp(scratch_.data(), scratch_.size(), end.bytes, 0);
}

std::vector<Token> LineInterner::intern(const TextFile& text, DiffOptions::Whitespace rule)
{
    reserve(distinctCount() + text.lines.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.bytes.data());
    std::vector<Token> tokens;
    tokens.reserve(text.lines.size());
    for (const LineRecord& line : text.lines) {
        const auto start = static_cast<std::size_t>(line.content.lowerBound);
        const auto length = static_cast<std::size_t>(line.content.upperBound - line.content.lowerBound);
        tokens.push_back(internLine(bytes + start, length, line.ending, rule));
    }
    return tokens;
}

} // namespace tavlon
