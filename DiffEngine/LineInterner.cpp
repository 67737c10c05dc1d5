/*
 * A line passes through three steps: its key is located under the whitespace rule, hashed to 32
 * bits, and probed for in a table of slots that either yields an existing token or takes the next
 * number. The whole-text paths run these steps through one window, so that slots are being fetched
 * while earlier lines are looked up. They differ only in where the hash comes from: computed on
 * the spot, or read from the token array that an earlier hashing pass filled.
 */
#include "LineInterner.h"

#include <algorithm>
#include <cstring>

#include "LargeMemory.h"

namespace tavlon {

namespace {

struct EndingBytes {
    const std::uint8_t* bytes;
    std::size_t length;
};

// One array serves every ending: CR is its first byte, LF its second, CRLF both.
constexpr std::uint8_t crlfBytes[2] = { 0x0D, 0x0A };

EndingBytes endingBytes(LineEnding ending)
{
    switch (ending) {
    case LineEnding::lf:
        return { crlfBytes + 1, 1 };
    case LineEnding::crlf:
        return { crlfBytes, 2 };
    case LineEnding::cr:
        return { crlfBytes, 1 };
    case LineEnding::none:
        break;
    }
    return { crlfBytes, 0 };
}

constexpr std::size_t storageBlockBytes = 1 << 20;

} // namespace

// The 64 slots must agree with the initial `slotBits_` of 6, since masks come from the size and
// tags from the bits.
LineInterner::LineInterner()
    : slots_(64, emptySlot)
{
}

std::uint64_t LineInterner::hashKey(
    const std::uint8_t* content, std::size_t length, const std::uint8_t* ending, std::size_t endingLength)
{
    std::uint64_t h = hashStart ^ 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < length; ++i)
        h = (h ^ content[i]) * 0x100000001b3ULL;
    for (std::size_t i = 0; i < endingLength; ++i)
        h = (h ^ ending[i]) * 0x100000001b3ULL;
    return h;
}

void LineInterner::reserve(std::size_t neededCount)
{
    std::size_t size = slots_.size();
    // In integers, this keeps the table at most three quarters full: 64 slots hold 48 keys (192 >=
    // 192), while a 49th needs 196 and doubles the table to 128.
    if (3 * size >= 4 * neededCount)
        return;
    while (3 * size < 4 * neededCount) {
        size *= 2;
        ++slotBits_;
    }
    std::vector<std::uint32_t> slots;
    // Room is reserved before `assign` writes it, so the huge page advice comes ahead of the first
    // write.
    reserveLarge(slots, size);
    slots.assign(size, emptySlot);
    slots_ = std::move(slots);
    const std::size_t mask = size - 1;
    // Stored hashes are enough to rebuild the table. The keys are already distinct, so none is
    // compared, and each token goes to the first empty slot of its probe run.
    for (std::size_t token = 0; token < keyHashes_.size(); ++token) {
        const std::uint32_t h = keyHashes_[token];
        std::size_t index = h & mask;
        while (slots_[index] != emptySlot)
            index = (index + 1) & mask;
        // The tag is cut anew from the full hash, because a larger table leaves fewer bits for it.
        slots_[index] = static_cast<std::uint32_t>(token) | (hashTag(h) << slotBits_);
    }
}

void LineInterner::reserveKeys(std::size_t keyCount)
{
    reserveLarge(keys_, keyCount);
    reserveLarge(keyHashes_, keyCount);
}

const std::uint8_t* LineInterner::store(const std::uint8_t* bytes, std::size_t length)
{
    // A key that does not fit starts a new block and leaves the old block's tail unused. A key
    // longer than a block gets one of its own size. Earlier blocks stay put, so pointers held in
    // `keys_` remain valid.
    if (storage_.empty() || blockUsed_ + length > blockSize_) {
        blockSize_ = std::max(storageBlockBytes, length);
        storage_.push_back(std::make_unique<std::uint8_t[]>(blockSize_));
        blockUsed_ = 0;
    }
    std::uint8_t* target = storage_.back().get() + blockUsed_;
    if (length > 0)
        std::memcpy(target, bytes, length);
    blockUsed_ += length;
    return target;
}

LineInterner::PreparedKey LineInterner::locate(
    const std::uint8_t* content, std::size_t length, LineEnding ending, DiffOptions::Whitespace rule)
{
    // The blanks stay in the content here; hashing and lookup each skip them. Dropping the ending
    // makes lines that differ only in their line break equal.
    if (rule == DiffOptions::Whitespace::ignoreAll)
        return { content, length, LineEnding::none, 0 };
    if (rule == DiffOptions::Whitespace::ignoreTrailing)
        while (length > 0 && isSpaceOrTab(content[length - 1]))
            --length;
    return { content, length, ending, 0 };
}

std::uint32_t LineInterner::keyHash(const PreparedKey& key, DiffOptions::Whitespace rule)
{
    // This must give the hash of the compacted bytes that `lookUp` compares, so "a b" and "ab"
    // start at the same slot.
    if (rule == DiffOptions::Whitespace::ignoreAll) {
        // The hash of the content without spaces and tabs, formed without building it.
        std::uint64_t h = hashStart ^ 0xcbf29ce484222325ULL;
        for (std::size_t i = 0; i < key.length; ++i)
            if (!isSpaceOrTab(key.content[i]))
                h = (h ^ key.content[i]) * 0x100000001b3ULL;
        return slotHash(h);
    }
    const EndingBytes end = endingBytes(key.ending);
    return slotHash(hashKey(key.content, key.length, end.bytes, end.length));
}

LineInterner::PreparedKey LineInterner::prepare(
    const std::uint8_t* content, std::size_t length, LineEnding ending, DiffOptions::Whitespace rule)
{
    PreparedKey key = locate(content, length, ending, rule);
    key.hash = keyHash(key, rule);
    return key;
}

void LineInterner::prefetchSlot(std::uint32_t hash) const
{
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

Token LineInterner::lookUp(const PreparedKey& prepared, DiffOptions::Whitespace rule)
{
    const std::uint8_t* content = prepared.content;
    std::size_t length = prepared.length;
    const bool copyKey = rule == DiffOptions::Whitespace::ignoreAll;
    if (copyKey) {
        scratch_.clear();
        for (std::size_t i = 0; i < length; ++i)
            if (!isSpaceOrTab(content[i]))
                scratch_.push_back(content[i]);
        content = scratch_.data();
        length = scratch_.size();
    }
    const std::uint32_t h = prepared.hash;
    // Growing changes both the mask and the tag width, so it has to happen before either is taken.
    // It also guarantees an empty slot, which ends the probe loop.
    reserve(keyHashes_.size() + 1);
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = hashTag(h);
    std::size_t index = h & mask;
    for (;; index = (index + 1) & mask) {
        const std::uint32_t slot = slots_[index];
        // Tested before the tag, since an all-ones tag would match an empty slot and its token
        // part would index past `keys_`.
        if (slot == emptySlot)
            break;
        if ((slot >> slotBits_) != tag)
            continue;
        const auto candidate = static_cast<std::uint32_t>(slot & mask);
        const Key& key = keys_[candidate];
        // Equal tags do not prove equal keys, so length, ending and bytes decide. Empty content
        // skips `memcmp`, as its pointer may be null.
        if (key.length == length && key.ending == prepared.ending
            && (length == 0 || std::memcmp(key.content, content, length) == 0))
            return Token { candidate };
    }
    // The new token is the count of keys so far, so both lists must grow together; `index` still
    // names the empty slot where probing stopped.
    const auto token = static_cast<std::uint32_t>(keyHashes_.size());
    keys_.push_back(
        { copyKey ? store(content, length) : content, static_cast<std::uint32_t>(length), prepared.ending });
    keyHashes_.push_back(h);
    slots_[index] = token | (tag << slotBits_);
    return Token { token };
}

Token LineInterner::internLine(
    const std::uint8_t* content, std::size_t length, LineEnding ending, DiffOptions::Whitespace rule)
{
    return lookUp(prepare(content, length, ending, rule), rule);
}

namespace {

const std::uint8_t* contentOf(const TextFile& text, const LineRecord& line)
{
    return reinterpret_cast<const std::uint8_t*>(text.bytes.data()) + line.content().lowerBound;
}

} // namespace

template <typename PrepareLine>
void LineInterner::internLines(std::span<Token> tokens, const PrepareLine& prepareLine, DiffOptions::Whitespace rule)
{
    const std::size_t count = tokens.size();
    // Grown once for every line the text could add, so the table does not move below and the
    // slot of a line can be fetched while earlier lines are looked up.
    reserve(distinctCount() + count);
    reserveKeys(keys_.size() + count);
    constexpr std::size_t ahead = 16;
    PreparedKey window[ahead];
    for (std::size_t i = 0; i < std::min(ahead, count); ++i) {
        window[i] = prepareLine(i);
        prefetchSlot(window[i].hash);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const PreparedKey current = window[i % ahead];
        if (i + ahead < count) {
            window[i % ahead] = prepareLine(i + ahead);
            prefetchSlot(window[i % ahead].hash);
        }
        tokens[i] = lookUp(current, rule);
    }
}

std::vector<Token> LineInterner::intern(const TextFile& text, DiffOptions::Whitespace rule)
{
    std::vector<Token> tokens(text.lines.size());
    internLines(tokens, [&](std::size_t i) {
        const LineRecord& line = text.lines[i];
        return prepare(contentOf(text, line), static_cast<std::size_t>(line.content().count()), line.ending(), rule);
    }, rule);
    return tokens;
}

// The hashes must have been made under the same `rule`, or equal lines could probe different slots
// and get different tokens.
void LineInterner::intern(const TextFile& text, DiffOptions::Whitespace rule, std::span<Token> tokens)
{
    // Each hash is read (ahead of its lookup) before its place is written with its token.
    internLines(tokens, [&](std::size_t i) {
        const LineRecord& line = text.lines[i];
        PreparedKey key
            = locate(contentOf(text, line), static_cast<std::size_t>(line.content().count()), line.ending(), rule);
        key.hash = tokens[i].rawValue;
        return key;
    }, rule);
}

void LineInterner::hashLines(
    const TextFile& text, DiffOptions::Whitespace rule, std::size_t from, std::size_t to, Token* out)
{
    for (std::size_t i = from; i < to; ++i) {
        const LineRecord& line = text.lines[i];
        (out++)->rawValue = keyHash(
            locate(contentOf(text, line), static_cast<std::size_t>(line.content().count()), line.ending(), rule), rule);
    }
}

} // namespace tavlon
